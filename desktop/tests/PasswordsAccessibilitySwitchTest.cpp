// The offer's Accessibility fix: the reader connects at the accessibility bus's address,
// or the session's accessibility bus is switched on and asked for it; what could not be
// switched on is said once, and a working reader is left alone.
#include <gtest/gtest.h>

#include "platform/WorkerPool.hpp"
#include "desktop/PasswordsAccessibilitySwitch.hpp"
#include "codes/offer/AtspiReader.hpp"
#include "platform/InMemoryDBus.hpp"
#include "platform/RunLoop.hpp"
#include "platform/tests/PrivateBusDaemon.hpp"

namespace halvo {
namespace {

using platform::DBusArgs;
using platform::DBusValue;

struct AccessibilitySwitch : ::testing::Test {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  platform::WorkerPool pool{1};
  std::vector<std::string> lines;

  void SetUp() override { platform::RunLoop::setMain(&loop); }
  void TearDown() override { platform::RunLoop::setMain(nullptr); }

  PasswordsAccessibilitySwitch make(std::optional<std::string> address, platform::DBus* session) {
    return PasswordsAccessibilitySwitch({&loop, &pool, session, [address] { return address; },
                                         [this](const std::string& l) {
                                           // The reader's own lines are the code offer's.
                                           if (l.starts_with("Halvo Passwords:")) lines.push_back(l);
                                         }});
  }
  // The session's org.a11y.Bus, answering its accessibility bus's address (none: no bus).
  void serveBus(platform::InMemoryDBus& session, std::optional<std::string> address, std::vector<bool>& enabled) {
    session.handle("org.a11y.Bus", "org.freedesktop.DBus.Properties", "Set",
                   [&enabled](const platform::DBusMessage& call) -> platform::Result<DBusArgs, platform::DBusError> {
                     if (call.textArg(0) == "org.a11y.Status" && call.textArg(1) == "IsEnabled")
                       enabled.push_back(call.boolArg(2).value_or(false));
                     return DBusArgs{};
                   });
    if (address)
      session.handle("org.a11y.Bus", "org.a11y.Bus", "GetAddress",
                     [address](const platform::DBusMessage&) -> platform::Result<DBusArgs, platform::DBusError> {
                       return DBusArgs{DBusValue(*address)};
                     });
  }
};

TEST_F(AccessibilitySwitch, WhatCouldNotBeSwitchedOnIsSaidOnceAndOnlyByTheFix) {
  platform::InMemoryDBus bare(loop);  // a session bus without an accessibility bus
  std::vector<bool> enabled;
  serveBus(bare, std::nullopt, enabled);
  struct Case {
    const char* name;
    std::optional<std::string> address;
    platform::DBus* session;
    std::string line;
  };
  const std::vector<Case> cases{
      {"a bus address nothing listens at", "unix:path=/nonexistent/halvo-a11y", nullptr,
       "Halvo Passwords: Accessibility not switched on (the accessibility bus does not answer)"},
      {"no address and no session bus", std::nullopt, nullptr,
       "Halvo Passwords: Accessibility not switched on (no session bus to ask for the accessibility bus)"},
      {"a session without an accessibility bus", std::nullopt, &bare,
       "Halvo Passwords: Accessibility not switched on (the session has no accessibility bus)"},
  };
  for (const auto& c : cases) {
    lines.clear();
    auto a11y = make(c.address, c.session);
    a11y.connect(false);
    loop.runUntilIdle();
    EXPECT_TRUE(lines.empty()) << c.name << ": the launch's own connect says nothing";
    a11y.connect(true);
    loop.runUntilIdle();
    a11y.connect(true);
    loop.runUntilIdle();
    EXPECT_FALSE(a11y.trusted()) << c.name;
    EXPECT_EQ(lines, std::vector<std::string>{c.line}) << c.name;
  }
  EXPECT_FALSE(enabled.empty()) << "the session's accessibility bus was never asked to switch on";
}

TEST_F(AccessibilitySwitch, TheFixSwitchesTheSessionsBusOnAndConnects) {
  platform::testing::PrivateBusDaemon daemon;  // stands in for the accessibility bus
  if (!daemon.why().empty()) GTEST_SKIP() << daemon.why();
  platform::InMemoryDBus session(loop);
  std::vector<bool> enabled;
  serveBus(session, daemon.address(), enabled);
  auto a11y = make(std::nullopt, &session);
  a11y.connect(true);
  loop.runUntilIdle();
  EXPECT_EQ(enabled, std::vector<bool>{true});
  ASSERT_TRUE(a11y.trusted());
  EXPECT_EQ(lines, std::vector<std::string>{"Halvo Passwords: switched the accessibility bus on (typing logins needs it)"});
  // A working reader is left alone: no second ask, no second line.
  const auto reader = a11y.reader();
  a11y.connect(true);
  loop.runUntilIdle();
  EXPECT_EQ(a11y.reader(), reader);
  EXPECT_EQ(enabled.size(), 1u);
  EXPECT_EQ(lines.size(), 1u);

  // At the bus's own address the reader connects at once.
  auto direct = make(daemon.address(), nullptr);
  direct.connect(true);
  EXPECT_TRUE(direct.trusted());
}

}  // namespace
}  // namespace halvo
