// The sound server's volume watch against a private PulseAudio: without a server it
// waits on the socket folder (no timer), follows a server that appears later, hears a
// volume change, and waits again once the server goes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/Log.hpp"
#include "platform/RunLoop.hpp"
#include "platform/VolumeWatch.hpp"
#include "platform/tests/LogLines.hpp"
#include "platform/tests/PrivatePulseServer.hpp"

namespace halvo::platform {
namespace {

using namespace std::chrono_literals;

TEST(PulseVolumeWatch, WaitsForTheServerFollowsItAndWaitsAgainWhenItGoes) {
  testing::PrivatePulseServer pulse;
  if (!pulse.why().empty()) GTEST_SKIP() << pulse.why();
  testing::LogLines log;
  RunLoop loop;
  int notices = 0;
  auto watch = makePulseVolumeWatch(loop, pulse.runtimeFolder());
  ASSERT_TRUE(watch->start([&] { ++notices; }));
  auto count = [&](std::string_view text) {
    return std::count_if(log.lines.begin(), log.lines.end(),
                         [&](const std::string& l) { return l.find(text) != std::string::npos; });
  };
  ASSERT_TRUE(loop.runUntil([&] { return count("; waiting for it") == 1; }, 5s));
  EXPECT_EQ(notices, 0);

  // The socket appears: connected, subscribed, and read once.
  ASSERT_TRUE(pulse.start());
  ASSERT_TRUE(loop.runUntil([&] { return notices == 1; }, 15s));
  EXPECT_EQ(count("Halvo HUD: the sound server is up; its volume is followed"), 1);
  ASSERT_TRUE(pulse.pactl({"set-sink-volume", "@DEFAULT_SINK@", "30%"}));
  ASSERT_TRUE(loop.runUntil([&] { return notices >= 2; }, 10s));

  // Gone, then back: one line each way.
  pulse.stop();
  ASSERT_TRUE(loop.runUntil([&] { return count("; waiting for it") == 2; }, 10s));
  const int before = notices;
  ASSERT_TRUE(pulse.start());
  ASSERT_TRUE(loop.runUntil([&] { return notices > before; }, 15s));
  EXPECT_EQ(count("is up; its volume is followed"), 2);
  watch->stop();
}

// One variable of the process set (or unset) for a test, put back after.
struct SetVariable {
  std::string name;
  std::optional<std::string> was;
  SetVariable(std::string n, const char* value) : name(std::move(n)) {
    if (const char* v = std::getenv(name.c_str())) was = v;
    if (value) ::setenv(name.c_str(), value, 1);
    else ::unsetenv(name.c_str());
  }
  ~SetVariable() {
    if (was) ::setenv(name.c_str(), was->c_str(), 1);
    else ::unsetenv(name.c_str());
  }
};

// The server named by $PULSE_SERVER, with no runtime folder at all: waited for at the
// socket it names, followed once it is up.
TEST(PulseVolumeWatch, FollowsTheServerPulseServerNames) {
  testing::PrivatePulseServer pulse;
  if (!pulse.why().empty()) GTEST_SKIP() << pulse.why();
  const std::string socket = pulse.runtimeFolder() + "/pulse/native";
  SetVariable server("PULSE_SERVER", ("unix:" + socket).c_str());
  SetVariable runtime("XDG_RUNTIME_DIR", nullptr);
  testing::LogLines log;
  RunLoop loop;
  int notices = 0;
  auto watch = makePulseVolumeWatch(loop);
  ASSERT_TRUE(watch->start([&] { ++notices; }));
  ASSERT_TRUE(loop.runUntil([&] { return log.mention("Halvo HUD: no sound server at " + quotedName(socket) + "; waiting for it"); }, 5s));
  ASSERT_TRUE(pulse.start());
  ASSERT_TRUE(loop.runUntil([&] { return notices == 1; }, 15s));
  EXPECT_TRUE(log.mention("Halvo HUD: the sound server is up; its volume is followed"));
  ASSERT_TRUE(pulse.pactl({"set-sink-volume", "@DEFAULT_SINK@", "30%"}));
  ASSERT_TRUE(loop.runUntil([&] { return notices >= 2; }, 10s));
  watch->stop();
}

TEST(PulseVolumeWatch, ANetworkServerThatIsNotThereIsNotWaitedFor) {
  SetVariable server("PULSE_SERVER", "tcp:127.0.0.1:1");
  SetVariable runtime("XDG_RUNTIME_DIR", nullptr);
  testing::LogLines log;
  RunLoop loop;
  auto watch = makePulseVolumeWatch(loop);
  ASSERT_TRUE(watch->start([] {}));
  EXPECT_TRUE(loop.runUntil([&] {
    return log.mention("Halvo HUD: no sound server at " + quotedName("tcp:127.0.0.1:1") +
                       " ($PULSE_SERVER); the volume is read on wake and on a media key");
  }, 5s));
  watch->stop();
}

TEST(PulseVolumeWatch, WithoutARuntimeFolderNothingCanBeListenedTo) {
  testing::LogLines log;
  RunLoop loop;
  SetVariable server("PULSE_SERVER", nullptr);
  SetVariable runtime("XDG_RUNTIME_DIR", nullptr);
  auto watch = makePulseVolumeWatch(loop);
  EXPECT_FALSE(watch->start([] {}));
  EXPECT_TRUE(log.mention("Halvo HUD: no runtime folder ($XDG_RUNTIME_DIR) to find the sound server in"));
}

}  // namespace
}  // namespace halvo::platform
