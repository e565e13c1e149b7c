/*
 * Draws a calendar module that switches between the modes "List" and "Month", and carries out the
 * model behind it. List hands its space to the view built by the upcoming hook; Month shows the
 * access panel, an editing form, or the month grid beside the picked day's events. The module's
 * model deals with the mode and the subscriptions, while the picked day, shown month, marks,
 * events and draft live in the page model it wraps. A click goes from the view to one of these two
 * models, and the next draw reads the published values back. Times travel as seconds since the
 * epoch and become a Date only for calendar arithmetic and text.
 */
#include "features/calendar/screens/CalendarView.hpp"

#include <chrono>

#include "kit/controls/Buttons.hpp"
#include "kit/controls/Chips.hpp"
#include "kit/controls/ConfirmPill.hpp"
#include "kit/controls/HalvoButton.hpp"
#include "kit/controls/LineIcon.hpp"
#include "kit/controls/MonthGrid.hpp"
#include "kit/controls/PressStyle.hpp"
#include "kit/controls/TimeField.hpp"
#include "kit/controls/ValueControls.hpp"
#include "kit/Glyph.hpp"
#include "kit/style/HalvoType.hpp"
#include "kit/style/Palette.hpp"
#include "kit/style/StyledText.hpp"
#include "notch/NotchViewModel.hpp"
#include "platform/PropertyList.hpp"
#include "platform/UserDefaults.hpp"
#include "settingkeys/SettingKeys.hpp"
#include "ui/Controls.hpp"
#include "ui/EdgeMove.hpp"
#include "ui/Text.hpp"

namespace halvo {

using namespace ui;
using W = HalvoType::Weight;

namespace {

constexpr PaletteColor kTextSecondary = Palette::normalInk;
// The month grid's muted ink.
constexpr PaletteColor kGridMuted = Palette::faintInk;
// Heights, in points, of a day cell and of the square its number sits in.
constexpr double kCellHeight = 26;
constexpr double kDaySquare = 24;
// The kit's calendar outline, drawn by the line icon.
const std::vector<std::string> kCalendarIconPaths{"M8 2v4", "M16 2v4", "M3 6h18v15a1 1 0 0 1-1 1H4a1 1 0 0 1-1-1z", "M3 10h18"};

// The cast cuts toward zero whatever is finer than Date's own tick, so a value sent through both
// conversions may come back very slightly different. Compare days or months through their starts,
// as the code below does, not through raw seconds.
Date calendarViewDateOf(double at) { return Date(std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(at))); }
double calendarViewSecondsOf(Date d) { return std::chrono::duration<double>(d.time_since_epoch()).count(); }

View calendarViewStyled(const std::string& text, double size, W weight, PaletteColor ink) {
  return styledText(text, textStyle(size, weight, 1.0, 0, ink));
}

// The inset is given twice, once for each side, so the text stays centred in the capsule. The
// content shape makes the whole capsule take the click, not just the letters, and the title is
// also what accessibility reads.
View pill(const std::string& title, double inset, double height, std::function<void()> action) {
  return Button(kitChip(calendarViewStyled(title, 10, W::semibold, kTextSecondary), ChipStyle{height, inset, inset, std::nullopt},
                        Color(Palette::fillSoft))
                    .contentShape(Shape::capsule()),
                std::move(action))
      .buttonStyle(NoPressStyle{})
      .accessibilityLabel(title);
}

// A month step: a chevron on a small filled circle.
View monthChevron(const char* path, const char* label, std::function<void()> action) {
  // Both directions pass the same left chevron here, because the arrow that tells them apart is
  // the path drawn in the face set below. The label is what names the direction.
  GlyphButton step{Glyph::chevronLeft, label, 22, Font::medium, Color(kTextSecondary), std::nullopt, 22, Shape::circle(),
                   std::nullopt, std::move(action)};
  step.help = "";
  step.face = View(LucideIcon{{path}, 11, 2.2}).frame(22, 22).background(View(Shape::circle().fill(Color(Palette::fillSoft))));
  return View(step);
}

}  // namespace

