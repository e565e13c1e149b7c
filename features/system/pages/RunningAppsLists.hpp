#pragma once
// The two lists of running apps with quit and force quit: the System page's list (the
// order held while the pointer is over it or a quit is under way, the notch kept open
// while a force quit waits for its confirmation) and the Glances page's column. Neither
// opens or closes the model; the page that owns it does.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "features/controls/RunningApps.hpp"
#include "ui/View.hpp"

namespace halvo {

namespace RunningAppsText {
// What a row says under its name in a phase; none for the quiet ones.
std::optional<std::string> statusLine(controls::RunningAppPhase phase, const std::string& name);
// The footprint in MB, GB or TB; "–" without a figure.
std::string memoryText(std::optional<std::uint64_t> bytes);
// The phases in which a hovered System row offers "Quit" and "Force quit".
bool offersControls(controls::RunningAppPhase phase);
// "Force quit <name>? Anything unsaved in it is lost."
std::string confirmation(const std::string& name);
}  // namespace RunningAppsText

// Needs the notch's panel model in the environment for its hold; without one nothing is held.
struct SystemAppsList {
  std::shared_ptr<controls::RunningAppsModel> model;
  ui::View body(ui::Ctx& ctx) const;
};

struct RunningAppsColumn {
  std::shared_ptr<controls::RunningAppsModel> model;
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
