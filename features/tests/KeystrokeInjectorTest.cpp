/*
 * Checks how answers picked from numbered options become keystrokes, and how those are typed into
 * a terminal window. strokes() flattens a batch of answers into one list, or gives an empty list
 * when the batch cannot be typed. KeystrokeSender::send() then brings the target process forward
 * if it is not in front and puts the typing on a queue. The fixture swaps focus, sleep, queue and
 * log for lambdas that record into its fields, so keys go out when a test calls runQueue() and the
 * pace is read from recorded sleeps, not from real time.
 */
#include <gtest/gtest.h>

#include "features/agents/KeystrokeInjector.hpp"
#include "platform/HotKeys.hpp"

using namespace halvo;
using namespace halvo::KeystrokeInjector;

namespace {

// A text stroke has no key code, so it shows up as 0; tests that expect a 0 then read the text
// itself from the stroke's variant.
std::vector<std::uint16_t> keys(const std::vector<Stroke>& strokes) {
  std::vector<std::uint16_t> out;
  for (const auto& s : strokes)
    if (const auto* k = std::get_if<Stroke::Key>(&s.value)) out.push_back(k->code);
    else out.push_back(0);
  return out;
}

TEST(KeystrokeStrokes, AnswersBecomeDigitRightArrowAndReturnKeys) {
  using V = std::vector<std::uint16_t>;
  // A single choice is its digit alone (2 gives 19). A multiple choice types its digits in
  // ascending order, so {3, 1} gives 18, 20, and then the right arrow, 124. One Return, 36, closes
  // the whole batch, not each answer.
  EXPECT_EQ(keys(strokes({{false, {2}, {}, 3}, {true, {3, 1}, {}, 4}})), (V{19, 18, 20, 124, 36}));
  EXPECT_EQ(keys(strokes({{false, {3}, {}, 4}})), (V{20, 36}));
  EXPECT_EQ(keys(strokes({{true, {4, 2}, {}, 5}})), (V{19, 21, 124, 36}));
  const auto typed = strokes({{false, {}, "  yes please \n", 4}});
  // Free text is reached through the digit one past the option count: 4 options give digit 5, key
  // 23. The text follows with its outer spaces trimmed, then one Return for the text and one for
  // the batch.
  ASSERT_EQ(keys(typed), (V{23, 0, 36, 36}));
  EXPECT_EQ(std::get<Stroke::Text>(typed[1].value).text, "yes please");
  const auto wide = strokes({{false, {}, "\u00a0yes\u3000\u2028", 4}});
  ASSERT_EQ(keys(wide), (V{23, 0, 36, 36}));
  EXPECT_EQ(std::get<Stroke::Text>(wide[1].value).text, "yes");
  EXPECT_EQ(keys(strokes({{false, {2}, "\u00a0\u3000\u2028", 3}})), (V{19, 36})) << "a text of wide spaces only is no text";
  EXPECT_EQ(keys(strokes({{false, {}, std::string("x"), 8}})).front(), 25) << "option count 8 types the digit 9";
  struct Case {
    const char* why;
    std::vector<Answer> answers;
  };
  // Each of these gives no strokes at all. Nine options would need a digit 10 for the text entry,
  // which no single key types, and one bad answer among three drops the two good ones too, so a
  // batch is never half typed.
  for (const Case& c : {Case{"whitespace only, no index", {{false, {}, std::string("  "), 3}}},
                        Case{"an index past 9", {{true, {2, 12}, {}, 3}}},
                        Case{"text for a multiple choice", {{true, {1}, std::string("x"), 3}}},
                        Case{"more than eight options in words", {{false, {}, std::string("x"), 9}}},
                        Case{"one of three cannot be typed", {{false, {1}, {}, 2}, {false, {}, {}, 2}, {false, {1}, {}, 2}}},
                        Case{"no answers", {}}})
    EXPECT_TRUE(strokes(c.answers).empty()) << c.why;
  // 13 key presses: the digit, the 10 characters of "yes please" and two Returns. Each takes 0.18
  // s, the 0.02 s hold plus the 0.16 s gap that the sender tests measure.
  EXPECT_DOUBLE_EQ(typingSeconds(typed), 0.18 * 13);
}

TEST(KeystrokeStrokes, EachDigitKeyTypesItsDigit) {
  // digitKeys is indexed by the digit itself, with 0 first, and digitCharacter() is its inverse.
  // Keys that are no digit give an empty result.
  for (int d = 0; d < 10; ++d) EXPECT_EQ(digitCharacter(digitKeys[d]), static_cast<char32_t>(U'0' + d)) << d;
  EXPECT_FALSE(digitCharacter(returnKey));
  EXPECT_FALSE(digitCharacter(rightArrowKey));
}

struct SenderFixture : ::testing::Test {
  platform::MemoryKeyPoster poster;
  std::optional<int> front = 77;
  std::vector<int> activated;
  std::vector<double> slept;
  std::vector<std::string> lines;
  std::vector<std::function<void()>> queued;
  bool activates = true;
  // Declared last, so the fields that the seams reach through this are built before the sender and
  // destroyed after it.
  KeystrokeSender sender{poster, seams()};