// An event can be changed when it is a manual meeting or carries an ekID. With neither, the row is
// still drawn, but its button is disabled and its help text is empty.
View ModuleDayRow::body(Ctx&) const {
  const bool canEdit = event.isManual || event.ekID.has_value();
  HalvoType time;
  time.size = 10;
  time.numerals = HalvoType::Numerals::tabular;
  time.ink = kGridMuted;
  // The fixed 52 point time column makes the titles of all rows start at the same place, whether
  // the time reads "All-day" or a clock time. The title is held to one line, and the last spacer
  // stretches the row so that its empty right side is hovered and clicked too.
  View label = HStack(VAlign::center, 8,
                      {Shape::circle().fill(event.color).frame(6, 6),
                       time.apply(Text(event.isAllDay ? "All-day" : formatShortTime(calendarViewDateOf(event.start), GridCalendar::current(), {})))
                           .frame(52, std::nullopt, Alignment::leading()),
                       calendarViewStyled(event.title, 11.5, W::medium, Palette::strongInk).lineLimit(1), Spacer(0)})
                   .padding(EdgeInsets{6, 7, 6, 7})
                   .modifier(HoverFillRow{})
                   .contentShape(Shape::roundedRect(7));
  // A row that cannot be changed stays a button, one that cannot be pressed and says nothing.
  return Button(label, onEdit).buttonStyle(NoPressStyle{}).disabled(!canEdit).help(canEdit ? "Edit this event" : "");
}

// Lays out one month from plain values and keeps no state of its own: a click only calls onPick
// with the day's time in seconds, and the highlight moves when the owner draws the grid again with
// a new pickedDay.
View CalendarMonthGrid::body(Ctx&) const {
  const auto cal = GridCalendar::current();
  const Date month = startOfMonth(calendarViewDateOf(shownMonth), cal);
  const bool sameMonthAsNow = startOfMonth(calendarViewDateOf(now), cal) == month;
  const bool pickedInMonth = startOfMonth(calendarViewDateOf(pickedDay), cal) == month;
  // The value -1 stands for "not in this month" and matches no cell. With now on 14 May and June
  // shown, today is -1, so 14 June is not painted as today; the picked day is guarded in the same
  // way.
  const int today = sameMonthAsNow ? cal.dayOfMonth(calendarViewDateOf(now)) : -1;
  const int picked = pickedInMonth ? cal.dayOfMonth(calendarViewDateOf(pickedDay)) : -1;

  std::vector<View> header;
  for (const auto& symbol : cal.weekdaySymbols())
    header.push_back(calendarViewStyled(symbol, 10, W::medium, kGridMuted).frame(FrameSpec().maxWidth(infinity)));
  std::vector<View> rows;
  for (const auto& week : monthRows(month, cal)) {
    std::vector<View> cells;
    for (int day : week) {
      // A zero in a week is a place with no day of this month. The empty cell has the same frame
      // as a real one, so the days after it stay under their weekday: a month that begins in the
      // third column has two of these first.
      if (day == 0) {
        cells.push_back(Shape::rect().fill(Palette::clear).frame(FrameSpec().minWidth(10).maxWidth(infinity).minHeight(kCellHeight).maxHeight(kCellHeight)));
        continue;
      }
      const bool isToday = day == today, isSelected = day == picked, isMarked = marked.contains(day);
      HalvoType t;
      t.size = 11;
      t.weight = isToday || isSelected ? W::semibold : W::regular;
      t.numerals = HalvoType::Numerals::tabular;
      // Today wins over the selection in both ink and fill. If the 14th is today and also picked,
      // it is drawn amber, and only another picked day gets the soft fill.
      t.ink = isToday ? Palette::amberInk : isSelected ? Palette::strongInk : kTextSecondary;
      const Shape square = Shape::roundedRect(6);
      const PaletteColor fill = isToday ? Palette::amber : isSelected ? Palette::fillSoft : Palette::fillSoft.opacity(0);
      View number = t.apply(Text(cal.dayNumber(day))).frame(kDaySquare, kDaySquare).background(square.fill(Color(fill)));
      // The dot is drawn for each day and made transparent when there is nothing to mark, so a day
      // gaining or losing events moves nothing. Today shows no dot even when it has events.
      View marker = Shape::circle()
                        .fill(Color(isMarked && !isToday ? kGridMuted : kGridMuted.opacity(0)))
                        .frame(3.5, 3.5)
                        .offset(0, 1);
      View label = ZStack(Alignment::bottom(), {number, marker})
                       .frame(FrameSpec().minWidth(10).maxWidth(infinity).minHeight(kCellHeight).maxHeight(kCellHeight))
                       .contentShape(Shape::rect());
      // A day the calendar cannot build picks nothing.
      const std::optional<Date> date = cal.dayInMonth(month, day);
      // The date is copied into the click handler along with the callback, so the button does not
      // depend on this loop's variables or on the grid value after the draw. When no date could be
      // built, the accessibility label falls back to the bare day number.
      cells.push_back(Button(label, [pick = onPick, date] {
                        if (pick && date) pick(calendarViewSecondsOf(*date));
                      })
                          .buttonStyle(NoPressStyle{})
                          .accessibilityLabel(date ? cal.fullDate(*date) : cal.dayNumber(day))
                          .id(ViewId(std::string("day-").append(std::to_string(day)))));
    }
    // A short last row keeps the columns: the rest of its width stays empty, with no cells.
    for (std::size_t i = cells.size(); i < 7; ++i)
      cells.push_back(Shape::rect().fill(Palette::clear).frame(FrameSpec().minWidth(10).maxWidth(infinity).minHeight(kCellHeight).maxHeight(kCellHeight)).allowsHitTesting(false));
    rows.push_back(HStack(VAlign::center, 2, std::move(cells)));
  }
  return VStack(HAlign::center, 5, {HStack(VAlign::center, 0, std::move(header)), VStack(HAlign::center, 3, std::move(rows))})
      .padding(Edge::horizontal, 2);
}

