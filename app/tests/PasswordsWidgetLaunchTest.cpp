// The passwords widget in the launched program. From an empty home signed in and set up
// through the newcomer's roads: Edit Home, the gallery's Passwords, stretched to medium,
// "No passwords yet", its "Add one" opens the passwords page, a login added in the
// editor, Home lists it; launched again the vault is locked, a click on the row asks the
// login password (the ask-pass answers), the row says "Copied, clears in 1 min" and a second
// client reads the password marked concealed. Also a seeded home, its clipboard set to clear
// after 30 s, whose widget copies at once and whose clipboard is empty at its time. Screenshots go to
// $HALVO_ARTIFACT_DIR/screenshots/passwords-widget-road/.
#include <gtest/gtest.h>

#include <chrono>

#include "app/tests/PasswordsSeeds.hpp"
#include "app/tests/SeededVault.hpp"
#include "pager/SpacesMigration.hpp"
// Xlib's macros last.
#include "app/tests/ClipboardReader.hpp"
#include "app/tests/NewcomerHome.hpp"
#include "settingkeys/SettingKeys.hpp"

namespace halvo {
namespace {

using namespace std::chrono_literals;
using test::DesktopDriver;
using test::IslandProbe;
using test::LaunchedHalvo;

constexpr const char* kWidgetPassword = "ex-Pass-42";
constexpr const char* kWidgetExample = "otpauth://totp/Example:ann@example.test?secret=JBSWY3DPEHPK3PXP&issuer=Example";

class PasswordsWidgetLaunch : public test::NewcomerLaunch {
 protected:
  void SetUp() override {
    NewcomerLaunch::SetUp();
    folder = "screenshots/passwords-widget-road";
  }
  int mid() const { return desk->width() / 2; }
  int left() const { return mid() - 265; }
  int grid() const { return left() + 14; }
  static constexpr int kGridTop = 44;
  // The gallery's strip under Home's two rows: small tiles 94 wide, 10 apart, Passwords
  // the second from the end.
  static constexpr int kStripWidth = 502, kTileHalf = 47, kTilePitch = 104;
  static constexpr int kTilesY = kGridTop + 128 * 2 - 10 + 63 + 47;
  // The plate the gallery's widget takes: the first seat of Home's third row.
  int plateX() const { return grid(); }
  static constexpr int kPlateY = kGridTop + 256;

