// The sound server through libpulse: a server that takes the connection and never answers
// holds no output question on the loop, keeps an off-loop one (or a recording's start) no
// longer than its limit, is said once and is asked over one connection; a real server takes
// a change asked on the loop.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>

#include <algorithm>
#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/AudioInputLevel.hpp"
#include "platform/AudioOutput.hpp"
#include "platform/Log.hpp"
#include "platform/RunLoop.hpp"
#include "platform/WorkerPool.hpp"
#include "platform/tests/PrivatePulseServer.hpp"
#include "platform/tests/StandInSockets.hpp"

using namespace halvo::platform;
using namespace std::chrono_literals;

namespace {

using Steady = std::chrono::steady_clock;
constexpr auto kQuestion = std::chrono::milliseconds(AudioOutput::kQuestionMilliseconds);

std::vector<std::string> linesWith(const std::vector<std::string>& lines, const std::string& part) {
  std::vector<std::string> out;
  for (const auto& l : lines)
    if (l.find(part) != std::string::npos) out.push_back(l);
  return out;
}

TEST(PulseAudioOutput, AServerThatNeverAnswersHoldsNoQuestionOnTheLoopAndIsAskedOverOneConnection) {
  auto stuck = halvo::platform::testing::SilentListener::tcp();
  ASSERT_TRUE(stuck);
  halvo::platform::testing::ScopedVariable at("PULSE_SERVER", stuck->soundAddress());
  std::vector<std::string> lines;
  std::mutex linesMutex;
  auto sink = Log::addSink([&](LogLevel, std::string_view l) {
    std::lock_guard lock(linesMutex);
    lines.emplace_back(l);
  });
  RunLoop loop;
  WorkerPool pool(2);
  auto audio = makePulseAudioOutput(loop, pool);

  // Every question the loop asks, as the toggles, the music and the switcher ask them: each
  // answers from what is known (nothing yet), at once, where each used to wait its limit.
  const auto start = Steady::now();
  EXPECT_FALSE(audio->level());
  EXPECT_FALSE(audio->setMuted(true));
  EXPECT_FALSE(audio->writeLevel(0.5));
  EXPECT_TRUE(audio->sinks().empty());
  EXPECT_FALSE(audio->defaultSink());
  EXPECT_NE(audio->selectSink(1), 0);
  EXPECT_TRUE(audio->sources().empty());
  EXPECT_FALSE(audio->defaultSource());
  EXPECT_LT(Steady::now() - start, kQuestion / 2) << "a question on the loop waited for the server";

  // Off the loop a question waits its limit once; the next ones answer at once.
  auto ask = [&] {
    return std::async(std::launch::async, [&] {
      const auto asked = Steady::now();
      const auto level = audio->level();
      return std::make_pair(level, Steady::now() - asked);
    });
  };
  auto first = ask().get();
  EXPECT_FALSE(first.first);
  EXPECT_LT(first.second, kQuestion + 2s) << "the first question outlived its limit";
  auto second = ask().get();
  EXPECT_FALSE(second.first);
  EXPECT_LT(second.second, kQuestion / 2) << "a server that kept one question waiting kept the next too";

  // The reading the loop asks for comes back on the loop, as none.
  std::optional<std::optional<AudioLevel>> read;
  audio->readLevel([&](std::optional<AudioLevel> l) {
    EXPECT_TRUE(loop.isLoopThread());
    read = l;
  });
  ASSERT_TRUE(loop.runUntil([&] { return read.has_value(); }, 10s));
  EXPECT_FALSE(*read);

  // A switch's own answer comes back on the loop: refused, since nothing answers.
  std::optional<int> status;
  audio->selectSinkLater(1, [&](int s) {
    EXPECT_TRUE(loop.isLoopThread());
    status = s;
  });
  ASSERT_TRUE(loop.runUntil([&] { return status.has_value(); }, 10s));
  EXPECT_NE(*status, 0) << "a switch nobody answered was reported as done";

  // So does a level's: not taken, since nothing answers.
  std::optional<bool> took;
  audio->writeLevelLater(0.5, [&](bool t) {
    EXPECT_TRUE(loop.isLoopThread());
    took = t;
  });
  ASSERT_TRUE(loop.runUntil([&] { return took.has_value(); }, 10s));
  EXPECT_FALSE(*took) << "a level nobody answered was reported as taken";

  EXPECT_EQ(stuck->accepted(), 1) << "each question opened a connection of its own";
  std::lock_guard lock(linesMutex);
  EXPECT_EQ(linesWith(lines, "Halvo Sound: the sound server did not answer in 1000 ms").size(), 1u)
      << "the silence is said once";
}

// A real server: a mute and a level asked on the loop reach the sink off the loop, and the
// loop's next reading says so.
TEST(PulseAudioOutput, ARealServerTakesChangesAskedOnTheLoop) {
  halvo::platform::testing::PrivatePulseServer pulse;
  if (!pulse.why().empty()) GTEST_SKIP() << pulse.why();
  ASSERT_TRUE(pulse.start());
  halvo::platform::testing::ScopedVariable at("PULSE_SERVER", "unix:" + pulse.runtimeFolder() + "/pulse/native");
  RunLoop loop;
  // What these waits look at changes off the loop: a tick wakes the loop to look again.
  auto tick = loop.every(20ms, [] {});
  ASSERT_TRUE(loop.runUntil([&] { return pulse.pactl({"set-sink-volume", "@DEFAULT_SINK@", "50%"}).has_value(); }, 15s))
      << "the private sound server never answered";
  WorkerPool pool(2);
  auto audio = makePulseAudioOutput(loop, pool);
  std::optional<AudioLevel> level;
  ASSERT_TRUE(loop.runUntil(
      [&] {
        level = audio->level();
        return level.has_value();
      },
      15s))
      << "the loop never learned the sink's level";
  EXPECT_NEAR(level->level, 0.5, 0.01);
  EXPECT_FALSE(level->muted);
  EXPECT_FALSE(audio->sinks().empty());

  EXPECT_TRUE(audio->setMuted(true));
  EXPECT_TRUE(audio->writeLevel(0.25));
  EXPECT_TRUE(audio->level()->muted) << "the loop's own reading shows the change at once";
  ASSERT_TRUE(loop.runUntil([&] { return pulse.muted() == true && pulse.volumePercent() == 25; }, 15s))
      << "the sink is at " << pulse.volumePercent().value_or(-1) << " %";
  std::optional<std::optional<AudioLevel>> read;
  audio->readLevel([&](std::optional<AudioLevel> l) { read = l; });
  ASSERT_TRUE(loop.runUntil([&] { return read.has_value(); }, 10s));
  ASSERT_TRUE(*read);
  EXPECT_TRUE((*read)->muted);
  EXPECT_NEAR((*read)->level, 0.25, 0.01);

  // A level with the server's own answer: taken, and the sink shows it.
  std::optional<bool> took;
  audio->writeLevelLater(0.4, [&](bool t) { took = t; });
  EXPECT_NEAR(audio->level()->level, 0.4, 0.01) << "the loop's own reading shows the change at once";
  ASSERT_TRUE(loop.runUntil([&] { return took.has_value(); }, 15s));
  EXPECT_TRUE(*took);
  EXPECT_TRUE(loop.runUntil([&] { return pulse.volumePercent() == 40; }, 15s));
}

// The loop's list starts empty and the server announces no change for its first answer:
// the watchers hear that answer, and the switch's own answer reaches the loop.
TEST(PulseAudioOutput, AWatcherHearsTheFirstAnswerAndASwitchItsOwn) {
  halvo::platform::testing::PrivatePulseServer pulse;
  if (!pulse.why().empty()) GTEST_SKIP() << pulse.why();
  ASSERT_TRUE(pulse.start());
  halvo::platform::testing::ScopedVariable at("PULSE_SERVER", "unix:" + pulse.runtimeFolder() + "/pulse/native");
  RunLoop loop;
  auto tick = loop.every(20ms, [] {});
  ASSERT_TRUE(loop.runUntil([&] { return pulse.pactl({"info"}).has_value(); }, 15s))
      << "the private sound server never answered";
  WorkerPool pool(2);
  auto audio = makePulseAudioOutput(loop, pool);
  int heard = 0;
  auto watch = audio->watchDevices([&] { ++heard; });
  ASSERT_TRUE(loop.runUntil([&] { return heard > 0; }, 15s)) << "the server's first answer was never told";
  const auto sinks = audio->sinks();
  ASSERT_FALSE(sinks.empty()) << "told before the loop's list held the answer";
  const auto current = audio->defaultSink();
  ASSERT_TRUE(current);

  std::optional<int> status;
  audio->selectSinkLater(*current, [&](int s) { status = s; });
  ASSERT_TRUE(loop.runUntil([&] { return status.has_value(); }, 15s));
  EXPECT_EQ(*status, 0);
  std::uint32_t missing = 0;
  for (const auto& s : sinks) missing = std::max(missing, s.id + 1);
  status.reset();
  audio->selectSinkLater(missing, [&](int s) { status = s; });
  ASSERT_TRUE(loop.runUntil([&] { return status.has_value(); }, 15s));
  EXPECT_NE(*status, 0) << "a switch to a sink the server has not was reported as done";
  EXPECT_EQ(audio->defaultSink(), current);
}

// A recording started against a server that takes the connection and never answers ends
// as no server at its limit, on the caller's thread (a worker), instead of libpulse's own.
TEST(PulseAudioRecording, AServerThatNeverAnswersEndsTheStartAtItsLimit) {
  auto stuck = halvo::platform::testing::SilentListener::tcp();
  ASSERT_TRUE(stuck);
  halvo::platform::testing::ScopedVariable at("PULSE_SERVER", stuck->soundAddress());
  auto recording = AudioRecording::pulse("Halvo test");
  const auto start = Steady::now();
  const auto started = recording->start("", [](const float*, std::size_t) {});
  const auto took = Steady::now() - start;
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), AudioInputError::noServer);
  EXPECT_GE(took, AudioRecording::kConnectLimit);
  EXPECT_LT(took, AudioRecording::kConnectLimit + 3s) << "the start outlived its limit";
}


