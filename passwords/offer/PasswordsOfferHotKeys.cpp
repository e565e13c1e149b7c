#include "passwords/offer/PasswordsOfferHotKeys.hpp"

#include <set>

#include "platform/HotKeys.hpp"
#include "platform/RunLoop.hpp"

namespace halvo {

bool PasswordsOfferHotKeys::start(Decide decide, Act act, std::vector<int> claimed) {
  *decide_ = std::move(decide);
  *act_ = std::move(act);
  // No key is taken from the desktop before the launch has begun.
  if (!running_ && !(isLive_ && isLive_())) return false;
  auto* desktop = keys_ ? keys_() : nullptr;
  if (!desktop) {
    stop();
    return false;
  }
  const std::set<int> wanted(claimed.begin(), claimed.end());
  // Let go of the keys the rule no longer takes, then take the new ones.
  for (auto it = grabs_.begin(); it != grabs_.end();)
    it = wanted.contains(it->first) ? std::next(it) : grabs_.erase(it);
  std::weak_ptr<Decide> weakDecide = decide_;
  std::weak_ptr<Act> weakAct = act_;
  platform::Executor* main = &main_;
  for (int key : wanted) {
    if (grabs_.contains(key)) continue;
    auto got = desktop->registerHeldKey(
        platform::HotKey{static_cast<std::uint16_t>(key), 0}, [weakDecide, weakAct, main, key](bool repeat) {
          auto d = weakDecide.lock();
          if (!d || !*d) return;
          const auto decision = (*d)(key, 0, repeat);
          if (!decision.effect) return;
          const auto effect = *decision.effect;
          main->post([weakAct, effect] {
            auto a = weakAct.lock();
            if (a && *a) (*a)(effect);
          });
        });
    if (!got) {
      stop();
      return false;
    }
    grabs_.emplace(key, std::move(*got));
  }
  running_ = true;
  return true;
}

void PasswordsOfferHotKeys::stop() {
  grabs_.clear();  // each subscription lets go of its key
  *decide_ = {};
  *act_ = {};
  running_ = false;
}

}  // namespace halvo
