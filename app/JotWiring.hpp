#pragma once
// The jot panel's side of the desktop: the panel on the screen under the pointer, and
// the desktop's task program that a list can be made in.
#include <memory>
#include <functional>
#include <optional>
#include <string>

#include "features/notes/JotPresenter.hpp"
#include "features/jot/JotModules.hpp"
#include "platform/Geometry.hpp"

namespace halvo {
class SettingsStore;
class ShortcutBook;
namespace platform {
class PointerMonitor;
class RunLoop;
class Screens;
class WindowSystem;
}  // namespace platform
}  // namespace halvo

namespace halvo::app {

// The jot panel at the top centre of the screen under the pointer; none without screens.
std::unique_ptr<JotPresenter::Surface> makeJotWindow(platform::WindowSystem& windows, const platform::Screens& screens,
                                                     platform::PointerMonitor& pointer, platform::RunLoop& loop,
                                                     const SettingsStore& settings, bool systemReducesMotion,
                                                     JotPresenter& presenter, std::shared_ptr<ShortcutBook> shortcuts = nullptr);

// Starts the desktop's program for calendar and task files; the reason when it could not.
std::optional<std::string> openTaskProgram();

struct DesktopBuild;

// The notes widget's screen over the quick notes, and the notes and todo tabs' bodies: the
// notes and tasks segments over the shared stores. The notes' files are shown selected in
// the file manager (its folder opens when none answers).
JotModules wireNotesAndJot(DesktopBuild& b, std::function<bool()> recorderInstalled);

}  // namespace halvo::app
