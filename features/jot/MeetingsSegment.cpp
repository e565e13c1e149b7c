// The meetings segment: its heading with Add/Close, the Parlo door, the meeting form,
// and the rows (or the empty state, or the access card); and one event row.
#include "features/jot/MeetingsSegment.hpp"
#include "kit/style/Palette.hpp"
#include "ui/LazyStack.hpp"

#include <chrono>
#include <cmath>

#include "features/calendar/screens/CalendarScreen.hpp"
#include "features/calendar/screens/CalendarView.hpp"
#include "features/jot/AddMeetingForm.hpp"
#include "features/jot/JotInk.hpp"
#include "kit/controls/Chips.hpp"
#include "kit/controls/ConfirmPill.hpp"
#include "kit/controls/Gauges.hpp"
#include "kit/controls/KitHover.hpp"
#include "kit/controls/Pills.hpp"
#include "kit/controls/TimeField.hpp"
#include "music/screens/JotEmptyState.hpp"
#include "notch/NotchViewModel.hpp"
#include "pager/NotchTab.hpp"
#include "platform/Log.hpp"
#include "platform/Uuid.hpp"
#include "ui/Controls.hpp"
#include "ui/EdgeMove.hpp"
#include "ui/Shape.hpp"
#include "ui/Text.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;
using jot::icon;
using jot::words;
using Composer = MeetingsSegmentModel::Composer;

namespace {

const jot::IconPaths kVideoIcon{"M22 8l-6 4 6 4V8z", "M4 6h10a2 2 0 0 1 2 2v8a2 2 0 0 1-2 2H4a2 2 0 0 1-2-2V8a2 2 0 0 1 2-2z"};
const jot::IconPaths kMicIcon{"M12 1a3 3 0 0 0-3 3v8a3 3 0 0 0 6 0V4a3 3 0 0 0-3-3z", "M19 10v2a7 7 0 0 1-14 0v-2",
                              "M12 19v4", "M8 23h8"};

}  // namespace

// ---- the row

bool EventRow::isNow(const MeetingManager::EventInfo& e, double at) { return at >= e.start - nowLeadSeconds && at < e.end; }

std::string EventRow::timeLabel(const MeetingManager::EventInfo& e, double at, bool isNow, const GridCalendar& calendar,
                                const std::string& locale) {
  if (isNow) return "Now";
  if (e.start <= at) return "Ended";
  const auto minutes = static_cast<long long>(std::floor((e.start - at) / 60));
  if (minutes <= 59) return "in " + std::to_string(minutes) + "m";
  return formatShortTime(jot::wallTime(e.start), calendar, locale);
}

void EventRow::remove() const {
  if (event.isManual) {
    if (auto id = platform::Uuid::parse(event.id)) meetings->removeManualMeeting(*id);
    return;
  }
  // A refusal shows nothing: the model logs why, and the row stays until its list changes.
  if (event.ekID) (void)meetings->deleteEvent(*event.ekID, event.start);
}

View EventRow::body(Ctx& ctx) const {
  auto hovering = ctx.state("hovering", false);
  const auto row = *this;
  // Counted from when the row is built (kept across rebuilds, so a parent's redraw does not
  // restart the count); each redraw reads the timeline's instant, not the clock.
  const double built =
      ctx.state("built", std::chrono::duration<double>(ctx.clock().wallNow().time_since_epoch()).count()).get();
  return TimelineView(TimelineSchedule::periodic(redrawSeconds, built), [row, hovering](double at) {
    const auto& e = row.event;
    const bool live = isNow(e, at);
    const bool hover = hovering.get();
    View tile = icon(e.joinURL ? kVideoIcon : jot::calendarIcon, 16, 1.7, jot::soft)
                    .frame(34, 34)
                    .background(Shape::roundedRect(7).fill(jot::panelFill));
    std::vector<View> titleLine{words(e.title, 12.5, Font::semibold, jot::bright).lineLimit(1)};
    if (e.isManual)
      titleLine.push_back(kitChip(words("Halvo only", 10, Font::medium, jot::faint), ChipStyle{14, 4, 4, 3.5, 1}, std::nullopt, Palette::wash085)
                              .help("Saved in Halvo. Grant Calendar access and new events go to your real calendar."));
    View time = Text(timeLabel(e, at, live, row.calendar, row.locale))
                    .font(Font::system(10, live ? Font::semibold : Font::regular).monospacedDigit())
                    .foregroundColor(live ? jot::amber : jot::soft);
    std::vector<View> items{tile, VStack(HAlign::leading, 1, {HStack(VAlign::center, 6, std::move(titleLine)), time}),
                            Spacer(4)};
    if (e.isManual || (e.ekID && e.ekDeletable))
      items.push_back(View(DestructiveIconButton{jot::trashIcon, 28, hover, e.isManual ? "Remove meeting" : "Delete event",
                                                 [row] { row.remove(); }})
                          .accessibilityLabel(e.isManual ? "Remove meeting" : "Delete event"));
    if (!e.joinURL) {
      if (row.onEdit) items.push_back(icon(jot::chevronRightIcon, 14, 2, hover ? jot::soft : jot::faint));
    } else {
      if (row.onEdit && hover) items.push_back(icon(jot::chevronRightIcon, 14, 2, jot::soft));
      items.push_back(View(AmberPill{"Join", std::nullopt, "Join the meeting", false, [row] {
                        if (row.meetings->openURL) row.meetings->openURL(*row.event.joinURL);
                      }}).accessibilityLabel("Join"));
    }
    View body = HStack(VAlign::center, 11, std::move(items))
                    .padding(Edge::horizontal, 11)
                    .padding(Edge::vertical, 8)
                    .background(Shape::roundedRect(9).fill(live ? Palette::wash06 : Palette::wash04))
                    .overlay(Shape::roundedRect(1).fill(e.color).frame(2, std::nullopt).padding(Edge::vertical, 8),
                             Alignment::leading())
                    // The whole rectangle takes the tap, its rounded corners too.
                    .contentShape(Shape::rect());
    body = kitHover(body, true, false, [hovering](bool in) { withoutAnimation([&] { hovering.set(in); }); });
    if (row.onEdit) body = body.onTapGesture(row.onEdit);
    return body;
  });
}