  int lightIn(int x0, int x1, int y0, int y1, int level = 200) const {
    return countIn(x0, x1, y0, y1, [level](unsigned rgb) { return int(rgb >> 16 & 0xFF) > level && int(rgb >> 8 & 0xFF) > level; });
  }
  // The widget's first row's site mark: a tinted square at the row's leading end.
  bool firstRowMark() const {
    auto tinted = [](unsigned rgb) {
      const int r = int(rgb >> 16 & 0xFF), g = int(rgb >> 8 & 0xFF), b = int(rgb & 0xFF);
      return std::max({r, g, b}) - std::min({r, g, b}) > 12 && std::max({r, g, b}) < 200;
    };
    return countIn(plateX() + 8, plateX() + 40, kPlateY + 36, kPlateY + 68, tinted) > 150;
  }
  // The copied row's green words on its second line.
  bool greenWords() const {
    auto green = [](unsigned rgb) {
      const int r = int(rgb >> 16 & 0xFF), g = int(rgb >> 8 & 0xFF), b = int(rgb & 0xFF);
      return g > 120 && g > r + 50 && g > b + 40;
    };
    return countIn(plateX() + 40, plateX() + 200, kPlateY + 50, kPlateY + 68, green) > 25;
  }
  // Waits for a state to show and stay (a pane passing by in its entrance is not it).
  ::testing::AssertionResult seen(const std::function<bool()>& state, const std::string& what, LaunchedHalvo& halvo) {
    if (DesktopDriver::waitFor([&] { return state() && DesktopDriver::holdsFor(state, 250ms); }, kChange))
      return ::testing::AssertionSuccess();
    shot("failed-" + what);
    return ::testing::AssertionFailure() << what << " never showed\n" << ended(halvo);
  }
  // The primary button once it stands still somewhere new; none when none did in time.
  ::testing::AssertionResult pressPrimary(const std::string& what) {
    std::optional<std::pair<int, int>> at;
    const bool found = DesktopDriver::waitFor(
        [&] {
          at = primaryButton();
          if (!at || at == pressed) return false;
          const auto stays = *at;
          return DesktopDriver::holdsFor([&] { return primaryButton() == stays; }, 250ms);
        },
        kChange);
    if (!found) {
      shot("failed-" + what);
      return ::testing::AssertionFailure() << "no " << what << " button";
    }
    pressed = at;
    desk->clickAt(at->first, at->second);
    return ::testing::AssertionSuccess();
  }
  void typeText(const std::string& text) {
    for (char c : text) {
      KeySym k = static_cast<KeySym>(c);
      switch (c) {
        case '.': k = XK_period; break;
        case '/': k = XK_slash; break;
        case ':': desk->chord({XK_Shift_L, XK_semicolon}); continue;
        default: break;
      }
      desk->chord({k});
    }
  }
  // Edit Home from the page menu, the gallery's Passwords at the strip's end, its grip
  // pulled one seat right (medium), Done; each click once its target is drawn.
  ::testing::AssertionResult addMediumPasswords(LaunchedHalvo& halvo) {
    IslandProbe island{*desk};
    if (!openIslandWithClick(island)) return ::testing::AssertionFailure() << "no open notch\n" << ended(halvo);
    const auto doneButton = [&] { return lightIn(left() + 456, left() + 516, 8, 28) > 300; };
    if (auto r = seen([&] { return lightIn(left() + 14, left() + 52, 12, 24) > 20; }, "Home's header", halvo); !r) return r;
    desk->clickAt(left() + 530 - 14 - 15, 18);  // More
    if (auto r = seen([&] { return lightIn(left() + 342, left() + 395, 76, 88) > 30; }, "the page menu", halvo); !r) return r;
    desk->clickAt(left() + 530 - 12 - 120, 36 + 5 + 14);  // Edit Home
    if (auto r = seen(doneButton, "Edit Home", halvo); !r) return r;
    desk->clickAt(grid() + 15, 18);  // the header's +
    if (auto r = seen([&] { return lightIn(grid(), grid() + 96, 328, 341) > 40; }, "the gallery", halvo); !r) return r;
    // Sideways wheel turns over the strip until more of them move it no further: its end.
    desk->moveTo(grid() + 250, kTilesY);
    const auto wheel = [&] {
      for (int i = 0; i < 20; ++i) {
        XTestFakeButtonEvent(desk->display(), 7, True, CurrentTime);
        XTestFakeButtonEvent(desk->display(), 7, False, CurrentTime);
      }
      XSync(desk->display(), False);
    };
    const auto strip = [&] { return printOf(grid(), grid() + kStripWidth, 351, 463); };
    const auto still = [&] {
      const std::size_t now = strip();
      return DesktopDriver::holdsFor([&] { return strip() == now; }, 300ms);
    };
    const bool atEnd = DesktopDriver::waitFor(
        [&] {
          wheel();
          if (!DesktopDriver::waitFor(still, kChange)) return false;
          const std::size_t before = strip();
          wheel();
          return DesktopDriver::waitFor(still, kChange) && strip() == before;
        },
        2 * kChange);
    if (!atEnd) return seen([] { return false; }, "the strip's end", halvo);
    shot("02-gallery-end");
    desk->clickAt(grid() + kStripWidth - kTileHalf - kTilePitch, kTilesY);
    if (!DesktopDriver::waitFor([&] { return savedHome().find(R"({"kind":"passwords","size":"S"})") != std::string::npos; }, kChange)) {
      shot("failed-the-passwords-tile");
      return ::testing::AssertionFailure() << "the Passwords tile was not added\n" << savedHome() << "\n" << ended(halvo);
    }
    // Done, then Edit Home again without the gallery, where the third row shows: the grip
    // at the plate's lower right corner, pulled one seat (128) to the right.
    desk->clickAt(left() + 530 - 14 - 30, 18);  // Done
    if (auto r = seen([&] { return !doneButton(); }, "Home with the widget", halvo); !r) return r;
    shot("03-home-with-the-widget");
    desk->clickAt(left() + 530 - 14 - 15, 18);  // More
    if (auto r = seen([&] { return lightIn(left() + 342, left() + 395, 76, 88) > 30; }, "the page menu again", halvo); !r) return r;
    desk->clickAt(left() + 530 - 12 - 120, 36 + 5 + 14);  // Edit Home
    if (auto r = seen(doneButton, "Edit Home again", halvo); !r) return r;
    const int gx = plateX() + 118 - 15, gy = kPlateY + 118 - 15;
    shot("03-edit-home-again");
    // The drag at a hand's pace (Edit Home's plates do not hold still to wait on).
    constexpr std::chrono::milliseconds kGripHover{100}, kDragStep{30}, kHoldBeforeLetGo{300};
    desk->moveTo(gx, gy);
    rest(kGripHover);
    XTestFakeButtonEvent(desk->display(), 1, True, CurrentTime);
    XSync(desk->display(), False);
    for (int i = 1; i <= 16; ++i) {
      desk->moveTo(gx + 128 * i / 16, gy);
      rest(kDragStep);
    }
    rest(kHoldBeforeLetGo);
    XTestFakeButtonEvent(desk->display(), 1, False, CurrentTime);
    XSync(desk->display(), False);
    if (!DesktopDriver::waitFor([&] { return savedHome().find(R"({"kind":"passwords","size":"M"})") != std::string::npos; }, kChange)) {
      shot("failed-the-stretch");
      return ::testing::AssertionFailure() << "the widget did not grow to medium\n" << savedHome() << "\n" << ended(halvo);
    }
    desk->clickAt(left() + 530 - 14 - 30, 18);  // Done
    return seen([&] { return !doneButton(); }, "Home again", halvo);
  }
  std::optional<std::pair<int, int>> pressed;
};

TEST_F(PasswordsWidgetLaunch, FromAnEmptyHomeTheGalleryWidgetListsALoginAndCopiesItBehindTheLoginPassword) {
  if (!pamWrapperInstalled()) GTEST_SKIP() << "pam_wrapper is not installed";
  ASSERT_TRUE(signedInAndSetUp());
  auto halvo = launch();
  ASSERT_TRUE(addMediumPasswords(*halvo));
  // "No passwords yet. Bring them in…", with Import and "Add one" under it.
  const auto emptyText = [&] { return lightIn(plateX() + 12, plateX() + 230, kPlateY + 38, kPlateY + 66, 120) > 60; };
  ASSERT_TRUE(seen(emptyText, "the empty widget", *halvo));
  shot("04-no-passwords-yet");

  // Its "Add one" opens the passwords page, locked: Touch ID shows it, then its own "Add".
  desk->clickAt(plateX() + 128, kPlateY + 88);
  ASSERT_TRUE(pressPrimary("Show with Touch ID")) << ended(*halvo);
  ASSERT_TRUE(seen([&] { return primaryButton().has_value() && primaryButton() != pressed; }, "the unlocked page", *halvo));
  shot("05-passwords-page");
  const auto page = [&] { return printOf(372, 908, 80, 480); };
  const std::size_t before = page();
  desk->clickAt(440, 203);  // Add one yourself
  ASSERT_TRUE(seen([&] { return page() != before && DesktopDriver::holdsFor([&, now = page()] { return page() == now; }, 300ms); },
                   "the editor", *halvo));
  typeText("https://digital.example");
  desk->chord({XK_Tab});
  typeText("ann");
  shot("06-editor");
  desk->clickAt(850, 225);  // Generate
  ASSERT_TRUE(pressPrimary("Use this password")) << ended(*halvo);
  ASSERT_TRUE(pressPrimary("Save")) << ended(*halvo);
  ASSERT_TRUE(pressPrimary("Done")) << ended(*halvo);
  shot("07-saved");

  // Home again (away from the notch it closes, a click opens it on Home): the row. Done's
  // shorter screen may draw back from the pointer before it moves; the notch then stays
  // open for a pointer that never left, and only a click outside closes it.
  desk->moveTo(640, 700);
  IslandProbe island{*desk};
  if (!DesktopDriver::waitFor([&] { return island.closed(); }, 2s)) desk->clickAt(640, 700);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.closed(); }, kChange)) << ended(*halvo);
  ASSERT_TRUE(openIslandWithClick(island)) << ended(*halvo);
  ASSERT_TRUE(seen([&] { return firstRowMark(); }, "the listed login", *halvo));
  shot("08-widget-lists-it");
  ASSERT_TRUE(halvo->endWith(SIGTERM).has_value());

  // Launched again the vault is locked: the row's click asks the login password first.
  halvo = launch();
  ASSERT_TRUE(openIslandWithClick(island)) << ended(*halvo);
  ASSERT_TRUE(seen([&] { return firstRowMark(); }, "the locked widget", *halvo));
  shot("09-widget-locked");
  desk->clickAt(plateX() + 100, kPlateY + 52);
  ASSERT_TRUE(seen([&] { return greenWords(); }, "the copied words", *halvo));
  shot("10-copied");
  test::Clipboard board;
  ASSERT_TRUE(DesktopDriver::waitFor([&] {
    board = test::readClipboard(desk->display());
    return !board.text.empty();
  }, kChange)) << "nothing reached the clipboard";
  EXPECT_GE(board.text.size(), 12u) << "not the generated password";
  EXPECT_NE(std::find(board.targets.begin(), board.targets.end(), "x-kde-passwordManagerHint"), board.targets.end())
      << "the copy is not marked concealed";
  desk->moveTo(640, 700);
  ASSERT_TRUE(halvo->endWith(SIGTERM).has_value());
  const std::string log = halvo->standardError();
  EXPECT_EQ(log.find(board.text), std::string::npos) << "the password reached the log";
  EXPECT_NE(log.find("Halvo Passwords: asked for Touch ID (copy from the widget, the vault was locked)"), std::string::npos) << log;
  EXPECT_NE(log.find("Halvo Passwords: copied a password from the widget (site "), std::string::npos) << log;
  EXPECT_NE(log.find("concealed, clears in 60 s if still on the clipboard)"), std::string::npos) << log;
}

