/*
 * Builds the row list of the passwords page from the vault, the facts object and the code rows,
 * and holds the filter, search, route and lock phase beside it. refresh() is the path that fills
 * rows, trash, counts and phase; it suspends many times, so a turn number lets only the newest run
 * publish them. unlock() never sets the phase itself: it asks the unlock seam, then refreshes and
 * takes what the vault reports. Effects outside the model go through the Seams closures. Timers
 * and queued tasks hold the model weakly, while the running coroutines that need it hold it with
 * shared_from_this().
 */
#include "passwords/models/PasswordsModel.hpp"

#include <cstdio>
#include <typeinfo>
#include <unordered_set>

#include "codes/CodesModel.hpp"
#include "platform/Log.hpp"
#include "platform/UnicodeText.hpp"

namespace halvo {

std::int64_t PasswordsTrashedSummary::daysLeft(PasswordsDate now) const {
  // 2,592,000 s is 30 days of 86,400 s, so an entry trashed at this very moment shows 30.
  const auto purge = trashedAt + std::chrono::seconds(2'592'000);
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(purge - now).count();
  if (left <= 0) return 0;
  constexpr std::int64_t day = 86'400'000;
  // Adding day - 1 before dividing rounds up: 1 ms left gives 1, exactly one day gives 1, and one
  // day plus 1 ms gives 2.
  return (left + day - 1) / day;
}

std::string_view toString(PasswordsMenuItem::Act act) {
  using A = PasswordsMenuItem::Act;
  // There is no default label, so a compiler that warns about switches can point at an act added
  // without a name. The return below serves values outside the enum.
  switch (act) {
    case A::copyPassword: return "copyPassword";
    case A::copyUsername: return "copyUsername";
    case A::copyCode: return "copyCode";
    case A::pin: return "pin";
    case A::unpin: return "unpin";
    case A::edit: return "edit";
    case A::editNameAndSite: return "editNameAndSite";
    case A::nextCode: return "nextCode";
    case A::delete_: return "delete";
    case A::rule: return "rule";
  }
  return "rule";
}

std::string_view toString(PasswordsModel::Filter filter) {
  using F = PasswordsModel::Filter;
  switch (filter) {
    case F::all: return "all";
    case F::codes: return "codes";
    case F::shared: return "shared";
    case F::watch: return "watch";
    case F::deleted: return "deleted";
  }
  return "all";
}

std::string_view toString(PasswordsModel::Copied::What what) {
  using W = PasswordsModel::Copied::What;
  switch (what) {
    case W::password: return "password";
    case W::username: return "username";
    case W::code: return "code";
  }
  return "password";
}

std::string_view passwordsWhatText(PasswordsModel::Copied::What what) {
  using W = PasswordsModel::Copied::What;
  switch (what) {
    case W::password: return "a password";
    case W::username: return "a username";
    case W::code: return "a code";
  }
  return "a password";
}

// Only words the choice for the copy log line; no timer starts here. The fallback claims no
// clearing, so an unknown value promises nothing.
std::string passwordsClearNote(CodesSecretPasteboard::ClearAfter after) {
  using C = CodesSecretPasteboard::ClearAfter;
  switch (after) {
    case C::never: return "never cleared, by choice";
    case C::thirty: return "clears in 30 s if unchanged";
    case C::minute: return "clears in 60 s if unchanged";
    case C::twoMinutes: return "clears in 120 s if unchanged";
  }
  return "never cleared, by choice";
}

// ---- facts ----

platform::Task<std::vector<PasswordsTrashedSummary>> PasswordsNoFacts::trashed() { co_return {}; }
platform::Task<std::optional<PasswordsWatchNote>> PasswordsNoFacts::watchNote(std::string) { co_return std::nullopt; }
platform::Task<std::optional<std::string>> PasswordsNoFacts::codeID(std::string) { co_return std::nullopt; }
platform::Task<std::optional<std::string>> PasswordsNoFacts::sharedWith(std::string) { co_return std::nullopt; }
platform::Task<std::vector<std::string>> PasswordsNoFacts::pins() { co_return {}; }
// Fails instead of claiming success, so togglePin() reports the problem and stops before it logs a
// pin that was not kept.
platform::Task<platform::Result<void, PasswordsWriteError>> PasswordsNoFacts::setPinned(std::string, bool) {
  co_return std::unexpected(PasswordsWriteError::storeFailed("pins not wired"));
}
platform::Task<std::optional<int>> PasswordsNoFacts::mark(std::string) { co_return std::nullopt; }

platform::Task<std::vector<PasswordsTrashedSummary>> PasswordsVaultFacts::trashed() {
  auto held = co_await vault_->trashedLogins();
  std::vector<PasswordsTrashedSummary> out;
  out.reserve(held.size());
  // The list is this coroutine's own, so each summary can be moved out of it.
  for (auto& t : held) out.push_back({std::move(t.summary), t.trashedAt});
  co_return out;
}
// No note from this source: refresh() leaves the row's watch field empty, as it does sharedWith
// and mark below.
platform::Task<std::optional<PasswordsWatchNote>> PasswordsVaultFacts::watchNote(std::string) { co_return std::nullopt; }
platform::Task<std::optional<std::string>> PasswordsVaultFacts::codeID(std::string loginID) {
  auto id = co_await vault_->codeID(std::move(loginID));
  co_return id;
}
platform::Task<std::optional<std::string>> PasswordsVaultFacts::sharedWith(std::string) { co_return std::nullopt; }
// The vault keeps whether a login is pinned, not when: pinned rows keep the list's order.
platform::Task<std::vector<std::string>> PasswordsVaultFacts::pins() { co_return {}; }
platform::Task<platform::Result<void, PasswordsWriteError>> PasswordsVaultFacts::setPinned(std::string loginID,
                                                                                        bool pinned) {
  co_return co_await vault_->setPinned(loginID, pinned);
}
platform::Task<std::optional<int>> PasswordsVaultFacts::mark(std::string) { co_return std::nullopt; }

// ---- the model ----

namespace {
// With this answer fillFromSearch() tells the user that no page took the login.
platform::Task<bool> notFilled(PasswordsCredential) { co_return false; }
// With this answer unlock() logs a cancelled unlock and returns without a refresh, so the phase
// stays locked.
platform::Task<bool> notUnlocked(bool) { co_return false; }
}  // namespace

void PasswordsModel::useCodesModel(Seams& s, std::function<std::shared_ptr<CodesModel>()> codes) {
  // Turns one member function of the codes model into a seam. The provider is asked at each call,
  // not once here, so a codes model created later is still found, and the shared pointer keeps it
  // alive during the call.
  auto on = [codes](void (CodesModel::*act)(const std::string&)) {
    return [codes, act](const std::string& id) {
      if (auto m = codes ? codes() : nullptr) ((*m).*act)(id);
    };
  };
  s.pinCode = on(&CodesModel::togglePin);
  s.trashCode = on(&CodesModel::trash);
  s.restoreCode = on(&CodesModel::restore);
  s.nextCode = on(&CodesModel::nextCode);
}

PasswordsModel::Seams PasswordsModel::defaultSeams(platform::RunLoop& loop) {
  Seams s;
  s.now = [] { return std::chrono::system_clock::now(); };
  s.log = [](const std::string& line) { platform::Log::line(line); };
  // No reading means copyCurrentCode() returns without touching the clipboard.
  s.codeReading = [](const std::string&, PasswordsDate) { return std::optional<CodesReading>(); };
  s.codeOnlyItems = [] { return std::vector<PasswordsRowItem>(); };
  s.fillInFront = notFilled;
  s.unlock = notUnlocked;
  s.lidClosed = [] { return false; };
  s.openExport = [] {};
  s.openImport = [] {};
  s.pinCode = [](const std::string&) {};
  s.trashCode = [](const std::string&) {};
  s.restoreCode = [](const std::string&) {};
  s.nextCode = [](const std::string&) {};
  s.fieldHasSelection = [] { return false; };
  // The loop is captured by reference here and in start, so it must outlive these seams and each
  // copy of them.
  s.schedule = [&loop](double seconds, std::function<void()> work) {
    // Goes through fractional seconds so that delays such as 1.2 or 2.2 s are not cut to whole
    // seconds.
    loop.after(std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(seconds)),
               std::move(work));
  };
  s.start = [&loop](platform::Task<void> task, std::stop_source stop) {
    platform::spawn(loop, std::move(task), {}, std::move(stop));
  };
  return s;
}

