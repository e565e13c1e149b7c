#include "features/jot/JotModules.hpp"

#include <chrono>

#include "features/todos/TodoKit.hpp"
#include "pager/PagerState.hpp"
#include "platform/Log.hpp"
#include "platform/Paths.hpp"
#include "platform/Pasteboard.hpp"
#include "platform/RunLoop.hpp"

namespace halvo {

std::optional<ui::View> JotModules::body(NotchTab tab) const {
  if (tab == NotchTab::notes && notes) return ui::View(NotesModuleView{notes});
  if (tab == NotchTab::todo && tasks) return ui::View(TodoView{tasks});
  return std::nullopt;
}

JotModules makeJotModules(const JotGiven& given, platform::RunLoop& loop) {
  auto* clock = &loop.clock();
  auto now = [clock] { return std::chrono::duration<double>(clock->wallNow().time_since_epoch()).count(); };
  auto* pasteboard = given.pasteboard;
  auto copy = [pasteboard](const std::string& text) {
    if (!pasteboard) return false;
    pasteboard->clearContents();
    const std::vector<platform::PasteboardItem> items{platform::PasteboardItem::text(text)};
    if (pasteboard->writeObjects(items)) return true;
    platform::Log::line("Halvo jot: the pasteboard refused the copied text");
    return false;
  };
  JotModules out;
  if (given.notes) {
    NotesSegmentModel::Services s;
    s.store = given.notes;
    s.jotStore = given.jotMode;
    s.now = now;
    s.after = jot::scheduleOn(loop);
    s.mirrorFolder = given.mirrorFolder;
    s.mirror = given.mirror;
    s.home = platform::Paths::homeFolder().string();
    s.reveal = given.reveal;
    s.copy = copy;
    out.notes = [s] { return NotesSegmentModel::make(s); };
  }
  if (given.reminders) {
    TasksSegmentModel::Services s;
    s.store = given.reminders;
    s.todoFocus = given.todoFocus;
    s.now = now;
    s.after = jot::scheduleOn(loop);
    s.locale = given.locale;
    s.calendar = systemCalendar(s.locale);
    s.copy = copy;
    out.tasks = [s] { return TasksSegmentModel::make(s); };
  }
  if (given.meetings) {
    MeetingsSegmentModel::Services s;
    s.meetings = given.meetings;
    s.parloInstalled = given.parloInstalled;
    s.now = now;
    out.meetings = [s](const std::shared_ptr<NotchViewModel>& vm) {
      auto onNotch = s;
      onNotch.vm = vm;
      return ui::View(MeetingsSegment{std::move(onNotch)});
    };
  }
  return out;
}

}  // namespace halvo
