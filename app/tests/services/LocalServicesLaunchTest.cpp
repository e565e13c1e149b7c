// The launched program against halvo-services, the local services a person runs beside it:
// no stand-in answers, every origin points at the one process, and the state it keeps is
// read back from it. Pictures in build/release/artifacts/local-services/.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>


#include <algorithm>
#include <csignal>
#include <fstream>
#include <functional>

#include "account/AccountSecurityStore.hpp"
#include "account/AccountSignIn.hpp"
#include "settings/sections/SettingsPane.hpp"
#include "app/tests/FileChooserStandIn.hpp"
#include "app/tests/SeededVault.hpp"
#include "platform/Process.hpp"
#include "platform/RunLoop.hpp"
#include "platform/ScriptedHttp.hpp"
#include "platform/UserDefaults.hpp"
#include "settings/SettingsSidebar.hpp"
#include "settings/SettingsWindowView.hpp"
#include "ui/Harness.hpp"
#include "platform/tests/PrivateBusDaemon.hpp"
#include "quorvokit/QuorvoSignIn.hpp"
#include "services/tests/ServicesProcess.hpp"
// Xlib's macros last.
#include "app/tests/SettingsLaunchSupport.hpp"
#include "app/tests/SettledPanelLaunch.hpp"
#include "app/tests/services/LocalServicesRoad.hpp"
#include "app/tests/XdndTestSource.hpp"

namespace halvo::test {
namespace {

using nlohmann::json;
using services::testing::ServicesProcess;
using services::testing::servicesCall;

// The settings window laid out offscreen as the launched one lays it, signed out, at
// Account: where its controls sit in window pixels.
struct LocalAccountWindowProbe {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
  platform::ScriptedHttp http;
  platform::MemoryKeychainStore keychain;
  AccountSignIn signIn;
  SettingsServices services;
  std::optional<std::string> kept;
  SettingsNavigation navigation{{[this] { return kept; }, [this](const std::string& v) { kept = v; }}};
  SettingsWindowSight sight;
  std::unique_ptr<ui::test::Harness> h;

  LocalAccountWindowProbe() {
    AccountSignInDependencies deps;
    deps.http = &http;
    deps.keychain = AccountKeychain::over(keychain, "svc");
    deps.origins = {"https://account.halvo.app", "https://halvo.app"};
    deps.openURL = [](const std::string&) { return true; };
    deps.log = deps.flowLog = [](const std::string&) {};
    signIn.configure(std::move(deps), loop, keychain, "svc");
    AccountSecurityStore::Seams seams;
    seams.session = [] { return std::optional<std::string>(); };
    seams.log = [](const std::string&) {};
    seams.now = [] { return std::chrono::system_clock::now(); };
    services.store = SettingsStore::make(*defaults, loop, [](const std::string&) {});
    services.account = {&signIn, std::make_shared<AccountSecurityStore>(seams), signIn.origins(), &loop};
    h = std::make_unique<ui::test::Harness>(
        ui::View(SettingsWindowView{&navigation, &sight, [] { return false; }, [] { return false; },
                                    [] { return false; },
                                    [this](SettingsSection s, SettingsNavigation&) {
                                      return ui::View(SettingsPane{s, &services});
                                    },
                                    nullptr}),
        ui::Size{SettingsWindowView::minimumWidth, SettingsWindowView::minimumHeight});
    h->settle();
    navigation.go(SettingsSection::account);
    h->settle();
    h->advance(1);
  }
  std::optional<ui::Point> middleOf(const std::string& label) const {
    auto all = h->findAll(ui::test::byLabel(label));
    if (all.empty()) return std::nullopt;
    auto f = all.back().frame();
    return ui::Point{f.midX(), f.midY()};
  }
};

class LocalServicesLaunch : public SettledPanelLaunch {
 protected:
  std::filesystem::path state = home.path.parent_path() / (home.path.filename().string() + "-services");
  std::unique_ptr<ServicesProcess> services;
  int port = 0;

  void SetUp() override {
    SettledPanelLaunch::SetUp();
    if (IsSkipped()) return;
    folder = "local-services";
    std::filesystem::remove_all(state);
    services = std::make_unique<ServicesProcess>(std::vector<std::string>{"--state", state.string()});
    port = services->port();
    ASSERT_GT(port, 0) << services->output();
    const std::string origin = "http://127.0.0.1:" + std::to_string(port);
    for (const char* name : {"HALVO_ACCOUNT_ORIGIN", "HALVO_SITE_ORIGIN", "HALVO_SYNC_ORIGIN", "HALVO_DROP_ORIGIN",
                             "HALVO_CLOUD_ORIGIN"})
      environment[name] = origin;
  }
  void TearDown() override {
    services.reset();
    std::filesystem::remove_all(state);
    SettledPanelLaunch::TearDown();
  }

  std::string browserDoorLink(const std::string& email) {
    return test::browserDoorLink(port, keychainFile(), service, email);
  }
  static bool lightInk(unsigned rgb) { return (rgb >> 16 & 0xFF) > 110 && (rgb >> 8 & 0xFF) > 110 && (rgb & 0xFF) > 110; }
  static bool brightInk(unsigned rgb) { return (rgb >> 16 & 0xFF) > 200 && (rgb >> 8 & 0xFF) > 200 && (rgb & 0xFF) > 200; }
  int greenIn(int x0, int x1, int y0, int y1) const {
    return countIn(x0, x1, y0, y1, [](unsigned rgb) {
      const int r = int(rgb >> 16 & 0xFF), g = int(rgb >> 8 & 0xFF), b = int(rgb & 0xFF);
      return g > 150 && r < 120 && b < 140;
    });
  }
  // The account's items the services hold kept.
  std::size_t keptItems(const std::string& session) {
    auto [status, body] = servicesCall(port, "GET", "/v1/cloud/items", {}, session);
    auto page = json::parse(body, nullptr, false);
    std::size_t n = 0;
    if (status == 200 && page.is_object() && page["items"].is_array())
      for (const auto& item : page["items"]) n += item.is_object() && item.value("state", "") == "kept";
    return n;
  }
  std::size_t itemsAt(const std::string& session) {
    auto [status, body] = servicesCall(port, "GET", "/v1/items?since=0", {}, session);
    auto page = json::parse(body, nullptr, false);
    return status == 200 && page.is_object() && page["items"].is_array() ? page["items"].size() : std::size_t{0};
  }

