// The launched program as the desktop reaches it: one Halvo per user on the session bus,
// a second launch forwarding its link or a reopen and ending, the quit in order.
#include <gtest/gtest.h>

#include "platform/tests/PrivateBusDaemon.hpp"
#include "app/tests/HalvoLaunch.hpp"

namespace halvo {
namespace {

using namespace std::chrono_literals;
using test::DesktopDriver;
using test::IslandProbe;
using test::LaunchedHalvo;

constexpr auto kChange = 8s;
constexpr auto kLaunch = 20s;

test::Xvfb* server = nullptr;
test::SuiteXvfb suite;

class ShellLaunch : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server = suite.start("the launched program cannot be driven end to end"); }
  static void TearDownTestSuite() {
    suite.stop();
    server = nullptr;
  }
  void SetUp() override {
    if (!server) GTEST_SKIP() << suite.skipReason;
    if (!bus.why().empty()) GTEST_SKIP() << bus.why();
    desk = std::make_unique<DesktopDriver>(server->display);
    ASSERT_TRUE(*desk);
    below = desk->openWindow(0, 0, desk->width() - 10, desk->height());
    desk->moveTo(640, 600);
  }
  void TearDown() override {
    if (desk && below) XDestroyWindow(desk->display(), below);
    desk.reset();
  }
  std::unique_ptr<LaunchedHalvo> launch(std::vector<std::string> arguments = {}) {
    LaunchedHalvo::Options o{server->display, home.path};
    o.environment["DBUS_SESSION_BUS_ADDRESS"] = bus.address();
    o.arguments = std::move(arguments);
    return std::make_unique<LaunchedHalvo>(std::move(o));
  }
  // A second launch ends by itself.
  static std::optional<platform::ProcessResult> ended(LaunchedHalvo& halvo) {
    if (!DesktopDriver::waitFor([&] { return !halvo.running(); }, 15s)) return std::nullopt;
    return halvo.endWith(SIGTERM);
  }

  platform::testing::PrivateBusDaemon bus;
  test::LaunchHome home;
  std::unique_ptr<DesktopDriver> desk;
  Window below = 0;
};

TEST_F(ShellLaunch, ASecondLaunchHandsItsLinkOrAReopenToTheRunningOneAndEnds) {
  IslandProbe island{*desk};
  auto running = launch();
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.closed(); }, kLaunch)) << "no closed island was drawn";

  {
    SCOPED_TRACE("halvo halvo://passwords");
    auto second = launch({"halvo://passwords"});
    auto result = ended(*second);
    ASSERT_TRUE(result) << "the second launch did not end";
    EXPECT_EQ(result->exitCode, 0) << second->standardError();
    EXPECT_NE(second->standardError().find("handed 1 URL(s) to the Halvo that already runs"), std::string::npos)
        << second->standardError();
    EXPECT_EQ(second->standardError().find("Halvo: launched "), std::string::npos)
        << "the second launch went on to launch\n" << second->standardError();
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.open(); }, kChange)) << "the link opened no panel";
    DesktopDriver::waitFor([] { return false; }, 600ms);
    desk->screenshot("shell-second-launch-passwords");
  }
  // The pointer comes and goes: the panel closes.
  desk->moveTo(640, 12);
  DesktopDriver::waitFor([] { return false; }, 200ms);
  desk->moveTo(640, 700);
  ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.closed(); }, 15s)) << "the panel stayed open";
  {
    SCOPED_TRACE("bare halvo");
    auto second = launch({"not a link", "--and-a-flag"});
    auto result = ended(*second);
    ASSERT_TRUE(result) << "the second launch did not end";
    EXPECT_EQ(result->exitCode, 0) << second->standardError();
    EXPECT_NE(second->standardError().find("handed a reopen"), std::string::npos) << second->standardError();
    ASSERT_TRUE(DesktopDriver::waitFor([&] { return island.open(); }, kChange)) << "a reopen opened no panel";
    DesktopDriver::waitFor([] { return false; }, 600ms);
    desk->screenshot("shell-second-launch-reopen");
  }

  const auto result = running->endWith(SIGTERM);
  ASSERT_TRUE(result) << "halvo did not end within 10 s of SIGTERM";
  EXPECT_EQ(result->exitCode, 0) << running->standardError();
  const auto log = running->standardError();
  EXPECT_NE(log.find("Halvo App: quitting (SIGTERM)"), std::string::npos) << log;
  EXPECT_EQ(log.find("did not open the screen"), std::string::npos) << log;
}

}  // namespace
}  // namespace halvo
