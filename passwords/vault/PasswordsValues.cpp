/*
 * Turns the password feature's values into other forms: dates to and from milliseconds, a full
 * login to its list summary, and errors, notes and events to text. Log text and user text are kept
 * apart, so the same write error reads differently in each. The two order functions give the sorts
 * a fixed result by ending on the id. Nothing here holds state or touches the vault.
 */
#include "passwords/vault/PasswordsValues.hpp"

#include <memory>

#include "platform/EnumText.hpp"
#include "platform/LocaleFormat.hpp"
#include "passwords/vault/PasswordsSiteMatch.hpp"
#include "platform/UnicodeText.hpp"

namespace halvo {

PasswordsDate passwordsDate(std::int64_t ms) {
  return PasswordsDate(std::chrono::duration_cast<PasswordsDate::duration>(std::chrono::milliseconds(ms)));
}

// Rounds towards the earlier millisecond, also before 1970: half a millisecond before the epoch
// gives -1, where a plain cast would give 0.
std::int64_t passwordsMs(PasswordsDate date) {
  return std::chrono::floor<std::chrono::milliseconds>(date.time_since_epoch()).count();
}

// Leaves out the password, notes and history, so a list row carries no secret. Only the first
// website counts, for both the shown site and its tag.
PasswordsLoginSummary PasswordsLogin::summary() const {
  PasswordsLoginSummary s;
  s.id = id;
  s.title = title;
  s.website = websites.empty() ? std::string() : websites.front();
  s.username = username;
  s.lastUsed = lastUsed;
  s.hasCode = codeID.has_value();
  s.pinned = pinned;
  s.siteHash = PasswordsSiteMatch::siteTag(s.website);
  return s;
}

// passwordsUnlockPolicyFromString finds a policy by comparing with these words, so changing one
// makes text written with the old word unreadable.
std::string_view toString(PasswordsUnlockPolicy policy) {
  return policy == PasswordsUnlockPolicy::once ? "once" : "everyFill";
}

std::optional<PasswordsUnlockPolicy> passwordsUnlockPolicyFromString(std::string_view text) {
  return platform::enumFromText(text, kAllPasswordsUnlockPolicies, [](PasswordsUnlockPolicy p) { return toString(p); });
}

// Lower-case phrases with no full stop, meant to stand inside a longer sentence. Only the first
// four kinds use value.
std::string PasswordsUnlockReason::promptText() const {
  switch (kind) {
    case Case::fill: return "fill your password for " + value;
    case Case::copy: return "copy your password for " + value;
    case Case::show: return "show your password for " + value;
    case Case::approveDevice: return "approve " + value;
    case Case::newRecoveryKey: return "make a new recovery key";
    case Case::unlockFromWidget: return "unlock your passwords";
  }
  return "unlock your passwords";
}

// Reads just the fields its kind fills: overLimit(500, 500) gives "over the limit: 500 of 500
// items".
std::string PasswordsWriteError::logText() const {
  switch (kind) {
    case Case::tooLarge: return "too large: " + std::to_string(bytes) + " bytes of 4,095";
    case Case::overLimit:
      return "over the limit: " + std::to_string(items) + " of " + std::to_string(limit) + " items";
    case Case::storeFailed: return "store failed: " + text;
    case Case::locked: return "locked";
    case Case::notFound: return "not found";
  }
  return "not found";
}

namespace {

// 12000 becomes "12,000" in an English locale; if the number can't be formatted, the plain digits
// "12000" stand in.
std::string grouped(std::int64_t n, const std::string& locale) {
  return platform::formatNumber(n, {}, locale).value_or(std::to_string(n));
}

}  // namespace

// Leaves out the store's own text and the byte count, which logText gives. Only overLimit depends
// on the locale.
std::string PasswordsWriteError::userText(const std::string& locale) const {
  switch (kind) {
    case Case::tooLarge: return "This login is too long to sync. Shorten its notes, then try again.";
    case Case::overLimit: return "Your account can hold " + grouped(limit, locale) + " items, and it's full.";
    case Case::storeFailed: return "Halvo couldn't save the change on this Mac. Try again.";
    case Case::locked: return "Passwords are locked. Show them with Touch ID, then try again.";
    case Case::notFound: return "That login isn't here anymore: another device may have deleted it.";
  }
  return {};
}

std::string PasswordsWatchNote::text() const {
  switch (kind) {
    case Case::reused: return "same password as " + with;
    case Case::old: return "not changed since " + std::to_string(since);
    case Case::breached: return "in a known breach";
    case Case::weak: return "easy to guess";
  }
  return {};
}

// The counts are plain digits, unlike those in userText, so log lines don't vary with the locale.
std::string passwordsUnlockedLogLine(std::string_view method, std::int64_t items, std::int64_t codes) {
  return "Halvo Passwords: unlocked with " + std::string(method) +
         " (passwords and codes open until a lock, sleep or 30 minutes away; " + std::to_string(items) +
         " items, " + std::to_string(codes) + " codes)";
}

std::string passwordsCopiedLogLine(std::string_view what, std::string_view site, std::string_view clearing) {
  return "Halvo Passwords: copied " + std::string(what) + " (site " + std::string(site) + ", concealed, " +
         std::string(clearing) + ")";
}

// itemsLeft is the count after the move; the caller must count once the login is in Recently
// deleted.
std::string passwordsTrashedLogLine(std::string_view what, std::string_view site, std::int64_t itemsLeft) {
  return "Halvo Passwords: moved " + std::string(what) + " to Recently deleted (site " + std::string(site) +
         ", kept 30 days; " + std::to_string(itemsLeft) + " items left)";
}

std::string passwordsUndoneLogLine(std::string_view site, std::int64_t items) {
  return "Halvo Passwords: delete undone (site " + std::string(site) + ", back in the vault; " +
         std::to_string(items) + " items)";
}

std::string passwordsRestoredLogLine(std::string_view what, std::string_view site, std::int64_t leftThere) {
  return "Halvo Passwords: restored " + std::string(what) + " from Recently deleted (site " + std::string(site) +
         "; " + std::to_string(leftThere) + " left there)";
}

std::string passwordsPurgedLogLine(std::string_view what, std::string_view site, std::int64_t leftThere) {
  return "Halvo Passwords: deleted " + std::string(what) + " for good (site " + std::string(site) +
         ", from Recently deleted; " + std::to_string(leftThere) + " left there)";
}

std::string passwordsFilterLogLine(std::string_view filter, std::int64_t shown, std::int64_t total) {
  return "Halvo Passwords: filter " + std::string(filter) + " (" + std::to_string(shown) + " shown of " +
         std::to_string(total) + ")";
}

// An empty username leaves the title alone, with no trailing comma.
std::string passwordsRowLabel(std::string_view title, std::string_view username) {
  if (username.empty()) return std::string(title);
  return std::string(title) + ", " + std::string(username);
}

// A code-only row is always "this code", whatever hasCode says. A login with a code, deleted for
// good, gives "Delete this login and its code now?".
std::string passwordsDeleteAsk(PasswordsRowKind kind, bool hasCode, bool forGood) {
  std::string what = kind == PasswordsRowKind::codeOnly ? "this code"
                     : hasCode                          ? "this login and its code"
                                                        : "this login";
  return "Delete " + what + (forGood ? " now?" : "?");
}

// Only 1 takes the singular. A day count below zero, for a login past its time, shows as "0 days
// left".
std::string passwordsDaysLeftText(std::int64_t days) {
  if (days == 1) return "1 day left";
  return std::to_string(days < 0 ? 0 : days) + " days left";
}

// Names that compare equal fall through to the next test, and the id decides last, so two
// different logins never tie. A pinned "Zoo" comes before an unpinned "Apple"; two "Apple" rows
// are ordered by username.
bool passwordsListOrder(const PasswordsLoginSummary& a, const PasswordsLoginSummary& b) {
  if (a.pinned != b.pinned) return a.pinned;
  if (int c = platform::nameCompare(a.title, b.title)) return c < 0;
  if (int c = platform::nameCompare(a.username, b.username)) return c < 0;
  return a.id < b.id;
}

// The greater time goes first, which puts the latest deletion on top.
bool passwordsTrashOrder(const PasswordsTrashedLogin& a, const PasswordsTrashedLogin& b) {
  if (a.trashedAt != b.trashedAt) return a.trashedAt > b.trashedAt;
  return a.summary.id < b.summary.id;
}

// Adds the check's own sentence after a space when there is one. The error's text field is not
// shown here.
std::optional<std::string> passwordsUnlockRefusedSentence(const PasswordsGateError& error) {
  if (error.kind == PasswordsGateError::Case::cancelled) return std::nullopt;
  std::string sentence = "Touch ID didn't unlock your passwords, so they stay hidden.";
  if (!error.said.empty()) sentence += " " + error.said;
  return sentence;
}

}  // namespace halvo