  // A click at x, y once what is there is drawn on the dark panel (ink and panel both in
  // its rectangle, not the white desk below a panel still growing), still, and taken by
  // the notch; then the panel changed and came to rest.
  // A primary button found by `primaryButton` lies on the panel already: `onPanel` false.
  ::testing::AssertionResult pressShown(const std::string& what, int x, int y, bool onPanel = true) {
    const int x0 = x - 30, x1 = x + 30, y0 = y - 8, y1 = y + 8;
    const auto drawn = [&] {
      return countIn(x0, x1, y0, y1, [](unsigned rgb) { return !DesktopDriver::dark(rgb); }) > 8 &&
             (!onPanel || countIn(x - 120, x + 120, y0, y1, [](unsigned rgb) { return DesktopDriver::dark(rgb); }) > 300) &&
             notchTakes(x, y);
    };
    desk->moveTo(x, y);
    if (!DesktopDriver::waitFor(drawn, kChange) || !settled(x0, x1, y0, y1))
      return ::testing::AssertionFailure() << what << " was never drawn on the panel";
    if (!stillSinceSeen() && !settledAwayFrom(std::nullopt))
      return ::testing::AssertionFailure() << "the panel never held still before " << what;
    const auto before = panelPrint();
    desk->clickAt(x, y);
    if (!settledAwayFrom(before)) {
      desk->screenshot("unsettled", 500, folder);
      return ::testing::AssertionFailure() << what << " changed nothing on the panel, or it never held still";
    }
    return ::testing::AssertionSuccess();
  }
  // The pane's primary button once it is lit and still in the same place.
  ::testing::AssertionResult pressPrimaryShown(const std::string& what) {
    std::optional<std::pair<int, int>> at;
    const bool still = stillSinceSeen() || settledAwayFrom(std::nullopt);
    if (!still || !DesktopDriver::waitFor([&] {
          const auto first = primaryButton();
          if (!first || !settled(first->first - 40, first->first + 40, first->second - 10, first->second + 10)) return false;
          at = primaryButton();
          return at == first;
        }, kChange))
      return ::testing::AssertionFailure() << "no " << what << " button";
    return pressShown(what, at->first, at->second, false);
  }
  // The QR code pane's "paste a setup link", Ctrl+V of the link another program owns, "Add
  // code", "Done", each once the last step's pane is drawn and still.
  ::testing::AssertionResult pasteSetupLinkShown(const std::string& link) {
    ClipboardOwner owner(server->display, link);
    if (!owner.owning()) return ::testing::AssertionFailure() << "the link's owner got no clipboard";
    if (auto r = pressShown("paste a setup link", 550, 193); !r) return r;
    const auto before = panelPrint();
    desk->chord({XK_Control_L, XK_v});
    if (!settledAwayFrom(before)) return ::testing::AssertionFailure() << "Ctrl+V changed nothing on the panel";
    if (owner.served() == 0) return ::testing::AssertionFailure() << "the link was never asked for";
    if (auto r = pressShown("Add code", 858, 277); !r) return r;
    return pressShown("Done", 600, 226);
  }

  static inline const std::vector<std::string> kTwoCodes = {
      "otpauth://totp/Example:ann@example.com?secret=JBSWY3DPEHPK3PXP&issuer=Example",
      "otpauth://totp/Second:bo@example.com?secret=GEZDGNBVGY3TQOJQ&issuer=Second"};
  // The codes list's foot (its "Add a code" and "Turn on sync") under this many rows; a
  // note above the rows puts it lower still.
  static int footY(std::size_t rows) { return 205 + 52 * (int(rows) - 1); }
  static constexpr int kNoteHeight = 63;
  ::testing::AssertionResult syncTurnedOnWithTwoCodes(const std::string& email, const std::string& sessionBus,
                                                      std::string& session) {
    return syncTurnedOnWithCodes(email, sessionBus, session, kTwoCodes);
  }
  // A new home of the address signed in by the browser door, the codes added by pasted
  // links, sync turned on with the recovery key saved as a file; the program has ended.
  // The session the home keeps is handed back.
  ::testing::AssertionResult syncTurnedOnWithCodes(const std::string& email, const std::string& sessionBus,
                                                   std::string& session, const std::vector<std::string>& links) {
    const auto keyFile = std::filesystem::path(home.path) / "Halvo Authenticator recovery key.txt";
    FileChooserStandIn chooser(sessionBus, keyFile);
    if (!DesktopDriver::waitFor([&] { return chooser.named(); }, kChange))
      return ::testing::AssertionFailure() << "the file chooser stand-in got no name";
    environment["DBUS_SESSION_BUS_ADDRESS"] = sessionBus;
    const std::string link = browserDoorLink(email);
    auto halvo = launch({link});
    if (!DesktopDriver::waitFor([&] { return keychainItem("halvoAccountSession").has_value(); }, kLaunch))
      return ::testing::AssertionFailure() << "the link did not sign in\n" << ended(*halvo);
    session = *keychainItem("halvoAccountSession");
    auto step = [&](::testing::AssertionResult r) { return r ? r : r << "\n" << ended(*halvo); };
    if (auto r = step(openCodes(*halvo)); !r) return r;
    std::string setUpKey;
    if (auto r = step(setUpCodes(setUpKey)); !r) return r;
    for (std::size_t i = 0; i < links.size(); ++i) {
      // The done pane's "Add a code" first, then the list's, in its foot.
      if (auto r = step(i == 0 ? pressPrimaryShown("Add a code") : pressShown("Add a code", 849, footY(i))); !r) return r;
      if (auto r = step(pressShown("Scan a QR code instead", 466, 300)); !r) return r;
      if (auto r = step(pasteSetupLinkShown(links[i])); !r) return r;
      desk->moveTo(640, 120);
    }
    if (!settledAwayFrom(std::nullopt)) return step(::testing::AssertionFailure() << "the codes never held still");
    shot(links.size() == 1 ? "s01-one-code-on-this-mac" : "s01-" + std::string(links.size() == 2 ? "two" : "more") + "-codes-on-this-mac");
    // "Turn on sync" under the rows, its introduction, the recovery key saved and ticked.
    const int foot = footY(links.size());
    if (!DesktopDriver::waitFor([&] { return countIn(495, 570, foot - 6, foot + 6, lightInk) > 20; }, kChange))
      return step(::testing::AssertionFailure() << "no \"Turn on sync\" under the codes");
    if (auto r = step(pressShown("the foot's Turn on sync", 532, foot)); !r) return r;
    shot("s02-intro");
    if (auto r = step(pressPrimaryShown("Turn on sync")); !r) return r;
    const auto keyShown = [&] { return countIn(380, 900, 185, 207, brightInk) > 300; };
    if (!DesktopDriver::waitFor(keyShown, kChange) || !settledAwayFrom(std::nullopt))
      return step(::testing::AssertionFailure() << "no recovery key was shown");
    shot("s03-key");
    if (!DesktopDriver::waitFor([&] { return notchTakes(490, 244); }, kChange))
      return step(::testing::AssertionFailure() << "the notch took no press at \"Save as file\"");
    desk->clickAt(490, 244);
    if (!DesktopDriver::waitFor([&] { return std::filesystem::exists(keyFile); }, kChange))
      return step(::testing::AssertionFailure() << "no file was saved");
    if (!DesktopDriver::waitFor(keyShown, kChange) ||
        !DesktopDriver::waitFor([&] { return desk->windowAt(640, 200) == notchWindow(); }, kChange))
      return step(::testing::AssertionFailure() << "the key pane did not come back");
    // A tick pressed on the stale picture of a notch coming back is lost, and Done stays dim.
    if (auto r = step(pressShown("I saved my recovery key", 381, kSyncKeyConfirmY)); !r) return r;
    if (!DesktopDriver::waitFor([&] { return confirmBox(kSyncKeyConfirmY) == Confirm::ticked; }, kChange))
      return step(::testing::AssertionFailure() << "\"I saved my recovery key\" did not tick");
    if (auto r = step(pressPrimaryShown("Done")); !r) return r;
    // The services now hold the account's vault and every code's row.
    if (!DesktopDriver::waitFor([&] { return itemsAt(session) >= links.size(); }, kLaunch))
      return step(::testing::AssertionFailure() << "the codes never reached the sync service\n" << services->output());
    if (!settledAwayFrom(std::nullopt)) return step(::testing::AssertionFailure() << "the panel never held still");
    shot("s04-sync-is-on");
    const std::string log = ended(*halvo);
    if (log.find("Halvo Codes: sync turned on (vault ") == std::string::npos)
      return ::testing::AssertionFailure() << "no sync-on line\n" << log;
    return ::testing::AssertionSuccess();
  }

