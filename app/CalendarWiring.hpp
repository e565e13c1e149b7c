#pragma once
// The calendar's pages over the process's meetings model: the calendar screen of the
// calendar widget and the calendar tab's module (the meetings list or the month).
#include <functional>
#include <memory>

#include "notch/NotchViewModel.hpp"
#include "ui/View.hpp"

namespace halvo {
class CalendarScreenModel;
class CalendarViewModel;
}  // namespace halvo

namespace halvo::app {

struct DesktopBuild;

// Each page on screen makes its own state (view, form, picked day), read from the stored
// choice when it is mounted; all none without a meetings model.
struct CalendarPages {
  std::function<std::shared_ptr<CalendarScreenModel>()> page;
  // The recorder door shows while Parlo is installed (its feed is made with the stage's feeds).
  std::function<bool()> recorderInstalled;
  std::function<std::shared_ptr<CalendarViewModel>()> module;
};
CalendarPages makeCalendarPages(DesktopBuild& b);

// The calendar widget's screen and the calendar tab's body; the month adds and edits with
// the meetings segment's form, and lists `upcoming` (the jot modules' meetings list).
void wireCalendarScreens(DesktopBuild& b, CalendarPages pages,
                         std::function<ui::View(const std::shared_ptr<NotchViewModel>&)> upcoming);

}  // namespace halvo::app
