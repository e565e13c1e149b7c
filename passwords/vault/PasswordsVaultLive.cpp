/*
 * Answers reads from the rows the vault store holds and turns writes into store mutations. Reads
 * that hand out a password or code look the login up, wait for the gate, then look it up again,
 * since the store can change during the wait. Changes to an existing login's fields go through
 * changeStored, which checks its state, tries the change on a copy and writes only if the copy
 * differs; new logins and final deletion have their own store calls. The list and page matches
 * share one cached index. Log lines name a site by its tag, not its address.
 */
#include "passwords/vault/PasswordsVaultLive.hpp"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <numeric>
#include <typeinfo>

#include "codes/LiveCodesVault.hpp"
#include "codes/VaultCodeItems.hpp"
#include "passwords/vault/PasswordsSiteMatch.hpp"
#include "platform/BytesOrder.hpp"
#include "platform/Log.hpp"
#include "vault/VaultBytes.hpp"
#include "platform/Result.hpp"
#include "platform/UnicodeText.hpp"

namespace halvo {

namespace {

// Wall time of the stamp used for the preview in changeStored. It is VaultJSON's own integer
// limit, as the preview is turned into that JSON.
constexpr std::int64_t placeholderWall = VaultJSON::maxInteger;


// A browser name not known here reads as other, so the time of use is still kept.
PasswordsUse useOf(const PasswordsLoginUse& use) {
  return {passwordsDate(use.at), passwordsBrowserFromString(use.browser).value_or(PasswordsBrowser::other)};
}

}  // namespace

// The list of live logins and each one's site key, worked out once per store generation.
struct PasswordsVaultLive::SiteIndex {
  // Together with the items pointer, tells whether the index still matches the store.
  std::uint64_t generation = 0;
  const void* items = nullptr;
  std::vector<PasswordsLoginSummary> summaries;
  // keys[n] belongs to summaries[n]; none when the website gives no site key.
  std::vector<std::optional<std::string>> keys;
  // Positions in summaries, sorted by PasswordsSiteMatch::loginOrder, so a second order needs no
  // second copy of the rows.
  std::vector<std::size_t> inLoginOrder;
};

PasswordsVaultLive::PasswordsVaultLive(std::shared_ptr<VaultStore> store, std::shared_ptr<PasswordsLockBridge> gate,
                                       Seams seams)
    : store_(std::move(store)), gate_(std::move(gate)), seams_(std::move(seams)) {
  // A default here lets the methods below call log without testing it. deviceName gets no default
  // and is tested where it is used.
  if (!seams_.log) seams_.log = [](const std::string& line) { platform::Log::info("Passwords", line); };
}

// Ids arrive as hex text. Text that isn't hex, or that makes other than 16 bytes, gives none,
// which callers with a result report as not found.
std::optional<Bytes> PasswordsVaultLive::itemID(std::string_view id) {
  auto bytes = dataFromHex(id);
  if (!bytes || bytes->size() != 16) return std::nullopt;
  return bytes;
}

// Builds the row straight from the stored item, without copying its password or history. Keep it
// in step with PasswordsLogin::summary, which saveNow uses for the same type.
PasswordsLoginSummary PasswordsVaultLive::summary(ByteView id, const PasswordsLoginItem& item) const {
  PasswordsLoginSummary s;
  s.id = hexString(id);
  s.title = item.title;
  s.website = item.urls.empty() ? std::string() : item.urls.front();
  s.username = item.username;
  if (item.lastUsed) s.lastUsed = useOf(*item.lastUsed);
  s.hasCode = item.codeId.has_value();
  // The sort key "a" is what marks a pinned login; setPinnedNow writes it. Any other key reads as
  // not pinned.
  s.pinned = item.sortKey == "a";
  s.siteHash = PasswordsSiteMatch::siteTag(s.website);
  return s;
}

// The full form, password and old passwords included. Within this class it is reached after an
// unlock, or in saveNow, which keeps only the summary.
PasswordsLogin PasswordsVaultLive::login(ByteView id, const PasswordsLoginItem& item) const {
  PasswordsLogin l;
  l.id = hexString(id);
  l.title = item.title;
  l.websites = item.urls;
  l.username = item.username;
  l.password = item.password;
  l.notes = item.notes;
  if (item.codeId) l.codeID = hexString(*item.codeId);
  for (const auto& past : item.history) {
    PasswordsHistoryEntry e;
    e.password = past.password;
    e.replacedAt = passwordsDate(past.replacedAt);
    // Without a deviceName seam, or with no device recorded, the entry simply names no device.
    if (past.by && seams_.deviceName) e.replacedBy = seams_.deviceName(*past.by);
    l.history.push_back(std::move(e));
  }
  l.createdAt = passwordsDate(item.createdAt);
  // changedAt follows the password alone, so a new title doesn't move it. Created at 1,000 with
  // the password stamped 5,000 gives 5,000; with no stamp, or one at 900, it stays 1,000.
  std::int64_t changed = item.createdAt;
  if (const auto& stamp = item.clock(PasswordsLoginField::password)) changed = std::max(changed, stamp->wall);
  l.changedAt = passwordsDate(changed);
  if (item.lastUsed) l.lastUsed = useOf(*item.lastUsed);
  l.source = item.source();
  l.pinned = item.sortKey == "a";
  if (item.trashedAt) l.trashedAt = passwordsDate(*item.trashedAt);
  return l;
}

// The reference holds until a later call rebuilds the index, so don't keep it across a store
// change or a wait.
const PasswordsVaultLive::SiteIndex& PasswordsVaultLive::index() const {
  const void* items = &store_->items();
  // Both must match: a new generation means changed rows, and another address means another
  // container, even if the generation number is the same.
  if (index_ && index_->generation == store_->generation() && index_->items == items) return *index_;
  auto fresh = std::make_shared<SiteIndex>();
  fresh->generation = store_->generation();
  fresh->items = items;
  for (const auto& [id, item] : store_->items()) {
    const auto* l = item->login();
    // Codes and trashed logins stay out, so no list or page match built on this index can offer
    // them.
    if (!l || l->trashedAt) continue;
    fresh->summaries.push_back(summary(id, *l));
  }
  // Must come before the keys and positions are made, since both refer to rows by their place in
  // this order.
  std::stable_sort(fresh->summaries.begin(), fresh->summaries.end(), passwordsListOrder);
  fresh->keys.reserve(fresh->summaries.size());
  for (const auto& s : fresh->summaries) fresh->keys.push_back(PasswordsSiteMatch::siteKey(s.website));
  fresh->inLoginOrder.resize(fresh->summaries.size());
  std::iota(fresh->inLoginOrder.begin(), fresh->inLoginOrder.end(), std::size_t{0});
  const auto& all = fresh->summaries;
  std::stable_sort(fresh->inLoginOrder.begin(), fresh->inLoginOrder.end(),
                   [&all](std::size_t a, std::size_t b) { return PasswordsSiteMatch::loginOrder(all[a], all[b]); });
  // Replaced only once complete: if building throws, the earlier index stays in place.
  index_ = std::move(fresh);
  return *index_;
}

// The pointers belong to the store's rows. Use them at once, as countsNow does, and never after a
// change to the store.
std::vector<const VaultLocalItem*> PasswordsVaultLive::liveCodes() const {
  std::vector<const VaultLocalItem*> out;
  for (const auto& [id, item] : store_->items()) {
    const auto* otp = item->otp();
    if (otp && !otp->trashedAt) out.push_back(item.get());
  }
  return out;
}

// Returns a copy, so it stays valid while the caller waits or the store changes. Trashed logins
// are returned too; callers that must not hand them out test trashedAt themselves.
std::optional<PasswordsLoginItem> PasswordsVaultLive::storedLogin(ByteView id) const {
  auto row = store_->item(id);
  if (!row || !row->login()) return std::nullopt;
  return *row->login();
}

// "0000" when the login is gone or has no website. Log lines after a deletion therefore need the
// tag taken beforehand.
std::string PasswordsVaultLive::siteHash(ByteView loginId) const {
  auto l = storedLogin(loginId);
  if (!l || l->urls.empty()) return "0000";
  return PasswordsSiteMatch::siteTag(l->urls.front());
}

// ---- reading ----

PasswordsCounts PasswordsVaultLive::countsNow() const {
  // An item is a live login, or a live code that no live login links to, so a login with its code
  // counts once. With four stored logins, one of them trashed, and two live codes, one linked:
  // logins 3, codes 2, items 1 + 3 = 4, recentlyDeleted 4 - 3 = 1.
  PasswordsCounts c;
  platform::BytesSet linked;
  std::int64_t stored = 0;
  for (const auto& [id, item] : store_->items()) {
    const auto* l = item->login();
    if (!l) continue;
    ++stored;
    // Skipped before its code is noted: a code linked only from a trashed login counts as an item
    // of its own.
    if (l->trashedAt) continue;
    ++c.logins;
    if (l->codeId) linked.insert(*l->codeId);
  }
  for (const auto* code : liveCodes()) {
    ++c.codes;
    if (!linked.contains(code->id)) ++c.items;
  }
  c.items += c.logins;
  c.recentlyDeleted = stored - c.logins;
  return c;
}

const std::vector<PasswordsLoginSummary>& PasswordsVaultLive::summariesNow() const { return index().summaries; }

std::vector<PasswordsLoginSummary> PasswordsVaultLive::summariesNow(std::string_view pageAddress) const {
  const auto& i = index();
  // Passing the keys and order from the index saves working them out again for each page.
  auto verdict = PasswordsSiteMatch::verdict(pageAddress, i.summaries, i.keys, &i.inLoginOrder);
  // Any verdict other than a list of logins looks the same to the caller: no rows.
  if (verdict.kind != PasswordsSiteMatch::Verdict::Case::logins) return {};
  return std::move(verdict.logins);
}

std::vector<PasswordsTrashedLogin> PasswordsVaultLive::trashedLoginsNow() const {
  std::vector<PasswordsTrashedLogin> out;
  for (const auto& [id, item] : store_->items()) {
    const auto* l = item->login();
    if (!l || !l->trashedAt) continue;
    // The purge date is worked out, not stored: passwordsTrashKeptMs is 2,592,000,000 ms, which is
    // 30 days of 86,400,000.
    out.push_back({summary(id, *l), passwordsDate(*l->trashedAt), passwordsDate(*l->trashedAt + passwordsTrashKeptMs)});
  }
  std::stable_sort(out.begin(), out.end(), passwordsTrashOrder);
  return out;
}

// Needs no unlock, as it gives only the code's id. A trashed login still answers with the code it
// links to.
std::optional<std::string> PasswordsVaultLive::codeIDNow(std::string_view loginId) const {
  auto bytes = dataFromHex(loginId);
  if (!bytes) return std::nullopt;
  auto l = storedLogin(*bytes);
  if (!l || !l->codeId) return std::nullopt;
  return hexString(*l->codeId);
}

// Gives the title of the first live login, in list order, that has this password. leaveOut is the
// hex id of a login to pass over, so that one being edited doesn't match itself.
std::optional<std::string> PasswordsVaultLive::samePasswordNow(std::string_view password,
                                                             std::optional<std::string_view> leaveOut) const {
  // Logins without a password would otherwise all count as sharing one.
  if (password.empty()) return std::nullopt;
  for (const auto& s : summariesNow()) {
    if (leaveOut && s.id == *leaveOut) continue;
    auto bytes = dataFromHex(s.id);
    if (!bytes) continue;
    auto l = storedLogin(*bytes);
    if (l && !l->trashedAt && l->password == password) return s.title;
  }
  return std::nullopt;
}

platform::Task<PasswordsCounts> PasswordsVaultLive::counts() { co_return countsNow(); }
platform::Task<std::vector<PasswordsLoginSummary>> PasswordsVaultLive::summaries() { co_return summariesNow(); }
platform::Task<std::vector<PasswordsLoginSummary>> PasswordsVaultLive::summaries(std::string pageAddress) {
  co_return summariesNow(pageAddress);
}
// The gate alone knows the lock's state; nothing here keeps a copy.
platform::Task<PasswordsLockState> PasswordsVaultLive::lockState() { co_return gate_->state(); }
platform::Task<std::vector<PasswordsTrashedLogin>> PasswordsVaultLive::trashedLogins() { co_return trashedLoginsNow(); }
platform::Task<std::optional<std::string>> PasswordsVaultLive::codeID(std::string loginId) {
  co_return codeIDNow(loginId);
}

platform::Task<PasswordsResult<PasswordsCredential>> PasswordsVaultLive::credential(std::string id,
                                                                                   PasswordsUnlockReason reason) {
  // The id and the login are tested before the gate is asked, so a login that is missing or
  // trashed fails without a prompt.
  auto item = itemID(id);
  if (!item) co_return std::unexpected(PasswordsWriteError::notFound());
  auto before = storedLogin(*item);
  if (!before || before->trashedAt) co_return std::unexpected(PasswordsWriteError::notFound());
  // A pointer of its own keeps the gate alive until the awaited unlock ends.
  auto gate = gate_;
  auto passed = co_await gate->unlock(std::move(reason));
  if (!passed) co_return std::unexpected(passed.error());
  // The store may have changed while the prompt was up: hand out only what is there now.
  auto after = storedLogin(*item);
  if (!after || after->trashedAt) co_return std::unexpected(PasswordsWriteError::notFound());
  co_return PasswordsCredential{id, after->username, after->password};
}

// Unlike credential, this accepts a trashed login, so an entry in Recently deleted can still be
// opened.
platform::Task<PasswordsResult<PasswordsLogin>> PasswordsVaultLive::login(std::string id, PasswordsUnlockReason reason) {
  auto item = itemID(id);
  if (!item) co_return std::unexpected(PasswordsWriteError::notFound());
  if (!storedLogin(*item)) co_return std::unexpected(PasswordsWriteError::notFound());
  auto gate = gate_;
  auto passed = co_await gate->unlock(std::move(reason));
  if (!passed) co_return std::unexpected(passed.error());
  // Read again after the wait, so the caller gets the login as it is now, with any change made
  // during the prompt.
  auto after = storedLogin(*item);
  if (!after) co_return std::unexpected(PasswordsWriteError::notFound());
  co_return login(*item, *after);
}

platform::Task<PasswordsResult<CodesReading>> PasswordsVaultLive::code(std::string loginId, CodesTime at,
                                                                      PasswordsUnlockReason reason) {
  auto item = itemID(loginId);
  if (!item) co_return std::unexpected(PasswordsWriteError::notFound());
  auto before = storedLogin(*item);
  // A login with no code fails here, before the prompt, since an unlock would have nothing to
  // show.
  if (!before || before->trashedAt || !before->codeId) co_return std::unexpected(PasswordsWriteError::notFound());
  auto gate = gate_;
  auto passed = co_await gate->unlock(std::move(reason));
  if (!passed) co_return std::unexpected(passed.error());
  auto after = storedLogin(*item);
  if (!after || !after->codeId) co_return std::unexpected(PasswordsWriteError::notFound());
  // Follows the link as it stands after the prompt, which may name another code than before. The
  // row must still be a code outside Recently deleted.
  auto row = store_->item(*after->codeId);
  if (!row || !row->otp() || row->otp()->trashedAt) co_return std::unexpected(PasswordsWriteError::notFound());
  // A stored code that can't be turned into a generator is reported as not found too.
  auto generator = otpCode(*row->otp());
  if (!generator) co_return std::unexpected(PasswordsWriteError::notFound());
  co_return codesReadingAt(*generator, at);
}

// Opens the gate without naming a login and passes its refusal or cancel on unchanged.
platform::Task<platform::Result<void, PasswordsGateError>> PasswordsVaultLive::unlock(PasswordsUnlockReason reason) {
  auto gate = gate_;
  auto passed = co_await gate->unlock(std::move(reason));
  co_return passed;
}

platform::Task<void> PasswordsVaultLive::lock() {
  gate_->lock("the Lock button");
  co_return;
}

// ---- writing ----

PasswordsWriteError PasswordsVaultLive::writeError(const VaultStoreError& error) const {
  using Case = VaultStoreError::Case;
  // Reduces the store's many errors to the few a screen can explain; whatever has no kind of its
  // own becomes storeFailed with the store's description.
  switch (error.kind) {
    case Case::notFound:
    case Case::notInTrash: return PasswordsWriteError::notFound();
    // The limit comes with the error, but the count is read from the store at this point.
    case Case::limitReached: return PasswordsWriteError::overLimit(store_->countedItems(), error.number);
    case Case::invalid:
      // Only a too large item has its own message; other invalid items leave the switch and end as
      // storeFailed.
      if (error.itemError.kind == VaultItemError::Kind::tooLarge)
        return PasswordsWriteError::tooLarge(error.itemError.count);
      break;
    default: break;
  }
  return PasswordsWriteError::storeFailed(error.description());
}

// Rethrows to learn the exception's type. bad_alloc must be caught before std::exception, its
// base, or it would never reach its own branch.
PasswordsWriteError PasswordsVaultLive::writeError(const std::exception_ptr& thrown) {
  try {
    std::rethrow_exception(thrown);
  } catch (const std::bad_alloc&) {
    // Short enough to be built with no memory of its own.
    return PasswordsWriteError::storeFailed("out of memory");
  } catch (const std::exception& error) {
    // Only the type's name goes into the error; the exception's own message is left out.
    const char* raw = typeid(error).name();
    int status = 0;
    // The readable name is allocated with malloc, so it is copied into a string and then freed. If
    // it can't be made, the raw name is used; freeing null does nothing.
    char* readable = abi::__cxa_demangle(raw, nullptr, nullptr, &status);
    std::string name = status == 0 && readable ? readable : raw;
    std::free(readable);
    return PasswordsWriteError::storeFailed(std::move(name));
  } catch (...) {
  }
  return PasswordsWriteError::storeFailed("an error of no known type");
}

// The shared path for changing one stored login: ready, present, in the needed state, really
// different, then written. changed, when given, is set only on success: false when nothing
// differed, true after a write. It keeps its earlier value on an error.
PasswordsWriteResult<> PasswordsVaultLive::changeStored(const Bytes& id, const std::string& op,
                                                      const std::string& reason, Needs needs, const Change& change,
                                                      bool* changed) {
  if (auto ready = store_->requireReady(op); !ready) return std::unexpected(writeError(ready.error()));
  auto stored = store_->loginItem(id, op);
  if (!stored) return std::unexpected(writeError(stored.error()));
  // A trashed login must be restored before it can be changed, and only a trashed one can be
  // restored.
  if (needs == Needs::live && stored->trashedAt) {
    return std::unexpected(writeError(store_->refuse(op, VaultStoreError::notFound(shortHashHex(id)), "in Recently deleted")));
  }
  if (needs == Needs::trashed && !stored->trashedAt) {
    return std::unexpected(writeError(store_->refuse(op, VaultStoreError::notInTrash(shortHashHex(id)))));
  }
  // A preview with a stamp that is never written: nothing changes, nothing is written.
  PasswordsLoginItem preview = *stored;
  // Empty when the store has no binding; it serves only the preview stamp.
  std::string device = store_->binding() ? base64URLEncode(store_->binding()->deviceId) : std::string();
  // The change runs here on the copy and again inside the mutation. It must do the same both
  // times, and anything it sets outside the item must bear being set twice, as passwordChanged in
  // updateNow does.
  change(preview, VaultHLCStamp{placeholderWall, 0, device}, store_->nowMs());
  // Equal JSON means there is nothing to save, so the call succeeds without a write. This works
  // because setField leaves the clock alone when a value is the same: stamping every field would
  // make each preview differ.
  if (preview.vaultJSON() == stored->vaultJSON()) {
    if (changed) *changed = false;
    return {};
  }
  auto written = failingNotThrowing<void>([&]() -> PasswordsWriteResult<> {
    auto r = store_->mutate(op, [&](VaultStore::Stage& stage) -> VaultStore::Result<> {
      return store_->changeLogin(
          stage, *stored,
          [&](PasswordsLoginItem& item, const VaultHLCStamp& stamp, std::int64_t now) -> VaultStore::Result<> {
            // The second run, now with the stamp and time that the store hands out.
            change(item, stamp, now);
            return {};
          },
          op, id, reason);
    });
    if (!r) return std::unexpected(writeError(r.error()));
    return {};
  });
  if (!written) return written;
  if (changed) *changed = true;
  return {};
}

namespace {

// Sets a field and stamps it, only when the value differs.
template <class T>
void setField(PasswordsLoginItem& item, T PasswordsLoginItem::*field, const T& value, PasswordsLoginField key,
              const VaultHLCStamp& stamp) {
  // Returning before the stamp matters: a new stamp on an unchanged value would make changeStored
  // write, and would date a change that never happened.
  if (item.*field == value) return;
  item.*field = value;
  item.clock(key) = stamp;
}

}  // namespace

// No id is passed to the store; the new one comes back in saved. Nothing is logged as saved until
// the login has been found again.
PasswordsWriteResult<PasswordsLoginSummary> PasswordsVaultLive::saveNow(const PasswordsLoginDraft& draft) {
  const std::string op = "save a login";
  if (auto ready = store_->requireReady(op); !ready) return std::unexpected(writeError(ready.error()));
  auto saved = failingNotThrowing<VaultStore::SavedLogin>([&]() -> PasswordsWriteResult<VaultStore::SavedLogin> {
    auto r = store_->mutateReturning<VaultStore::SavedLogin>(
        op, [&](VaultStore::Stage& stage) { return store_->insertLogin(stage, std::nullopt, draft, op); });
    if (!r) return std::unexpected(writeError(r.error()));
    return std::move(*r);
  });
  if (!saved) return std::unexpected(saved.error());
  // Read back from the store, so the summary shows what was really kept rather than what the draft
  // asked for.
  auto stored = storedLogin(saved->loginId);
  if (!stored) return std::unexpected(PasswordsWriteError::storeFailed("the saved login is not here"));
  seams_.log("Halvo Passwords: saved a new login (site " +
             PasswordsSiteMatch::siteTag(draft.websites.empty() ? std::string() : draft.websites.front()) +
             "; encrypted on this Mac)");
  // Goes through the full login, but only the summary leaves, without the password.
  return login(saved->loginId, *stored).summary();
}

PasswordsWriteResult<> PasswordsVaultLive::updateNow(const std::string& idText, const PasswordsLoginDraft& draft) {
  auto id = itemID(idText);
  if (!id) return std::unexpected(PasswordsWriteError::notFound());
  // Checked first, so a draft over the limits never reaches the store. The reason goes out as
  // storeFailed, whose user text is the general one; the detail is in the log.
  if (auto limits = draft.check(); !limits) {
    auto why = limits.error().description();
    seams_.log("Halvo Passwords: change refused (" + why + "; nothing written)");
    return std::unexpected(PasswordsWriteError::storeFailed(why));
  }
  // Stays none when the draft names no code, and setField below then removes any link the login
  // had.
  std::optional<Bytes> code;
  if (draft.codeID) {
    code = dataFromHex(*draft.codeID);
    auto row = code ? store_->item(*code) : std::nullopt;
    if (!row || !row->otp()) {
      seams_.log("Halvo Passwords: change refused (the code it names is not here; nothing written)");
      return std::unexpected(PasswordsWriteError::notFound());
    }
  }
  // Set by the change itself, and used only to pick the log line.
  bool passwordChanged = false;
  auto result = changeStored(
      *id, "change a login", "changed", Needs::live,
      [&](PasswordsLoginItem& item, const VaultHLCStamp& stamp, std::int64_t now) {
        // Each field is compared and stamped by itself. If only the title differs, only the
        // title's clock moves and the other fields keep their older stamps.
        setField(item, &PasswordsLoginItem::title, draft.title, PasswordsLoginField::title, stamp);
        setField(item, &PasswordsLoginItem::urls, draft.websites, PasswordsLoginField::urls, stamp);
        setField(item, &PasswordsLoginItem::username, draft.username, PasswordsLoginField::username, stamp);
        setField(item, &PasswordsLoginItem::notes, draft.notes, PasswordsLoginField::notes, stamp);
        setField(item, &PasswordsLoginItem::codeId, code, PasswordsLoginField::codeId, stamp);
        // Compares the text as Unicode, so the same password in another form is no change: "é" as
        // one character equals "e" with a combining accent. A real change goes through
        // changePassword, which also takes the time.
        if (!platform::canonicallyEqual(item.password, draft.password)) {
          item.changePassword(draft.password, stamp, now);
          passwordChanged = true;
        }
      });
  if (!result) return result;
  // Looked up after the write, so the tag is that of the new first website.
  auto site = siteHash(*id);
  seams_.log(passwordChanged ? "Halvo Passwords: updated a password (site " + site + "; the old one kept in History)"
                             : "Halvo Passwords: updated a login (site " + site + ")");
  return {};
}

// Links a code without a whole draft, so no other field can change. Joining the code already
// linked writes nothing and still succeeds.
PasswordsWriteResult<> PasswordsVaultLive::setCodeNow(const std::string& idText, const std::string& codeID) {
  auto id = itemID(idText);
  if (!id) return std::unexpected(PasswordsWriteError::notFound());
  std::optional<Bytes> code = dataFromHex(codeID);
  auto row = code ? store_->item(*code) : std::nullopt;
  // The id must lead to a code: the id of another login is refused here, before anything is
  // written.
  if (!row || !row->otp()) {
    seams_.log("Halvo Passwords: code not joined (the code it names is not here; nothing written)");
    return std::unexpected(PasswordsWriteError::notFound());
  }
  auto result = changeStored(*id, "join a code", "code joined", Needs::live,
                             [&](PasswordsLoginItem& item, const VaultHLCStamp& stamp, std::int64_t) {
                               setField(item, &PasswordsLoginItem::codeId, code, PasswordsLoginField::codeId, stamp);
                             });
  if (!result) return result;
  seams_.log("Halvo Passwords: joined a code to a login (site " + siteHash(*id) + ")");
  return {};
}

// A failure is dropped on purpose by the cast, and an id that can't be read just returns: the
// caller gets no word of either.
void PasswordsVaultLive::markUsedNow(const std::string& idText, PasswordsBrowser browser) {
  auto id = itemID(idText);
  if (!id) return;
  (void)changeStored(*id, "note a login's use", "used", Needs::live,
                     [&](PasswordsLoginItem& item, const VaultHLCStamp& stamp, std::int64_t now) {
                       // The time is part of the value, so a repeated use in the same browser
                       // still counts as a change, unless it falls in the same millisecond.
                       std::optional<PasswordsLoginUse> use = PasswordsLoginUse{now, std::string(toString(browser))};
                       setField(item, &PasswordsLoginItem::lastUsed, use, PasswordsLoginField::lastUsed, stamp);
                     });
}

// Pinning is just a sort key: "a" for pinned, "m" for not. Pinning a login whose key is already
// "a" succeeds without a write, and a trashed login can't be pinned.
PasswordsWriteResult<> PasswordsVaultLive::setPinnedNow(const std::string& idText, bool pinned) {
  auto id = itemID(idText);
  if (!id) return std::unexpected(PasswordsWriteError::notFound());
  return changeStored(*id, pinned ? "pin a login" : "unpin a login", pinned ? "pinned" : "unpinned", Needs::live,
                      [&](PasswordsLoginItem& item, const VaultHLCStamp& stamp, std::int64_t) {
                        setField(item, &PasswordsLoginItem::sortKey, std::string(pinned ? "a" : "m"),
                                 PasswordsLoginField::sortKey, stamp);
                      });
}

// Only sets trashedAt; the password, history and code link stay, so restoreNow can bring the login
// back by clearing that one field.
PasswordsWriteResult<> PasswordsVaultLive::trashNow(const std::string& idText) {
  auto id = itemID(idText);
  if (!id) return std::unexpected(PasswordsWriteError::notFound());
  auto result = changeStored(*id, "move a login to Recently deleted", "moved to Recently deleted", Needs::live,
                             [&](PasswordsLoginItem& item, const VaultHLCStamp& stamp, std::int64_t now) {
                               std::optional<std::int64_t> at = now;
                               setField(item, &PasswordsLoginItem::trashedAt, at, PasswordsLoginField::trashedAt, stamp);
                             });
  if (!result) return result;
  // Counted after the change. Trashing the only login, whose code stays live, still logs 1 item
  // left, because the code now counts by itself.
  seams_.log(passwordsTrashedLogLine("a login", siteHash(*id), countsNow().items));
  return {};
}

PasswordsWriteResult<> PasswordsVaultLive::restoreNow(const std::string& idText) {
  auto id = itemID(idText);
  if (!id) return std::unexpected(PasswordsWriteError::notFound());
  auto result = changeStored(*id, "restore a login", "restored from Recently deleted", Needs::trashed,
                             [&](PasswordsLoginItem& item, const VaultHLCStamp& stamp, std::int64_t) {
                               // An empty value clears the mark but is stamped like any other
                               // change.
                               setField(item, &PasswordsLoginItem::trashedAt, std::optional<std::int64_t>(),
                                        PasswordsLoginField::trashedAt, stamp);
                             });
  if (!result) return result;
  // The count left there no longer includes this login, as the change is already in the store.
  seams_.log(passwordsRestoredLogLine("a login", siteHash(*id), countsNow().recentlyDeleted));
  return {};
}

PasswordsWriteResult<> PasswordsVaultLive::deleteForGoodNow(const std::string& idText) {
  auto id = itemID(idText);
  if (!id) return std::unexpected(PasswordsWriteError::notFound());
  // Taken before the deletion: afterwards the login is gone and siteHash would give "0000".
  auto site = siteHash(*id);
  // Bypasses changeStored, since the row is removed rather than changed and there is no preview to
  // compare.
  auto gone = failingNotThrowing<void>([&]() -> PasswordsWriteResult<> {
    if (auto r = store_->deleteLoginNow(*id); !r) return std::unexpected(writeError(r.error()));
    return {};
  });
  if (!gone) return gone;
  seams_.log(passwordsPurgedLogLine("a login", site, countsNow().recentlyDeleted));
  return {};
}

// These task methods never wait: each runs its plain counterpart to the end in one go, so nothing
// else on the same thread can come between its checks and its write.
platform::Task<PasswordsWriteResult<PasswordsLoginSummary>> PasswordsVaultLive::save(PasswordsLoginDraft draft) {
  co_return saveNow(draft);
}
platform::Task<PasswordsWriteResult<>> PasswordsVaultLive::update(std::string id, PasswordsLoginDraft draft) {
  co_return updateNow(id, draft);
}
platform::Task<void> PasswordsVaultLive::markUsed(std::string id, PasswordsBrowser browser) {
  markUsedNow(id, browser);
  co_return;
}
platform::Task<PasswordsWriteResult<>> PasswordsVaultLive::trash(std::string id) { co_return trashNow(id); }
platform::Task<PasswordsWriteResult<>> PasswordsVaultLive::restore(std::string id) { co_return restoreNow(id); }
platform::Task<PasswordsWriteResult<>> PasswordsVaultLive::deleteForGood(std::string id) {
  co_return deleteForGoodNow(id);
}
platform::Task<PasswordsWriteResult<>> PasswordsVaultLive::setPinned(std::string id, bool pinned) {
  co_return setPinnedNow(id, pinned);
}

}  // namespace halvo