  // The account's first home, moved aside to a screen of its own once sync is on there.
  struct AsideHome {
    LaunchHome home;
    Xvfb screen;
    std::unique_ptr<DesktopDriver> desk;
    std::map<std::string, std::string> environment;
    std::unique_ptr<LaunchedHalvo> halvo;
  };
  ::testing::AssertionResult onAside(AsideHome& a, const std::function<::testing::AssertionResult()>& step) {
    std::swap(desk, a.desk);
    auto r = step();
    std::swap(desk, a.desk);
    return r;
  }
  // With sync on in this home (A): A moved aside, an empty home B on the test's screen
  // signed in by `signIn` asks to be approved, A lists the request by itself and approves
  // it once both show the same four words, and B shows A's codes behind the owner check.
  ::testing::AssertionResult joinedByFourWords(
      AsideHome& a, std::unique_ptr<LaunchedHalvo>& halvoB,
      const std::function<::testing::AssertionResult(std::unique_ptr<LaunchedHalvo>&)>& signIn) {
    std::swap(home.path, a.home.path);
    if (!a.screen.start(findXvfb())) return ::testing::AssertionFailure() << "A's Xvfb did not start";
    a.desk = std::make_unique<DesktopDriver>(a.screen.display);
    if (!*a.desk) return ::testing::AssertionFailure() << "no display for A";
    a.desk->openWindow(0, 0, a.desk->width() - 10, a.desk->height());

    environment.erase("DBUS_SESSION_BUS_ADDRESS");
    if (auto r = signIn(halvoB); !r) return r;
    auto onB = [&](::testing::AssertionResult r) { return r ? r : r << "\n" << ended(*halvoB) << "\n" << services->output(); };
    if (auto r = onB(openCodes(*halvoB)); !r) return r;
    if (!settledAwayFrom(std::nullopt)) return onB(::testing::AssertionFailure() << "B never held still");
    shot("j01-new-home");
    if (auto r = onB(pressShown("Approve from another Mac", 520, 272)); !r) return r;
    if (!settledAwayFrom(std::nullopt)) return onB(::testing::AssertionFailure() << "B's waiting never held still");
    shot("j02-waiting");

    // A lists the request by itself; Review accepts it.
    a.environment = scriptedOwnerCheck(a.home.path);
    for (const auto& [name, value] : environment)
      if (name.ends_with("_ORIGIN")) a.environment[name] = value;
    a.halvo = std::make_unique<LaunchedHalvo>(LaunchedHalvo::Options{a.screen.display, a.home.path, a.environment});
    auto onA = [&](::testing::AssertionResult r) { return r ? r : r << "\n" << ended(*a.halvo) << "\n" << services->output(); };
    if (auto r = onA(onAside(a, [&] {
          const auto teal = [](unsigned rgb) { return (rgb >> 16 & 0xFF) < 150 && (rgb >> 8 & 0xFF) > 180 && (rgb & 0xFF) > 180; };
          if (!DesktopDriver::waitFor([&] { return countIn(436, 470, 4, 34, teal) > 3; }, 60s) || !settledAwayFrom(std::nullopt))
            return ::testing::AssertionFailure() << "A showed no request";
          shot("j03-request-on-a");
          return pressPrimaryShown("Review");
        }));
        !r)
      return r;

    // Both homes show the four words: the same bright pixels under both peeks, which no two
    // other panes of the two (A's request, B's waiting) share.
    const auto wordsMask = [](const DesktopDriver& d, int peekWidth) {
      const int x0 = d.width() / 2 - peekWidth / 2 + 15, y0 = 34, w = 370, h = 82;
      std::vector<bool> mask;
      XImage* img = XGetImage(d.display(), DefaultRootWindow(d.display()), x0, y0, w, h, AllPlanes, ZPixmap);
      if (!img) return mask;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) mask.push_back(brightInk(unsigned(XGetPixel(img, x, y) & 0xFFFFFF)));
      XDestroyImage(img);
      return mask;
    };
    const auto sameWords = [&] {
      const auto maskB = wordsMask(*desk, 400);
      return std::count(maskB.begin(), maskB.end(), true) > 800 && maskB == wordsMask(*a.desk, 420);
    };
    if (!DesktopDriver::waitFor(sameWords, kLaunch))
      return onA(onB(::testing::AssertionFailure() << "the two homes never showed the same words"));
    if (!settledAwayFrom(std::nullopt)) return onB(::testing::AssertionFailure() << "B's words never held still");
    shot("j04-words-on-b");
    if (auto r = onA(onAside(a, [&] {
          if (!settledAwayFrom(std::nullopt)) return ::testing::AssertionFailure() << "A never held still";
          shot("j05-words-on-a");
          return ::testing::AssertionSuccess();
        }));
        !r)
      return r;
    if (!sameWords()) return ::testing::AssertionFailure() << "the words changed once both showed them";

    // "They match" on B; "Approve" on A behind the owner check.
    if (auto r = onB(pressPrimaryShown("They match")); !r) return r;
    if (auto r = onA(onAside(a, [&] {
          if (auto clicked = pressPrimaryShown("Approve"); !clicked) return clicked;
          if (!DesktopDriver::waitFor([&] { return greenIn(350, 930, 0, 120) > 20; }, kChange))
            return ::testing::AssertionFailure() << "no approved wings";
          return ::testing::AssertionSuccess();
        }));
        !r)
      return r;

    // B joins and gets A's two codes, shown behind the owner check.
    if (!DesktopDriver::waitFor([&] { return primaryButton().has_value(); }, 30s) || !settledAwayFrom(std::nullopt))
      return onB(::testing::AssertionFailure() << "B never showed its codes");
    if (auto r = onB(pressPrimaryShown("Show with Touch ID")); !r) return r;
    DesktopDriver::waitFor([&] { return greenIn(386, 404, 134, 152) > 3; }, kChange);
    if (!settledAwayFrom(std::nullopt)) return onB(::testing::AssertionFailure() << "B's codes never held still");
    shot("j06-codes-on-b");
    return ::testing::AssertionSuccess();
  }

