#pragma once
// Drop beside the closed notch: the one send or link under way or just ended (the wings,
// "drop.wings") and one arriving file ("drop.arrival"), posted, refreshed, folded and
// ended as the store changes.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "drop/model/DropActivity.hpp"
#include "drop/store/DropStore.hpp"

namespace halvo {

// What a Drop activity on the notch carries (the notch's own activity payload is made
// from it where the notch is wired).
struct DropNotchActivity {
  std::variant<DropTransfer, DropLink, DropArrival> value;
  bool operator==(const DropNotchActivity&) const = default;
  std::string line() const;
  bool showsSaved() const;
  std::optional<double> progress() const;
  std::string phaseKey() const;
};

inline constexpr std::string_view kDropWingsActivity = "drop.wings";
inline constexpr std::string_view kDropArrivalActivity = "drop.arrival";
inline constexpr int kDropWingsPriority = 72;
inline constexpr int kDropArrivalPriority = 80;
inline constexpr double kDropFoldSeconds = 2.4;
inline constexpr double kDropSavedLingerSeconds = 4.0;
inline constexpr double kDropAutoSavedLingerSeconds = 2.4;

struct DropActivityBoard {
  std::function<void(const std::string& id, int priority, bool pinned, const DropNotchActivity& activity)> post;
  std::function<void(const std::string& id)> end;
  // Runs the work once after the delay, on the loop.
  std::function<void(double seconds, std::function<void()> work)> schedule;
};

bool dropArrivalWaits(DropArrivalState::Case state);

class DropActivityProvider {
 public:
  DropActivityProvider(DropStore& store, DropActivityBoard board, DropStore::Log log);
  // Follows the store: every change runs update() again, once, after the change.
  void follow();
  void update();

 private:
  void updateWings();
  void updateArrival();
  void fold(const DropStore::Wings& wings);
  void linger(const std::string& id, double seconds);
  void postArrival(const DropArrival& arrival);

  DropStore& store_;
  DropActivityBoard board_;
  DropStore::Log log_;
  std::optional<DropStore::Wings> shownWings_;
  std::optional<std::string> shownArrival_;
  std::optional<std::string> lingering_;
  std::optional<DropStore::Wings> foldScheduledFor_;
  bool updateDue_ = false;
  platform::Subscription watch_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace halvo
