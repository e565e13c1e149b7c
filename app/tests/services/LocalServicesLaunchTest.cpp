// The launched program against halvo-services, the local services a person runs beside it:
// no stand-in answers, every origin points at the one process, and the state it keeps is
// read back from it. Pictures in build/release/artifacts/local-services/.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <functional>

// Xlib's macros last.
#include "app/tests/services/LocalServicesLaunch.hpp"
#include "settingkeys/SettingKeys.hpp"

namespace halvo::test {
namespace {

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
  ASSERT_TRUE(syncTurnedOnFromSeededCodes("join@example.com", bus.address(), sessionA, kTwoCodes));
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
  EXPECT_NE(logB.find("Halvo Codes: joined vault "), std::string::npos) << logB;
  EXPECT_EQ(services->output().find("not_served"), std::string::npos) << services->output();
}

// A home already running when a new home asks to join shows the request by itself, long
// before its next timed pass (10 minutes): the ask's hint brings it.
TEST_F(LocalServicesLaunch, AHomeAlreadyRunningShowsANewHomesRequestWithoutWaitingForItsNextPass) {
  if (!pamWrapperInstalled()) GTEST_SKIP() << "pam_wrapper is not installed";
  platform::testing::PrivateBusDaemon bus;
  if (!bus.why().empty()) GTEST_SKIP() << bus.why();
  std::string sessionA;
  ASSERT_TRUE(syncTurnedOnFromSeededCodes("asking@example.com", bus.address(), sessionA, kTwoCodes));
  AsideHome a;
  std::unique_ptr<LaunchedHalvo> halvoB;
  ASSERT_TRUE(joinedByFourWords(
      a, halvoB,
      [&](std::unique_ptr<LaunchedHalvo>& halvo) {
        halvo = launch({browserDoorLink("asking@example.com")});
        if (!DesktopDriver::waitFor([&] { return keychainItem("halvoAccountSession").has_value(); }, kLaunch))
          return ::testing::AssertionFailure() << "the link did not sign B in";
        return ::testing::AssertionSuccess();
      },
      true));
  const std::string logB = ended(*halvoB);
  EXPECT_NE(logB.find("Halvo Codes: joined vault "), std::string::npos) << logB;
}

// Two homes in sync with two codes, kept from the entry that walks them (B's sign-in by
// password is TheServicesSwitchOffKeepsLoginsOnThisMacFromTheNextPass's road): a code B adds
// reaches the services and shows on A once A passes again.
TEST_F(LocalServicesLaunch, ACodeAddedOnOneHomeShowsOnTheOther) {
  if (!pamWrapperInstalled()) GTEST_SKIP() << "pam_wrapper is not installed";
  platform::testing::PrivateBusDaemon bus;
  if (!bus.why().empty()) GTEST_SKIP() << bus.why();
  AsideHome a;
  ASSERT_TRUE(pairInSync(a, bus.address()));
  const std::string session = passwordSession(kPairEmail);
  ASSERT_EQ(itemsAt(session), 2u) << services->output();

  // B, launched again, shows its two codes behind the owner check (the note of its arrival
  // went with the launch that showed it); it adds a code of its own from the foot; the
  // services hold it.
  auto halvoB = launch();
  ASSERT_TRUE(openCodes(*halvoB)) << ended(*halvoB);
  ASSERT_TRUE(pressPrimaryShown("Show with Touch ID")) << ended(*halvoB);
  desk->moveTo(640, 120);
  ASSERT_TRUE(settledAwayFrom(std::nullopt));
  shot("r00-two-codes-on-b");
  ASSERT_TRUE(pressShown("Add a code", 839, footY(2))) << ended(*halvoB);
  ASSERT_TRUE(pressShown("Scan a QR code instead", 476, 299)) << ended(*halvoB);
  ASSERT_TRUE(pasteSetupLinkShown("otpauth://totp/Third:cy@example.com?secret=MFRGGZDFMZTWQ2LK&issuer=Third")) << ended(*halvoB);
  desk->moveTo(640, 120);
  ASSERT_TRUE(settledAwayFrom(std::nullopt));
  shot("r01-third-code-on-b");
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return itemsAt(session) >= 3; }, kLaunch))
      << "B's code never reached the services\n" << ended(*halvoB) << "\n" << services->output();
  ended(*halvoB);

  // A takes it at its next pass: the timed one (every 10 minutes) or the first of a launch,
  // so A is launched again and shows both codes behind the owner check.
  a.halvo = std::make_unique<LaunchedHalvo>(LaunchedHalvo::Options{a.screen.display, a.home.path, a.environment});
  ASSERT_TRUE(onAside(a, [&] {
    if (auto r = openCodes(*a.halvo); !r) return r;
    if (auto r = pressPrimaryShown("Show with Touch ID"); !r) return r;
    desk->moveTo(640, 400);
    // The third row's label and code in white, where two codes leave the foot's grey words.
    const auto thirdRow = [&] {
      return countIn(416, 460, 231, 245, brightInk) > 30 && countIn(778, 866, 236, 256, brightInk) > 200;
    };
    if (!DesktopDriver::waitFor(thirdRow, kChange) || !settledAwayFrom(std::nullopt)) {
      shot("failed-three-codes-on-a");
      return ::testing::AssertionFailure() << "A never showed B's code";
    }
    shot("r02-three-codes-on-a");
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
  std::string session;
  ASSERT_TRUE(syncTurnedOnFromSeededCodes(email, bus.address(), session, {kTwoCodes[0]}));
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
  std::string session;
  ASSERT_TRUE(syncTurnedOnFromSeededCodes(email, bus.address(), session, {kTwoCodes[0]}));
  AsideHome a;
  std::unique_ptr<LaunchedHalvo> halvoB;
  // B signs in by the browser door: the password's road is TheServicesSwitchOffKeepsLoginsOnThisMacFromTheNextPass's.
  ASSERT_TRUE(joinedByFourWords(a, halvoB, [&](std::unique_ptr<LaunchedHalvo>& halvo) {
    halvo = launch({browserDoorLink(email)});
    if (!DesktopDriver::waitFor([&] { return keychainItem("halvoAccountSession").has_value(); }, kLaunch))
      return ::testing::AssertionFailure() << "the link did not sign B in";
    return ::testing::AssertionSuccess();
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
    // The page shrinks from under the pressed button: the pointer goes onto the codes, then away.
    desk->moveTo(640, 150);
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
  // The notch closes with the screen once the pointer is off it (a notch that drew back from
  // a still pointer stays open until the pointer moves); opened again on the codes, they are
  // hidden.
  // The shortcut is pressed only on a closed notch at rest: pressed while it draws back,
  // it would meet the page it closes and close it again. A notch that stayed open still
  // shows the codes page, whose codes the lock hid.
  desk->moveTo(640, desk->height() - 10);
  IslandProbe island{*desk};
  (void)DesktopDriver::waitFor([&] { return island.closed(); }, kChange);
  ASSERT_TRUE(settled(640 - 300, 640 + 300, 0, 80)) << "the notch never came to rest after the lock\n" << ended(*halvoB);
  if (island.closed()) {
    ASSERT_TRUE(openCodes(*halvoB)) << ended(*halvoB);
  }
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

// A folder of `files` (paths inside it, and their bytes) dropped on the bay's Keep tile, kept
// in Cloud, then downloaded again from the Cloud screen and read back byte for byte; each
// wait lasts `patience`, the time its folder may take; its pictures' names start with `shots`.
class LocalServicesCloudLaunch : public LocalServicesLaunch {
 protected:
  ::testing::AssertionResult keptAndGotBack(const std::string& folderName, const std::map<std::string, std::string>& files,
                                            std::chrono::seconds patience, const std::string& shots) {
    using ::testing::AssertionFailure;
    platform::testing::PrivateBusDaemon bus;
    if (!bus.why().empty()) return AssertionFailure() << bus.why();
    std::string session;
    if (auto r = syncTurnedOnFromSeededCodes("cloud@example.com", bus.address(), session, kTwoCodes); !r) return r;
    const auto trip = std::filesystem::path(home.path) / folderName;
    for (const auto& [name, bytes] : files) {
      std::filesystem::create_directories((trip / name).parent_path());
      std::ofstream(trip / name, std::ios::binary) << bytes;
    }
    // The download is in once every file has come whole. A look goes on from the first file
    // the last look found missing or short: the ones before it were whole then (and are read
    // byte for byte at the end), so a folder of many files is not walked again at every look.
    std::map<std::filesystem::path, std::map<std::string, std::string>::const_iterator> wholeUpTo;
    const auto whole = [&files, &wholeUpTo](const std::filesystem::path& at) {
      for (auto& next = wholeUpTo.try_emplace(at, files.begin()).first->second; next != files.end(); ++next) {
        std::error_code ec;
        if (std::filesystem::file_size(at / next->first, ec) != next->second.size() || ec) return false;
      }
      return true;
    };
    const auto exports = std::filesystem::path(home.path) / "Exports";
    std::filesystem::create_directories(exports);
    FileChooserStandIn chooser(bus.address(), exports);
    if (!DesktopDriver::waitFor([&] { return chooser.named(); }, kChange)) return AssertionFailure() << "no file chooser";
    // The pointer rests on the notch to read the keep's peek: no hover opens i
    home.setDefaults({{Settings::openOnHoverKey, false}});
    auto halvo = launch();
    if (!DesktopDriver::waitFor([&] { return notchWindow() != 0; }, kLaunch)) return AssertionFailure() << ended(*halvo);
      const int mid = desk->width() / 2, keepX = mid + kLocalKeepTileX;
    {
      XdndSource source(server->display, notchWindow(), {mid, 10}, {keepX, 76}, "file://" + trip.string() + "\r\n");
      if (!DesktopDriver::waitFor([&] { return desk->darkAt(keepX, kLocalKeepTileTop); }, kChange))
        return AssertionFailure() << "no Keep tile in the bay\n" << ended(*halvo);
      if (!settled(keepX - 40, keepX + 40, 30, 110)) return AssertionFailure() << "the bay never held still";
      shot(shots + "01-bay");
      source.dropNow();
      if (!DesktopDriver::waitFor([&] { return source.finished(); }, kChange))
        return AssertionFailure() << "the drop never finished\n" << ended(*halvo);
      if (!source.accepted()) return AssertionFailure() << "the drop was not taken";
    }
    const auto whiteButtonAt = [&](int x, int y) {
      return countIn(x - 30, x + 30, y - 4, y + 4, [](unsigned rgb) {
               return ((rgb >> 16) & 0xFF) > 230 && ((rgb >> 8) & 0xFF) > 230 && (rgb & 0xFF) > 230;
             }) > 200;
    };
    int step = 0;
    // The peek's buttons are looked for first: the services are asked only once they show,
    // not all the while they take the keep's parts.
    if (!DesktopDriver::waitFor([&] {
          desk->moveTo(mid + (step++ % 2 ? 3 : -3), 12);
          return whiteButtonAt(mid + kLocalKeptRemoveX, kLocalKeptButtonsY) && keptItems(session) == 1;
        }, patience))
      return AssertionFailure() << "no kept peek (kept " << keptItems(session) << ")\n" << ended(*halvo) << "\n" << services->output();
    if (!settled(mid - 200, mid + 200, 0, 160)) return AssertionFailure() << "the kept peek never held still";
    shot(shots + "02-kept");
    desk->clickAt(mid + kLocalKeptOpenX, kLocalKeptButtonsY);
    if (!DesktopDriver::waitFor([&] { return desk->darkAt(mid, 300); }, kChange)) return AssertionFailure() << "no Cloud screen\n" << ended(*halvo);
    desk->moveTo(mid, 240);
    if (auto r = pressShown("Got it", mid + kLocalGotItX, kLocalGotItY); !r) return r << ended(*halvo);
    shot(shots + "03-cloud-screen");
    const int askedBefore = chooser.asked();
    if (auto r = pressShown("Download everything", mid + kLocalFooterEverythingX, kLocalFooterY); !r) return r << ended(*halvo);
    desk->clickAt(mid + kLocalSheetChooseX, kLocalSheetChooseY);
    if (!DesktopDriver::waitFor([&] { return chooser.asked() > askedBefore; }, kChange)) return AssertionFailure() << ended(*halvo);
    if (!settledAwayFrom(std::nullopt)) return AssertionFailure() << "the export sheet never held still\n" << ended(*halvo);
    shot(shots + "04-export-sheet");
    desk->clickAt(mid + kLocalSheetStartX, kLocalSheetStartY);
    std::filesystem::path landed;
    if (!DesktopDriver::waitFor([&] {
          std::error_code ec;
          for (const auto& entry : std::filesystem::directory_iterator(exports, ec))
            if (whole(entry.path() / folderName)) landed = entry.path() / folderName;
          return !landed.empty();
        }, patience))
      return AssertionFailure() << "nothing came down into the folder\n" << ended(*halvo) << "\n" << services->output();
    if (!settledAwayFrom(std::nullopt)) return AssertionFailure() << "the downloaded look never held still";
    shot(shots + "05-downloaded");
    std::size_t changed = 0;
    for (const auto& [name, bytes] : files) {
      std::ifstream in(landed / name, std::ios::binary);
      changed += std::string(std::istreambuf_iterator<char>(in), {}) != bytes;
    }
    if (changed != 0) return AssertionFailure() << changed << " of " << files.size() << " files came back changed";
    const std::string log = ended(*halvo);
    if (log.find("Halvo Cloud: Cloud key stored (epoch 1, sealed to the recovery key)") == std::string::npos) return AssertionFailure() << log;
    if (log.find("did nothing (") != std::string::npos) return AssertionFailure() << log;
    if (services->output().find("not_served") != std::string::npos) return AssertionFailure() << services->output();
    return ::testing::AssertionSuccess();
  }
};

TEST_F(LocalServicesCloudLaunch, AFolderKeptInCloudComesBackByteForByte) {
  if (!pamWrapperInstalled()) GTEST_SKIP() << "pam_wrapper is not installed";
  std::map<std::string, std::string> files{{"day one.txt", "day one\n"}, {"photo.raw", std::string(700'000, '\0')}};
  for (std::size_t i = 0; i < files["photo.raw"].size(); ++i) files["photo.raw"][i] = static_cast<char>((i * 2654435761u) >> 11);
  EXPECT_TRUE(keptAndGotBack("Trip notes", files, std::chrono::seconds(40), "c"));
}

// A folder of 10,000 small files: its commit's folder list is past what a JSON body of
// another route may hold; kept from the bay and downloaded again whole.
TEST_F(LocalServicesCloudLaunch, AFolderWhoseListIsPastAJsonBodysLimitIsKeptAndComesBackWhole) {
  if (!pamWrapperInstalled()) GTEST_SKIP() << "pam_wrapper is not installed";
  std::map<std::string, std::string> files;
  for (int i = 0; i < 10'000; ++i) {
    const std::string path = "notes of " + std::string(40, 'a') + std::to_string(i % 10) + "/week " + std::to_string(i % 100) + "/";
    files[path + "note " + std::string(40, 'f') + std::to_string(i) + ".txt"] = "note " + std::to_string(i) + "\n";
  }
  files["photo.raw"] = std::string(300'000, 'p');
  ASSERT_TRUE(keptAndGotBack("Notes", files, std::chrono::seconds(240), "l"));
  // The list the commit sent, as base64url text, is past a megabyte: what the road is about.
  const std::string session = passwordSession("cloud@example.com");
  auto [status, listed] = servicesCall(port, "GET", "/v1/cloud/items", {}, session);
  ASSERT_EQ(status, 200) << listed;
  const std::string itemId = json::parse(listed)["items"][0]["itemId"];
  auto [manifestStatus, manifest] = servicesCall(port, "GET", "/v1/cloud/items/" + itemId + "?manifest=1", {}, session);
  ASSERT_EQ(manifestStatus, 200);
  EXPECT_GT(manifest.size() / 3 * 4, std::size_t{1024 * 1024});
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
  ASSERT_TRUE(syncTurnedOnFromSeededCodes("cut@example.com", bus.address(), session, kTwoCodes));
  const auto trip = std::filesystem::path(home.path) / "Film";
  std::filesystem::create_directories(trip);
  std::string big(std::size_t(5 * 8'388'608 + 777), '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 2654435761u) >> 9);
  std::ofstream(trip / "take one.raw", std::ios::binary) << big;
  home.setDefaults({{Settings::openOnHoverKey, false}});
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
  AccountWindowProbe probe;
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

// The README's second home: scripts/run.sh (with its set-up and build steps stubbed to the
// built binaries) run once for a first home and once, while it runs, for a second home on
// the same session bus and desk.
class SecondHomeRunLaunch : public LaunchSuite {
 protected:
  platform::testing::TempDir scratch;
  std::filesystem::path scripts = scratch.path() / "clone" / "scripts";
  std::filesystem::path state = scratch.path() / "services";

  static std::filesystem::path realOf(const std::filesystem::path& p) {
    std::error_code ec;
    auto r = std::filesystem::canonical(p, ec);
    return ec ? p : r;
  }
  static std::map<std::string, std::string> environmentOf(int pid) {
    std::map<std::string, std::string> env;
    std::ifstream in("/proc/" + std::to_string(pid) + "/environ");
    std::string entry;
    while (std::getline(in, entry, '\0'))
      if (auto eq = entry.find('='); eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
    return env;
  }
  // The processes running this binary, with what they were started with.
  static std::vector<std::pair<int, std::map<std::string, std::string>>> running(const std::filesystem::path& binary) {
    std::vector<std::pair<int, std::map<std::string, std::string>>> found;
    const auto wanted = realOf(binary);
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
      const std::string name = entry.path().filename().string();
      if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
      std::error_code linkEc;
      if (std::filesystem::read_symlink(entry.path() / "exe", linkEc) != wanted) continue;
      found.emplace_back(std::stoi(name), environmentOf(std::stoi(name)));
    }
    return found;
  }
  // The halvo of a home (its HALVO_HOME), started as a run of a script (none: 0).
  static std::pair<int, std::map<std::string, std::string>> halvoOf(const std::filesystem::path& home) {
    for (auto& [pid, env] : running(HALVO_BINARY))
      if (env["HALVO_HOME"] == home.string()) return {pid, env};
    return {0, {}};
  }
  static std::size_t servicesOn(const std::filesystem::path& state) {
    std::size_t n = 0;
    for (const auto& [pid, env] : running(services::testing::servicesBinary())) {
      std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline");
      std::string line((std::istreambuf_iterator<char>(in)), {});
      std::replace(line.begin(), line.end(), '\0', ' ');
      n += line.find("--state " + state.string() + " ") != std::string::npos;
    }
    return n;
  }

  void SetUp() override {
    LaunchSuite::SetUp();
    if (IsSkipped()) return;
    for (const char* tool : {"/usr/bin/Xephyr", "/usr/bin/dbus-run-session", "/usr/bin/dbus-send"})
      if (!std::filesystem::exists(tool)) GTEST_SKIP() << tool << " is not installed (packages xserver-xephyr, dbus)";
    std::filesystem::create_directories(scripts);
    const auto build = realOf(HALVO_BINARY).parent_path().parent_path();
    // The clone the build was made from, as the build's cache names it.
    std::ifstream cache(build / "CMakeCache.txt");
    std::string line, source;
    while (std::getline(cache, line))
      if (line.starts_with("CMAKE_HOME_DIRECTORY:INTERNAL=")) source = line.substr(line.find('=') + 1);
    ASSERT_FALSE(source.empty()) << "the build names no clone";
    std::filesystem::copy_file(std::filesystem::path(source) / "scripts" / "run.sh", scripts / "run.sh");
    std::ofstream(scripts / "setup.sh") << "#!/bin/sh\nexit 0\n";
    std::ofstream(scripts / "build.sh") << "#!/bin/sh\necho '" << build.string() << "'\n";
    for (const char* script : {"setup.sh", "build.sh"})
      std::filesystem::permissions(scripts / script, std::filesystem::perms::owner_all, std::filesystem::perm_options::add);
  }
  void TearDown() override {
    // The services outlive every run by design: the test ends them.
    std::ifstream in(state / "run.pid");
    int pid = 0;
    if (in >> pid && pid > 0) {
      ::kill(pid, SIGTERM);
      DesktopDriver::waitFor([&] { return servicesOn(state) == 0; }, 10s);
    }
    LaunchSuite::TearDown();
  }
};

TEST_F(SecondHomeRunLaunch, ASecondHomeFromTheRunScriptGetsABusAndAWindowOfItsOwnAndTheSameServices) {
  platform::testing::PrivateBusDaemon bus;
  if (!bus.why().empty()) GTEST_SKIP() << bus.why();
  LaunchHome first, second;
  const std::map<std::string, std::string> environment{
      {"DBUS_SESSION_BUS_ADDRESS", bus.address()},
      {"HALVO_SERVICES_STATE", state.string()},
      {"XDG_DATA_HOME", (scratch.path() / "data").string()},
      {"XDG_CONFIG_HOME", (scratch.path() / "config").string()},
  };
  auto run = [&](const LaunchHome& h) {
    return std::make_unique<LaunchedHalvo>(LaunchedHalvo::Options{
        .display = server->display, .home = h.path, .environment = environment, .executable = (scripts / "run.sh").string()});
  };
  auto runA = run(first);
  IslandProbe islandA{*desk};
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return halvoOf(first.path).first > 0 && islandA.drawn(); }, kLaunch))
      << runA->standardError();
  auto runB = run(second);
  const std::string windowName = "Halvo: " + second.path.string();
  std::pair<int, std::map<std::string, std::string>> b;
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return windowNamed(windowName) != 0 && (b = halvoOf(second.path)).first > 0; }, kLaunch))
      << "the second home got no window of its own\n" << runB->standardError();
  auto a = halvoOf(first.path);

  // Two programs, each on a bus of its own, the first on the session's; one services process.
  EXPECT_EQ(a.second.at("DBUS_SESSION_BUS_ADDRESS"), bus.address());
  ASSERT_TRUE(b.second.contains("DBUS_SESSION_BUS_ADDRESS"));
  EXPECT_NE(b.second["DBUS_SESSION_BUS_ADDRESS"], bus.address());
  EXPECT_NE(b.second["DISPLAY"], server->display);
  EXPECT_EQ(servicesOn(state), 1u);
  EXPECT_EQ(b.second["HALVO_ACCOUNT_ORIGIN"], a.second["HALVO_ACCOUNT_ORIGIN"]);
  EXPECT_TRUE(runA->running());

  // The second home's notch is drawn in its window, and a click there, with the window
  // moved below the first home's island as a person would drag it, reaches it.
  {
    DesktopDriver nested(b.second["DISPLAY"]);
    ASSERT_TRUE(nested);
    // A white desk there, as below the first home's island, which outlasts this connection.
    XSetWindowBackground(nested.display(), DefaultRootWindow(nested.display()), WhitePixel(nested.display(), 0));
    XClearWindow(nested.display(), DefaultRootWindow(nested.display()));
    XSync(nested.display(), False);
    IslandProbe islandB{nested};
    if (!DesktopDriver::waitFor([&] { return islandB.closed(); }, kLaunch)) {
      nested.screenshot("second-home-no-island", nested.height(), "local-services");
      FAIL() << "no island in the second home's window\n" << (runB->endWith(SIGTERM), runB->standardError());
    }
  }
  const Window window = windowNamed(windowName);
  constexpr int kDown = 120;
  XMoveWindow(desk->display(), window, 0, kDown);
  XSync(desk->display(), False);
  const int x = desk->width() / 2, y = kDown + 12;
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return desk->windowAt(x, y) == window; }, kChange));
  const auto openB = [&] { return desk->darkAt(x, kDown + 150) && !desk->darkAt(x, kDown - 20); };
  desk->moveTo(x, y);
  if (!DesktopDriver::waitFor(openB, 1500ms)) desk->clickAt(x, y);
  const bool opened = DesktopDriver::waitFor(openB, kChange);
  desk->screenshot("second-home-window", desk->height(), "local-services");
  ASSERT_TRUE(opened) << "the second home's notch did not open from its window";

  // The second home run again while it runs: its halvo, on its own bus, takes the reopen,
  // and the run ends without a second program of that home or another window.
  auto again = run(second);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return !again->running(); }, kLaunch)) << again->standardError();
  const auto ended = again->endWith(SIGTERM);
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->exitCode, 0) << again->standardError();
  EXPECT_NE(again->standardError().find("handed a reopen to the Halvo that already runs"), std::string::npos)
      << again->standardError();
  EXPECT_TRUE(runB->running());

  // Ending the second run ends its program and its window; the first and the services stay.
  ASSERT_TRUE(runB->endWith(SIGTERM));
  EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(b.first)));
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return windowNamed(windowName) == 0; }, kChange));
  EXPECT_TRUE(runA->running());
  EXPECT_EQ(servicesOn(state), 1u);
  ASSERT_TRUE(runA->endWith(SIGTERM));
  EXPECT_EQ(halvoOf(first.path).first, 0);
}

}  // namespace
}  // namespace halvo::test