  // Types as a person does (lower-case letters, digits, '@', '.' and '-').
  void typeAsAPerson(const std::string& text) {
    for (const char c : text) {
      if (c == '@') desk->chord({XK_Shift_L, XK_at});
      else if (c == '.') desk->chord({XK_period});
      else if (c == '-') desk->chord({XK_minus});
      else desk->chord({static_cast<KeySym>(c)});
      // A person's pace between keys, not a wait for a state.
      rest(std::chrono::milliseconds(30));
    }
  }
  // Home's page menu, its Settings, the window's search for Account, "Use email", the address
  // and password typed and Return: the session kept; the window closed by Ctrl+.
  ::testing::AssertionResult signedInByPassword(LaunchedHalvo& halvo, const std::string& email,
                                                const std::string& password) {
    LocalAccountWindowProbe probe;
    const auto useEmail = probe.middleOf("Use email");
    if (!useEmail) return ::testing::AssertionFailure() << "no Use email in the offscreen window\n" << probe.h->tree();
    probe.h->tapAt(*useEmail);
    const auto emailField = probe.middleOf("Email"), passwordField = probe.middleOf("Password");
    if (!emailField || !passwordField) return ::testing::AssertionFailure() << "the offscreen form did not open";
    auto fail = [&](const std::string& why) {
      desk->screenshot("failed-password-sign-in", desk->height(), folder);
      return ::testing::AssertionFailure() << why << "\n" << ended(halvo) << "\n" << services->output();
    };
    IslandProbe island{*desk};
    if (!DesktopDriver::waitFor([&] { return island.drawn(); }, kLaunch)) return fail("no island was drawn");
    if (auto r = openIslandWithClick(island); !r) return r << "\n" << ended(halvo);
    const int left = desk->width() / 2 - 265;
    if (auto r = pressShown("the page menu", left + 530 - 14 - 15, 18); !r) return r << "\n" << ended(halvo);
    desk->clickAt(left + 530 - 12 - 120, 36 + 5 + 14 + 60);
    Window w = 0;
    if (!DesktopDriver::waitFor([&] { return (w = settingsWindow()) != 0; }, kChange)) return fail("no settings window");
    // The whole window once on Account; the sidebar alone before (Music's previews play).
    const auto still = [&](bool sidebarOnly = false) {
      const auto f = frameOf(w);
      return settled(f[0], f[0] + (sidebarOnly ? 220 : f[2]), f[1], f[1] + f[3]);
    };
    const auto at = [&](ui::Point p) {
      const auto f = frameOf(w);
      desk->clickAt(f[0] + int(p.x), f[1] + int(p.y));
    };
    if (!still(true)) return fail("the settings window never held still");
    at({110, 56});
    typeAsAPerson("account");
    desk->chord({XK_Return});
    if (!still()) return fail("Account never held still");
    desk->screenshot("p1-account-signed-out", desk->height(), folder);
    at(*useEmail);
    if (!still()) return fail("the form never held still");
    at(*emailField);
    typeAsAPerson(email);
    at(*passwordField);
    typeAsAPerson(password);
    desk->chord({XK_Return});
    if (!DesktopDriver::waitFor([&] { return keychainItem("halvoAccountSession").has_value(); }, kChange))
      return fail("the password sign-in kept no session");
    if (!still()) return fail("the signed-in Account never held still");
    desk->screenshot("p2-account-signed-in", desk->height(), folder);
    desk->chord({XK_Control_L, XK_period});
    if (!DesktopDriver::waitFor([&] { return settingsWindow() == 0; }, kChange)) return fail("Ctrl+. left the window up");
    return ::testing::AssertionSuccess();
  }
};

TEST_F(LocalServicesLaunch, TheBrowserDoorSignsInAndTheCodesAreSetUpOnThisMacAlone) {
  const std::string link = browserDoorLink("ann@example.com");
  ASSERT_FALSE(link.empty());
  auto halvo = launch({link});
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return keychainItem("halvoAccountSession").has_value(); }, kLaunch))
      << "the link did not sign in\n" << ended(*halvo) << "\n" << services->output();
  const std::string session = *keychainItem("halvoAccountSession");
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return keychainItem("halvoAccountEmail").has_value(); }, kChange));
  EXPECT_EQ(keychainItem("halvoAccountEmail"), "ann@example.com");
  ASSERT_TRUE(services->waitForLine("made the account ann@example.com (its first sign-in through the browser)"));
  // The session the program keeps is one the services know.
  auto [status, security] = servicesCall(port, "GET", "/account/security/status", {}, session);
  EXPECT_EQ(status, 200) << security;
  EXPECT_EQ(json::parse(security)["providers"], json::array({"google"}));

  ASSERT_TRUE(openCodes(*halvo));
  shot("1-codes-signed-in");
  std::string key;
  ASSERT_TRUE(setUpCodes(key)) << ended(*halvo) << "\n" << services->output();
  const auto log = ended(*halvo);
  EXPECT_NE(log.find("Halvo Codes: set up on this Mac (recovery key confirmed)"), std::string::npos) << log;
  // Setting up codes keeps them on this Mac: no vault yet on the sync service.
  auto [vaultStatus, vault] = servicesCall(port, "GET", "/v1/vault", {}, session);
  EXPECT_EQ(vaultStatus, 200);
  EXPECT_EQ(json::parse(vault)["state"], "none") << vault;
}

TEST_F(LocalServicesLaunch, TurningSyncOnMakesTheVaultAndSendsBothCodesToTheLocalServices) {
  if (!pamWrapperInstalled()) GTEST_SKIP() << "pam_wrapper is not installed";
  platform::testing::PrivateBusDaemon bus;
  if (!bus.why().empty()) GTEST_SKIP() << bus.why();
  std::string session;
  ASSERT_TRUE(syncTurnedOnWithTwoCodes("sync@example.com", bus.address(), session));
  auto [vaultStatus, vault] = servicesCall(port, "GET", "/v1/vault", {}, session);
  EXPECT_EQ(json::parse(vault)["state"], "active") << vault;
  EXPECT_EQ(itemsAt(session), 2u);
  EXPECT_EQ(services->output().find("not_served"), std::string::npos) << services->output();
}

TEST_F(LocalServicesLaunch, ASecondHomeOfTheAccountJoinsByFourWordsThatTheFirstApproves) {
  if (!pamWrapperInstalled()) GTEST_SKIP() << "pam_wrapper is not installed";
  platform::testing::PrivateBusDaemon bus;
  if (!bus.why().empty()) GTEST_SKIP() << bus.why();
  std::string sessionA;
  ASSERT_TRUE(syncTurnedOnWithTwoCodes("join@example.com", bus.address(), sessionA));
  AsideHome a;
  std::unique_ptr<LaunchedHalvo> halvoB;
  // B signs in by the browser door.
  ASSERT_TRUE(joinedByFourWords(a, halvoB, [&](std::unique_ptr<LaunchedHalvo>& halvo) {
    halvo = launch({browserDoorLink("join@example.com")});
    if (!DesktopDriver::waitFor([&] { return keychainItem("halvoAccountSession").has_value(); }, kLaunch))
      return ::testing::AssertionFailure() << "the link did not sign B in";
    return ::testing::AssertionSuccess();
  }));
  const std::string logA = ended(*a.halvo), logB = ended(*halvoB);
  EXPECT_NE(logB.find("Halvo Codes: joined the account's vault"), std::string::npos) << logB;
  EXPECT_EQ(services->output().find("not_served"), std::string::npos) << services->output();
}

