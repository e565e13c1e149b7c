#include "notch/DropWatch.hpp"

#include <chrono>

#include "notch/NotchViewModel.hpp"

namespace halvo {

namespace {
platform::Clock::Duration seconds(double s) {
  return std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(s));
}
}  // namespace

DropWatch::~DropWatch() {
  clear_.cancel();
  landing_.cancel();
}

void DropWatch::want(bool on) {
  wantsBay_ = on;
  if (auto v = vm_.lock(); v && v->dropBay.peek() != on) v->dropBay.set(on);
}

void DropWatch::setPaneTargeted(bool on) {
  paneTargeted = on;
  retarget();
}

void DropWatch::setTileHot(const std::string& tile, bool on) {
  if (on)
    hotTiles.insert(tile);
  else
    hotTiles.erase(tile);
  retarget();
}

void DropWatch::retarget() {
  if (landing()) return;
  if (paneTargeted || !hotTiles.empty()) {
    clear_.cancel();
    want(true);
    return;
  }
  if (!wantsBay_ || clear_.isPending()) return;
  if (!loop_) {
    want(false);
    return;
  }
  clear_ = loop_->after(seconds(kClearAfter), [this] {
    if (!paneTargeted && hotTiles.empty()) want(false);
  });
}

void DropWatch::reset() {
  clear_.cancel();
  landing_.cancel();
  paneTargeted = false;
  hotTiles.clear();
}

void DropWatch::beginLanding(const std::string& tile) {
  reset();
  landed = tile;
  want(true);
  auto finish = [this] {
    landed.reset();
    want(false);
    auto work = std::move(afterLanding);
    afterLanding.clear();
    for (auto& w : work) w();
  };
  if (!loop_) {
    finish();
    return;
  }
  landing_ = loop_->after(seconds(kLanding), finish);
}

}  // namespace halvo