std::shared_ptr<PasswordsModel> PasswordsModel::make(std::shared_ptr<PasswordsVaultReading> reading,
                                                     std::shared_ptr<PasswordsVaultWriting> writing,
                                                     std::shared_ptr<PasswordsScreenFacts> facts,
                                                     std::shared_ptr<CodesSecretPasteboard> pasteboard, Seams seams) {
  // The constructor is private, which rules out make_shared. Shared ownership is required, because
  // the model calls shared_from_this() and weak_from_this().
  return std::shared_ptr<PasswordsModel>(new PasswordsModel(std::move(reading), std::move(writing), std::move(facts),
                                                            std::move(pasteboard), std::move(seams)));
}

void PasswordsModel::log(const std::string& line) const {
  if (seams.log) seams.log(line);
  else platform::Log::line(line);
}

PasswordsDate PasswordsModel::now() const { return seams.now ? seams.now() : std::chrono::system_clock::now(); }

// Without a schedule seam the work is dropped, and a flag it would have cleared stays until
// something else changes it. The weak pointer keeps a pending timer from prolonging the model's
// life.
void PasswordsModel::later(double seconds, std::function<void(PasswordsModel&)> work) {
  if (!seams.schedule) return;
  std::weak_ptr<PasswordsModel> weak = weak_from_this();
  seams.schedule(seconds, [weak, work = std::move(work)] {
    if (auto self = weak.lock()) work(*self);
  });
}