// The account made by a password sign-in; A signs in by the browser door and turns sync on
// with one code; B signs in by that password in Settings › Account and joins by the four
// words; a code B adds reaches the services and shows on A once A passes again.
TEST_F(LocalServicesLaunch, ACodeAddedOnOneHomeShowsOnTheOther) {
  if (!pamWrapperInstalled()) GTEST_SKIP() << "pam_wrapper is not installed";
  platform::testing::PrivateBusDaemon bus;
  if (!bus.why().empty()) GTEST_SKIP() << bus.why();
  ASSERT_EQ(servicesCall(port, "POST", "/auth/login", R"({"email":"road@example.com","password":"open-sesame7"})").first, 200);
  std::string session;
  ASSERT_TRUE(syncTurnedOnWithCodes("road@example.com", bus.address(), session, {kTwoCodes[0]}));
  AsideHome a;
  std::unique_ptr<LaunchedHalvo> halvoB;
  ASSERT_TRUE(joinedByFourWords(a, halvoB, [&](std::unique_ptr<LaunchedHalvo>& halvo) {
    halvo = launch();
    return signedInByPassword(*halvo, "road@example.com", "open-sesame7");
  }));

  // B adds a code of its own from the foot under the approval's note; the services hold it.
  ASSERT_TRUE(pressShown("Add a code", 849, footY(1) + kNoteHeight)) << ended(*halvoB);
  ASSERT_TRUE(pressShown("Scan a QR code instead", 466, 300)) << ended(*halvoB);
  ASSERT_TRUE(pasteSetupLinkShown("otpauth://totp/Third:cy@example.com?secret=MFRGGZDFMZTWQ2LK&issuer=Third")) << ended(*halvoB);
  desk->moveTo(640, 120);
  ASSERT_TRUE(settledAwayFrom(std::nullopt));
  shot("r01-second-code-on-b");
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return itemsAt(session) >= 2; }, kLaunch))
      << "B's code never reached the services\n" << ended(*halvoB) << "\n" << services->output();

  // A takes it at its next pass: the timed one (every 10 minutes) or the first of a launch,
  // so A is launched again and shows both codes behind the owner check.
  const std::string logB = ended(*halvoB);
  EXPECT_NE(logB.find("Halvo Codes: joined the account's vault"), std::string::npos) << logB;
  ended(*a.halvo);
  a.halvo = std::make_unique<LaunchedHalvo>(LaunchedHalvo::Options{a.screen.display, a.home.path, a.environment});
  ASSERT_TRUE(onAside(a, [&] {
    if (auto r = openCodes(*a.halvo); !r) return r;
    if (auto r = pressPrimaryShown("Show with Touch ID"); !r) return r;
    desk->moveTo(640, 400);
    // The second row's label and code in white, where one code leaves the foot's grey words.
    const auto secondRow = [&] {
      return countIn(416, 460, 189, 203, brightInk) > 30 && countIn(778, 866, 194, 214, brightInk) > 200;
    };
    if (!DesktopDriver::waitFor(secondRow, kChange) || !settledAwayFrom(std::nullopt)) {
      shot("failed-two-codes-on-a");
      return ::testing::AssertionFailure() << "A never showed B's code";
    }
    shot("r02-two-codes-on-a");
    return ::testing::AssertionSuccess();
  })) << ended(*a.halvo) << "\n" << services->output();
  const std::string logA = ended(*a.halvo);
  EXPECT_NE(logA.find("Halvo Codes: pulled 1 rows (1 applied, 0 refused, cursor "), std::string::npos) << logA;
}

TEST_F(LocalServicesLaunch, ASecondSignInOfTheAddressReachesTheSameAccountAndAWrongPasswordIsRefused) {
  // The first sign-in of the address, by password, makes the account.
  auto [made, first] = servicesCall(port, "POST", "/auth/login", R"({"email":"bo@example.com","password":"open-sesame7"})");
  ASSERT_EQ(made, 200) << first;
  const std::string link = browserDoorLink("bo@example.com");
  auto halvo = launch({link});
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return keychainItem("halvoAccountSession").has_value(); }, kLaunch))
      << ended(*halvo);
  ended(*halvo);
  // One account: the browser door did not make a second one.
  EXPECT_EQ(services->output().find("made the account bo@example.com (its first sign-in through the browser)"),
            std::string::npos)
      << services->output();
  EXPECT_EQ(servicesCall(port, "POST", "/auth/login", R"({"email":"bo@example.com","password":"wrong-sesame"})").first, 401);
  EXPECT_EQ(servicesCall(port, "GET", "/account/security/status", {}, *keychainItem("halvoAccountSession")).first, 200);
}

// The bay's Keep in Cloud tile from the notch's middle and a point in it above its words; the
// keep's peek once kept: Open in Cloud beside Remove from this Mac on its last row; the Cloud
// screen's first-open Got it; with one row, the footer's Download everything; the export
// sheet's Change… and Start.
constexpr int kLocalKeepTileX = 174, kLocalKeepTileTop = 52, kLocalKeptButtonsY = 137, kLocalKeptRemoveX = 121,
              kLocalKeptOpenX = -32, kLocalGotItX = 196, kLocalGotItY = 121, kLocalFooterEverythingX = 149,
              kLocalFooterY = 312, kLocalSheetChooseX = 166, kLocalSheetChooseY = 175, kLocalSheetStartX = 191,
              kLocalSheetStartY = 357;

// The home with sync on keeps a folder in Cloud by the bay's Keep in Cloud: the services hold
// it kept; the Cloud screen's Download everything brings it down into a folder the chooser
// gave, each file byte for byte.
// The services' login switch turned off, on two homes of one account: the first home's
// next pass asks it, and a login waiting there stays while the code beside it went up, so
// the second home has no login; switched on again, the pass after sends it and the second
// home's next pass brings it.
TEST_F(LocalServicesLaunch, TheServicesSwitchOffKeepsLoginsOnThisMacFromTheNextPass) {
  if (!pamWrapperInstalled()) GTEST_SKIP() << "pam_wrapper is not installed";
  platform::testing::PrivateBusDaemon bus;
  if (!bus.why().empty()) GTEST_SKIP() << bus.why();
  const std::string email = "switch@example.com";
  ASSERT_EQ(servicesCall(port, "POST", "/auth/login", R"({"email":"switch@example.com","password":"open-sesame7"})").first,
            200);
  std::string session;
  ASSERT_TRUE(syncTurnedOnWithCodes(email, bus.address(), session, {kTwoCodes[0]}));
  ASSERT_EQ(itemsAt(session), 1u);
  AsideHome a;
  std::unique_ptr<LaunchedHalvo> halvoB;
  ASSERT_TRUE(joinedByFourWords(a, halvoB, [&](std::unique_ptr<LaunchedHalvo>& halvo) {
    halvo = launch();
    return signedInByPassword(*halvo, email, "open-sesame7");
  }));
  ended(*a.halvo);
  const auto restart = [&](const char* logins) {
    services.reset();
    services = std::make_unique<ServicesProcess>(std::vector<std::string>{
        "--state", state.string(), "--port", std::to_string(port), "--passwords-sync", logins});
    return services->port() == port;
  };
  ASSERT_TRUE(restart("off")) << services->output();
  // A login saved on the first home while no program runs there waits in its outbox, as an
  // editor's save leaves it; the home's one code stays beside it.
  EXPECT_EQ(test::seedCodes(a.home.path, {},
                            [](LiveCodesVault& codes, platform::RunLoop& loop) {
                              return test::seedExampleLogin(codes, loop, "correct horse");
                            },
                            email, session),
            "the vault holds 1");
  const auto switchOn = [](const std::filesystem::path& at) -> std::optional<bool> {
    platform::RunLoop reading;
    return platform::UserDefaults::standard(platform::Paths(at), reading)->boolForKey("halvo.passwords.syncSwitchOn");
  };
  // What halvo-autofill lists for the login's page on a running home.
  const auto listed = [](const std::filesystem::path& at) {
    platform::ProcessOptions p;
    p.executable = HALVO_AUTOFILL_BINARY;
    p.arguments = {"list", "--url", "https://example.test/login"};
    p.environment = std::map<std::string, std::string>{{"HALVO_HOME", at.string()}, {"HOME", (at / "user").string()}};
    p.timeLimit = std::chrono::seconds(20);
    auto r = platform::runProcess(p);
    return r ? std::string(r->standardOutput.begin(), r->standardOutput.end()) : std::string();
  };
  const auto lists = [&](const std::filesystem::path& at, const std::string& line) {
    return DesktopDriver::waitFor([&] {
      if (listed(at).find(line) != std::string::npos) return true;
      rest(std::chrono::milliseconds(250));
      return false;
    }, kLaunch);
  };
  a.halvo = std::make_unique<LaunchedHalvo>(LaunchedHalvo::Options{a.screen.display, a.home.path, a.environment});
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return switchOn(a.home.path) == false; }, kLaunch))
      << "the first home's pass never asked the switch\n" << ended(*a.halvo) << "\n" << services->output();
  ASSERT_TRUE(lists(a.home.path, "1 login for example.test")) << ended(*a.halvo);
  std::string log = ended(*a.halvo);
  EXPECT_NE(log.find("Halvo Passwords: sync switch off (passwords_sync off; logins wait on this Mac)"), std::string::npos)
      << log;
  EXPECT_EQ(itemsAt(session), 1u) << "the login went up with the switch off\n" << log;
  // The second home, launched again, pulls and finds no login.
  ended(*halvoB);
  halvoB = launch();
  EXPECT_TRUE(lists(home.path, "No logins saved for example.test")) << ended(*halvoB);

  ASSERT_TRUE(restart("on")) << services->output();
  a.halvo = std::make_unique<LaunchedHalvo>(LaunchedHalvo::Options{a.screen.display, a.home.path, a.environment});
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return itemsAt(session) == 2; }, kLaunch))
      << "the waiting login never went up once the switch was on\n" << ended(*a.halvo) << "\n" << services->output();
  log = ended(*a.halvo);
  EXPECT_NE(log.find("Halvo Passwords: sync switch on (passwords_sync on)"), std::string::npos) << log;
  EXPECT_EQ(switchOn(a.home.path), true);
  ended(*halvoB);
  halvoB = launch();
  EXPECT_TRUE(lists(home.path, "1 login for example.test")) << ended(*halvoB);
  ended(*halvoB);
}

