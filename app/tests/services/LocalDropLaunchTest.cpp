// Drop between two homes of two accounts, each the launched program on a screen of its own,
// against one halvo-services process: names and tags the services give, a friend asked by
// name#tag and accepted on the other home, the same four words drawn on both once a file has
// gone between them, and a file sent from one arriving whole in the other's Downloads.
// Pictures in local-services/.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <fstream>
#include <vector>

// Xlib's macros last.
#include "app/tests/FileChooserStandIn.hpp"
#include "app/tests/services/LocalServicesRoad.hpp"
#include "settingkeys/SettingKeys.hpp"

namespace halvo::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class LocalDropLaunch : public LocalServicesRoad {
 protected:
  void SetUp() override {
    LocalServicesRoad::SetUp();
    if (IsSkipped()) return;
    seedDropHome();
  }
  // Home holds the Drop plate alone, so a click opens the Drop screen.
  void seedDropHome() const {
    const std::string layout = R"([{"kind":"drop","size":"S"}])";
    home.setDefaults({{Settings::openOnHoverKey, false},
                      {"spaces.v1.home", platform::PlistValue(platform::Bytes(layout.begin(), layout.end()))}});
  }
  ::testing::AssertionResult startSecondHome() {
    if (auto r = startOtherHome(); !r) return r;
    return onOtherHome([&] {
      seedDropHome();
      return ::testing::AssertionSuccess();
    });
  }

  int mid() const { return desk->width() / 2; }
  // Where the Drop screen puts what the roads click (screen pixels, found in the pictures).
  static constexpr int kReviewX = 846, kAskRowY = 131, kCardWidth = 452, kCardFaceX = 430, kCardFaceY = 117;
  static constexpr int kSwitchX = 848, kSwitchY = 212, kShowWordsX = 816, kShowWordsY = 277, kBackX = 397;
  static constexpr int kPlateX = 448, kPlateY = 103;
  // The row of the four word chips in an open words box.
  static constexpr std::array<int, 4> kWordChips{412, 356, 868, 394};

