// The newcomer's road through the launched halvo, from an empty home, with the loopback
// account stand-in: Home's page menu, Edit Home and the gallery add the Codes and
// Passwords widgets; Codes says set-up needs an account; the page menu's Settings opens
// the window, whose Account section signs in by "Use email"; back on Codes the set-up
// shows the recovery key, it is confirmed, a code typed by hand shows its RFC 6238 value;
// Passwords saves a login and lists it; after a quit the next launch still has both.
// Screenshots of each step go to $HALVO_ARTIFACT_DIR/newcomer/road/. The first hour walks
// it from the first-run card, with a first to-do, against one halvo-services process: the
// card to a code from the empty home, then on from a home seeded as that half leaves it.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>

#include <nlohmann/json.hpp>

#include "app/tests/SeededVault.hpp"
#include "notch/FirstRunSession.hpp"
#include "pager/SpacesStore.hpp"
#include "platform/UserDefaults.hpp"
#include "services/tests/ServicesProcess.hpp"
#include "settingkeys/SettingKeys.hpp"
// Xlib's macros last.
#include "app/tests/NewcomerHome.hpp"

namespace halvo {
namespace {

using namespace std::chrono_literals;
using test::DesktopDriver;
using test::IslandProbe;
using test::LaunchedHalvo;

class NewcomerRoad : public test::NewcomerLaunch {
 protected:
  void SetUp() override {
    NewcomerLaunch::SetUp();
    folder = "newcomer/road";
  }
  void TearDown() override {
    services.reset();
    std::filesystem::remove_all(servicesState);
    NewcomerLaunch::TearDown();
  }
  // The local services a road signs in against, on a state folder beside the home and a
  // port of their own; every origin of the launched program points at them. Without them
  // the loopback stand-in answers the sign-in alone.
  std::filesystem::path servicesState = home.path.parent_path() / (home.path.filename().string() + "-services");
  std::unique_ptr<services::testing::ServicesProcess> services;
  ::testing::AssertionResult startServices() {
    std::filesystem::remove_all(servicesState);
    services = std::make_unique<services::testing::ServicesProcess>(std::vector<std::string>{"--state", servicesState.string()});
    const int port = services->port();
    if (port <= 0) return ::testing::AssertionFailure() << "the services did not listen\n" << services->output();
    for (const char* name : {"HALVO_ACCOUNT_ORIGIN", "HALVO_SITE_ORIGIN", "HALVO_SYNC_ORIGIN", "HALVO_DROP_ORIGIN",
                             "HALVO_CLOUD_ORIGIN"})
      environment[name] = "http://127.0.0.1:" + std::to_string(port);
    servicesPort = port;
    return ::testing::AssertionSuccess();
  }
  int servicesPort = 0;
  // The pager's column: 530 wide, centred under the island's top; its grid starts 14 in.
  int left() const { return desk->width() / 2 - 265; }
  int gx() const { return left() + 14; }
  static constexpr int gy = 44;
  static constexpr const char* kLoginPassword = "Tr4in-Ticket-88";
  int panelWidth() const {
    const auto [l, r] = edges(40);
    return r - l;
  }
  // The open notch at rest once a change began: its header and first row hold still. Only
  // their left part is watched (a code's ring at the right counts down), and not Home's
  // second row, where the Codes widget counts down too.
  bool panelAtRest() const { return settled(360, 700, 4, 170, 5s); }
  // Home's page drawn: its header's title in white at the left. A slow program opens the
  // panel's dark body well before it draws the page, which holds still all the while.
  bool homeDrawn() const {
    return countIn(left() + 10, left() + 90, 8, 28, [](unsigned rgb) {
      return (rgb >> 16 & 0xFF) > 200 && (rgb >> 8 & 0xFF) > 200 && (rgb & 0xFF) > 200;
    }) > 30;
  }
  // The page menu under the header's More, opened and at rest.
  bool openPageMenu() {
    if (!homeShown()) return false;
    const int x0 = left() + 530 - 12 - 260, x1 = left() + 530 - 4, y0 = 30, y1 = 160;
    const std::size_t closed = printOf(x0, x1, y0, y1);
    desk->clickAt(left() + 530 - 14 - 15, 18);  // More
    return changedAndAtRest(x0, x1, y0, y1, closed);
  }
  // The notch open: dark below the closed island's height, or a panel's dark row across
  // (the one probe point may fall on a letter, as on the question's shuffled choices).
  bool notchOpen() const {
    const IslandProbe island{*desk};
    return island.open() || countIn(desk->width() / 2 - 240, desk->width() / 2 + 240, 100, 101, DesktopDriver::dark) > 500;
  }
  // The home's own choice of opening the notch on hover, as the program keeps it.
  bool opensOnHover() const {
    platform::RunLoop loop;
    return platform::UserDefaults::standard(platform::Paths(home.path), loop)->boolForKey(Settings::openOnHoverKey).value_or(false);
  }
  // The island opened on Home by a click (or already open).
  ::testing::AssertionResult openHome() {
    IslandProbe island{*desk};
    if (notchOpen()) return ::testing::AssertionSuccess();
    if (!DesktopDriver::waitFor([&] { return island.drawn(); }, kLaunch))
      return ::testing::AssertionFailure() << "no island was drawn";
    desk->moveTo(island.midX(), 12);
    if (!DesktopDriver::waitFor([&] { return desk->windowAt(island.midX(), 12) != below; }, kChange))
      return ::testing::AssertionFailure() << "the pointer never came over the notch";
    // A home that opens the notch on hover may open it under the pointer; else a click does,
    // at once: the first launch's default opens it by a click.
    if (!opensOnHover() || !DesktopDriver::waitFor([&] { return notchOpen(); }, 400ms)) desk->clickAt(island.midX(), 12);
    if (!DesktopDriver::waitFor([&] { return notchOpen(); }, kChange))
      return ::testing::AssertionFailure() << "the click opened no panel";
    if (!panelAtRest()) return ::testing::AssertionFailure() << "the opened notch never came to rest";
    return ::testing::AssertionSuccess();
  }
  // Home drawn on the open notch, and at rest.
  ::testing::AssertionResult homeShown() {
    if (!DesktopDriver::waitFor([&] { return homeDrawn(); }, kChange))
      return ::testing::AssertionFailure() << "the open notch never drew Home";
    if (!panelAtRest()) return ::testing::AssertionFailure() << "Home never came to rest";
    return ::testing::AssertionSuccess();
  }
  // A widget's plate on Home clicked: its screen opens wider than the page.
  ::testing::AssertionResult openWidget(int x, int y, const std::string& what) {
    if (auto r = homeShown(); !r) return r;
    const int pageWidth = panelWidth();
    desk->clickAt(x, y);
    // The screen may be shorter than the page: the pointer stays over what stays open.
    desk->moveTo(desk->width() / 2, 120);
    if (!DesktopDriver::waitFor([&] { return panelWidth() > pageWidth + 6; }, kChange))
      return ::testing::AssertionFailure() << "the " << what << " widget opened no screen";
    if (!panelAtRest()) return ::testing::AssertionFailure() << "the " << what << " screen never came to rest";
    return ::testing::AssertionSuccess();
  }
  // Back from a screen by its band's button: back on the page, 530 wide. (Escape is a
  // focused field's first, and the codes' and passwords' searches keep theirs through it.)
  ::testing::AssertionResult backToPage() {
    if (auto back = clickBandBack(); !back) return back;
    if (!DesktopDriver::waitFor([&] { return std::abs(panelWidth() - 530) < 12; }, kChange))
      return ::testing::AssertionFailure() << "Escape left the screen up (" << panelWidth() << " wide)";
    if (!panelAtRest()) return ::testing::AssertionFailure() << "the page never came to rest";
    return ::testing::AssertionSuccess();
  }
  // The saved login's row leads the list: its avatar's red "E" for Example (the code's
  // avatar is yellow).
  bool loginListed() const {
    auto red = [](unsigned rgb) {
      const int r = int(rgb >> 16 & 0xFF), g = int(rgb >> 8 & 0xFF), b = int(rgb & 0xFF);
      return r > 60 && r > g + 30 && r > b + 30;
    };
    return countIn(374, 404, 160, 192, red) > 100;
  }
  // Pictures of the passwords editor's road, by step; an empty name takes none.
  struct EditorShots {
    std::string shown, editor, typed, saved, listed;
  };
  // From the passwords page just shown: it holds still, "Add one yourself" opens the
  // editor, the login is typed, Return saves it ("Saved on this Mac." in green), Done, and
  // the list shows it. A loaded machine draws the page late: each step waits for it to
  // change and then hold still, or a click lands on the page before it and the typing is
  // lost. The codes' digits and rings at the right count down, so only the page's left
  // part is watched.
  void addLoginInTheEditor(LaunchedHalvo& halvo, const EditorShots& shots) {
    const auto picture = [&](const std::string& name) {
      if (!name.empty()) shot(name);
    };
    const auto passwordsPage = [&] { return printOf(372, 700, 80, 480); };
    const auto settles = [&] { return DesktopDriver::holdsFor([&, now = passwordsPage()] { return passwordsPage() == now; }, 300ms); };
    ASSERT_TRUE(DesktopDriver::waitFor(settles, kChange)) << "the shown page never held still\n" << ended(halvo);
    picture(shots.shown);
    const std::size_t shown = passwordsPage();
    desk->clickAt(440, 203);  // Add one yourself
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return passwordsPage() != shown && settles(); }, kChange))
        << "no editor opened\n" << ended(halvo);
    picture(shots.editor);
    typeText("git.example.org");
    desk->chord({XK_Tab});
    typeText("anna");
    desk->chord({XK_Tab});
    typeText(kLoginPassword);
    (void)settled(372, 700, 80, 480, 5s);
    picture(shots.typed);
    desk->chord({XK_Return});  // Return saves from the password field
    auto green = [](unsigned rgb) {
      const int r = int(rgb >> 16 & 0xFF), g = int(rgb >> 8 & 0xFF), b = int(rgb & 0xFF);
      return g > r + 40 && g > b + 40;
    };
    EXPECT_TRUE(DesktopDriver::waitFor([&] { return countIn(372, 520, 322, 346, green) > 20; }, kChange))
        << "no green \"Saved on this Mac.\"";
    picture(shots.saved);
    desk->clickAt(873, 334);  // Done, below the strength meter
    desk->moveTo(desk->width() / 2, 120);  // over the shorter list, which stays open
    EXPECT_TRUE(DesktopDriver::waitFor([&] { return loginListed(); }, kChange)) << "the login is not listed";
    picture(shots.listed);
  }
  void typeText(const std::string& text) {
    for (char c : text) {
      const bool upper = std::isupper(static_cast<unsigned char>(c)) != 0;
      const KeySym k = c == '.' ? XK_period : c == '-' ? XK_minus
                       : static_cast<KeySym>(std::tolower(static_cast<unsigned char>(c)));
      if (c == '@') desk->chord({XK_Shift_L, XK_2});
      else if (c == '!') desk->chord({XK_Shift_L, XK_1});
      else if (upper) desk->chord({XK_Shift_L, k});
      else desk->chord({k});
    }
  }
  // The sidebar's rows: 31 apart, 150 in; scrolled to its end, the last (What's new) is
  // 411 down the window.
  static constexpr int kRowX = 150, kRowStep = 31, kLastRowScrolledY = 411;
  // From Home: the page menu's Settings, the sidebar scrolled to Account, "Use email", the
  // address and password typed and Return; the session kept, the window closed by Ctrl+.
  // Pictures numbered from `step`.
  ::testing::AssertionResult signInByEmail(LaunchedHalvo& halvo, int step) {
    auto name = [step](int n, const char* what) { return (step + n < 10 ? "0" : "") + std::to_string(step + n) + "-" + what; };
    if (!openPageMenu()) return ::testing::AssertionFailure() << "the page menu did not open";
    desk->clickAt(left() + 530 - 12 - 120, 36 + 5 + 14 + 60);  // Settings, the menu's third row
    Window settings = 0;
    if (!DesktopDriver::waitFor([&] { return (settings = settingsWindow()) != 0; }, kChange))
      return ::testing::AssertionFailure() << "no settings window mapped\n" << ended(halvo);
    auto f = frameOf(settings);
    // The window's sidebar below its search field, and the section beside it (Music's
    // previews move: it is watched only once another section is chosen).
    const auto sidebar = [&] { return std::array<int, 4>{f[0] + 4, f[0] + 220, f[1] + 80, f[1] + f[3] - 4}; };
    const auto section = [&] { return std::array<int, 4>{f[0] + 226, f[0] + f[2] - 4, f[1] + 4, f[1] + f[3] - 4}; };
    const auto atRest = [&](const std::array<int, 4>& r) { return settled(r[0], r[1], r[2], r[3], 5s); };
    const auto changed = [&](const std::array<int, 4>& r, std::size_t before) {
      return changedAndAtRest(r[0], r[1], r[2], r[3], before);
    };
    const auto print = [&](const std::array<int, 4>& r) { return printOf(r[0], r[1], r[2], r[3]); };
    if (!atRest(sidebar())) return ::testing::AssertionFailure() << "the settings window never came to rest";
    full(name(0, "settings"));
    // The sidebar's list scrolled to its end: Account stands above Cloud, Keyboard and What's new.
    const std::size_t unscrolled = print(sidebar());
    desk->moveTo(f[0] + kRowX, f[1] + 300);
    for (int i = 0; i < 20; ++i) {
      XTestFakeButtonEvent(desk->display(), 5, True, CurrentTime);
      XTestFakeButtonEvent(desk->display(), 5, False, CurrentTime);
      XSync(desk->display(), False);
    }
    if (!changed(sidebar(), unscrolled)) return ::testing::AssertionFailure() << "the sidebar did not scroll";
    const int accountRow = f[1] + kLastRowScrolledY - 3 * kRowStep;
    auto selectedTint = [](unsigned rgb) {
      const int r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
      return r < 40 && g > 110 && g < 155 && b > 230;
    };
    // A slow program may pause mid-scroll long enough to look at rest: a click then picks
    // another row, and once the list has come to its end the row is pressed again.
    bool selected = false;
    for (int attempt = 0; attempt < 3 && !selected; ++attempt) {
      if (attempt > 0 && !atRest(sidebar())) return ::testing::AssertionFailure() << "the sidebar never came to rest";
      desk->clickAt(f[0] + kRowX, accountRow);
      selected = DesktopDriver::waitFor([&] { return selectedTint(desk->pixelAt(f[0] + kRowX, accountRow)); },
                                        attempt < 2 ? std::chrono::milliseconds(5000) : kChange);
    }
    if (!selected) return ::testing::AssertionFailure() << "the Account row is not selected";
    if (!atRest(section())) return ::testing::AssertionFailure() << "the Account section never came to rest";
    full(name(1, "settings-account"));
    const std::size_t doors = print(section());
    desk->clickAt(f[0] + 646, f[1] + 188);  // Use email, last of the doors' second row
    if (!changed(section(), doors)) return ::testing::AssertionFailure() << "Use email opened nothing";
    full(name(2, "settings-use-email"));
    desk->clickAt(f[0] + 450, f[1] + 198);  // the email field
    typeText("new@example.com");
    desk->clickAt(f[0] + 450, f[1] + 235);  // the password field
    typeText(kAccountPassword);
    (void)atRest(section());
    full(name(3, "settings-typed"));
    desk->chord({XK_Return});
    // The session and the e-mail the vault is bound by are written one after the other.
    if (!DesktopDriver::waitFor([&] {
          return keychainItem("halvoAccountSession").has_value() && keychainItem("halvoAccountEmail").has_value();
        }, kChange))
      return ::testing::AssertionFailure() << "the email sign-in kept no account\n" << ended(halvo);
    if (keychainItem("halvoAccountEmail") != "new@example.com") return ::testing::AssertionFailure() << "another account was kept";
    if (services) {
      // The address's first sign-in made its account, and the kept session is one of it.
      if (!services->waitForLine("made the account new@example.com (its first sign-in)"))
        return ::testing::AssertionFailure() << "the services made no account\n" << services->output();
      const auto status = services::testing::servicesCall(servicesPort, "GET", "/account/security/status", {},
                                                          *keychainItem("halvoAccountSession"));
      if (status.first != 200) return ::testing::AssertionFailure() << "the kept session is refused: " << status.first;
    } else if (keychainItem("halvoAccountSession") != "sess-newcomer") {
      return ::testing::AssertionFailure() << "another session was kept";
    }
    if (!atRest(section())) return ::testing::AssertionFailure() << "the signed-in section never came to rest";
    full(name(4, "settings-signed-in"));
    if (!services) {
      const auto logins = account.requestsTo("POST", "/auth/login");
      if (logins.size() != 1 || logins[0].body.find(R"("email":"new@example.com")") == std::string::npos)
        return ::testing::AssertionFailure() << logins.size() << " sign-in requests";
    }
    desk->chord({XK_Control_L, XK_period});
    if (!DesktopDriver::waitFor([&] { return settingsWindow() == 0; }, kChange))
      return ::testing::AssertionFailure() << "Ctrl+. left the window up";
    return ::testing::AssertionSuccess();
  }
  static constexpr const char* kAccountPassword = "Newc0mer-pass!";
  // The to-do page's composer, as on a home with no list (points
  // below the screen's top, and in from the screen's content's left).
  int todoLeft() const { return desk->width() / 2 - 290 + 14 + 18; }
  static constexpr int kTodoTop = 37 + 6 + 18, kComposerY = kTodoTop + 174;
  std::filesystem::path todoFile(const std::string& summary) const {
    const auto root = platform::Paths(home.path).applicationSupport() / "calendars";
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec); !ec && it != std::filesystem::end(it); ++it) {
      if (it->path().extension() != ".ics") continue;
      std::ifstream in(it->path());
      const std::string text((std::istreambuf_iterator<char>(in)), {});
      if (text.find("BEGIN:VTODO") != std::string::npos && text.find("SUMMARY:" + summary) != std::string::npos)
        return it->path();
    }
    return {};
  }
  // Home as the first-run card builds it from the first hour's picks: a new Mac's, with
  // To-dos on and Coding agents off. Written into `home`'s defaults by the pages' own store.
  static void writeTheCardsHome(const std::filesystem::path& home) {
    platform::RunLoop loop;
    auto defaults = platform::UserDefaults::standard(platform::Paths(home), loop);
    ModeStore modes(*defaults);
    SpacesStore spaces(*defaults, modes, {});
    auto picks = newMacPicks();
    picks.erase(WidgetKind::agents);
    picks.insert(WidgetKind::reminders);
    spaces.buildFirstRunHome(picks);
    loop.runUntilIdle();
  }
  // The home as the first hour's first half leaves it, written into its files: Home as
  // the card built it, the first run over, the address's account made on the local
  // services and signed in, and the codes vault set up with the RFC 6238 key's code.
  ::testing::AssertionResult seededAsTheFirstHourLeavesTheCode() {
    const std::string address = "new@example.com";
    const auto [status, body] = services::testing::servicesCall(
        servicesPort, "POST", "/auth/login",
        nlohmann::json{{"email", address}, {"password", kAccountPassword}}.dump());
    const auto answer = nlohmann::json::parse(body, nullptr, false);
    if (status != 200 || !answer.is_object() || !answer.contains("token") || !answer["token"].is_string())
      return ::testing::AssertionFailure() << "the services made no account: " << status << " " << body;
    const std::string failed = test::seedCodes(home.path, {"otpauth://totp/rfc?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ"},
                                               {}, address, answer["token"].get<std::string>());
    if (!failed.empty()) return ::testing::AssertionFailure() << "the codes vault: " << failed;
    writeTheCardsHome(home.path);
    if (savedHome().find(R"("kind":"reminders")") == std::string::npos)
      return ::testing::AssertionFailure() << "Home holds no To-dos: " << savedHome();
    return ::testing::AssertionSuccess();
  }
  // Home opened; with a code in the vault a launch offers Passwords' first run once, put
  // off by its Not now.
  ::testing::AssertionResult openHomePastThePasswordsOffer(LaunchedHalvo& halvo) {
    if (auto r = openHome(); !r) return r << "\n" << ended(halvo);
    if (std::abs(panelWidth() - 530) <= 12) return ::testing::AssertionSuccess();
    desk->clickAt(450, 418);  // Not now
    desk->moveTo(640, 700);
    if (!DesktopDriver::waitFor([&] { return !notchOpen(); }, kChange))
      return ::testing::AssertionFailure() << "the notch stayed open\n" << ended(halvo);
    if (!panelAtRest()) return ::testing::AssertionFailure() << "the notch never came to rest closed";
    if (auto r = openHome(); !r) return r << "\n" << ended(halvo);
    return ::testing::AssertionSuccess();
  }
  // The gallery's entrance moves in slow frames on a loaded machine: its tiles' names (the
  // tiles themselves move: the Authenticator's counts down) must hold still for a span
  // (scaled like every wait), not only between two looks.
  // The panel grows to take the gallery in after it: first its names' row is on the dark
  // panel, not the desk below.
  bool galleryNamesHeldStill(int namesY) const {
    if (!DesktopDriver::waitFor([&] { return countIn(left() + 14, left() + 300, namesY, namesY + 16, DesktopDriver::dark) > 2000; }, kChange))
      return false;
    return DesktopDriver::waitFor([&] {
      const std::size_t print = printOf(left(), left() + 529, namesY, namesY + 16);
      return DesktopDriver::holdsFor([&] { return printOf(left(), left() + 529, namesY, namesY + 16) == print; }, 300ms);
    }, kChange);
  }
  // The hidden passwords' banner: its white "Show with Touch ID", pressed once it is drawn
  // and still (a press on the page still coming in is lost); the pointer then stays over
  // the page, which is shorter than Home.
  ::testing::AssertionResult clickShowWithTouchId() {
    if (!DesktopDriver::waitFor([&] { return primaryButton(150, 270).has_value() && settled(360, 740, 150, 270, 2s); }, kChange))
      return ::testing::AssertionFailure() << "no \"Show with Touch ID\" was drawn";
    if (auto r = clickPrimary("Show with Touch ID"); !r) return r;
    desk->moveTo(desk->width() / 2, 120);
    return ::testing::AssertionSuccess();
  }
  using NewcomerLaunch::shot;
  void shot(const std::string& name, int rows) const { desk->screenshot(name, rows, folder); }
  void full(const std::string& name) const { desk->screenshot(name, desk->height(), folder); }
};

