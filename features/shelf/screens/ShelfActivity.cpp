/*
 * Keeps one live activity in step with the shelf while files dropped on the notch wait there.
 * start() subscribes to landings and to changes of the shelf; a landing turns showing on, later
 * changes post the activity anew, and an empty shelf or a dismiss ends it. isShowing_ gates these
 * paths, so a shelf change before the first landing posts nothing. The subscriptions hold the
 * object weakly and do nothing once it is gone.
 */
#include "features/shelf/screens/ShelfActivity.hpp"

#include "activity/LiveActivityCoordinator.hpp"
#include "platform/Log.hpp"

namespace halvo {

std::shared_ptr<ShelfActivity> ShelfActivity::make(std::shared_ptr<ShelfManager> shelf,
                                                   std::weak_ptr<LiveActivityCoordinator> coordinator,
                                                   std::function<void(NotchTab)> open) {
  std::shared_ptr<ShelfActivity> self(new ShelfActivity());
  self->shelf_ = std::move(shelf);
  self->coordinator_ = std::move(coordinator);
  self->open_ = std::move(open);
  // With the coordinator already gone the object is still returned, but it is registered nowhere
  // and show() posts nothing.
  if (auto c = self->coordinator_.lock())
    c->registerProvider<ShelfActivity>({kID}, self,
                                       [](ShelfActivity& a, const ActivityAction& action, const LiveActivity& l) {
                                         return a.perform(action, l);
                                       });
  return self;
}

void ShelfActivity::line(const std::string& text) const {
  if (log) log(text);
  else platform::Log::line(text);
}

LiveActivity ShelfActivity::makeActivity(const std::vector<ShelfManager::Item>& items,
                                         const std::map<platform::Uuid, ShelfManager::Picture>& thumbnails) {
  ActivityContent::Shelf content;
  for (const auto& item : items) {
    content.items.push_back(ShelfItem{item.id, item.path, item.addedAt, item.isScreenshot});
    const auto it = thumbnails.find(item.id);
    // An item without a usable picture stays in the list and merely gets no entry among the
    // thumbnails.
    if (it == thumbnails.end() || !it->second) continue;
    const auto& picture = *it->second;
    if (picture.width <= 0 || picture.height <= 0) continue;
    content.thumbnails[item.id] = ActivityImage{{double(picture.width), double(picture.height)}, picture.rgba};
  }
  LiveActivity activity;
  activity.id = kID;
  activity.priority = kPriority;
  activity.content = std::move(content);
  return activity;
}

void ShelfActivity::start() {
  if (started_) return;
  started_ = true;
  std::weak_ptr<ShelfActivity> weak = weak_from_this();
  landedWatch_ = shelf_->landedOnNotch.connect([weak](const std::vector<ShelfManager::Item>& items) {
    if (auto self = weak.lock()) self->landed(items);
  });
  seenItems_ = shelf_->items.peek();
  seenThumbnails_ = shelf_->thumbnails.peek();
  shelfChanged();
}

void ShelfActivity::landed(const std::vector<ShelfManager::Item>& items) {
  // The shelf is asked too, since it may have emptied again by the time the landing is told.
  if (items.empty() || shelf_->items.peek().empty()) return;
  // A drop within the 0.3 s after a dismiss calls off the pending end, so the new files stay
  // beside the notch.
  leaving_.cancel();
  leaving_ = {};
  if (!isShowing_) {
    std::vector<std::string> names;
    for (const auto& i : items) names.push_back(std::filesystem::path(i.path).filename().string());
    line("Halvo shelf: " + countedNoun(items.size(), "file") + " dropped on the notch wait beside it (" +
         quotedNamesSummary(names) + ")");
  }
  isShowing_ = true;
  show();
}

// Follows the items and their pictures from the first change on.
void ShelfActivity::shelfChanged() {
  std::weak_ptr<ShelfActivity> weak = weak_from_this();
  shelfWatch_ = platform::track(
      [this] {
        (void)shelf_->items.get();
        (void)shelf_->thumbnails.get();
      },
      [weak] {
        auto self = weak.lock();
        if (!self) return;
        // Tracking is set up anew before the checks below, so changes made while nothing shows do
        // not stop the following.
        self->shelfChanged();
        if (!self->isShowing_) return;
        if (self->shelf_->items.peek().empty()) self->end("the Shelf is empty");
        else self->show();
      });
}

void ShelfActivity::show() {
  auto c = coordinator_.lock();
  if (!c) return;
  const auto activity = makeActivity(shelf_->items.peek(), shelf_->thumbnails.peek());
  // An equal activity already on show is not posted again.
  for (const auto& shown : c->activities())
    if (shown.id == kID && shown == activity) return;
  c->post(activity);
}

void ShelfActivity::end(const std::string& reason) {
  // Cancelled even when nothing shows, so that a delayed leave cannot end a later showing.
  leaving_.cancel();
  leaving_ = {};
  if (!isShowing_) return;
  // Cleared before the coordinator is called, so a call back into end() from there returns early.
  isShowing_ = false;
  if (auto c = coordinator_.lock()) c->end(kID, false);
  line("Halvo shelf: the files left the notch (" + reason + "); they stay on the Shelf");
}

ActivityOutcome ShelfActivity::perform(const ActivityAction& action, const LiveActivity& activity) {
  if (!activity.content.as<ActivityContent::Shelf>()) return ActivityOutcome::refused("it is not the Shelf");
  const auto* plain = std::get_if<ActivityAction::Plain>(&action.value);
  if (plain && *plain == ActivityAction::Plain::openTarget) {
    if (open_) open_(NotchTab::shelf);
    return ActivityOutcome::acted();
  }
  if (plain && *plain == ActivityAction::Plain::dismiss) {
    leaving_.cancel();
    std::weak_ptr<ShelfActivity> weak = weak_from_this();
    auto leave = [weak] {
      if (auto self = weak.lock()) {
        self->leaving_ = {};
        self->end("a file was dragged out of the notch");
      }
    };
    // Without a scheduler in `later` the end comes at once. A second dismiss restarts the wait,
    // because the earlier work item was cancelled above.
    if (later) leaving_ = later(kLeaveDelaySeconds, std::move(leave));
    else leave();
    return ActivityOutcome::acted();
  }
  return ActivityOutcome::refused("the Shelf has no " + action.logName());
}

void dismissFileActivities(LiveActivityCoordinator& coordinator) {
  for (const char* id : {"download.done", ShelfActivity::kID}) {
    // Copied out of the list first, because the dismiss may change the list while it is being
    // walked.
    std::optional<LiveActivity> shown;
    for (const auto& a : coordinator.activities())
      if (a.id == id) shown = a;
    // The coordinator logs a dismiss that did nothing.
    if (shown) (void)coordinator.perform(ActivityAction::Plain::dismiss, *shown);
  }
}

}  // namespace halvo