// ---- the segment's state

std::shared_ptr<MeetingsSegmentModel> MeetingsSegmentModel::make(Services services) {
  return std::shared_ptr<MeetingsSegmentModel>(new MeetingsSegmentModel(std::move(services)));
}

std::optional<MeetingManager::EventInfo> MeetingsSegmentModel::editingEvent() const {
  const auto& c = composer.get();
  if (c.kind != Composer::Kind::editing) return std::nullopt;
  for (const auto& e : s_.meetings->upcomingEvents.get())
    if (e.id == c.id) return e;
  return std::nullopt;
}

void MeetingsSegmentModel::pin(bool on) const {
  if (auto vm = s_.vm.lock()) vm->pinnedOpen = on;
}

void MeetingsSegmentModel::setComposer(Composer c) {
  if (composer.peek() == c) return;
  jot::animated([&] {
    composer.set(std::move(c));
    editRefusal.set(std::nullopt);
  });
  pin(composer.peek().kind != Composer::Kind::closed);
}

void MeetingsSegmentModel::toggleComposer() {
  setComposer(composer.peek().kind == Composer::Kind::closed ? Composer::adding() : Composer::closed());
}

void MeetingsSegmentModel::edit(const MeetingManager::EventInfo& e) {
  if (editable(e)) setComposer(Composer::editing(e.id));
}

void MeetingsSegmentModel::saveNew(const std::string& title, double start, std::int64_t minutes,
                                   const std::optional<std::string>& link) {
  // Into a calendar when one takes it, else a Halvo-only meeting; a stated model refuses.
  s_.meetings->addMeeting(title, start, minutes, link);
  setComposer(Composer::closed());
}

void MeetingsSegmentModel::saveEdit(const MeetingManager::EventInfo& e, const std::string& title, double start,
                                    std::int64_t minutes, const std::optional<std::string>& link) {
  const auto uuid = e.isManual ? platform::Uuid::parse(e.id) : std::nullopt;
  if (uuid) {
    s_.meetings->changeManualMeeting(*uuid, title, start, minutes, link);
  } else if (e.ekID && !s_.meetings->changeEvent(*e.ekID, e.start, title, start, minutes, link)) {
    // The form stays open with what was typed, and says why nothing changed: closing it
    // would throw the typing away over a refusal the user never saw.
    editRefusal.set(CalendarWords::changeRefused);
    return;
  }
  setComposer(Composer::closed());
}

void MeetingsSegmentModel::openParloRecorder() {
  auto vm = s_.vm.lock();
  if (!vm) return;
  vm->setTab(NotchTab::parloRec);
  vm->switchToModuleSurface();
}

void MeetingsSegmentModel::disappeared() { pin(false); }

// ---- the segment's views

