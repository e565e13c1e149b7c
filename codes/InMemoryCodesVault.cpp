/*
 * Plays a codes vault from plain lists and scripted answers, with no storage or cryptography
 * behind it. An operation that can fail records its call first, then asks scriptedFailure, and
 * only then touches the lists and emits a change, so a failed call is visible in `calls` but
 * leaves the lists alone. Asynchronous operations pass waitIfHeld between recording and the
 * failure check, which lets a test look at the waiting state, or script the failure, before
 * calling release.
 */
#include "codes/InMemoryCodesVault.hpp"

#include <algorithm>
#include <cstdio>

namespace halvo {

namespace {

// Pads to 32 hex digits, plus the terminator in the 33rd byte: 26 becomes thirty zeros and "1a".
std::string idText(int n) {
  char buffer[33];
  std::snprintf(buffer, sizeof buffer, "%032x", n);
  return buffer;
}

std::string joined(const std::vector<std::string>& texts) {
  std::string out;
  for (const auto& t : texts) out += (out.empty() ? "" : ",") + t;
  return out;
}

// A link draft answers the whole link, a manual one its issuer. add uses this text both for the
// recorded call and as the new item's issuer.
std::string draftText(const CodesDraft& draft) {
  if (const auto* link = std::get_if<std::string>(&draft.value)) return *link;
  return std::get<CodesManualEntry>(draft.value).issuer;
}

std::string sourceText(const CodesImportSource& source) {
  switch (source.kind) {
    case CodesImportSource::Kind::image: return "image";
    case CodesImportSource::Kind::text: return "text:" + source.text;
    case CodesImportSource::Kind::file: return "file:" + source.file.string();
  }
  return "";
}

}  // namespace

InMemoryCodesVault::InMemoryCodesVault() = default;

CodesItem InMemoryCodesVault::item(std::string id, std::string issuer, std::string account) {
  CodesItem i;
  i.id = std::move(id);
  i.issuer = std::move(issuer);
  i.account = std::move(account);
  return i;
}

void InMemoryCodesVault::record(std::string op, std::vector<std::string> args) {
  calls.push_back({std::move(op), std::move(args)});
}

bool InMemoryCodesVault::called(const std::string& op) const {
  return std::any_of(calls.begin(), calls.end(), [&](const Call& c) { return c.op == op; });
}

void InMemoryCodesVault::emitChange() {
  // Counted before the signal goes out, so a listener that reads changeEvents sees its own event
  // included.
  ++changeEvents;
  changes_.emit();
}

// With A queued in nextFailures and B set in failures, three calls answer A, B, B. A drained queue
// stays in the map, hence the check for an empty one.
std::optional<CodesFailure> InMemoryCodesVault::scriptedFailure(const std::string& op) {
  if (auto it = nextFailures.find(op); it != nextFailures.end() && !it->second.empty()) {
    auto f = it->second.front();
    it->second.pop_front();
    return f;
  }
  if (auto it = failures.find(op); it != failures.end()) return it->second;
  return std::nullopt;
}

std::size_t InMemoryCodesVault::release() {
  // The list is moved out first because finishing one operation may start another that waits again
  // and appends to held_. Such a newcomer stays held for the next release, as holdAsync is not
  // changed here.
  auto waiting = std::move(held_);
  held_.clear();
  for (auto& done : waiting) done();
  return waiting.size();
}

platform::Task<void> InMemoryCodesVault::waitIfHeld() {
  // The flag is read once, on arrival; clearing it later does not free operations already waiting.
  // The stop token is ignored, so a held completion stays until release.
  if (!holdAsync) co_return;
  co_await platform::awaitCompletion<void>(
      [this](platform::Completion<void> done, std::stop_token) { held_.push_back(std::move(done)); });
}

// The pointer goes into `live` and is void once that vector grows or loses an item. Trashed items
// are not found.
CodesItem* InMemoryCodesVault::findLive(const std::string& id) {
  auto it = std::find_if(live.begin(), live.end(), [&](const CodesItem& i) { return i.id == id; });
  return it == live.end() ? nullptr : &*it;
}

std::optional<CodesReading> InMemoryCodesVault::reading(const std::string& id, CodesTime) const {
  // Lookups without a result count too. The time is ignored: the scripted reading is answered as
  // it stands.
  ++readingsMade;
  auto it = readings.find(id);
  if (it == readings.end()) return std::nullopt;
  return it->second;
}

// Neither the item nor its reading moves on; a test that expects a new code sets `readings`
// itself.
CodesVault::Result<> InMemoryCodesVault::advanceCounter(const std::string& id) {
  record("advanceCounter", {id});
  if (auto f = scriptedFailure("advanceCounter")) return std::unexpected(*f);
  emitChange();
  return {};
}

CodesVault::Result<> InMemoryCodesVault::edit(const std::string& id, const std::string& issuer,
                                              const std::string& account) {
  record("edit", {id, issuer, account});
  if (auto f = scriptedFailure("edit")) return std::unexpected(*f);
  // An unknown or trashed id changes nothing, yet the call succeeds and still sends its event.
  // setPinned, trash and restore treat an id they cannot find the same way.
  if (auto* i = findLive(id)) {
    i->issuer = issuer;
    i->account = account;
  }
  emitChange();
  return {};
}

CodesVault::Result<> InMemoryCodesVault::setPinned(const std::string& id, bool pinned) {
  record("setPinned", {id, pinned ? "true" : "false"});
  if (auto f = scriptedFailure("setPinned")) return std::unexpected(*f);
  if (auto* i = findLive(id)) i->pinned = pinned;
  emitChange();
  return {};
}

CodesVault::Result<> InMemoryCodesVault::trash(const std::string& id) {
  record("trash", {id});
  if (auto f = scriptedFailure("trash")) return std::unexpected(*f);
  auto it = std::find_if(live.begin(), live.end(), [&](const CodesItem& i) { return i.id == id; });
  if (it != live.end()) {
    // Copied before the erase, which invalidates the iterator. The trash time is the default
    // CodesTime rather than the clock, so results are repeatable.
    auto moved = *it;
    moved.trashedAt = CodesTime{};
    live.erase(it);
    trashed.push_back(std::move(moved));
  }
  emitChange();
  return {};
}

CodesVault::Result<> InMemoryCodesVault::restore(const std::string& id) {
  record("restore", {id});
  if (auto f = scriptedFailure("restore")) return std::unexpected(*f);
  auto it = std::find_if(trashed.begin(), trashed.end(), [&](const CodesItem& i) { return i.id == id; });
  if (it != trashed.end()) {
    auto moved = *it;
    moved.trashedAt.reset();
    trashed.erase(it);
    // A restored item goes to the end of the list, not back to its old place.
    live.push_back(std::move(moved));
  }
  emitChange();
  return {};
}

CodesVault::Result<> InMemoryCodesVault::deleteNow(const std::string& id) {
  record("deleteNow", {id});
  if (auto f = scriptedFailure("deleteNow")) return std::unexpected(*f);
  // Searches only the trash, so the id of a live item deletes nothing.
  std::erase_if(trashed, [&](const CodesItem& i) { return i.id == id; });
  emitChange();
  return {};
}

CodesVault::Result<std::int64_t> InMemoryCodesVault::mergeDuplicates(const std::string& keep,
                                                                     const std::vector<std::string>& itemIDs) {
  record("mergeDuplicates", {keep, joined(itemIDs)});
  if (auto f = scriptedFailure("mergeDuplicates")) return std::unexpected(*f);
  std::int64_t moved = 0;
  for (const auto& id : itemIDs) {
    // With keep "a" and ids a, b, c, where c is not live, only b moves and the count is 1. A
    // repeated id counts once, since it has left `live` by its second turn.
    if (id == keep) continue;
    auto it = std::find_if(live.begin(), live.end(), [&](const CodesItem& i) { return i.id == id; });
    if (it == live.end()) continue;
    auto item = *it;
    item.trashedAt = CodesTime{};
    live.erase(it);
    trashed.push_back(std::move(item));
    ++moved;
  }
  // A group goes only when its ids match in the same order. The ids given need not form a group
  // for the merge to work.
  std::erase_if(groups, [&](const CodesDuplicateGroup& g) { return g.itemIDs == itemIDs; });
  emitChange();
  // A scripted mergedCount replaces the answer only; the items have moved all the same.
  return mergedCount.value_or(moved);
}

void InMemoryCodesVault::keepBoth(const std::vector<std::string>& itemIDs) {
  record("keepBoth", {joined(itemIDs)});
  std::erase_if(groups, [&](const CodesDuplicateGroup& g) { return g.itemIDs == itemIDs; });
  emitChange();
}

CodesVault::Result<> InMemoryCodesVault::resolve(const CodesClockConflict& conflict, bool useHeld) {
  record("resolve", {conflict.id, useHeld ? "true" : "false"});
  if (auto f = scriptedFailure("resolve")) return std::unexpected(*f);
  // The conflict is dropped whichever side was chosen; useHeld shows only in the recorded call.
  std::erase_if(conflicts, [&](const CodesClockConflict& c) { return c.id == conflict.id; });
  emitChange();
  return {};
}

void InMemoryCodesVault::dismissNotice(const std::string& id) {
  record("dismissNotice", {id});
  auto before = noticeList.size();
  std::erase_if(noticeList, [&](const CodesNotice& n) { return n.id == id; });
  // An unknown id sends no event, unlike the item operations above.
  if (noticeList.size() != before) emitChange();
}

CodesVault::Async<std::string> InMemoryCodesVault::add(CodesDraft draft, bool allowingDuplicate) {
  record("add", {draftText(draft), allowingDuplicate ? "true" : "false"});
  // Kept before the wait and the failure check, so drafts of held or failed adds are listed as
  // well. No duplicate check is made; allowingDuplicate is only recorded.
  addedDrafts.push_back(draft);
  co_await waitIfHeld();
  if (auto f = scriptedFailure("add")) co_return std::unexpected(*f);
  // The number is taken after the failure check, so a failed add uses up no id.
  auto id = idText(nextID_++);
  auto made = item(id, draftText(draft));
  if (const auto* entry = std::get_if<CodesManualEntry>(&draft.value)) {
    made.account = entry->account;
    made.kind = entry->kind;
    made.digits = entry->digits;
    // Counter-based codes have no period, whatever the entry carries.
    made.period = entry->kind == CodesItemKind::hotp ? std::nullopt : std::optional<std::int64_t>(entry->period);
  }
  live.push_back(std::move(made));
  emitChange();
  co_return id;
}

CodesVault::Async<std::vector<std::string>> InMemoryCodesVault::setUp() {
  record("setUp");
  co_await waitIfHeld();
  if (auto f = scriptedFailure("setUp")) co_return std::unexpected(*f);
  co_return recoveryGroups;
}

CodesVault::Async<> InMemoryCodesVault::finishSetup() {
  record("finishSetup");
  co_await waitIfHeld();
  if (auto f = scriptedFailure("finishSetup")) co_return std::unexpected(*f);
  vaultState = CodesVaultState{CodesVaultState::Kind::ready, std::nullopt};
  emitChange();
  co_return Result<>{};
}

CodesVault::Async<> InMemoryCodesVault::removeFromThisMac() {
  record("removeFromThisMac");
  co_await waitIfHeld();
  if (auto f = scriptedFailure("removeFromThisMac")) co_return std::unexpected(*f);
  // Notices, groups, conflicts and readings are left as the test set them.
  live.clear();
  trashed.clear();
  storedCodes = false;
  vaultState = CodesVaultState{CodesVaultState::Kind::notSetUp, std::nullopt};
  emitChange();
  co_return Result<>{};
}

CodesVault::Async<CodesImportPreview> InMemoryCodesVault::readImport(CodesImportSource source,
                                                                     std::optional<CodesImportPreview> pending) {
  record("readImport", {sourceText(source), pending ? "pending" : "none",
                       source.password ? "password:" + *source.password : std::string("no password")});
  co_await waitIfHeld();
  // A scripted failure leaves the next preview in its queue for a later call. `pending` is
  // recorded but not merged into the answer.
  if (auto f = scriptedFailure("readImport")) co_return std::unexpected(*f);
  if (previews.empty()) co_return std::unexpected(CodesFailure::of(CodesFailure::Kind::emptyImport));
  auto preview = std::move(previews.front());
  previews.pop_front();
  co_return preview;
}

CodesVault::Async<CodesImportOutcome> InMemoryCodesVault::addImport(CodesImportPreview preview,
                                                                    std::set<std::string> chosen, Progress progress) {
  // The set is sorted, so the recorded text does not depend on the order of choosing.
  std::vector<std::string> ids(chosen.begin(), chosen.end());
  record("addImport", {joined(ids)});
  using S = CodesImportPreview::Entry::Status::Kind;
  std::int64_t selected = 0;
  CodesImportOutcome worked;
  for (const auto& e : preview.entries) {
    // Duplicates and unsupported entries are counted whether chosen or not; new and different-key
    // entries only when chosen. One chosen entry of each of the four kinds gives added 2,
    // differentKey 1, duplicates 1 and one unsupported reason.
    if (e.status.kind == S::duplicate) ++worked.duplicates;
    if (e.status.kind == S::unsupported) worked.unsupported.push_back(e.status.reason);
    if (!chosen.contains(e.id) || (e.status.kind != S::newCode && e.status.kind != S::differentKey)) continue;
    ++selected;
    if (e.status.kind == S::differentKey) ++worked.differentKey;
  }
  worked.added = selected;
  auto steps = progressSteps;
  if (steps.empty()) {
    steps = {CodesImportProgress::reading(), CodesImportProgress::checking(selected),
             CodesImportProgress::adding(0, selected)};
  }
  // Sent before the wait, so a held import has already reported these stages. The entries are only
  // counted; `live` does not grow.
  for (const auto& step : steps) {
    if (progress) progress(step);
  }
  co_await waitIfHeld();
  if (auto f = scriptedFailure("addImport")) co_return std::unexpected(*f);
  // Scripted steps must bring their own final stage, as this one is sent only with the usual
  // stages.
  if (progressSteps.empty() && progress) progress(CodesImportProgress::finished());
  emitChange();
  co_return outcome.value_or(worked);
}

void InMemoryCodesVault::forgetImport() { record("forgetImport"); }

CodesVault::Async<platform::Bytes> InMemoryCodesVault::exportCodes(std::optional<std::string> passphrase) {
  // Records whether a passphrase was given, not its text. Both kinds of export answer the same
  // scripted bytes.
  record("exportCodes", {passphrase ? "passphrase" : "plain"});
  co_await waitIfHeld();
  if (auto f = scriptedFailure("exportCodes")) co_return std::unexpected(*f);
  co_return exported;
}

}  // namespace halvo