// Picks the texts from three facts: access denied, the last request failed, and access restricted.
// The order of the branches matters: a restriction is explained first, whatever the other two say,
// and a failed request gets its own text only when access is not also denied.
CalendarNudgeWords calendarNudgeWords(MeetingManager& meetings) {
  const bool denied = meetings.calendarAccess.get() == MeetingManager::CalendarAccess::denied;
  const bool failed = meetings.accessRequestFailed.get();
  CalendarNudgeWords w;
  w.heading = denied ? "Calendar access needed" : "See your calendar here";
  if (meetings.accessRestricted()) {
    w.explanation =
        "macOS is blocking Calendar access with a restriction (Screen Time's Content & Privacy, or a device profile), so "
        "it never even shows the prompt. Lift the restriction and Halvo can ask.";
  } else if (failed && !denied) {
    w.explanation =
        "macOS didn't grant access (sometimes the prompt never appears). Flip Halvo on under Privacy & Security → "
        "Calendars; a Mac restart clears a stuck prompt.";
    // The system's own message is added in this branch alone, and only when it is there and not
    // empty, so the text never ends in a pair of empty quotes.
    if (const auto& error = meetings.accessRequestError.get(); error && !error->empty()) {
      w.explanation += " macOS said: \"";
      w.explanation += *error;
      w.explanation += "\"";
    }
  } else if (denied) {
    w.explanation = "Grant Calendar access to fill this view with your events. You can still add meetings manually with +.";
  } else {
    w.explanation = "Halvo shows your month and meetings from Apple Calendar. Everything stays on this Mac.";
  }
  // One flag decides the button's words here, and its colour and action in the panel, so all three
  // agree. After a denial or a failed request the button leads to the privacy settings instead of
  // asking again.
  w.warns = denied || failed;
  w.button = w.warns ? "Open Privacy Settings →" : "Turn on Calendar access";
  return w;
}

