#pragma once
// Drop beside the closed notch: the one send or link under way or just ended (the wings,
// "drop.wings") and one arriving file ("drop.arrival"), posted, refreshed, folded and
// ended as the store changes.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "drop/model/DropActivity.hpp"
#include "drop/store/DropStore.hpp"

namespace halvo {

inline constexpr std::string_view kDropWingsActivity = "drop.wings";
inline constexpr std::string_view kDropArrivalActivity = "drop.arrival";
inline constexpr int kDropWingsPriority = 72;
inline constexpr int kDropArrivalPriority = 80;
inline constexpr double kDropFoldSeconds = 2.4;
inline constexpr double kDropSavedLingerSeconds = 4.0;
inline constexpr double kDropAutoSavedLingerSeconds = 2.4;

inline constexpr std::string_view kDropStorageSettingsURL = "x-apple.systempreferences:com.apple.settings.Storage";

// Where the provider's activities go (the live-activity coordinator in the program) and
// what it asks of the desktop.
struct DropActivityBoard {
  std::function<void(const std::string& id, int priority, bool pinned, const DropActivity& activity)> post;
  std::function<void(const std::string& id)> end;
  // Runs the work once after the delay, on the loop.
  std::function<void(double seconds, std::function<void()> work)> schedule;
  // Starts a store action on the loop without waiting for it.
  std::function<void(platform::Task<void> action)> run;
  // Shows the file selected in the file manager.
  std::function<void(const std::filesystem::path& file)> reveal;
  // Opens a URL with the desktop.
  std::function<void(const std::string& url)> open;
};

// An action a person performed on a Drop activity, as the provider tells them apart; the
// log name is the action's own, for the refusal texts.
struct DropNotchAction {
  enum class Kind { cancel, alwaysSave, revealFile, saveFile, trashFile, fixFailure, other };
  Kind kind = Kind::other;
  bool on = false;  // alwaysSave
  std::string logName;
};

class DropActivityProvider {
 public:
  DropActivityProvider(DropStore& store, DropActivityBoard board, DropStore::Log log);
  // Follows the store: every change runs update() again, once, after the change.
  void follow();
  void update();
  // Carries out an action on one of its activities: none when it acted, else the reason
  // it refused.
  std::optional<std::string> handle(const DropNotchAction& action, const DropActivity& activity);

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
