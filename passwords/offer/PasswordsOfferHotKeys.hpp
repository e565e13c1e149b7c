#pragma once
// The keys of a hovered login offer over the desktop's hot keys. X11 cannot swallow one
// event from a stream, so the keys the rule claims now are grabbed whole, with no
// modifier held (a modified key is never grabbed and reaches the program in front), and
// let go as soon as the offer stops taking keys.
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "passwords/offer/PasswordsOfferProvider.hpp"
#include "platform/Signal.hpp"

namespace halvo {

namespace platform {
class HotKeys;
class Executor;
}  // namespace platform

class PasswordsOfferHotKeys final : public PasswordsOfferKeys {
 public:
  // Effects run on `main` after the press is handled, never inside it.
  // `keys` answers none until the desktop's hot keys are there; `isLive` is false until
  // the program's launch has begun.
  PasswordsOfferHotKeys(std::function<platform::HotKeys*()> keys, platform::Executor& main, std::function<bool()> isLive)
      : keys_(std::move(keys)), main_(main), isLive_(std::move(isLive)) {}
  ~PasswordsOfferHotKeys() override { stop(); }
  // False, with nothing grabbed, before the launch has begun or when the desktop refuses
  // one of the keys.
  bool start(Decide decide, Act act, std::vector<int> claimed) override;
  void stop() override;
  bool running() const override { return running_; }

 private:
  void pressed(int keyCode, bool repeat);

  std::function<platform::HotKeys*()> keys_;
  platform::Executor& main_;
  std::function<bool()> isLive_;
  std::shared_ptr<Decide> decide_ = std::make_shared<Decide>();
  std::shared_ptr<Act> act_ = std::make_shared<Act>();
  std::map<int, platform::Subscription> grabs_;
  bool running_ = false;
};

}  // namespace halvo
