#include "platform/SoundPlayer.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>

#include "platform/WorkerPool.hpp"

using namespace halvo::platform;

// With no way to play (here: a sound driver that does not exist, as on a desktop without a
// sound server), the first sound says so in one line and the later ones say nothing.
TEST(SoundPlayer, WithoutASoundServerOneLineAndNothingElse) {
  ::setenv("CANBERRA_DRIVER", "halvo-no-such-driver", 1);
  std::mutex mutex;
  std::vector<std::string> lines;
  {
    WorkerPool pool(1);
    auto sounds = makeCanberraSoundPlayer(pool, [&](const std::string& line) {
      std::lock_guard lock(mutex);
      lines.push_back(line);
    });
    sounds->play("message-new-instant");
    sounds->play("dialog-information");
    sounds->play("message-new-instant");
  }  // gone once its sounds were tried
  ::unsetenv("CANBERRA_DRIVER");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("Halvo sound: \"message-new-instant\" is not played (")) << lines[0];
}
