// The sound switcher over a server in memory whose questions run "off the loop" (posted to
// the loop, so nothing is published until it turns): reads published only when changed,
// one listener per run of watchers, bursts of change notices read once, switches read back
// with each failure worded and told as its own event, and an answer after the store died.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Clock.hpp"
#include "platform/Log.hpp"
#include "platform/Observation.hpp"
#include "platform/RunLoop.hpp"
#include "tiles/AudioSwitcherStore.hpp"

namespace halvo {
namespace {

using D = AudioSwitcherStore::AudioDevice;

// The state behind the backend. Tests change its fields directly and then turn the loop to see
// what the store makes of them. It is held by shared_ptr because the backend's functions may still
// be called after the store that asked has gone.
struct Server {
  std::vector<D> outputs{{1, "Speakers"}, {2, "Buds"}}, inputs{{5, "Built-in Mic"}};
  std::uint32_t output = 1, input = 5;
  // Any value but 0 also leaves `output` and `input` as they were, so reading back after a refusal
  // finds the old default.
  int status = 0;              // what a switch answers
  bool keeps = false;          // answers 0 but keeps its defaults
  // `reads` counts questions for the outputs only. `listens` only grows, while `listening` falls
  // again when a subscription ends, so the first shows a needless second listener and the second
  // shows one left behind.
  int reads = 0, listens = 0, listening = 0;
  // Empty unless a listener is held, and calling an empty std::function throws. A test must
  // therefore start watching and turn the loop before it calls this.
  std::function<void()> changed;
};

// Members are destroyed in reverse order, so the store goes before the loop it points to, and the
// loop before its clock.
struct SwitcherFixture : testing::Test {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  std::shared_ptr<Server> server = std::make_shared<Server>();
  std::unique_ptr<AudioSwitcherStore> store;