View CalendarAccessNudge::body(Ctx&) const {
  const auto words = calendarNudgeWords(*meetings);
  // The button holds the meetings weakly, so a view left over on screen does not keep them alive,
  // and a press after they are gone does nothing. The warning flag is copied, so the press does
  // what the button's words said when it was drawn.
  std::weak_ptr<MeetingManager> weak = meetings;
  auto action = [weak, warns = words.warns] {
    auto m = weak.lock();
    if (!m) return;
    if (warns)
      m->openCalendarPrivacySettings();
    else
      m->requestAccess();
  };
  View button = Button(calendarViewStyled(words.button, 10.5, W::semibold, words.warns ? Palette::warningOrange : Palette::amber).fixedSize(),
                       std::move(action))
                    .buttonStyle(NoPressStyle{});
  auto centredLines = [](View text) {
    return text.multilineTextAlignment(TextAlignment::center).fixedSize(false, true).frame(FrameSpec().maxWidth(280));
  };
  std::vector<View> column{Spacer(), View(LucideIcon{kCalendarIconPaths, 22, 1.6}).foregroundColor(Color(kGridMuted)),
                           calendarViewStyled(words.heading, 12.5, W::semibold, kTextSecondary),
                           centredLines(calendarViewStyled(words.explanation, 10.5, W::regular, kGridMuted)),
                           button.padding(Edge::top, 2)};
  // No pane answers the button on this desktop: the panel says so under it.
  if (words.warns && meetings->privacySettingsUnopened.get())
    column.push_back(centredLines(calendarViewStyled(MeetingManager::privacyUnopenedSentence, 10, W::regular, kGridMuted)));
  column.push_back(Spacer());
  return VStack(HAlign::center, 6, std::move(column)).frame(FrameSpec().maxWidth(infinity).maxHeight(infinity));
}

// The page model is made without the defaults, so it neither reads nor stores a view of its own;
// the mode of this module is kept under a separate key.
CalendarViewModel::CalendarViewModel(std::shared_ptr<MeetingManager> meetings, std::function<double()> now,
                                     platform::UserDefaults* defaults)
    : page_(std::make_shared<CalendarScreenModel>(std::move(meetings), std::move(now))), defaults_(defaults) {
  // This module connects to calendar changes itself in appeared(). Leaving the page model's own
  // connection in place would reload the month twice for one change, and would go on reloading
  // while the module is off screen.
  page_->ignoreCalendarChanges();
  // Without defaults the mode keeps its initial value and nothing is watched; setMode then changes
  // it directly.
  if (!defaults_) return;
  mode = storedMode();
  // The mode is the stored value itself: a switch in another notch's module (or a write
  // from outside) shows here too.
  modeStored_ = defaults_->changed().connect([this](const std::string& key) {
    if (key == Settings::calendarViewModeKey) modeBecame(storedMode());
  });
}

// Call it only when there are defaults, since the pointer is used unchecked; both callers run
// after the constructor's test. With nothing stored the mode is "List".
std::string CalendarViewModel::storedMode() const {
  return defaults_->stringForKey(Settings::calendarViewModeKey).value_or("List");
}

// With defaults, this only stores the choice. The mode itself changes when the handler connected
// in the constructor hears of the write, so a click here and a write from elsewhere take the same
// path through modeBecame.
void CalendarViewModel::setMode(const std::string& m) {
  if (defaults_)
    defaults_->set(Settings::calendarViewModeKey, platform::PlistValue(m));
  else
    modeBecame(m);
}

// An equal value returns at once, so storing "Month" again reads nothing. Only the step into
// "Month" reloads, because the list does not use the page's marks or day events.
void CalendarViewModel::modeBecame(const std::string& m) {
  if (m == mode.peek()) return;
  mode = m;
  if (m == "Month") page_->reloadMonthAndDay();
}

// The connection lasts only while the module is on screen. The reload at the end catches up with
// calendar changes that came while nobody was listening.
void CalendarViewModel::appeared() {
  calendarsChanged_ = page_->meetings()->calendarsChanged.connect([this] {
    if (mode.peek() == "Month") page_->reloadMonthAndDay();
  });
  if (mode.peek() == "Month") page_->reloadMonthAndDay();
}

// The form is not closed here: only the hold on the notch ends. A draft in progress is therefore
// still there when the module is shown again, and the next draw hands the notch to holdOn once
// more.
void CalendarViewModel::disappeared() {
  calendarsChanged_.reset();
  page_->letGo();
}

