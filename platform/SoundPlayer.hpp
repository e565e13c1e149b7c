#pragma once
// The desktop's event sounds, named as the freedesktop sound theme names them
// ("message-new-instant"), played through libcanberra on a queue of its own so the loop
// never waits on the sound server. With no sound server (or no such sound in the theme)
// the first sound that fails says so in one log line; later failures say nothing.
//
//   auto sounds = platform::makeCanberraSoundPlayer(pool, log);
//   sounds->play("message-new-instant");
//   MemorySoundPlayer sounds;  // tests: what was played, in order
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace halvo::platform {
class Executor;
}

namespace halvo::platform {

class SoundPlayer {
 public:
  virtual ~SoundPlayer() = default;
  // Any thread; returns at once.
  virtual void play(std::string_view themeName) = 0;
};

class MemorySoundPlayer final : public SoundPlayer {
 public:
  void play(std::string_view themeName) override {
    std::lock_guard lock(mutex_);
    played_.emplace_back(themeName);
  }
  std::vector<std::string> played() const {
    std::lock_guard lock(mutex_);
    return played_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> played_;
};

// The sounds play on a queue over `pool`.
std::unique_ptr<SoundPlayer> makeCanberraSoundPlayer(Executor& pool, std::function<void(const std::string&)> log);

}  // namespace halvo::platform
