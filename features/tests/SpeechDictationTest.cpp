// The assistant's dictation over a scripted recogniser and a silent microphone: how it
// starts or says why it can't, keeps a recognition going, gives up after fruitless
// endings, and ignores a task it has replaced.
#include "features/assistant/SpeechDictation.hpp"

#include <gtest/gtest.h>

#include "features/tests/SpeechFakes.hpp"
#include "platform/Clock.hpp"
#include "platform/RunLoop.hpp"

namespace halvo {
namespace {

using Kind = SpeechDictation::State::Kind;

// Members are destroyed in reverse order, so `dictation` goes before the loop it runs on and the
// desk its input closures point into. Keep it declared after both. `mic` only points at the
// microphone that `dictation` owns and dangles once that is reset.
struct Mic : ::testing::Test {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  speechtest::SpeechDesk desk;
  speechtest::SilentMicrophone* mic = nullptr;
  std::unique_ptr<SpeechDictation> dictation;
  std::optional<platform::AudioInputError> refuse;

  // The refusal is copied into the microphone here, so a test must set `refuse` before this runs.
  // The raw pointer is taken before ownership moves away.
  void make() {
    auto m = std::make_unique<speechtest::SilentMicrophone>();
    m->refuse = refuse;
    mic = m.get();
    dictation = std::make_unique<SpeechDictation>(loop, desk.inputs(), std::move(m));
  }
  // Builds only when nothing is there yet, so a test can call make() first to attach callbacks,
  // and a second start reuses the same microphone with its counters.
  void start() {
    if (!dictation) make();
    dictation->start();
    loop.runUntilIdle();
  }
  // Speaks through the newest task, so one must already exist: the fake takes tasks.back() without
  // checking for an empty list.
  void hear(const std::string& text, bool final = false) {
    desk.recognizer->hear(text, final);
    loop.runUntilIdle();
  }
  void endEmpty() {
    desk.recognizer->endEmpty();
    loop.runUntilIdle();
  }
};

TEST_F(Mic, WhyItCannotListen) {
  struct Case {
    const char* what;
    bool available, allowed;
    std::optional<platform::AudioInputError> refuse;
    SpeechDictation::State state;
    int asked, micStarts;
  };
  const Case cases[] = {
      {"the recogniser is unavailable", false, true, std::nullopt, {Kind::unavailable, SpeechDictation::kNotAvailable}, 0, 0},
      {"permission refused", true, false, std::nullopt, {Kind::denied, {}}, 1, 0},
      {"no input on the sound server", true, true, platform::AudioInputError::noSuchInput,
       {Kind::unavailable, SpeechDictation::kNoMicrophone}, 1, 1},
      {"no sound server", true, true, platform::AudioInputError::noServer,
       {Kind::unavailable, SpeechDictation::kNoMicrophone}, 1, 1},
      {"the server won't record", true, true, platform::AudioInputError::refused,
       {Kind::unavailable, SpeechDictation::kMicrophoneFailed}, 1, 1},
      {"everything there", true, true, std::nullopt, {Kind::listening, {}}, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The desk is replaced in place, so its counters and task list begin at zero while its
    // address, which the input closures captured, stays the same.
    desk = {};
    desk.recognizer->available = c.available;
    desk.allowed = c.allowed;
    refuse = c.refuse;
    // Without this reset, start() would keep the previous row's dictation, and its microphone
    // would still hold the previous row's refusal.
    dictation.reset();
    start();
    EXPECT_EQ(dictation->state.peek(), c.state);
    EXPECT_EQ(desk.asked, c.asked) << "permission is asked only of an available recogniser";
    // The fake counts an attempt before it refuses, so the three rows with a failing microphone
    // expect 1 here although nothing is running.
    EXPECT_EQ(mic->starts, c.micStarts);
    // A refused microphone must leave no recognition task behind; only the listening row has one.
    EXPECT_EQ(desk.recognizer->tasks.size(), c.state.kind == Kind::listening ? 1u : 0u);
    ASSERT_TRUE(dictation->language.peek());
    EXPECT_EQ(dictation->language.peek()->localeID, "en-US");
  }
}

TEST_F(Mic, PartialResultsFillTheTranscriptAndEachEndingStartsAFreshTask) {
  std::vector<std::string> told;
  make();
  dictation->transcriptChanged = [&](const std::string& t) { told.push_back(t); };
  start();
  hear("what time");
  hear("what time is it");
  EXPECT_EQ(dictation->transcript.peek(), "what time is it");
  hear("what time is it in tokyo", true);
  ASSERT_EQ(desk.recognizer->tasks.size(), 2u) << "a final result starts the next task";
  EXPECT_EQ(dictation->transcript.peek(), "");
  // The final text is reported before the transcript is cleared for the next task, so the empty
  // string comes last and a listener still gets the whole sentence.
  EXPECT_EQ(told, (std::vector<std::string>{"what time", "what time is it", "what time is it in tokyo", ""}));
  EXPECT_TRUE(mic->running) << "the microphone keeps running";
  EXPECT_EQ(mic->starts, 1);

  // A late word of the replaced task changes nothing, not even the transcript.
  speechtest::ScriptedRecognizer::say(desk.recognizer->tasks[0], "stale words", false);
  loop.runUntilIdle();
  EXPECT_EQ(dictation->transcript.peek(), "");
  EXPECT_TRUE(desk.recognizer->tasks[0]->cancelled);

  // The session takes an utterance: a fresh task, the microphone untouched.
  hear("and in paris");
  // The loop is not run between this call and the checks, so beginTask must clear the transcript
  // and create the third task before it returns.
  dictation->beginTask();
  EXPECT_EQ(dictation->transcript.peek(), "");
  EXPECT_EQ(desk.recognizer->tasks.size(), 3u);
  EXPECT_EQ(mic->starts, 1);
  EXPECT_EQ(mic->stops, 0);
}

TEST_F(Mic, FourFruitlessEndingsInARowGiveUpAndAResultResetsTheCount) {
  start();
  // Each pass ends the task that the previous ending started. Three in a row are still tolerated.
  for (int i = 0; i < 3; ++i) endEmpty();
  EXPECT_EQ(dictation->fruitlessRestarts(), 3);
  EXPECT_EQ(dictation->state.peek().kind, Kind::listening);
  hear("hello", true);
  EXPECT_EQ(dictation->fruitlessRestarts(), 0) << "a task that heard something resets the count";
  // With the earlier three this makes six empty endings in all, yet it is still listening, because
  // only those since "hello" count. The next one is the fourth in a row.
  for (int i = 0; i < 3; ++i) endEmpty();
  EXPECT_EQ(dictation->state.peek().kind, Kind::listening);
  endEmpty();
  EXPECT_EQ(dictation->state.peek(), (SpeechDictation::State{Kind::unavailable, SpeechDictation::kKeepsFailing}));
  EXPECT_FALSE(mic->running) << "the microphone is off";
  const auto tasks = desk.recognizer->tasks.size();
  // This ends the last task a second time, after giving up; a restart would show as one more task.
  endEmpty();
  EXPECT_EQ(desk.recognizer->tasks.size(), tasks) << "nothing restarts once it gave up";
}

TEST_F(Mic, StopReleasesTheMicrophoneAndLateCallbacksDoNothing) {
  start();
  hear("half a sentence");
  dictation->stop();
  EXPECT_EQ(dictation->state.peek().kind, Kind::idle);
  EXPECT_FALSE(mic->running);
  EXPECT_EQ(dictation->transcript.peek(), "half a sentence") << "the transcript stays";
  // The stopped task reports its ending late. While idle it must neither open a second task nor
  // change the state.
  endEmpty();
  EXPECT_EQ(desk.recognizer->tasks.size(), 1u);
  EXPECT_EQ(dictation->state.peek().kind, Kind::idle);
  // Starting again takes the microphone again.
  start();
  EXPECT_EQ(dictation->state.peek().kind, Kind::listening);
  // Both starts land on one microphone object, since the fixture keeps the existing dictation. The
  // old half sentence is cleared only by this new start, not by stop().
  EXPECT_EQ(mic->starts, 2);
  EXPECT_EQ(dictation->transcript.peek(), "");
}

}  // namespace
}  // namespace halvo
