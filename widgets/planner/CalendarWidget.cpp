#include "widgets/planner/CalendarWidget.hpp"

#include <algorithm>

#include "features/calendar/screens/CalendarScreen.hpp"
#include "kit/LoopTimeline.hpp"
#include "kit/controls/HalvoButton.hpp"
#include "kit/style/Palette.hpp"
#include "notch/NotchViewModel.hpp"
#include "platform/Log.hpp"
#include "ui/Text.hpp"
#include "ui/Views.hpp"
#include "widgets/kit/ControlsParts.hpp"
#include "widgets/kit/WidgetFaces.hpp"
#include "widgets/kit/WidgetTick.hpp"

namespace halvo {

using namespace ui;
using W = HalvoType::Weight;
using CalendarDay::Event;

namespace {
View eventLine(const Event& e, std::optional<double> reach) { return View(EventLine{e, reach}); }

View emptyLine(const CalendarDay::Agenda& a, bool compact) {
  return widgetType(11.5, W::regular, Palette::inkTertiary, 1.3).apply(Text(plainLine(CalendarDay::emptyDaySentence(a, compact), 300))).lineLimit(compact ? 2 : 3);
}
}  // namespace


View CalendarWidget::body(Ctx& ctx) const {
  auto services = ctx.env(widgetenv::services);
  auto meetings = services && services->feeds ? services->feeds->meetings : nullptr;
  const WidgetLabel label{"Calendar", Glyph::calendar};
  const bool editing = ctx.env(kitenv::isEditingSpace);
  const auto access = meetings ? meetings->calendarAccess.get() : MeetingManager::CalendarAccess::unknown;
  if (access != MeetingManager::CalendarAccess::granted) {
    // The calendar page's own state: restrictions, a refused request with the system's
    // words, not asked yet, or refused.
    SurfaceState s = meetings ? calendarAccessState(*meetings)
                              : SurfaceState{SurfaceState::Kind::needsPermission, Glyph::permission, "Halvo can't see your calendar yet.",
                                             SurfaceState::Action{"Turn on Calendar access", [] {
                                                                    platform::Log::line("Halvo pages: calendar access can't be asked for here");
                                                                  }}};
    if (size == WidgetSize::small) {
      auto perform = s.action->perform;
      s.action->perform = [perform, editing] {
        if (!editing) perform();
      };
      return View(SurfaceStateView{std::move(s), SurfaceStateView::Layout::tile, label}).modifier(WidgetHoldEdits{});
    }
    return widgetStateCard(size, label, std::move(s));
  }
  const auto events = meetings->upcomingEvents.get();
  auto vm = ctx.envObjectPtr<NotchViewModel>();
  std::weak_ptr<NotchViewModel> weakVm = vm;
  std::weak_ptr<MeetingManager> weakMeetings = meetings;
  const WidgetSize sz = size;
  auto join = [editing, weakVm, weakMeetings](const Event& e) {
    return [editing, weakVm, weakMeetings, e] {
      if (editing) return;
      auto m = weakMeetings.lock();
      if (e.joinURL && m && m->openURL) m->openURL(*e.joinURL);
      if (auto v = weakVm.lock()) v->close();
    };
  };
  auto joinButton = [join](const Event& e) {
    HalvoButton b;
    b.title = "Join";
    b.kind = HalvoButton::Kind::primary();
    b.size = HalvoButton::Size::small;
    b.glyph = Glyph::video;
    b.glyphSize = 12;
    b.action = join(e);
    return View(b).fixedSize().modifier(WidgetOwnTap{});
  };
  auto content = [=](double now) {
    const auto a = CalendarDay::agenda(events, now);
    const auto fill = FrameSpec().maxWidth(infinity).maxHeight(infinity).alignment(Alignment::topLeading());
    if (sz == WidgetSize::small) {
      return VStack(HAlign::leading, 0,
                    {View(DayHeading{a.day, false}), Spacer(4),
                     a.events.empty() ? emptyLine(a, true) : eventLine(a.events.front(), 12.0)})
          .padding(12)
          .frame(fill);
    }
    if (sz == WidgetSize::large) {
      std::vector<View> header{View(DayHeading{a.day, true}), Spacer(4)};
      const auto joinable = a.isTomorrow ? std::nullopt : CalendarDay::joinableNow(a.events, now);
      if (joinable) header.push_back(joinButton(*joinable));
      std::vector<View> layers{HStack(VAlign::firstTextBaseline, 0, std::move(header)).padding(EdgeInsets{12, 12, 0, 12}),
                               View(DayTimeline{a.day, a.events, 19, {}}).padding(EdgeInsets{52, 12, 0, 12})};
      if (a.events.empty()) layers.push_back(emptyLine(a, false).padding(EdgeInsets{71, 40, 0, 40}));
      return ZStack(Alignment::topLeading(), std::move(layers)).frame(fill);
    }
    std::vector<Event> shown(a.events.begin(), a.events.begin() + std::min<std::size_t>(3, a.events.size()));
    const auto joinable = a.isTomorrow ? std::nullopt : CalendarDay::joinableNow(shown, now);
    std::vector<View> list;
    if (a.events.empty()) list.push_back(emptyLine(a, false));
    for (const auto& e : shown) {
      if (joinable && joinable->id == e.id)
        list.push_back(HStack(VAlign::center, 6, {eventLine(e, std::nullopt), joinButton(e)}).id(ViewId(e.id)));
      else
        list.push_back(eventLine(e, 12.0).id(ViewId(e.id)));
    }
    return HStack(VAlign::top, 10, {View(DayHeading{a.day, false}).frame(70, std::nullopt, Alignment::topLeading()),
                                     VStack(HAlign::leading, 7, std::move(list)).frame(FrameSpec().maxWidth(infinity).alignment(Alignment::topLeading()))})
        .padding(12)
        .frame(fill)
        .accessibilityElement(AccessibilityChildren::contain);
  };
  // Every 30 s while shown, so an ended meeting leaves and Join shows 120 s early.
  // Half a minute is fine enough for "Join" two minutes before and the 17:30 switch.
  return View(FaceClock{30, content});
}

}  // namespace halvo
