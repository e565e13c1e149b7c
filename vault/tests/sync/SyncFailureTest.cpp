// The failure record's line, the catalogue's number rules, the buttons' titles, the time
// words, the model name and the stored log's integrity texts.
#include <gtest/gtest.h>

#include "vault/VaultBytes.hpp"
#include "vault/VaultStoreError.hpp"
#include "vault/sync/SyncFailure.hpp"

using namespace halvo;

TEST(SyncFailureRecord, LinesAndEquality) {
  // The 3 is the number of entries after the pin and the 40 is the pin's seq. Both appear in the
  // line, behind the catalogue's row number.
  auto f = SyncFailure::storedLogUntrusted({SyncLogIntegrity::Case::suffixAfterPin, 3, 40, std::nullopt, {}});
  EXPECT_EQ(f.description(),
            "row 17: Halvo Codes: stored log failed its check (3 entries after the pin at seq 40), set aside, sync paused");
  EXPECT_TRUE(SyncFailure::offline(-1009).description().ends_with(")"));
  auto a = SyncFailure::throttled(30), b = a;
  // The retry time takes part in equality, so two throttled failures that differ in nothing else
  // are not the same.
  b.retryAtMs = 1;
  EXPECT_NE(a, b);
  EXPECT_EQ(syncActionFromTitle("Continue"), SyncAction::continueRecovery);
  // Titles are matched whole: one that begins with another must not be taken for it. A title
  // outside the table gives no action.
  EXPECT_NE(syncActionFromTitle("Use recovery key"), syncActionFromTitle("Use recovery key instead"));
  EXPECT_FALSE(syncActionFromTitle("Try Now"));
  EXPECT_EQ(toString(SyncAction::bringCodesIn), "Bring this Mac's codes in");
}

TEST(SyncFailureCatalogue, NumberRules) {
  struct Case {
    std::int64_t seconds;
    std::string minutes;
  };
  // Seconds are rounded up to whole minutes and never fall below one: 61 gives 2 and 121 gives 3,
  // while 0 and -5 both give 1. Rounding down would invite a retry that is too early.
  for (const auto& c : std::vector<Case>{{0, "1"}, {-5, "1"}, {59, "1"}, {60, "1"}, {61, "2"}, {121, "3"}, {3600, "60"}}) {
    EXPECT_EQ(SyncFailure::throttled(c.seconds).sentence,
              "This Mac is syncing too often. Halvo will try again in " + c.minutes + " minutes.");
    EXPECT_EQ(SyncFailure::recoveryRateLimited(c.seconds).sentence,
              "Too many recovery attempts. Try again in " + c.minutes + " minutes.");
  }
  // The sentence says 1 minute here, but the reason for the log keeps the number as it was served.
  EXPECT_EQ(SyncFailure::throttled(0).why, "429, retry-after 0");
  EXPECT_EQ(SyncFailure::logMismatch(std::nullopt, std::nullopt, "x").why, "pinned seq none, served seq none: x");
  SyncWords utc{"UTC"};
  auto noFree = SyncFailure::rowLimit(std::nullopt, utc);
  EXPECT_TRUE(noFree.sentence.ends_with("a year after deletion."));
  EXPECT_EQ(noFree.why, "limit_rows, rowsFreeAt unknown");
  // Seven codes have arrived although the total was given as 5. The total is raised to the count,
  // so the text reads 7 of 7 and not 7 of 5. An unknown total stays unknown in the reason.
  auto resync = SyncFailure::fullResync(10, 99, 7, 5);
  EXPECT_EQ(resync.sentence, "This Mac was away a long time. Downloading all your codes again (7 of 7).");
  EXPECT_EQ(resync.why, "cursor 10 below horizon 99, 7/7");
  EXPECT_EQ(SyncFailure::fullResync(10, 99, 7, std::nullopt).why, "cursor 10 below horizon 99, 7/unknown");
  Bytes id(16, 3);
  // Without a rev the reason leaves out the parenthesis instead of printing a placeholder.
  EXPECT_EQ(SyncFailure::changeSetAside(id, std::nullopt).why, "item " + shortHashHex(id) + " deleted in the account before this Mac's change");
  EXPECT_EQ(SyncFailure::changeSetAside(id, 4).why, "item " + shortHashHex(id) + " deleted in the account (rev 4) before this Mac's change");
  EXPECT_TRUE(SyncFailure::setAsideSentence(1).starts_with("1 code on this Mac is no longer"));
  EXPECT_TRUE(SyncFailure::setAsideSentence(0).ends_with("Halvo set them aside."));
  // A time before 1970 counts as 0, which is 19:00 on 31 December 1969 in New York but 1 January
  // in UTC. The date in the sentence therefore proves that the zone given to the words is used.
  // Without an execution time the text falls back to 72 hours after the warning email.
  SyncPendingReset reset{-1, std::nullopt};
  auto explained = reset.explanation(SyncWords{"America/New_York"});
  EXPECT_EQ(explained.sentence,
            "A reset of your codes was requested by email on 31 Dec. It happens 72 hours after the warning email unless you cancel.");
  EXPECT_EQ(explained.why, "execute after warning");
  EXPECT_EQ(SyncFailure::pushOpGone(id).row, SyncFailure::changeSetAside(id, 1).row);
}

