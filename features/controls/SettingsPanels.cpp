/*
 * Turns a panel into a command for the first desktop in a fixed table that is installed and has
 * that panel, then hands it to the injected starter. The open calls go through openOrWhy, which
 * gives nothing on success and a reason otherwise; open turns that reason into a log line. The two
 * static helpers look a program up in PATH and start a command detached, in the shapes the
 * constructor's callbacks take.
 */
#include "features/controls/SettingsPanels.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "platform/Process.hpp"

namespace halvo::controls {

namespace {
struct Desktop {
  const char* program;
  // Per panel, in the enum's order; none where this desktop's settings lack it.
  const char* panels[9];
};
constexpr Desktop kDesktops[] = {
    {"gnome-control-center",
     {"wifi", "bluetooth", "sound", "display", "notifications", "universal-access", "microphone", "datetime", nullptr}},
    {"systemsettings",
     {"kcm_networkmanagement", "kcm_bluetooth", "kcm_pulseaudio", "kcm_kscreen", "kcm_notifications", "kcm_access",
      "kcm_pulseaudio", "kcm_clock", "kcm_autostart"}},
};
}  // namespace

SettingsPanels::SettingsPanels(Installed installed, Start start, std::function<void(const std::string&)> log)
    : installed_(std::move(installed)), start_(std::move(start)), log_(std::move(log)) {}

std::optional<PanelCommand> SettingsPanels::command(SettingsPanel panel) const {
  for (const auto& d : kDesktops) {
    // The enum's value is the index, so the enum and both rows must change together. Autostart is
    // 8: the first row has null there, so the search moves on to the second even when the first
    // desktop is installed.
    const char* name = d.panels[static_cast<int>(panel)];
    if (name && installed_ && installed_(d.program)) return PanelCommand{d.program, {name}};
  }
  return std::nullopt;
}

bool SettingsPanels::open(SettingsPanel panel, std::string_view title) const {
  return open(panel, title, "Halvo Controls");
}

bool SettingsPanels::open(SettingsPanel panel, std::string_view title, std::string_view who) const {
  const auto why = openOrWhy(panel);
  if (!why) return true;
  if (log_) log_(std::string(who) + ": the " + std::string(title) + " settings did not open (" + *why + ")");
  return false;
}

std::optional<std::string> SettingsPanels::openOrWhy(SettingsPanel panel) const {
  const auto cmd = command(panel);
  if (!cmd) {
    // Tells a missing panel from a missing settings program, since command() gives nothing for
    // both.
    const bool any = std::any_of(std::begin(kDesktops), std::end(kDesktops),
                                 [&](const Desktop& d) { return installed_ && installed_(d.program); });
    return any ? "this desktop's settings have no such panel" : "no settings program of this desktop is installed";
  }
  if (!start_ || !start_(*cmd)) return cmd->program + " did not start";
  return std::nullopt;
}

bool SettingsPanels::onPath(std::string_view program) {
  const char* path = std::getenv("PATH");
  // A name with a slash is refused: it could point outside the PATH directory, and an absolute one
  // would replace it entirely when joined.
  if (!path || program.empty() || program.find('/') != std::string_view::npos) return false;
  std::string_view rest = path;
  while (!rest.empty()) {
    const auto colon = rest.find(':');
    const std::string_view dir = rest.substr(0, colon);
    rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
    // An empty entry traditionally means the current directory; it is skipped here, so
    // "/usr/bin::/bin" searches just the two named directories.
    if (dir.empty()) continue;
    std::filesystem::path p(dir);
    p /= program;
    std::error_code ec;
    if (std::filesystem::is_regular_file(p, ec) && ::access(p.c_str(), X_OK) == 0) return true;
  }
  return false;
}

bool SettingsPanels::startDetached(const PanelCommand& command) {
  std::vector<std::string> argv{command.program};
  argv.insert(argv.end(), command.arguments.begin(), command.arguments.end());
  return platform::startDetached(argv).has_value();
}

}  // namespace halvo::controls
