// The notice cards in the launched program, from an empty home with the loopback account
// stand-in: the first launch declines the first-run card and signs in by the link the browser
// hands back; at the next
// launch a clicked open shows the codes card and a click on "Add to Home" puts the
// Authenticator on Home; a later clicked open asks how Halvo was found, and "Other" with
// typed words sends the answer with its words and thanks. Screenshots go to $HALVO_ARTIFACT_DIR/screenshots/notices/.
#include <gtest/gtest.h>

#include <chrono>

#include "app/tests/NewcomerHome.hpp"
#include "platform/KeychainStore.hpp"
#include "quorvokit/QuorvoReviewAsk.hpp"
#include "platform/Paths.hpp"
#include "platform/RunLoop.hpp"
#include "platform/UserDefaults.hpp"
#include "settingkeys/SettingKeys.hpp"

namespace halvo {
namespace {

using namespace std::chrono_literals;
using test::DesktopDriver;
using test::IslandProbe;
using test::LaunchedHalvo;

class NoticesLaunch : public test::NewcomerLaunch {
 protected:
  // The codes card and the how-found question are 470 pt wide, centred under the notch.
  static constexpr int kCardWidth = 470;
  // The review card is 580 pt wide; its controls from its leading edge, and the rows of the
  // stars and the words field from its Send button's middle row, in points.
  static constexpr int kReviewWidth = 580;
  static constexpr int kReviewSend = 460, kFirstStar = 34, kStarPitch = 26, kNameField = 274;
  static constexpr int kStarsAboveSend = -150, kWordsAboveSend = -88;
  // The program reads the codes vault and the review ask's record a moment after it draws
  // the island and says so nowhere a test can see: an open before then offers no card.
  static constexpr std::chrono::milliseconds kVaultReadAfterLaunch{3000}, kReviewReadAfterLaunch{1500};
  void SetUp() override {
    NewcomerLaunch::SetUp();
    folder = "screenshots/notices";
    owesNotices = true;
  }
  int cardLeft() const { return desk->width() / 2 - kCardWidth / 2; }
  int reviewLeft() const { return desk->width() / 2 - kReviewWidth / 2; }
  // A card's rectangle changed from `before` and came to rest.
  bool noticeChangedAndAtRest(int left, int width, int bottom, std::size_t before) const {
    return DesktopDriver::waitFor([&] { return printOf(left, left + width - 1, 0, bottom) != before; }, kChange) &&
           settled(left, left + width - 1, 0, bottom);
  }
  void step(const std::string& name) const { desk->screenshot(name, 320, folder); }
  bool white(int x, int y) const {
    const unsigned p = desk->pixelAt(x, y);
    return ((p >> 16) & 0xFF) > 235 && ((p >> 8) & 0xFF) > 235 && (p & 0xFF) > 235;
  }
  // The middle row of a white (primary) button that covers the card's column x: a white
  // run with the card's black a little above and below it (the white test window under the
  // card is no button); 0 when none is drawn.
  int whiteButtonY(int x, int to = 300) const {
    const auto dark = [&](int y) { return DesktopDriver::dark(desk->pixelAt(x, y)); };
    for (int y = 40; y < to; ++y) {
      if (!white(x, y) || !white(x + 3, y) || !dark(y - 3)) continue;
      int end = y;
      while (end < to && white(x, end + 1)) ++end;
      if (end - y >= 6 && dark(end + 3)) return (y + end) / 2;
      y = end;
    }
    return 0;
  }
  // Lower-case words and spaces, key by key.
  void typeWords(const std::string& text) {
    for (char c : text) desk->chord({c == ' ' ? KeySym(XK_space) : KeySym(XK_a + (c - 'a'))});
  }
  std::unique_ptr<platform::UserDefaults> storedDefaults(platform::RunLoop& loop) const {
    return platform::UserDefaults::standard(platform::Paths(home.path), loop);
  }
  static int count(const std::string& log, const std::string& line) {
    int n = 0;
    for (auto at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++n;
    return n;
  }
  // Brings the pointer away and waits for the notch to close.
  ::testing::AssertionResult closeNotch() {
    IslandProbe island{*desk};
    for (int i = 0; i < 3 && !island.closed(); ++i) {
      desk->moveTo(640, 620);
      if (DesktopDriver::waitFor([&] { return island.closed(); }, 5s)) break;
      desk->chord({XK_Escape});
    }
    if (!DesktopDriver::waitFor([&] { return island.closed(); }, kChange))
      return ::testing::AssertionFailure() << "the notch stayed open";
    return ::testing::AssertionSuccess();
  }
};

TEST_F(NoticesLaunch, TheCodesCardPutsTheAuthenticatorOnHomeAndALaterOpenAsksHowHalvoWasFound) {
  if (!pamWrapperInstalled()) GTEST_SKIP() << "pam_wrapper is not installed";

  // The newcomer's first launch: the first-run card declined, then signed in by the link.
  browserSignInWaiting();
  firstLaunch = LaunchedHalvo::Options::FirstLaunch::declinedNow;
  {
    auto first = launch({signInLink()});
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return keychainItem("halvoAccountSession").has_value(); }, kLaunch))
        << "the sign-in link did not sign in\n" << ended(*first);
    IslandProbe island{*desk};
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.drawn(); }, kLaunch)) << ended(*first);
    ended(*first);
  }
  firstLaunch = LaunchedHalvo::Options::FirstLaunch::answeredEarlier;
  // The person sets the notch to open on clicks, as Settings does: a hover glance offers
  // no card.
  {
    platform::RunLoop loop;
    storedDefaults(loop)->set(Settings::openOnHoverKey, false);
    loop.runUntilIdle();
  }

  auto second = launch();
  IslandProbe island{*desk};
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.drawn(); }, kLaunch)) << ended(*second);
  rest(kVaultReadAfterLaunch);
  ASSERT_TRUE(openIslandWithClick(island)) << ended(*second);
  // The codes card's primary button, "Add to Home", at the card's trailing end.
  const int addX = cardLeft() + 405;
  int addY = 0;
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return (addY = whiteButtonY(addX)) != 0; }, kChange))
      << "no codes card\n" << ended(*second);
  ASSERT_TRUE(settled(cardLeft(), cardLeft() + kCardWidth - 1, 0, addY + 20)) << ended(*second);
  addY = whiteButtonY(addX);
  step("1-codes-card");
  const std::size_t codesCard = printOf(0, desk->width() - 1, 0, 319);
  desk->clickAt(addX, addY);  // Add to Home
  ASSERT_TRUE(DesktopDriver::waitFor(
      [&] { return savedHome().find(R"({"kind":"codes","size":"S"})") != std::string::npos; }, kChange))
      << savedHome() << "\n" << ended(*second);
  ASSERT_TRUE(noticeChangedAndAtRest(0, desk->width(), 319, codesCard)) << "the codes card stayed\n" << ended(*second);
  step("2-added-to-home");

  // A later clicked open asks the one question: its chips lie where the codes card's
  // buttons were, "Other" 28 pt below their middle row.
  ASSERT_TRUE(closeNotch()) << ended(*second);
  // The question's chips cover the panel's middle, where the island probe reads "open": the
  // click is made once the pointer is over the closed notch and the chips are waited for.
  desk->moveTo(island.midX(), 12);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return desk->windowAt(island.midX(), 12) == notchWindow(); }, kChange))
      << ended(*second);
  ASSERT_TRUE(settled(island.midX() - 60, island.midX() + 60, 0, 30)) << ended(*second);
  desk->clickAt(island.midX(), 12);
  const int otherX = cardLeft() + 371, otherY = addY + 28;
  auto chipAt = [&](int x, int y) {
    return countIn(x - 20, x + 20, y - 8, y + 8, [](unsigned p) { return (p & 0xFF) > 40; }) > 20;
  };
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return chipAt(otherX, otherY); }, kChange))
      << "no answer chips\n" << ended(*second);
  ASSERT_TRUE(settled(cardLeft(), cardLeft() + kCardWidth - 1, 0, otherY + 40)) << ended(*second);
  step("3-how-found-asking");
  // "Other" opens the words field; the words typed there go with the answer on Return.
  account.answer("POST", "/feedback/how-found", 200, "{}");
  const std::size_t asking = printOf(cardLeft(), cardLeft() + kCardWidth - 1, 0, otherY + 60);
  desk->clickAt(otherX, otherY);
  ASSERT_TRUE(noticeChangedAndAtRest(cardLeft(), kCardWidth, otherY + 60, asking))
      << "Other opened no words field\n" << ended(*second);
  const std::size_t emptyWords = printOf(cardLeft(), cardLeft() + kCardWidth - 1, 0, otherY + 60);
  typeWords("a podcast");
  ASSERT_TRUE(noticeChangedAndAtRest(cardLeft(), kCardWidth, otherY + 60, emptyWords))
      << "the typed words did not show\n" << ended(*second);
  step("4-how-found-other");
  ASSERT_TRUE(account.requestsTo("POST", "/feedback/how-found").empty()) << "Other alone sent an answer";
  const std::size_t typed = printOf(cardLeft(), cardLeft() + kCardWidth - 1, 0, otherY + 60);
  desk->chord({XK_Return});
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return !account.requestsTo("POST", "/feedback/how-found").empty(); }, kChange))
      << "the answer was not sent\n" << ended(*second);
  const auto sent = account.requestsTo("POST", "/feedback/how-found").front();
  EXPECT_NE(sent.body.find(R"("answer":"other")"), std::string::npos) << sent.body;
  EXPECT_NE(sent.body.find(R"("detail":"a podcast")"), std::string::npos) << sent.body;
  ASSERT_TRUE(noticeChangedAndAtRest(cardLeft(), kCardWidth, otherY + 60, typed)) << "no thanks\n" << ended(*second);
  step("5-how-found-thanks");
  const std::string log = ended(*second);
  EXPECT_EQ(count(log, "Halvo codes card: shown; it will not show again on this Mac"), 1) << log;
  EXPECT_EQ(count(log, "Halvo codes card: Add to \u2039Home\u203A placed the Authenticator (S) at the end of \u2039Home\u203A"), 1)
      << log;
  EXPECT_EQ(count(log, "Halvo how-found: asked (on screen). This Mac will not ask again."), 1) << log;
  EXPECT_EQ(count(log, "Halvo how-found: the answer was delivered"), 1) << log;
  platform::RunLoop loop;
  auto defaults = storedDefaults(loop);
  EXPECT_EQ(defaults->stringForKey("codesCard.answer.v1"), "add-to-home");
  EXPECT_EQ(defaults->stringForKey("howFound.record.v1"), "answered");
}

