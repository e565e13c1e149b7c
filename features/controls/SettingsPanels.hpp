#pragma once
// Opens the desktop's own settings at one panel: GNOME's Settings where installed, else
// KDE's; with neither a line says the panel did not open. The program is started on its
// own, without a shell, and nothing from outside becomes part of its arguments.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace halvo::controls {

// Accessibility and microphone stand in for privacy panes: assistive technologies and the
// sound inputs. Autostart, the programs started at login, is KDE's alone.
enum class SettingsPanel { wifi, bluetooth, sound, displays, notifications, accessibility, microphone, dateTime, autostart };

struct PanelCommand {
  std::string program;
  std::vector<std::string> arguments;
  bool operator==(const PanelCommand&) const = default;
};

class SettingsPanels {
 public:
  using Installed = std::function<bool(std::string_view program)>;
  // Starts the program detached; whether it started.
  using Start = std::function<bool(const PanelCommand&)>;

  SettingsPanels(Installed installed, Start start, std::function<void(const std::string&)> log);

  // The command of the first installed desktop that has the panel; none: no settings
  // program here has it.
  std::optional<PanelCommand> command(SettingsPanel panel) const;
  // Whether the settings came up; `title` names the panel in the log line, which begins
  // with `who` ("Halvo Controls" unless given).
  bool open(SettingsPanel panel, std::string_view title) const;
  bool open(SettingsPanel panel, std::string_view title, std::string_view who) const;
  // Starts the settings at the panel without a line: none once they came up, else why not
  // ("no settings program of this desktop is installed", "<program> did not start").
  std::optional<std::string> openOrWhy(SettingsPanel panel) const;

  // A program of that name in $PATH that this user may run.
  static bool onPath(std::string_view program);
  // posix_spawnp in a session of its own, stdin from /dev/null, reaped when it ends.
  static bool startDetached(const PanelCommand& command);

 private:
  Installed installed_;
  Start start_;
  std::function<void(const std::string&)> log_;
};

}  // namespace halvo::controls