namespace {
// A task begins on a later loop turn: when the model ended before then (the notch closed
// on its page), the task is dropped unstarted rather than run on a model that is gone.
platform::Task<void> whileModelLives(std::weak_ptr<PasswordsModel> model, std::weak_ptr<const void> owner, bool owned,
                                     platform::Task<void> task) {
  // An empty weak pointer also counts as expired, so the owned flag tells "no owner given" from
  // "the owner is gone".
  if (model.expired() || (owned && owner.expired())) co_return;
  co_await std::move(task);
}
}  // namespace

void PasswordsModel::start(platform::Task<void> task) {
  // The stop source is made on the spot, so the caller keeps no handle to cancel this task. The
  // other overload takes one.
  if (seams.start) seams.start(whileModelLives(weak_from_this(), {}, false, std::move(task)), std::stop_source{});
}

void PasswordsModel::start(std::weak_ptr<const void> owner, platform::Task<void> task, std::stop_source stop) {
  if (seams.start) seams.start(whileModelLives(weak_from_this(), std::move(owner), true, std::move(task)), std::move(stop));
}

// Choosing the same filter again keeps the selection and a pending delete question. A real change
// resets both, because they refer to the list shown before.
void PasswordsModel::setFilter(Filter value) {
  const Filter old = filter_.peek();
  filter_ = value;
  if (value == old) return;
  askingDelete = std::nullopt;
  selection = query_.peek().empty() ? std::nullopt : std::optional<int>(0);
}

void PasswordsModel::setQuery(std::string value) {
  if (value == query_.peek()) return;
  // Must be worked out before the value is moved away. A query of blanks selects nothing, while
  // "ab" selects index 0, the best candidate for Return.
  const bool blank = trimmed(value).empty();
  query_ = std::move(value);
  selection = blank ? std::nullopt : std::optional<int>(0);
}

// The comparison includes the id, so going from one login's detail to another's counts as a
// change. Since a change clears the problem, a caller that wants one shown on the new screen must
// set it after this call.
void PasswordsModel::setRoute(Route value) {
  if (value == route_.peek()) return;
  route_ = std::move(value);
  problem = std::nullopt;
  askingDelete = std::nullopt;
}

// The log and the page get different texts of the same error.
void PasswordsModel::reportFailure(std::string_view verb, const PasswordsWriteError& error) {
  log("Halvo Passwords: " + std::string(verb) + " failed (" + error.logText() + ")");
  problem = error.userText();
}

void PasswordsModel::reportFailure(std::string_view verb, const PasswordsVaultError& error) {
  // Errors that are not write errors take the line below and are reported as a store failure that
  // names only their type.
  if (auto* write = std::get_if<PasswordsWriteError>(&error)) return reportFailure(verb, *write);
  reportFailure(verb, PasswordsWriteError::storeFailed("PasswordsGateError"));
}

std::string PasswordsModel::siteHash(std::string_view text) {
  // Lowercasing first gives "Mail" and "mail" the same tag.
  const std::string lower = platform::lowercased(text);
  std::uint32_t hash = 2166136261u;
  for (unsigned char byte : lower) {
    hash ^= byte;
    // Unsigned arithmetic wraps at 32 bits, which the hash relies on. Swapping this with the xor
    // above would change every tag.
    hash *= 16777619u;
  }
  char buffer[9];
  std::snprintf(buffer, sizeof buffer, "%08x", hash);
  // The zero padding guarantees eight digits: a hash of 0xab12cd prints as 00ab12cd and gives
  // "00ab". Four digits allow 65,536 tags, so two sites can share one; it must not serve as a key.
  return std::string(buffer, 4);
}