// One lock for the codes and the passwords on the second home of an account, whose code and
// login came from the first through the services: showing the codes behind the login
// password opens the passwords too, and the desktop's screen lock (what Super+L says on the
// session bus) locks both; showing the codes again opens both again.
TEST_F(LocalServicesLaunch, OnTheSecondHomeTheScreenLockLocksCodesAndPasswordsAndShowingTheCodesOpensBoth) {
  if (!pamWrapperInstalled()) GTEST_SKIP() << "pam_wrapper is not installed";
  if (!std::filesystem::exists("/usr/bin/dbus-send")) GTEST_SKIP() << "dbus-send is not installed";
  platform::testing::PrivateBusDaemon bus;
  if (!bus.why().empty()) GTEST_SKIP() << bus.why();
  const std::string email = "lock@example.com";
  ASSERT_EQ(servicesCall(port, "POST", "/auth/login", R"({"email":"lock@example.com","password":"open-sesame7"})").first,
            200);
  std::string session;
  ASSERT_TRUE(syncTurnedOnWithCodes(email, bus.address(), session, {kTwoCodes[0]}));
  AsideHome a;
  std::unique_ptr<LaunchedHalvo> halvoB;
  ASSERT_TRUE(joinedByFourWords(a, halvoB, [&](std::unique_ptr<LaunchedHalvo>& halvo) {
    halvo = launch();
    return signedInByPassword(*halvo, email, "open-sesame7");
  }));
  ended(*a.halvo);
  ended(*halvoB);
  // A login saved on the first home goes up at its next pass and down at the second's.
  ASSERT_EQ(test::seedCodes(a.home.path, {},
                            [](LiveCodesVault& codes, platform::RunLoop& loop) {
                              return test::seedExampleLogin(codes, loop, "correct horse");
                            },
                            email, session),
            "the vault holds 1");
  a.halvo = std::make_unique<LaunchedHalvo>(LaunchedHalvo::Options{a.screen.display, a.home.path, a.environment});
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return itemsAt(session) >= 2; }, kLaunch))
      << "the first home's login never went up\n" << ended(*a.halvo) << "\n" << services->output();
  ended(*a.halvo);

  // What halvo-autofill lists for the login's page on the second home: none while Halvo
  // does not answer with the login, else whether the passwords are locked.
  const auto listedLocked = [&]() -> std::optional<bool> {
    platform::ProcessOptions p;
    p.executable = HALVO_AUTOFILL_BINARY;
    p.arguments = {"list", "--url", "https://example.test/login"};
    p.environment = std::map<std::string, std::string>{{"HALVO_HOME", home.path.string()},
                                                       {"HOME", (home.path / "user").string()}};
    p.timeLimit = std::chrono::seconds(20);
    auto r = platform::runProcess(p);
    if (!r) return std::nullopt;
    const std::string out(r->standardOutput.begin(), r->standardOutput.end());
    if (out.find("1 login for example.test.") == std::string::npos) return std::nullopt;
    return out.find("Touch ID unlocks and fills.") != std::string::npos;
  };
  const auto listsLocked = [&](bool locked, std::chrono::milliseconds cap) {
    return DesktopDriver::waitFor([&] {
      if (listedLocked() == locked) return true;
      rest(std::chrono::milliseconds(250));
      return false;
    }, cap);
  };
  // The codes page hides its codes behind its one light button, "Show with Touch ID", at
  // the left; shown, the list has none there.
  const auto codesHidden = [&] {
    const auto show = primaryButton();
    return show && show->first < 760;
  };
  environment["DBUS_SESSION_BUS_ADDRESS"] = bus.address();
  halvoB = launch();
  ASSERT_TRUE(listsLocked(true, kLaunch)) << "the second home never listed the login, locked\n" << ended(*halvoB);

  const auto showTheCodes = [&](const std::string& picture) -> ::testing::AssertionResult {
    if (!DesktopDriver::waitFor(codesHidden, kChange) || !settledAwayFrom(std::nullopt))
      return ::testing::AssertionFailure() << "the codes were not hidden behind Show with Touch ID";
    shot(picture + "-hidden");
    if (auto r = pressPrimaryShown("Show with Touch ID"); !r) return r;
    if (!listsLocked(false, kChange)) return ::testing::AssertionFailure() << "the passwords stayed locked behind the shown codes";
    desk->moveTo(640, 400);
    if (!DesktopDriver::waitFor([&] { return !codesHidden(); }, kChange) || !settledAwayFrom(std::nullopt))
      return ::testing::AssertionFailure() << "the codes were not shown";
    shot(picture + "-shown");
    return ::testing::AssertionSuccess();
  };
  ASSERT_TRUE(openCodes(*halvoB)) << ended(*halvoB);
  ASSERT_TRUE(showTheCodes("l01-codes")) << ended(*halvoB);

  // The desktop locks the screen: the passwords lock and the codes hide.
  platform::ProcessOptions lock;
  lock.executable = "/usr/bin/dbus-send";
  lock.arguments = {"--bus=" + bus.address(), "--type=signal", "/org/freedesktop/ScreenSaver",
                    "org.freedesktop.ScreenSaver.ActiveChanged", "boolean:true"};
  lock.timeLimit = std::chrono::seconds(10);
  ASSERT_TRUE(platform::runProcess(lock).has_value());
  EXPECT_TRUE(listsLocked(true, kChange)) << "the passwords stayed open through the screen lock";
  // The notch closes with the screen; opened again on the codes, they are hidden.
  (void)DesktopDriver::waitFor([&] { return !desk->darkAt(640 - 250, 30); }, kChange);
  ASSERT_TRUE(openCodes(*halvoB)) << ended(*halvoB);
  ASSERT_TRUE(showTheCodes("l02-after-the-lock")) << ended(*halvoB);

  const std::string log = ended(*halvoB);
  EXPECT_NE(log.find("Halvo Codes: codes hidden again (the screen locked)"), std::string::npos) << log;
  EXPECT_TRUE(log.find("Halvo Passwords: locked (the screen locked)") != std::string::npos ||
              log.find("Halvo Passwords: locked (Codes locked)") != std::string::npos)
      << log;
  EXPECT_EQ(log.find("Halvo Passwords: unlocked with Touch ID (passwords"), std::string::npos)
      << "the passwords asked again instead of opening with the codes\n" << log;
}

