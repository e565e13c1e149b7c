/*
 * Draws the calendar widget at each size, from an access notice to the day's meetings with a Join
 * button. The body reads the calendar access first and returns a state card unless it is granted.
 * Otherwise it captures the events and the click handlers in one closure that takes the time, and
 * hands that closure to FaceClock, so the agenda and the joinable meeting are worked out afresh
 * from the time given. The medium layout's sizing and placing both go through measureMedium, which
 * keeps the two in agreement.
 */
#include "widgets/planner/CalendarWidget.hpp"

#include <algorithm>
#include <cmath>

#include "features/calendar/screens/CalendarScreen.hpp"
#include "kit/LoopTimeline.hpp"
#include "kit/controls/HalvoButton.hpp"
#include "kit/style/Palette.hpp"
#include "kit/style/StyledText.hpp"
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

// The compact flag picks the sentence as well as the line limit: two lines on the small card,
// three elsewhere.
View emptyLine(const CalendarDay::Agenda& a, bool compact) {
  return HalvoType::captionFaint.apply(Text(plainLine(CalendarDay::emptyDaySentence(a, compact), 300))).lineLimit(compact ? 2 : 3);
}
}  // namespace


namespace {
struct MediumMeasure {
  Size weekday, number;
  double listWidth = 0, listHeight = 0, headingHeight = 0, height = 0;
};

// The subviews are read by position: weekday, day number, list. The caller must have checked that
// there are three. The list is measured at the width left beside the heading column, because
// wrapping there decides its height.
MediumMeasure measureMedium(double width, std::optional<double> proposedHeight, const LayoutSubviews& s) {
  MediumMeasure m;
  m.listWidth = std::max(width - CalendarMediumLayout::kHeadingColumn - CalendarMediumLayout::kGap, 0.0);
  m.weekday = s[0].sizeThatFits(ProposedSize::unspecified());
  m.number = s[1].sizeThatFits(ProposedSize::unspecified());
  m.listHeight = s[2].sizeThatFits(ProposedSize{m.listWidth, std::nullopt}).height;
  m.headingHeight = m.weekday.height + 2 + m.number.height;
  m.height = std::max({m.headingHeight, m.listHeight, 0.0});
  // A finite proposed height only stretches the result. Content taller than the proposal keeps its
  // own height.
  if (proposedHeight && std::isfinite(*proposedHeight)) m.height = std::max(m.height, *proposedHeight);
  return m;
}
}  // namespace

// Without a finite width the list's ideal width plus the heading column and gap is used, so a list
// 150 wide asks for 230.
Size CalendarMediumLayout::sizeThatFits(ProposedSize p, const LayoutSubviews& s) const {
  if (s.size() != 3) return {0, 0};
  const double width = p.width && std::isfinite(*p.width)
                           ? *p.width
                           : s[2].sizeThatFits(ProposedSize::unspecified()).width + kHeadingColumn + kGap;
  const auto height = p.height && std::isfinite(*p.height) ? p.height : std::nullopt;
  return {width, measureMedium(width, height, s).height};
}

// Measures again from the final bounds, so the spare height reflects the size really granted.
void CalendarMediumLayout::placeSubviews(Rect b, ProposedSize, const LayoutSubviews& s) const {
  if (s.size() != 3) return;
  const auto m = measureMedium(b.width(), b.height(), s);
  s[0].place({b.minX(), b.minY()}, UnitPoint::topLeading(), ProposedSize::of(m.weekday));
  // The number sits 2 points under the weekday plus half the spare height. With a weekday 14 high,
  // a number 34 high and bounds of 120, the heading takes 50, the spare is 70 and the number
  // starts at 14 + 2 + 35 = 51.
  s[1].place({b.minX(), b.minY() + m.weekday.height + 2 + std::max(m.height - m.headingHeight, 0.0) / 2}, UnitPoint::topLeading(),
             ProposedSize::of(m.number));
  s[2].place({b.minX() + kHeadingColumn + kGap, b.minY()}, UnitPoint::topLeading(), ProposedSize{m.listWidth, m.listHeight});
}

