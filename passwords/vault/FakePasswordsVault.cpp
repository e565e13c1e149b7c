/*
 * Keeps a password vault in memory: state_ holds the logins, the codes and the time of last use,
 * while asked_ and lines_ record prompts and log lines. Calls take mutex_ first, and the helpers
 * countsLocked, summariesLocked and gate expect it to be held already. Calls that hand out a
 * login's secrets look it up and then pass gate, which accepts a recent unlock or plays the
 * scripted panel. Changes to logins drop listed_, so the next listing is built afresh.
 */
#include "passwords/vault/FakePasswordsVault.hpp"

#include <algorithm>

#include "passwords/vault/PasswordsLockBridge.hpp"
#include "passwords/vault/PasswordsSiteMatch.hpp"
#include "platform/Result.hpp"
#include "platform/UnicodeText.hpp"

namespace halvo {

namespace {

// Only the first website counts; a login without one passes an empty string to siteTag.
std::string tagOf(const PasswordsLogin& l) {
  return PasswordsSiteMatch::siteTag(l.websites.empty() ? std::string() : l.websites.front());
}

}  // namespace

// Times are read from the given clock, so a caller can move the vault through its open period
// without waiting.
FakePasswordsVault::FakePasswordsVault(Contents contents, std::function<PasswordsDate()> clock)
    : state_(std::move(contents)), clock_(std::move(clock)) {}

PasswordsCounts FakePasswordsVault::countsLocked() const {
  PasswordsCounts c;
  // A set, so two logins that carry the same code count it once.
  std::set<std::string> carried;
  for (const auto& [id, l] : state_.logins) {
    // A trashed login counts only here: its code, sharing and watch marks are left out of the
    // other numbers.
    if (l.trashedAt) {
      ++c.recentlyDeleted;
      continue;
    }
    ++c.logins;
    if (l.codeID && state_.codeIDs.contains(*l.codeID)) carried.insert(*l.codeID);
    if (state_.sharedIDs.contains(id)) ++c.shared;
    if (state_.watchIDs.contains(id)) ++c.watch;
  }
  auto codeOnly = static_cast<std::int64_t>(state_.codeOnly.size());
  // Must come before countedNotListed is added to c.logins, or it would count twice. With 2 live
  // logins, 1 code-only item and 5 not listed, items is 8 and logins ends at 7.
  c.items = c.logins + codeOnly + state_.countedNotListed;
  c.codes = static_cast<std::int64_t>(carried.size()) + codeOnly;
  c.logins += state_.countedNotListed;
  return c;
}

std::vector<PasswordsLoginSummary> FakePasswordsVault::summariesLocked() const {
  // Stays valid until a change resets it, so a new method that alters a login must reset listed_
  // too.
  if (listed_) return *listed_;
  std::vector<PasswordsLoginSummary> out;
  for (const auto& [id, l] : state_.logins) {
    if (!l.trashedAt) out.push_back(l.summary());
  }
  // Stable, so logins that compare equal keep the order in which state_.logins yields them.
  std::stable_sort(out.begin(), out.end(), passwordsListOrder);
  listed_ = out;
  return out;
}

// Decides first whether a recent unlock may serve for this reason, and only then turns to the
// panel. The caller must hold mutex_, as this changes lastSeen, asked_ and lines_.
platform::Result<void, PasswordsGateError> FakePasswordsVault::gate(const PasswordsUnlockReason& reason) {
  auto now = clock_();
  using C = PasswordsUnlockReason::Case;
  bool mayUseOpen = true;
  // These two reasons ask again even while the vault is open.
  if (reason.kind == C::approveDevice || reason.kind == C::newRecoveryKey) mayUseOpen = false;
  // The everyFill policy touches fill and copy alone; other reasons may still use the open period.
  if ((reason.kind == C::fill || reason.kind == C::copy) && state_.policy == PasswordsUnlockPolicy::everyFill)
    mayUseOpen = false;
  // The shared rule: a last use after now (the clock set back) counts as open.
  if (mayUseOpen && passwordsStillOpen(state_.lastSeen, now)) {
    // Each accepted use starts the open period again from now.
    state_.lastSeen = now;
    return {};
  }
  // Recorded only when the panel is needed, so a use within the open period leaves no entry in
  // asked_.
  asked_.push_back(reason.promptText());
  switch (state_.panel.kind) {
    case Panel::Case::passes:
      lines_.push_back("Halvo Passwords: unlocked with Touch ID (30 minutes away locks it again)");
      // Set for any reason that passes, so approving a device also opens the vault for later uses.
      state_.lastSeen = now;
      return {};
    case Panel::Case::cancels:
      lines_.push_back("Halvo Passwords: unlock cancelled (nothing handed out)");
      return std::unexpected(PasswordsGateError::cancelled());
    case Panel::Case::refuses:
      lines_.push_back("Halvo Passwords: unlock refused (" + state_.panel.reason + ")");
      return std::unexpected(PasswordsGateError::refused(state_.panel.reason));
  }
  // The cases above all return; a kind outside them ends as cancelled, so nothing is handed out.
  return std::unexpected(PasswordsGateError::cancelled());
}

platform::Task<PasswordsCounts> FakePasswordsVault::counts() {
  // None of the coroutines here awaits while it holds the guard, so the mutex is released on the
  // thread that took it. A co_await added below a guard would break that.
  std::lock_guard lock(mutex_);
  co_return countsLocked();
}

platform::Task<std::vector<PasswordsLoginSummary>> FakePasswordsVault::summaries() {
  std::lock_guard lock(mutex_);
  co_return summariesLocked();
}

platform::Task<std::vector<PasswordsLoginSummary>> FakePasswordsVault::summaries(std::string pageAddress) {
  std::lock_guard lock(mutex_);
  auto verdict = PasswordsSiteMatch::verdict(pageAddress, summariesLocked());
  // Any other verdict gives an empty list, not an error. The candidates come from summariesLocked,
  // so a trashed login is not offered.
  if (verdict.kind != PasswordsSiteMatch::Verdict::Case::logins) co_return std::vector<PasswordsLoginSummary>{};
  co_return verdict.logins;
}

platform::Task<PasswordsLockState> FakePasswordsVault::lockState() {
  std::lock_guard lock(mutex_);
  // Only looks: lastSeen is not moved, so asking for the state does not keep the vault open.
  // Reading *lastSeen relies on passwordsStillOpen being false when there is none.
  if (passwordsStillOpen(state_.lastSeen, clock_())) co_return PasswordsLockState::unlocked(*state_.lastSeen + passwordsOpenFor);
  co_return PasswordsLockState::locked();
}

platform::Task<PasswordsResult<PasswordsCredential>> FakePasswordsVault::credential(std::string id,
                                                                                    PasswordsUnlockReason reason) {
  std::lock_guard lock(mutex_);
  auto it = state_.logins.find(id);
  // Checked before the gate, so an unknown or trashed id brings up no prompt.
  if (it == state_.logins.end() || it->second.trashedAt) co_return std::unexpected(PasswordsWriteError::notFound());
  if (auto passed = gate(reason); !passed) co_return std::unexpected(passed.error());
  co_return PasswordsCredential{it->second.id, it->second.username, it->second.password};
}

platform::Task<PasswordsResult<PasswordsLogin>> FakePasswordsVault::login(std::string id, PasswordsUnlockReason reason) {
  std::lock_guard lock(mutex_);
  auto it = state_.logins.find(id);
  // Unlike credential, this also opens a login that is in the trash.
  if (it == state_.logins.end()) co_return std::unexpected(PasswordsWriteError::notFound());
  if (auto passed = gate(reason); !passed) co_return std::unexpected(passed.error());
  co_return it->second;
}

platform::Task<PasswordsWriteResult<PasswordsLoginSummary>> FakePasswordsVault::save(PasswordsLoginDraft draft) {
  std::lock_guard lock(mutex_);
  listed_.reset();
  // Trashed logins are still in state_.logins and so use up room until they are deleted for good.
  auto total = static_cast<std::int64_t>(state_.logins.size()) + state_.countedNotListed +
               static_cast<std::int64_t>(state_.codeIDs.size());
  // One free place is enough: a total of itemLimit - 1 passes, while a total of itemLimit fails
  // and reports itemLimit + 1.
  if (itemLimit - total < 1) co_return std::unexpected(PasswordsWriteError::overLimit(total + 1, itemLimit));
  // Only ever counted up, so the id of a deleted login is not given out again.
  ++state_.made;
  auto now = clock_();
  PasswordsLogin l;
  l.id = "fake-" + std::to_string(state_.made);
  l.title = draft.title;
  l.websites = draft.websites;
  l.username = draft.username;
  l.password = draft.password;
  l.notes = draft.notes;
  l.codeID = draft.codeID;
  l.source = draft.source;
  l.createdAt = l.changedAt = now;
  state_.logins[l.id] = l;
  // countsLocked counts a login's code only if its id is in codeIDs, so the two must be kept
  // together.
  if (draft.codeID) state_.codeIDs.insert(*draft.codeID);
  lines_.push_back("Halvo Passwords: saved a new login (site " + tagOf(l) + "; encrypted on this Mac)");
  co_return l.summary();
}

platform::Task<PasswordsWriteResult<>> FakePasswordsVault::update(std::string id, PasswordsLoginDraft draft) {
  std::lock_guard lock(mutex_);
  listed_.reset();
  auto it = state_.logins.find(id);
  if (it == state_.logins.end() || it->second.trashedAt) co_return std::unexpected(PasswordsWriteError::notFound());
  auto& l = it->second;
  auto now = clock_();
  // The same password in another normal form is no change, as the live vault has it.
  if (!platform::canonicallyEqual(draft.password, l.password)) {
    // The old password must be copied before it is overwritten below; it goes to the front, which
    // keeps the newest first. changedAt moves only with the password, so an edit to the title or
    // notes leaves it.
    l.history.insert(l.history.begin(), PasswordsHistoryEntry{l.password, now, std::nullopt});
    l.changedAt = now;
    l.password = draft.password;
  }
  l.title = draft.title;
  l.websites = draft.websites;
  l.username = draft.username;
  l.notes = draft.notes;
  l.codeID = draft.codeID;
  if (draft.codeID) state_.codeIDs.insert(*draft.codeID);
  lines_.push_back("Halvo Passwords: updated a login (site " + tagOf(l) + "; " + std::to_string(l.history.size()) +
                   " older kept)");
  co_return PasswordsWriteResult<>{};
}

platform::Task<PasswordsWriteResult<>> FakePasswordsVault::setCode(std::string id, std::string codeID) {
  std::lock_guard lock(mutex_);
  listed_.reset();
  auto it = state_.logins.find(id);
  // The code can be linked without an unlock, but not to a login in the trash.
  if (it == state_.logins.end() || it->second.trashedAt) co_return std::unexpected(PasswordsWriteError::notFound());
  it->second.codeID = codeID;
  state_.codeIDs.insert(codeID);
  co_return PasswordsWriteResult<>{};
}

platform::Task<void> FakePasswordsVault::markUsed(std::string id, PasswordsBrowser browser) {
  std::lock_guard lock(mutex_);
  listed_.reset();
  auto it = state_.logins.find(id);
  // An unknown or trashed id is passed over in silence, as this call has no error to return.
  if (it != state_.logins.end() && !it->second.trashedAt) it->second.lastUsed = PasswordsUse{clock_(), browser};
  co_return;
}

platform::Task<PasswordsWriteResult<>> FakePasswordsVault::trash(std::string id) {
  std::lock_guard lock(mutex_);
  listed_.reset();
  auto it = state_.logins.find(id);
  // Trashing twice gives notFound, so the first date, from which the time in the trash runs, is
  // kept.
  if (it == state_.logins.end() || it->second.trashedAt) co_return std::unexpected(PasswordsWriteError::notFound());
  it->second.trashedAt = clock_();
  // Counted after trashedAt is set, so the number no longer includes this login.
  lines_.push_back(passwordsTrashedLogLine("a login", tagOf(it->second), countsLocked().items));
  co_return PasswordsWriteResult<>{};
}

platform::Task<PasswordsWriteResult<>> FakePasswordsVault::restore(std::string id) {
  std::lock_guard lock(mutex_);
  listed_.reset();
  auto it = state_.logins.find(id);
  // The reverse of trash: a login that is not in the trash is notFound here.
  if (it == state_.logins.end() || !it->second.trashedAt) co_return std::unexpected(PasswordsWriteError::notFound());
  it->second.trashedAt.reset();
  lines_.push_back(passwordsRestoredLogLine("a login", tagOf(it->second), countsLocked().recentlyDeleted));
  co_return PasswordsWriteResult<>{};
}

platform::Task<PasswordsWriteResult<>> FakePasswordsVault::deleteForGood(std::string id) {
  std::lock_guard lock(mutex_);
  listed_.reset();
  auto it = state_.logins.find(id);
  if (it == state_.logins.end()) co_return std::unexpected(PasswordsWriteError::notFound());
  // Copied because the erase ends the entry's life, while its code, title and site are needed
  // below.
  PasswordsLogin gone = it->second;
  state_.logins.erase(it);
  state_.watchIDs.erase(id);
  state_.sharedIDs.erase(id);
  // A code outlives its login. If no other login carries it, counting those in the trash, it
  // becomes a code-only item under the old title and user name; if another does, nothing is added.
  if (gone.codeID) {
    const auto& c = *gone.codeID;
    bool carried = std::any_of(state_.logins.begin(), state_.logins.end(),
                               [&c](const auto& entry) { return entry.second.codeID == c; });
    if (!carried && !state_.codeOnly.contains(c))
      state_.codeOnly[c] = PasswordsCodeOnlyItem{c, gone.title, gone.username, false, tagOf(gone)};
  }
  lines_.push_back("Halvo Passwords: deleted a login for good (site " + tagOf(gone) + "; " +
                   std::to_string(countsLocked().recentlyDeleted) + " left there)");
  co_return PasswordsWriteResult<>{};
}

platform::Task<platform::Result<void, PasswordsGateError>> FakePasswordsVault::unlock(PasswordsUnlockReason reason) {
  std::lock_guard lock(mutex_);
  co_return gate(reason);
}

platform::Task<void> FakePasswordsVault::lock() {
  std::lock_guard lock(mutex_);
  // A second lock in a row finds lastSeen empty and writes no line.
  if (state_.lastSeen) {
    state_.lastSeen.reset();
    lines_.push_back("Halvo Passwords: locked (the Lock button)");
  }
  co_return;
}

platform::Task<std::vector<PasswordsTrashedLogin>> FakePasswordsVault::trashedLogins() {
  std::lock_guard lock(mutex_);
  std::vector<PasswordsTrashedLogin> out;
  for (const auto& [id, l] : state_.logins) {
    if (!l.trashedAt) continue;
    // The last date is when the stay in the trash ends, reckoned from the moment of trashing.
    out.push_back({l.summary(), *l.trashedAt, *l.trashedAt + std::chrono::milliseconds(passwordsTrashKeptMs)});
  }
  std::stable_sort(out.begin(), out.end(), passwordsTrashOrder);
  co_return out;
}

platform::Task<std::optional<std::string>> FakePasswordsVault::codeID(std::string loginId) {
  std::lock_guard lock(mutex_);
  auto it = state_.logins.find(loginId);
  // An unknown id and a login without a code give the same empty answer; a trashed login still
  // names its code.
  if (it == state_.logins.end()) co_return std::optional<std::string>{};
  co_return it->second.codeID;
}

platform::Task<PasswordsResult<CodesReading>> FakePasswordsVault::code(std::string loginId, CodesTime,
                                                                      PasswordsUnlockReason reason) {
  std::lock_guard lock(mutex_);
  auto it = state_.logins.find(loginId);
  if (it == state_.logins.end() || it->second.trashedAt || !it->second.codeID)
    co_return std::unexpected(PasswordsWriteError::notFound());
  // The gate still runs, so the prompt and its log line are recorded, and a cancelled or refused
  // unlock is reported as such.
  if (auto passed = gate(reason); !passed) co_return std::unexpected(passed.error());
  // Memory holds no code secrets: there is no reading to give.
  co_return std::unexpected(PasswordsWriteError::notFound());
}

platform::Task<PasswordsWriteResult<>> FakePasswordsVault::setPinned(std::string id, bool pinned) {
  std::lock_guard lock(mutex_);
  listed_.reset();
  auto it = state_.logins.find(id);
  if (it == state_.logins.end() || it->second.trashedAt) co_return std::unexpected(PasswordsWriteError::notFound());
  it->second.pinned = pinned;
  co_return PasswordsWriteResult<>{};
}

FakePasswordsVault::Contents FakePasswordsVault::contents() const {
  std::lock_guard lock(mutex_);
  // A copy taken under the lock, so later changes to the vault do not show in it.
  return state_;
}
std::vector<std::string> FakePasswordsVault::asked() const {
  std::lock_guard lock(mutex_);
  return asked_;
}
std::vector<std::string> FakePasswordsVault::lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}
void FakePasswordsVault::setPanel(Panel panel) {
  std::lock_guard lock(mutex_);
  // Takes effect the next time gate has to ask; a vault that is already open stays open.
  state_.panel = std::move(panel);
}
void FakePasswordsVault::setPolicy(PasswordsUnlockPolicy policy) {
  std::lock_guard lock(mutex_);
  // Read afresh on each pass through gate, so everyFill applies from the next fill or copy, even
  // within an open period.
  state_.policy = policy;
}

}  // namespace halvo