  // The open notch on Home, the Drop plate clicked.
  ::testing::AssertionResult openDrop(LaunchedHalvo& halvo) {
    IslandProbe island{*desk};
    if (auto r = openIslandWithClick(island); !r) return r << "\n" << ended(halvo);
    if (!settledAwayFrom(std::nullopt)) return ::testing::AssertionFailure() << "Home never held still";
    shot(prefix + "home");
    desk->clickAt(kPlateX, kPlateY);
    return ::testing::AssertionSuccess();
  }
  // Types as a person does.
  void typeText(const std::string& text) {
    for (const char c : text) {
      if (c == '#') desk->chord({XK_Shift_L, XK_3});
      else desk->chord({c == '.' ? KeySym(XK_period) : KeySym(c)});
      rest(std::chrono::milliseconds(25));
    }
  }
  bool keyboardOnNotch() const {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(desk->display(), &focus, &revert);
    return focus != 0 && focus == notchWindow();
  }
  // The name pane, its "?" face: the name typed, Return, the You pane, Done, the first-open
  // card's Got it: Drop's empty home.
  ::testing::AssertionResult named(LaunchedHalvo& halvo, const std::string& name) {
    if (auto r = seen([&] { return near(438, 470, 125, 157, 100, 90, 230) > 100; }, "the name pane", halvo); !r) return r;
    shot(prefix + "name");
    desk->clickAt(522, 142);
    if (!DesktopDriver::waitFor([&] { return keyboardOnNotch(); }, kChange))
      return ::testing::AssertionFailure() << "the click gave the notch no keyboard\n" << ended(halvo);
    typeText(name);
    if (auto r = seen([&] { return near(438, 470, 125, 157, 100, 90, 230) < 20; }, "the typed name", halvo); !r) return r;
    desk->chord({XK_Return});
    if (auto r = seen([&] { return primaryButton().has_value() && faceIn(438, 470, 123, 155) > 500; }, "the You pane", halvo); !r)
      return r;
    shot(prefix + "you");
    if (auto r = clickPrimary("Done"); !r) return r;
    const auto gotIt = [&] { return near(806, 866, 112, 130, 66, 66, 66) > 200; };
    if (auto r = seen(gotIt, "the first-open card", halvo); !r) return r;
    desk->clickAt(836, 121);
    const auto addRing = [&] { return countIn(398, 452, 106, 156, [](unsigned rgb) { return (rgb >> 8 & 0xFF) > 70; }) > 60; };
    return seen([&] { return !gotIt() && addRing(); }, "Drop's empty home", halvo);
  }
  // A friend's face in the first seat, "New group" offered: a friend, not a request waiting.
  bool friendInFirstSeat() const { return faceIn(413, 437, 119, 143) > 450 && lightIn(822, 878, 86, 98, 130) > 20; }
  ::testing::AssertionResult friendCard(LaunchedHalvo& halvo, const std::string& whose) {
    if (auto r = seen([&] { return friendInFirstSeat(); }, whose + "'s face", halvo); !r) return r;
    desk->clickAt(425, 131);
    return seen([&] { return primaryButton().has_value() &&
                             faceIn(kCardFaceX - 16, kCardFaceX + 16, kCardFaceY - 16, kCardFaceY + 16) > 800; },
                whose + "'s card", halvo);
  }
  // The handle the services gave a session's name ("kite#1234").
  std::string handleOf(const std::string& session) const {
    auto [status, body] = call("GET", "/v1/me", {}, session);
    auto me = json::parse(body, nullptr, false);
    if (status != 200 || !me.is_object() || !me["profile"].is_object()) return {};
    const auto& profile = me["profile"];
    if (!profile["name"].is_string() || !profile["tag"].is_number_integer()) return {};
    return profile["name"].get<std::string>() + "#" + std::to_string(profile["tag"].get<int>());
  }
  // The word chips' row as drawn now.
  std::vector<unsigned> wordChips() const { return pixelsIn(kWordChips[0], kWordChips[1], kWordChips[2], kWordChips[3]); }
  // Light ink in the chips' row: words, not the sentence a box shows before both Macs' keys are checked.
  bool wordsDrawn() const {
    return desk->darkAt(mid(), 460) && lightIn(kWordChips[0], kWordChips[2], kWordChips[1], kWordChips[3]) > 200;
  }
  // A file of this name anywhere under a home's Downloads.
  static std::optional<fs::path> downloaded(const fs::path& home, const std::string& name) {
    std::error_code ec;
    for (fs::recursive_directory_iterator it(home / "Downloads", ec), end; !ec && it != end; it.increment(ec))
      if (it->path().filename() == name && it->is_regular_file()) return it->path();
    return std::nullopt;
  }
  static std::string bytesOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  std::string prefix;
  // The two homes' programs, their sessions and the handles the services gave them.
  std::unique_ptr<LaunchedHalvo> kite, moss;
  std::string kiteSession, mossSession, kiteHandle, mossHandle;
  // Kite here and moss on the second home, each signed in by the browser door and named on
  // the Drop screen; kite asks moss by name#tag, moss hears of it on the hint socket and
  // accepts on the request card. Both end on their friend's card.
  ::testing::AssertionResult friends(const std::string& road) {
    if (auto r = startSecondHome(); !r) return r;
    prefix = road + "-kite-";
    if (auto r = launchSignedIn("kite@example.com", kite, kiteSession); !r) return r;
    if (auto r = openDrop(*kite); !r) return r;
    if (auto r = named(*kite, "kite"); !r) return r;
    if (auto done = onOtherHome([&] {
          prefix = road + "-moss-";
          if (auto r = launchSignedIn("moss@example.com", moss, mossSession); !r) return r;
          if (auto r = openDrop(*moss); !r) return r;
          return named(*moss, "moss");
        });
        !done)
      return done;
    prefix = road + "-kite-";
    kiteHandle = handleOf(kiteSession);
    mossHandle = handleOf(mossSession);
    if (!kiteHandle.starts_with("kite#") || !mossHandle.starts_with("moss#"))
      return ::testing::AssertionFailure() << "no handles: " << kiteHandle << ", " << mossHandle;

    desk->clickAt(425, 131);
    if (auto r = seen([&] { return lightIn(420, 504, 11, 25) > 40; }, "the add pane", *kite); !r) return r;
    if (!DesktopDriver::waitFor([&] { return keyboardOnNotch(); }, kChange))
      return ::testing::AssertionFailure() << "the add pane took no keyboard";
    typeText(mossHandle);
    if (auto r = seen([&] { return near(824, 848, 79, 103, 48, 209, 88) > 100; }, "the handle's check", *kite); !r) return r;
    shot(prefix + "add-typed");
    desk->chord({XK_Return});
    if (auto r = seen([&] { return near(420, 450, 43, 73, 48, 209, 88) > 200; }, "Request sent", *kite); !r) return r;
    shot(prefix + "request-sent");
    if (auto r = clickPrimary("Done"); !r) return r;

    if (auto done = onOtherHome([&] {
          prefix = road + "-moss-";
          if (auto r = seen([&] { return lightIn(kReviewX - 24, kReviewX + 24, kAskRowY - 7, kAskRowY + 7) > 20; },
                            "the request on moss's home", *moss);
              !r)
            return r;
          shot(prefix + "asked");
          desk->clickAt(kReviewX, kAskRowY);
          if (auto r = seen([&] { return std::abs(panelWidthAt(30) - kCardWidth) <= 4 && primaryButton().has_value(); },
                            "the request card", *moss);
              !r)
            return r;
          shot(prefix + "request-card");
          if (auto r = clickPrimary("Accept"); !r) return r;
          return friendCard(*moss, "kite");
        });
        !done)
      return done;
    prefix = road + "-kite-";
    return friendCard(*kite, "moss");
  }
  // Each program's log, once both have ended.
  std::pair<std::string, std::string> endBoth() {
    std::string kiteLog = ended(*kite);
    switchHomes();
    std::string mossLog = ended(*moss);
    switchHomes();
    return {kiteLog, mossLog};
  }
};