// Order matters: the draft is filled before writeDraft, which takes the start, the length and the
// event being changed from it and only the title and link from its arguments. The picked day and
// month move only after the write has succeeded.
void CalendarViewModel::saveFromForm(const std::string& title, double start, std::int64_t minutes,
                                     const std::optional<std::string>& link) {
  // Starting from a copy of the current draft keeps the event being edited in it; a draft built
  // afresh would turn a change into a new meeting.
  auto d = page_->draft.peek();
  d.title = title;
  d.start = start;
  d.minutes = minutes;
  d.link = link.value_or("");
  page_->draft = std::move(d);
  // The form trimmed the title by its own rule and resolved the link: they go on as handed,
  // so nothing the form accepted is dropped here.
  if (!page_->formOpen.peek() || !page_->writeDraft(title, link)) return;  // refused: the form stays with its sentence
  page_->closeForm();
  // The day and month of the new start, then its month's marks and its day's events.
  page_->pickedDay = start;
  // The month is set directly and not through monthChanged, so the single reload below covers both
  // marks and events. A meeting saved from May for 3 June leaves the grid on June with the 3rd
  // picked.
  page_->shownMonth = calendarViewSecondsOf(startOfMonth(calendarViewDateOf(start), GridCalendar::current()));
  page_->reloadMonthAndDay();
}

// The picked day becomes the present moment, not midnight; the code that compares it goes by day
// or month. The picked day is set before reloadDay, which asks for the events of whatever day is
// picked then.
void CalendarViewModel::showToday() {
  const double now = page_->now();
  page_->pickedDay = now;
  page_->monthChanged(calendarViewSecondsOf(startOfMonth(calendarViewDateOf(now), GridCalendar::current())));
  page_->reloadDay();
}

// Counts from the first of the shown month, so a step never starts on a 31st that the next month
// lacks. The picked day moves too: to now when the step lands on the current month, otherwise to
// the first. With now on 14 May, going back from June picks the 14th, and going on from June picks
// 1 July.
void CalendarViewModel::shiftMonth(int by) {
  const auto cal = GridCalendar::current();
  // A month the calendar cannot reach changes and reads nothing.
  const auto moved = cal.addMonths(startOfMonth(calendarViewDateOf(page_->shownMonth.peek()), cal), by);
  if (!moved) return;
  const Date month = *moved;
  const double now = page_->now();
  const bool current = month == startOfMonth(calendarViewDateOf(now), cal);
  // Marks first, then the selected day's events.
  page_->monthChanged(calendarViewSecondsOf(month));
  page_->pickDay(current ? now : calendarViewSecondsOf(month));
}

double CalendarViewModel::newEventStart() const {
  const double now = page_->now(), day = page_->pickedDay.peek();
  // Day starts are compared because the picked day may hold any time of its day. If it is today's
  // midnight and now is 10:20, both have the same day start, so the meeting begins kTodayStartLead
  // after 10:20; for another day the draft's default start is used.
  if (CalendarDay::dayStart(day) == CalendarDay::dayStart(now)) return now + kTodayStartLead;
  return MeetingDraft::defaultStart(day, now);
}

void CalendarViewModel::openAddForm() { page_->newMeetingAt(newEventStart()); }

