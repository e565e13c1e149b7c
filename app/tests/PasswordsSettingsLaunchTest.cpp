// The passwords settings in the launched program, from an empty home: "Settings…" from the
// status menu, the Codes section's passwords header, the breach check and the Touch ID
// choice written to the defaults with their log lines, Recently deleted opening the
// passwords page, and "Open Passwords" opening it under a band whose "‹ Home" goes back to
// the page; then a second launch where Chrome's desktop entry
// is a recording script and only the heard key is stored: Chrome reads unknown and
// "Open Chrome" starts the script.
#include <gtest/gtest.h>

#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <sys/stat.h>

#include <fstream>

#include "app/tests/FileChooserStandIn.hpp"
#include "app/tests/PasswordsSeeds.hpp"
#include "app/tests/SeededVault.hpp"
#include "app/tests/SettingsLaunchSupport.hpp"
#include "platform/Paths.hpp"
#include "platform/UserDefaults.hpp"
#include "settingkeys/SettingKeys.hpp"

namespace halvo {
namespace {

using namespace std::chrono_literals;
using test::DesktopDriver;
using test::LaunchedHalvo;

constexpr int kCodesRow = 10;
// Where the page starts in the window, right of the sidebar and below its title (pixels).
constexpr int kPageLeft = 230, kPageTop = 60;
// The page's layout in the window's least size, in pixels: the wheel's notches from the
// top to the Browsers group and from the end up to the Security group; where the
// controls sit from the window's right edge and from the breach row's link.
constexpr int kDownToBrowsers = 10, kUpToSecurity = 8;
constexpr int kSwitchFromRight = 55, kBreachSwitchBelowLink = -38;
constexpr int kEveryFillFromRight = 75, kEveryFillBelowLink = -150;
constexpr int kDeletedFromRight = 80, kDeletedBelowLinkAtEnd = 294;
// The passwords page in the notch, from the screen's middle and top: its title, filters,
// lock card and button lie within this rectangle, which the grown panel covers.
constexpr int kDeletedPageHalf = 270, kDeletedPageBottom = 280;
// The panel's black margin beside the screen's tinted plate, from the screen's middle.
constexpr int kPanelMarginHalf = 285;
constexpr int kOpenChromeFromRight = 75, kIconHalf = 11, kIconRun = 16;
// The header's "Open Passwords" from the window's right edge and below the green tile's
// top; the notch band's way back from the screen's middle; Home's page width in the notch.
constexpr int kOpenPasswordsFromRight = 98, kOpenPasswordsBelowTile = 18, kBandBackFromMid = 276, kPageWidth = 530;
constexpr int rowY(int i) { return 81 + 31 * i + 15; }
// The codes' Export… at the page's end, from the window's right and bottom edges; the
// export panes' controls in the notch on the 1280 × 800 test screen.
constexpr int kCodesExportFromRight = 73, kCodesExportFromBottom = 163;
constexpr int kExportPaneLeft = 372, kExportPaneRight = 908;
constexpr int kExportPlainX = 776, kExportTilesY = 140, kExportButtonX = 862, kExportButtonY = 245;

struct Spot {
  int x = 0, y = 0;
};

// The window's pixels, read once.
struct WindowImage {
  XImage* image = nullptr;
  int left = 0, top = 0, width = 0, height = 0;
  WindowImage(Display* d, const std::array<int, 4>& f) : left(f[0]), top(f[1]), width(f[2]), height(f[3]) {
    image = XGetImage(d, DefaultRootWindow(d), f[0], f[1], unsigned(f[2]), unsigned(f[3]), AllPlanes, ZPixmap);
  }
  ~WindowImage() {
    if (image) XDestroyImage(image);
  }
  WindowImage(const WindowImage&) = delete;
  WindowImage& operator=(const WindowImage&) = delete;
  unsigned at(int x, int y) const { return unsigned(XGetPixel(image, x, y)) & 0xFFFFFF; }
  static bool near(unsigned rgb, int r, int g, int b, int tolerance = 8) {
    return std::abs(int((rgb >> 16) & 0xFF) - r) <= tolerance && std::abs(int((rgb >> 8) & 0xFF) - g) <= tolerance &&
           std::abs(int(rgb & 0xFF) - b) <= tolerance;
  }
  // The first pixel of the colour, row by row from the top; on the screen.
  std::optional<Spot> find(int r, int g, int b, int fromX = 0, int fromY = 0) const {
    if (!image) return std::nullopt;
    for (int y = std::max(fromY, 0); y < height; ++y)
      for (int x = std::max(fromX, 0); x < width; ++x)
        if (near(at(x, y), r, g, b)) return Spot{left + x, top + y};
    return std::nullopt;
  }
};

class PasswordsSettingsLaunch : public test::SettingsLaunchSuite {
 protected:
  std::unique_ptr<LaunchedHalvo> launchWith(std::map<std::string, std::string> environment) {
    LaunchedHalvo::Options o{server->display, home.path};
    o.environment["DBUS_SESSION_BUS_ADDRESS"] = bus.address();
    for (auto& [k, v] : environment) o.environment[k] = v;
    return std::make_unique<LaunchedHalvo>(std::move(o));
  }
  Window openCodes(StatusMenu& menu) {
    if (!menu.click("Settings\u2026")) return 0;
    if (!DesktopDriver::waitFor([&] { return mapped(settingsWindow()); }, kChange)) return 0;
    const Window w = settingsWindow();
    if (!DesktopDriver::waitFor([&] { return rowSelected(w, test::kMusicRowY); }, kChange)) return 0;
    auto f = frameOf(w);
    desk->clickAt(f[0] + test::kRowX, f[1] + rowY(kCodesRow));
    return w;
  }
  // A colour in the window's page, right of its sidebar.
  std::optional<Spot> findInPage(Window w, int r, int g, int b) {
    WindowImage img(desk->display(), frameOf(w));
    return img.find(r, g, b, kPageLeft);
  }
  // The passwords header's green tile, once drawn.
  std::optional<Spot> headerTile(Window w) {
    std::optional<Spot> tile;
    DesktopDriver::waitFor([&] { return (tile = findInPage(w, 48, 209, 88)).has_value(); }, kChange);
    return tile;
  }
  // A digest of the window's pixels.
  std::size_t look(Window w) {
    WindowImage img(desk->display(), frameOf(w));
    std::size_t h = 0;
    for (int y = 0; y < img.height; y += 2)
      for (int x = 0; x < img.width; x += 2) h = h * 1000003u + img.at(x, y);
    return h;
  }
  // The window has stopped changing: the same pixels at every look for a while.
  bool still(Window w) {
    return DesktopDriver::waitFor(
        [&] {
          const auto before = look(w);
          return DesktopDriver::holdsFor([&] { return look(w) == before; }, 300ms);
        },
        kChange);
  }
  // The wheel over the page, down (button 5) or up (4); true once the page has moved and
  // come to rest.
  bool wheel(Window w, unsigned button, int notches) {
    const auto before = look(w);
    auto f = frameOf(w);
    desk->moveTo(f[0] + f[2] - 200, f[1] + f[3] / 2);
    for (int i = 0; i < notches; ++i) {
      XTestFakeButtonEvent(desk->display(), button, True, CurrentTime);
      XTestFakeButtonEvent(desk->display(), button, False, CurrentTime);
      XSync(desk->display(), False);
    }
    return DesktopDriver::waitFor([&] { return look(w) != before; }, kChange) && still(w);
  }
  int right(Window w) {
    auto f = frameOf(w);
    return f[0] + f[2];
  }
  // The breach row's blue "How it works" link, the one blue text at the page's left.
  std::optional<Spot> howItWorks(Window w) {
    WindowImage img(desk->display(), frameOf(w));
    for (int y = 0; y < img.height; ++y)
      for (int x = kPageLeft; x < kPageLeft + 160; ++x)
        if (WindowImage::near(img.at(x, y), 10, 132, 255, 24)) return Spot{img.left + x, img.top + y};
    return std::nullopt;
  }
  // The Chrome row: the first row of the Browsers group here, its icon the first grey
  // square at the page's left (a run of its grey as wide as most of the square).
  std::optional<Spot> chromeIcon(Window w) {
    WindowImage img(desk->display(), frameOf(w));
    for (int y = kPageTop; y < img.height; ++y)
      for (int x = kPageLeft, run = 0; x < kPageLeft + 80; ++x) {
        run = WindowImage::near(img.at(x, y), 72, 72, 74, 3) ? run + 1 : 0;
        if (run == kIconRun) return Spot{img.left + x, img.top + y + kIconHalf};
      }
    return std::nullopt;
  }
  std::string logOf(LaunchedHalvo& halvo) {
    halvo.endWith(SIGTERM);
    return halvo.standardError();
  }
  std::optional<platform::PlistValue> stored(const std::string& key) const {
    platform::RunLoop loop;
    const platform::Paths paths(home.path);
    auto defaults = platform::UserDefaults::standard(paths, loop);
    return defaults->object(key);
  }
};

TEST_F(PasswordsSettingsLaunch, TheCodesSectionSetsThePasswordOptions) {
  StatusMenu menu;
  ASSERT_TRUE(watchStatusItem(menu));
  auto halvo = launchWith({});
  ASSERT_TRUE(readMenu(menu));
  const Window w = openCodes(menu);
  ASSERT_TRUE(w) << "no settings window: " << logOf(*halvo);
  ASSERT_TRUE(headerTile(w)) << "no passwords header: " << logOf(*halvo);
  ASSERT_TRUE(still(w));
  desk->screenshot("passwords-settings-codes", desk->height());

  // Security and the data rows are below the fold: the wheel takes the page to its end,
  // then up to the Touch ID choice, where the whole Security group shows.
  ASSERT_TRUE(wheel(w, 5, 80));
  ASSERT_TRUE(wheel(w, 4, kUpToSecurity));
  auto how = howItWorks(w);
  ASSERT_TRUE(how) << "no breach row drawn";
  desk->clickAt(right(w) - kSwitchFromRight, how->y + kBreachSwitchBelowLink);
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return stored("passwords.breachCheck.v1") == platform::PlistValue(false); },
                                     kChange))
      << "the breach check's switch wrote nothing";
  ASSERT_TRUE(still(w));
  desk->screenshot("passwords-settings-breach-off", desk->height());
  desk->clickAt(right(w) - kEveryFillFromRight, how->y + kEveryFillBelowLink);
  EXPECT_TRUE(DesktopDriver::waitFor(
      [&] { return stored("passwords.unlockPolicy.v1") == platform::PlistValue(std::string("everyFill")); }, kChange))
      << "Every fill wrote nothing";
  ASSERT_TRUE(still(w));
  desk->screenshot("passwords-settings-every-fill", desk->height());

  // Recently deleted, at the page's end, opens the passwords page.
  ASSERT_TRUE(wheel(w, 5, 80));
  how = howItWorks(w);
  ASSERT_TRUE(how) << "the breach row scrolled away";
  test::IslandProbe island{*desk};
  desk->clickAt(right(w) - kDeletedFromRight, how->y + kDeletedBelowLinkAtEnd);
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return island.open(); }, kChange)) << "Recently deleted opened no notch";
  // The page's words in the notch's own rectangle, once the panel's black has grown over
  // both its lower corners (while it grows, the desktop and the settings window beside it
  // would pass for ink).
  const int mid = desk->width() / 2;
  const auto light = [](unsigned rgb) { return (rgb >> 16 & 0xFF) > 190 && (rgb >> 8 & 0xFF) > 190 && (rgb & 0xFF) > 190; };
  const auto panelAt = [&](int x, int y) { return (desk->pixelAt(x, y) & 0xFFFFFF) == 0; };
  EXPECT_TRUE(DesktopDriver::waitFor(
      [&] {
        return panelAt(mid - kPanelMarginHalf, kDeletedPageBottom) && panelAt(mid + kPanelMarginHalf, kDeletedPageBottom) &&
               countIn(mid - kDeletedPageHalf, mid + kDeletedPageHalf, 20, kDeletedPageBottom, light) > 80;
      },
      kChange))
      << "Recently deleted opened the notch on no page";
  EXPECT_TRUE(settled(mid - kDeletedPageHalf - 20, mid + kDeletedPageHalf + 20, 0, 2 * kDeletedPageBottom))
      << "the page did not come to rest";
  desk->screenshot("passwords-settings-recently-deleted", desk->height());

  const std::string log = logOf(*halvo);
  EXPECT_NE(log.find("Halvo Passwords: breach check off (Settings; weak and reused checks still run on this Mac)"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("Halvo Passwords: Touch ID asked on every fill (Settings)"), std::string::npos) << log;
  EXPECT_EQ(log.find("the screen did not open"), std::string::npos) << log;
}