std::vector<PasswordsRowItem> PasswordsModel::codeOnlyRows(const std::vector<CodesItem>& codes,
                                                           const std::vector<PasswordsRowItem>& linkedTo) {
  std::unordered_set<std::string> linked;
  for (const auto& row : linkedTo)
    if (row.codeID) linked.insert(*row.codeID);
  std::vector<PasswordsRowItem> out;
  for (const auto& code : codes) {
    // With codes A, B and a trashed C, and a login linked to A, only B gets a row of its own.
    if (code.trashedAt || linked.contains(code.id)) continue;
    PasswordsRowItem row;
    // A code-only row uses the code's id as its own. refresh() compares that id with linked codes,
    // and the pin and trash seams receive it.
    row.id = code.id;
    row.kind = PasswordsRowItem::Kind::codeOnly;
    row.name = code.issuer;
    row.username = code.account;
    row.codeID = code.id;
    row.pinned = code.pinned;
    row.mark = code.mark;
    row.siteHash = siteHash(code.issuer);
    out.push_back(std::move(row));
  }
  return out;
}

// ---- refresh and unlock ----

platform::Task<void> PasswordsModel::refresh() {
  // Keeps the model alive across the suspensions below.
  auto self = shared_from_this();
  const std::uint64_t turn = ++refreshTurn_;
  auto lock = co_await reading->lockState();
  auto summaries = co_await reading->summaries();
  auto readCounts = co_await reading->counts();
  auto readTrash = co_await facts->trashed();
  auto readPins = co_await facts->pins();
  // An older read that finishes after a newer one started publishes nothing.
  if (turn != refreshTurn_) co_return;
  pins = readPins;
  std::vector<PasswordsRowItem> fresh;
  fresh.reserve(summaries.size());
  for (auto& s : summaries) {
    PasswordsRowItem row;
    row.id = s.id;
    row.kind = PasswordsRowItem::Kind::login;
    row.name = s.title;
    row.website = s.website;
    row.username = s.username;
    row.pinned = s.pinned;
    row.siteHash = s.siteHash;
    // The facts are asked for a link only when the summary says there is a code.
    if (s.hasCode) {
      auto linked = co_await facts->codeID(s.id);
      row.codeID = std::move(linked);
    }
    auto note = co_await facts->watchNote(s.id);
    row.watch = std::move(note);
    auto shared = co_await facts->sharedWith(s.id);
    row.sharedWith = std::move(shared);
    auto readMark = co_await facts->mark(s.id);
    row.mark = readMark;
    fresh.push_back(std::move(row));
  }
  // Each login in the loop suspends several times, so a newer refresh may have begun since the
  // first check. Nothing below suspends, so rows, trash, counts and phase change in one go.
  if (turn != refreshTurn_) co_return;
  // A linked code already shows on its login's row; without this set it could appear a second time
  // as a row of its own.
  std::unordered_set<std::string> linked;
  for (const auto& row : fresh)
    if (row.codeID) linked.insert(*row.codeID);
  if (seams.codeOnlyItems)
    for (auto& row : seams.codeOnlyItems())
      if (!linked.contains(row.id)) fresh.push_back(std::move(row));
  rows_ = std::move(fresh);
  trash_ = std::move(readTrash);
  counts_ = readCounts;
  Phase next = Phase::ready();
  if (lock.kind == PasswordsLockState::Case::locked) next = Phase::locked(seams.lidClosed && seams.lidClosed());
  // This refers to the stored phase itself, so it must be read before the assignment at the end.
  const Phase& old = phase_.peek();
  // Logs only on entering the closed-lid lock, so repeated refreshes in that state add no lines.
  if (next.isLocked() && next.lidClosed && !(old.isLocked() && old.lidClosed))
    log("Halvo Passwords: Touch ID unavailable (lid closed; asked for the Mac password)");
  phase_ = next;
}

platform::Task<void> PasswordsModel::unlock() {
  auto self = shared_from_this();
  if (!phase_.peek().isLocked()) co_return;
  // Taken before the suspension, since a refresh during the prompt may replace the phase.
  const bool lid = phase_.peek().lidClosed;
  bool opened = false;
  if (seams.unlock) opened = co_await seams.unlock(lid);
  if (!opened) {
    log("Halvo Passwords: unlock cancelled (still locked: usernames show, passwords and codes stay hidden)");
    co_return;
  }
  // The counts are those of the last refresh, because the next one starts only after this line.
  log(passwordsUnlockedLogLine(lid ? "the Mac password" : "Touch ID", counts_.peek().items, counts_.peek().codes));
  co_await refresh();
}

platform::Task<bool> PasswordsModel::unlockFirst() {
  if (phase_.peek().isLocked()) co_await unlock();
  // Reads the phase again after the wait. Any phase other than locked counts as open, including
  // opening and unavailable. The callers hold the model alive.
  co_return !phase_.peek().isLocked();
}

}  // namespace halvo