// Whatever sizes the server reads, the speech listeners get buffers of exactly the frames
// asked for, in order, none lost; a part buffer waits for the next read.
TEST(PulseAudioRecording, ReadsAreCutIntoBuffersOfExactlyTheFramesAsked) {
  struct Case {
    const char* what;
    std::vector<std::size_t> reads;
    std::size_t buffers;
  };
  const std::vector<Case> cases = {
      {"reads of 1,600 frames", {1600, 1600, 1600}, 4},
      {"one read of exactly a buffer", {1024}, 1},
      {"small reads that add up", {300, 300, 300, 300, 100}, 1},
      {"one read of several buffers and a part", {3 * 1024 + 5}, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    halvo::platform::FrameBuffers cut(AudioRecording::kFramesPerBuffer);
    std::vector<float> heard;
    std::size_t buffers = 0;
    float next = 0;
    for (const auto n : c.reads) {
      std::vector<float> read(n);
      for (auto& v : read) v = next++;
      cut.add(read.data(), read.size(), [&](const float* samples, std::size_t count) {
        EXPECT_EQ(count, AudioRecording::kFramesPerBuffer);
        heard.insert(heard.end(), samples, samples + count);
        ++buffers;
      });
    }
    EXPECT_EQ(buffers, c.buffers);
    for (std::size_t i = 0; i < heard.size(); ++i) ASSERT_EQ(heard[i], static_cast<float>(i)) << "sample " << i;
  }
}

}  // namespace