// A return link whose code the services refuse: the notch under the pointer opens on Home,
// which does not draw a sign-in's result, so Settings opens at Account.
TEST_F(LocalServicesLaunch, ASignInTheServicesRefuseOpensSettingsAtTheAccount) {
  std::string link = browserDoorLink("refused@example.com");
  const auto code = link.find("code=");
  ASSERT_NE(code, std::string::npos) << link;
  const auto end = link.find('&', code);
  link = link.substr(0, code + 5) + "not-a-code-of-theirs" + (end == std::string::npos ? std::string() : link.substr(end));
  auto halvo = launch({link});
  Window w = 0;
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return (w = settingsWindow()) != 0; }, kLaunch))
      << "no settings window\n" << ended(*halvo) << "\n" << services->output();
  const auto f = frameOf(w);
  (void)settled(f[0], f[0] + f[2], f[1], f[1] + f[3]);
  desk->screenshot("sign-in-refused-settings", desk->height(), folder);
  EXPECT_FALSE(keychainItem("halvoAccountSession").has_value());
  const std::string log = ended(*halvo);
  EXPECT_NE(log.find("Halvo sign-in: the result landed on a surface that does not draw it; opening Settings at Account"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("Halvo settings: opening from a sign-in's result at account"), std::string::npos) << log;
}

TEST_F(LocalServicesLaunch, AFolderKeptInCloudComesBackByteForByte) {
  if (!pamWrapperInstalled()) GTEST_SKIP() << "pam_wrapper is not installed";
  platform::testing::PrivateBusDaemon bus;
  if (!bus.why().empty()) GTEST_SKIP() << bus.why();
  std::string session;
  ASSERT_TRUE(syncTurnedOnWithTwoCodes("cloud@example.com", bus.address(), session));
  const auto trip = std::filesystem::path(home.path) / "Trip notes";
  std::filesystem::create_directories(trip);
  std::map<std::string, std::string> files{{"day one.txt", "day one\n"}, {"photo.raw", std::string(700'000, '\0')}};
  for (std::size_t i = 0; i < files["photo.raw"].size(); ++i) files["photo.raw"][i] = static_cast<char>((i * 2654435761u) >> 11);
  for (const auto& [name, bytes] : files) std::ofstream(trip / name, std::ios::binary) << bytes;
  const auto exports = std::filesystem::path(home.path) / "Exports";
  std::filesystem::create_directories(exports);
  FileChooserStandIn chooser(bus.address(), exports);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return chooser.named(); }, kChange));
  // The pointer rests on the notch to read the keep's peek: no hover opens it.
  home.setDefaults({{"openOnHover.v5", false}});
  auto halvo = launch();
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return notchWindow() != 0; }, kLaunch)) << ended(*halvo);
  const int mid = desk->width() / 2, keepX = mid + kLocalKeepTileX;
  {
    XdndSource source(server->display, notchWindow(), {mid, 10}, {keepX, 76}, "file://" + trip.string() + "\r\n");
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return desk->darkAt(keepX, kLocalKeepTileTop); }, kChange))
        << "no Keep tile in the bay\n" << ended(*halvo);
    ASSERT_TRUE(settled(keepX - 40, keepX + 40, 30, 110));
    shot("c01-bay");
    source.dropNow();
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return source.finished(); }, kChange)) << "the drop never finished\n" << ended(*halvo);
    EXPECT_TRUE(source.accepted());
  }
  const auto whiteButtonAt = [&](int x, int y) {
    return countIn(x - 30, x + 30, y - 4, y + 4, [](unsigned rgb) {
             return ((rgb >> 16) & 0xFF) > 230 && ((rgb >> 8) & 0xFF) > 230 && (rgb & 0xFF) > 230;
           }) > 200;
  };
  int step = 0;
  ASSERT_TRUE(DesktopDriver::waitFor([&] {
    desk->moveTo(mid + (step++ % 2 ? 3 : -3), 12);
    return keptItems(session) == 1 && whiteButtonAt(mid + kLocalKeptRemoveX, kLocalKeptButtonsY);
  }, std::chrono::seconds(40))) << "no kept peek (kept " << keptItems(session) << ")\n" << ended(*halvo) << "\n" << services->output();
  ASSERT_TRUE(settled(mid - 200, mid + 200, 0, 160));
  shot("c02-kept");
  desk->clickAt(mid + kLocalKeptOpenX, kLocalKeptButtonsY);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return desk->darkAt(mid, 300); }, kChange)) << "no Cloud screen\n" << ended(*halvo);
  desk->moveTo(mid, 240);
  ASSERT_TRUE(pressShown("Got it", mid + kLocalGotItX, kLocalGotItY)) << ended(*halvo);
  shot("c03-cloud-screen");
  const int askedBefore = chooser.asked();
  ASSERT_TRUE(pressShown("Download everything", mid + kLocalFooterEverythingX, kLocalFooterY)) << ended(*halvo);
  desk->clickAt(mid + kLocalSheetChooseX, kLocalSheetChooseY);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return chooser.asked() > askedBefore; }, kChange)) << ended(*halvo);
  ASSERT_TRUE(settledAwayFrom(std::nullopt)) << ended(*halvo);
  shot("c04-export-sheet");
  desk->clickAt(mid + kLocalSheetStartX, kLocalSheetStartY);
  std::filesystem::path landed;
  ASSERT_TRUE(DesktopDriver::waitFor([&] {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(exports, ec))
      if (std::filesystem::exists(entry.path() / "Trip notes" / "photo.raw") &&
          std::filesystem::file_size(entry.path() / "Trip notes" / "photo.raw") == files["photo.raw"].size())
        landed = entry.path() / "Trip notes";
    return !landed.empty();
  }, std::chrono::seconds(40))) << "nothing came down into the folder\n" << ended(*halvo) << "\n" << services->output();
  ASSERT_TRUE(settledAwayFrom(std::nullopt));
  shot("c05-downloaded");
  for (const auto& [name, bytes] : files) {
    std::ifstream in(landed / name, std::ios::binary);
    EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(in), {}) == bytes) << name << " came back changed";
  }
  const std::string log = ended(*halvo);
  EXPECT_NE(log.find("Halvo Cloud: Cloud key stored (epoch 1, sealed to the recovery key)"), std::string::npos) << log;
  EXPECT_EQ(log.find("did nothing ("), std::string::npos) << log;
  EXPECT_EQ(services->output().find("not_served"), std::string::npos) << services->output();
}