// "Open Passwords" in the section's header opens the passwords page under the band every
// screen of the notch has: its "‹ Home" goes back to the page the notch opened over, and
// the notch, closed and opened again, opens there rather than on the passwords.
TEST_F(PasswordsSettingsLaunch, ThePasswordsOpenedFromSettingsGoBackHomeByTheirBand) {
  StatusMenu menu;
  ASSERT_TRUE(watchStatusItem(menu));
  auto halvo = launchWith({});
  ASSERT_TRUE(readMenu(menu));
  const Window w = openCodes(menu);
  ASSERT_TRUE(w) << "no settings window: " << logOf(*halvo);
  ASSERT_TRUE(headerTile(w)) << "no passwords header: " << logOf(*halvo);
  ASSERT_TRUE(still(w));
  // Read again once the page holds still: it may still have been coming in.
  const auto tile = headerTile(w);
  ASSERT_TRUE(tile);
  test::IslandProbe island{*desk};
  desk->clickAt(right(w) - kOpenPasswordsFromRight, tile->y + kOpenPasswordsBelowTile);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.open(); }, kChange)) << "Open Passwords opened no notch: " << logOf(*halvo);
  const int mid = desk->width() / 2;
  const auto light = [](unsigned rgb) { return (rgb >> 16 & 0xFF) > 190 && (rgb >> 8 & 0xFF) > 190 && (rgb & 0xFF) > 190; };
  const auto panelAt = [&](int x, int y) { return (desk->pixelAt(x, y) & 0xFFFFFF) == 0; };
  // The page drawn in full: the panel's black past both its lower corners, words on it.
  ASSERT_TRUE(DesktopDriver::waitFor(
      [&] {
        return panelAt(mid - kPanelMarginHalf, kDeletedPageBottom) && panelAt(mid + kPanelMarginHalf, kDeletedPageBottom) &&
               countIn(mid - kDeletedPageHalf, mid + kDeletedPageHalf, 60, kDeletedPageBottom, light) > 80;
      },
      kChange))
      << "Open Passwords opened the notch on no page";
  ASSERT_TRUE(settled(mid - kDeletedPageHalf - 20, mid + kDeletedPageHalf + 20, 0, 2 * kDeletedPageBottom));
  desk->screenshot("passwords-settings-opened-page", 480);
  // The passwords screen is wider than Home's page: which of them the notch shows, by its width.
  const auto onScreen = [&] { return panelWidthAt(4) > kPageWidth + 20; };
  ASSERT_TRUE(onScreen()) << "the notch is not on the passwords screen (" << panelWidthAt(4) << " wide)";
  // "‹ Home" at the band's leading end, beside the notch.
  EXPECT_GT(countIn(mid - kBandBackFromMid, mid - kBandBackFromMid + 80, 6, 32, light), 30)
      << "the passwords page has no way back in its band";
  desk->clickAt(mid - kBandBackFromMid + 36, 18);
  const bool left = DesktopDriver::waitFor([&] { return !onScreen(); }, kChange);
  (void)settled(mid - kDeletedPageHalf - 20, mid + kDeletedPageHalf + 20, 0, 2 * kDeletedPageBottom);
  desk->screenshot("passwords-settings-band-back-home", 480);
  EXPECT_TRUE(left) << "\u2039 Home left the notch on the passwords";

  // Closed, and opened again by the pointer: on Home.
  desk->moveTo(mid, 700);
  desk->chord({XK_Escape});
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.closed(); }, kChange)) << "the notch never closed";
  desk->moveTo(mid, 3);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.open(); }, kChange)) << "the hover opened no notch";
  (void)settled(mid - kDeletedPageHalf - 20, mid + kDeletedPageHalf + 20, 0, 2 * kDeletedPageBottom);
  desk->screenshot("passwords-settings-reopened", 480);
  EXPECT_FALSE(onScreen()) << "the notch opened again on the passwords";
  EXPECT_EQ(logOf(*halvo).find("the screen did not open"), std::string::npos);
}

