#pragma once
// The one latest camera frame, written by the capture and read by whichever preview shows
// it. The frame itself is handed over under a lock; the count that makes a screen redraw
// is published on the main thread.
#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/Observation.hpp"
#include "platform/PictureThumbnail.hpp"
#include "platform/RunLoop.hpp"

namespace halvo {

class CameraFrames : public std::enable_shared_from_this<CameraFrames> {
 public:
  explicit CameraFrames(platform::Executor& main) : main_(main) {}
  // Any thread. Only one count hop waits on the main thread at a time.
  void put(platform::RgbaPicture frame);
  void clear();
  // Main thread: the frame and the count a screen redraws on.
  std::shared_ptr<const platform::RgbaPicture> latest() const;
  std::uint64_t count() const { return count_.get(); }

 private:
  platform::Executor& main_;
  mutable std::mutex lock_;
  std::shared_ptr<const platform::RgbaPicture> latest_;
  std::uint64_t written_ = 0;
  bool hopWaiting_ = false;
  platform::Published<std::uint64_t> count_{0};
};

}  // namespace halvo
