// "Follow my voice": how the script and what is heard split into words, how far a heard
// word moves the reading, and a follower that keeps listening across task endings.
#include "features/assistant/SpeechFollower.hpp"

#include <gtest/gtest.h>

#include "features/tests/SpeechFakes.hpp"
#include "platform/Clock.hpp"
#include "platform/RunLoop.hpp"

namespace halvo {
namespace {

using Words = std::vector<std::string>;

// An apostrophe splits a word, so "it's" gives two, and a digit counts as a word. The Korean row
// has a blank between its words and is cut there, each piece staying whole.
TEST(SpeechFollower, WordsIgnoreCaseAndPunctuationAndSegmentUnspacedScripts) {
  struct Case {
    const char* text;
    Words words;
  };
  const Case cases[] = {
      {"Hello, World!", {"hello", "world"}},
      {"it's", {"it", "s"}},
      {"  Caf\u00e9 no. 5  ", {"caf\u00e9", "no", "5"}},
      {"\uc548\ub155\ud558\uc138\uc694, \uc5ec\ub7ec\ubd84", {"\uc548\ub155\ud558\uc138\uc694", "\uc5ec\ub7ec\ubd84"}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(SpeechFollower::words(c.text), c.words) << c.text;
  // Japanese has no blanks: the dictionary cuts it, "Tokyo" first.
  const auto japanese = SpeechFollower::words("\u6771\u4eac\u306f\u4eca\u4f55\u6642\u3067\u3059\u304b");
  // Only the first word and a minimum count are checked, so the test does not depend on how the
  // dictionary cuts the rest of the sentence.
  ASSERT_GT(japanese.size(), 2u);
  EXPECT_EQ(japanese.front(), "\u6771\u4eac");
}

// The result is a count of words read, one past the index of the match. In `five`, "two" stands at
// indexes 1 and 3; the later one wins and gives 4. With no match in the window, `from` comes back
// unchanged.
TEST(SpeechFollower, ALastHeardWordMovesToItsFurthestMatchInTheWindow) {
  const Words five{"one", "two", "three", "two", "one"};
  Words long20;
  for (int i = 0; i < 20; ++i) {
    std::string word = "w";
    word += std::to_string(i);
    long20.push_back(std::move(word));
  }
  // `script` is a reference, so the word lists must outlive the table. The empty row binds a
  // temporary, which brace initialisation keeps alive as long as the array.
  struct Case {
    const char* what;
    const Words& script;
    std::size_t from;
    Words heard;
    std::size_t to;
  };
  // The window covers indexes from `from` to `from` + 11. From 0, w11 is the last word in reach
  // and gives 12, while w12 is outside and leaves 0. From 5 the window ends at index 16, so w16
  // gives 17.
  const Case cases[] = {
      {"the later two wins", five, 0, {"one", "two"}, 4},
      {"only the last heard word counts", five, 0, {"two", "three"}, 3},
      {"nothing matches", five, 2, {"four"}, 2},
      {"never backwards", five, 4, {"two"}, 4},
      {"nothing heard", five, 1, {}, 1},
      {"inside the 12 words", long20, 0, {"w11"}, 12},
      {"beyond the 12 words", long20, 0, {"w12"}, 0},
      {"the window moves with the reading", long20, 5, {"w16"}, 17},
      {"an empty script", {}, 0, {"one"}, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(SpeechFollower::match(c.script, c.from, c.heard), c.to) << c.what;
}

TEST(SpeechFollower, ItKeepsListeningAcrossEndingsAndStartsOverWithANewScript) {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  speechtest::SpeechDesk desk;
  auto m = std::make_unique<speechtest::SilentMicrophone>();
  auto* mic = m.get();
  // The follower is declared after the loop and the desk, so it is destroyed before them. It owns
  // the microphone, and `mic` stays valid as long as the follower lives.
  SpeechFollower follower(loop, desk.inputs(), std::move(m));
  std::vector<double> told;
  follower.progressChanged = [&](double p) { told.push_back(p); };
  const auto hear = [&](const char* text, bool final = false) {
    desk.recognizer->hear(text, final);
    loop.runUntilIdle();
  };

  // This script splits into nine words, which is the divisor in the progress values below.
  follower.start("Good evening. Tonight: the weather, the news, and sport.");
  loop.runUntilIdle();
  EXPECT_EQ(follower.state.peek().kind, SpeechFollower::State::Kind::listening);
  // "tonight" is the third word, so the count becomes 3 and progress 3/9.
  hear("good evening tonight");
  EXPECT_EQ(follower.matchedCount(), 3u);
  EXPECT_DOUBLE_EQ(follower.progress.peek(), 3.0 / 9);
  // Matching goes on from word 3. The last heard word, "weather", is at index 4, so the count
  // becomes 5; the final flag also ends the task.
  hear("good evening tonight the weather", true);
  EXPECT_EQ(follower.matchedCount(), 5u);
  EXPECT_EQ(desk.recognizer->tasks.size(), 2u) << "an ending restarts the task";
  // Unlike the dictation, which leaves its microphone running between tasks, the follower stops
  // and starts it again with each new task: two starts and one stop after one ending.
  EXPECT_EQ(mic->starts, 2) << "and the microphone";
  EXPECT_EQ(mic->stops, 1);
  desk.recognizer->endEmpty();
  loop.runUntilIdle();
  EXPECT_EQ(desk.recognizer->tasks.size(), 3u) << "no limit on restarts";
  EXPECT_EQ(follower.matchedCount(), 5u) << "a restart keeps the place";
  EXPECT_EQ(told.back(), 5.0 / 9);

  follower.stop();
  EXPECT_EQ(follower.state.peek().kind, SpeechFollower::State::Kind::idle);
  EXPECT_FALSE(mic->running);
  EXPECT_EQ(follower.progress.peek(), 5.0 / 9) << "stopping keeps the place";
  // The ending reaches the last task after stop(), so its handler must notice that the follower is
  // idle.
  desk.recognizer->endEmpty();
  loop.runUntilIdle();
  EXPECT_EQ(desk.recognizer->tasks.size(), 3u) << "a late ending restarts nothing";

  // Even the same text starts from the first word again: the five words matched before are
  // dropped, whereas a restart after an ending keeps them.
  follower.start("Good evening. Tonight: the weather, the news, and sport.");
  loop.runUntilIdle();
  EXPECT_EQ(follower.matchedCount(), 0u);
  EXPECT_EQ(follower.progress.peek(), 0.0);
}

TEST(SpeechFollower, WithoutAUsableRecogniserOrMicrophoneItSaysWhy) {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  struct Case {
    const char* what;
    bool available, allowed;
    std::optional<platform::AudioInputError> refuse;
    SpeechFollower::State state;
  };
  const Case cases[] = {
      {"no recogniser", false, true, std::nullopt, {SpeechFollower::State::Kind::unavailable, SpeechFollower::kNotAvailable}},
      {"refused", true, false, std::nullopt, {SpeechFollower::State::Kind::denied, {}}},
      {"no input", true, true, platform::AudioInputError::noServer,
       {SpeechFollower::State::Kind::unavailable, SpeechFollower::kNoMicrophone}},
      {"won't record", true, true, platform::AudioInputError::refused,
       {SpeechFollower::State::Kind::unavailable, SpeechFollower::kMicrophoneFailed}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each row has its own desk, declared before the follower so that the closures pointing into
    // it stay valid until the follower is gone.
    speechtest::SpeechDesk desk;
    desk.recognizer->available = c.available;
    desk.allowed = c.allowed;
    auto m = std::make_unique<speechtest::SilentMicrophone>();
    // The refusal has to be set before the move, since the follower owns the microphone from then
    // on.
    m->refuse = c.refuse;
    SpeechFollower follower(loop, desk.inputs(), std::move(m));
    follower.start("A short script to read aloud.");
    loop.runUntilIdle();
    EXPECT_EQ(follower.state.peek(), c.state);
  }
}

}  // namespace
}  // namespace halvo
