#pragma once
// The user's shortcuts: the runner runs one by name through the shortcuts tool (here
// `halvo-shortcuts` over the "Shortcuts" folder's programs), keeps a chip state per name
// and one caption about the latest failure; the store keeps the pinned names in order.
// Late outcomes and resets are fenced off by per-name generations. Main thread; runs
// and listings block, so `execute` runs them elsewhere.
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/BoundedProcess.hpp"
#include "platform/Observation.hpp"
#include "settingkeys/SettingKeys.hpp"

namespace halvo::platform {
class ProcessRunner;
class UserDefaults;
}  // namespace halvo::platform

namespace halvo::controls {

// What one run of the tool gave: the bounded runner's result.
using ShortcutResult = BoundedProcess::Result;

class ShortcutsRunner : public platform::Observable, public std::enable_shared_from_this<ShortcutsRunner> {
 public:
  static constexpr double kSuccessReset = 1.5, kFailureReset = 8.0;  // seconds
  static constexpr double kRunLimitSeconds = 60, kListLimitSeconds = 15;
  static constexpr const char* kNotFound = "Shortcut not found (renamed or deleted?)";
  enum class ChipState { idle, running, succeeded, failed };
  struct Caption {
    std::string name, text;
    bool operator==(const Caption&) const = default;
  };
  // Starts one run; done (on the main thread) gets the result and whether the listing
  // had the name (none: not asked).
  using Execute = std::function<void(const std::string& name,
                                     std::function<void(ShortcutResult, std::optional<bool> listed)> done)>;
  using Schedule = std::function<void(double seconds, std::function<void()>)>;
  ShortcutsRunner(Execute execute, Schedule schedule, std::function<void(const std::string&)> log);

  platform::Published<std::map<std::string, ChipState>> states;
  platform::Published<std::optional<Caption>> caption;

  ChipState state(const std::string& name) const;
  // False when that name is running already.
  bool run(const std::string& name);
  void forget(const std::string& name);

  // The tool's work, blocking: `tool` is the shortcuts program.
  struct Tool {
    platform::ProcessRunner* runner = nullptr;
    std::filesystem::path executable;
    std::map<std::string, std::string> environment{};  // added to the program's own
  };
  static std::pair<ShortcutResult, std::optional<bool>> invoke(const Tool& tool, const std::string& name);
  // The sorted names and a sentence for the picker (none when the list is fine).
  static std::pair<std::vector<std::string>, std::optional<std::string>> list(
      const Tool& tool, const std::function<void(const std::string&)>& log);

  static std::optional<std::string> failureText(const std::string& name, const ShortcutResult& r,
                                                std::optional<bool> listed);
  static std::string runLogLine(const std::string& name, const ShortcutResult& r, std::optional<bool> listed);
  static std::vector<std::string> parseList(const std::string& out);
  static std::string tidyError(const std::string& err);

 private:
  int bump(const std::string& name);
  void finished(const std::string& name, int generation, const ShortcutResult& r, std::optional<bool> listed);
  Execute execute_;
  Schedule schedule_;
  std::function<void(const std::string&)> log_;
  std::map<std::string, int> generation_;
  int captionGeneration_ = 0;
};

// The pinned shortcut names, saved on every change under "quickToggles.pinnedShortcuts".
class ShortcutsStore : public platform::Observable {
 public:
  static constexpr std::string_view kKey = Settings::pinnedShortcutsKey;
  explicit ShortcutsStore(platform::UserDefaults& defaults);
  platform::Published<std::vector<std::string>> pinned;
  void pin(const std::string& name);
  void unpin(const std::string& name);
  bool isPinned(const std::string& name) const;

 private:
  void save();
  platform::UserDefaults& defaults_;
};

}  // namespace halvo::controls