// The clipboard shortcut as the first open after a sign-in: the open offers the question,
// then goes on to the clipboard screen, which withdraws it before it was ever in front of
// anyone. It stays due: the next clicked open asks it, and only that one counts as asked.
TEST_F(NoticesLaunch, TheClipboardShortcutAsTheFirstOpenLeavesTheQuestionDueForTheNextOpen) {
  browserSignInWaiting();
  firstLaunch = LaunchedHalvo::Options::FirstLaunch::declinedNow;
  {
    auto first = launch({signInLink()});
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return keychainItem("halvoAccountSession").has_value(); }, kLaunch))
        << "the sign-in link did not sign in\n" << ended(*first);
    ended(*first);
  }
  firstLaunch = LaunchedHalvo::Options::FirstLaunch::answeredEarlier;
  // Clicks open the notch, and the codes card had its turn on an earlier open: the question
  // is the one notice left.
  {
    platform::RunLoop loop;
    auto defaults = storedDefaults(loop);
    defaults->set(Settings::openOnHoverKey, false);
    defaults->set(Settings::codesCardShown.key, true);
    loop.runUntilIdle();
  }
  auto second = launch();
  IslandProbe island{*desk};
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.drawn(); }, kLaunch)) << ended(*second);
  rest(kVaultReadAfterLaunch);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return test::shortcutHeld(desk->display(), XK_v, ControlMask | Mod1Mask); },
                                     kLaunch))
      << "the clipboard shortcut was never taken\n" << ended(*second);
  desk->moveTo(island.midX(), 100);
  desk->chord({XK_Control_L, XK_Alt_L, XK_v});
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return !island.closed(); }, kChange))
      << "the clipboard shortcut opened no notch\n" << ended(*second);
  ASSERT_TRUE(settled(0, desk->width() - 1, 0, 319)) << ended(*second);
  step("6-clipboard-shortcut");
  desk->chord({XK_Control_L, XK_Alt_L, XK_v});  // pressed again, it closes
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.closed(); }, kChange)) << "it stayed open\n" << ended(*second);

  // A clicked open now asks the question.
  desk->moveTo(island.midX(), 12);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return desk->windowAt(island.midX(), 12) == notchWindow(); }, kChange))
      << ended(*second);
  ASSERT_TRUE(settled(island.midX() - 60, island.midX() + 60, 0, 30)) << ended(*second);
  const std::size_t closed = printOf(cardLeft(), cardLeft() + kCardWidth - 1, 0, 319);
  desk->clickAt(island.midX(), 12);
  ASSERT_TRUE(noticeChangedAndAtRest(cardLeft(), kCardWidth, 319, closed)) << "the click opened nothing\n" << ended(*second);
  step("7-how-found-after-the-clipboard");
  const std::string log = ended(*second);
  const std::string withdrawn = "Halvo how-found: not asked after all (the Clipboard screen)";
  const std::string asked = "Halvo how-found: asked (on screen). This Mac will not ask again.";
  EXPECT_EQ(count(log, withdrawn), 1) << log;
  EXPECT_EQ(count(log, asked), 1) << log;
  EXPECT_GT(log.find(asked), log.find(withdrawn)) << "asked on the open that withdrew it\n" << log;
  platform::RunLoop loop;
  EXPECT_EQ(storedDefaults(loop)->stringForKey("howFound.record.v1"), "asked");
}

