#include "app/TodoPageWiring.hpp"

#include "app/DesktopBuild.hpp"
#include "platform/x11/X11Display.hpp"

#include <algorithm>
#include <chrono>

#include "activity/LiveActivityCoordinator.hpp"
#include "settings/store/SettingsStore.hpp"
#include "notch/ClosedLayout.hpp"
#include "pager/PagerState.hpp"
#include "pager/SpacesStore.hpp"
#include "platform/Pasteboard.hpp"
#include "platform/PointerMonitor.hpp"
#include "platform/RunLoop.hpp"
#include "platform/Workspace.hpp"

namespace halvo {

namespace {
}

std::shared_ptr<RemindersScreenBody> makeTodoPage(TodoPageGiven given, platform::RunLoop& loop) {
  RemindersScreenBody::Services s;
  s.store = given.reminders;
  s.remembered = given.rememberedList;
  auto* clock = &loop.clock();
  s.now = [clock] { return std::chrono::duration<double>(clock->wallNow().time_since_epoch()).count(); };
  s.after = [&loop](double seconds, std::function<void()> work) {
    return loop.after(std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(seconds)),
                      std::move(work));
  };
  s.locale = given.locale;
  s.calendar = systemCalendar(s.locale);
  s.reduceMotion = given.reduceMotion;
  s.modulePanelHeight = [] { return DS::Layout::modulePanelHeight(DS::Layout::tallModuleNeedsPt[0]); };
  s.say = [](const std::string& text) { sayOnToasts(text, {}); };
  std::weak_ptr<SettingsStore> settings = given.settings;
  s.showCompleted = [settings] {
    auto held = settings.lock();
    return held && held->value(Settings::todosShowCompleted);
  };
  s.setShowCompleted = [settings](bool on) {
    auto held = settings.lock();
    if (!held) return;
    held->set(Settings::todosShowCompleted, on);
  };
  if (auto* pasteboard = given.pasteboard)
    s.copy = [pasteboard](const std::string& text) {
      pasteboard->clearContents();
      const std::vector<platform::PasteboardItem> items{platform::PasteboardItem::text(text)};
      return pasteboard->writeObjects(items);
    };
  if (auto* spaces = given.spaces)
    s.fromRemindersPage = [spaces](const std::optional<std::string>& pageID) {
      if (!pageID) return false;
      for (const auto& mode : spaces->pageModes()) {
        if (mode.id != *pageID) continue;
        const auto widgets = spaces->widgets(mode);
        return std::ranges::any_of(widgets, [](const SpaceWidget& w) { return w.kind == WidgetKind::reminders; });
      }
      return false;
    };
  if (auto* pointer = given.pointer) s.pressedButtons = [pointer] { return pointer->pressedButtons(); };
  if (auto* workspace = given.workspace) s.openURL = [workspace](const std::string& url) { return workspace->open(url); };
  s.jotFocus = std::move(given.jotFocus);
  s.dueActivityTodo = [activities = given.activities]() -> std::optional<std::string> {
    auto held = activities.lock();
    if (!held) return std::nullopt;
    for (const auto& a : held->activities()) {
      if (a.id != "task-due") continue;
      if (const auto* due = std::get_if<ActivityContent::TaskDue>(&a.content.payload)) return due->reminderID;
      return std::nullopt;
    }
    return std::nullopt;
  };
  return RemindersScreenBody::make(std::move(s));
}

namespace app {

void wireTodoScreen(DesktopBuild& b) {
  auto& d = b.d;
  auto& given = b.given;
  std::function<std::shared_ptr<RemindersScreenBody>()> todoPage;
  if (given.reminders)
    todoPage = [page = TodoPageGiven{given.reminders, given.settings, given.todoFocus, b.spaces, &d.display->pasteboard(),
                                     &d.display->workspace(), b.services.reduceMotion, given.activities,
                                     &d.display->pointer(), std::make_shared<std::optional<RemindersStore::SmartList>>(),
                                     platform::userLocale()},
                &loop = b.loop] { return makeTodoPage(page, loop); };
  b.seams.screen = [inner = b.seams.screen, todoPage](WidgetKind kind) -> std::optional<ui::View> {
    if (kind == WidgetKind::reminders && todoPage) return ui::View(RemindersScreen{nullptr, todoPage});
    return inner ? inner(kind) : std::nullopt;
  };
}

}  // namespace app

}  // namespace halvo
