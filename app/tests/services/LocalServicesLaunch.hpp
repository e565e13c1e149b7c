#pragma once
// The launched program against halvo-services, the fixture its roads share: one services
// process the test starts, every origin pointing at it, and the steps a person takes to
// sign in, add codes, turn sync on and join a second home by four words. Include after gtest.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <functional>

#include "account/AccountSecurityStore.hpp"
#include "account/AccountSignIn.hpp"
#include "settings/sections/SettingsPane.hpp"
#include "app/tests/AccountWindowProbe.hpp"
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

using nlohmann::json;
using services::testing::ServicesProcess;
using services::testing::servicesCall;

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
  // The same bright pixels under the asking home's peek (400 wide) and the approving
  // home's (420), from 15 points inside each one's left edge: the four words on both.
  static std::vector<bool> wordsMask(const DesktopDriver& d, int peekWidth) {
    const int x0 = d.width() / 2 - peekWidth / 2 + 15, y0 = 34, w = 370, h = 82;
    std::vector<bool> mask;
    XImage* img = XGetImage(d.display(), DefaultRootWindow(d.display()), x0, y0, w, h, AllPlanes, ZPixmap);
    if (!img) return mask;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) mask.push_back(brightInk(unsigned(XGetPixel(img, x, y) & 0xFFFFFF)));
    XDestroyImage(img);
    return mask;
  }
  static bool sameFourWords(const DesktopDriver& asking, const DesktopDriver& approving) {
    const auto mask = wordsMask(asking, 400);
    return std::count(mask.begin(), mask.end(), true) > 800 && mask == wordsMask(approving, 420);
  }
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

  // The panel and the plates on it, lit under the pointer too (a hovered tile's fill is 11 %
  // white over the pane, about 46 of 255: not `dark`), but never the white desk; ink is
  // lighter than any of them.
  static bool panelOrPlate(unsigned rgb) { return (rgb >> 16 & 0xFF) < 80 && (rgb >> 8 & 0xFF) < 80 && (rgb & 0xFF) < 80; }
  // A click at x, y once what is there is drawn on the panel (ink and panel both in its
  // rectangle, not the white desk below a panel still growing), still, and taken by the
  // notch; then the panel changed and came to rest. The pointer is brought there first, so
  // what lights under it (a tile, a row) may be drawn lit by then or not yet: both count.
  // A primary button found by `primaryButton` lies on the panel already: `onPanel` false.
  ::testing::AssertionResult pressShown(const std::string& what, int x, int y, bool onPanel = true) {
    const int x0 = x - 30, x1 = x + 30, y0 = y - 8, y1 = y + 8;
    const auto drawn = [&] {
      return countIn(x0, x1, y0, y1, [](unsigned rgb) { return !panelOrPlate(rgb); }) > 8 &&
             (!onPanel || countIn(x - 120, x + 120, y0, y1, panelOrPlate) > 300) && notchTakes(x, y);
    };
    desk->moveTo(x, y);
    if (!DesktopDriver::waitFor(drawn, kChange) || !settled(x0, x1, y0, y1)) {
      desk->screenshot("never-drawn", 500, folder);
      return ::testing::AssertionFailure() << what << " was never drawn on the panel";
    }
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
    // The scan step and the added code sit on bare plates of their own, under the notch.
    if (auto r = pressShown("paste a setup link", 592, 121); !r) return r;
    const auto before = panelPrint();
    desk->chord({XK_Control_L, XK_v});
    if (!settledAwayFrom(before)) return ::testing::AssertionFailure() << "Ctrl+V changed nothing on the panel";
    if (owner.served() == 0) return ::testing::AssertionFailure() << "the link was never asked for";
    if (auto r = pressShown("Add code", 848, 271); !r) return r;
    return pressShown("Done", 627, 157);
  }

  static inline const std::vector<std::string> kTwoCodes = {
      "otpauth://totp/Example:ann@example.com?secret=JBSWY3DPEHPK3PXP&issuer=Example",
      "otpauth://totp/Second:bo@example.com?secret=GEZDGNBVGY3TQOJQ&issuer=Second"};
  // The codes list's foot (its "Add a code" and "Turn on sync") under this many rows; a
  // note above the rows puts it lower still.
  static int footY(std::size_t rows) { return 190 + 53 * (int(rows) - 1); }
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
      if (auto r = step(i == 0 ? pressPrimaryShown("Add a code") : pressShown("Add a code", 839, footY(i))); !r) return r;
      if (auto r = step(pressShown("Scan a QR code instead", 476, 299)); !r) return r;
      if (auto r = step(pasteSetupLinkShown(links[i])); !r) return r;
      desk->moveTo(640, 120);
    }
    return syncTurnedOnFromTheList(*halvo, keyFile, session, links.size());
  }
  // The codes list of `rows` codes shown on the running program, whose chooser saves to
  // `keyFile`: the foot's "Turn on sync", its introduction, the recovery key saved and
  // ticked, Done; the services hold every row; the program has ended.
  ::testing::AssertionResult syncTurnedOnFromTheList(LaunchedHalvo& halvo, const std::filesystem::path& keyFile,
                                                     const std::string& session, std::size_t rows) {
    auto step = [&](::testing::AssertionResult r) { return r ? r : r << "\n" << ended(halvo); };
    if (!settledAwayFrom(std::nullopt)) return step(::testing::AssertionFailure() << "the codes never held still");
    shot(rows == 1 ? "s01-one-code-on-this-mac" : "s01-" + std::string(rows == 2 ? "two" : "more") + "-codes-on-this-mac");
    // "Turn on sync" under the rows, its introduction, the recovery key saved and ticked.
    const int foot = footY(rows);
    if (!DesktopDriver::waitFor([&] { return countIn(495, 570, foot - 6, foot + 6, lightInk) > 20; }, kChange))
      return step(::testing::AssertionFailure() << "no \"Turn on sync\" under the codes");
    if (auto r = step(pressShown("the foot's Turn on sync", 542, foot)); !r) return r;
    shot("s02-intro");
    if (auto r = step(pressPrimaryShown("Turn on sync")); !r) return r;
    const auto keyShown = [&] { return countIn(380, 900, 185, 207, brightInk) > 300; };
    if (!DesktopDriver::waitFor(keyShown, kChange) || !settledAwayFrom(std::nullopt))
      return step(::testing::AssertionFailure() << "no recovery key was shown");
    shot("s03-key");
    if (!DesktopDriver::waitFor([&] { return notchTakes(490, 244); }, kChange))
      return step(::testing::AssertionFailure() << "the notch took no press at \"Save as file\"");
    desk->clickAt(500, 238);
    if (!DesktopDriver::waitFor([&] { return std::filesystem::exists(keyFile); }, kChange))
      return step(::testing::AssertionFailure() << "no file was saved");
    if (!DesktopDriver::waitFor(keyShown, kChange) ||
        !DesktopDriver::waitFor([&] { return desk->windowAt(640, 200) == notchWindow(); }, kChange))
      return step(::testing::AssertionFailure() << "the key pane did not come back");
    // A tick pressed on the stale picture of a notch coming back is lost, and Done stays dim.
    if (auto r = step(pressShown("I saved my recovery key", 391, kSyncKeyConfirmY)); !r) return r;
    if (!DesktopDriver::waitFor([&] { return confirmBox(kSyncKeyConfirmY) == Confirm::ticked; }, kChange))
      return step(::testing::AssertionFailure() << "\"I saved my recovery key\" did not tick");
    if (auto r = step(pressPrimaryShown("Done")); !r) return r;
    // The services now hold the account's vault and every code's row.
    if (!DesktopDriver::waitFor([&] { return itemsAt(session) >= rows; }, kLaunch))
      return step(::testing::AssertionFailure() << "the codes never reached the sync service\n" << services->output());
    if (!settledAwayFrom(std::nullopt)) return step(::testing::AssertionFailure() << "the panel never held still");
    shot("s04-sync-is-on");
    const std::string log = ended(halvo);
    if (log.find("Halvo Codes: sync turned on (vault ") == std::string::npos)
      return ::testing::AssertionFailure() << "no sync-on line\n" << log;
    return ::testing::AssertionSuccess();
  }

  // A session of the address's account from the services, by its password (the address's
  // first sign-in makes the account); empty when they refused.
  std::string passwordSession(const std::string& email, const std::string& password = "open-sesame7") {
    auto [status, body] = servicesCall(port, "POST", "/auth/login", json{{"email", email}, {"password", password}}.dump());
    const auto answer = json::parse(body, nullptr, false);
    return status == 200 && answer.is_object() && answer.contains("token") && answer["token"].is_string()
               ? answer["token"].get<std::string>()
               : std::string();
  }
  // For the roads past sync's turning on: the home as the walked road leaves it before
  // "Turn on sync", written into its files (the codes vault set up with the links' codes,
  // the address's account signed in by a session of the services'), then sync turned on
  // through the screens as there; the program has ended. The session is handed back.
  ::testing::AssertionResult syncTurnedOnFromSeededCodes(const std::string& email, const std::string& sessionBus,
                                                         std::string& session, const std::vector<std::string>& links) {
    session = passwordSession(email);
    if (session.empty()) return ::testing::AssertionFailure() << "the services gave no session\n" << services->output();
    if (const auto failed = seedCodes(home.path, links, {}, email, session); !failed.empty())
      return ::testing::AssertionFailure() << "the codes vault: " << failed;
    // Codes set up on this Mac alone: the services hold no vault yet.
    auto [vaultStatus, vault] = servicesCall(port, "GET", "/v1/vault", {}, session);
    if (vaultStatus != 200 || json::parse(vault, nullptr, false).value("state", "") != "none")
      return ::testing::AssertionFailure() << "the services hold a vault before sync: " << vaultStatus << " " << vault;
    const auto keyFile = std::filesystem::path(home.path) / "Halvo Authenticator recovery key.txt";
    FileChooserStandIn chooser(sessionBus, keyFile);
    if (!DesktopDriver::waitFor([&] { return chooser.named(); }, kChange))
      return ::testing::AssertionFailure() << "the file chooser stand-in got no name";
    environment["DBUS_SESSION_BUS_ADDRESS"] = sessionBus;
    auto halvo = launch();
    auto step = [&](::testing::AssertionResult r) { return r ? r : r << "\n" << ended(*halvo); };
    if (auto r = step(openCodes(*halvo)); !r) return r;
    // A launch keeps the codes hidden until the owner check.
    if (auto r = step(pressPrimaryShown("Show with Touch ID")); !r) return r;
    desk->moveTo(640, 120);
    const int foot = footY(links.size());
    if (!DesktopDriver::waitFor([&] { return countIn(495, 570, foot - 6, foot + 6, lightInk) > 20; }, kChange))
      return step(::testing::AssertionFailure() << "the seeded codes were never shown");
    if (auto r = syncTurnedOnFromTheList(*halvo, keyFile, session, links.size()); !r) return r;
    // The program read the seeded vault as its own, for the account signed in.
    const std::string log = ended(*halvo);
    if (log.find("Halvo Codes: vault read (launch): ready, " + std::to_string(links.size()) + " code") == std::string::npos)
      return ::testing::AssertionFailure() << "the launch did not read the seeded codes\n" << log;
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
  // A's own screen beside the test's, with a window of the desk's under its notch.
  ::testing::AssertionResult asideScreen(AsideHome& a) {
    if (!a.screen.start(findXvfb())) return ::testing::AssertionFailure() << "A's Xvfb did not start";
    a.desk = std::make_unique<DesktopDriver>(a.screen.display);
    if (!*a.desk) return ::testing::AssertionFailure() << "no display for A";
    a.desk->openWindow(0, 0, a.desk->width() - 10, a.desk->height());
    return ::testing::AssertionSuccess();
  }
  // A's launches: the owner check scripted in its own home, the services where B has them.
  void asideEnvironment(AsideHome& a) {
    a.environment = scriptedOwnerCheck(a.home.path);
    for (const auto& [name, value] : environment)
      if (name.ends_with("_ORIGIN")) a.environment[name] = value;
  }
  // With sync on in this home (A): A moved aside, an empty home B on the test's screen
  // signed in by `signIn` asks to be approved, A lists the request by itself and approves
  // it once both show the same four words, and B shows A's codes behind the owner check.
  // `aRunsFirst`: A is up (its launch's pass behind it) before B asks, so only word of the
  // ask brings the request, not a pass of A's own.
  ::testing::AssertionResult joinedByFourWords(
      AsideHome& a, std::unique_ptr<LaunchedHalvo>& halvoB,
      const std::function<::testing::AssertionResult(std::unique_ptr<LaunchedHalvo>&)>& signIn, bool aRunsFirst = false) {
    std::swap(home.path, a.home.path);
    if (auto r = asideScreen(a); !r) return r;
    const auto launchA = [&] {
      asideEnvironment(a);
      a.halvo = std::make_unique<LaunchedHalvo>(LaunchedHalvo::Options{a.screen.display, a.home.path, a.environment});
    };
    if (aRunsFirst) {
      launchA();
      IslandProbe islandA{*a.desk};
      if (!DesktopDriver::waitFor([&] { return islandA.closed(); }, kLaunch))
        return ::testing::AssertionFailure() << "A never drew its island\n" << ended(*a.halvo);
    }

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
    if (!aRunsFirst) launchA();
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

    // Both homes show the four words, which no two other panes of the two (A's request, B's
    // waiting) share.
    const auto sameWords = [&] { return sameFourWords(*desk, *a.desk); };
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

  // Two homes of one account in sync, as the walked roads leave them: A's two codes seeded
  // and sync turned on through its screens, then B signed in by the browser door and
  // joined by four words; both programs ended. The entry that walks it keeps the pair in
  // the run's scratch for the roads that start there; they walk it themselves where no
  // pair kept by these same binaries is there.
  static inline const std::string kPairEmail = "pair@example.com";
  static std::filesystem::path keptPairFolder() {
    return std::filesystem::temp_directory_path() / "halvo-two-homes-in-sync";
  }
  // The binaries that wrote a pair: a pair from another build may not read as this one's.
  static std::string pairStamp() {
    std::string stamp;
    const std::filesystem::path binaries[] = {HALVO_BINARY, "/proc/self/exe", services::testing::servicesBinary()};
    for (const auto& binary : binaries) {
      std::error_code ec;
      const auto real = std::filesystem::canonical(binary, ec);
      const auto when = std::filesystem::last_write_time(real, ec);
      stamp += real.string() + " " + std::to_string(when.time_since_epoch().count()) + "\n";
    }
    return stamp;
  }
  // Regular files and folders only: the homes hold the programs' sockets too.
  static bool copyTree(const std::filesystem::path& from, const std::filesystem::path& to) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::create_directories(to, ec);
    for (auto it = fs::recursive_directory_iterator(from, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      const auto target = to / fs::relative(it->path(), from);
      if (it->is_directory()) fs::create_directories(target, ec);
      else if (it->is_regular_file()) fs::copy_file(it->path(), target, fs::copy_options::overwrite_existing, ec);
      if (ec) return false;
    }
    return !ec;
  }
  ::testing::AssertionResult walkedPairInSync(AsideHome& a, const std::string& sessionBus) {
    std::string session;
    if (auto r = syncTurnedOnFromSeededCodes(kPairEmail, sessionBus, session, kTwoCodes); !r) return r;
    std::unique_ptr<LaunchedHalvo> halvoB;
    if (auto r = joinedByFourWords(a, halvoB, [&](std::unique_ptr<LaunchedHalvo>& halvo) {
          halvo = launch({browserDoorLink(kPairEmail)});
          if (!DesktopDriver::waitFor([&] { return keychainItem("halvoAccountSession").has_value(); }, kLaunch))
            return ::testing::AssertionFailure() << "the link did not sign B in";
          return ::testing::AssertionSuccess();
        });
        !r)
      return r;
    const std::string logA = ended(*a.halvo), logB = ended(*halvoB);
    if (logB.find("Halvo Codes: joined vault ") == std::string::npos)
      return ::testing::AssertionFailure() << "B never joined\n" << logB;
    if (logA.find("Halvo Codes: approval sent") == std::string::npos)
      return ::testing::AssertionFailure() << "A never sent its approval\n" << logA;
    return ::testing::AssertionSuccess();
  }
  // The walked pair, with the services' state, kept whole or not at all.
  ::testing::AssertionResult keepPair(const AsideHome& a) {
    namespace fs = std::filesystem;
    if (const int status = services->endWith(SIGTERM); status != 0)
      return ::testing::AssertionFailure() << "the services ended with " << status << "\n" << services->output();
    const fs::path part = keptPairFolder().string() + ".part-" + std::to_string(::getpid());
    std::error_code ec;
    fs::remove_all(part, ec);
    if (!copyTree(a.home.path, part / "a") || !copyTree(home.path, part / "b") || !copyTree(state, part / "services"))
      return ::testing::AssertionFailure() << "the pair could not be copied to " << part;
    std::ofstream(part / "stamp") << pairStamp();
    fs::remove_all(keptPairFolder(), ec);
    fs::rename(part, keptPairFolder(), ec);
    if (ec) return ::testing::AssertionFailure() << "the pair was not kept: " << ec.message();
    return ::testing::AssertionSuccess();
  }
  // The kept pair in this test's own homes and services, or, without one, the pair walked
  // here; the services run on its state either way, and A has its own screen.
  ::testing::AssertionResult pairInSync(AsideHome& a, const std::string& sessionBus) {
    namespace fs = std::filesystem;
    std::string stamp;
    if (std::ifstream in{keptPairFolder() / "stamp"}) stamp.assign(std::istreambuf_iterator<char>(in), {});
    if (stamp != pairStamp()) return walkedPairInSync(a, sessionBus);
    services->endWith(SIGKILL);
    std::error_code ec;
    for (const auto& emptied : {a.home.path, home.path, state}) {
      fs::remove_all(emptied, ec);
      fs::create_directories(emptied, ec);
    }
    if (!copyTree(keptPairFolder() / "a", a.home.path) || !copyTree(keptPairFolder() / "b", home.path) ||
        !copyTree(keptPairFolder() / "services", state))
      return ::testing::AssertionFailure() << "the kept pair could not be copied";
    services = std::make_unique<ServicesProcess>(std::vector<std::string>{"--state", state.string()});
    port = services->port();
    if (port <= 0) return ::testing::AssertionFailure() << "the services did not start on the kept state\n" << services->output();
    for (auto& [name, value] : environment)
      if (name.ends_with("_ORIGIN")) value = "http://127.0.0.1:" + std::to_string(port);
    asideEnvironment(a);
    return asideScreen(a);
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
    AccountWindowProbe probe;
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

}  // namespace halvo::test
