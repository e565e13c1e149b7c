#pragma once
// Launches of the program against one halvo-services process the test starts: every origin
// points at it, a person's browser door is walked against its start page, and a second home
// (a screen, a home and a session bus of its own) runs a second program beside the first.
// Pictures in $HALVO_ARTIFACT_DIR/local-services/. Include after gtest.
#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/tests/PrivateBusDaemon.hpp"
#include "quorvokit/QuorvoSignIn.hpp"
#include "services/tests/ServicesProcess.hpp"
// Xlib's macros last.
#include "app/tests/SettledPanelLaunch.hpp"

namespace halvo::test {

// The browser door as a person walks it: the program's waiting sign-in in the home's
// keychain (`keychain`, under `service`), the services' start page with the address and its
// password typed (a new address gets its account with that password), and the page's
// "Open Halvo" link, handed back.
inline std::string browserDoorLink(int port, const std::filesystem::path& keychain, const std::string& service,
                                   const std::string& email, const std::string& password = "open-sesame7") {
  std::filesystem::create_directories(keychain.parent_path());
  platform::FileKeychainStore store(keychain);
  quorvo::signin::KeychainSignInVault vault(store, service, "halvoProviderSignInPending");
  quorvo::signin::PendingStore pending(vault, [] { return std::chrono::system_clock::now(); },
                                       [](const std::string&) {});
  const auto verifier = quorvo::signin::makeVerifier();
  pending.push(quorvo::signin::StoredFlow::make(verifier, quorvo::signin::Provider::google,
                                                std::chrono::system_clock::now()));
  auto [status, page] = services::testing::servicesSend(
      port, "POST", "/auth/oauth/google/start",
      "app=halvo&challenge=" + quorvo::signin::challengeFor(verifier) + "&email=" + email + "&password=" + password,
      {"Content-Type: application/x-www-form-urlencoded"});
  EXPECT_EQ(status, 200) << page;
  auto at = page.find("href=\"halvo://auth?code=");
  EXPECT_NE(at, std::string::npos) << page;
  if (at == std::string::npos) return {};
  EXPECT_NE(page.find(">Open Halvo</a>"), std::string::npos);
  return page.substr(at + 6, page.find('"', at + 6) - at - 6);
}

class LocalServicesRoad : public SettledPanelLaunch {
 protected:
  std::filesystem::path state = home.path.parent_path() / (home.path.filename().string() + "-services");
  std::unique_ptr<services::testing::ServicesProcess> services;
  int port = 0;
  std::optional<platform::testing::PrivateBusDaemon> bus;

  static constexpr const char* kOrigins[] = {"HALVO_ACCOUNT_ORIGIN", "HALVO_SITE_ORIGIN", "HALVO_SYNC_ORIGIN",
                                             "HALVO_DROP_ORIGIN", "HALVO_CLOUD_ORIGIN"};