TEST_F(NewcomerRoad, FromAnEmptyHomeToAKeptCodeAndLogin) {
  if (!pamWrapperInstalled()) GTEST_SKIP() << "pam_wrapper is not installed";
  account.answer("POST", "/auth/login", 200, R"({"token":"sess-newcomer"})");
  auto halvo = launch();

  // Home, the page menu, Edit Home, the gallery.
  ASSERT_TRUE(openHome()) << ended(*halvo);
  shot("01-home");
  ASSERT_TRUE(openPageMenu()) << "the page menu did not open\n" << ended(*halvo);
  shot("02-page-menu");
  const std::size_t header = printOf(left(), left() + 529, 2, 34);
  desk->clickAt(left() + 530 - 12 - 120, 36 + 5 + 14);  // Edit Home
  ASSERT_TRUE(changedAndAtRest(left(), left() + 529, 2, 34, header)) << "Edit Home changed no header\n" << ended(*halvo);
  // The gallery under Home's two full rows: Authenticator is its first tile.
  const int twoRowsTiles = gy + 246 + 63 + 47;
  const int titleY = twoRowsTiles - 80;
  const std::size_t noGallery = printOf(left(), left() + 300, titleY, titleY + 24);
  desk->clickAt(gx() + 15, 18);  // the header's +
  ASSERT_TRUE(changedAndAtRest(left(), left() + 300, titleY, titleY + 24, noGallery))
      << "the header's + opened no gallery\n" << ended(*halvo);
  ASSERT_TRUE(galleryNamesHeldStill(twoRowsTiles + 48)) << "the gallery never came to rest";
  const std::size_t galleryTitle = printOf(left(), left() + 300, titleY, titleY + 24);
  shot("03-gallery");
  desk->clickAt(gx() + 47, twoRowsTiles);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return savedHome().find(R"({"kind":"codes","size":"S"})") != std::string::npos; }, kChange))
      << savedHome();
  // Codes opened a third row, and the gallery went down by one; Passwords is the tile
  // before Cloud at the gallery's far end.
  const int threeRowsTiles = gy + 374 + 63 + 47, namesY = threeRowsTiles + 48;
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return printOf(left(), left() + 300, titleY, titleY + 24) != galleryTitle; }, kChange))
      << "the gallery stayed under two rows\n" << ended(*halvo);
  ASSERT_TRUE(galleryNamesHeldStill(namesY)) << "the gallery never came to rest below the third row";
  shot("04-codes-added", 640);
  const std::size_t galleryStart = printOf(left(), left() + 529, namesY, namesY + 16);
  desk->moveTo(gx() + 250, threeRowsTiles);
  for (int i = 0; i < 160; ++i) {
    XTestFakeButtonEvent(desk->display(), 7, True, CurrentTime);
    XTestFakeButtonEvent(desk->display(), 7, False, CurrentTime);
    XSync(desk->display(), False);
    if (i % 20 == 0) pause(20ms);
  }
  ASSERT_TRUE(changedAndAtRest(left(), left() + 529, namesY, namesY + 16, galleryStart))
      << "the gallery did not scroll\n" << ended(*halvo);
  ASSERT_TRUE(galleryNamesHeldStill(namesY)) << "the gallery never came to rest at its end";
  shot("05-gallery-end", 640);
  desk->clickAt(gx() + 502 - 47 - 104, threeRowsTiles);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return savedHome().find(R"({"kind":"passwords","size":"S"})") != std::string::npos; }, kChange))
      << savedHome();
  // The new widget's seat beside the Codes widget in the third row (which counts down).
  const int codesX = gx() + 59, codesY = gy + 256 + 59;
  const int passwordsX = gx() + 128 + 59, passwordsY = codesY;
  const auto passwordsSeat = [&] { return settled(gx() + 128, gx() + 128 + 118, gy + 256, gy + 256 + 118, 5s); };
  // Home in editing rocks its tiles, so the seat never holds still and a wait for rest only
  // ran out its cap: the picture waits for the new tile's grey title landed in the seat (a
  // tile still flying in shows a quarter of it there).
  (void)DesktopDriver::waitFor([&] {
    return countIn(gx() + 138, gx() + 212, gy + 270, gy + 287, [](unsigned rgb) {
             const int r = int(rgb >> 16 & 0xFF), b = int(rgb & 0xFF);
             return r > 130 && r < 180 && b >= r;
           }) > 100;
  }, kChange);
  shot("06-passwords-added", 640);
  const std::size_t editing = printOf(left(), left() + 529, 2, 34);
  desk->clickAt(left() + 530 - 14 - 30, 18);  // Done
  ASSERT_TRUE(changedAndAtRest(left(), left() + 529, 2, 34, editing)) << "Done left Home in editing\n" << ended(*halvo);
  ASSERT_TRUE(passwordsSeat()) << "Home never came to rest after editing";
  shot("07-home-with-both", 640);

  // Codes, signed out: set-up answers with the account sentence.
  ASSERT_TRUE(openWidget(codesX, codesY, "Codes")) << ended(*halvo);
  shot("08-codes-signed-out");
  ASSERT_TRUE(clickPrimary("Set up Authenticator")) << ended(*halvo);
  auto coral = [](unsigned rgb) {
    const int r = int(rgb >> 16 & 0xFF), g = int(rgb >> 8 & 0xFF), b = int(rgb & 0xFF);
    return r > 200 && g > 90 && g < 190 && b < 170 && r > g + 40;
  };
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return countIn(370, 910, 80, 480, coral) > 60; }, kChange))
      << "no sentence in the problem ink";
  (void)settled(372, 700, 80, 480, 5s);
  shot("09-codes-needs-account");

  // The page menu's Settings, its Account section, "Use email".
  ASSERT_TRUE(backToPage()) << ended(*halvo);
  ASSERT_TRUE(signInByEmail(*halvo, 10));

  // Back on Codes: the set-up shows the recovery key, it is confirmed, a code is typed in.
  ASSERT_TRUE(openHome()) << ended(*halvo);
  ASSERT_TRUE(openWidget(codesX, codesY, "Codes")) << ended(*halvo);
  shot("15-codes-signed-in");
  // The set-up's own pictures (recovery key, ticked, done, key typed, added) go beside.
  folder = "newcomer/road/16-setup";
  std::string key;
  ASSERT_TRUE(setUpCodes(key)) << ended(*halvo);
  // Seven groups of four, joined by "-".
  EXPECT_EQ(key.size(), 7u * 4 + 6) << key;
  addRfcCode();
  folder = "newcomer/road";
  EXPECT_TRUE(firstCodeIsRfc("17-code-shown"));

  // Passwords, in the same vault: a login saved is listed.
  ASSERT_TRUE(backToPage()) << ended(*halvo);
  shot("18-home-after-codes");
  ASSERT_TRUE(openWidget(passwordsX, passwordsY, "Passwords")) << ended(*halvo);
  shot("19-passwords");
  // The codes shown since the set-up opened the passwords with them (one lock): no banner
  // asks for the login password; the rows' white titles are far fewer pixels than its button.
  auto white = [](unsigned rgb) { return (rgb & 0xFF) > 240 && (rgb >> 8 & 0xFF) > 240; };
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return countIn(420, 600, 230, 254, white) < 400; }, kChange))
      << "the banner stayed";
  addLoginInTheEditor(*halvo, {"20-passwords-shown", "21-passwords-editor", "22-passwords-typed", "23-passwords-saved",
                               "24-passwords-listed"});
  if (HasFatalFailure()) return;

  // Quit: the program ends well and said each step.
  desk->moveTo(640, 700);
  const auto quit = halvo->endWith(SIGTERM);
  ASSERT_TRUE(quit) << "SIGTERM did not end the program";
  const std::string log = halvo->standardError();
  EXPECT_EQ(quit->exitCode, 0) << log;
  EXPECT_NE(log.find("Halvo Codes: setup refused (no account signed in)"), std::string::npos) << log;
  EXPECT_NE(log.find("Halvo settings: opening from a link in the notch at music"), std::string::npos) << log;
  EXPECT_NE(log.find("Halvo Codes: set up on this Mac (recovery key confirmed)"), std::string::npos) << log;
  EXPECT_NE(log.find("Halvo Passwords: saved a new login (site "), std::string::npos) << log;
  EXPECT_EQ(log.find(key), std::string::npos) << "the recovery key reached the log";
  EXPECT_EQ(log.find(kLoginPassword), std::string::npos) << "the login's password reached the log";
  EXPECT_EQ(log.find(kAccountPassword), std::string::npos) << "the account password reached the log";
  const std::string page = savedHome();
  EXPECT_EQ(keychainItem("halvoAccountSession"), "sess-newcomer") << "the quit forgot the account";
  EXPECT_EQ(keychainItem("halvoAccountEmail"), "new@example.com") << "the quit forgot the account";

  // Launched again: the same Home, the code and the login still there.
  halvo = launch();
  ASSERT_TRUE(openHome()) << ended(*halvo);
  // With a code in the vault, the next launch offers Passwords' first run (480 wide) once.
  if (std::abs(panelWidth() - 530) > 12) {
    shot("25-passwords-first-run-offer");
    const std::size_t offer = printOf(360, 920, 40, 480);
    desk->clickAt(450, 418);  // Not now
    ASSERT_TRUE(changedAndAtRest(360, 920, 40, 480, offer)) << "Not now left the offer\n" << ended(*halvo);
    shot("25-passwords-first-run-put-off");
    // Away from the notch, which closes; a click opens it again on Home.
    desk->moveTo(640, 700);
    IslandProbe island{*desk};
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return !island.open(); }, kChange)) << "the notch stayed open\n" << ended(*halvo);
    ASSERT_TRUE(panelAtRest()) << "the notch never came to rest closed";
    ASSERT_TRUE(openHome()) << ended(*halvo);
  }
  shot("25-relaunched-home");
  EXPECT_EQ(savedHome(), page);
  ASSERT_TRUE(openWidget(codesX, codesY, "Codes")) << ended(*halvo);
  shot("26-codes-hidden-after-relaunch");
  ASSERT_TRUE(showHiddenCodes()) << ended(*halvo);
  EXPECT_TRUE(firstCodeIsRfc("27-code-after-relaunch"));
  ASSERT_TRUE(backToPage()) << ended(*halvo);
  ASSERT_TRUE(openWidget(passwordsX, passwordsY, "Passwords")) << ended(*halvo);
  shot("28-passwords-after-relaunch");
  // Shown already by the owner check the codes asked for, or shown now.
  if (!DesktopDriver::waitFor([&] { return loginListed(); }, 3s)) {
    ASSERT_TRUE(clickShowWithTouchId()) << ended(*halvo);
  }
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return loginListed(); }, kChange)) << "the login is gone after the relaunch";
  (void)settled(360, 740, 150, 260, 5s);
  shot("29-login-after-relaunch");
  desk->moveTo(640, 700);
  const auto second = halvo->endWith(SIGTERM);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->exitCode, 0) << halvo->standardError();
}