// A keep of a large folder with the services killed (SIGKILL) once a part of it is kept: the
// keep's peek pauses where they stopped answering, the parts they had kept stay on their
// disk, and once they are started again on the same state and port the running program
// tries the keep again on its own and finishes it from its journal.
TEST_F(LocalServicesLaunch, AKeepCutByKilledServicesFinishesOnceTheyAreBack) {
  if (!pamWrapperInstalled()) GTEST_SKIP() << "pam_wrapper is not installed";
  platform::testing::PrivateBusDaemon bus;
  if (!bus.why().empty()) GTEST_SKIP() << bus.why();
  std::string session;
  ASSERT_TRUE(syncTurnedOnWithTwoCodes("cut@example.com", bus.address(), session));
  const auto trip = std::filesystem::path(home.path) / "Film";
  std::filesystem::create_directories(trip);
  std::string big(std::size_t(5 * 8'388'608 + 777), '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 2654435761u) >> 9);
  std::ofstream(trip / "take one.raw", std::ios::binary) << big;
  home.setDefaults({{"openOnHover.v5", false}});
  environment["DBUS_SESSION_BUS_ADDRESS"] = bus.address();
  auto halvo = launch();
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return notchWindow() != 0; }, kLaunch)) << ended(*halvo);
  const int mid = desk->width() / 2, keepX = mid + kLocalKeepTileX;
  const auto keptFiles = [&] {
    std::error_code ec;
    std::size_t n = 0;
    for (std::filesystem::directory_iterator it(state / "files", ec), end; !ec && it != end; it.increment(ec)) ++n;
    return n;
  };
  const std::size_t before = keptFiles();
  {
    XdndSource source(server->display, notchWindow(), {mid, 10}, {keepX, 76}, "file://" + trip.string() + "\r\n");
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return desk->darkAt(keepX, kLocalKeepTileTop); }, kChange))
        << "no Keep tile in the bay\n" << ended(*halvo);
    ASSERT_TRUE(settled(keepX - 40, keepX + 40, 30, 110));
    source.dropNow();
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return source.finished(); }, kChange)) << "the drop never finished\n" << ended(*halvo);
  }
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return keptFiles() > before; }, kChange)) << ended(*halvo) << services->output();
  services->signal(SIGSTOP);
  const std::size_t atKill = keptFiles() - before;
  EXPECT_EQ(services->endWith(SIGKILL), 128 + SIGKILL);
  ASSERT_LT(atKill, 6u) << "every part was in before the kill";
  // The keep's peek, held still but for the stage's turning mark: paused where the services stopped answering.
  desk->moveTo(mid, 12);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return desk->darkAt(mid, 200) && settled(mid - 180, mid + 220, 0, 290, std::chrono::seconds(2)); },
                                     kChange))
      << ended(*halvo);
  shot("k2-keep-paused");
  // What the services kept before the kill is still on their disk.
  EXPECT_GE(keptFiles() - before, 1u);
  services = std::make_unique<ServicesProcess>(std::vector<std::string>{"--state", state.string(), "--port", std::to_string(port)});
  ASSERT_EQ(services->port(), port) << services->output();
  // The same Halvo, not launched again, tries the paused keep once they answer, and it is kept.
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return keptItems(session) == 1; }, std::chrono::seconds(90)))
      << ended(*halvo) << "\n" << services->output();
  const std::string log = ended(*halvo);
  const auto pausedAt = log.find(" (this Mac is offline; resumes on its own)");
  ASSERT_NE(pausedAt, std::string::npos) << log;
  EXPECT_NE(log.find("Halvo Cloud: keep of folder "), std::string::npos) << log;
  EXPECT_NE(log.find("Halvo Cloud: checked folder ", pausedAt), std::string::npos) << log;
  auto [status, body] = servicesCall(port, "GET", "/v1/cloud/items", {}, session);
  EXPECT_EQ(status, 200);
  EXPECT_EQ(body.find("\"state\":\"uploading\""), std::string::npos) << body;
}

class LocalServicesSettingsLaunch : public SettingsLaunchSuite {
 protected:
  std::filesystem::path state = home.path.parent_path() / (home.path.filename().string() + "-services");
  std::unique_ptr<ServicesProcess> services;
  int port = 0;
  void SetUp() override {
    SettingsLaunchSuite::SetUp();
    if (IsSkipped()) return;
    std::filesystem::remove_all(state);
    services = std::make_unique<ServicesProcess>(std::vector<std::string>{"--state", state.string()});
    port = services->port();
    ASSERT_GT(port, 0) << services->output();
  }
  void TearDown() override {
    services.reset();
    std::filesystem::remove_all(state);
    SettingsLaunchSuite::TearDown();
  }
  std::unique_ptr<LaunchedHalvo> launchOnServices() {
    LaunchedHalvo::Options o{server->display, home.path};
    o.environment["DBUS_SESSION_BUS_ADDRESS"] = bus.address();
    for (const char* name : {"HALVO_ACCOUNT_ORIGIN", "HALVO_SITE_ORIGIN", "HALVO_SYNC_ORIGIN", "HALVO_DROP_ORIGIN",
                             "HALVO_CLOUD_ORIGIN"})
      o.environment[name] = "http://127.0.0.1:" + std::to_string(port);
    return std::make_unique<LaunchedHalvo>(std::move(o));
  }
};

TEST_F(LocalServicesSettingsLaunch, ANewAddressTypedInTheSignInFormMakesItsAccountAndSignsIn) {
  LocalAccountWindowProbe probe;
  auto useEmail = probe.middleOf("Use email");
  ASSERT_TRUE(useEmail) << probe.h->tree();
  StatusMenu menu;
  ASSERT_TRUE(watchStatusItem(menu));
  auto halvo = launchOnServices();
  ASSERT_TRUE(readMenu(menu)) << logOf(*halvo);
  ASSERT_TRUE(menu.click("Settings\u2026"));
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return mapped(settingsWindow()); }, kChange)) << logOf(*halvo);
  const Window w = settingsWindow();
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return rowSelected(w, kMusicRowY); }, kChange));
  // The whole window held still: no longer Music, whose previews play.
  const auto windowStill = [&] {
    const auto f = frameOf(w);
    return settled(f[0], f[0] + f[2], f[1], f[1] + f[3]);
  };
  const auto windowPrint = [&] {
    const auto f = frameOf(w);
    return printOf(f[0], f[0] + f[2], f[1], f[1] + f[3]);
  };
  clickInWindow(w, {110, 56});
  typeText("account");
  desk->chord({XK_Return});
  ASSERT_TRUE(windowStill()) << "Account never held still\n" << logOf(*halvo);
  desk->screenshot("p01-settings-account-signed-out", desk->height(), "local-services");
  const auto signedOut = windowPrint();
  clickInWindow(w, *useEmail);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return windowPrint() != signedOut; }, kChange) && windowStill())
      << "Use email opened no form";
  probe.h->tapAt(*useEmail);
  auto emailField = probe.middleOf("Email");
  auto passwordField = probe.middleOf("Password");
  ASSERT_TRUE(emailField && passwordField) << "the offscreen form did not open";
  clickInWindow(w, *emailField);
  typeText("new@example.com");
  clickInWindow(w, *passwordField);
  typeText("open-sesame7");
  const auto typed = windowPrint();
  desk->chord({XK_Return});
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return item("halvoAccountSession").has_value(); }, 20s))
      << logOf(*halvo) << "\n" << services->output();
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return windowPrint() != typed; }, kChange) && windowStill())
      << "the signed-in Account never held still";
  desk->screenshot("p02-settings-account-signed-in", desk->height(), "local-services");
  const std::string session = *item("halvoAccountSession");
  const std::string log = logOf(*halvo);
  ASSERT_TRUE(services->waitForLine("made the account new@example.com (its first sign-in)")) << services->output();
  EXPECT_EQ(servicesCall(port, "GET", "/account/security/status", {}, session).first, 200);
  // The typed password signs in again; another is refused; neither reaches any output.
  EXPECT_EQ(servicesCall(port, "POST", "/auth/login", R"({"email":"new@example.com","password":"open-sesame7"})").first, 200);
  EXPECT_EQ(servicesCall(port, "POST", "/auth/login", R"({"email":"new@example.com","password":"open-sesame8"})").first, 401);
  EXPECT_EQ(log.find("open-sesame7"), std::string::npos);
  EXPECT_EQ(services->output().find("open-sesame7"), std::string::npos);
  EXPECT_EQ(services->output().find(session), std::string::npos);
}

}  // namespace
}  // namespace halvo::test