  void SetUp() override {
    SettledPanelLaunch::SetUp();
    if (IsSkipped()) return;
    folder = "local-services";
    std::filesystem::remove_all(state);
    ASSERT_TRUE(startServices());
    bus.emplace();
    if (!bus->why().empty()) GTEST_SKIP() << bus->why();
    environment["DBUS_SESSION_BUS_ADDRESS"] = bus->address();
  }
  void TearDown() override {
    if (onOther) switchHomes();
    other.reset();
    services.reset();
    std::filesystem::remove_all(state);
    SettledPanelLaunch::TearDown();
  }
  // The services on their state folder, on the port they had before when there was one.
  ::testing::AssertionResult startServices() {
    std::vector<std::string> args{"--state", state.string()};
    if (port) args.insert(args.end(), {"--port", std::to_string(port)});
    services = std::make_unique<services::testing::ServicesProcess>(std::move(args));
    const int now = services->port();
    if (now <= 0 || (port && now != port))
      return ::testing::AssertionFailure() << "the services did not listen\n" << services->output();
    port = now;
    for (const char* name : kOrigins) environment[name] = origin();
    return ::testing::AssertionSuccess();
  }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port); }
  std::pair<int, std::string> call(const std::string& method, const std::string& path, const std::string& body = {},
                                   const std::string& session = {}) const {
    return services::testing::servicesCall(port, method, path, body, session);
  }

  std::string browserDoorLink(const std::string& email) {
    return test::browserDoorLink(port, keychainFile(), service, email);
  }
  // The program launched on this home with the browser door's link for `email`, once it
  // keeps the session the services gave it.
  ::testing::AssertionResult launchSignedIn(const std::string& email, std::unique_ptr<LaunchedHalvo>& halvo,
                                            std::string& session) {
    const std::string link = browserDoorLink(email);
    if (link.empty()) return ::testing::AssertionFailure() << "no link on the start page";
    halvo = launch({link});
    if (!DesktopDriver::waitFor([&] { return keychainItem("halvoAccountSession").has_value(); }, kLaunch))
      return ::testing::AssertionFailure() << "the link did not sign in\n" << ended(*halvo) << "\n" << services->output();
    session = *keychainItem("halvoAccountSession");
    return ::testing::AssertionSuccess();
  }

  // A second home for a two-program road. The helpers act on one home at a time;
  // switchHomes() hands them the other.
  struct OtherHome {
    Xvfb screen;
    Xvfb* server = &screen;
    std::unique_ptr<DesktopDriver> desk;
    Window below = 0;
    LaunchHome home;
    std::optional<platform::testing::PrivateBusDaemon> bus;
    std::map<std::string, std::string> environment;
    std::string folder;
  };
  std::unique_ptr<OtherHome> other;
  bool onOther = false;
  void switchHomes() {
    std::swap(server, other->server);
    std::swap(desk, other->desk);
    std::swap(below, other->below);
    std::swap(home.path, other->home.path);
    std::swap(environment, other->environment);
    std::swap(folder, other->folder);
    onOther = !onOther;
  }
  ::testing::AssertionResult startOtherHome() {
    other = std::make_unique<OtherHome>();
    if (!other->screen.start(findXvfb())) return ::testing::AssertionFailure() << "the second Xvfb did not start";
    other->desk = std::make_unique<DesktopDriver>(other->screen.display);
    if (!*other->desk) return ::testing::AssertionFailure() << "no second display";
    other->below = other->desk->openWindow(0, 0, other->desk->width() - 10, other->desk->height());
    other->desk->moveTo(640, 600);
    other->bus.emplace();
    if (!other->bus->why().empty()) return ::testing::AssertionFailure() << other->bus->why();
    other->environment = environment;
    other->environment["DBUS_SESSION_BUS_ADDRESS"] = other->bus->address();
    other->folder = folder;
    return ::testing::AssertionSuccess();
  }
  // Runs `step` with the helpers on the other home, then hands them back.
  ::testing::AssertionResult onOtherHome(const std::function<::testing::AssertionResult()>& step) {
    switchHomes();
    auto r = step();
    switchHomes();
    return r;
  }

  // Waits for a state to show and stay (a pane passing by in its entrance is not it).
  ::testing::AssertionResult seen(const std::function<bool()>& shows, const std::string& what, LaunchedHalvo& halvo) {
    if (DesktopDriver::waitFor([&] { return shows() && DesktopDriver::holdsFor(shows, std::chrono::milliseconds(250)); }, kChange))
      return ::testing::AssertionSuccess();
    shot("failed-" + what);
    return ::testing::AssertionFailure() << what << " never showed\n" << ended(halvo) << "\n" << services->output();
  }
  // Pixels near a colour in a box of the screen (each channel within 24).
  int near(int x0, int x1, int y0, int y1, int R, int G, int B) const {
    return countIn(x0, x1, y0, y1, [=](unsigned rgb) {
      return std::abs(int(rgb >> 16 & 0xFF) - R) < 24 && std::abs(int(rgb >> 8 & 0xFF) - G) < 24 &&
             std::abs(int(rgb & 0xFF) - B) < 24;
    });
  }
  // Ink at least this light (white text by default) in a box.
  int lightIn(int x0, int x1, int y0, int y1, int level = 200) const {
    return countIn(x0, x1, y0, y1, [level](unsigned rgb) { return int(rgb >> 16 & 0xFF) > level && int(rgb >> 8 & 0xFF) > level; });
  }
  // A face's filled disc in a box, whatever its hue (a muted one too): pixels far from the
  // panel's dark grey.
  int faceIn(int x0, int x1, int y0, int y1) const {
    return countIn(x0, x1, y0, y1, [](unsigned rgb) {
      return std::max({int(rgb >> 16 & 0xFF), int(rgb >> 8 & 0xFF), int(rgb & 0xFF)}) > 90;
    });
  }
};

}  // namespace halvo::test