// The first hour as a new user walks it, from a truly empty home: the first-run card met,
// "Build my Home" with To-dos, the tour's offer put off, You're set and its Done; Settings
// signs in, and the next open's one question is put away; the Codes widget Home was built
// with sets up (the owner check typed into Halvo's own window, PAM through the wrapper, no
// ask-pass program anywhere); a typed key's code is RFC 6238's. The sign-in makes the
// address's account on the local services, which answer all the rest. Pictures of each
// step go to first-hour/; the road goes on below from the home it leaves.
TEST_F(NewcomerRoad, TheFirstHourFromTheCardToASignedInAccountAndACode) {
  if (!pamWrapperInstalled()) GTEST_SKIP() << "pam_wrapper is not installed";
  folder = "first-hour";
  firstLaunch = LaunchedHalvo::Options::FirstLaunch::met;
  ownWindow = true;
  ASSERT_TRUE(startServices());
  IslandProbe island{*desk};
  auto halvo = launch();
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.drawn(); }, kLaunch)) << "no island was drawn\n" << ended(*halvo);

  // The card, a second after the launch: Coding agents off, To-dos on (the chips' first
  // row, five 87 apart above the main button), then "Build my Home" by Return.
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return cardButton().has_value(); }, kChange)) << "no first-run card\n" << ended(*halvo);
  // The card's 470 points, as drawn.
  const int cardX0 = desk->width() / 2 - 235, cardX1 = desk->width() / 2 + 235;
  ASSERT_TRUE(settled(cardX0, cardX1, 0, 520, 5s)) << "the card never came to rest";
  shot("01-card", 520);
  const auto build = *cardButton();
  const int chipX = desk->width() / 2 - 235 + 22 + 87 / 2 - 4, chipY = build.second - 293;
  const std::size_t unpicked = printOf(cardX0, cardX1, chipY - 20, chipY + 20);
  desk->clickAt(chipX + 87, chipY);  // Coding agents
  desk->clickAt(chipX + 4 * 87, chipY);  // To-dos
  ASSERT_TRUE(changedAndAtRest(cardX0, cardX1, chipY - 20, chipY + 20, unpicked)) << "the chips took no click";
  shot("02-card-picked", 520);
  desk->moveTo(640, 760);
  desk->chord({XK_Return});
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return savedHome().find(R"("kind":"reminders")") != std::string::npos; }, kChange))
      << "Home was not built with To-dos: " << savedHome() << "\n" << ended(*halvo);
  ASSERT_NE(savedHome().find(R"("kind":"codes")"), std::string::npos) << savedHome();
  {
    // The second half below starts from this Home, written by the pages' store.
    test::LaunchHome seed;
    writeTheCardsHome(seed.path);
    platform::RunLoop loop;
    const auto written = platform::UserDefaults::standard(platform::Paths(seed.path), loop)->dataForKey("spaces.v1.home");
    EXPECT_EQ(savedHome(), written ? std::string(written->begin(), written->end()) : std::string())
        << "the card built another Home than the seeded one";
  }

  // The tour's offer on the same open notch; "Not now" is left of its "Show me around".
  std::optional<std::pair<int, int>> go;
  ASSERT_TRUE(DesktopDriver::waitFor([&] {
    go = cardButton();
    return go && DesktopDriver::holdsFor([&] { return cardButton() == go; }, 300ms);
  }, kChange)) << "no offer drawn\n" << ended(*halvo);
  shot("03-tour-offer", 520);
  desk->clickAt(go->first - 8 - 30, go->second);
  desk->moveTo(640, 760);
  // You're set at once, its white "Done" at the foot of the 580-wide card.
  std::optional<std::pair<int, int>> done;
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return (done = cardButton(290)).has_value() && notchOpen(); }, kChange))
      << "Not now left the offer up\n" << ended(*halvo);
  ASSERT_TRUE(settled(desk->width() / 2 - 290, desk->width() / 2 + 290, 0, 560, 5s)) << "You're set never came to rest";
  done = cardButton(290);
  ASSERT_TRUE(done) << ended(*halvo);
  shot("04-youre-set", 560);
  desk->clickAt(done->first + 20, done->second);
  desk->moveTo(640, 760);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return !cardButton(290).has_value(); }, kChange)) << "Done left You're set up";
  ASSERT_TRUE(panelAtRest()) << "the notch never came to rest after Done";

  // Home as built: music, weather and calendar, then Codes, To-dos and the shelf.
  ASSERT_TRUE(openHome()) << ended(*halvo);
  shot("05-home-built");
  ASSERT_TRUE(signInByEmail(*halvo, 6));

  // The Codes widget Home was built with, first of the second row: set up, the recovery
  // key confirmed, and the owner check in Halvo's own window.
  const int codesX = gx() + 59, rowTwoY = gy + 128 + 59;
  ASSERT_TRUE(openHome()) << ended(*halvo);
  // Signed in, the next open asks its one question (how Halvo was found): put away.
  if (std::abs(panelWidth() - 530) > 12) {
    shot("11-one-question");
    desk->chord({XK_Escape});
    desk->moveTo(640, 700);
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return !notchOpen(); }, kChange)) << "the question stayed\n" << ended(*halvo);
    ASSERT_TRUE(panelAtRest()) << "the notch never came to rest closed";
    ASSERT_TRUE(openHome()) << ended(*halvo);
  }
  ASSERT_TRUE(openWidget(codesX, rowTwoY, "Codes")) << ended(*halvo);
  shot("12-codes");
  std::string key;
  folder = "first-hour/13-setup";
  ASSERT_TRUE(setUpCodes(key)) << ended(*halvo);
  EXPECT_EQ(key.size(), 7u * 4 + 6) << key;
  addRfcCode();
  folder = "first-hour";
  EXPECT_TRUE(firstCodeIsRfc("14-code-shown"));

  // Quit: the program ends well, said each step, and wrote no secret.
  desk->moveTo(640, 700);
  const auto quit = halvo->endWith(SIGTERM);
  ASSERT_TRUE(quit) << "SIGTERM did not end the program";
  const std::string log = halvo->standardError();
  EXPECT_EQ(quit->exitCode, 0) << log;
  EXPECT_NE(log.find("Halvo tour: Not now on the offer; no tour, You're set comes"), std::string::npos) << log;
  EXPECT_NE(log.find("Halvo Codes: set up on this Mac (recovery key confirmed)"), std::string::npos) << log;
  EXPECT_NE(log.find("Halvo owner check: the password window is up"), std::string::npos) << log;
  for (const std::string& secret : {key, std::string(kAccountPassword), std::string("owner-pass")})
    EXPECT_EQ(log.find(secret), std::string::npos) << "a secret reached the log";
}

