#pragma once
// Turning file changes in the agents' folders into monitor scans: the places that
// matter, which changed paths can change what the monitor shows, the watch that
// reports them (inotify here, an in-memory one in tests), the scheduler that paces the
// scans, and the cheap test whether any of the program's hooks is installed.
#include <atomic>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "features/agents/AgentPaths.hpp"

namespace halvo {

struct AgentWatchRoots {
  std::filesystem::path zeruziProjects{};
  std::filesystem::path codexSessions{};
  std::filesystem::path copilotSessions{};
  std::filesystem::path approvals{};
  std::filesystem::path eventsFile{};
  static AgentWatchRoots standard(const AgentPaths& paths);
  // The folders to watch: the agent roots that exist, then the common parent of the
  // approvals folder and the events file, else both places.
  std::vector<std::filesystem::path> watchList() const;
  bool operator==(const AgentWatchRoots&) const = default;
};

class AgentWatchFilter {
 public:
  explicit AgentWatchFilter(const AgentWatchRoots& roots);
  bool isRelevant(const std::string& path) const;

  static std::optional<std::string> resolvedPath(const std::string& path);
  static std::vector<std::string> pathVariants(const std::string& path);
  static std::vector<std::string> folderPrefixes(const std::string& path);

 private:
  std::vector<std::string> zeruzi_, codex_, copilot_, approvals_, events_;
};

// A watch over folders (recursively) that reports batches of changed paths on its own
// thread; a path the watch may have missed changes under is reported as "rescan:<path>".
class FileChangeWatch {
 public:
  using OnChange = std::function<void(const std::vector<std::string>& paths)>;
  virtual ~FileChangeWatch() = default;
  // Replaces any running watch; true when it runs.
  virtual bool start(const std::vector<std::filesystem::path>& folders, double latency, OnChange onChange) = 0;
  virtual void stop() = 0;
};

// inotify, one watch per folder below the roots; an overflowing event queue reports
// "rescan:" for the roots. The first change after a quiet spell goes at once; the rest
// of its burst is gathered for the latency.
class InotifyWatch final : public FileChangeWatch {
 public:
  // The thread that reads the events and hands over the batches.
  static constexpr const char* watchThreadName = "halvo.agents.watch";
  InotifyWatch();
  ~InotifyWatch() override;
  bool start(const std::vector<std::filesystem::path>& folders, double latency, OnChange onChange) override;
  void stop() override;
  struct State;

 private:
  std::shared_ptr<State> state_;
  std::thread thread_;
};

// Tests deliver batches by hand.
class MemoryFileChangeWatch final : public FileChangeWatch {
 public:
  bool start(const std::vector<std::filesystem::path>& folders, double latency, OnChange onChange) override;
  void stop() override;
  void deliver(const std::vector<std::string>& paths) const;
  bool failsToStart = false;
  bool running = false;
  std::vector<std::filesystem::path> folders{};
  int starts = 0;

 private:
  OnChange onChange_;
};

// Paces the monitor's scans: never two at once, at least minSpacing between starts,
// bursts merged, changes during a scan collapsed into one follow-up. Main thread only.
class AgentScanScheduler : public std::enable_shared_from_this<AgentScanScheduler> {
 public:
  using Cancel = std::function<void()>;
  using After = std::function<Cancel(double delay, std::function<void()> action)>;

  static std::shared_ptr<AgentScanScheduler> make(double minSpacing, std::function<double()> uptime, After after,
                                                  std::function<void()> runScan);

  void request();
  void nudge();
  void finish(double nextIn);
  void stop();

  double minSpacing = 1.0;
  std::function<double()> uptime;
  After after;
  std::function<void()> runScan;
  bool scanning = false;
  int scans = 0;
  bool active = false;
  bool rescanWanted = false;
  double lastStart = -std::numeric_limits<double>::infinity();
  struct Wake {
    double deadline = 0;
    Cancel cancel;
  };
  std::optional<Wake> wake{};

 private:
  AgentScanScheduler() = default;
  double wait() const { return lastStart + minSpacing - uptime(); }
  void schedule(bool keepEarlier, double delay);
  void runNow();
  void fire();
  void askForScan();
};

// Whether at least one of the program's agent hooks is installed, answered from the
// three hook files' modification dates while they stay the same. Any thread.
class HookPresence {
 public:
  using Stamp = std::optional<std::filesystem::file_time_type>;
  HookPresence(std::vector<std::filesystem::path> files, std::function<bool()> read);
  // The three files of the agents' settings, read with anyAgentHookInstalled.
  static std::unique_ptr<HookPresence> standard(const AgentPaths& paths);
  bool isInstalled();
  void invalidate();
  std::function<Stamp(const std::filesystem::path&)> modified;

 private:
  std::vector<std::filesystem::path> files_;
  std::function<bool()> read_;
  std::mutex lock_;
  std::optional<std::vector<Stamp>> stamps_;
  bool cached_ = false;
};

}  // namespace halvo
