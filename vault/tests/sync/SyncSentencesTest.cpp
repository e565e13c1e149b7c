// The sync screens' sentences: counts, the word after a count, stages, fallbacks for
// missing names and the last-synced text.
#include <gtest/gtest.h>

#include <limits>

#include "vault/sync/SyncSentences.hpp"

namespace halvo {
namespace {

// Pins the exact English text of the sync sentences and the numeric values behind the progress
// stages. The sentence tests compare complete strings, so a changed comma or plural fails here.
// The last-synced test passes in its own current time and locale, so its results don't depend on
// when it runs. The stage checks share one template, run once per progress type with the number of
// stages expected of it.
TEST(SyncSentences, CountsAndTheirVerb) {
  struct Row {
    // Zero and absent are different inputs: syncOnSentence(0) says "0 codes are",
    // accountHasCodesSentence(0) leaves out its closing sentence, and newMacSentence with nullopt
    // drops the number. Grouping differs too: 1234 codes read "1,234", while 1234 Macs read
    // "1234".
    std::string got, want;
  } rows[] = {
      {syncOnSentence(1), "1 code is encrypted and synced. To add another Mac, sign in to Halvo there and approve it from here."},
      {syncOnSentence(0), "0 codes are encrypted and synced. To add another Mac, sign in to Halvo there and approve it from here."},
      {syncOnSentence(1234), "1,234 codes are encrypted and synced. To add another Mac, sign in to Halvo there and approve it from here."},
      {newMacSentence(1), "Your 1 code is encrypted. Another Mac you're signed in on can approve this one, or your recovery key opens them."},
      {newMacSentence(std::nullopt), "Your codes are encrypted. Another Mac you're signed in on can approve this one, or your recovery key opens them."},
      {accountHasCodesSentence(0), "Your account already has codes from another Mac. Approve this Mac from there, or use your recovery key."},
      {accountHasCodesSentence(3), "Your account already has codes from another Mac. Approve this Mac from there, or use your recovery key. This Mac's 3 codes are added to them."},
      {approvedSentence("Studio", 1), "Studio approved this Mac. Your 1 code is here."},
      {recoveryAcceptedSentence(2), "Recovery key accepted. Your 2 codes are on this Mac."},
      {syncedOnMacsSentence(1), "Synced on 1 Mac, end-to-end encrypted"},
      {syncedOnMacsSentence(1234), "Synced on 1234 Macs, end-to-end encrypted"},
      {checkWordsSentence(std::nullopt), "Check that these same 4 words are on your other Mac, then approve there."},
      {checkWordsSentence("Studio"), "Check that these same 4 words are on Studio, then approve there."},
      {syncPausedSentence(std::nullopt), "Nothing was deleted. Sync is paused, so your other Macs keep their codes. Bring them back from another Mac, or with your recovery key."},
      {resetByEmailSentence(std::nullopt), "Halvo emails a link to your account's address. If you confirm there, every code and password in your account is deleted 72 hours later, unless you or one of your Macs cancels it."},
  };
  for (const auto& r : rows) EXPECT_EQ(r.got, r.want);
}

TEST(SyncSentences, ProgressByStage) {
  using T = CodesTurnOnProgress;
  using R = CodesResumeProgress;
  // The extra parentheses keep the macro from splitting its arguments at the commas inside the
  // braces. The numbers after the stage are the total, then how many are encrypted, then how many
  // are uploaded.
  EXPECT_EQ((T{T::Stage::creatingKeys, 5, 0, 0}.sentence()), "Turning on sync: creating your keys");
  EXPECT_EQ((T{T::Stage::encrypting, 1200, 40, 0}.sentence()), "Turning on sync: encrypting 40 of 1,200");
  EXPECT_EQ((T{T::Stage::uploading, 5, 5, 3}.sentence()), "Turning on sync: uploading 3 of 5");
  // Compares the two stages with each other, so the line must not change between saving the key
  // and finishing; the wording itself isn't pinned here.
  EXPECT_EQ((T{T::Stage::savingKey, 5, 5, 5}.sentence()), (T{T::Stage::done, 5, 5, 5}.sentence()));
  EXPECT_EQ((R{R::Stage::checking, 0, 0, 0}.sentence()), "Turning sync back on: checking your account");
  // A total of 0 gives the sentence without numbers, not "0 of 0".
  EXPECT_EQ((R{R::Stage::sending, 0, 0, 0}.sentence()), "Turning sync back on: sending your changes");
  // The sent count is capped at the total: 12 sent of 10 reads "10 of 10".
  EXPECT_EQ((R{R::Stage::sending, 10, 12, 0}.sentence()), "Turning sync back on: sending 10 of 10 changes");
  // The noun follows the total, not the sent count, hence "0 of 1 change".
  EXPECT_EQ((R{R::Stage::sending, 1, 0, 0}.sentence()), "Turning sync back on: sending 0 of 1 change");
  EXPECT_EQ((R{R::Stage::receiving, 0, 0, 0}.sentence()), "Turning sync back on: getting changes from your account");
  EXPECT_EQ((R{R::Stage::receiving, 0, 0, 1234}.sentence()),
            "Turning sync back on: getting changes from your account (1,234 so far)");
}

TEST(SyncSentences, LastSynced) {
  // Both are in milliseconds; a day is 24 × 3,600 × 1,000.
  const std::int64_t now = 1'767'225'600'000, day = 86'400'000;
  struct Case {
    std::optional<std::int64_t> last;
    const char* text;
  };
  // The rows sit on the edges between units: 59 seconds is still "just now" and 60 is a minute. A
  // time 5 seconds ahead of now also reads "just now". Years are whole ones, so 800 days gives 2.
  const Case cases[] = {
      {std::nullopt, "Not synced yet"},
      {now - 59'000, "Last synced just now"},
      {now + 5'000, "Last synced just now"},
      {now - 60'000, "Last synced 1 minute ago"},
      {now - 2 * 3'600'000, "Last synced 2 hours ago"},
      // One of a unit that has a name reads by it; more are counted.
      {now - day, "Last synced yesterday"},
      {now - 2 * day, "Last synced 2 days ago"},
      {now - 7 * day, "Last synced last week"},
      {now - 14 * day, "Last synced 2 weeks ago"},
      {now - 30 * day, "Last synced last month"},
      {now - 365 * day, "Last synced last year"},
      {now - 800 * day, "Last synced 2 years ago"},
  };
  for (const auto& c : cases) EXPECT_EQ(lastSyncedSentence(c.last, now, "en_GB"), c.text);
  // In the locale given: its own words, also for offsets English counts.
  EXPECT_EQ(lastSyncedSentence(now - 7 * day, now, "de_DE"), "Last synced letzte Woche");
  EXPECT_EQ(lastSyncedSentence(now - 2 * day, now, "de_DE"), "Last synced vorgestern");
  // German has a single word for two days ago but none for three, so this one falls back to the
  // counted form.
  EXPECT_EQ(lastSyncedSentence(now - 3 * day, now, "de_DE"), "Last synced vor 3 Tagen");
}

// Each stage converts back from its raw value in the order declared; anything outside
// 0 … count − 1 is no stage.
template <class Progress>
void expectStagesRoundTrip(std::size_t count) {
  using Stage = typename Progress::Stage;
  // Must be an ASSERT: it leaves the helper on a mismatch, before the loop could index past the
  // end of allStages. The calling test still goes on to its next type.
  ASSERT_EQ(Progress::allStages.size(), count);
  for (std::size_t i = 0; i < count; ++i) {
    EXPECT_EQ(static_cast<std::size_t>(Progress::allStages[i]), i);
    EXPECT_EQ(Progress::stageFrom(static_cast<std::int64_t>(i)), std::optional<Stage>(Progress::allStages[i]));
  }
  // -1 and count are the nearest values outside the range. The two extremes catch a narrowing cast
  // made before the range check: the int64 minimum cut to 32 bits is 0, which would pass as the
  // first stage.
  for (std::int64_t outside : {std::int64_t{-1}, static_cast<std::int64_t>(count), std::numeric_limits<std::int64_t>::min(),
                               std::numeric_limits<std::int64_t>::max()})
    EXPECT_EQ(Progress::stageFrom(outside), std::nullopt) << outside;
}

TEST(SyncSentences, StagesFromTheirRawValues) {
  // Adding or removing a stage means changing its count here.
  expectStagesRoundTrip<CodesTurnOnProgress>(5);
  expectStagesRoundTrip<CodesResumeProgress>(3);
  expectStagesRoundTrip<CodesRecoveryProgress>(7);
  // The round trip compares positions only, so stages reordered in both the enum and allStages
  // would still pass; these lines tie the ends to named stages.
  EXPECT_EQ(CodesRecoveryProgress::allStages.front(), CodesRecoveryProgress::Stage::checkingKey);
  EXPECT_EQ(CodesRecoveryProgress::allStages.back(), CodesRecoveryProgress::Stage::done);
  EXPECT_EQ(CodesTurnOnProgress::allStages.back(), CodesTurnOnProgress::Stage::done);
}

}  // namespace
}  // namespace halvo
