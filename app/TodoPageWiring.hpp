#pragma once
// The to-do page as the reminders widget's screen: one page state for every notch, over
// the process's reminders store, the settings, the pasteboard and the main loop.
#include <memory>

#include "features/todos/RemindersScreen.hpp"
#include "platform/UserLocale.hpp"

namespace halvo {

class LiveActivityCoordinator;
class SettingsStore;
class SpacesStore;
namespace platform {
class Pasteboard;
class PointerMonitor;
class RunLoop;
class Workspace;
}  // namespace platform

struct TodoPageGiven {
  std::shared_ptr<RemindersStore> reminders;
  std::shared_ptr<SettingsStore> settings;
  std::shared_ptr<TodoJotFocus> jotFocus;
  SpacesStore* spaces = nullptr;
  platform::Pasteboard* pasteboard = nullptr;
  platform::Workspace* workspace = nullptr;
  std::function<bool()> reduceMotion;
  std::weak_ptr<LiveActivityCoordinator> activities;
  // The desktop's pointer, whose held buttons end a row's drag let go outside the page.
  platform::PointerMonitor* pointer = nullptr;
  // The segment chosen last, one for the process.
  std::shared_ptr<std::optional<RemindersStore::SmartList>> rememberedList;
  // Dues are read, filed and written the user's way.
  std::string locale = platform::userLocale();
};

std::shared_ptr<RemindersScreenBody> makeTodoPage(TodoPageGiven given, platform::RunLoop& loop);

namespace app {
struct DesktopBuild;
// The reminders widget's screen: the to-do page over the process's reminders store; each
// page is new, the segment chosen last is the process's (none without a reminders store).
void wireTodoScreen(DesktopBuild& b);
}  // namespace app

}  // namespace halvo
