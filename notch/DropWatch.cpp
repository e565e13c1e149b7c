/*
 * Tracks what a file drag is over and derives from it whether the bay is wanted. The setters
 * update the targets and call retarget(), which raises the want at once and lowers it through a
 * timer. A drop clears the targets, records where it landed and starts a timer that ends in
 * reset(). Without a loop, clearing and landing finish at once and Send does not spring open.
 */
#include "notch/DropWatch.hpp"

#include <algorithm>
#include <chrono>


namespace halvo {

namespace {
platform::Clock::Duration seconds(double s) {
  return std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(s));
}
}  // namespace

// The timers capture this, so none may outlive the watch. Work still in afterLanding is dropped,
// not run.
DropWatch::~DropWatch() {
  clear_.cancel();
  landing_.cancel();
  spring_.cancel();
}

void DropWatch::want(bool on) {
  if (wanted.peek() != on) wanted.set(on);
}

void DropWatch::setPaneTargeted(bool on) {
  paneTargeted = on;
  retarget();
}

void DropWatch::setTileHot(DropTarget tile, bool on) {
  // A set counts 0 or 1, so this skips the update when the tile is already in the requested state.
  if (hotTiles.peek().count(tile) != (on ? 1u : 0u))
    hotTiles.modify([&](std::set<DropTarget>& tiles) {
      if (on)
        tiles.insert(tile);
      else
        tiles.erase(tile);
    });
  if (tile == DropTarget::send) armSendSpring(on);
  retarget();
}

void DropWatch::setFaceHot(const DropFaceTarget& face, bool on) {
  hotFaces.modify([&](std::vector<DropFaceTarget>& faces) {
    const auto at = std::find(faces.begin(), faces.end(), face);
    if (on && at == faces.end()) faces.push_back(face);
    if (!on && at != faces.end()) faces.erase(at);
  });
  retarget();
}

std::optional<DropFaceTarget> DropWatch::hotFace(const std::vector<DropFaceTarget>& faces) const {
  const auto& hot = hotFaces.get();
  for (const auto& f : faces)
    if (std::find(hot.begin(), hot.end(), f) != hot.end()) return f;
  return std::nullopt;
}

void DropWatch::armSendSpring(bool hot) {
  spring_.cancel();
  if (!hot || sendOpen.peek() || !loop_) return;
  spring_ = loop_->after(seconds(kSendSpring), [this] {
    if (!hotTiles.peek().count(DropTarget::send) || landed.peek() || landedFace.peek()) return;
    sendOpen.set(true);
    // The faces take the tiles' place, so Send stops being a target; wanted is not touched here.
    hotTiles.modify([](std::set<DropTarget>& tiles) { tiles.erase(DropTarget::send); });
    if (onSendOpened) onSendOpened();
  });
}

void DropWatch::retarget() {
  // Target changes during a landing must not fold the bay; reset() ends the landing.
  if (landing()) return;
  if (paneTargeted || !hotTiles.peek().empty() || !hotFaces.peek().empty()) {
    clear_.cancel();
    want(true);
    return;
  }
  // A running clear timer is not restarted. Leaving the face at 0 s and reaching a tile at 0.1 s
  // cancels it; reaching nothing lets the bay go at 0.15 s.
  if (!wanted.peek() || clear_.isPending()) return;
  if (!loop_) {
    want(false);
    return;
  }
  clear_ = loop_->after(seconds(kClearAfter), [this] {
    if (!paneTargeted && hotTiles.peek().empty() && hotFaces.peek().empty()) want(false);
  });
}

// Everything back to no drag; what waited for a landing runs now, also when a new drag
// cut the landing short.
void DropWatch::reset() {
  clear_.cancel();
  landing_.cancel();
  spring_.cancel();
  paneTargeted = false;
  if (!hotTiles.peek().empty()) hotTiles.set({});
  if (!hotFaces.peek().empty()) hotFaces.set({});
  if (sendOpen.peek()) sendOpen.set(false);
  want(false);
  if (landed.peek()) landed.set(std::nullopt);
  if (landedFace.peek()) landedFace.set(std::nullopt);
  // Moved out before running, so work that queues more leaves it for the next reset instead of
  // changing the list being walked.
  auto work = std::move(afterLanding);
  afterLanding.clear();
  for (auto& w : work) w();
}

void DropWatch::holdForLanding() {
  clear_.cancel();
  landing_.cancel();
  spring_.cancel();
  paneTargeted = false;
  if (!hotTiles.peek().empty()) hotTiles.set({});
  if (!hotFaces.peek().empty()) hotFaces.set({});
  want(true);
}

void DropWatch::beginLanding(DropTarget tile) {
  holdForLanding();
  // Set before land(), which without a loop resets at once and has to clear it.
  landed.set(tile);
  land();
}

void DropWatch::beginFaceLanding(const DropFaceTarget& face) {
  // The row stays out while the file sinks into the face.
  holdForLanding();
  landedFace.set(face);
  land();
}

void DropWatch::land() {
  if (!loop_) {
    reset();
    return;
  }
  landing_ = loop_->after(seconds(kLanding), [this] { reset(); });
}

}  // namespace halvo
