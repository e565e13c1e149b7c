// The codes sync failures: each case's row, kind and actions, the sentences with their
// dates, minutes and counts, the cleared pane's texts and the log lines.
#include "codes/CodesSyncFailure.hpp"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "platform/tests/ScopedLocale.hpp"

namespace halvo {
namespace {

using F = CodesSyncFailure;
using K = CodesSyncFailure::Kind;
using A = CodesSyncAction;
// One constant serves for a missing row and a missing action alike, because nullopt converts to an
// optional of either type.
constexpr auto none = std::nullopt;

// 2025-03-04T10:15:00Z
constexpr CodesSyncDate kMarch4 = 1741083300;
// Fixing both the locale and the zone keeps the expected sentences the same on every machine. This
// locale writes the day before the month and uses a 24-hour clock.
const CodesSyncTextPlace kUTC{"en_GB", "UTC"};

// What one failure must report. The test reads each field back through the accessor of the same
// meaning, so a wrong entry shows up as a single failed expectation.
struct Row {
  F failure;
  // Unique to each case, unlike the row: the two recovery key cases with codes 8 and 9 both have
  // row 13.
  int code;
  // Empty for a failure that belongs to no row, such as a refused Touch ID.
  std::optional<std::int64_t> row;
  K kind;
  std::optional<A> action;
  std::optional<A> second;
};

// The table is written by hand, with codes running from 0 to 52 without a gap. A case added to
// CodesSyncFailure is checked only once it has an entry here, since nothing compares the table
// with the type itself. Two entries come from functions instead of a named case: code 44 from
// F::unexpected and code 45 from F::engine, which wraps an engine failure with row 100.
std::vector<Row> everyCase() {
  return {
      {{F::Offline{2, "no route"}}, 0, 1, K::transient, none, none},
      {{F::ServerError{503, kMarch4, 60}}, 1, 2, K::transient, A::tryNow, none},
      {{F::EmailUnverified{"j•••@example.com"}}, 2, 4, K::problem, A::sendLinkAgain, none},
      {{F::Removed{"Studio", kMarch4, 9, "0a1b2c3d"}}, 3, 6, K::cleared, A::approveFromAnotherMac, A::useRecoveryKey},
      {{F::WaitingForApproval{"Studio", "r1", 12}}, 4, 8, K::step, A::useRecoveryKey, none},
      {{F::RequestExpired{"r1"}}, 5, 9, K::step, A::askAgain, none},
      {{F::RequestDenied{"r1"}}, 6, 10, K::step, A::askAgain, none},
      {{F::WordsMismatchOnTrusted{"r1"}}, 7, 11, K::step, A::deny, none},
      {{F::WrongRecoveryKey{"j•••@example.com", 4}}, 8, 13, K::step, A::switchAccount, none},
      {{F::RecoveryProofFailed{"j•••@example.com", 2, 5}}, 9, 13, K::step, A::switchAccount, none},
      {{F::ReplacedRecoveryKey{kMarch4, 7}}, 10, 14, K::step, A::edit, none},
      {{F::RecoveryRateLimited{kMarch4, "5 per hour"}}, 11, 15, K::step, none, none},
      {{F::StoreUnreadableSyncing{"bad tag", "vault.bad"}}, 12, 17, K::cleared, A::showTheFile, none},
      {{F::StoreUnreadableOffline{"bad tag", "vault.bad"}}, 13, 18, K::cleared, A::tryNow, none},
      {{F::LogMismatch{8, 5}}, 14, 23, K::problem, A::copyDiagnostics, none},
      {{F::Throttled{61}}, 15, 26, K::transient, none, none},
      {{F::RotationRunning{3, 10, 20}}, 16, 28, K::transient, none, none},
      {{F::VaultReset{"Studio", kMarch4, 11}}, 17, 29, K::cleared, A::setUpAgain, none},
      {{F::ResetUnsigned{kMarch4}}, 18, 39, K::problem, A::removeFromThisMac, A::setUpAgainFromThisMac},
      {{F::RecoveryReplaces{"v1", 2}}, 19, 40, K::step, A::continueRecovery, A::cancel},
      {{F::RecoveryJoinRebuilt{"head moved", 2}}, 20, 42, K::step, none, none},
      {{F::RemovedByRecovery{"Air", kMarch4, 12}}, 21, 43, K::cleared, A::setUpThisMacAgain, A::resetByEmail},
      {{F::OpRefused{"bad field", "i1"}}, 22, 46, K::problem, A::copyDiagnostics, none},
      {{F::RowQuota{kMarch4}}, 23, 47, K::problem, none, none},
      {{F::FullResync{3, 9, 10, 20}}, 24, 48, K::transient, none, none},
      {{F::ResyncLeftovers{2}}, 25, 49, K::problem, A::review, none},
      {{F::OpGone{"i1"}}, 26, 50, K::problem, A::review, none},
      {{F::ApprovalChanged{"r1"}}, 27, 53, K::step, A::deny, none},
      {{F::ApprovalUsed{"r1", kMarch4}}, 28, 54, K::step, none, none},
      {{F::WordsMismatchOnNew{"r1"}}, 29, 55, K::step, A::startAgain, none},
      {{F::OpReused{"o1", "/v1/items"}}, 30, 56, K::problem, A::copyDiagnostics, none},
      {{F::OutcomeLost{"o1", 3, 1}}, 31, 57, K::silent, none, none},
      {{F::RotationDeferred{"i1", 4, 2, 3, "timeout"}}, 32, 58, K::problem, A::showDetails, none},
      {{F::RotationIncomplete{"i1", 2}}, 33, 59, K::problem, A::deleteDamagedCode, none},
      {{F::ResetScheduled{kMarch4, kMarch4 + 86400}}, 34, 60, K::problem, A::cancelReset, none},
      {{F::ResetCancelled{"Studio"}}, 35, 61, K::problem, none, none},
      {{F::ImportImpossible{"scrypt N 2^30"}}, 36, 62, K::step, A::chooseAnotherFile, none},
      {{F::RecoveryInProgress{kMarch4}}, 37, 63, K::problem, A::resetByEmail, none},
      {{F::LogIncomplete{4, 6, 9, kMarch4, 2}}, 38, 64, K::transient, A::tryNow, none},
      {{F::HistoryUnreadable{"hash"}}, 39, 17, K::problem, A::tryNow, none},
      {{F::KeychainNotSigned{"-34018"}}, 40, 20, K::problem, A::openDownloadPage, none},
      {{F::SavingFailed{"sync held", "cache", ", retry"}}, 41, 70, K::problem, A::tryNow, none},
      {{F::KeychainFailed{"-25308"}}, 42, 71, K::problem, A::tryNow, none},
      {{F::TouchIDRefused{"cancelled"}}, 43, none, K::problem, A::tryAgain, none},
      {F::unexpected("x refused", "y"), 44, none, K::problem, A::tryAgain, none},
      {F::engine(SyncFailure{100, "s", std::nullopt, "w", "y", "", std::nullopt, std::nullopt, std::nullopt}), 45, 100, K::problem, none, none},
      {{F::SignedOut{}}, 46, 3, K::cleared, A::signIn, none},
      {{F::RemovalUnsigned{}}, 47, 7, K::problem, A::copyDiagnostics, none},
      {{F::RecoveryKeyTypo{}}, 48, 12, K::step, A::edit, none},
      {{F::RecoveryKeyNewer{}}, 49, 12, K::step, A::update, none},
      {{F::UpdateRequired{}}, 50, 27, K::problem, A::update, none},
      {{F::VaultExists{}}, 51, 30, K::problem, A::bringCodesIn, none},
      {{F::RecoveryJoinNotCommitted{}}, 52, 41, K::step, A::showNewKey, none},
  };
}

// Walks the table once and holds each entry to its expected values, then to rules that tie the
// kind to the texts: a silent failure has an empty message, and a named cleared one has a title
// and a detail for the pane.
TEST(CodesSyncFailureTest, EveryCaseHasItsRowKindActionsAndAFullLogLine) {
  std::set<int> codes;
  for (const auto& c : everyCase()) {
    // The log line doubles as the trace text, so a failed expectation inside the loop names the
    // entry it came from.
    const std::string line = c.failure.logLine();
    SCOPED_TRACE(line);
    codes.insert(c.failure.code());
    EXPECT_EQ(c.failure.code(), c.code);
    EXPECT_EQ(c.failure.row(), c.row);
    EXPECT_EQ(c.failure.kind(), c.kind);
    EXPECT_EQ(c.failure.action(), c.action);
    EXPECT_EQ(c.failure.secondaryAction(), c.second);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // It stops before the closing bracket because some lines carry on after it: code 38 ends in
    // "), retry 2 failed".
    EXPECT_EQ(line.rfind("Halvo Codes: " + c.failure.logReason() + " (" + c.failure.logDetail(), 0), 0u);
    // Only the silent case says nothing to the person.
    EXPECT_EQ(c.failure.message(kMarch4, kUTC).empty(), c.kind == K::silent);
    // Exactly the named cleared cases have the cleared pane's texts.
    const bool cleared = c.kind == K::cleared && !c.failure.engineFailure();
    // A wrapped engine failure can be of kind cleared and still have no pane texts, which is why
    // it is excluded above. The one in this table is a problem, so the test of row 17 further down
    // is what covers that.
    EXPECT_EQ(c.failure.clearedTitle().has_value(), cleared);
    EXPECT_EQ(c.failure.clearedDetail(kUTC).has_value(), cleared);
  }
  // The set drops repeats, so its size equals the table's only if no two entries returned the same
  // code.
  EXPECT_EQ(codes.size(), everyCase().size()) << "two cases share a code";
}

// Waiting times are shown in whole minutes, rounded up and never below one, so a sentence doesn't
// promise a retry too early or "in 0 min".
TEST(CodesSyncFailureTest, WaitingTimesCountFromNowAndRoundUp) {
  // The current time is passed to message() as an argument, so the deadlines below are offsets
  // from a fixed moment and the test needs no clock.
  const CodesSyncDate now = kMarch4;
  struct Case {
    F failure;
    std::string sentence;
  };
  // Throttled holds a duration in seconds: 60 gives 1 minute, 61 already gives 2, and 0 is raised
  // to 1. RecoveryRateLimited holds a moment: 90 seconds ahead is 1.5 minutes and becomes 2, while
  // 90 seconds ago has passed and becomes 1.
  for (const auto& c : std::vector<Case>{
           {{F::ServerError{503, now - 300, 0}}, "Sync paused. Trying again in 1 min"},
           {{F::ServerError{503, now + 61, 61}}, "Sync paused. Trying again in 2 min"},
           {{F::Throttled{0}}, "This Mac is syncing too often. Halvo will try again in 1 minute."},
           {{F::Throttled{60}}, "This Mac is syncing too often. Halvo will try again in 1 minute."},
           {{F::Throttled{61}}, "This Mac is syncing too often. Halvo will try again in 2 minutes."},
           {{F::Throttled{600}}, "This Mac is syncing too often. Halvo will try again in 10 minutes."},
           {{F::RecoveryRateLimited{now + 90, "x"}}, "Too many recovery attempts. Try again in 2 minutes."},
           {{F::RecoveryRateLimited{now - 90, "x"}}, "Too many recovery attempts. Try again in 1 minute."},
       })
    EXPECT_EQ(c.failure.message(now, kUTC), c.sentence);
}

// These sentences name fixed moments instead of waiting times, so passing 0 as the current time
// has no effect on the expected text.
TEST(CodesSyncFailureTest, DatesFollowTheLocaleAndTheTimeZone) {
  const F reset{F::ResetScheduled{kMarch4, kMarch4 + 2 * 86400}};
  EXPECT_EQ(reset.message(0, kUTC),
            "A reset of your codes was requested by email on 4 Mar. It happens on 6 Mar at 10:15 unless you cancel.");
  // The same moment in another place: 10:15 UTC is 5:15 in New York, five hours behind, and the
  // month now comes before the day.
  const std::string us = reset.message(0, {"en_US", "America/New_York"});
  // The search ends at the minutes, so whatever the locale puts after them is left open.
  EXPECT_NE(us.find("on Mar 4. It happens on Mar 6 at 5:15"), std::string::npos) << us;
  // Late in the evening in UTC is already the next day further east.
  const F removed{F::Removed{"Studio", kMarch4 + 13 * 3600, 9, "0a1b2c3d"}};
  // Thirteen hours after 10:15 is 23:15, still the same day in UTC.
  EXPECT_EQ(removed.message(0, kUTC),
            "Studio removed this Mac from sync. That was on 4 Mar, and this Mac's copy was cleared. Approve this Mac "
            "again from Studio, or use your recovery key.");
  // Tokyo is nine hours ahead, which turns 23:15 into 08:15 on the next day.
  EXPECT_NE(removed.message(0, {"en_GB", "Asia/Tokyo"}).find("on 5 Mar,"), std::string::npos);
  // The pane splits the message in two: this title, a full stop and a space, then the detail below
  // give the whole sentence above. A change of wording has to keep the two in step.
  EXPECT_EQ(removed.clearedTitle(), "Studio removed this Mac from sync");
  EXPECT_EQ(removed.clearedDetail(kUTC),
            "That was on 4 Mar, and this Mac's copy was cleared. Approve this Mac again from Studio, or use your recovery "
            "key.");
  EXPECT_EQ((F{F::RecoveryInProgress{kMarch4}}).message(0, kUTC),
            "Someone is using your recovery key to set up a device. Changes on this Mac wait until 10:15. If that isn't "
            "you, reset your codes by email.");
  // Log texts are always in UTC, whatever the place.
  EXPECT_EQ((F{F::ResetUnsigned{kMarch4}}).logLine(),
            "Halvo Codes: vault reset unsigned (marker 2025-03-04T10:15:00Z, sync paused)");
  // A time of 0 is a real moment and is printed as one, not treated as missing.
  EXPECT_EQ((F{F::ApprovalUsed{"ab12cd34", 0}}).logDetail(), "request ab12cd34 already reviewed at 1970-01-01T00:00:00Z");
}

// Sentences group digits by the person's locale, while log texts keep plain digits so that they
// read the same everywhere.
TEST(CodesSyncFailureTest, CountsAreGroupedInThePersonsLocaleAndPluralsFollowTheCount) {
  {
    // The inner block limits how long this locale object lives. The checks after it use either
    // small counts or log texts, so none of them depends on digit grouping.
    platform::testing::ScopedLocale english("en_US");
    EXPECT_EQ((F{F::ResyncLeftovers{1234}}).message(0),
              "1,234 codes on this Mac are no longer in your account (deleted on another device, or never synced). Halvo "
              "set them aside.");
    // Only the last two values, 1500 and 20000, reach the sentence.
    EXPECT_EQ((F{F::FullResync{1, 2, 1500, 20000}}).message(0),
              "This Mac was away a long time. Downloading all your codes again (1,500 of 20,000).");
  }
  // With a count of one the verb and the pronoun change along with the noun: "is" for "are", "it"
  // for "them".
  EXPECT_EQ((F{F::ResyncLeftovers{1}}).message(0),
            "1 code on this Mac is no longer in your account (deleted on another device, or never synced). Halvo set it "
            "aside.");
  EXPECT_EQ((F{F::ResyncLeftovers{1}}).logReason(), "full resync set aside 1 local item");
  // The count that reads 1,234 in the sentence stays 1234 here.
  EXPECT_EQ((F{F::ResyncLeftovers{1234}}).logReason(), "full resync set aside 1234 local items");
  EXPECT_EQ((F{F::Offline{1, "no route"}}).logDetail(), "offline: no route, 1 change waiting");
  // Zero takes the plural; only exactly one is singular.
  EXPECT_EQ((F{F::Offline{0, "no route"}}).logDetail(), "offline: no route, 0 changes waiting");
  EXPECT_EQ((F{F::RecoveryReplaces{"v1", 1}}).logDetail(), "vault v1, 1 device will be removed");
}

TEST(CodesSyncFailureTest, LogLinesCloseAsEachCaseSays) {
  // Without an HTTP status the reason is a timeout; with one, as in the next check, the status is
  // printed instead. The last value is the number of seconds in "retry in 30 s".
  EXPECT_EQ((F{F::ServerError{std::nullopt, 0, 30}}).logLine(),
            "Halvo Codes: push failed (timed out reaching sync.halvo.app, retry in 30 s)");
  EXPECT_EQ((F{F::ServerError{503, 0, 30}}).logLine(), "Halvo Codes: push failed (HTTP 503 from sync.halvo.app, retry in 30 s)");
  const std::string incomplete = (F{F::LogIncomplete{4, 6, 9, kMarch4, 2}}).logLine();
  EXPECT_EQ(incomplete, "Halvo Codes: log incomplete (pinned seq 4, received to 6, head 9, more false), retry 2 failed");
  // The retry count belongs after the bracket. Adding the closing bracket at the very end as well
  // would give two.
  EXPECT_EQ(std::count(incomplete.begin(), incomplete.end(), ')'), 1);
  EXPECT_EQ((F{F::HistoryUnreadable{"hash"}}).logLine(),
            "Halvo Codes: stored log failed its check (hash), set aside, sync paused");
  // The third value follows the bracket exactly as given, so it has to bring its own comma and
  // space.
  EXPECT_EQ((F{F::SavingFailed{"sync held", "cache", ", will retry"}}).logLine(),
            "Halvo Codes: sync held (cache), will retry");
  SyncFailure engine;
  engine.what = "w";
  engine.why = "y";
  engine.tail = " [t]";
  EXPECT_EQ(F::engine(engine).logLine(), "Halvo Codes: w (y) [t]");
  // This case is silent to the person, so the log line is where its counts can be read: 3 ok and 1
  // merged, in a second pair of brackets.
  const F lost{F::OutcomeLost{"o1", 3, 1}};
  EXPECT_EQ(lost.logLine(), "Halvo Codes: replay outcome lost (op o1) (verified by pull: 3 ok, 1 merged)");
}

// A wrapped failure keeps the engine's own sentence and row, while its kind is worked out from
// them and its action is translated to the screens' type.
TEST(CodesSyncFailureTest, EngineFailuresTakeEverythingFromTheWrappedFailure) {
  SyncFailure f;
  f.row = 17;
  f.sentence = "engine sentence";
  f.what = "w";
  f.why = "y";
  // The engine's short form has no counterpart of its own among the expected actions; it comes out
  // as plain useRecoveryKey.
  f.action = SyncAction::useRecoveryKeyShort;
  const F wrapped = F::engine(f);
  EXPECT_EQ(wrapped.message(0), "engine sentence");
  EXPECT_EQ(wrapped.kind(), K::cleared);  // row 17 from the engine, but a named history failure is a problem
  EXPECT_EQ((F{F::HistoryUnreadable{"y"}}).kind(), K::problem);
  EXPECT_EQ(wrapped.action(), A::useRecoveryKey);
  EXPECT_EQ(wrapped.secondaryAction(), std::nullopt);
  // Kind cleared alone doesn't promise pane texts, so a caller has to cope with both of these
  // being empty.
  EXPECT_EQ(wrapped.clearedTitle(), std::nullopt);
  EXPECT_EQ(wrapped.clearedDetail(), std::nullopt);
  EXPECT_EQ(wrapped.row(), 17);
}

// Each comparison changes one thing against the same base, so a field left out of the equality
// shows up by itself.
TEST(CodesSyncFailureTest, EqualityLooksAtEveryField) {
  const F a{F::Removed{"Studio", kMarch4, 9, "0a1b2c3d"}};
  EXPECT_EQ(a, (F{F::Removed{"Studio", kMarch4, 9, "0a1b2c3d"}}));
  EXPECT_NE(a, (F{F::Removed{"Studio", kMarch4, 9, "ffffffff"}}));
  // Half a second is enough to differ: dates keep their fraction and are compared without
  // rounding.
  EXPECT_NE(a, (F{F::Removed{"Studio", kMarch4 + 0.5, 9, "0a1b2c3d"}}));
  // The shared values agree, so it is the case itself that sets these two apart.
  EXPECT_NE((F{F::WrongRecoveryKey{"a", 1}}), (F{F::RecoveryProofFailed{"a", 1, 1}}));
}

}  // namespace
}  // namespace halvo
