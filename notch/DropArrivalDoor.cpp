/*
 * Opens the closed notch for a new file arrival, or logs why it must wait. update() tests the
 * conditions in a fixed order and either marks the arrival seen, hands it to open(), or leaves it
 * unseen so that a later call can still open it. open() peeks the panel, then schedules the
 * island's catch and the fold. The door must be owned by a shared_ptr, since the fold reaches it
 * through weak_from_this() and does nothing without an owner.
 */
#include "notch/DropArrivalDoor.hpp"

#include <chrono>

#include "drop/engine/DropEngineText.hpp"
#include "kit/IslandModel.hpp"
#include "notch/NotchViewModel.hpp"
#include "platform/Log.hpp"

namespace halvo {

namespace {

platform::Clock::Duration after(double seconds) {
  return std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(seconds));
}

}  // namespace

std::string dropArrivalDisplayName(const std::string& file, const std::string& sender, std::int64_t tag) {
  return file + " from " + sender + "#" + std::to_string(tag);
}

DropArrivalDoor::DropArrivalDoor(platform::RunLoop* loop, std::function<void(const std::string&)> log)
    : loop_(loop), log_(std::move(log)) {
  if (!log_) log_ = [](const std::string& line) { platform::Log::line(line); };
}

DropArrivalDoor::~DropArrivalDoor() { fold_.cancel(); }

void DropArrivalDoor::update(const Input& input, const std::string& name, const std::shared_ptr<NotchViewModel>& model,
                             const std::shared_ptr<IslandModel>& island) {
  if (!input.arrival || seen_.count(*input.arrival)) return;
  using W = ActivityPlacement::ArrivalWait;
  std::string reason;
  if (input.wait == W::hud)
    reason = std::string(ActivityPlacement::toString(W::hud));
  else if (input.wait == W::call)
    reason = std::string(ActivityPlacement::toString(W::call));
  else if (input.dropBay || input.dragging)
    reason = "while a file is dragged";
  else if (!input.closed) {
    // Peeking or open: the arrival is seen there.
    seen_.insert(*input.arrival);
    return;
  } else if (input.ownsWings) {
    open(*input.arrival, name, model, island);
    return;
  } else {
    reason = "behind something pinned on the notch";
  }
  // Arrival and reason together, so repeated calls log a wait once but a changed reason logs
  // again.
  const std::string key = *input.arrival + ":" + reason;
  if (loggedWait_ == key) return;
  loggedWait_ = key;
  log_("Halvo Drop: " + dropengine::quoted(name) + " waits beside the notch (" + reason + "); it opens once that ends");
}

void DropArrivalDoor::open(const std::string& arrival, const std::string& name, const std::shared_ptr<NotchViewModel>& model,
                           const std::shared_ptr<IslandModel>& island) {
  // Marked before peek(), so an update() set off by the peek would find the arrival already seen.
  seen_.insert(arrival);
  loggedWait_.reset();
  if (model) model->peek();
  log_("Halvo Drop: the notch opened for " + dropengine::quoted(name));
  // Without a loop the peek opens but nothing here folds it.
  if (!loop_) return;
  // The catch keeps no handle to cancel, so the weak pointer covers an island that is gone by
  // then.
  std::weak_ptr<IslandModel> weakIsland = island;
  (void)loop_->after(after(kCatchAfter), [weakIsland] {
    if (auto i = weakIsland.lock()) i->applyCatch(kCatchStrength);
  });
  // A second arrival within 6 seconds restarts the wait; otherwise the first timer could close the
  // newer peek early.
  fold_.cancel();
  std::weak_ptr<DropArrivalDoor> weakDoor = weak_from_this();
  std::weak_ptr<NotchViewModel> weakModel = model;
  fold_ = loop_->after(after(kFoldAfter), [weakDoor, weakModel] {
    auto door = weakDoor.lock();
    auto m = weakModel.lock();
    if (!door || !m) return;
    door->fold_ = {};
    // A peek the user hovered, opened further or that something else closed stays.
    if (m->state() == NotchViewModel::PanelState::peek && !m->isMouseInside.peek()) m->close();
  });
}

}  // namespace halvo