TEST_F(LocalDropLaunch, TwoAccountsBecomeFriendsByNameAndTagAndBothSeeTheSameFourWords) {
  const fs::path note = home.path / "note.txt";
  { std::ofstream(note) << "four words, read aloud\n"; }
  FileChooserStandIn chooser(bus->address(), note);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return chooser.named(); }, kChange)) << "the chooser never got its name";
  ASSERT_TRUE(friends("d1"));
  // A fresh friend's words wait for both Macs' keys. Kite sends a file on moss's card: the
  // send checks moss's Macs here, and opening it checks kite's there.
  ASSERT_TRUE(clickPrimary("Send a file"));
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return chooser.asked() > 0; }, kChange)) << ended(*kite);
  desk->clickAt(kShowWordsX, kShowWordsY);
  ASSERT_TRUE(seen([&] { return wordsDrawn(); }, "the words on moss's card", *kite));
  shot(prefix + "words");
  const std::vector<unsigned> onKite = wordChips();
  std::vector<unsigned> onMoss;
  ASSERT_TRUE(onOtherHome([&] {
    prefix = "d1-moss-";
    desk->clickAt(kShowWordsX, kShowWordsY);
    // Moss's Mac checks kite's keys when its inbox brings the file.
    if (!DesktopDriver::waitFor([&] { return wordsDrawn(); }, std::chrono::seconds(60)))
      return ::testing::AssertionFailure() << "kite's file never opened on moss's Mac\n" << services->output();
    if (auto r = seen([&] { return wordsDrawn(); }, "the words on kite's card", *moss); !r) return r;
    shot(prefix + "words");
    onMoss = wordChips();
    return ::testing::AssertionSuccess();
  }));
  EXPECT_TRUE(onKite == onMoss) << "the two homes show other words";
  const auto [kiteLog, mossLog] = endBoth();
  EXPECT_NE(mossLog.find("Halvo Drop: accepted \u2039" + kiteHandle + "\u203a"), std::string::npos) << mossLog;
  // The services hold one friendship, seen from both sides.
  for (const auto& [session, friendHandle] : {std::pair{kiteSession, mossHandle}, std::pair{mossSession, kiteHandle}}) {
    auto [status, body] = call("GET", "/v1/friends", {}, session);
    EXPECT_EQ(status, 200) << body;
    EXPECT_NE(body.find(friendHandle.substr(friendHandle.find('#') + 1)), std::string::npos) << body;
  }
  EXPECT_EQ(services->output().find("not_served"), std::string::npos) << services->output();
}