TEST(SyncWordsAndModel, FixedLocaleClampedTimes) {
  SyncWords utc{"UTC"};
  // Negative times are raised to 0 before they are formatted.
  EXPECT_EQ(utc.text(-5, "d MMM HH:mm"), "1 Jan 00:00");
  EXPECT_EQ(utc.text(9007199254740991 + 10, "HH:mm"), utc.text(9007199254740991, "HH:mm"));
  EXPECT_EQ(utc.text(13 * 3600 * 1000, "HH:mm"), "13:00");
  // The name ends at the first parenthesis and the space before it is trimmed. If nothing is left,
  // as with "(only)", it falls back to "Mac".
  EXPECT_EQ(macModelNameFrom(std::string("MacBook Pro (16-inch, 2023)")), "MacBook Pro");
  EXPECT_EQ(macModelNameFrom(std::string(" ThinkPad\tX1\n")), "ThinkPadX1");  // control characters go
  EXPECT_EQ(macModelNameFrom(std::string("(only)")), "Mac");
  EXPECT_EQ(macModelNameFrom(std::string(80, 'a')), std::string(64, 'a'));
  std::string accented;  // "e" and a combining acute: one character of two code points
  // Each round adds three bytes, one for the letter and two for the accent. The cut at 64
  // characters therefore keeps 192 of the 210 bytes.
  for (int i = 0; i < 70; ++i) accented += "e\xcc\x81";
  EXPECT_EQ(macModelNameFrom(accented), accented.substr(0, 64 * 3));
  EXPECT_EQ(macModelNameFrom(std::nullopt), "Mac");
  // This one asks the machine that runs the test, so nothing more than a non-empty name can be
  // expected.
  EXPECT_FALSE(macModelName().empty());
}

