#pragma once
// Files dropped on the notch wait beside the closed notch as the "shelf" activity for as
// long as they are on the shelf: it shows every shelf item with its picture and follows
// the shelf, and ends when the shelf empties or 0.3 s after a file was dragged out of the
// notch. Ending it never removes anything from the shelf. Main thread.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "activity/LiveActivity.hpp"
#include "features/shelf/ShelfManager.hpp"
#include "notch/NotchTab.hpp"
#include "platform/Observation.hpp"

namespace halvo {

class LiveActivityCoordinator;

class ShelfActivity : public std::enable_shared_from_this<ShelfActivity> {
 public:
  static constexpr const char* kID = "shelf";
  static constexpr int kPriority = 30;
  // The wait from a dismiss to the end, in seconds.
  static constexpr double kLeaveDelaySeconds = 0.3;

  // Registers itself as the coordinator's handler for "shelf".
  static std::shared_ptr<ShelfActivity> make(std::shared_ptr<ShelfManager> shelf,
                                             std::weak_ptr<LiveActivityCoordinator> coordinator,
                                             std::function<void(NotchTab)> open);

  Later later;
  LogLine log;

  // Follows the shelf; a second call does nothing.
  void start();
  ActivityOutcome perform(const ActivityAction& action, const LiveActivity& activity);
  bool isShowing() const { return isShowing_; }
  // The activity for these items (their pictures, restricted to them).
  static LiveActivity makeActivity(const std::vector<ShelfManager::Item>& items,
                                   const std::map<platform::Uuid, ShelfManager::Picture>& thumbnails);

 private:
  ShelfActivity() = default;
  void landed(const std::vector<ShelfManager::Item>& items);
  void shelfChanged();
  void show();
  void end(const std::string& reason);
  void line(const std::string& text) const;

  std::shared_ptr<ShelfManager> shelf_;
  std::weak_ptr<LiveActivityCoordinator> coordinator_;
  std::function<void(NotchTab)> open_;
  platform::Subscription landedWatch_;
  platform::Tracking shelfWatch_;
  bool started_ = false;
  bool isShowing_ = false;
  platform::WorkItem leaving_;
  std::vector<ShelfManager::Item> seenItems_;
  std::map<platform::Uuid, ShelfManager::Picture> seenThumbnails_;
};

// After files dragged out of the notch were dropped: the "download.done" and "shelf"
// activities, where shown, are asked to dismiss.
void dismissFileActivities(LiveActivityCoordinator& coordinator);

}  // namespace halvo