TEST_F(PasswordsWidgetLaunch, ASeededHomesWidgetCopiesThePasswordAndTheClipboardClearsAtItsChosenTime) {
  if (!pamWrapperInstalled()) GTEST_SKIP() << "libpam-wrapper is not installed (scripts/packages.txt)";
  ASSERT_EQ(test::seededVault(home, {kWidgetExample},
                              [](LiveCodesVault& codes, platform::RunLoop& loop) {
                                return test::seedExampleLogin(codes, loop, kWidgetPassword);
                              }),
            "");
  home.setDefaults({{Settings::openOnHoverKey, platform::PlistValue(false)},
                    {"hasLaunchedBefore", platform::PlistValue(true)},
                    {"passwords.firstRun.shown.v1", platform::PlistValue(true)},
                    {Settings::codesAskTouchID.key, platform::PlistValue(false)},
                    {Settings::clipboardClearAfterKey, platform::PlistValue(std::string("30"))},
                    {SpacesMigration::key("home"),
                     platform::PlistValue(SpacesMigration::encode({{WidgetKind::passwords, WidgetSize::medium}}))}});
  LaunchedHalvo halvo(LaunchedHalvo::Options{server->display, home.path, test::scriptedOwnerCheck(home.path)});
  IslandProbe island{*desk};
  ASSERT_TRUE(openIslandWithClick(island)) << (halvo.endWith(SIGTERM), halvo.standardError());
  // Home's one widget, the first seat: its login's mark once the vault is read.
  const auto mark = [&] {
    auto tinted = [](unsigned rgb) {
      const int r = int(rgb >> 16 & 0xFF), g = int(rgb >> 8 & 0xFF), b = int(rgb & 0xFF);
      return std::max({r, g, b}) - std::min({r, g, b}) > 12 && std::max({r, g, b}) < 200;
    };
    return countIn(grid() + 8, grid() + 40, kGridTop + 36, kGridTop + 68, tinted) > 150;
  };
  ASSERT_TRUE(seen(mark, "the seeded login", halvo));
  shot("seeded-home");
  desk->clickAt(grid() + 100, kGridTop + 52);
  test::Clipboard board;
  const bool copied = DesktopDriver::waitFor([&] {
    board = test::readClipboard(desk->display());
    return !board.text.empty();
  }, kChange);
  const auto copiedAt = std::chrono::steady_clock::now();
  shot("seeded-copied");
  ASSERT_TRUE(copied) << "nothing reached the clipboard";
  EXPECT_EQ(board.text, kWidgetPassword);
  // The program's own timer clears it at the chosen 30 s (the wall clock, polled).
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return test::readClipboard(desk->display()).text.empty(); }, 40s))
      << "the clipboard still holds the password";
  EXPECT_GE(std::chrono::steady_clock::now() - copiedAt, 25s) << "cleared before its 30 s";
  shot("seeded-cleared");
  ASSERT_TRUE(halvo.endWith(SIGTERM).has_value());
  const std::string log = halvo.standardError();
  EXPECT_EQ(log.find(kWidgetPassword), std::string::npos) << "the password reached the log";
  EXPECT_NE(log.find("Halvo Passwords: copied a password from the widget (site "), std::string::npos) << log;
  EXPECT_NE(log.find("concealed, clears in 30 s if still on the clipboard)"), std::string::npos) << log;
}

}  // namespace
}  // namespace halvo