TEST_F(PasswordsSettingsLaunch, AChromeHeardBeforeReadsUnknownAndOpenChromeStartsItsEntry) {
  // Chrome's desktop entry in the test's own data folder, its program a script that says
  // each start it had.
  const auto data = home.path / "xdg";
  std::filesystem::create_directories(data / "applications");
  const auto script = home.path / "chrome.sh", ran = home.path / "chrome-ran";
  {
    std::ofstream out(script);
    out << "#!/bin/sh\n"
        << "if [ \"$1\" = \"--version\" ]; then echo 'Google Chrome 120.0.6099.109'; exit 0; fi\n"
        << "echo \"started $*\" >> '" << ran.string() << "'\n";
  }
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  {
    std::ofstream out(data / "applications" / "google-chrome.desktop");
    out << "[Desktop Entry]\nType=Application\nName=Google Chrome\nExec=" << script.string() << " %U\n";
  }
  home.setDefaults({{"passwords.chrome.heardFromExtension", platform::PlistValue(true)}});

  StatusMenu menu;
  ASSERT_TRUE(watchStatusItem(menu));
  auto halvo = launchWith({{"XDG_DATA_HOME", data.string()}, {"XDG_DATA_DIRS", (home.path / "no-data").string()}});
  ASSERT_TRUE(readMenu(menu));
  const Window w = openCodes(menu);
  ASSERT_TRUE(w) << "no settings window: " << logOf(*halvo);
  ASSERT_TRUE(headerTile(w)) << "no passwords header: " << logOf(*halvo);
  ASSERT_TRUE(wheel(w, 5, kDownToBrowsers));
  desk->screenshot("passwords-settings-chrome-unknown", desk->height());
  auto how = chromeIcon(w);
  ASSERT_TRUE(how) << "no Chrome row drawn";
  desk->clickAt(right(w) - kOpenChromeFromRight, how->y);
  EXPECT_TRUE(DesktopDriver::waitFor(
      [&] {
        std::ifstream in(ran);
        std::string line;
        return std::getline(in, line) && line.rfind("started", 0) == 0;
      },
      kChange))
      << "Open Chrome started nothing";
  desk->screenshot("passwords-settings-chrome-opened", desk->height());

  const std::string log = logOf(*halvo);
  EXPECT_NE(log.find("Halvo Passwords: opened Chrome to check its extension (Chrome extension not heard from this run)"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("Chrome did not open"), std::string::npos) << log;
}

// The codes' export has its door among the data rows: "Export…" of "Export or import"
// opens the codes page on the export panes once the owner allows it; plain setup links
// go through the portal's save panel into the file it names, 0600, one link per code.
TEST_F(PasswordsSettingsLaunch, TheCodesExportFromTheDataRowsWritesEveryCodeThroughTheSavePanel) {
  if (!std::filesystem::exists("/usr/lib/x86_64-linux-gnu/pam_wrapper/pam_matrix.so"))
    GTEST_SKIP() << "pam_wrapper is not installed";
  constexpr const char* kAcme = "otpauth://totp/Acme:ops@acme.io?secret=JBSWY3DPEHPK3PXP&issuer=Acme";
  constexpr const char* kForge = "otpauth://totp/Forge:ann?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ&issuer=Forge";
  ASSERT_EQ(test::seededVault(home, {kAcme, kForge}), "") << "the codes could not be seeded";
  home.setDefaults({{Settings::codesAskTouchID.key, platform::PlistValue(false)}});
  const auto exported = home.path / "exported codes.txt";
  test::FileChooserStandIn chooser(bus.address(), exported);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return chooser.named(); }, kChange)) << "the chooser got no name";

  StatusMenu menu;
  ASSERT_TRUE(watchStatusItem(menu));
  auto halvo = launchWith(test::scriptedOwnerCheck(home.path));
  ASSERT_TRUE(readMenu(menu));
  const Window w = openCodes(menu);
  ASSERT_TRUE(w) << "no settings window: " << logOf(*halvo);
  ASSERT_TRUE(headerTile(w)) << "no passwords header: " << logOf(*halvo);
  // The data rows close the page: at its end "Export or import" stands above Recently
  // deleted and Remove from this Mac.
  ASSERT_TRUE(wheel(w, 5, 80));
  desk->screenshot("passwords-settings-codes-export-row", desk->height());
  const auto f = frameOf(w);
  test::IslandProbe island{*desk};
  desk->clickAt(f[0] + f[2] - kCodesExportFromRight, f[1] + f[3] - kCodesExportFromBottom);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.open(); }, kChange))
      << "Export… opened no notch\n" << logOf(*halvo);
  // The export panes, once the owner check has answered: "Plain setup links", then Export….
  const auto pane = [&] { return printOf(kExportPaneLeft, kExportPaneRight, 40, 260); };
  const auto settledPane = [&] {
    return DesktopDriver::waitFor(
        [&] { return DesktopDriver::holdsFor([&, now = pane()] { return pane() == now; }, 400ms); }, kChange);
  };
  ASSERT_TRUE(settledPane());
  desk->screenshot("passwords-settings-codes-export-choose", 420);
  desk->clickAt(kExportPlainX, kExportTilesY);
  ASSERT_TRUE(settledPane());
  desk->screenshot("passwords-settings-codes-export-plain", 420);
  desk->clickAt(kExportButtonX, kExportButtonY);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return chooser.asked() == 1 && std::filesystem::exists(exported); }, kChange))
      << "nothing was saved through the panel\n" << logOf(*halvo);
  rest(1200ms);
  desk->screenshot("passwords-settings-codes-exported", 420);

  const auto ask = chooser.asks().front();
  EXPECT_EQ(ask.member, "SaveFile");
  ASSERT_TRUE(ask.currentName);
  EXPECT_TRUE(ask.currentName->starts_with("Halvo Authenticator ") && ask.currentName->ends_with(".txt")) << *ask.currentName;
  struct stat st {};
  ASSERT_EQ(::stat(exported.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::ifstream in(exported);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (const char* secret : {"secret=JBSWY3DPEHPK3PXP", "secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ"})
    EXPECT_NE(text.find(secret), std::string::npos) << secret << " is not in the file:\n" << text;
  const std::string log = logOf(*halvo);
  EXPECT_NE(log.find("Halvo Codes: exported 2 codes (plain links, file 0600)"), std::string::npos) << log;
}

}  // namespace
}  // namespace halvo
