// The launched program against halvo-services, the local services a person runs beside it:
// no stand-in answers, every origin points at the one process, and the state it keeps is
// read back from it. Pictures in build/release/artifacts/local-services/.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>


#include <fstream>

#include "app/tests/FileChooserStandIn.hpp"
#include "platform/tests/PrivateBusDaemon.hpp"
#include "quorvokit/QuorvoSignIn.hpp"
#include "services/tests/ServicesProcess.hpp"
// Xlib's macros last.
#include "app/tests/SettledPanelLaunch.hpp"

namespace halvo::test {
namespace {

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

  // The browser door as a person walks it: the program's waiting sign-in, the services'
  // start page with the address typed, and the page's "Open Halvo" link.
  std::string browserDoorLink(const std::string& email) {
    std::filesystem::create_directories(keychainFile().parent_path());
    platform::FileKeychainStore store(keychainFile());
    quorvo::signin::KeychainSignInVault vault(store, service, "halvoProviderSignInPending");
    quorvo::signin::PendingStore pending(vault, [] { return std::chrono::system_clock::now(); },
                                         [](const std::string&) {});
    const auto verifier = quorvo::signin::makeVerifier();
    pending.push(quorvo::signin::StoredFlow::make(verifier, quorvo::signin::Provider::google,
                                                  std::chrono::system_clock::now()));
    auto [status, page] = servicesCall(port, "GET",
                                       "/auth/oauth/google/start?app=halvo&challenge=" +
                                           quorvo::signin::challengeFor(verifier) + "&email=" + email);
    EXPECT_EQ(status, 200) << page;
    auto at = page.find("href=\"halvo://auth?code=");
    EXPECT_NE(at, std::string::npos) << page;
    if (at == std::string::npos) return {};
    EXPECT_NE(page.find(">Open Halvo</a>"), std::string::npos);
    return page.substr(at + 6, page.find('"', at + 6) - at - 6);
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
  const auto keyFile = std::filesystem::path(home.path) / "Halvo Authenticator recovery key.txt";
  FileChooserStandIn chooser(bus.address(), keyFile);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return chooser.named(); }, kChange)) << "the stand-in got no name";
  environment["DBUS_SESSION_BUS_ADDRESS"] = bus.address();

  const std::string link = browserDoorLink("sync@example.com");
  auto halvo = launch({link});
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return keychainItem("halvoAccountSession").has_value(); }, kLaunch))
      << ended(*halvo);
  const std::string session = *keychainItem("halvoAccountSession");
  ASSERT_TRUE(openCodes(*halvo));
  std::string setUpKey;
  ASSERT_TRUE(setUpCodes(setUpKey)) << ended(*halvo);
  ASSERT_TRUE(pressPrimary("Add a code")) << ended(*halvo);
  ASSERT_TRUE(press("Scan a QR code instead", 466, 300)) << ended(*halvo);
  ASSERT_TRUE(pasteSetupLink("otpauth://totp/Example:ann@example.com?secret=JBSWY3DPEHPK3PXP&issuer=Example"))
      << ended(*halvo);
  desk->moveTo(640, 120);
  ASSERT_TRUE(press("Add a code", 849, 205)) << ended(*halvo);
  ASSERT_TRUE(press("Scan a QR code instead", 466, 300)) << ended(*halvo);
  ASSERT_TRUE(pasteSetupLink("otpauth://totp/Second:bo@example.com?secret=GEZDGNBVGY3TQOJQ&issuer=Second"))
      << ended(*halvo);
  desk->moveTo(640, 120);
  shot("s01-two-codes-on-this-mac");

  // "Turn on sync" under the row, its introduction, the recovery key saved as a file and ticked.
  const auto light = [](unsigned rgb) {
    return (rgb >> 16 & 0xFF) > 110 && (rgb >> 8 & 0xFF) > 110 && (rgb & 0xFF) > 110;
  };
  const auto bright = [](unsigned rgb) {
    return (rgb >> 16 & 0xFF) > 200 && (rgb >> 8 & 0xFF) > 200 && (rgb & 0xFF) > 200;
  };
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return countIn(495, 570, 250, 262, light) > 20; }, kChange))
      << "no \"Turn on sync\" under the codes\n" << ended(*halvo);
  ASSERT_TRUE(press("the foot's Turn on sync", 532, 256)) << ended(*halvo);
  shot("s02-intro");
  ASSERT_TRUE(pressPrimary("Turn on sync")) << ended(*halvo);
  const auto keyShown = [&] { return countIn(380, 900, 185, 207, bright) > 300; };
  ASSERT_TRUE(DesktopDriver::waitFor(keyShown, kChange)) << "no recovery key was shown\n" << ended(*halvo);
  ASSERT_TRUE(settledAwayFrom(std::nullopt));
  shot("s03-key");
  desk->clickAt(490, 244);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return std::filesystem::exists(keyFile); }, kChange))
      << "no file was saved\n" << ended(*halvo);
  ASSERT_TRUE(DesktopDriver::waitFor(keyShown, kChange)) << ended(*halvo);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return desk->windowAt(640, 200) == notchWindow(); }, kChange)) << ended(*halvo);
  ASSERT_TRUE(press("I saved my recovery key", 381, 332)) << ended(*halvo);
  ASSERT_TRUE(pressPrimary("Done")) << ended(*halvo);

  // The services now hold the account's vault and the code's row.
  auto items = [&] {
    auto [status, body] = servicesCall(port, "GET", "/v1/items?since=0", {}, session);
    auto page = json::parse(body, nullptr, false);
    return status == 200 && page.is_object() && page["items"].is_array() ? page["items"].size() : std::size_t{0};
  };
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return items() >= 2; }, kLaunch))
      << "no code reached the sync service\n" << ended(*halvo) << "\n" << services->output();
  ASSERT_TRUE(settledAwayFrom(std::nullopt));
  shot("s04-sync-is-on");
  const std::string log = ended(*halvo);
  EXPECT_NE(log.find("Halvo Codes: sync turned on (vault "), std::string::npos) << log;
  auto [vaultStatus, vault] = servicesCall(port, "GET", "/v1/vault", {}, session);
  EXPECT_EQ(json::parse(vault)["state"], "active") << vault;
  EXPECT_EQ(services->output().find("not_served"), std::string::npos) << services->output();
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

}  // namespace
}  // namespace halvo::test
