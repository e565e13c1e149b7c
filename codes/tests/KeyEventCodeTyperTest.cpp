// The code typer on a queue of its own: each character goes down, is held 16 ms, comes
// up, and the next waits 32 ms; a key that does not go out stops the typing.
#include "codes/offer/KeyEventCodeTyper.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/HotKeys.hpp"
#include "platform/RunLoop.hpp"
#include "platform/WorkerPool.hpp"

namespace halvo {
namespace {

struct TyperFixture : ::testing::Test {
  platform::RunLoop loop;
  platform::WorkerPool pool{1};
  std::mutex mutex;
  std::vector<std::string> said;  // the presses, releases and pauses in the order they came
  std::unique_ptr<KeyEventCodeTyper> typer;
};

// A key as the recording names it: ASCII as itself, anything else as U+XXXX.
std::string keyName(char32_t c) {
  if (c < 0x80) return std::string(1, char(c));
  char buf[16];
  std::snprintf(buf, sizeof buf, "U+%04X", unsigned(c));
  return buf;
}

// The pauses interleave with the keys: each key is recorded as it goes out.
struct RecordingPoster : platform::KeyPoster {
  TyperFixture* f = nullptr;
  bool postKey(std::uint16_t, std::uint32_t) override { return false; }
  bool postCharacter(char32_t) override { return false; }
  bool postCharacterDown(char32_t c) override {
    std::lock_guard lock(f->mutex);
    f->said.push_back("down " + keyName(c));
    return true;
  }
  bool postCharacterUp(char32_t c) override {
    std::lock_guard lock(f->mutex);
    f->said.push_back("up " + keyName(c));
    return true;
  }
};

// Each character the reader sees is checked for focus once, waited for once and counted
// once; the code points of one character (a letter and its accent, a flag's two halves)
// go out back to back, the last held down before its release.
TEST_F(TyperFixture, EachCharacterIsHeldDownBeforeItsRelease) {
  using V = std::vector<std::string>;
  const struct {
    const char* name;
    std::string code;
    int focusedChecks;  // checks answered true before the focus moves
    CodeTypingResult result;
    V said;
  } cases[] = {
      {"digits", "12", 99, CodeTypingResult::done(),
       V{"focus", "down 1", "pause 16", "up 1", "focus", "pause 32", "down 2", "pause 16", "up 2"}},
      {"a letter and its accent", "E\u03017", 99, CodeTypingResult::done(),
       V{"focus", "down E", "up E", "down U+0301", "pause 16", "up U+0301", "focus", "pause 32", "down 7", "pause 16",
         "up 7"}},
      {"a flag", "\U0001F1EB\U0001F1F7", 99, CodeTypingResult::done(),
       V{"focus", "down U+1F1EB", "up U+1F1EB", "down U+1F1F7", "pause 16", "up U+1F1F7"}},
      {"the focus moves after a whole character", "E\u03017", 1, CodeTypingResult::moved(1),
       V{"focus", "down E", "up E", "down U+0301", "pause 16", "up U+0301", "focus"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    said.clear();
    RecordingPoster recording;
    recording.f = this;
    typer = std::make_unique<KeyEventCodeTyper>(
        loop, pool,
        KeyEventCodeTyper::Seams{[] { return true; }, [&recording] { return &recording; },
                                 [this](int ms) {
                                   std::lock_guard lock(mutex);
                                   said.push_back("pause " + std::to_string(ms));
                                 }});
    std::optional<CodeTypingResult> result;
    typer->type(
        c.code,
        [&, left = c.focusedChecks]() mutable {
          std::lock_guard lock(mutex);
          said.push_back("focus");
          return left-- > 0;
        },
        [&](CodeTypingResult r) { result = r; });
    ASSERT_TRUE(loop.runUntil([&] { return result.has_value(); }, std::chrono::seconds(10)));
    EXPECT_EQ(result, c.result);
    typer.reset();
    std::lock_guard lock(mutex);
    EXPECT_EQ(said, c.said);
  }
}

}  // namespace
}  // namespace halvo

namespace halvo {
namespace {

// Holding Return fills once: the keyboard's repeats are taken and do nothing; the next
// press fills again.
TEST(HotKeyReturnCatcher, HoldingReturnFillsOnce) {
  platform::MemoryHotKeys keys;
  HotKeyReturnCatcher catcher([] { return true; }, [&keys] { return &keys; });
  int filled = 0;
  ASSERT_TRUE(catcher.start([&] { ++filled; }));
  const platform::HotKey returnKey{36, 0};
  EXPECT_TRUE(keys.press(returnKey));
  EXPECT_TRUE(keys.press(returnKey, true));
  EXPECT_TRUE(keys.press(returnKey, true));
  EXPECT_EQ(filled, 1);
  EXPECT_TRUE(keys.press(returnKey));
  EXPECT_TRUE(keys.press({76, 0}, true)) << "keypad Enter is caught too";
  EXPECT_EQ(filled, 2);
}

}  // namespace
}  // namespace halvo
