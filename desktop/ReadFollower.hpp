#pragma once
// Follows published values: runs `changed` on the loop after each change of anything
// `read` reads, for as long as the follower lives. Equal values are the caller's to drop.
#include <functional>
#include <memory>

#include "platform/Observation.hpp"
#include "platform/RunLoop.hpp"

namespace halvo {

class ReadFollower {
 public:
  ReadFollower(platform::RunLoop& loop, std::function<void()> read, std::function<void()> changed);
  ReadFollower(const ReadFollower&) = delete;
  ReadFollower& operator=(const ReadFollower&) = delete;

 private:
  struct Core {
    platform::RunLoop* loop = nullptr;
    std::function<void()> read, changed;
    platform::Tracking tracking;
  };
  static void arm(const std::shared_ptr<Core>& core);
  std::shared_ptr<Core> core_;
};

}  // namespace halvo