View CalendarWidget::body(Ctx& ctx) const {
  auto services = ctx.env(widgetenv::services);
  auto meetings = services && services->feeds ? services->feeds->meetings : nullptr;
  const WidgetLabel label{"Calendar", Glyph::calendar};
  const bool editing = ctx.env(kitenv::isEditingSpace);
  // A missing manager counts as unknown access, so the early return below also guarantees that
  // meetings is not null where its events are read.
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
      // The action is copied out before it is replaced, so the wrapper calls the earlier one and
      // not itself. While the space is being edited the click does nothing.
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
  // Builds the click handler for one event, which it holds by value. The manager and the view
  // model are held weakly, so a handler left in the view tree does not keep them alive. The notch
  // closes even when no link could be opened.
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
  // Captures by value because it runs after body has returned.
  auto content = [=](double now) {
    const auto a = CalendarDay::agenda(events, now);
    const auto fill = FrameSpec().maxWidth(infinity).maxHeight(infinity).alignment(Alignment::topLeading());
    if (sz == WidgetSize::small) {
      // The event's detail line may be wider than the card: a frame that keeps the card's
      // width lets it run out at the trailing edge instead of pushing the heading out at
      // the leading one.
      return VStack(HAlign::leading, 0,
                    {View(DayHeading{a.day, false}), Spacer(4),
                     a.events.empty() ? emptyLine(a, true) : eventLine(a.events.front(), 12.0)})
          .padding(12)
          .frame(fill.minWidth(0));
    }
    if (sz == WidgetSize::large) {
      std::vector<View> header{View(DayHeading{a.day, true}), Spacer(4)};
      // Tomorrow's agenda never offers Join, since its meetings cannot be starting now.
      const auto joinable = a.isTomorrow ? std::nullopt : CalendarDay::joinableNow(a.events, now);
      if (joinable) header.push_back(joinButton(*joinable));
      std::vector<View> layers{HStack(VAlign::firstTextBaseline, 0, std::move(header)).padding(EdgeInsets{12, 12, 0, 12}),
                               View(DayTimeline{a.day, a.events, 19, {}}).padding(EdgeInsets{52, 12, 0, 12})};
      if (a.events.empty()) layers.push_back(emptyLine(a, false).padding(EdgeInsets{71, 40, 0, 40}));
      return ZStack(Alignment::topLeading(), std::move(layers)).frame(fill);
    }
    // Shows at most three events. The joinable one is sought among these, so the button cannot
    // belong to a meeting without a row.
    std::vector<Event> shown(a.events.begin(), a.events.begin() + std::min<std::size_t>(3, a.events.size()));
    const auto joinable = a.isTomorrow ? std::nullopt : CalendarDay::joinableNow(shown, now);
    std::vector<View> list;
    if (a.events.empty()) list.push_back(emptyLine(a, false));
    for (const auto& e : shown) {
      // Rows are keyed by event id, not position, so a row keeps its identity when an earlier
      // meeting drops out of the list.
      if (joinable && joinable->id == e.id)
        list.push_back(HStack(VAlign::center, 6, {eventLine(e, std::nullopt), joinButton(e)}).id(ViewId(e.id)));
      else
        list.push_back(eventLine(e, 12.0).id(ViewId(e.id)));
    }
    // The order must match the indices the layout reads. The list is one stack whatever it
    // contains, so the count stays at three.
    return Layout(CalendarMediumLayout{}, {DayHeading::weekdayText(a.day), DayHeading::dayNumberText(a.day),
                                           VStack(HAlign::leading, 7, std::move(list))})
        .padding(12)
        .frame(fill)
        .accessibilityElement(AccessibilityChildren::contain);
  };
  // Every 30 s while shown, so an ended meeting leaves and Join shows 120 s early.
  // Half a minute is fine enough for "Join" two minutes before and the 17:30 switch.
  return View(FaceClock{30, content});
}

}  // namespace halvo