// Moss turns on always-save from kite; kite sends a file chosen in the desktop's chooser
// from moss's card; it lands in moss's Downloads › Halvo Shared › kite, byte for byte.
TEST_F(LocalDropLaunch, AFileSentToAFriendArrivesWholeInTheFriendsHome) {
  const fs::path report = home.path / "report.pdf";
  std::string bytes(3'000'000, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131 + 17);
  { std::ofstream(report, std::ios::binary) << bytes; }
  FileChooserStandIn chooser(bus->address(), report);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return chooser.named(); }, kChange)) << "the chooser never got its name";
  ASSERT_TRUE(friends("d2"));
  ASSERT_TRUE(onOtherHome([&] {
    prefix = "d2-moss-";
    const auto switchOn = [&] { return near(kSwitchX - 16, kSwitchX + 4, kSwitchY - 8, kSwitchY + 8, 10, 132, 255) > 30; };
    desk->clickAt(kSwitchX, kSwitchY);
    if (auto r = seen(switchOn, "always-save on", *moss); !r) return r;
    shot(prefix + "always-save");
    return ::testing::AssertionSuccess();
  }));
  prefix = "d2-kite-";
  ASSERT_TRUE(clickPrimary("Send a file"));
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return chooser.asked() > 0; }, kChange)) << ended(*kite);
  EXPECT_EQ(chooser.asks().front().title, "Choose a file. It goes to moss.");
  desk->clickAt(kBackX, 18);
  ASSERT_TRUE(seen([&] { return friendInFirstSeat() && lightIn(454, 540, 222, 238) > 40; }, "report.pdf in Recent", *kite));
  shot(prefix + "sent");
  const fs::path mossHome = other->home.path;
  std::optional<fs::path> arrived;
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return (arrived = downloaded(mossHome, "report.pdf")) && fs::file_size(*arrived) == bytes.size(); },
                                     std::chrono::seconds(60)))
      << services->output();
  EXPECT_TRUE(bytesOf(*arrived) == bytes) << "the file arrived changed";
  EXPECT_EQ(arrived->parent_path().filename(), "kite") << *arrived;
  ASSERT_TRUE(onOtherHome([&] {
    prefix = "d2-moss-";
    desk->clickAt(kBackX, 18);
    if (auto r = seen([&] { return friendInFirstSeat() && lightIn(454, 540, 222, 238) > 40; }, "report.pdf on moss's home", *moss); !r)
      return r;
    shot(prefix + "arrived");
    return ::testing::AssertionSuccess();
  }));
  const auto [kiteLog, mossLog] = endBoth();
  EXPECT_NE(kiteLog.find("to \u2039" + mossHandle + "\u203a from Send a file"), std::string::npos) << kiteLog;
  EXPECT_EQ(services->output().find("not_served"), std::string::npos) << services->output();
}

