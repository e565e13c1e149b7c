/*
 * Keeps only the newest camera picture: put() swaps it in under lock_ from the capture's side, and
 * a hop to main_ then publishes how many were written, so pictures arriving before that hop share
 * one redraw.
 */
#include "features/system/camera_check/CameraFrames.hpp"

namespace halvo {

void CameraFrames::put(platform::RgbaPicture frame) {
  auto shared = std::make_shared<const platform::RgbaPicture>(std::move(frame));
  bool hop = false;
  {
    std::lock_guard l(lock_);
    latest_ = std::move(shared);
    ++written_;
    hop = !hopWaiting_;
    hopWaiting_ = true;
  }
  if (!hop) return;
  std::weak_ptr<CameraFrames> weak = weak_from_this();
  main_.post([weak] {
    auto self = weak.lock();
    if (!self) return;
    std::uint64_t n = 0;
    {
      std::lock_guard l(self->lock_);
      self->hopWaiting_ = false;
      // Read when the hop runs: three pictures put before it publish 3 once.
      n = self->written_;
    }
    self->count_.set(n);
  });
}

void CameraFrames::clear() {
  std::lock_guard l(lock_);
  latest_.reset();
}

std::shared_ptr<const platform::RgbaPicture> CameraFrames::latest() const {
  std::lock_guard l(lock_);
  return latest_;
}

}  // namespace halvo