View CalendarView::body(Ctx& ctx) const {
  // The model is kept under this key across redraws, and makeModel supplies it. Handlers below
  // capture the shared pointer, so what they call lives as long as they do.
  auto vm = ctx.object<CalendarViewModel>("model", makeModel);
  auto page = vm->page();
  page->holdOn(ctx.envObjectPtr<NotchViewModel>());
  auto& meetings = *page->meetings();
  const bool month = vm->mode.get() == "Month";
  const bool granted = meetings.calendarAccess.get() == MeetingManager::CalendarAccess::granted;
  const bool formOpen = page->formOpen.get();
  const double now = page->now();
  const auto cal = GridCalendar::current();

  // Any stored text other than "Month" reads as "List", so one of the two segments is always
  // selected, and the body below makes the same choice.
  Binding<std::string> modeBinding([vm] { return vm->mode.get() == "Month" ? std::string("Month") : std::string("List"); },
                                   [vm](std::string m) { vm->setMode(std::move(m)); }, &vm->mode);
  std::vector<View> header{View(HalvoSeg{{"List", "Month"}, modeBinding, 11}).fixedSize(), Spacer()};
  // The list names the current month with no way to step. An open form replaces the month steps
  // with Cancel, so the month cannot be changed from the header under a half-filled draft.
  if (!month) {
    header.push_back(calendarViewStyled(cal.monthTitle(startOfMonth(calendarViewDateOf(now), cal)), 11, W::semibold, kTextSecondary));
  } else if (formOpen) {
    header.push_back(pill("Cancel", 10, 22, [page] { withAnimation(Animation::easeOut(0.14), [&] { page->closeForm(); }); }));
  } else {
    std::vector<View> nav;
    const Date shown = startOfMonth(calendarViewDateOf(page->shownMonth.get()), cal);
    const bool awayFromNow = shown != startOfMonth(calendarViewDateOf(now), cal);
    if (awayFromNow) {
      nav.push_back(pill("Today", 8, 20, [vm] { vm->showToday(); }));
      nav.push_back(Spacer(4).frame(4, std::nullopt));
    }
    nav.push_back(monthChevron("M15 18l-6-6 6-6", "Previous month", [vm] { vm->shiftMonth(-1); }));
    // The minimum width keeps the chevrons in place while stepping, as long as the month's name
    // fits in 110 points; without it a short name would pull the next arrow away from the pointer.
    nav.push_back(calendarViewStyled(cal.monthTitle(shown), 11, W::semibold, kTextSecondary).frame(FrameSpec().minWidth(110)));
    nav.push_back(monthChevron("M9 18l6-6-6-6", "Next month", [vm] { vm->shiftMonth(1); }));
    // Adding is offered only with calendar access granted. Without it the area below shows the
    // access panel, which has no room for the form.
    if (granted)
      nav.push_back(Button(calendarViewStyled("+ Add event", 10.5, W::regular, kTextSecondary)
                               .lineLimit(1)
                               .fixedSize()
                               .padding(Edge::horizontal, 8)
                               .frame(std::nullopt, 24)
                               .contentShape(Shape::rect()),
                           [vm] { withAnimation(Animation::easeOut(0.14), [&] { vm->openAddForm(); }); })
                        .buttonStyle(NoPressStyle{})
                        .help("New event on the selected day (syncs to all your devices)")
                        .accessibilityLabel("Add event"));
    // "Today" comes and goes with the quick ease as the month leaves or enters the current one.
    header.push_back(HStack(VAlign::center, 2, std::move(nav)).animation(Animation::easeOut(0.14), awayFromNow));
  }
  std::vector<View> parts{HStack(VAlign::center, 6, std::move(header))};

  Binding<MeetingDraft> draft([page] { return page->draft.get(); }, [page](MeetingDraft d) { page->draft = std::move(d); },
                              page.get());
  // A function and not a ready view, so the form is built only in the one branch that shows it,
  // when no meetingForm hook is set.
  auto form = [&] {
    return View(MeetingForm{draft, page->failure.get(), granted, [page] { return page->now(); }, [page] { page->closeForm(); },
                            [page] { page->saveDraft(); }, [page] { page->deleteDraftEvent(); }});
  };
  // The first branch that fits wins: the list, then the access panel, then the hooked editor, then
  // the built-in form, and the grid last. Access is tested before the form, so an open form is not
  // shown while access is not granted.
  if (!month) {
    if (vm->upcoming) parts.push_back(vm->upcoming(ctx.envObjectPtr<NotchViewModel>()));
  } else if (!granted) {
    parts.push_back(View(CalendarAccessNudge{page->meetings()}));
  } else if (formOpen && vm->meetingForm) {
    // The month's own editor: the failure, the all-day note, the meetings form, then Delete.
    const MeetingDraft d = page->draft.get();
    std::vector<View> edit;
    if (page->failure.get())
      edit.push_back(calendarViewStyled(CalendarWords::changeRefused, 10.5, W::regular, Palette::warningOrange).fixedSize(false, true));
    if (d.editing && d.editing->isAllDay)
      edit.push_back(calendarViewStyled("All-day event: the title and day apply, the time is ignored.", 10, W::regular, kGridMuted)
                         .fixedSize(false, true));
    // The save handler is given to a view built outside this function, so it holds the model
    // weakly. A save that arrives after the model is gone is dropped.
    std::weak_ptr<CalendarViewModel> weakVM = vm;
    // The id follows what is being edited, "edit:" with the event's id, or "add". Moving from one
    // event to another thus gives the editor a new identity, so fields typed for the first are not
    // carried into the second.
    edit.push_back(vm->meetingForm(d.editing, d.start,
                                   [weakVM](const std::string& title, double start, std::int64_t minutes,
                                            const std::optional<std::string>& link) {
                                     if (auto v = weakVM.lock()) withAnimation(Animation::easeOut(0.14), [&] {
                                       v->saveFromForm(title, start, minutes, link);
                                     });
                                   })
                       .id(ViewId(d.editing ? "edit:" + d.editing->id : std::string("add"))));
    // Delete appears only for an event that already exists, since a new draft has nothing to
    // remove. The pill is given a second question to ask, and the deletion sits in its action.
    if (d.editing)
      edit.push_back(HStack(VAlign::center, 0,
                            {Spacer(), View(ConfirmPill{"Delete event", "Delete for real?", [page] {
                                         withAnimation(Animation::easeOut(0.14), [&] { page->deleteDraftEvent(); });
                                       }}).fixedSize(),
                             Spacer()}));
    edit.push_back(Spacer(0));
    parts.push_back(VStack(HAlign::leading, 6, std::move(edit))
                        .frame(FrameSpec().maxWidth(infinity).maxHeight(infinity).alignment(Alignment::topLeading()))
                        .transition(Transition::opacity().combined(moveTransition(Edge::top))));
  } else if (formOpen) {
    parts.push_back(form().transition(Transition::opacity().combined(moveTransition(Edge::top))));
  } else {
    // The grid gets the values as they are at this draw. A click goes to pickDay on the page, and
    // the new highlight and events come back through the published values.
    CalendarMonthGrid grid{page->shownMonth.get(), page->pickedDay.get(), now, page->marked.get(),
                           [page](double day) { page->pickDay(day); }};
    const auto& events = page->dayEvents.get();
    std::vector<View> headingRow{calendarViewStyled(dayTitle(page->pickedDay.get(), now), 10, W::medium, kGridMuted), Spacer(4)};
    // The hint is left out on an empty day, where there is nothing to click.
    if (!events.empty()) headingRow.push_back(calendarViewStyled("click an event to edit", 9, W::regular, kGridMuted).lineLimit(1).fixedSize());
    std::vector<View> day{HStack(VAlign::center, 6, std::move(headingRow)).padding(Edge::leading, 2)};
    if (events.empty()) {
      day.push_back(VStack(HAlign::center, 5,
                           {Spacer(), View(LucideIcon{kCalendarIconPaths, 18, 1.6}).foregroundColor(Color(kGridMuted)),
                            calendarViewStyled("No events", 10.5, W::regular, kGridMuted), Spacer()})
                        .frame(FrameSpec().maxWidth(infinity).minHeight(120)));
    } else {
      std::vector<View> rows;
      // Each row copies its event into the handler, so a click edits the event that was drawn even
      // if the list is replaced meanwhile. The event's id, not its place in the list, identifies
      // the row, so a reload that adds one above does not mix rows up.
      for (const auto& e : events) rows.push_back(View(ModuleDayRow{e, [page, e] { withAnimation(Animation::easeOut(0.14), [&] { page->edit(e); }); }})
                           .id(ViewId(e.id)));
      day.push_back(ScrollView(VStack(HAlign::leading, 5, std::move(rows)).padding(Edge::bottom, 4)));
    }
    // The day column is fixed at 198 points and the grid takes the remaining width, so long titles
    // cannot squeeze the cells.
    parts.push_back(HStack(VAlign::top, 12,
                           {View(grid).frame(FrameSpec().maxWidth(infinity)).id(ViewId("month-grid")),
                            Shape::rect().fill(Color(Palette::wash085)).frame(1, std::nullopt).frame(FrameSpec().maxHeight(infinity)),
                            VStack(HAlign::leading, 6, std::move(day)).frame(198, std::nullopt, Alignment::topLeading())})
                        .frame(FrameSpec().maxWidth(infinity).alignment(Alignment::topLeading())));
  }
  // Appearing and disappearing are a pair: the first connects to calendar changes and the second
  // drops that connection and lets the notch go. Both stay on the outer stack, so switching mode
  // or opening the form inside it does not trigger them.
  return VStack(HAlign::leading, 8, std::move(parts))
      .frame(FrameSpec().maxWidth(infinity).maxHeight(infinity).alignment(Alignment::top()))
      .onAppear([vm] { vm->appeared(); })
      .onDisappear([vm] { vm->disappeared(); });
}

}  // namespace halvo
