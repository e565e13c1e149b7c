/*
 * Turns a codes sync failure into what the person reads, what they can do next and what the log
 * records. A CodesSyncFailure holds one case in a variant, and its methods visit that case:
 * sentenceOf gives the message, logOf the log reason and detail, and the case type's facts the
 * code, kind, row and actions. Engine failures enter through fromEngine, which gives a few rows
 * their own case and keeps the rest as Engine; kind, row and main action of those come from the
 * engine's failure instead. The date, number and minute helpers at the end serve these texts.
 */
#include "codes/CodesSyncFailure.hpp"

#include <array>
#include <cmath>
#include <ctime>
#include <memory>


#include "platform/LocaleFormat.hpp"
#include "platform/UserLocale.hpp"
#include "vault/sync/SyncOrigin.hpp"
#include "vault/sync/SyncSentences.hpp"

namespace halvo {

// Gives the label for an action. The switch has no default, so a compiler that warns about
// unhandled enumerators points here when one is added. A value outside the enum gives an empty
// label.
std::string_view title(CodesSyncAction action) {
  using A = CodesSyncAction;
  switch (action) {
    case A::tryNow: return "Try now";
    case A::signIn: return "Sign in";
    case A::sendLinkAgain: return "Send the link again";
    case A::setUpThisMacAgain: return "Set up this Mac again";
    case A::setUpAgain: return "Set up again";
    case A::copyDiagnostics: return "Copy diagnostics";
    case A::useRecoveryKey: return "Use recovery key";
    case A::approveFromAnotherMac: return "Approve from another Mac";
    case A::askAgain: return "Ask again";
    case A::deny: return "Deny";
    case A::edit: return "Edit";
    case A::switchAccount: return "Switch account";
    case A::update: return "Update";
    case A::showTheFile: return "Show the file";
    case A::resetByEmail: return "Reset by email";
    case A::removeFromThisMac: return "Remove from this Mac";
    case A::setUpAgainFromThisMac: return "Set up again from this Mac";
    case A::continueRecovery: return "Continue";
    case A::cancel: return "Cancel";
    case A::showNewKey: return "Show new key";
    case A::review: return "Review";
    case A::showDetails: return "Show details";
    case A::deleteDamagedCode: return "Delete damaged code";
    case A::cancelReset: return "Cancel reset";
    case A::startAgain: return "Start again";
    case A::chooseAnotherFile: return "Choose another file";
    case A::tryAgain: return "Try again";
    case A::openDownloadPage: return "Open the download page";
    case A::bringCodesIn: return "Bring this Mac's codes in";
  }
  return "";
}

// Translates the engine's action into this feature's own set, which is wider: cancel, tryAgain and
// chooseAnotherFile, for instance, are not reached from any engine action here. An empty result
// means there is nothing to offer.
std::optional<CodesSyncAction> codesSyncAction(SyncAction engine) {
  using E = SyncAction;
  using A = CodesSyncAction;
  switch (engine) {
    case E::tryNow: return A::tryNow;
    case E::signIn: return A::signIn;
    case E::sendLinkAgain: return A::sendLinkAgain;
    case E::setUpThisMacAgain: return A::setUpThisMacAgain;
    case E::copyDiagnostics: return A::copyDiagnostics;
    case E::useRecoveryKey: return A::useRecoveryKey;
    // Both engine forms of the recovery key action become one, so they can't be told apart after
    // this step.
    case E::useRecoveryKeyShort: return A::useRecoveryKey;
    case E::askAgain: return A::askAgain;
    case E::deny: return A::deny;
    case E::edit: return A::edit;
    case E::switchAccount: return A::switchAccount;
    // Shares its target with setUpThisMacAgain, so both read "Set up this Mac again".
    case E::setUpThisMac: return A::setUpThisMacAgain;
    case E::update: return A::update;
    case E::setUpAgain: return A::setUpAgain;
    case E::review: return A::review;
    // Has no counterpart here. action() passes the empty result on, so an engine failure with this
    // action offers no main action.
    case E::useThatChange: return std::nullopt;
    case E::cancelReset: return A::cancelReset;
    case E::removeFromThisMac: return A::removeFromThisMac;
    case E::resetByEmail: return A::resetByEmail;
    case E::showDetails: return A::showDetails;
    case E::deleteDamagedCode: return A::deleteDamagedCode;
    case E::continueRecovery: return A::continueRecovery;
    case E::showNewKey: return A::showNewKey;
    case E::startAgain: return A::startAgain;
    case E::openDownloadPage: return A::openDownloadPage;
    case E::bringCodesIn: return A::bringCodesIn;
  }
  return std::nullopt;
}

// Sorts an engine row into a kind. The listed rows are settled first, then 8 to 15 count as step,
// and whatever is left is a problem. Row 12 is therefore a step, while row 16, or an unknown one
// such as 0, is a problem. A new engine row stays a problem until it is listed here.
CodesSyncFailure::Kind codesSyncKindOfRow(std::int64_t row) {
  using K = CodesSyncFailure::Kind;
  switch (row) {
    case 1: case 2: case 26: case 28: case 48: case 64: return K::transient;
    case 3: case 6: case 17: case 18: case 29: case 43: return K::cleared;
    case 40: case 41: case 42: case 53: case 54: case 55: case 62: return K::step;
    case 57: return K::silent;
    default: break;
  }
  return row >= 8 && row <= 15 ? K::step : K::problem;
}

namespace {

// Joins several lambdas into one callable for std::visit. The using line brings each operator()
// into a single overload set; without it a call would be ambiguous between the bases.
template <class... F>
struct Over : F... {
  using F::operator()...;
};
// Lets Over{...} deduce its bases from the lambdas passed to it, since their types can't be
// written by name.
template <class... F>
Over(F...) -> Over<F...>;

using F = CodesSyncFailure;
using Place = CodesSyncTextPlace;

// Plain digits in any locale, where codesSyncGrouped follows the person's.
std::string n(std::int64_t value) { return std::to_string(value); }
// Only exactly 1 goes without the s, so a count of 0 reads "0 changes".
std::string plural(std::int64_t count) { return count == 1 ? "" : "s"; }

// The sync server's host as its setting names it.
std::string syncHost() {
  // A setting that can't be read as an origin gives an empty host, and the log text then simply
  // names none.
  auto origin = syncOriginFrom(kSyncOriginSetting);
  return origin ? origin->host : std::string();
}

// ---- sentences ----
std::string sentenceOf(const F::Offline&, CodesSyncDate, const Place&) {
  // Each case has its own sentenceOf with the same three parameters, because message() calls them
  // all through one generic lambda. A case added to the variant without an overload doesn't
  // compile.
  return "Offline. Your codes still work: they're made on this Mac";
}
// Rounds up to whole minutes and shows at least 1: a retry 90 seconds away reads "2 min", and one
// whose time has passed, which would give 0 or less, reads "1 min".
std::string sentenceOf(const F::ServerError& c, CodesSyncDate now, const Place&) {
  return "Sync paused. Trying again in " + n(std::max<std::int64_t>(codesSyncMinutesUntil(c.retryAt, now), 1)) + " min";
}
std::string sentenceOf(const F::EmailUnverified& c, CodesSyncDate, const Place&) {
  return "Confirm your email address to sync codes. We sent a link to " + c.maskedEmail + ".";
}
std::string sentenceOf(const F::Removed& c, CodesSyncDate, const Place& p) {
  return c.by + " removed this Mac from sync. That was on " + codesSyncMonthDay(c.on, p) +
         ", and this Mac's copy was cleared. Approve this Mac again from " + c.by + ", or use your recovery key.";
}
// The fallback gives the sentence a subject when the approving Mac's name isn't known.
std::string sentenceOf(const F::WaitingForApproval& c, CodesSyncDate, const Place&) {
  return c.approver.value_or("Your other Mac") + " shows the same four words. Approve it there and your codes come across.";
}
std::string sentenceOf(const F::RequestExpired&, CodesSyncDate, const Place&) {
  return "The request expired after 15 minutes.";
}
std::string sentenceOf(const F::RequestDenied&, CodesSyncDate, const Place&) {
  return "Your other Mac said no. If that wasn't you, change your Halvo password.";
}
std::string sentenceOf(const F::WordsMismatchOnTrusted&, CodesSyncDate, const Place&) {
  return "Don't approve. Someone may be trying to add a device.";
}
// One wording for two cases: a key that failed the check made on this Mac, and one whose proof
// failed. The person is told the same thing; the log line tells them apart.
std::string wrongKeySentence(const std::string& maskedEmail) {
  return "This recovery key doesn't open the codes for " + maskedEmail + ". Check you're signed in to the right account.";
}
std::string sentenceOf(const F::WrongRecoveryKey& c, CodesSyncDate, const Place&) { return wrongKeySentence(c.maskedEmail); }
std::string sentenceOf(const F::RecoveryProofFailed& c, CodesSyncDate, const Place&) {
  return wrongKeySentence(c.maskedEmail);
}
std::string sentenceOf(const F::ReplacedRecoveryKey& c, CodesSyncDate, const Place& p) {
  return "This recovery key was replaced on " + codesSyncMonthDay(c.on, p) + ". Use the newest one.";
}
// A time already past needs no guard here, because codesSyncMinutesPhrase words anything under 2
// as "1 minute".
std::string sentenceOf(const F::RecoveryRateLimited& c, CodesSyncDate now, const Place&) {
  return "Too many recovery attempts. Try again in " + codesSyncMinutesPhrase(codesSyncMinutesUntil(c.until, now)) + ".";
}
// This sentence and the offline one below differ only in how the codes come back. clearedTitle and
// clearedDetail carry nearly the same wording in two parts, so a change here usually belongs there
// too.
std::string sentenceOf(const F::StoreUnreadableSyncing&, CodesSyncDate, const Place&) {
  return "Halvo couldn't read the codes saved on this Mac. They're safe in your account. Halvo set the file aside and is "
         "downloading them again.";
}
std::string sentenceOf(const F::StoreUnreadableOffline&, CodesSyncDate, const Place&) {
  return "Halvo couldn't read the codes saved on this Mac. They're safe in your account. Connect to the internet to get "
         "them back.";
}
std::string sentenceOf(const F::LogMismatch&, CodesSyncDate, const Place&) {
  return "Halvo's server sent older or unsigned data than this Mac already checked. Sync is paused to protect your codes.";
}
std::string sentenceOf(const F::Throttled& c, CodesSyncDate, const Place&) {
  // Rounds seconds up to whole minutes in integer arithmetic: 60 gives 119 / 60 = 1, and 61 gives
  // 120 / 60 = 2. Zero or less gives 0, which the phrase below still words as "1 minute".
  const std::int64_t minutes = c.retryAfter <= 0 ? 0 : (c.retryAfter + 59) / 60;
  return "This Mac is syncing too often. Halvo will try again in " + codesSyncMinutesPhrase(minutes) + ".";
}
// Both counts are grouped for reading, while the log writes the same pair as plain digits, such as
// 1200/3400.
std::string sentenceOf(const F::RotationRunning& c, CodesSyncDate, const Place&) {
  return "Finishing a security key change for your codes (" + codesSyncGrouped(c.done) + " of " +
         codesSyncGrouped(c.total) + ").";
}
// clearedTitle and clearedDetail hold this wording split in two, so the three places have to
// change together.
std::string resetFrom(const std::string& by, CodesSyncDate on, const Place& p) {
  return "Your codes were reset from " + by + ". That was on " + codesSyncMonthDay(on, p) +
         ", and this Mac's copy was cleared.";
}
std::string sentenceOf(const F::VaultReset& c, CodesSyncDate, const Place& p) { return resetFrom(c.by, c.on, p); }
std::string sentenceOf(const F::ResetUnsigned&, CodesSyncDate, const Place&) {
  return "Your codes were reset on the server, but none of your devices signed that. This Mac still has its copy.";
}
std::string sentenceOf(const F::RecoveryReplaces&, CodesSyncDate, const Place&) {
  return "Using your recovery key replaces all your other devices. They will need to be set up again, and you'll get a "
         "new recovery key.";
}
std::string sentenceOf(const F::RecoveryJoinRebuilt&, CodesSyncDate, const Place&) {
  return "Your account changed while setting up. Halvo checked again and is finishing.";
}
// Everything after the device's name. It stands apart because clearedDetail shows it alone, under
// a title that already names the device.
std::string removedByRecoveryTail(CodesSyncDate on, const Place& p) {
  return "That was on " + codesSyncMonthDay(on, p) +
         ", and it removed this Mac. Its copy was cleared. If that wasn't you, reset your codes by email now.";
}
std::string sentenceOf(const F::RemovedByRecovery& c, CodesSyncDate, const Place& p) {
  return "Your recovery key was used to set up " + c.newDevice + ". " + removedByRecoveryTail(c.on, p);
}
std::string sentenceOf(const F::OpRefused&, CodesSyncDate, const Place&) {
  return "Halvo couldn't save one change, so nothing changed. Copy diagnostics and send them to us.";
}
// The 10,000 is fixed text and not a formatted count, so it keeps its comma in every locale. Only
// the date comes from the case.
std::string sentenceOf(const F::RowQuota& c, CodesSyncDate, const Place& p) {
  return "Your account holds 10,000 codes and deleted-code records, the most it can. Deleted-code records expire a year "
         "after deletion; the next one frees up on " +
         codesSyncMonthDay(c.freeAt, p) + ".";
}
std::string sentenceOf(const F::FullResync& c, CodesSyncDate, const Place&) {
  return "This Mac was away a long time. Downloading all your codes again (" + codesSyncGrouped(c.done) + " of " +
         codesSyncGrouped(c.total) + ").";
}
std::string sentenceOf(const F::ResyncLeftovers& c, CodesSyncDate, const Place&) {
  // The noun, the verb and the pronoun must agree, so one flag picks all three: 1 gives "1 code
  // ... is ... set it aside", and 5 gives "5 codes ... are ... set them aside".
  const bool one = c.count == 1;
  return (one ? std::string("1 code") : codesSyncGrouped(c.count) + " codes") + " on this Mac " + (one ? "is" : "are") +
         " no longer in your account (deleted on another device, or never synced). Halvo set " + (one ? "it" : "them") +
         " aside.";
}
std::string sentenceOf(const F::OpGone&, CodesSyncDate, const Place&) {
  return "One change was for a code that's no longer in your account. Halvo set it aside.";
}
std::string sentenceOf(const F::ApprovalChanged&, CodesSyncDate, const Place&) {
  return "This request changed after you opened it. Deny it, and start again on the new Mac.";
}
std::string sentenceOf(const F::ApprovalUsed&, CodesSyncDate, const Place&) {
  return "This request was already used. Start again on the new Mac.";
}
std::string sentenceOf(const F::WordsMismatchOnNew&, CodesSyncDate, const Place&) {
  return "Then don't approve on your other device. Deny the request there.";
}
std::string sentenceOf(const F::OpReused&, CodesSyncDate, const Place&) {
  return "Halvo hit a sync bug and stopped this change to keep your codes safe. Copy diagnostics and send them to us.";
}
// There is nothing to tell the person, so message() is empty for this case and whoever shows it
// must expect that. The log line still records what happened.
std::string sentenceOf(const F::OutcomeLost&, CodesSyncDate, const Place&) { return {}; }
std::string sentenceOf(const F::RotationDeferred&, CodesSyncDate, const Place&) {
  return "Halvo finished the security key change except for 1 code it couldn't reach. It keeps trying once a day.";
}
std::string sentenceOf(const F::RotationIncomplete&, CodesSyncDate, const Place&) {
  return "The security key change is done, except for 1 damaged code that can't be opened. Delete it to finish.";
}
// The days and the hour are given in the locale and time zone of the place passed in. The log
// gives the same executeAt in UTC, so the two can differ in hour and even in day.
std::string sentenceOf(const F::ResetScheduled& c, CodesSyncDate, const Place& p) {
  return "A reset of your codes was requested by email on " + codesSyncMonthDay(c.requestedAt, p) + ". It happens on " +
         codesSyncMonthDay(c.executeAt, p) + " at " + codesSyncShortTime(c.executeAt, p) + " unless you cancel.";
}
std::string sentenceOf(const F::ResetCancelled&, CodesSyncDate, const Place&) {
  return "The reset was cancelled. Your codes are safe.";
}
std::string sentenceOf(const F::ImportImpossible&, CodesSyncDate, const Place&) {
  return "This file asks for more memory or time than any real backup uses, so Halvo didn't open it.";
}
std::string sentenceOf(const F::RecoveryInProgress& c, CodesSyncDate, const Place& p) {
  return "Someone is using your recovery key to set up a device. Changes on this Mac wait until " +
         codesSyncShortTime(c.until, p) + ". If that isn't you, reset your codes by email.";
}
std::string sentenceOf(const F::LogIncomplete& c, CodesSyncDate, const Place& p) {
  return "Halvo's server sent part of your account's history and stopped. Your codes work; Halvo will try again at " +
         codesSyncShortTime(c.retryAt, p) + ".";
}
std::string sentenceOf(const F::HistoryUnreadable&, CodesSyncDate, const Place&) {
  return "Halvo couldn't trust the account history saved on this Mac. Your codes are safe; Halvo set the copy aside and "
         "is checking it again with its server.";
}
std::string sentenceOf(const F::KeychainNotSigned&, CodesSyncDate, const Place&) {
  return "This copy of Halvo isn't signed for the secure keychain, so Codes is off. Install Halvo from " +
         std::string(kSyncDownloadHost) + ".";
}
std::string sentenceOf(const F::SavingFailed&, CodesSyncDate, const Place&) {
  return "Halvo couldn't save your codes on this Mac, so it sent nothing. Your codes work; Halvo will try again.";
}
std::string sentenceOf(const F::KeychainFailed&, CodesSyncDate, const Place&) {
  return "Halvo couldn't save a key to your Mac's keychain, so nothing was sent. Try again.";
}
std::string sentenceOf(const F::TouchIDRefused&, CodesSyncDate, const Place&) {
  return "Touch ID didn't confirm it, so nothing changed.";
}
std::string sentenceOf(const F::Unexpected&, CodesSyncDate, const Place&) {
  return "Halvo couldn't finish that. Your codes are unchanged.";
}
// The engine's own sentence passes through unchanged, so neither the current time nor the place
// affects it.
std::string sentenceOf(const F::Engine& c, CodesSyncDate, const Place&) { return c.failure.sentence; }
std::string sentenceOf(const F::SignedOut&, CodesSyncDate, const Place&) {
  return "You're signed out of your Halvo account, so codes can't sync.";
}
std::string sentenceOf(const F::RemovalUnsigned&, CodesSyncDate, const Place&) {
  return "Halvo's server says this Mac was removed, but none of your devices signed that. Sync is paused to keep your "
         "codes safe.";
}
std::string sentenceOf(const F::RecoveryKeyTypo&, CodesSyncDate, const Place&) {
  return "That recovery key has a typo. Check each group of 4 characters against the key you saved. If you made a new "
         "key since, only the new one works.";
}
std::string sentenceOf(const F::RecoveryKeyNewer&, CodesSyncDate, const Place&) {
  return "This recovery key was made by a newer version of Halvo. Update Halvo, then try again.";
}
std::string sentenceOf(const F::UpdateRequired&, CodesSyncDate, const Place&) {
  return "This version of Halvo can't sync codes anymore. Update to keep syncing.";
}
std::string sentenceOf(const F::VaultExists&, CodesSyncDate, const Place&) {
  return "Your account already has codes from another Mac. Bring this Mac's codes in to keep both.";
}
std::string sentenceOf(const F::RecoveryJoinNotCommitted&, CodesSyncDate, const Place&) {
  return "The recovery key you wrote down a moment ago was never used. Throw it away and save this new one.";
}

// ---- log reasons and details ----
struct LogTexts {
  // The two halves of a log line, which logLine() joins as "reason (detail)". Counts written by
  // logOf are plain digits and its times are UTC, so they read the same whatever locale the person
  // uses.
  std::string reason, detail;
};
// logOf also needs an overload for each case, or logReason() and logDetail() don't compile. With
// the error "no route" and 1 change waiting, the detail here is "offline: no route, 1 change
// waiting"; with 3 it ends "3 changes waiting".
LogTexts logOf(const F::Offline& c) {
  return {"pull skipped", "offline: " + c.error + ", " + n(c.waiting) + " change" + plural(c.waiting) + " waiting"};
}
LogTexts logOf(const F::ServerError& c) {
  // With a status the text names it; without one it reports a timeout. The wait is logged in
  // seconds from retryIn, whereas the sentence counts minutes up to retryAt.
  const std::string reached = c.status ? "HTTP " + n(*c.status) + " from " + syncHost() : "timed out reaching " + syncHost();
  return {"push failed", reached + ", retry in " + n(c.retryIn) + " s"};
}
LogTexts logOf(const F::EmailUnverified&) { return {"pull refused", "403 email_unverified"}; }
LogTexts logOf(const F::Removed& c) {
  return {"device removed", "signed log entry seq " + n(c.seq) + " by " + c.signerHash};
}
LogTexts logOf(const F::WaitingForApproval& c) {
  return {"enrollment waiting", "request " + c.requestHash + ", " + n(c.minutesLeft) + " min left"};
}
LogTexts logOf(const F::RequestExpired& c) { return {"enrollment expired", "request " + c.requestHash}; }
LogTexts logOf(const F::RequestDenied& c) { return {"enrollment denied", "request " + c.requestHash}; }
LogTexts logOf(const F::WordsMismatchOnTrusted&) { return {"approval refused by person", "words mismatch"}; }
LogTexts logOf(const F::WrongRecoveryKey& c) {
  return {"recovery key does not match the RSK in force", "checked locally, log seq " + n(c.logSeq)};
}
LogTexts logOf(const F::RecoveryProofFailed& c) {
  return {"recovery proof failed", "attempt " + n(c.attempt) + " of " + n(c.of) + " this hour"};
}
LogTexts logOf(const F::ReplacedRecoveryKey& c) { return {"recovery key superseded", "log seq " + n(c.logSeq)}; }
LogTexts logOf(const F::RecoveryRateLimited& c) { return {"recovery rate limited", c.limit}; }
LogTexts logOf(const F::StoreUnreadableSyncing& c) {
  return {"cache unreadable", c.why + ", set aside as " + c.setAsideAs + ", sync paused"};
}
LogTexts logOf(const F::StoreUnreadableOffline& c) {
  return {"cache unreadable", c.why + ", set aside as " + c.setAsideAs + ", sync paused + offline"};
}
LogTexts logOf(const F::LogMismatch& c) {
  return {"log mismatch", "pinned seq " + n(c.pinnedSeq) + ", served seq " + n(c.servedSeq)};
}
// The seconds are logged as the case holds them, before the sentence rounds them up to minutes.
LogTexts logOf(const F::Throttled& c) { return {"throttled", "429, retry-after " + n(c.retryAfter)}; }
LogTexts logOf(const F::RotationRunning& c) {
  return {"rotation resumed", "epoch " + n(c.epoch) + ", " + n(c.done) + "/" + n(c.total)};
}
LogTexts logOf(const F::VaultReset& c) { return {"vault reset", "signed log entry seq " + n(c.seq)}; }
LogTexts logOf(const F::ResetUnsigned& c) {
  return {"vault reset unsigned", "marker " + codesSyncISOTime(c.marker) + ", sync paused"};
}
LogTexts logOf(const F::RecoveryReplaces& c) {
  return {"recovery starting",
          "vault " + c.vaultHash + ", " + n(c.devices) + " device" + plural(c.devices) + " will be removed"};
}
LogTexts logOf(const F::RecoveryJoinRebuilt& c) {
  return {"recovery join rebuilt", c.reason + ", attempt " + n(c.attempt)};
}
LogTexts logOf(const F::RemovedByRecovery& c) {
  return {"device removed by recovery", "signed seq " + n(c.seq) + ", reason 4"};
}
LogTexts logOf(const F::OpRefused& c) { return {"push op refused", c.reason + "; item " + c.itemHash}; }
LogTexts logOf(const F::RowQuota& c) { return {"push refused", "limit_rows, rowsFreeAt " + codesSyncISOTime(c.freeAt)}; }
LogTexts logOf(const F::FullResync& c) {
  return {"full resync", "cursor " + n(c.cursor) + " below horizon " + n(c.horizon) + ", " + n(c.done) + "/" + n(c.total)};
}
// The count is part of the reason and not of the detail, so logReason() changes with it and can't
// serve as a fixed key for this case. The same goes for OpGone, OutcomeLost and RotationDeferred,
// whose reasons contain a hash.
LogTexts logOf(const F::ResyncLeftovers& c) {
  return {"full resync set aside " + n(c.count) + " local item" + plural(c.count), "absent on server"};
}
LogTexts logOf(const F::OpGone& c) { return {"push op gone (item " + c.itemHash + " purged)", "set aside"}; }
LogTexts logOf(const F::ApprovalChanged& c) {
  return {"approval refused", "commit changed for request " + c.requestHash};
}
LogTexts logOf(const F::ApprovalUsed& c) {
  return {"approval refused", "request " + c.requestHash + " already reviewed at " + codesSyncISOTime(c.at)};
}
LogTexts logOf(const F::WordsMismatchOnNew&) { return {"enrollment abandoned by person", "words mismatch on new device"}; }
LogTexts logOf(const F::OpReused& c) {
  return {"request refused", "422 op_reused, op " + c.opHash + ", endpoint " + c.endpoint};
}
LogTexts logOf(const F::OutcomeLost& c) {
  return {"replay outcome lost (op " + c.opHash + ")", "verified by pull: " + n(c.ok) + " ok, " + n(c.merged) + " merged"};
}
LogTexts logOf(const F::RotationDeferred& c) {
  return {"rotation item " + c.itemHash + " deferred",
          n(c.attempts) + " attempts, epoch " + n(c.from) + " to " + n(c.to) + ", last " + c.last};
}
LogTexts logOf(const F::RotationIncomplete& c) {
  return {"rotation incomplete", "item " + c.itemHash + " AEAD failure at epoch " + n(c.epoch) + ", old key kept"};
}
LogTexts logOf(const F::ResetScheduled& c) { return {"reset scheduled", "execute " + codesSyncISOTime(c.executeAt)}; }
LogTexts logOf(const F::ResetCancelled& c) { return {"reset cancelled", "by " + c.by}; }
LogTexts logOf(const F::ImportImpossible& c) { return {"import refused before reading", c.detail}; }
LogTexts logOf(const F::RecoveryInProgress& c) {
  return {"push deferred", "409 recovery_in_progress until " + codesSyncISOTime(c.until)};
}
// The parenthesis is closed inside the detail so that the retry count can stand after it. With
// pinned 40, received 30, head 50 and 2 attempts, the whole line reads "Halvo Codes: log
// incomplete (pinned seq 40, received to 30, head 50, more false), retry 2 failed".
LogTexts logOf(const F::LogIncomplete& c) {
  return {"log incomplete", "pinned seq " + n(c.pinnedSeq) + ", received to " + n(c.receivedTo) + ", head " + n(c.head) +
                                ", more false), retry " + n(c.attempts) + " failed"};
}
LogTexts logOf(const F::HistoryUnreadable& c) { return {"stored log failed its check", c.why}; }
// KeychainFailed logs the same reason, so in the text only why separates a copy that isn't signed
// from a key that couldn't be saved.
LogTexts logOf(const F::KeychainNotSigned& c) { return {"keychain refused", c.why}; }
LogTexts logOf(const F::SavingFailed& c) { return {c.what, c.why}; }
LogTexts logOf(const F::KeychainFailed& c) { return {"keychain refused", c.why}; }
LogTexts logOf(const F::TouchIDRefused& c) { return {"approval not confirmed", c.why}; }
LogTexts logOf(const F::Unexpected& c) { return {c.what, c.why}; }
// Both halves are the engine's own words. Its tail isn't part of either; logLine() adds that after
// the closing parenthesis.
LogTexts logOf(const F::Engine& c) { return {c.failure.what, c.failure.why}; }
LogTexts logOf(const F::SignedOut&) { return {"pull refused", "HTTP 401 unauthorized"}; }
LogTexts logOf(const F::RemovalUnsigned&) { return {"removal refused", "server said device_removed, no signed entry"}; }
LogTexts logOf(const F::RecoveryKeyTypo&) { return {"recovery key rejected locally", "checksum"}; }
LogTexts logOf(const F::RecoveryKeyNewer&) { return {"recovery key rejected locally", "version bits"}; }
LogTexts logOf(const F::UpdateRequired&) { return {"push refused", "426 update_required"}; }
LogTexts logOf(const F::VaultExists&) { return {"vault exists", "create lost the race"}; }
LogTexts logOf(const F::RecoveryJoinNotCommitted&) { return {"recovery join not committed", "relaunch, challenge expired"}; }

// Reads the static facts of whichever case is held, so nothing in the value itself is looked at.
// The lambda states its reference return type because plain deduction would return a copy, and
// factsOf would then hand out a reference to a temporary.
const CodesSyncCaseFacts& factsOf(const F::Case& value) {
  return std::visit([](const auto& c) -> const CodesSyncCaseFacts& { return std::decay_t<decltype(c)>::facts; }, value);
}

}  // namespace

// Gives the engine rows that have a case of their own here that case, so their sentence, actions
// and kind come from this file's overloads and the case's facts. The rest are kept whole as Engine
// and speak with the engine's words.
CodesSyncFailure CodesSyncFailure::fromEngine(const SyncFailure& f) {
  // The row alone doesn't decide: other failures of row 17 stay Engine and get the kind cleared
  // from codesSyncKindOfRow. The text is compared exactly, so rewording it on the engine's side
  // would send this failure down that path too.
  if (f.row == 17 && f.what == "stored log failed its check") return {HistoryUnreadable{f.why}};
  if (f.row == 20) return {KeychainNotSigned{f.why}};
  // Keeps what and tail as well as why, because logOf uses what as the reason and logLine()
  // appends the tail. The other cases made here keep only why.
  if (f.row == 70) return {SavingFailed{f.what, f.why, f.tail}};
  if (f.row == 71) return {KeychainFailed{f.why}};
  return engine(f);
}

// Null for everything but Engine, including engine failures that fromEngine turned into another
// case. The pointer leads into this object, so it must not outlive it or a change of its value.
const SyncFailure* CodesSyncFailure::engineFailure() const {
  const auto* e = std::get_if<Engine>(&value);
  return e ? &e->failure : nullptr;
}

// For Engine this is one fixed code shared by all its rows; use row() to tell those apart.
int CodesSyncFailure::code() const { return factsOf(value).code; }

// The current time matters only to sentences that count minutes, and the place only to those with
// a date or clock time. Grouped counts use neither, since codesSyncGrouped looks up the locale
// itself.
std::string CodesSyncFailure::message(CodesSyncDate now, const CodesSyncTextPlace& place) const {
  return std::visit([&](const auto& c) { return sentenceOf(c, now, place); }, value);
}

std::optional<CodesSyncAction> CodesSyncFailure::action() const {
  // An engine failure is settled here even when it has no action, so the main action in Engine's
  // own facts is never consulted.
  if (const auto* f = engineFailure()) return f->action ? codesSyncAction(*f->action) : std::nullopt;
  return factsOf(value).action;
}

// There is no engine branch as in action(): an engine failure gets the second action from Engine's
// facts, the same one for each row.
std::optional<CodesSyncAction> CodesSyncFailure::secondaryAction() const { return factsOf(value).second; }

CodesSyncFailure::Kind CodesSyncFailure::kind() const {
  // Engine covers many rows of different kinds, so its kind can't be a constant of the type and is
  // looked up by row.
  if (const auto* f = engineFailure()) return codesSyncKindOfRow(f->row);
  return factsOf(value).kind;
}

std::optional<std::int64_t> CodesSyncFailure::row() const {
  // An engine failure reports the row it came with; the other cases report the one in their facts,
  // which may be empty.
  if (const auto* f = engineFailure()) return f->row;
  return factsOf(value).row;
}

// The heading for a case that is shown as title and detail, empty for the others. The last lambda
// accepts any case, but the overloads naming a case win because a non-template is preferred to a
// template. A new case therefore compiles without a title and silently gets none.
std::optional<std::string> CodesSyncFailure::clearedTitle() const {
  return std::visit(Over{[](const Removed& c) -> std::optional<std::string> { return c.by + " removed this Mac from sync"; },
                         [](const StoreUnreadableSyncing&) -> std::optional<std::string> {
                           return "Halvo couldn't read your codes on this Mac";
                         },
                         [](const StoreUnreadableOffline&) -> std::optional<std::string> {
                           return "Halvo couldn't read your codes on this Mac";
                         },
                         [](const VaultReset& c) -> std::optional<std::string> { return "Your codes were reset from " + c.by; },
                         [](const RemovedByRecovery& c) -> std::optional<std::string> {
                           return "Your recovery key was used to set up " + c.newDevice;
                         },
                         [](const SignedOut&) -> std::optional<std::string> { return "You're signed out of your Halvo account"; },
                         [](const auto&) -> std::optional<std::string> { return std::nullopt; }},
                    value);
}

// Covers the same six cases as clearedTitle, and each text continues that title instead of
// repeating it. Add or drop a case in both, or a title will appear without its detail.
std::optional<std::string> CodesSyncFailure::clearedDetail(const CodesSyncTextPlace& place) const {
  return std::visit(
      Over{[&](const Removed& c) -> std::optional<std::string> {
             return "That was on " + codesSyncMonthDay(c.on, place) + ", and this Mac's copy was cleared. Approve this Mac "
                    "again from " + c.by + ", or use your recovery key.";
           },
           [](const StoreUnreadableSyncing&) -> std::optional<std::string> {
             return "They're safe in your account. Halvo set the file aside and is downloading them again.";
           },
           [](const StoreUnreadableOffline&) -> std::optional<std::string> {
             return "They're safe in your account. Connect to the internet to get them back.";
           },
           [&](const VaultReset& c) -> std::optional<std::string> {
             return "That was on " + codesSyncMonthDay(c.on, place) + ", and this Mac's copy was cleared.";
           },
           [&](const RemovedByRecovery& c) -> std::optional<std::string> { return removedByRecoveryTail(c.on, place); },
           [](const SignedOut&) -> std::optional<std::string> {
             // Opens with "So" because it reads on from the title "You're signed out of your Halvo
             // account". It also says more than message() does: that the codes are hidden and
             // nothing was deleted.
             return "So codes can't sync, and they're hidden on this Mac. Sign in again and they come back. Nothing was "
                    "deleted.";
           },
           [](const auto&) -> std::optional<std::string> { return std::nullopt; }},
      value);
}

// Runs logOf for the held case and keeps one half; logDetail() keeps the other.
std::string CodesSyncFailure::logReason() const {
  return std::visit([](const auto& c) { return logOf(c).reason; }, value);
}

std::string CodesSyncFailure::logDetail() const {
  return std::visit([](const auto& c) { return logOf(c).detail; }, value);
}

// Builds the full line for the log: RequestExpired with the hash ab12 gives "Halvo Codes:
// enrollment expired (request ab12)".
std::string CodesSyncFailure::logLine() const {
  const std::string start = "Halvo Codes: " + logReason() + " (" + logDetail();
  // Its detail already closes the parenthesis.
  if (std::holds_alternative<LogIncomplete>(value)) return start;
  std::string tail;
  // At most one of these three conditions holds, since the variant contains one case, so their
  // order doesn't matter. For the remaining cases the tail is empty and the line ends at the
  // parenthesis.
  if (const auto* f = engineFailure()) tail = f->tail;
  if (const auto* s = std::get_if<SavingFailed>(&value)) tail = s->tail;
  if (std::holds_alternative<HistoryUnreadable>(value)) tail = ", set aside, sync paused";
  return start + ")" + tail;
}

// The date is in seconds and the formatter takes milliseconds, hence the factor. The skeleton asks
// for a short month and a day and leaves their order to the locale, such as "Mar 5" or "5 Mar". If
// formatting fails the result is empty, and the sentence is shown with a gap where the date would
// be.
std::string codesSyncMonthDay(CodesSyncDate date, const CodesSyncTextPlace& place) {
  return platform::formatDateSkeleton(date * 1000.0, "MMMd", place.locale, place.timeZone).value_or("");
}

// Only the clock time: the date style is none, and the locale decides between forms such as "3:05
// PM" and "15:05". Failure gives an empty text here too.
std::string codesSyncShortTime(CodesSyncDate date, const CodesSyncTextPlace& place) {
  return platform::formatDateStyle(date * 1000.0, platform::DateStyle::none, platform::DateStyle::shortStyle, place.locale,
                                   place.timeZone)
      .value_or("");
}

// UTC to the second, made only of numeric fields and fixed letters, so neither locale nor time
// zone changes it.
std::string codesSyncISOTime(CodesSyncDate date) {
  // Rounds down and not toward zero, so times before 1970 land in the right second: -0.5 becomes
  // -1 and prints 1969-12-31T23:59:59Z.
  const std::time_t seconds = static_cast<std::time_t>(std::floor(date));
  std::tm parts{};
  // gmtime_r returns null when the year doesn't fit in its struct; the result is then empty. It
  // fills the caller's struct, so threads don't share a buffer.
  if (!gmtime_r(&seconds, &parts)) return {};
  char out[32];
  // A four-digit year makes 20 characters, which fits the buffer. strftime returns the length
  // written, or 0 if the text didn't fit, and the string is built from exactly that many.
  const std::size_t written = std::strftime(out, sizeof out, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return std::string(out, written);
}

std::string codesSyncLocale() {
  // The C locale has no grouping; it stands for no choice made, so the sentences' own locale.
  if (platform::userLocaleIsUnchosen()) return std::string(kSyncSentenceLocale);
  // A locale the person did choose is used as it is, so an English sentence may show a count
  // grouped their way, such as 1.200.
  return platform::userLocale();
}

std::string codesSyncGrouped(std::int64_t count) {
  // If formatting fails the plain digits are used, since a count is still right without
  // separators.
  return platform::formatNumber(count, {}, codesSyncLocale()).value_or(std::to_string(count));
}

std::string codesSyncMinutesPhrase(std::int64_t minutes) {
  // Covers 0 and negative values as well, so callers may pass a wait that is already over and
  // still get "1 minute". From 2 on the number is shown as it is.
  return minutes < 2 ? std::string("1 minute") : std::to_string(minutes) + " minutes";
}

std::int64_t codesSyncMinutesUntil(CodesSyncDate then, CodesSyncDate now) {
  // Rounds up, so the wait shown is not shorter than the real one: 60 seconds give 1 and 61 give
  // 2. A moment already past gives 0 or less, for example -1 at 90 seconds ago, and callers raise
  // that to 1 or pass it to codesSyncMinutesPhrase.
  return static_cast<std::int64_t>(std::ceil((then - now) / 60.0));
}

}  // namespace halvo
