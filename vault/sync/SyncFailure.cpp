/*
 * Builds the explanations people and logs get when a sync step stops, waits or changes course. The
 * factories hand their parts to make, which fills a SyncFailure with a row number, a sentence for
 * the person, an optional action and the what, why and tail that logLine joins for diagnostics.
 * Ids go into the log text through shortHashHex, and dates come from SyncWords, which brings the
 * locale and time zone. Two further jobs live here: finding a short model name for this Mac, and
 * turning SyncCommittedLog into JSON and back. Nothing here retries, sends or stores anything;
 * callers act on the values returned.
 */
#include "vault/sync/SyncFailure.hpp"

#include <array>
#include <cctype>
#include <fstream>
#include <iterator>
#include <memory>
#include <utility>


#include "platform/LocaleFormat.hpp"
#include "platform/UnicodeText.hpp"
#include "platform/crypto/Base64.hpp"
#include "vault/VaultBytes.hpp"
#include "vault/VaultStoreError.hpp"

namespace halvo {

namespace {

// The position is the enum value: toString indexes this array with the SyncAction and
// syncActionFromTitle casts the index back. A new action needs its title at the same position and
// a larger array size. With a title missing, the last slots would be empty views.
constexpr std::array<std::string_view, 26> kTitles = {
    "Try now", "Sign in", "Send the link again", "Set up this Mac again", "Copy diagnostics",
    "Use recovery key instead", "Use recovery key", "Ask again", "Deny", "Edit", "Switch account",
    "Set up this Mac", "Update", "Set up again", "Review", "Use that change", "Cancel reset",
    "Remove from this Mac", "Reset by email", "Show details", "Delete damaged code", "Continue", "Show new key",
    "Start again", "Open the download page", "Bring this Mac's codes in"};

// 2^53 - 1, the top of the range in which a double holds every integer exactly. SyncWords::text
// clamps to it because it passes the time on as a double.
constexpr std::int64_t kMaxMs = 9007199254740991;

// The one place that fills the common fields. pendingKind is not among the parameters, so a
// factory that needs it sets it on the result, as pendingUnreadable does.
SyncFailure make(std::int64_t row, std::string sentence, std::optional<SyncAction> action, std::string what,
                 std::string why, std::string tail = {}) {
  SyncFailure f;
  f.row = row;
  f.sentence = std::move(sentence);
  f.action = action;
  f.what = std::move(what);
  f.why = std::move(why);
  f.tail = std::move(tail);
  return f;
}

std::string num(std::int64_t n) { return std::to_string(n); }
std::string unum(std::uint64_t n) { return std::to_string(n); }

// Must hold exactly one %s. recoverySentence replaces the first one without checking that it was
// found, and std::string::replace throws when given npos.
const char* kRecoverySentence =
    "This recovery key doesn't open the codes for %s. Check you're signed in to the right account.";
// Plain text replacement, not printf: an address that itself contains a percent sign is inserted
// as it stands and never read as a format.
std::string recoverySentence(const std::string& email) {
  std::string s = kRecoverySentence;
  return s.replace(s.find("%s"), 2, email);
}
// Shared by logMismatch and itemRollback, both row 23, so a rolled-back log and a rolled-back item
// read the same to the person and differ only in the log line.
const std::string kRollbackSentence =
    "Halvo's server sent older or unsigned data than this Mac already checked. Sync is paused to protect your codes.";
const std::string kChangeNotSaved =
    "Halvo couldn't save one change, so nothing changed. Copy diagnostics and send them to us.";
const std::string kSetAsideOne =
    "One change was for a code that's no longer in your account. Halvo set it aside.";

}  // namespace

// The index is not checked, so the value must be a declared SyncAction; a number cast from
// elsewhere has to be tested against the array size first.
std::string_view toString(SyncAction action) { return kTitles[static_cast<std::size_t>(action)]; }

// Matches the whole title exactly, including case and spaces. The titles are all different, so a
// title from toString leads back to the same action; changing a title makes text kept under the
// old wording return none.
std::optional<SyncAction> syncActionFromTitle(std::string_view title) {
  for (std::size_t i = 0; i < kTitles.size(); ++i)
    if (kTitles[i] == title) return static_cast<SyncAction>(i);
  return std::nullopt;
}

// Takes milliseconds. Negative times become 0 and very large ones kMaxMs, so an absurd value still
// yields some date. A pattern or zone that cannot be formatted gives an empty string, which leaves
// a gap in the sentence instead of losing the whole failure.
std::string SyncWords::text(std::int64_t ms, std::string_view pattern) const {
  ms = std::clamp<std::int64_t>(ms, 0, kMaxMs);
  return platform::formatDatePattern(static_cast<double>(ms), pattern, locale, timeZone).value_or("");
}

namespace {

// The first matching prefix wins, so in kMacModelPrefixes a longer prefix must stand before a
// shorter one that it begins with: "MacBookPro" would have to precede "MacBook". No match gives
// plain "Mac".
std::string macModelOf(std::string_view hardwareModel) {
  for (const auto& [prefix, name] : kMacModelPrefixes)
    if (hardwareModel.starts_with(prefix)) return std::string(name);
  return "Mac";
}

// "MacBookPro16,1": letters, then digits, a comma and digits.
bool looksLikeModelIdentifier(std::string_view text) {
  // For "MacBookPro16,1" the letters end at 10, the digits at 12 where the comma stands, and the
  // last digit at 14, which is the size. The casts to unsigned char matter because isalpha and
  // isdigit are undefined for negative char values.
  std::size_t i = 0;
  while (i < text.size() && std::isalpha(static_cast<unsigned char>(text[i]))) ++i;
  const std::size_t letters = i;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
  // Needs at least one letter, then at least one digit, then the comma. "Latitude 5520" stops at
  // the space with i still equal to letters, so it counts as a product name.
  if (letters == 0 || i == letters || i >= text.size() || text[i] != ',') return false;
  const std::size_t comma = i++;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
  // The first test asks for a digit after the comma, so "Mac14," fails; the second refuses
  // anything left over, so "Mac14,2x" fails too.
  return i > comma + 1 && i == text.size();
}

}  // namespace

// Prefers the product name and falls back to the prefix table when that name is absent, not valid
// UTF-8 or blank after cleaning, so the result is not empty as long as the table's names are not.
// The limit of 64 below equals kSyncModelMaxCharacters in SyncEnrollment.hpp; keep the two
// together.
std::string macModelNameFrom(std::optional<std::string> productName, std::optional<std::string> hardwareModel) {
  const std::string fallback = macModelOf(hardwareModel.value_or("unknown"));
  if (!productName) return fallback;
  // Keeps what stands before the first NUL, as for a C string. Without a NUL, find returns npos
  // and substr keeps everything.
  const std::string bytes = productName->substr(0, productName->find('\0'));
  // Bytes that are not UTF-8 are no name at all, not one with U+FFFD in it.
  if (!platform::isValidUTF8(bytes)) return fallback;
  std::string name;
  // The loop has no step of its own: nextCodePoint has to move at forward on each call, including
  // the calls that return none, or the continue below would spin forever.
  for (std::size_t at = 0; at < bytes.size();) {
    const auto c = platform::nextCodePoint(bytes, at);
    if (!c) continue;
    // Drops the details in brackets: "MacBook Pro (16-inch, 2019)" stops after "MacBook Pro ", and
    // the trim below removes the last space.
    if (*c == '(') break;
    if (!platform::isControl(*c)) platform::appendCodePoint(name, *c);
  }
  // A view into name, so name must stay alive and unchanged until the return below has copied the
  // text.
  const std::string_view kept = platform::trimmed(name);
  // Reached for names made only of spaces or control characters, and for one that opens with a
  // bracket, such as "(unknown)".
  if (kept.empty()) return fallback;
  // The first 64 characters as a person counts them: a letter with its accents is one.
  return std::string(platform::firstCharacters(kept, 64));
}

// Reads the Linux firmware files and leaves the choice and cleaning to macModelNameFrom. If
// neither file can be read, both arguments are none and the fallback name is used.
std::string macModelName() {
  auto readAll = [](const char* path) -> std::optional<std::string> {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    // Reads to the end of the stream instead of asking for a size, since files under /sys and
    // /proc do not report a dependable one. The loop below strips the newline that ends a DMI
    // value and the NUL that ends a device-tree string.
    std::string text((std::istreambuf_iterator<char>(in)), {});
    while (!text.empty() && (text.back() == '\n' || text.back() == '\0')) text.pop_back();
    // A file with nothing but line ends counts as missing, so the caller goes on to the next
    // source.
    if (text.empty()) return std::nullopt;
    return text;
  };
  std::optional<std::string> product = readAll("/sys/class/dmi/id/product_name");
  std::optional<std::string> hardware;
  // A DMI product name such as "MacBookPro16,1" is an identifier, not a name for people. It moves
  // to hardware, and exchange leaves product empty, so the device-tree file is still tried before
  // the prefix table decides.
  if (product && looksLikeModelIdentifier(*product)) hardware = std::exchange(product, std::nullopt);
  if (!product) product = readAll("/proc/device-tree/model");
  return macModelNameFrom(std::move(product), std::move(hardware));
}

// Rounds up, so nobody is told to come back too early: 60 seconds gives 119 / 60 = 1, and 61 gives
// 120 / 60 = 2. Zero and negative waits count as one minute.
std::int64_t syncRetryMinutes(std::int64_t seconds) {
  if (seconds < 1) return 1;
  return (seconds + 59) / 60;
}

// Tail is joined without a separator, so a tail that is not empty must bring its own ", ".
// throttled(61) gives "Halvo Codes: throttled (429, retry-after 61)". The sentence is left out,
// and with it the email address that some factories write there.
std::string SyncFailure::logLine() const { return "Halvo Codes: " + what + " (" + why + ")" + tail; }
std::string SyncFailure::description() const { return "row " + num(row) + ": " + logLine(); }

// Both cases are row 65, but the way out differs: a record from a newer version needs an update,
// since starting again here would not make it readable, while a damaged one leads to starting the
// step again. Neither case deletes the record.
SyncFailure SyncFailure::pendingUnreadable(const std::string& kindLabel, const std::string& damage, bool newer) {
  SyncFailure f =
      newer ? make(65, "A newer version of Halvo started this step on this Mac. Update Halvo to finish it.",
                   SyncAction::update, "pending " + kindLabel + " unreadable", damage, ", nothing sent")
            : make(65,
                   "Halvo couldn't read a sync step it saved on this Mac, so it sent nothing. Start that step again.",
                   SyncAction::startAgain, "pending " + kindLabel + " unreadable", damage, ", nothing sent, kept as is");
  // Tells the caller which kind of pending step the failure belongs to, without having to parse it
  // out of the what text.
  f.pendingKind = kindLabel;
  return f;
}
SyncFailure SyncFailure::flightBusy(const std::string& text) {
  return make(68, "Halvo is still finishing this step. Try again in a moment.", SyncAction::tryNow,
              "pending " + text + " busy", "a flight is running", ", start again refused");
}
SyncFailure SyncFailure::turnOnNotSent(const std::string& why) {
  return make(69,
              "Halvo stopped before turning on sync, so nothing was sent. The recovery key it showed was never used: "
              "throw it away and start again.",
              SyncAction::startAgain, "turn on not sent", why, ", starting again with a new recovery key");
}
SyncFailure SyncFailure::logIncomplete(const std::string& op) {
  return make(64, "Halvo's server sent part of your account's history and stopped. Your codes work; Halvo will try again.",
              SyncAction::tryNow, "log incomplete", op + " read from seq 0 did not reach the head");
}
// Has no action because the person can do nothing: the log has to be read first to bring the key
// for rowEpoch. Shares row 28 with rotationResumed.
SyncFailure SyncFailure::pullWaitsForKey(std::uint32_t rowEpoch, std::uint32_t heldEpoch) {
  return make(28, "Finishing a security key change for your codes.", std::nullopt, "pull waits for a key change",
              "rows at epoch " + num(rowEpoch) + ", this Mac holds epoch " + num(heldEpoch) + "; the log goes first");
}
SyncFailure SyncFailure::enrollmentWaiting(platform::ByteView requestId) {
  return make(8, "On your other Mac, open Halvo and check the 4 words match.", SyncAction::useRecoveryKey,
              "enrollment waiting", "request " + shortHashHex(requestId) + " not confirmed by the person yet");
}
SyncFailure SyncFailure::vaultExistsLostRace() {
  return make(30, "Your account already has codes from another Mac. Bring this Mac's codes in to keep both.",
              SyncAction::bringCodesIn, "vault exists", "create lost the race");
}
SyncFailure SyncFailure::keychainRefused(const std::string& detail, std::int32_t status) {
  return make(71, "Halvo couldn't save a key to your Mac's keychain, so nothing was sent. Try again.", SyncAction::tryNow,
              "keychain refused", "OSStatus " + num(status) + ", " + detail);
}
// Offers no action, unlike keychainRefused, which suggests trying again. The status number is
// fixed text here because this factory stands for that one status; keychainRefused prints the
// status it is given.
SyncFailure SyncFailure::keychainLocked(const std::string& detail) {
  return make(19, "Your Mac's keychain is locked, so Halvo can't open your codes yet.", std::nullopt,
              "keychain refused", "errSecInteractionNotAllowed -25308, " + detail);
}
SyncFailure SyncFailure::keychainNotEntitled(const std::string& detail) {
  return make(20,
              "This copy of Halvo isn't signed for the secure keychain, so Codes is off. Install Halvo from " +
                  std::string(kSyncDownloadHost) + ".",
              SyncAction::openDownloadPage, "keychain refused", "errSecMissingEntitlement -34018, " + detail);
}
SyncFailure SyncFailure::updateRequired(const std::string& why) {
  return make(27, "This version of Halvo can't sync codes anymore. Update to keep syncing.", SyncAction::update,
              "push refused", why);
}
// The caller supplies the whole log text, so the tail has to start with ", " or be empty.
SyncFailure SyncFailure::localSaveFailed(const std::string& what, const std::string& why, const std::string& tail) {
  return make(70, "Halvo couldn't save your codes on this Mac, so it sent nothing. Your codes work; Halvo will try again.",
              SyncAction::tryNow, what, why, tail);
}
SyncFailure SyncFailure::pauseNotChanged(const std::string& what, const std::string& why) {
  return make(74, "Halvo couldn't save that change on this Mac, so sync stayed as it was. Try again.", std::nullopt, what,
              why, ", nothing changed");
}
// Either side may be absent and is then written as "none": pinned 12 with nothing served gives
// "pinned seq 12, served seq none: " followed by the detail.
SyncFailure SyncFailure::logMismatch(std::optional<std::uint64_t> pinned, std::optional<std::uint64_t> served,
                                     const std::string& detail) {
  auto seq = [](std::optional<std::uint64_t> s) { return s ? unum(*s) : std::string("none"); };
  return make(23, kRollbackSentence, SyncAction::copyDiagnostics, "log mismatch",
              "pinned seq " + seq(pinned) + ", served seq " + seq(served) + ": " + detail);
}
SyncFailure SyncFailure::offline(std::int64_t code) {
  return make(1, "Offline. Your codes still work: they're made on this Mac", std::nullopt, "pull skipped",
              "offline: NSURLError " + num(code));
}
SyncFailure SyncFailure::signedOut(const std::string& what, const std::string& why) {
  return make(3, "You're signed out of your Halvo account, so codes can't sync.", SyncAction::signIn, what, why);
}
SyncFailure SyncFailure::emailUnverified(const std::string& email, const std::string& what) {
  return make(4, "Confirm your email address to sync codes. We sent a link to " + email + ".", SyncAction::sendLinkAgain,
              what, "403 email_unverified");
}
// The sentence shows whole minutes, rounded up, while the log keeps the exact seconds: 90 reads as
// 2 minutes and is logged as retry-after 90.
SyncFailure SyncFailure::throttled(std::int64_t seconds) {
  return make(26, "This Mac is syncing too often. Halvo will try again in " + num(syncRetryMinutes(seconds)) + " minutes.",
              std::nullopt, "throttled", "429, retry-after " + num(seconds));
}
// The time is formatted once and used in both texts, so the person and the log see the same clock.
// It shows hours and minutes only, with no day.
SyncFailure SyncFailure::recoveryInProgress(std::int64_t untilMs, const SyncWords& words, const std::string& what) {
  std::string clock = words.text(untilMs, "HH:mm");
  return make(63,
              "Someone is using your recovery key to set up a device. Changes on this Mac wait until " + clock +
                  ". If that isn't you, reset your codes by email.",
              SyncAction::resetByEmail, what, "409 recovery_in_progress until " + clock);
}
// The sentence is built without its full stop, which the return adds, so that the date can still
// be appended. With a date of 3 Mar it ends "; the next one frees up on 3 Mar."; without one it
// stops after the rule about a year.
SyncFailure SyncFailure::rowLimit(std::optional<std::int64_t> rowsFreeAt, const SyncWords& words) {
  std::string sentence =
      "Your account holds 10,000 codes and deleted-code records, the most it can. Deleted-code records expire a year "
      "after deletion";
  std::string why = "limit_rows, rowsFreeAt ";
  if (rowsFreeAt) {
    std::string day = words.text(*rowsFreeAt, "d MMM");
    sentence += "; the next one frees up on " + day;
    why += day;
  } else {
    why += "unknown";
  }
  return make(47, sentence + ".", std::nullopt, "push refused", why);
}
SyncFailure SyncFailure::codesLimit() {
  return make(25, "You've reached 5,000 codes, the most one account holds.", std::nullopt, "push refused",
              "403 limit_items");
}
SyncFailure SyncFailure::changeRefused(const SyncServerError& error, const std::string& what) {
  return make(46, kChangeNotSaved, SyncAction::copyDiagnostics, what, error.description());
}
SyncFailure SyncFailure::joinRefusedOwnVault(std::int64_t itemCount, const std::string& detail) {
  return make(72,
              "This Mac already has codes of its own, so it can't take your account's codes yet. Remove them from this "
              "Mac first (export them if you need them), then try again.",
              SyncAction::removeFromThisMac, "join refused",
              "this Mac holds its own vault, " + detail + ", " + num(itemCount) + " item(s)", ", nothing sent");
}
// The 15 minutes are fixed text and match kSyncEnrollmentLifetimeMs, 900,000 ms; a change to that
// constant has to be made here too.
SyncFailure SyncFailure::enrollmentExpired(platform::ByteView requestId) {
  return make(9, "The request expired after 15 minutes.", SyncAction::askAgain, "enrollment expired",
              "request " + shortHashHex(requestId));
}
// One of three row 13 failures with the same sentence and action. Only what and why tell them
// apart: no vault in the account, a key that failed the local check, or a proof that failed.
SyncFailure SyncFailure::recoveryNoVault(const std::string& email) {
  return make(13, recoverySentence(email), SyncAction::switchAccount, "recovery refused",
              "the account has no codes on the server");
}
SyncFailure SyncFailure::recoveryKeySuperseded(std::int64_t replacedAt, std::uint64_t seq, const SyncWords& words) {
  return make(14, "This recovery key was replaced on " + words.text(replacedAt, "d MMM") + ". Use the newest one.",
              SyncAction::edit, "recovery key superseded", "log seq " + unum(seq));
}
SyncFailure SyncFailure::recoveryKeyMismatch(const std::string& email, std::uint64_t seq) {
  return make(13, recoverySentence(email), SyncAction::switchAccount, "recovery key does not match the RSK in force",
              "checked locally, log seq " + unum(seq));
}
SyncFailure SyncFailure::recoveryStarting(platform::ByteView vaultId, std::int64_t otherDevices) {
  return make(40,
              "Using your recovery key replaces all your other devices. They will need to be set up again, and you'll "
              "get a new recovery key.",
              SyncAction::continueRecovery, "recovery starting",
              "vault " + shortHashHex(vaultId) + ", " + num(otherDevices) + " devices will be removed");
}
SyncFailure SyncFailure::recoveryJoinNotCommitted(const std::string& detail) {
  return make(41,
              "The recovery key you wrote down a moment ago was never used. Throw it away and save this new one.",
              SyncAction::showNewKey, "recovery join not committed", detail + ", restarting with a new recovery key");
}
// Differs from recoveryKeySuperseded in timing: the key was replaced while recovery was running,
// so there is no date to show, only the log position that gave it away.
SyncFailure SyncFailure::recoveryKeyReplacedDuringRecovery(std::uint64_t headSeq) {
  return make(14, "This recovery key was replaced while setting up. Use the newest one.", SyncAction::edit,
              "recovery key superseded", "log moved to seq " + unum(headSeq) + " during recovery");
}
SyncFailure SyncFailure::opReused(platform::ByteView opId, const std::string& path) {
  return make(56,
              "Halvo hit a sync bug and stopped this change to keep your codes safe. Copy diagnostics and send them to us.",
              SyncAction::copyDiagnostics, "request refused",
              "422 op_reused, op " + shortHashHex(opId) + ", endpoint " + path);
}
// The total may be unknown or may lag behind what has arrived, so the sentence has three outcomes:
// "120 so far" without a total, "120 of 300" normally, and "120 of 120" when the total said 100.
SyncFailure SyncFailure::fullResync(std::uint64_t cursor, std::int64_t horizon, std::int64_t done,
                                    std::optional<std::int64_t> total) {
  std::string head = "cursor " + unum(cursor) + " below horizon " + num(horizon) + ", " + num(done) + "/";
  if (!total)
    return make(48, "This Mac was away a long time. Downloading all your codes again (" + num(done) + " so far).",
                std::nullopt, "full resync", head + "unknown");
  // Keeps the count from passing its total. The log line uses this raised number as well, so it
  // does not show the server's original figure.
  std::int64_t shown = std::max(*total, done);
  return make(48,
              "This Mac was away a long time. Downloading all your codes again (" + num(done) + " of " + num(shown) + ").",
              std::nullopt, "full resync", head + num(shown));
}
SyncFailure SyncFailure::deleteRefused(platform::ByteView itemId, const std::string& detail, std::uint64_t revision) {
  return make(45, "A delete of one code arrived without a valid signature, so Halvo kept the code.",
              SyncAction::showDetails, "item " + shortHashHex(itemId) + " delete refused",
              "delete-auth " + detail + ", rev " + unum(revision));
}
// The text names the served revision first, the reverse of the parameter order: held 9 and served
// 7 gives "revision 7 after 9".
SyncFailure SyncFailure::itemRollback(platform::ByteView itemId, std::uint64_t held, std::uint64_t served) {
  return make(23, kRollbackSentence, SyncAction::copyDiagnostics, "item rollback",
              "item " + shortHashHex(itemId) + " revision " + unum(served) + " after " + unum(held));
}
SyncFailure SyncFailure::fixedFieldChanged(platform::ByteView itemId, std::uint64_t refused, std::uint64_t kept) {
  return make(37, "This code was changed in a way Halvo doesn't allow, so Halvo kept your copy.",
              SyncAction::showDetails, "item " + shortHashHex(itemId) + " fixed field changed",
              "rev " + unum(refused) + " refused, kept rev " + unum(kept));
}
// The reason is put together in order around the optional revision: with revision 8 it reads
// "deleted in the account (rev 8) before this Mac's change", and without one the brackets
// disappear.
SyncFailure SyncFailure::changeSetAside(platform::ByteView itemId, std::optional<std::uint64_t> revision) {
  std::string why = "item " + shortHashHex(itemId) + " deleted in the account";
  if (revision) why += " (rev " + unum(*revision) + ")";
  why += " before this Mac's change";
  return make(50, kSetAsideOne, SyncAction::review, "change set aside", why, ", the deletion stands");
}
// Only exactly 1 takes the singular; 0 and everything else use the plural form. Shared by
// fullResyncSetAside and mergeSetAside, which differ in the log text.
std::string SyncFailure::setAsideSentence(std::int64_t count) {
  if (count == 1)
    return "1 code on this Mac is no longer in your account (deleted on another device, or never synced). Halvo set it "
           "aside.";
  return num(count) +
         " codes on this Mac are no longer in your account (deleted on another device, or never synced). Halvo set "
         "them aside.";
}
SyncFailure SyncFailure::fullResyncSetAside(std::int64_t count) {
  return make(49, setAsideSentence(count), SyncAction::review, "full resync set aside " + num(count) + " local items",
              "absent on server");
}
SyncFailure SyncFailure::pushOpRefused(const std::string& detail, platform::ByteView itemId) {
  return make(46, kChangeNotSaved, SyncAction::copyDiagnostics, "push op refused",
              detail + "; item " + shortHashHex(itemId));
}
SyncFailure SyncFailure::mergeStopped(platform::ByteView vaultId, const std::string& detail) {
  return make(73,
              "Halvo couldn't open the codes this Mac had before, so they weren't added to your account. Nothing was "
              "deleted.",
              SyncAction::copyDiagnostics, "merge stopped", "this Mac's own vault " + shortHashHex(vaultId) + ": " + detail,
              ", nothing deleted");
}
SyncFailure SyncFailure::mergeSetAside(std::int64_t count) {
  return make(49, setAsideSentence(count), SyncAction::review, "merge set aside " + num(count) + " local item(s)",
              "deleted in the account, changed on this Mac after");
}
SyncFailure SyncFailure::rotationResumed(std::uint32_t epoch, std::int64_t done, std::int64_t total) {
  return make(28, "Finishing a security key change for your codes (" + num(done) + " of " + num(total) + ").",
              std::nullopt, "rotation resumed", "epoch " + unum(epoch) + ", " + num(done) + "/" + num(total));
}
// The sentence speaks of 1 damaged code and the log names one item, so a call stands for a single
// item. The old key is kept because that item is still sealed under it.
SyncFailure SyncFailure::rotationIncomplete(platform::ByteView itemId, std::uint32_t epoch) {
  return make(59,
              "The security key change is done, except for 1 damaged code that can't be opened. Delete it to finish.",
              SyncAction::deleteDamagedCode, "rotation incomplete",
              "item " + shortHashHex(itemId) + " AEAD failure at epoch " + unum(epoch) + ", old key kept");
}
SyncFailure SyncFailure::enrollmentDenied(platform::ByteView requestId) {
  return make(10, "Your other Mac said no. If that wasn't you, change your Halvo password.", SyncAction::askAgain,
              "enrollment denied", "request " + shortHashHex(requestId));
}
SyncFailure SyncFailure::approvalCommitChanged(platform::ByteView requestId) {
  return make(53, "This request changed after you opened it. Deny it, and start again on the new Mac.", SyncAction::deny,
              "approval refused", "commit changed for request " + shortHashHex(requestId));
}
// The review time goes to the log as the raw number, not as a date, which is why this factory
// needs no SyncWords.
SyncFailure SyncFailure::approvalAlreadyReviewed(platform::ByteView requestId, std::int64_t reviewedAt) {
  return make(54, "This request was already used. Start again on the new Mac.", std::nullopt, "approval refused",
              "request " + shortHashHex(requestId) + " already reviewed at " + num(reviewedAt));
}
SyncFailure SyncFailure::recoveryProofFailed(std::int64_t attempt, const std::string& email) {
  return make(13, recoverySentence(email), SyncAction::switchAccount, "recovery proof failed",
              "attempt " + num(attempt) + " of 5 this hour");
}
SyncFailure SyncFailure::recoveryRateLimited(std::int64_t seconds) {
  return make(15, "Too many recovery attempts. Try again in " + num(syncRetryMinutes(seconds)) + " minutes.",
              std::nullopt, "recovery rate limited", "5 per hour");
}
SyncFailure SyncFailure::recoveryJoinRebuilt(const std::string& detail, std::int64_t attempt) {
  return make(42, "Your account changed while setting up. Halvo checked again and is finishing.", std::nullopt,
              "recovery join rebuilt", detail + ", attempt " + num(attempt));
}
SyncFailure SyncFailure::pushOpGone(platform::ByteView itemId) {
  return make(50, kSetAsideOne, SyncAction::review, "push op gone", "item " + shortHashHex(itemId) + " purged",
              ", set aside");
}
SyncFailure SyncFailure::originRefused(const std::string& what, const std::string& detail) {
  return make(67,
              "This copy of Halvo is set up to sync with a server it doesn't trust, so sync is off. Install Halvo from " +
                  std::string(kSyncDownloadHost) + ".",
              std::nullopt, what, "origin refused: " + detail);
}
SyncFailure SyncFailure::storedLogUntrusted(const SyncLogIntegrity& integrity) {
  return make(17,
              "Halvo couldn't trust the account history saved on this Mac. Your codes are safe; Halvo set the copy "
              "aside and is checking it again with its server.",
              SyncAction::tryNow, "stored log failed its check", integrity.description(), ", set aside, sync paused");
}
// A failed cache write is treated as a passing local problem, row 70 with "Try now". Other store
// errors become row 46, which asks for diagnostics because trying again is not expected to help.
SyncFailure SyncFailure::storeFailure(const VaultStoreError& error, const std::string& step) {
  if (error.kind == VaultStoreError::Case::cacheWrite)
    return localSaveFailed(step + " held", "cache write: " + error.text, "");
  return make(46, kChangeNotSaved, SyncAction::copyDiagnostics, step + " held", error.description());
}

// Sorts by where the removal failed. Keychain errors become the locked, not entitled or refused
// failure, each carrying the keyring step in its detail; other errors are reported as a local save
// that has to be repeated.
SyncFailure SyncFailure::ownVaultNotRemoved(const VaultStoreError& error) {
  if (error.kind == VaultStoreError::Case::keychain) {
    const std::string detail = "remove this Mac's own vault: " + error.keyring.step;
    using W = KeyStoreWriteResult::Case;
    switch (error.keyring.result.kind) {
      case W::locked: return keychainLocked(detail);
      case W::missingEntitlement: return keychainNotEntitled(detail);
      case W::failed:
      // An error that nevertheless carries a done result is reported as refused with its status,
      // so every listed case returns. With no default, a compiler that checks switches over enums
      // can point out a case added later.
      case W::done: return keychainRefused(detail, error.keyring.result.status);
    }
  }
  return localSaveFailed("this Mac's own vault not removed yet", error.description(), "");
}

// Uses the exact date and time once executeAt is set. Until then no date exists, so the sentence
// gives the rule of 72 hours after the warning email instead, and the log says "execute after
// warning".
SyncFailure SyncPendingReset::explanation(const SyncWords& words) const {
  std::string sentence = "A reset of your codes was requested by email on " + words.text(requestedAt, "d MMM") + ". ";
  std::string why;
  if (executeAt) {
    sentence += "It happens on " + words.text(*executeAt, "d MMM") + " at " + words.text(*executeAt, "HH:mm") +
                " unless you cancel.";
    why = "execute " + words.text(*executeAt, "d MMM");
  } else {
    sentence += "It happens 72 hours after the warning email unless you cancel.";
    why = "execute after warning";
  }
  return make(60, sentence, SyncAction::cancelReset, "reset scheduled", why);
}

std::string SyncLogIntegrity::description() const {
  switch (kind) {
    case Case::noPin: return num(count) + " entries without a pin";
    case Case::missingLog: return "pin at seq " + unum(pinSeq) + " with no stored entries";
    case Case::suffixAfterPin: return num(count) + " entries after the pin at seq " + unum(pinSeq);
    // lastSeq is none when no stored entry gave a number; the text then reads "ends at seq none"
    // rather than showing a 0 that could pass for a real position.
    case Case::endsBeforePin:
      return "stored log ends at seq " + (lastSeq ? unum(*lastSeq) : std::string("none")) + " before the pin at seq " +
             unum(pinSeq);
    // Here count is the number of the entry that failed, not a total as in noPin and
    // suffixAfterPin.
    case Case::unreadable: return "entry " + num(count) + " failed: " + detail;
    case Case::pinMismatch: return "entry at the pin seq " + unum(pinSeq) + " has another hash";
    case Case::openGroupAtPin: return "pin at seq " + unum(pinSeq) + " inside an open group";
    case Case::setAside: return "set aside earlier (" + detail + ")";
  }
  // Reached only for a value outside the enum; the cases above all return.
  return {};
}

// Writes the entries as base64 text in their given order. "committed" is written even when empty
// because decode demands it, while the other two members appear only when set. An empty setAside
// list is therefore written as [] and stays distinct from no list.
std::string SyncCommittedLog::encoded() const {
  auto list = [](const std::vector<platform::Bytes>& items) {
    VaultJSON::Array out;
    for (const auto& b : items) out.push_back(VaultJSON::text(platform::base64Encode(b)));
    return VaultJSON::array(std::move(out));
  };
  VaultJSON::Object members{{"committed", list(committed)}};
  // g++ 12 at -O3 sizes a moved VaultJSON's room as zero (a false -Wstringop-overflow).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overflow"
  if (setAside) members.emplace_back("setAside", list(*setAside));
#pragma GCC diagnostic pop
  if (setAsideReason) members.emplace_back("setAsideReason", VaultJSON::text(*setAsideReason));
  return VaultJSON::object(std::move(members)).encodedString();
}

// All or nothing: any part with the wrong shape gives none, so a caller never gets a shortened log
// that looks complete. Members with other names are ignored.
std::optional<SyncCommittedLog> SyncCommittedLog::decode(std::string_view json) {
  auto parsed = VaultJSON::parse(json);
  if (!parsed || !parsed->asObject()) return std::nullopt;
  auto list = [](const VaultJSON* value) -> std::optional<std::vector<platform::Bytes>> {
    // A missing member arrives as a null pointer and ends like a value that is not an array, which
    // is what makes "committed" mandatory.
    const VaultJSON::Array* items = value ? value->asArray() : nullptr;
    if (!items) return std::nullopt;
    std::vector<platform::Bytes> out;
    for (const auto& item : *items) {
      const std::string* text = item.asString();
      auto bytes = text ? platform::base64Decode(*text) : std::nullopt;
      // One entry that is not text or not base64 rejects the whole list. Skipping it would close
      // the gap and hide that an entry was lost.
      if (!bytes) return std::nullopt;
      out.push_back(std::move(*bytes));
    }
    return out;
  };
  SyncCommittedLog log;
  auto committed = list(parsed->member("committed"));
  if (!committed) return std::nullopt;
  log.committed = std::move(*committed);
  // Absent and JSON null both mean not set. Any other value must be a proper list, so a damaged
  // setAside fails the decode instead of passing for none.
  if (const VaultJSON* aside = parsed->member("setAside"); aside && !aside->isNull()) {
    auto items = list(aside);
    if (!items) return std::nullopt;
    log.setAside = std::move(*items);
  }
  if (const VaultJSON* reason = parsed->member("setAsideReason"); reason && !reason->isNull()) {
    // A reason of another type, such as a number, is treated as damage and not turned into text.
    if (!reason->asString()) return std::nullopt;
    log.setAsideReason = *reason->asString();
  }
  return log;
}

}  // namespace halvo