namespace {

View addCloseButton(const std::shared_ptr<MeetingsSegmentModel>& m) {
  const bool closed = m->composer.get().kind == Composer::Kind::closed;
  const Color ink = closed ? jot::soft : jot::bright;
  View label = kitChip(HStack(VAlign::center, 3,
                              {icon(closed ? jot::plusIcon : jot::crossIcon, 9, 2.4, ink), words(closed ? "Add" : "Close", 10, Font::semibold, ink)}),
                       jot::actionChip, std::nullopt);
  if (!closed) label = jot::withBar(label);
  return Button(label, [m] { m->toggleComposer(); })
      .buttonStyle(CapButtonStyle{7})
      .accessibilityLabel(closed ? "Add" : "Close")
      .id(ViewId("meetings-add"));
}

View parloButton(const std::shared_ptr<MeetingsSegmentModel>& m) {
  View label = HStack(VAlign::center, 8,
                      {icon(kMicIcon, 12, 2, jot::red), words("Record a meeting in Parlo", 11.5, Font::medium, jot::bright),
                       Spacer(0), icon(jot::chevronRightIcon, 10, 2, jot::faint)})
                   .padding(Edge::horizontal, 10)
                   .frame(FrameSpec().maxWidth(infinity).minHeight(32).maxHeight(32))
                   .background(Shape::roundedRect(7).fill(jot::dimFill))
                   .contentShape(Shape::roundedRect(7));
  return jot::plainButton(label, [m] { m->openParloRecorder(); })
      .help("Open the Parlo recording transport")
      .accessibilityLabel("Record a meeting in Parlo");
}

AddMeetingForm formFor(const std::shared_ptr<MeetingsSegmentModel>& m, std::optional<MeetingManager::EventInfo> initial) {
  const auto& s = m->services();
  AddMeetingForm form;
  form.initial = std::move(initial);
  form.now = s.now;
  form.calendar = s.calendar;
  form.locale = s.locale;
  return form;
}

View composerView(const std::shared_ptr<MeetingsSegmentModel>& m) {
  const auto transition = Transition::opacity().combined(moveTransition(Edge::top));
  if (const auto edited = m->editingEvent()) {
    AddMeetingForm form = formFor(m, *edited);
    form.onAdd = [m, e = *edited](const std::string& title, double start, std::int64_t minutes,
                                  const std::optional<std::string>& link) { m->saveEdit(e, title, start, minutes, link); };
    std::vector<View> column{View(form).id(ViewId("meeting-form:" + edited->id))};
    if (const auto& refusal = m->editRefusal.get())
      column.push_back(words(*refusal, 9.5, Font::regular, jot::red).fixedSize(false, true).padding(Edge::horizontal, 2));
    return VStack(HAlign::leading, 6, std::move(column)).transition(transition);
  }
  if (m->composer.get().kind != Composer::Kind::adding) return EmptyView();
  AddMeetingForm form = formFor(m, std::nullopt);
  form.onAdd = [m](const std::string& title, double start, std::int64_t minutes, const std::optional<std::string>& link) {
    m->saveNew(title, start, minutes, link);
  };
  const bool granted = m->meetings().calendarAccess.get() == MeetingManager::CalendarAccess::granted;
  return VStack(HAlign::leading, 6,
                {View(form).id(ViewId("meeting-form:new")),
                 words(granted ? "Saves to your calendar and syncs everywhere."
                               : "No Calendar access, so this saves in Halvo only. Grant it in Settings, under "
                                 "Permissions, and new events go to your real calendar.",
                       9.5, Font::regular, jot::faint)
                     .fixedSize(false, true)
                     .padding(Edge::horizontal, 2)})
      .transition(transition);
}

View eventList(const std::shared_ptr<MeetingsSegmentModel>& m) {
  const auto& s = m->services();
  const auto& events = m->meetings().upcomingEvents.get();
  if (events.empty()) {
    if (m->meetings().calendarAccess.get() == MeetingManager::CalendarAccess::granted)
      return VStack(HAlign::center, 6, {meetingsEmptyState()}).frame(FrameSpec().maxWidth(infinity).maxHeight(infinity));
    return View(CalendarAccessNudge{s.meetings});
  }
  std::vector<View> rows;
  for (const auto& e : events) {
    std::function<void()> onEdit;
    if (MeetingsSegmentModel::editable(e)) onEdit = [m, e] { m->edit(e); };
    rows.push_back(View(EventRow{s.meetings, e, std::move(onEdit), s.calendar, s.locale}).id(ViewId("meeting:" + e.id)));
  }
  return ScrollView(LazyVStack(HAlign::center, 5, std::move(rows)).padding(Edge::bottom, 4).frame(FrameSpec().maxWidth(infinity)));
}

}  // namespace

View MeetingsSegment::body(Ctx& ctx) const {
  auto m = ctx.object<MeetingsSegmentModel>("segment", [this] { return MeetingsSegmentModel::make(services); });
  const auto& events = m->meetings().upcomingEvents.get();
  std::optional<std::int64_t> count;
  if (!events.empty()) count = static_cast<std::int64_t>(events.size());
  std::vector<View> column{View(SectionLabel{"Upcoming", count, [m] { return addCloseButton(m); }})};
  if (m->parloInstalled()) column.push_back(parloButton(m));
  column.push_back(composerView(m));
  column.push_back(eventList(m));
  return VStack(HAlign::center, 7, std::move(column))
      .frame(FrameSpec().maxWidth(infinity).maxHeight(infinity).alignment(Alignment::top()))
      .onDisappear([m] { m->disappeared(); })
      .accessibilityElement(AccessibilityChildren::contain);
}

}  // namespace halvo
