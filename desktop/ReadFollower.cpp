#include "desktop/ReadFollower.hpp"

namespace halvo {

ReadFollower::ReadFollower(platform::RunLoop& loop, std::function<void()> read, std::function<void()> changed)
    : core_(std::make_shared<Core>(Core{&loop, std::move(read), std::move(changed), {}})) {
  arm(core_);
}

void ReadFollower::arm(const std::shared_ptr<Core>& core) {
  std::weak_ptr<Core> weak = core;
  // The change is told during the write; the follow-up runs on the loop, after it.
  core->tracking = platform::track(core->read, [weak] {
    auto c = weak.lock();
    if (!c) return;
    c->loop->post([weak] {
      auto again = weak.lock();
      if (!again) return;
      arm(again);
      again->changed();
    });
  });
}

}  // namespace halvo
