// The code typer on a queue of its own: each character goes down, is held 16 ms, comes
// up, and the next waits 32 ms; a key that does not go out stops the typing.
#include "codes/offer/KeyEventCodeTyper.hpp"

#include <gtest/gtest.h>

#include <mutex>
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

TEST_F(TyperFixture, EachCharacterIsHeldDownBeforeItsRelease) {
  // The pauses interleave with the keys: record each key as it goes out too.
  struct Recording : platform::KeyPoster {
    TyperFixture* f;
    bool postKey(std::uint16_t, std::uint32_t) override { return false; }
    bool postCharacter(char32_t) override { return false; }
    bool postCharacterDown(char32_t c) override {
      std::lock_guard lock(f->mutex);
      f->said.push_back(std::string("down ") + char(c));
      return true;
    }
    bool postCharacterUp(char32_t c) override {
      std::lock_guard lock(f->mutex);
      f->said.push_back(std::string("up ") + char(c));
      return true;
    }
  } recording;
  recording.f = this;
  typer = std::make_unique<KeyEventCodeTyper>(
      loop, pool,
      KeyEventCodeTyper::Seams{[] { return true; }, [&recording] { return &recording; },
                               [this](int ms) {
                                 std::lock_guard lock(mutex);
                                 said.push_back("pause " + std::to_string(ms));
                               }});
  std::optional<CodeTypingResult> result;
  typer->type("12", [] { return true; }, [&](CodeTypingResult r) { result = r; });
  ASSERT_TRUE(loop.runUntil([&] { return result.has_value(); }, std::chrono::seconds(10)));
  EXPECT_EQ(result, CodeTypingResult::done());
  std::lock_guard lock(mutex);
  EXPECT_EQ(said, (std::vector<std::string>{"down 1", "pause 16", "up 1", "pause 32", "down 2", "pause 16", "up 2"}));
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
