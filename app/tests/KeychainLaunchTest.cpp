// The launched program on a session whose Secret Service is slow to answer: one that
// never answers, and GNOME Keyring started on demand for a fresh home (no login keyring
// yet, so it can only prompt). The island is drawn at once, one line says the secrets
// wait, and SIGTERM ends it with status 0.
#include <gtest/gtest.h>

#include "account/AccountSignIn.hpp"
#include "desktop/Keychain.hpp"
#include "drop/model/DropDeviceKeys.hpp"
#include "drop/tests/DropStandIn.hpp"
#include "platform/DBus.hpp"
#include "platform/KeychainStore.hpp"
#include "platform/Paths.hpp"
#include "platform/tests/PrivateBusDaemon.hpp"
#include "platform/tests/StandInSockets.hpp"
// Xlib's macros last.
#include "app/tests/HalvoLaunch.hpp"

namespace halvo {
namespace {

using namespace std::chrono_literals;
using test::DesktopDriver;
using test::IslandProbe;
using test::LaunchedHalvo;

// The most from exec to the first drawn island with the keyring stalled.
constexpr std::chrono::milliseconds kFirstFrame{2000};

class KeychainLaunch : public test::LaunchSuite {
 protected:
  struct Run {
    double firstFrameMs = -1;
    std::string log;
    std::optional<int> status;
  };
  // Launches on `bus`, waits for the first island, ends the program with SIGTERM.
  Run launchAndEnd(const std::string& bus, const std::string& shot) {
    LaunchedHalvo::Options o{server->display, home.path};
    o.environment["DBUS_SESSION_BUS_ADDRESS"] = bus;
    LaunchedHalvo halvo(std::move(o));
    IslandProbe island{*desk};
    Run run;
    if (DesktopDriver::waitFor([&] { return island.drawn(); }, kLaunch))
      run.firstFrameMs =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - halvo.startedAt()).count();
    desk->screenshot(shot);
    if (const auto ended = halvo.endWith(SIGTERM)) run.status = ended->exitCode;
    run.log = halvo.standardError();
    return run;
  }
  static void expectDrawnAndEnded(const Run& run) {
    ASSERT_GE(run.firstFrameMs, 0) << "no island was drawn\n" << run.log;
    EXPECT_LT(run.firstFrameMs, double(test::answerCap(kFirstFrame).count())) << run.log;
    ASSERT_TRUE(run.status) << "SIGTERM did not end it\n" << run.log;
    EXPECT_EQ(*run.status, 0) << run.log;
  }
};

TEST_F(KeychainLaunch, ASecretServiceThatNeverAnswersHoldsNeitherTheFirstFrameNorTheQuit) {
  platform::testing::PrivateBusDaemon bus;
  if (!bus.why().empty()) GTEST_SKIP() << bus.why();
  // The stand-in takes the Secret Service's name, then never reads its socket again.
  platform::RunLoop loop;
  auto standIn = platform::DBus::connectAddress(loop, bus.address());
  ASSERT_TRUE(standIn) << standIn.error().sentence();
  bool owned = false;
  auto request = (*standIn)->requestName("org.freedesktop.secrets", [&](auto reply) {
    owned = reply && *reply == platform::DBusNameReply::primaryOwner;
  });
  ASSERT_TRUE(loop.runUntil([&] { return owned; }, 10s)) << "the stand-in did not get the Secret Service's name";

  const auto run = launchAndEnd(bus.address(), "keychain-never-answers");
  expectDrawnAndEnded(run);
  EXPECT_NE(run.log.find("Halvo Keychain: the keychain has not answered in"), std::string::npos) << run.log;
  EXPECT_EQ(run.log.find("using the file store"), std::string::npos)
      << "a session with a Secret Service kept its secrets in the file store\n" << run.log;
}

TEST_F(KeychainLaunch, GnomeKeyringStartedOnDemandForAFreshHome) {
  if (::access("/usr/bin/gnome-keyring-daemon", X_OK) != 0) GTEST_SKIP() << "gnome-keyring-daemon is not installed";
  // As dbus-run-session does: the session's services start on demand, in a home of
  // their own with no keyring in it yet.
  const auto keyringHome = home.path / "keyring";
  std::filesystem::create_directories(keyringHome / "run");
  std::filesystem::permissions(keyringHome / "run", std::filesystem::perms::owner_all);
  platform::testing::PrivateBusDaemon bus({.sessionServices = true,
                                           .environment = {"HOME=" + keyringHome.string(),
                                                           "XDG_DATA_HOME=" + (keyringHome / "data").string(),
                                                           "XDG_CONFIG_HOME=" + (keyringHome / "config").string(),
                                                           "XDG_RUNTIME_DIR=" + (keyringHome / "run").string(),
                                                           "DISPLAY=" + server->display}});
  if (!bus.why().empty()) GTEST_SKIP() << bus.why();

  const auto run = launchAndEnd(bus.address(), "keychain-gnome-keyring-fresh");
  expectDrawnAndEnded(run);
  EXPECT_NE(run.log.find("Halvo Keychain: using the Secret Service"), std::string::npos) << run.log;
}

// A signed-in home that kept its secrets in the file store, launched on a session bus that
// takes the connection and never answers: the session is read from the file's copy, so
// the home stays signed in and its services are called with it.
TEST_F(KeychainLaunch, AHungSessionBusLeavesAHomeSignedInFromTheFilesCopy) {
  auto hung = platform::testing::SilentListener::unixAt(home.path / "hung-bus");
  ASSERT_TRUE(hung) << "no socket for the hung bus";
  test::DropStandIn drop;
  drop.addAccount({"pidHung000000000000000", "hung", 4711, "sess-hung"});
  {
    platform::FileKeychainStore file(platform::Paths(home.path).applicationSupport() / "keychain.json");
    const auto service = Keychain::serviceFor("com.pelk27w.halvo");
    for (const auto& [account, value] : {std::pair{kAccountSessionItem, std::string_view("sess-hung")},
                                         std::pair{kAccountEmailItem, std::string_view("hung@example.com")}})
      ASSERT_EQ(file.write(service, account, platform::bytesOf(value)), platform::KeychainStatus::success);
  }
  LaunchedHalvo::Options o{server->display, home.path};
  o.environment["DBUS_SESSION_BUS_ADDRESS"] = hung->busAddress();
  o.environment["HALVO_DROP_ORIGIN"] = drop.url();
  for (const char* other : {"HALVO_ACCOUNT_ORIGIN", "HALVO_SYNC_ORIGIN", "HALVO_CLOUD_ORIGIN", "HALVO_SITE_ORIGIN"})
    o.environment[other] = "http://127.0.0.1:1";
  LaunchedHalvo halvo(std::move(o));
  const auto signedInCall = [&] {
    for (const auto& r : drop.requests())
      if (r.header("authorization") == "Bearer sess-hung") return true;
    return false;
  };
  EXPECT_TRUE(DesktopDriver::waitFor([&] { return signedInCall() || !halvo.running(); }, kLaunch) && signedInCall())
      << "no call went with the session: the home ran signed out\n" << halvo.standardError();
  const auto ended = halvo.endWith(SIGTERM);
  ASSERT_TRUE(ended) << "SIGTERM did not end it";
  EXPECT_EQ(ended->exitCode, 0) << halvo.standardError();
  const auto log = halvo.standardError();
  EXPECT_NE(log.find("Halvo Keychain: reading the copies the file store "), std::string::npos) << log;
  drop.stop();
}

// A keychain that prompts asks nothing at a first launch: Drop makes this Mac's keys only
// once the person reaches Drop, so a launch that never does leaves them unmade.
TEST_F(KeychainLaunch, AFirstLaunchThatNeverReachesDropMakesNoDropKeys) {
  LaunchedHalvo halvo({server->display, home.path});
  IslandProbe island{*desk};
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.drawn(); }, kLaunch)) << "no island was drawn";
  rest(3s);  // the services start after the first frame
  const auto ended = halvo.endWith(SIGTERM);
  ASSERT_TRUE(ended) << "SIGTERM did not end it";
  EXPECT_EQ(ended->exitCode, 0) << halvo.standardError();
  EXPECT_NE(halvo.standardError().find("Halvo Drop:"), std::string::npos) << "Drop never started\n" << halvo.standardError();
  platform::FileKeychainStore store(platform::Paths(home.path).applicationSupport() / "keychain.json");
  const auto read = store.read(Keychain::serviceFor("com.pelk27w.halvo"), kDropDeviceAccount);
  ASSERT_FALSE(read) << "a first launch made Drop's keys";
  EXPECT_EQ(read.error(), platform::KeychainStatus::itemNotFound);
}

}  // namespace
}  // namespace halvo
