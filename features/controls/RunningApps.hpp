#pragma once
// The regular apps that are running, largest memory first, with quit and force quit and a
// check 5 s later of whether the app really ended. All work with the system goes through
// `Actions`, so the logic runs against fakes. Main thread.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Observation.hpp"
#include "platform/PictureThumbnail.hpp"

namespace halvo::controls {

struct RunningAppEntry {
  std::int32_t pid = 0;
  std::string name;
  std::optional<std::string> bundleID{};  // the desktop's app id
  std::optional<std::uint64_t> memory{};  // bytes; none when unreadable
  bool isSelf = false;
  bool regular = true;  // a program with a normal window (no panel or agent)
  // The app's icon from its desktop entry; none when it names none that draws.
  std::shared_ptr<const platform::RgbaPicture> icon{};
  // The icon is not compared: the same app read twice is the same entry.
  bool operator==(const RunningAppEntry& o) const {
    return pid == o.pid && name == o.name && bundleID == o.bundleID && memory == o.memory && isSelf == o.isSelf &&
           regular == o.regular;
  }
};

enum class RunningAppPhase { idle, quitting, stillOpen, quitRefused, confirmingForce, forceQuitting, forceRefused };

class RunningAppsModel : public platform::Observable, public std::enable_shared_from_this<RunningAppsModel> {
 public:
  static constexpr double kRefreshSeconds = 2.0, kCheckSeconds = 5.0;
  struct Actions {
    std::function<std::vector<RunningAppEntry>()> list;
    std::function<bool(std::int32_t)> terminate, forceTerminate, isRunning;
    std::function<void(double seconds, std::function<void()>)> schedule;
    // Returns the stop.
    std::function<std::function<void()>(double seconds, std::function<void()>)> startTicker;
    std::function<void(const std::string&)> log;
  };
  explicit RunningAppsModel(Actions actions);
  ~RunningAppsModel() override;

  platform::Published<bool> isOpen{false};
  platform::Published<std::vector<RunningAppEntry>> apps;
  platform::Published<std::map<std::int32_t, RunningAppPhase>> phases;

  void open();
  void close();
  void refresh();
  RunningAppPhase phase(std::int32_t pid) const;
  void quit(std::int32_t pid);
  // A row asks first: it records confirmingForce itself.
  void askForceQuit(std::int32_t pid);
  void forceQuit(std::int32_t pid);
  void cancelForceQuit(std::int32_t pid);
  std::string displayName(std::int32_t pid) const;

  // The regular apps but this one, largest memory first, then by name (case-insensitive), then pid.
  static std::vector<RunningAppEntry> shownApps(std::vector<RunningAppEntry> all);
  // The entry's memory over the largest listed, 0...1.
  static double memoryShare(const RunningAppEntry& entry, const std::vector<RunningAppEntry>& among);
  // The kept pids first in their order (those still listed), then the rest as given.
  static std::vector<RunningAppEntry> keptOrder(const std::vector<std::int32_t>& kept,
                                                const std::vector<RunningAppEntry>& apps);

 private:
  void record(std::int32_t pid, std::optional<RunningAppPhase> phase);
  void scheduleCheck(std::int32_t pid, RunningAppPhase failPhase);
  void finishCheck(std::int32_t pid, int attempt, std::optional<RunningAppPhase> expected, RunningAppPhase failPhase);
  void log(const std::string& message) const;
  Actions actions_;
  std::function<void()> stopTicker_;
  std::map<std::int32_t, int> attempt_;
};

}  // namespace halvo::controls