  AudioSwitcherStore::Backend backend(bool listens = true) {
    AudioSwitcherStore::Backend b;
    // The functions capture this copy, not the fixture. When a test puts another Server in
    // `server`, a store made earlier keeps talking to the one it was built with.
    auto s = server;
    b.outputs = [s] {
      ++s->reads;
      return s->outputs;
    };
    b.inputs = [s] { return s->inputs; };
    b.defaultOutput = [s] { return s->output; };
    b.defaultInput = [s] { return s->input; };
    b.setOutput = [s](std::uint32_t id) {
      // With `keeps` set and status 0 the caller is told 0 while `output` stays at 1, so only a
      // read back can tell that nothing was switched.
      if (s->status == 0 && !s->keeps) s->output = id;
      return s->status;
    };
    b.setInput = [s](std::uint32_t id) {
      if (s->status == 0 && !s->keeps) s->input = id;
      return s->status;
    };
    if (listens)
      b.listen = [s](std::function<void()> changed) {
        ++s->listens;
        ++s->listening;
        s->changed = std::move(changed);
        // Ending the subscription lowers the count and clears `changed`, so a notice can't reach a
        // store that no longer listens.
        return platform::Subscription([s] {
          --s->listening;
          s->changed = nullptr;
        });
      };
    return b;
  }
  // The same loop is passed for both pointers, so the questions and their answers wait for `loop`
  // to turn, and a test can look at the store in between.
  void make(bool listens = true) { store = std::make_unique<AudioSwitcherStore>(backend(listens), &loop, &loop); }
};

TEST_F(SwitcherFixture, ReadsOffTheLoopAndPublishesOnlyWhatChanged) {
  make();
  store->startWatching();
  EXPECT_TRUE(store->outputs.peek().empty()) << "nothing is asked on the caller's turn";
  loop.runUntilIdle();
  EXPECT_EQ(store->outputs.peek(), server->outputs);
  EXPECT_EQ(store->inputs.peek(), server->inputs);
  EXPECT_EQ(store->defaultOutput.peek(), 1u);
  EXPECT_EQ(store->defaultInput.peek(), 5u);

  // Tracking starts once the first read is published, so both counts begin at 0 and only the
  // notice about HDMI can raise them.
  int outputNotices = 0, inputNotices = 0;
  auto o = platform::track([&] { (void)store->outputs.get(); }, [&] { ++outputNotices; });
  auto i = platform::track([&] { (void)store->inputs.get(); }, [&] { ++inputNotices; });
  server->outputs.push_back({3, "HDMI"});
  server->changed();
  loop.runUntilIdle();
  EXPECT_EQ(outputNotices, 1);
  EXPECT_EQ(inputNotices, 0) << "an unchanged list is not assigned";
  EXPECT_EQ(store->outputs.peek().size(), 3u);
}

TEST_F(SwitcherFixture, OneListenerWhileWatchedAndBurstsReadOnce) {
  make();
  store->startWatching();
  // A second watcher in the same turn, before the first one's listener has come back: still one
  // listen, but two stops are needed to end it.
  store->startWatching();
  loop.runUntilIdle();
  EXPECT_EQ(server->listens, 1);
  EXPECT_TRUE(store->listening());

  // Starting to watch has already read, so the burst is measured from here.
  const int before = server->reads;
  for (int n = 0; n < 5; ++n) server->changed();
  loop.runUntilIdle();
  // Five notices may cost one read or two, not five. The lower bound makes sure that the burst
  // isn't simply ignored.
  EXPECT_LE(server->reads - before, 2) << "a burst of notices waits behind one read";
  EXPECT_GE(server->reads - before, 1);

  store->stopWatching();
  EXPECT_EQ(server->listening, 1) << "one watcher left";
  store->stopWatching();
  EXPECT_EQ(server->listening, 0);
  // One stop more than there were starts. A count of -1 would let the next watcher bring it only
  // to 0, and nobody would listen for it.
  store->stopWatching();
  EXPECT_EQ(store->watchers(), 0) << "never below none";

  // Stopped before the listener came back: it is dropped, not kept.
  store->startWatching();
  store->stopWatching();
  loop.runUntilIdle();
  EXPECT_EQ(server->listening, 0);
  EXPECT_FALSE(store->listening());
  store->startWatching();
  loop.runUntilIdle();
  EXPECT_EQ(server->listening, 1) << "a later watcher listens anew";
}

TEST_F(SwitcherFixture, WithoutListeningWatchingStillReads) {
  make(false);
  store->startWatching();
  loop.runUntilIdle();
  EXPECT_FALSE(store->listening());
  EXPECT_EQ(store->outputs.peek().size(), 2u);
}

TEST_F(SwitcherFixture, SwitchesAreReadBackAndEachFailureIsItsOwnEvent) {
  // One switch and what must come of it. `status` and `keeps` set up the server, `ok` is the
  // answer, and the three strings are the parts of the failure, left empty for a success.
  struct Case {
    const char* what;
    std::uint32_t id;
    bool input;
    int status;
    bool keeps;
    bool ok;
    std::string why, logWhat, sentence;
  };
  // The reason comes from the status if it isn't 0, else from the read back: asking for 2 with
  // status 0 and `keeps` gives "kept 1". A listed id is worded by its name, while 42 is in no list
  // and becomes "device 42". The microphone case asks for 5, the default already, so there only
  // the status 7 makes it a failure.
  const std::vector<Case> cases{
      {"taken", 2, false, 0, false, true, "", "", ""},
      {"refused", 2, false, -3, false, false, "CoreAudio status -3", "switching the output to \u2039Buds\u203a failed",
       "The Mac didn't switch the output to Buds."},
      {"accepted but kept", 2, false, 0, true, false, "CoreAudio accepted it but kept 1",
       "switching the output to \u2039Buds\u203a failed", "The Mac didn't switch the output to Buds."},
      {"not listed", 42, false, -1, false, false, "CoreAudio status -1", "switching the output to \u2039device 42\u203a failed",
       "The Mac didn't switch the output to device 42."},
      {"microphone", 5, true, 7, false, false, "CoreAudio status 7",
       "switching the microphone to \u2039Built-in Mic\u203a failed", "The Mac didn't switch the microphone to Built-in Mic."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new server for each case, put in place before make(), since the backend takes hold of the
    // server it finds at that moment.
    server = std::make_shared<Server>();
    server->status = c.status;
    server->keeps = c.keeps;
    make();
    store->startWatching();
    loop.runUntilIdle();
    // Planted by hand, so a success has something to clear and a failure something to replace. It
    // doesn't count as an event: `failures` is still 0 after the case that succeeds.
    store->failure = SurfaceFailure{"Sound", "earlier", "earlier", "An earlier one."};
    std::vector<std::string> lines;
    auto sink = platform::Log::addSink([&](platform::LogLevel, std::string_view l) { lines.emplace_back(l); });
    // Optional, to tell "not answered yet" from "answered false": the check before the loop turns
    // asks whether there is a value, the one after it compares the value.
    std::optional<bool> answer;
    store->setDefaultDevice(c.id, c.input, [&](bool ok) { answer = ok; });
    EXPECT_FALSE(answer) << "answered on the loop, after the server";
    loop.runUntilIdle();
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, c.ok);
    if (c.ok) {
      EXPECT_FALSE(store->failure.peek()) << "a success clears the earlier failure";
      EXPECT_EQ(store->defaultOutput.peek(), c.id);
      EXPECT_EQ(store->failures.peek(), 0u);
      continue;
    }
    ASSERT_TRUE(store->failure.peek());
    EXPECT_EQ(store->failure.peek()->why, c.why);
    EXPECT_EQ(store->failure.peek()->what, c.logWhat);
    EXPECT_EQ(store->failure.peek()->sentence, c.sentence);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Halvo Sound: " + c.logWhat + " (" + c.why + ")");
    // This holds for the microphone case too, as a failed input switch leaves the output alone.
    EXPECT_EQ(store->defaultOutput.peek(), 1u) << "the kept default is shown";
    // The same refusal again is worded the same and still counted as a new event.
    store->setDefaultDevice(c.id, c.input);
    loop.runUntilIdle();
    // The second failure equals the first in every word, so its text can't show that it happened;
    // the count going from 1 to 2 does.
    EXPECT_EQ(store->failures.peek(), 2u);
  }
}

TEST(AudioSwitcherStore, NamesWithMarksAndHelpers) {
  const auto f = AudioSwitcherStore::switchFailure("A \u2039b\u203a", false, "x");
  EXPECT_EQ(f.what, "switching the output to \u2039A <b>\u203a failed");
  EXPECT_EQ(f.sentence, "The Mac didn't switch the output to A \u2039b\u203a.");

  EXPECT_EQ((D{1, "Desk", false}), (D{1, "Desk", true})) << "one device whichever bus it is on";
  EXPECT_NE((D{1, "Desk"}), (D{1, "Desk speakers"}));
  const std::vector<D> three{{1, "A"}, {2, "B"}, {3, "C"}};
  // A single device has no next one, so the answer is empty rather than the same device again.
  EXPECT_FALSE(AudioSwitcherStore::nextDevice(1, {three[0]}));
  EXPECT_EQ(AudioSwitcherStore::nextDevice(3, three)->id, 1u) << "wraps";
  EXPECT_EQ(AudioSwitcherStore::nextDevice(9, three)->id, 1u) << "unknown: the first";
  EXPECT_EQ(AudioSwitcherStore::nextDevice(1, three)->id, 2u);
  EXPECT_FALSE(AudioSwitcherStore::device(9, three));

  // The words are found in upper or lower case and inside a longer word, as in "Buds2". An empty
  // name falls to the speaker.
  for (const auto& [name, symbol] : std::vector<std::pair<std::string, std::string>>{
           {"Built-in Speakers", "speaker"}, {"POWERBEATS Pro", "headphones"}, {"Galaxy Buds2", "headphones"},
           {"USB Headphones", "headphones"}, {"", "speaker"}})
    EXPECT_EQ(AudioSwitcherStore::symbolName(name), symbol) << name;
}

TEST_F(SwitcherFixture, AnAnswerAfterTheStoreWentIsDropped) {
  make();
  store->startWatching();
  // Both the watch and the switch are still waiting on the loop when the store is destroyed. The
  // callback fails the test if it is ever called.
  store->setDefaultDevice(2, false, [](bool) { ADD_FAILURE() << "no answer from a store that is gone"; });
  store.reset();
  loop.runUntilIdle();
  EXPECT_EQ(server->listening, 0) << "the listener that came back after is dropped";
}

// Only the name decides: a model name without a known word is drawn as a speaker, whatever the
// device is.
TEST(AudioSwitcherStore, AnOutputIsDrawnAsHeadphonesByItsName) {
  const struct {
    const char* name;
    std::string_view symbol;
  } cases[] = {
      {"Anna's AirPods Pro", "headphones"}, {"Beats Studio", "headphones"},      {"Galaxy Buds2", "headphones"},
      {"USB HEADPHONES", "headphones"},     {"Built-in Audio Speakers", "speaker"}, {"WH-1000XM4", "speaker"},
      {"", "speaker"},
  };
  for (const auto& c : cases) EXPECT_EQ(audioDeviceSymbol(c.name), c.symbol) << c.name;
}

}  // namespace
}  // namespace halvo