// The first hour goes on from the home its first half leaves, seeded: Home as the card
// built it, the account the sign-in made on the local services, the codes vault set up
// with the RFC 6238 key's code. Passwords is added from the gallery and keeps a login
// behind the owner check in Halvo's own window; the to-do page makes its first list and
// keeps a to-do; all three are there after a quit and a new launch.
TEST_F(NewcomerRoad, TheFirstHourGoesOnToAKeptLoginAndToDoBesideTheCode) {
  if (!pamWrapperInstalled()) GTEST_SKIP() << "pam_wrapper is not installed";
  folder = "first-hour";
  ownWindow = true;
  ASSERT_TRUE(startServices());
  ASSERT_TRUE(seededAsTheFirstHourLeavesTheCode());
  auto halvo = launch();
  ASSERT_TRUE(openHomePastThePasswordsOffer(*halvo));
  // The Codes widget first of Home's second row, the To-dos widget beside it, clicked by its
  // title row: lower down a to-do's tick waits.
  const int codesX = gx() + 59, rowTwoY = gy + 128 + 59;
  const int todosX = gx() + 128 + 123, todosTitleY = gy + 128 + 16;

  // Passwords from the gallery (its tile before Cloud at the far end): a login kept.
  ASSERT_TRUE(openPageMenu()) << "the page menu did not open\n" << ended(*halvo);
  const std::size_t header = printOf(left(), left() + 529, 2, 34);
  desk->clickAt(left() + 530 - 12 - 120, 36 + 5 + 14);  // Edit Home
  ASSERT_TRUE(changedAndAtRest(left(), left() + 529, 2, 34, header)) << "Edit Home changed no header\n" << ended(*halvo);
  const int twoRowsTiles = gy + 246 + 63 + 47;
  // The gallery below Home's two rows: its title line, and its tiles' names (the tiles
  // themselves move: the Authenticator's counts down).
  const int titleY = twoRowsTiles - 80, namesY = twoRowsTiles + 48;
  const std::size_t noGallery = printOf(left(), left() + 300, titleY, titleY + 24);
  desk->clickAt(gx() + 15, 18);  // the header's +
  ASSERT_TRUE(changedAndAtRest(left(), left() + 300, titleY, titleY + 24, noGallery))
      << "the header's + opened no gallery\n" << ended(*halvo);
  const auto namesHeldStill = [&] { return galleryNamesHeldStill(namesY); };
  ASSERT_TRUE(namesHeldStill()) << "the gallery never came to rest";
  const std::size_t galleryStart = printOf(left(), left() + 529, namesY, namesY + 16);
  desk->moveTo(gx() + 250, twoRowsTiles);
  for (int i = 0; i < 160; ++i) {
    XTestFakeButtonEvent(desk->display(), 7, True, CurrentTime);
    XTestFakeButtonEvent(desk->display(), 7, False, CurrentTime);
    XSync(desk->display(), False);
    if (i % 20 == 0) pause(20ms);
  }
  ASSERT_TRUE(changedAndAtRest(left(), left() + 529, namesY, namesY + 16, galleryStart))
      << "the gallery did not scroll\n" << ended(*halvo);
  ASSERT_TRUE(namesHeldStill()) << "the gallery never came to rest at its end";
  shot("15-gallery-end", 640);
  desk->clickAt(gx() + 502 - 47 - 104, twoRowsTiles);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return savedHome().find(R"({"kind":"passwords","size":"S"})") != std::string::npos; }, kChange))
      << savedHome();
  // Editing, the widgets sway: only Done's header holds still. Home at rest after it: the
  // new widget's seat in a third row, at the left (the Codes widget above counts down).
  const std::size_t editing = printOf(left(), left() + 529, 2, 34);
  desk->clickAt(left() + 530 - 14 - 30, 18);  // Done
  ASSERT_TRUE(changedAndAtRest(left(), left() + 529, 2, 34, editing)) << "Done left Home in editing\n" << ended(*halvo);
  ASSERT_TRUE(settled(left(), left() + 160, gy + 256, gy + 256 + 118, 5s)) << "Home never came to rest after editing";
  shot("16-home-with-passwords", 640);
  const int passwordsX = gx() + 59, rowThreeY = gy + 256 + 59;
  ASSERT_TRUE(openWidget(passwordsX, rowThreeY, "Passwords")) << ended(*halvo);
  ASSERT_TRUE(clickShowWithTouchId()) << ended(*halvo);
  ASSERT_TRUE(passOwnerCheck("17-passwords-owner-check")) << ended(*halvo);
  addLoginInTheEditor(*halvo, {"17-passwords", "", "18-passwords-typed", "", ""});
  if (HasFatalFailure()) return;
  (void)settled(372, 700, 80, 480, 5s);
  shot("19-login-listed");

  // The to-do page from nothing: Return with no task list anywhere makes the first one,
  // "Reminders", and files the to-do into it.
  ASSERT_TRUE(backToPage()) << ended(*halvo);
  ASSERT_TRUE(openWidget(todosX, todosTitleY, "To-dos")) << ended(*halvo);
  shot("20-todos-empty");
  ASSERT_TRUE(todoFile("call mum").empty()) << "the fresh home already had the to-do";
  desk->clickAt(todoLeft() + 150, kComposerY);
  for (char c : std::string("call mum")) desk->chord({c == ' ' ? KeySym(XK_space) : KeySym(c)});
  desk->chord({XK_Return});
  std::filesystem::path kept;
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return !(kept = todoFile("call mum")).empty(); }, kChange))
      << "the to-do was not kept\n" << ended(*halvo);
  {
    std::ifstream in(kept.parent_path() / "displayname");
    std::string name;
    std::getline(in, name);
    EXPECT_EQ(name, "Reminders") << "the to-do landed outside the list its filing made: " << kept;
  }
  (void)settled(todoLeft(), todoLeft() + 516, kTodoTop, kComposerY + 70, 5s);
  shot("23-todo-kept");

  // Quit, and launch again: the code, the login and the to-do are there.
  desk->moveTo(640, 700);
  const auto quit = halvo->endWith(SIGTERM);
  ASSERT_TRUE(quit) << "SIGTERM did not end the program";
  const std::string log = halvo->standardError();
  EXPECT_EQ(quit->exitCode, 0) << log;
  EXPECT_NE(log.find("Halvo Passwords: saved a new login (site "), std::string::npos) << log;
  EXPECT_NE(log.find("Halvo owner check: the password window is up"), std::string::npos) << log;
  EXPECT_NE(log.find("Halvo reminders: no list yet; making \"Reminders\" for the to-do"), std::string::npos) << log;
  for (const std::string& secret : {std::string(kLoginPassword), std::string("owner-pass")})
    EXPECT_EQ(log.find(secret), std::string::npos) << "a secret reached the log";
  const std::string page = savedHome();

  halvo = launch();
  ASSERT_TRUE(openHomePastThePasswordsOffer(*halvo));
  shot("24-relaunched-home");
  EXPECT_EQ(savedHome(), page);
  ASSERT_TRUE(openWidget(codesX, rowTwoY, "Codes")) << ended(*halvo);
  ASSERT_TRUE(showHiddenCodes("25-codes-owner-check")) << ended(*halvo);
  EXPECT_TRUE(firstCodeIsRfc("25-code-after-relaunch"));
  ASSERT_TRUE(backToPage()) << ended(*halvo);
  ASSERT_TRUE(openWidget(passwordsX, rowThreeY, "Passwords")) << ended(*halvo);
  // Hidden again after the relaunch: the banner's white "Show with Touch ID" under the title.
  auto white = [](unsigned rgb) { return (rgb & 0xFF) > 240 && (rgb >> 8 & 0xFF) > 240; };
  if (countIn(420, 600, 230, 254, white) >= 400) {
    ASSERT_TRUE(clickShowWithTouchId()) << ended(*halvo);
    ASSERT_TRUE(passOwnerCheck("26-passwords-owner-check")) << ended(*halvo);
  }
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return loginListed(); }, kChange)) << "the login is gone after the relaunch";
  // The hidden banner fades out over the rows: the picture waits for the rows alone (left of
  // the code's turning ring).
  (void)settled(360, 740, 150, 260, 5s);
  shot("26-login-after-relaunch");
  ASSERT_TRUE(backToPage()) << ended(*halvo);
  ASSERT_TRUE(openWidget(todosX, todosTitleY, "To-dos")) << ended(*halvo);
  // The kept to-do's row under its list's heading, its title in white.
  auto bright = [](unsigned rgb) { return (rgb >> 16 & 0xFF) > 0xD0 && (rgb >> 8 & 0xFF) > 0xD0 && (rgb & 0xFF) > 0xD0; };
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return countIn(todoLeft() + 38, todoLeft() + 200, kTodoTop + 78, kTodoTop + 96, bright) > 20; }, kChange))
      << "the to-do is gone after the relaunch";
  (void)settled(todoLeft(), todoLeft() + 516, kTodoTop, kTodoTop + 120, 5s);
  shot("27-todo-after-relaunch");
  desk->moveTo(640, 700);
  const auto second = halvo->endWith(SIGTERM);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->exitCode, 0) << halvo->standardError();
}
}  // namespace
}  // namespace halvo