// Without a product name, the hardware model identifier names the model by its first
// matching prefix, in the table's order; anything else is "Mac".
TEST(SyncWordsAndModel, WithoutAProductNameTheHardwareModelNamesIt) {
  struct Case {
    std::optional<std::string> product, hardware;
    std::string said;
  };
  // Longer prefixes have to come before the shorter ones they contain: MacBookPro before MacBook,
  // and iMacPro before iMac. A product name that is not valid UTF-8 is dropped whole, not
  // repaired, and the hardware model decides. The row with the zero byte gives its length, 9,
  // because the string would otherwise end at that byte and the test would never see what follows
  // it.
  for (const auto& c : std::vector<Case>{
           {std::nullopt, "MacBookPro18,3", "MacBook Pro"},
           {std::nullopt, "MacBookAir10,1", "MacBook Air"},
           {std::nullopt, "MacBook10,1", "MacBook"},
           {std::nullopt, "Macmini9,1", "Mac mini"},
           {std::nullopt, "MacPro7,1", "Mac Pro"},
           {std::nullopt, "iMacPro1,1", "iMac Pro"},  // not "iMac"
           {std::nullopt, "iMac21,1", "iMac"},
           {std::nullopt, "Mac14,3", "Mac"},
           {std::nullopt, std::nullopt, "Mac"},  // unreadable
           {std::string(" (2023)"), "Macmini9,1", "Mac mini"},  // a product name of nothing but a parenthesis
           {std::string("MacBook Pro (16-inch, 2023)"), "iMac21,1", "MacBook Pro"},  // the product name first
           {std::string("Mac\xff\xfe Studio"), "Macmini9,1", "Mac mini"},  // not UTF-8: no product name
           {std::string("Mac\xc3"), "iMac21,1", "iMac"},                    // cut inside a character
           {std::string("Mac\xc2\x85 Studio\xe2\x80\xa8"), "iMac21,1", "Mac Studio"},  // a C1 control, a line separator
           {std::string("Caf\xc3\xa9\0junk", 9), "iMac21,1", "Caf\xc3\xa9"},  // up to the first zero byte
       }) {
    SCOPED_TRACE(c.hardware.value_or("unreadable"));
    EXPECT_EQ(macModelNameFrom(c.product, c.hardware), c.said);
  }
}

TEST(SyncLogIntegrityTexts, EveryCase) {
  using C = SyncLogIntegrity::Case;
  // What the first number means depends on the case: a count of entries for noPin, the place of
  // the failing entry for unreadable. The second is the pin's seq. The empty optional is the seq
  // at which the log ends, printed as "none".
  EXPECT_EQ((SyncLogIntegrity{C::endsBeforePin, 0, 9, std::nullopt, {}}).description(),
            "stored log ends at seq none before the pin at seq 9");
  EXPECT_EQ((SyncLogIntegrity{C::noPin, 3, 0, std::nullopt, {}}).description(), "3 entries without a pin");
  EXPECT_EQ((SyncLogIntegrity{C::unreadable, 2, 0, std::nullopt, "label is not halvo/v1/log-entry"}).description(),
            "entry 2 failed: label is not halvo/v1/log-entry");
  EXPECT_EQ((SyncLogIntegrity{C::openGroupAtPin, 0, 4, std::nullopt, {}}).description(), "pin at seq 4 inside an open group");
}

// This Mac's own vault that would not go after its codes were folded in: a keychain that
// refused says so in its own words, anything else is "not removed yet".
TEST(SyncFailureCatalogue, AnOwnVaultNotRemovedSaysWhy) {
  // Wraps a key store result as the vault store would report it. The operation's name, "delete
  // binding", has to turn up again at the end of each keychain reason.
  auto keychain = [](KeyStoreWriteResult result) { return VaultStoreError::keychain({"delete binding", result}); };
  struct Case {
    const char* name;
    VaultStoreError error;
    std::int64_t row;
    std::string what, why;
  } cases[] = {
      {"locked", keychain(KeyStoreWriteResult::locked()), SyncFailure::keychainLocked("x").row,
       SyncFailure::keychainLocked("x").what, SyncFailure::keychainLocked("remove this Mac's own vault: delete binding").why},
      {"not entitled", keychain(KeyStoreWriteResult::missingEntitlement()), SyncFailure::keychainNotEntitled("x").row,
       SyncFailure::keychainNotEntitled("x").what,
       SyncFailure::keychainNotEntitled("remove this Mac's own vault: delete binding").why},
      {"refused", keychain(KeyStoreWriteResult::failed(-25308)), 71, "keychain refused",
       "OSStatus -25308, remove this Mac's own vault: delete binding"},
      {"busy", VaultStoreError::busy("fold"), 70, "this Mac's own vault not removed yet",
       VaultStoreError::busy("fold").description()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const SyncFailure f = SyncFailure::ownVaultNotRemoved(c.error);
    EXPECT_EQ(f.row, c.row);
    EXPECT_EQ(f.what, c.what);
    EXPECT_EQ(f.why, c.why);
    EXPECT_EQ(f.tail, "");
  }
}