  KeystrokeSender::Seams seams() {
    KeystrokeSender::Seams s;
    s.isTrusted = [] { return true; };
    s.frontmostPid = [this] { return front; };
    s.activate = [this](int pid) {
      activated.push_back(pid);
      // Focus moves only when activation succeeds, so a test that clears activates leaves the old
      // process in front.
      if (activates) front = pid;
      return activates;
    };
    s.sleep = [this](double d) { slept.push_back(d); };
    s.typingQueue = [this](std::function<void()> w) { queued.push_back(std::move(w)); };
    s.log = [this](const std::string& l) { lines.push_back(l); };
    return s;
  }
  void runQueue() {
    // The queue is moved out before it runs, so work that queues more work cannot disturb the
    // loop; the new work waits for the next call.
    auto q = std::move(queued);
    queued.clear();
    for (auto& w : q) w();
  }
};

TEST_F(SenderFixture, BringsTheTerminalForwardThenTypesOnTheQueue) {
  const auto s = strokes({{false, {2}, {}, 3}});
  ASSERT_TRUE(sender.send(s, 88, true));
  EXPECT_EQ(activated, std::vector<int>{88});
  EXPECT_TRUE(poster.strokes.empty()) << "typing waits for its queue";
  runQueue();
  // strokes counts a press and its release as one entry, while events holds both, hence 2 strokes
  // here and 4 events further down.
  EXPECT_EQ(poster.strokes.size(), 2u);
  // The digit goes as its character (any layout types it); Return as its key.
  EXPECT_EQ(poster.strokes[0].character, U'2');
  EXPECT_EQ(poster.strokes[1].keyCode, 36);
  ASSERT_FALSE(slept.empty());
  EXPECT_DOUBLE_EQ(slept.front(), 0.25);
  // Already in front: no wait. Each key goes down, is held 20 ms, comes up, then 160 ms.
  slept.clear();
  poster.events.clear();
  ASSERT_TRUE(sender.send(s, 88, true));
  runQueue();
  ASSERT_EQ(slept.size(), 4u);
  for (std::size_t i = 0; i < slept.size(); ++i) EXPECT_DOUBLE_EQ(slept[i], i % 2 == 0 ? 0.02 : 0.16) << i;
  ASSERT_EQ(poster.events.size(), 4u);
  for (std::size_t i = 0; i < poster.events.size(); ++i) EXPECT_EQ(poster.events[i].down, i % 2 == 0) << i;
  EXPECT_EQ(poster.events[1].stroke, poster.events[0].stroke) << "the release is of the key pressed";
}

// A press that cannot be made is left out: its release still goes and the pace holds.
TEST_F(SenderFixture, APressThatFailsKeepsThePaceAndItsRelease) {
  struct RefusesPresses final : platform::KeyPoster {
    std::vector<std::string> events;
    bool postKey(std::uint16_t, std::uint32_t) override { return false; }
    bool postCharacter(char32_t) override { return false; }
    bool postKeyDown(std::uint16_t, std::uint32_t) override { return false; }
    bool postKeyUp(std::uint16_t code, std::uint32_t) override {
      events.push_back("up " + std::to_string(code));
      return true;
    }
    bool postCharacterDown(char32_t) override { return false; }
    bool postCharacterUp(char32_t c) override {
      events.push_back("up " + platform::encodeUtf8(c));
      return true;
    }
  } refuses;
  KeystrokeSender typist(refuses, seams());
  // The typed words "ok": the digit, two characters, Return, then the final Return.
  const auto s = strokes({{false, {}, std::string("ok"), 2}});
  // Process 77 is already in front, so no activation wait is mixed into the ten sleeps: five
  // strokes with a hold and a gap each.
  ASSERT_TRUE(typist.send(s, 77, true));
  runQueue();
  EXPECT_EQ(refuses.events, (std::vector<std::string>{"up 3", "up o", "up k", "up 36", "up 36"}));
  ASSERT_EQ(slept.size(), 10u);
  for (std::size_t i = 0; i < slept.size(); ++i) EXPECT_DOUBLE_EQ(slept[i], i % 2 == 0 ? 0.02 : 0.16) << i;
}

TEST_F(SenderFixture, RefusesOutsideTheLiveAppAndWhenTheWindowCannotComeForward) {
  const auto s = strokes({{false, {2}, {}, 3}});
  EXPECT_FALSE(sender.send(s, 88, false));
  EXPECT_EQ(lines.back(), "Halvo: KeystrokeInjector.send refused outside the live app (2 stroke(s) dropped)");
  // Activation now fails and process 77 stays in front. The queue must still be empty after both
  // refused sends.
  activates = false;
  EXPECT_FALSE(sender.send(s, 88, true));
  EXPECT_TRUE(queued.empty());
  EXPECT_TRUE(lines.back().find("could not be brought forward") != std::string::npos) << lines.back();
}

TEST_F(SenderFixture, StopsWhenTheKeyboardLeavesTheTerminal) {
  const auto s = strokes({{true, {1, 2, 3}, {}, 4}});
  // Another window takes the keyboard once two keys went out.
  KeystrokeSender::Seams watch = seams();
  // This replaces the recording sleep. The first sleep after the second stroke hands the keyboard
  // to process 5, so the focus check before the third stroke stops the typing. The batch has 5
  // strokes: three digits, the right arrow and Return.
  watch.sleep = [&](double) {
    if (poster.strokes.size() == 2) front = 5;
  };
  KeystrokeSender sender2(poster, watch);
  ASSERT_TRUE(sender2.send(s, 88, true));
  runQueue();
  EXPECT_EQ(poster.strokes.size(), 2u);
  EXPECT_EQ(lines.back(), "Halvo agents: typing the answer into the terminal stopped (the keyboard left the terminal after 2 of 5 strokes)");
}

}  // namespace
