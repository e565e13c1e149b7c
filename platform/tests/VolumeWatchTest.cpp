// The sound server's volume watch against a private PulseAudio: without a server it
// waits on the socket folder (no timer), follows a server that appears later, hears a
// volume change, and waits again once the server goes.
#include <gtest/gtest.h>

#include <algorithm>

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

TEST(PulseVolumeWatch, WithoutARuntimeFolderNothingCanBeListenedTo) {
  testing::LogLines log;
  RunLoop loop;
  const char* kept = std::getenv("XDG_RUNTIME_DIR");
  const std::string saved = kept ? kept : "";
  ::unsetenv("XDG_RUNTIME_DIR");
  auto watch = makePulseVolumeWatch(loop);
  EXPECT_FALSE(watch->start([] {}));
  if (kept) ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
  EXPECT_TRUE(log.mention("Halvo HUD: no runtime folder ($XDG_RUNTIME_DIR) to find the sound server in"));
}

}  // namespace
}  // namespace halvo::platform
