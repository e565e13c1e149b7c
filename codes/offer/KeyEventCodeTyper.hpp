#pragma once
// Types a code into the focused field as key events, one character after another on a
// queue of its own, checking before each that the field still has the focus; and the
// Return catcher that fills the offered code while the pointer rests on its peek. Both
// do nothing unless the application is live and the accessibility bus answers.
#include <functional>
#include <memory>
#include <string>

#include "codes/offer/CodeTyping.hpp"
#include "platform/Signal.hpp"

namespace halvo {

namespace platform {
class Executor;
class HotKeys;
class KeyPoster;
class RunLoop;
class SerialQueue;
}  // namespace platform

class KeyEventCodeTyper final : public CodeTyper {
 public:
  // Pauses of the typing, in milliseconds.
  static constexpr int kBetweenCharactersMs = 32;
  static constexpr int kKeyHoldMs = 16;

  struct Seams {
    std::function<bool()> allowed;                // live app and the accessibility bus answers
    std::function<platform::KeyPoster*()> keys;   // main loop only
    std::function<void(int ms)> pause;            // on the typer's queue
  };
  // The typing runs on a queue over `pool`.
  KeyEventCodeTyper(platform::RunLoop& loop, platform::Executor& pool, Seams seams);
  ~KeyEventCodeTyper() override;
  void type(const std::string& code, std::function<bool()> stillFocused,
            std::function<void(CodeTypingResult)> done) override;

 private:
  platform::RunLoop& loop_;
  Seams seams_;
  std::unique_ptr<platform::SerialQueue> queue_;
};

// Grabs unmodified Return and keypad Enter while catching; modified Returns pass.
class HotKeyReturnCatcher final : public ReturnKeyCatcher {
 public:
  HotKeyReturnCatcher(std::function<bool()> allowed, std::function<platform::HotKeys*()> keys)
      : allowed_(std::move(allowed)), keys_(std::move(keys)) {}
  bool isCatching() const override { return catching_; }
  bool start(std::function<void()> onReturn) override;
  void stop() override;

 private:
  std::function<bool()> allowed_;
  std::function<platform::HotKeys*()> keys_;
  std::shared_ptr<std::function<void()>> onReturn_ = std::make_shared<std::function<void()>>();
  platform::Subscription returnKey_, enterKey_;
  bool catching_ = false;
};

}  // namespace halvo