// The services killed (SIGKILL) while kite's file is on its way up, a chunk of it kept: kite's
// program says the server had a problem (Drop's words for no answer); the services started
// again on the same state and port, the send goes on after its hold-off and the file arrives
// whole on moss.
TEST_F(LocalDropLaunch, AnUploadCutByKilledServicesFinishesOnceTheyAreBack) {
  const fs::path report = home.path / "big.bin";
  std::string bytes(std::size_t(6 * 8'388'608 + 12'345), '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
  { std::ofstream(report, std::ios::binary) << bytes; }
  FileChooserStandIn chooser(bus->address(), report);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return chooser.named(); }, kChange)) << "the chooser never got its name";
  ASSERT_TRUE(friends("k1"));
  ASSERT_TRUE(onOtherHome([&] {
    desk->clickAt(kSwitchX, kSwitchY);
    return seen([&] { return near(kSwitchX - 16, kSwitchX + 4, kSwitchY - 8, kSwitchY + 8, 10, 132, 255) > 30; }, "always-save on",
                *moss);
  }));
  prefix = "k1-kite-";
  // The services' kept files: none yet, then the first chunk of the send.
  const auto kept = [&] {
    std::error_code ec;
    std::size_t n = 0;
    for (fs::directory_iterator it(state / "files", ec), end; !ec && it != end; it.increment(ec)) ++n;
    return n;
  };
  ASSERT_EQ(kept(), 0u);
  ASSERT_TRUE(clickPrimary("Send a file"));
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return kept() >= 1; }, kChange)) << ended(*kite) << services->output();
  services->signal(SIGSTOP);
  const std::size_t keptAtKill = kept();
  EXPECT_EQ(services->endWith(SIGKILL), 128 + SIGKILL);
  ASSERT_LT(keptAtKill, 7u) << "the whole file was up before the kill";
  desk->clickAt(kBackX, 18);
  ASSERT_TRUE(seen([&] { return friendInFirstSeat() && lightIn(454, 540, 222, 238) > 40; }, "big.bin in Recent", *kite));
  shot(prefix + "cut");
  // A friend asked for meanwhile: the add pane says Drop can't be reached.
  desk->clickAt(483, 131);
  ASSERT_TRUE(seen([&] { return lightIn(420, 504, 11, 25) > 40; }, "the add pane", *kite));
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return keyboardOnNotch(); }, kChange)) << "the add pane took no keyboard";
  typeText("birch#2020");
  desk->chord({XK_Return});
  const auto orange = [&] {
    return countIn(432, 454, 147, 173, [](unsigned rgb) {
             const int r = rgb >> 16 & 0xFF, g = rgb >> 8 & 0xFF, b = rgb & 0xFF;
             return r > 170 && g > 100 && g < 180 && b < 60;
           }) > 4;
  };
  ASSERT_TRUE(seen(orange, "the can't-reach banner", *kite));
  shot(prefix + "unreachable");
  desk->chord({XK_Escape});

  ASSERT_TRUE(startServices());
  const fs::path mossHome = other->home.path;
  std::optional<fs::path> arrived;
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return (arrived = downloaded(mossHome, "big.bin")) && fs::file_size(*arrived) == bytes.size(); },
                                     std::chrono::seconds(60)))
      << services->output();
  EXPECT_TRUE(bytesOf(*arrived) == bytes) << "the file arrived changed";
  ASSERT_TRUE(onOtherHome([&] {
    prefix = "k1-moss-";
    desk->clickAt(kBackX, 18);
    if (auto r = seen([&] { return friendInFirstSeat() && lightIn(454, 540, 222, 238) > 40; }, "big.bin on moss's home", *moss); !r)
      return r;
    shot(prefix + "arrived");
    return ::testing::AssertionSuccess();
  }));
  const auto [kiteLog, mossLog] = endBoth();
  EXPECT_NE(kiteLog.find("Halvo Drop: \u2039big.bin\u203a uploaded to \u2039" + mossHandle + "\u203a (50.3 MB in 7 chunks)"),
            std::string::npos)
      << kiteLog;
  EXPECT_NE(kiteLog.find("Halvo Drop: server error (POST /v1/friends/requests no answer)"), std::string::npos) << kiteLog;
}

}  // namespace
}  // namespace halvo::test
