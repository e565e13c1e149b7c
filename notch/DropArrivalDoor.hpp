#pragma once
// Whether a file arriving through Drop may open the closed notch into its peek: at most
// once per arrival, with a small catch of the island, folding again after a while when
// the user did not engage; while something else holds the notch it waits, saying why
// once. One per closed face, living as long as the face's memory.
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "activity/LiveActivityCoordinator.hpp"
#include "platform/RunLoop.hpp"

namespace halvo {

class IslandModel;
class NotchViewModel;

class DropArrivalDoor : public std::enable_shared_from_this<DropArrivalDoor> {
 public:
  // Seconds from the opening to the island's catch, and to the fold of an unused peek.
  static constexpr double kCatchAfter = 0.42;
  static constexpr double kFoldAfter = 6.0;
  static constexpr double kCatchStrength = 8;

  struct Input {
    std::optional<std::string> arrival;  // the newest Drop arrival still to be shown
    bool ownsWings = false;              // the closed layout's wings are that arrival's
    bool closed = false;                 // the panel is closed (not peeking, not open)
    bool dropBay = false;
    bool dragging = false;  // a file drag toward the notch, or the notch's own drag out
    std::optional<ActivityPlacement::ArrivalWait> wait;
    bool operator==(const Input&) const = default;
  };

  // Delayed steps run on `loop` (none: never); `log` none: the system log.
  DropArrivalDoor(platform::RunLoop* loop, std::function<void(const std::string&)> log = {});
  ~DropArrivalDoor();
  DropArrivalDoor(const DropArrivalDoor&) = delete;
  DropArrivalDoor& operator=(const DropArrivalDoor&) = delete;

  // `name` is the arrival's display name for the log lines.
  void update(const Input& input, const std::string& name, const std::shared_ptr<NotchViewModel>& model,
              const std::shared_ptr<IslandModel>& island);

  const std::set<std::string>& seen() const { return seen_; }
  bool folding() const { return fold_.isPending(); }

 private:
  void open(const std::string& arrival, const std::string& name, const std::shared_ptr<NotchViewModel>& model,
            const std::shared_ptr<IslandModel>& island);

  std::set<std::string> seen_;
  std::optional<std::string> loggedWait_;
  platform::WorkItem fold_;
  platform::RunLoop* loop_;
  std::function<void(const std::string&)> log_;
};

// An arrival's display name: the file, " from ", the sender's name, "#" and the tag.
std::string dropArrivalDisplayName(const std::string& file, const std::string& sender, std::int64_t tag);

}  // namespace halvo
