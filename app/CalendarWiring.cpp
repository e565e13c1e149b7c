#include "app/CalendarWiring.hpp"

#include <chrono>

#include "app/DesktopBuild.hpp"
#include "features/calendar/MeetingManager.hpp"
#include "features/calendar/screens/CalendarScreen.hpp"
#include "features/calendar/screens/CalendarView.hpp"
#include "features/jot/AddMeetingForm.hpp"
#include "features/siblings/RecorderMonitors.hpp"

namespace halvo::app {

CalendarPages makeCalendarPages(DesktopBuild& b) {
  CalendarPages pages;
  auto& given = b.given;
  if (!given.meetings) return pages;
  auto* clock = &b.loop.clock();
  auto* defaults = &b.defaults;
  auto wallNow = [clock] { return std::chrono::duration<double>(clock->wallNow().time_since_epoch()).count(); };
  pages.recorderInstalled = [slot = b.parloSlot] {
    auto feed = slot->lock();
    return feed && feed->installed && feed->installed();
  };
  pages.page = [meetings = given.meetings, wallNow, defaults, recorderInstalled = pages.recorderInstalled] {
    auto page = std::make_shared<CalendarScreenModel>(meetings, wallNow, defaults);
    page->recorderInstalled = recorderInstalled;
    return page;
  };
  pages.module = [meetings = given.meetings, wallNow, defaults] {
    return std::make_shared<CalendarViewModel>(meetings, wallNow, defaults);
  };
  return pages;
}

void wireCalendarScreens(DesktopBuild& b, CalendarPages pages,
                         std::function<ui::View(const std::shared_ptr<NotchViewModel>&)> upcoming) {
  auto& seams = b.seams;
  seams.screen = [inner = seams.screen, calendarPage = pages.page](WidgetKind kind) -> std::optional<ui::View> {
    if (kind == WidgetKind::calendar && calendarPage) return ui::View(CalendarScreen{nullptr, calendarPage});
    return inner ? inner(kind) : std::nullopt;
  };
  auto calendarModule = std::move(pages.module);
  if (calendarModule) {
    calendarModule = [make = std::move(calendarModule), upcoming = std::move(upcoming)] {
      auto module = make();
      module->upcoming = upcoming;
      // The month adds and edits with the meetings segment's form, the link field shown.
      module->meetingForm = [page = std::weak_ptr<CalendarScreenModel>(module->page())](
                                const std::optional<MeetingManager::EventInfo>& initial, double start,
                                CalendarViewModel::FormAdd onAdd) {
        AddMeetingForm form;
        form.initial = initial;
        form.suggestedStart = start;
        form.showsLink = true;
        form.now = [page] {
          auto p = page.lock();
          return p ? p->now() : 0.0;
        };
        form.onAdd = std::move(onAdd);
        return ui::View(form);
      };
      return module;
    };
  }
  // The calendar tab's body is the calendar module: the meetings list or the month.
  seams.moduleBody = [inner = seams.moduleBody, calendarModule](
                         NotchTab tab, const std::shared_ptr<NotchViewModel>& vm) -> std::optional<ui::View> {
    if (tab == NotchTab::calendar && calendarModule) return ui::View(CalendarView{calendarModule});
    return inner ? inner(tab, vm) : std::nullopt;
  };
}

}  // namespace halvo::app