// The review ask made due on purpose (no road reaches three days of use in a test), on a Mac
// signed in as an earlier launch left it: a clicked open lands on the review request; four
// stars, a name, words and Send reach the account's reviews service, and the thanks show.
TEST_F(NoticesLaunch, ADueReviewAskIsAnsweredWithFourStarsANameAndWordsAndTheServiceRecordsIt) {
  owesNotices = false;
  const auto now = std::chrono::system_clock::now();
  platform::PlistArray days;
  for (int back = 5; back >= 1; --back) days.emplace_back(QuorvoReviewAsk::dayString(now - std::chrono::hours(24 * back)));
  home.setDefaults({{"quorvo.review.halvo.firstSeen", platform::PlistValue(now - std::chrono::hours(24 * 10))},
                    {"quorvo.review.halvo.activeDays", platform::PlistValue(days)},
                    // Nudged a moment ago: the card comes on the person's own open, not the timer's.
                    {"quorvo.review.halvo.lastNudgedAt", platform::PlistValue(now)},
                    {Settings::openOnHoverKey, false}});
  std::filesystem::create_directories(keychainFile().parent_path());
  platform::FileKeychainStore keychain(keychainFile());
  for (const auto& [item, value] : {std::pair<std::string, std::string>{"halvoAccountSession", "sess-reviewer"},
                                    {"halvoAccountEmail", "reviewer@example.com"}})
    ASSERT_EQ(keychain.write(service, item, platform::bytesOf(value)), platform::KeychainStatus::success);
  account.answer("POST", "/reviews", 201, "{}");

  auto halvo = launch();
  IslandProbe island{*desk};
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.drawn(); }, kLaunch)) << ended(*halvo);
  rest(kReviewReadAfterLaunch);
  ASSERT_TRUE(openIslandWithClick(island)) << ended(*halvo);
  // "Send review", the card's white button, at its trailing end.
  const int sendX = reviewLeft() + kReviewSend;
  int sendY = 0;
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return (sendY = whiteButtonY(sendX, 400)) != 0; }, kChange))
      << "no review card\n" << ended(*halvo);
  ASSERT_TRUE(settled(reviewLeft(), reviewLeft() + kReviewWidth - 1, 0, sendY + 20)) << ended(*halvo);
  sendY = whiteButtonY(sendX, 400);
  step("review-1-asked");
  const int starsY = sendY + kStarsAboveSend, wordsY = sendY + kWordsAboveSend;
  desk->clickAt(reviewLeft() + kFirstStar + 3 * kStarPitch, starsY);  // the fourth star
  desk->clickAt(reviewLeft() + kNameField, starsY);
  desk->chord({XK_Control_L, XK_a});
  typeWords("ada");
  desk->clickAt(reviewLeft() + kNameField, wordsY);
  const std::size_t noWords = printOf(reviewLeft(), reviewLeft() + kReviewWidth - 1, 0, sendY + 20);
  typeWords("keeps my codes close");
  ASSERT_TRUE(noticeChangedAndAtRest(reviewLeft(), kReviewWidth, sendY + 20, noWords))
      << "the typed words did not show\n" << ended(*halvo);
  step("review-2-filled");
  desk->clickAt(sendX, sendY);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return !account.requestsTo("POST", "/reviews").empty(); }, kChange))
      << "the review was not sent\n" << ended(*halvo);
  const auto sent = account.requestsTo("POST", "/reviews").front();
  EXPECT_NE(sent.body.find(R"("rating":4)"), std::string::npos) << sent.body;
  EXPECT_NE(sent.body.find("keeps my codes close"), std::string::npos) << sent.body;
  EXPECT_NE(sent.body.find("ada"), std::string::npos) << sent.body;
  EXPECT_EQ(sent.headers.count("authorization") ? sent.headers.at("authorization") : "", "Bearer sess-reviewer");
  // The thanks replace the form: its Send button goes.
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return whiteButtonY(sendX, 400) != sendY; }, kChange)) << ended(*halvo);
  ASSERT_TRUE(settled(reviewLeft(), reviewLeft() + kReviewWidth - 1, 0, 399)) << ended(*halvo);
  step("review-3-thanks");
  ended(*halvo);
  platform::RunLoop loop;
  EXPECT_EQ(storedDefaults(loop)->stringForKey("quorvo.review.halvo.answer"), "sent");
}

}  // namespace
}  // namespace halvo
