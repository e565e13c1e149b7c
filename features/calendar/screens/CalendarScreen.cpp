/*
 * Draws the calendar page with its day, upcoming and month views and the meeting form, and holds
 * the model behind them. The manager supplies the data: its upcoming events feed the day and
 * upcoming views, while the month view draws marks and one day's events that the model asks for
 * and receives through callbacks. Presses go from the views into the model, which calls the
 * manager and then changes its published fields, and the page follows those. Answers can arrive
 * late, so the model checks that it still exists and still shows what was asked about. While the
 * form is open the model pins the notch open, and each way of closing the form gives that pin up.
 */
#include "features/calendar/screens/CalendarScreen.hpp"

#include <algorithm>
#include <chrono>

#include "features/calendar/CalendarDay.hpp"
#include "features/calendar/screens/DayParts.hpp"
#include "features/todos/TodoKit.hpp"
#include "kit/Glyph.hpp"
#include "kit/controls/Buttons.hpp"
#include "kit/controls/Chips.hpp"
#include "kit/controls/Choices.hpp"
#include "kit/controls/MonthGrid.hpp"
#include "kit/style/StyledText.hpp"
#include "platform/PropertyList.hpp"
#include "platform/UnicodeText.hpp"
#include "platform/UserDefaults.hpp"
#include "kit/controls/HalvoButton.hpp"
#include "kit/controls/KitHover.hpp"
#include "kit/layouts/FadingScroll.hpp"
#include "kit/layouts/ShelfLayouts.hpp"
#include "notch/ClosedLayout.hpp"
#include "kit/controls/PressStyle.hpp"
#include "kit/controls/Pills.hpp"
#include "kit/controls/SegmentPills.hpp"
#include "kit/controls/TextFields.hpp"
#include "kit/controls/TimeField.hpp"
#include "kit/style/HalvoType.hpp"
#include "kit/style/Palette.hpp"
#include "notch/NotchViewModel.hpp"
#include "platform/Log.hpp"
#include "platform/Uuid.hpp"
#include "settingkeys/SettingKeys.hpp"
#include "ui/LazyStack.hpp"
#include "ui/Text.hpp"

namespace halvo {

using namespace ui;
using W = HalvoType::Weight;

namespace {

// The page redraws this often, counted from its own build.
constexpr double kRedrawSeconds = 30;

// The line-height factor of 1.0 suits single-line labels; text that may wrap passes a larger one,
// as `note` does with 1.3.
View styled(const std::string& text, double size, W weight, PaletteColor ink, double lineHeight = 1.0) {
  return styledText(text, textStyle(size, weight, lineHeight, 0, ink));
}

// The width stays flexible while the height takes what the text needs, so a long sentence wraps
// instead of being cut short.
View note(const std::string& text, PaletteColor ink) {
  return styled(text, 11.5, W::regular, ink, 1.3).fixedSize(false, true);
}

// An event qualifies when there is something to write it back by: Halvo's own list or a calendar
// identifier. This is no promise that the calendar will accept the change; `writeDraft` handles a
// refusal.
bool editable(const MeetingManager::EventInfo& e) { return e.isManual || e.ekID.has_value(); }

// Turns whatever was stored under the view's key into words for the log line. Scalars print their
// value; for other kinds the name of the kind stands in.
std::string plainText(const platform::PlistValue& v) {
  if (const auto* text = v.asString()) return *text;
  if (auto b = v.asBool()) return *b ? "true" : "false";
  if (auto i = v.asInteger()) return std::to_string(*i);
  if (auto d = v.asDouble()) return std::to_string(*d);
  return std::string(platform::toString(v.kind()));
}

// Two instants of the same month give the same double, so callers may compare months with plain
// equality. The page does this to decide whether to offer "Today".
double startOfMonthOf(double at) {
  const Date d(std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(at)));
  return std::chrono::duration<double>(startOfMonth(d, GridCalendar::current()).time_since_epoch()).count();
}

// The cast drops the part of a second that is finer than the Date clock's tick, so a trip through
// `secondsOf` can differ from the original in its last digits.
Date dateOf(double at) { return Date(std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(at))); }
double secondsOf(Date d) { return std::chrono::duration<double>(d.time_since_epoch()).count(); }

// The bar and the dot draw the colour's legible tint: a dark calendar colour would vanish on black.
PaletteColor barColour(const MeetingManager::EventInfo& e) {
  // An event without a colour of its own is drawn from the secondary ink, which goes through the
  // same tint step.
  return Palette::legibleTint(e.colour ? e.colour->opacity(1) : Palette::inkSecondary.opacity(1));
}

}  // namespace

namespace {
// The shortest panel the lists are measured against, and what the page's header, its
// insets and the panel's chrome take of it (37 + 6 + 14 + 36 + 30 + 12), in points.
constexpr double kShortestPanel = 622;
constexpr double kPanelAboveLists = 135;
// The door's fixed height of 34 points plus the 8-point gap of the upcoming stack make up this
// number; change it together with either of them.
constexpr double kRecorderDoorRoom = 42;

// The module panel for the calendar's content need.
double calendarModulePanel() { return DS::Layout::modulePanelHeight(DS::Layout::tallModuleNeedsPt[0]); }

// The floor holds up to a module panel of 572 points, where 572 + 50 equals 622. Above that the
// list panel grows point for point.
double listPanelHeight(double modulePanelHeight) { return std::max(kShortestPanel, modulePanelHeight + 50); }
}  // namespace

// With a module panel of 600 the list panel is 650, which leaves 515 points for the list, or 473
// when the recorder door stands above it. At the shortest panel the two figures are 487 and 445.
double upcomingCeiling(double modulePanelHeight, bool recorderDoor) {
  return listPanelHeight(modulePanelHeight) - kPanelAboveLists - (recorderDoor ? kRecorderDoorRoom : 0);
}

// The month view never carries the recorder door, so nothing beyond the common header and insets
// comes off.
double monthCeiling(double modulePanelHeight) { return listPanelHeight(modulePanelHeight) - kPanelAboveLists; }

// Picks one sentence and one button for a page that lacks calendar access. The order of the cases
// matters: a restriction outranks a failed request, and a failed request outranks access still
// being unknown, or its error text would be hidden behind the first-time prompt. Granted access
// has no case of its own, so callers check for it first.
SurfaceState calendarAccessState(MeetingManager& meetings) {
  SurfaceState s{SurfaceState::Kind::needsPermission, Glyph::permission, "", std::nullopt};
  // The buttons may outlive the manager, so they hold it weakly and do nothing once it is gone.
  // The same happens with a manager that no shared_ptr owns, because its weak pointer is empty
  // from the start.
  std::weak_ptr<MeetingManager> weak = meetings.weak_from_this();
  auto openSettings = SurfaceState::Action{"Open Privacy Settings", [weak] {
                                             if (auto m = weak.lock()) m->openCalendarPrivacySettings();
                                           }};
  if (meetings.accessRestricted()) {
    s.sentence = "This Mac's restrictions keep Halvo from your calendars.";
    s.action = openSettings;
  } else if (meetings.accessRequestFailed.get()) {
    s.sentence = "macOS didn't give Halvo your calendars.";
    // The error text is optional; without it the sentence ends after the plain statement.
    if (const auto& error = meetings.accessRequestError.get()) {
      s.sentence += " macOS said: ";
      s.sentence += *error;
    }
    s.action = openSettings;
  } else if (meetings.calendarAccess.get() == MeetingManager::CalendarAccess::unknown) {
    // This is the one case whose button asks for access; the others lead to the privacy settings.
    s.sentence = "Halvo can't see your calendar yet.";
    s.action = SurfaceState::Action{"Turn on Calendar access", [weak] {
                                      if (auto m = weak.lock()) m->requestAccess();
                                    }};
  } else {
    s.sentence = "Halvo can't see your calendars.";
    s.action = openSettings;
  }
  // The settings button opened nothing on this desktop: the state says so in place of its sentence.
  if (s.action && s.action->title == openSettings.title && meetings.privacySettingsUnopened.get())
    s.sentence = MeetingManager::privacyUnopenedSentence;
  return s;
}

// These words are also what `setView` stores and `calendarModeFrom` reads back. Changing one makes
// an already stored choice unreadable.
std::string_view toString(CalendarMode mode) {
  switch (mode) {
    case CalendarMode::day:
      return "day";
    case CalendarMode::upcoming:
      return "upcoming";
    case CalendarMode::month:
      return "month";
  }
  // Reached only by a value outside the three enumerators; the switch has no default case that
  // would cover it.
  return "day";
}

// Matches by comparing with `toString`, so the two cannot drift apart in spelling, and case
// counts: "Month" gives nothing. A new mode has to be added to this list too, or its stored word
// would be reported as not a view.
std::optional<CalendarMode> calendarModeFrom(std::string_view text) {
  for (auto m : {CalendarMode::day, CalendarMode::upcoming, CalendarMode::month})
    if (toString(m) == text) return m;
  return std::nullopt;
}

// Restores the view in two steps: the current key decides whenever it holds anything, and the
// older key is consulted only when the current one is absent. Nothing is written back here; a
// migrated choice is stored once the user picks a different view.
CalendarScreenModel::CalendarScreenModel(std::shared_ptr<MeetingManager> meetings, std::function<double()> now,
                                         platform::UserDefaults* defaults)
    : meetings_(std::move(meetings)), now_(std::move(now)), defaults_(defaults) {
  calendarsChanged_ = meetings_->calendarsChanged.connect([this] { reloadMonthAndDay(); });
  // The clock is read once, so the picked day and the shown month belong to the same instant even
  // when midnight passes during construction.
  const double t = now_();
  pickedDay = t;
  shownMonth = startOfMonthOf(t);
  if (!defaults_) return;
  if (const auto stored = defaults_->object(Settings::calendarViewKey)) {
    // A stored value that is no text leaves this null and takes the same path as an unknown word:
    // it is logged and left in place.
    const auto* text = stored->asString();
    if (const auto mode = text ? calendarModeFrom(*text) : std::nullopt) {
      view = *mode;
    } else {
      platform::Log::line("Halvo calendar: calendar.view.v6 holds " + plainText(*stored) +
                          ", not a view (the screen shows the day)");
    }
    // Returning here also covers the unreadable value, so an older setting cannot step in for it.
    return;
  }
  if (const auto older = defaults_->stringForKey(Settings::calendarViewModeKey)) {
    // The older key used other words, "List" for today's upcoming view among them. Any other text
    // leaves the view at its initial value.
    if (*older == "List") view = CalendarMode::upcoming;
    if (*older == "Month") view = CalendarMode::month;
  }
}

void CalendarScreenModel::setView(CalendarMode mode) {
  // The segments press anew the view already shown: that is no change, so nothing is
  // stored over a migrated or unreadable value and the month is not read again.
  if (mode == view.peek()) return;
  view = mode;
  if (defaults_) defaults_->set(Settings::calendarViewKey, platform::PlistValue(std::string(toString(mode))));
  // The day and upcoming views draw from the manager's upcoming list. Only the month view uses the
  // marks and the picked day's events, so only a switch to it reads them.
  if (mode == CalendarMode::month) reloadMonthAndDay();
}

void CalendarScreenModel::pickDay(double day) {
  // A new day asks for its events alone; the shown month's marks stay as they are.
  pickedDay = day;
  // Must follow the assignment above, because `reloadDay` takes the day to ask for from
  // `pickedDay` when none is passed.
  reloadDay();
}

void CalendarScreenModel::jumpToToday() {
  // One reading of the clock serves both the day and the month, so they cannot fall on two sides
  // of midnight.
  const double t = now();
  if (t != pickedDay.peek()) pickDay(t);
  // Moved here as well as by the grid's report: with the form open there is no grid to
  // report it. The page's grid then reports the month already shown, which asks nothing.
  monthChanged(startOfMonthOf(t));
}

void CalendarScreenModel::monthChanged(double monthStart) {
  // A new month asks for its marks alone; the picked day's events stay as they are.
  shownMonth = monthStart;
  reloadMarks();
}

// Runs when the page appears, when the calendars change, when the month view is chosen and after
// the form has written something. The picked day is taken before the marks are requested, as their
// answer may arrive within that call when no background executor is set.
void CalendarScreenModel::reloadMonthAndDay() {
  const double day = pickedDay.peek();
  reloadMarks();
  reloadDay(day);
}

// Asks for the marked days of the shown month. The month asked about travels with the callback, so
// paging from March to April before March has answered drops March's marks instead of painting
// them on April.
void CalendarScreenModel::reloadMarks() {
  std::weak_ptr<bool> alive = alive_;
  const double month = shownMonth.peek();
  meetings_->markedDays(month, [this, alive, month](std::set<int> days) {
    // The liveness test has to come first: `shownMonth` is a member and must not be touched once
    // the model is gone.
    if (alive.expired() || shownMonth.peek() != month) return;
    marked = std::move(days);
  });
}

// Compares whole days, unlike the marks' exact comparison. If 09:00 was asked for and 15:00 of the
// same day is picked meanwhile, the answer still fits and is kept; an answer for another day is
// dropped.
void CalendarScreenModel::reloadDay(std::optional<double> asked) {
  std::weak_ptr<bool> alive = alive_;
  const double day = asked.value_or(pickedDay.peek());
  meetings_->events(day, [this, alive, day](std::vector<MeetingManager::EventInfo> list) {
    if (alive.expired() || CalendarDay::dayStart(pickedDay.peek()) != CalendarDay::dayStart(day)) return;
    dayEvents = std::move(list);
  });
}

// Called on each build of the page. A build without a notch in its environment leaves the earlier
// one in place, so a pin already raised can still be taken down.
void CalendarScreenModel::holdOn(const std::shared_ptr<NotchViewModel>& vm) {
  if (vm) vm_ = vm;
}

// The common way into the form for new and edited meetings. It clears the last refusal and sets
// the draft before raising `formOpen`, so the form does not appear with old contents.
void CalendarScreenModel::openForm(MeetingDraft d) {
  failure = std::nullopt;
  draft = std::move(d);
  formOpen = true;
  // The pin is taken once per opening; `holding_` remembers that this model raised it. Without a
  // notch the flag stays false, and `release` then has nothing to undo.
  if (!holding_) {
    if (auto vm = vm_.lock()) {
      holding_ = true;
      vm->pinnedOpen = true;
    }
  }
}

// Does nothing unless `openForm` raised the pin, which makes repeated calls harmless and keeps a
// page that never opened its form from lowering a pin set elsewhere.
void CalendarScreenModel::release() {
  if (!holding_) return;
  holding_ = false;
  if (auto vm = vm_.lock()) vm->pinnedOpen = false;
}

// Starts a draft on the day the page is showing. When the agenda has moved on to tomorrow the new
// meeting goes there, otherwise to the day of `t`. The page passes the instant it was drawn at, so
// the draft agrees with the heading the user sees.
void CalendarScreenModel::newMeeting(std::optional<double> pageNow, const std::optional<CalendarDay::Agenda>& agenda) {
  MeetingDraft d;
  const double t = pageNow.value_or(now());
  d.start = MeetingDraft::defaultStart(agenda && agenda->isTomorrow ? agenda->day : t, t);
  openForm(std::move(d));
}

// The month view's variant: the day comes from the grid and the clock serves only as the reference
// for the default time.
void CalendarScreenModel::newMeetingOnPickedDay() {
  MeetingDraft d;
  d.start = MeetingDraft::defaultStart(pickedDay.peek(), now());
  openForm(std::move(d));
}

// Takes the start as given, without passing it through `defaultStart`.
void CalendarScreenModel::newMeetingAt(double start) {
  MeetingDraft d;
  d.start = start;
  openForm(std::move(d));
}

// Events with neither a Halvo entry nor a calendar identifier are turned away here as well, so
// callers such as the timeline need not check first.
void CalendarScreenModel::edit(const MeetingManager::EventInfo& event) {
  if (!editable(event)) return;
  openForm(MeetingDraft::editingEvent(event));
}

// Closes without saving. The draft is left as it was, since `openForm` replaces it before the form
// shows again.
void CalendarScreenModel::closeForm() {
  formOpen = false;
  failure = std::nullopt;
  release();
}

// Takes the notch's keys for this page and then loads the month and the day. It depends on
// `holdOn` having supplied the notch; without one only the loading happens.
void CalendarScreenModel::screenAppeared() {
  if (auto vm = vm_.lock()) {
    // The identifier is made once and kept for later appearances, so that `screenDisappeared` can
    // name the same owner when it gives the keys back.
    if (keysOwnerID_.empty()) keysOwnerID_ = platform::Uuid::random().toString();
    std::weak_ptr<bool> alive = alive_;
    vm->lendSurfaceKeys({keysOwnerID_, "calendar screen"},
                        [this, alive](const KeyRouter::Key& key) { return !alive.expired() && handleSurfaceKey(key); });
    vm->surfaceClickedElsewhere = nullptr;
    vm->surfaceFocusChanged = nullptr;
  }
  reloadMonthAndDay();
}

// Hands back the keys and drops the form along with its pin. Without the last step a page removed
// with its form open would leave the notch pinned.
void CalendarScreenModel::screenDisappeared() {
  if (auto vm = vm_.lock(); vm && !keysOwnerID_.empty())
    vm->releaseSurfaceKeys(NotchViewModel::SurfaceKeysOwner{keysOwnerID_, "calendar screen"});
  formOpen = false;
  release();
}

// True means the key was used up. Escape is taken only while the form is open; with no form it is
// left to whoever handles keys next.
bool CalendarScreenModel::handleSurfaceKey(const KeyRouter::Key& key) {
  if (!std::holds_alternative<KeyRouter::Escape>(key) || !formOpen.peek()) return false;
  closeForm();
  return true;
}

// The form's save action lands here. A title of nothing but spaces is ignored without a message,
// and the title passed on has its outer spaces removed, so " Standup " is saved as "Standup".
void CalendarScreenModel::saveDraft() {
  if (!formOpen.peek()) return;
  const auto d = draft.peek();
  const std::string title(platform::trimmed(d.title));
  if (title.empty()) return;
  saveDraftAs(title, d.linkToSave());
}

// Chooses between three writes: a new meeting, a change to a Halvo-only one, and a change to a
// calendar event. Only the last can report a refusal; the other two calls return nothing to test,
// so they count as done. On false the form stays open with `failure` set.
bool CalendarScreenModel::writeDraft(const std::string& title, const std::optional<std::string>& link) {
  // A copy, so `e` below keeps pointing at the event being edited whatever the manager's calls
  // publish meanwhile.
  const auto d = draft.peek();
  if (!d.editing) {
    meetings_->addMeeting(title, d.start, d.minutes, link);
    return true;
  }
  const auto& e = *d.editing;
  if (const auto id = e.isManual ? platform::Uuid::parse(e.id) : std::nullopt) {
    meetings_->changeManualMeeting(*id, title, d.start, d.minutes, link);
    return true;
  }
  // The event is looked up by the start it had before editing, `e.start`, while `d.start` is the
  // new time. For a repeating event the old start is what tells one occurrence from the others.
  if (e.ekID && meetings_->changeEvent(*e.ekID, e.start, title, d.start, d.minutes, link)) return true;
  // Refused, or nothing to find the event by (a Halvo meeting whose id reads as no UUID).
  failure = CalendarWords::changeRefused;
  return false;
}

// After a successful write the page moves to the day of the saved meeting. The check on `formOpen`
// keeps a second save, arriving after the first has closed the form, from adding the meeting
// twice.
void CalendarScreenModel::saveDraftAs(const std::string& title, const std::optional<std::string>& link) {
  if (!formOpen.peek()) return;
  // Read before the write and the closing, so the day to show is the one that was saved.
  const double start = draft.peek().start;
  if (!writeDraft(title, link)) return;
  // Set directly and not through `pickDay`, because the reload at the end already asks for this
  // day's events.
  pickedDay = start;
  closeForm();
  reloadMonthAndDay();
}

// Does nothing for a new draft, which has no event behind it. A refused deletion leaves the form
// open with the reason shown, and nothing is reloaded.
void CalendarScreenModel::deleteDraftEvent() {
  if (!formOpen.peek() || !draft.peek().editing) return;
  // Copied out of the draft, so the event stays intact through the calls that follow.
  const auto e = *draft.peek().editing;
  if (const auto id = e.isManual ? platform::Uuid::parse(e.id) : std::nullopt) {
    meetings_->removeManualMeeting(*id);
  } else if (!e.ekID || !meetings_->deleteEvent(*e.ekID, e.start)) {
    failure = CalendarWords::deleteRefused;
    return;
  }
  closeForm();
  reloadMonthAndDay();
}

// Deletes straight from the upcoming list, where no form is open to show a refusal, so the
// sentence goes to a toast instead. No reload is asked for here: the list is drawn from the
// manager's own `upcomingEvents`.
void CalendarScreenModel::remove(const MeetingManager::EventInfo& event) {
  if (const auto id = event.isManual ? platform::Uuid::parse(event.id) : std::nullopt) {
    meetings_->removeManualMeeting(*id);
    return;
  }
  if (event.ekID && meetings_->deleteEvent(*event.ekID, event.start)) return;
  platform::Log::line("Halvo calendar: an event on the list was not deleted (its calendar refused it)");
  const std::string& sentence = CalendarWords::deleteRefused;
  // The toasts of the notch the page stands in, else the given ones.
  if (auto vm = vm_.lock(); vm && vm->sayToast)
    vm->sayToast(sentence);
  else if (say)
    say(sentence);
  else
    platform::Log::line("Halvo pages: " + sentence + " (no toast to say it on)");
}

// The notch closes even when there was no link or nothing to open it with.
void CalendarScreenModel::join(const MeetingManager::EventInfo& event) {
  if (event.joinURL && meetings_->openURL) meetings_->openURL(*event.joinURL);
  if (auto vm = vm_.lock()) vm->close();
}

void CalendarScreenModel::openRecorderDoor() {
  if (auto vm = vm_.lock()) vm->setScreen(WidgetKind::parlo);
}

// Both ends of the fade are the same wash at different opacity, so no other colour shows on the
// way.
View HoverFillRow::body(Ctx& ctx, const View& content) const {
  auto hovering = ctx.state("hovering", false);
  const Shape shape = Shape::roundedRect(7);
  return kitHover(content.background(shape.fill(Color(hovering.get() ? Palette::wash055 : Palette::wash055.opacity(0)))), true, false,
                  [hovering](bool h) { hovering.set(h); })
      .animation(Animation::easeOut(0.14), hovering.get());
}

View ParloDoor::body(Ctx&) const {
  // Shared by the fill and the content shape, so the whole rounded bar takes the press, including
  // the empty stretch between the label and the chevron.
  const Shape shape = Shape::roundedRect(12);
  View label = HStack(VAlign::center, 8,
                      {glyphs::view(Glyph::record, 9.8, Font::medium, 14).frame(14, 14).foregroundColor(Palette::red).accessibilityHidden(),
                       styled("Record a meeting in Parlo", 13, W::medium, Palette::ink, 1.3).lineLimit(1), Spacer(),
                       glyphs::view(Glyph::chevronRight, 8.4, Font::semibold, 12)
                           .frame(12, 12)
                           .foregroundColor(Palette::inkTertiary)
                           .accessibilityHidden()})
                   .padding(Edge::horizontal, 12)
                   .frame(FrameSpec().maxWidth(infinity).minHeight(34).maxHeight(34))
                   .background(shape.fill(Color(Palette::hairline)))
                   .contentShape(shape);
  return Button(label, action).buttonStyle(PressStyle{0.97}).help("Open Parlo's recorder");
}

// One row of the upcoming list. What it offers depends on the event and on the `now` it is given,
// so it changes only when the page hands it a newer instant.
View UpcomingRow::body(Ctx& ctx) const {
  auto hovering = ctx.state<bool>("hovering", false);
  const bool reduceMotion = ctx.env(env::reduceMotion);
  // A Halvo-only meeting can be removed without asking anyone; a calendar event needs both an
  // identifier and its calendar's leave.
  const bool deletable = event.isManual || (event.ekID && event.ekDeletable);
  // Raises the row's background once joining makes sense. It does not govern the Join button,
  // which appears for any event with a link.
  const bool joinable = event.joinURL && now >= event.start - CalendarDay::kJoinLead && now < event.end;
  // The time turns orange from ten minutes before the start until the end: with 600 seconds to go
  // it is already imminent, with 601 not yet. A running meeting gives a negative difference and
  // stays imminent.
  const bool imminent = event.end > now && event.start - now <= 600;
  const Glyph mark = event.joinURL ? Glyph::video : Glyph::calendar;
  View icon = glyphs::view(mark, 10.5 * glyphs::sizeFactor(mark), Font::medium, 15)
                  .foregroundColor(Palette::inkSecondary)
                  .frame(30, 30)
                  .background(Shape::circle().fill(Color(Palette::hairline)))
                  .accessibilityHidden();
  std::vector<View> titleRow{styled(event.title, 13, W::semibold, Palette::ink).lineLimit(1)};
  if (event.isManual)
    titleRow.push_back(kitChip(styled("Halvo only", 11, W::semibold, Palette::inkSecondary),
                               ChipStyle{.height = 15, .leading = 5, .trailing = 5, .radius = std::nullopt, .edge = 1,
                                         .edgeCentred = true},
                               std::nullopt, Color(Palette::fillSoft))
                           .help("Saved in Halvo. Turn on Calendar access and new events go to your calendar."));
  View when = styled(CalendarDay::whenText(event, now), 11.5, imminent ? W::semibold : W::medium,
                     imminent ? Palette::orange : Palette::inkSecondary)
                  .lineLimit(1);
  std::vector<View> items{icon, VStack(HAlign::leading, 2, {HStack(VAlign::center, 6, std::move(titleRow)), when}),
                          Spacer(4)};
  // The bin shows only under the pointer, and only where deletion can work and a handler was
  // given.
  if (hovering.get() && deletable && onDelete)
    items.push_back(View(IconButton{Glyph::trash, event.isManual ? "Remove meeting" : "Delete event",
                                    IconButton::Size::regular, 13, Font::medium, Palette::inkSecondary, onDelete}));
  // Join takes the place of the chevron. A row with a link can still be edited by pressing it
  // elsewhere, but shows no arrow for it.
  if (event.joinURL) {
    HalvoButton join;
    join.title = "Join";
    join.kind = HalvoButton::Kind::primary();
    join.size = HalvoButton::Size::small;
    join.glyph = Glyph::video;
    join.glyphSize = 12;
    join.action = onJoin;
    items.push_back(View(join).fixedSize());
  } else if (editable(event)) {
    items.push_back(glyphs::view(Glyph::chevronRight, 9.1, Font::semibold, 13)
                        .frame(13, 13)
                        .foregroundColor(hovering.get() ? Palette::inkSecondary : Palette::inkTertiary)
                        .accessibilityHidden());
  }
  const PaletteColor bar = barColour(event);
  View row = HStack(VAlign::center, 11, std::move(items))
                 .padding(EdgeInsets{8, 13, 8, 10})
                 .background(Shape::roundedRect(14).fill(Color(joinable ? Palette::surfaceRaised : Palette::hairline)))
                 .overlay(Shape::roundedRect(1.5).fill(Color(bar)).frame(3, std::nullopt).padding(EdgeInsets{9, 4, 9, 0}),
                          Alignment::leading())
                 .contentShape(Shape::roundedRect(14))
                 .accessibilityElement(AccessibilityChildren::combine);
  // Attached to the finished row, so its whole rounded shape opens the form. Rows that cannot be
  // edited get no gesture at all.
  if (editable(event) && onEdit) row = row.onTapGesture(onEdit);
  // Weights of 2 and 1 give each combination of hovered and joinable its own value from 0 to 3, so
  // a change in either one sets off the animation.
  return kitHover(row, true, false, [hovering](bool on) { hovering.set(on); })
      .animation(Animation::spring(reduceMotion ? 0.16 : 0.3, reduceMotion ? 1.0 : 0.84), (hovering.get() ? 2 : 0) + (joinable ? 1 : 0));
}

// The form owns no draft: it draws from a snapshot and writes each change back through the
// binding. What it keeps itself is whether the day grid is open and whether deletion has been
// armed.
View MeetingForm::body(Ctx& ctx) const {
  const MeetingDraft d = draft.get();
  // The handlers below outlive this call, so they capture this copy of the binding and not a
  // reference to the form.
  auto binding = draft;
  const bool reduceMotion = ctx.env(env::reduceMotion);
  const Animation spring = Animation::spring(reduceMotion ? 0.16 : 0.3, reduceMotion ? 1.0 : 0.84);
  auto pickingDay = ctx.state<bool>("pickingDay", false);
  auto confirmsDelete = ctx.state<bool>("confirmsDelete", false);
  auto setPickingDay = [pickingDay, spring](bool on) { withAnimation(spring, [&] { pickingDay.set(on); }); };
  std::vector<View> items;
  if (failure) items.push_back(note(*failure, Palette::red));
  if (d.editing && d.editing->isAllDay)
    items.push_back(note("An all-day event: the title and the day change, the time stays out of it.", Palette::inkSecondary));
  auto asDate = [](double seconds) {
    return Date(std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(seconds)));
  };
  // Reads the draft afresh, changes one member and writes the whole back. Starting from the
  // snapshot `d` instead would undo whatever was typed since the last draw.
  auto setStart = [binding](Date v) {
    auto next = binding.get();
    next.start = std::chrono::duration<double>(v.time_since_epoch()).count();
    binding.set(std::move(next));
  };
  // Without a clock this is 0, the start of 1970, which as a lower bound keeps no present-day date
  // from being chosen.
  const double current = now ? now() : 0;
  if (pickingDay.get()) {
    // A new start (a day chosen, its time of day kept) closes the grid; the day already
    // chosen leaves it open.
    Binding<Date> picked([binding, asDate] { return asDate(binding.get().start); }, setStart);
    std::optional<Date> lower;
    // Only a new meeting is held to today or later. An existing event may lie in the past, and its
    // own day must remain selectable.
    if (!d.editing) lower = asDate(current);
    const auto calendar = GridCalendar::current();
    items.push_back(View(MonthGrid{picked, lower, {}, [setPickingDay] { setPickingDay(false); }, nullptr, calendar})
                        .frame(FrameSpec().maxWidth(infinity))
                        .onChange<double>(d.start, [setPickingDay](const double&, const double&) { setPickingDay(false); }));
  } else {
    // Builds a text field for one string member of the draft, chosen by a member pointer. This
    // outer lambda captures by reference because it is used only within this call; the ones it
    // hands to the field capture by value, since they live on with the view.
    auto field = [&](std::string placeholder, std::string MeetingDraft::*member) {
      Binding<std::string> text([binding, member] { return binding.get().*member; },
                                [binding, member](std::string v) {
                                  auto next = binding.get();
                                  next.*member = std::move(v);
                                  binding.set(std::move(next));
                                });
      // Saving from the keyboard obeys the same rule as the button: a blank title does nothing.
      // Without a save handler the field receives an empty function.
      return View(HalvoTextField{std::move(placeholder), text, std::nullopt, onSave ? [save = onSave, binding] {
        if (!platform::isBlank(binding.get().title)) save();
      } : std::function<void()>{}});
    };
    items.push_back(field("Title", &MeetingDraft::title).id(ViewId("meeting-title")));
    items.push_back(field("Paste a Zoom, Meet or Teams link (optional)", &MeetingDraft::link).id(ViewId("meeting-link")));
    Binding<Date> start([binding, asDate] { return asDate(binding.get().start); }, setStart);
    ChoicePill day{dayLabel(d.start, current), std::nullopt, false, false, Glyph::calendar,
                   [setPickingDay] { setPickingDay(true); }};
    items.push_back(HStack(VAlign::center, 8,
                           {View(day).fixedSize(), View(TimeField{start, 15, GridCalendar::current(), {}}), Spacer()}));
    // An empty list of durations leaves the row out altogether.
    if (const auto choices = d.durationChoices(); !choices.empty()) {
      std::vector<View> pills;
      for (auto minutes : choices)
        pills.push_back(View(ChoicePill{durationLabel(minutes), std::nullopt, minutes == d.minutes, false, std::nullopt,
                                        [binding, minutes] {
                                          auto next = binding.get();
                                          next.minutes = minutes;
                                          binding.set(std::move(next));
                                        }})
                            .fixedSize());
      pills.push_back(Spacer());
      items.push_back(HStack(VAlign::center, 6, std::move(pills)));
    }
  }
  // These stay below both the fields and the day grid, so cancelling and saving remain possible
  // while a day is being chosen.
  std::vector<View> buttons;
  if (d.editing) {
    // Armed by the first click for as long as the form stays; the second one deletes.
    HalvoButton remove;
    remove.kind = HalvoButton::Kind::destructive();
    remove.size = HalvoButton::Size::small;
    if (confirmsDelete.get()) {
      remove.title = "Delete for real?";
      remove.action = onDelete;
    } else {
      remove.title = "Delete event";
      remove.action = [confirmsDelete] { confirmsDelete.set(true); };
    }
    buttons.push_back(View(remove).fixedSize());
  }
  buttons.push_back(Spacer());
  HalvoButton cancel;
  cancel.title = "Cancel";
  cancel.kind = HalvoButton::Kind::secondary();
  cancel.size = HalvoButton::Size::small;
  cancel.action = onCancel;
  buttons.push_back(View(cancel).fixedSize());
  HalvoButton save;
  save.title = d.editing ? "Save" : "Add";
  save.kind = HalvoButton::Kind::primary();
  save.size = HalvoButton::Size::small;
  // The title is tested again on the live draft, because the button's disabled state comes from
  // the snapshot of the last draw.
  save.action = [save = onSave, binding] {
    if (save && !platform::isBlank(binding.get().title)) save();
  };
  buttons.push_back(View(save).fixedSize().disabled(platform::isBlank(d.title)));
  items.push_back(HStack(VAlign::center, 8, std::move(buttons)));
  if (!d.editing)
    items.push_back(note(savesToCalendar ? "Saves to your calendar and syncs everywhere."
                                         : "No calendar access, so this saves in Halvo only. Turn on Calendar access "
                                           "in Settings and new events go to your calendar.",
                         Palette::inkTertiary));
  return VStack(HAlign::leading, 10, std::move(items))
      .frame(FrameSpec().maxWidth(infinity).alignment(Alignment::leading()))
      .animation(spring, pickingDay.get() ? 1 : 0);
}

// An agenda line for the month view. All-day events show a word in place of a time, in a column of
// fixed width so that the titles line up.
View AgendaRow::body(Ctx&) const {
  const bool canEdit = editable(event);
  View label = HStack(VAlign::center, 8,
                      {Shape::circle().fill(Color(barColour(event))).frame(6, 6),
                       styled(event.isAllDay ? "All-day" : formatShortTime(dateOf(event.start), GridCalendar::current(), {}),
                              11, W::medium, Palette::inkTertiary)
                           .frame(58, std::nullopt, Alignment::leading()),
                       styled(event.title, 13, W::medium, Palette::ink, 1.3).lineLimit(1), Spacer()})
                   .padding(EdgeInsets{6, 7, 6, 7});
  // The fill and the content shape share one radius; without the shape, a press on the empty part
  // beside the title might not count.
  label = label.modifier(HoverFill{Shape::roundedRect(10), Palette::hairline.opacity(0), Palette::hairline}).contentShape(Shape::roundedRect(10));
  // A row that cannot be changed stays a button, one that cannot be pressed and says nothing.
  return Button(label, onEdit).buttonStyle(PressStyle{0.97}).disabled(!canEdit).help(canEdit ? "Change this event" : "");
}

namespace {

// The timeline is drawn even for an empty day, and the sentence then lies on top of it. Pressing
// an event goes through `edit`, which ignores those that cannot be changed.
View dayView(const std::shared_ptr<CalendarScreenModel>& m, const CalendarDay::Agenda& agenda, const Animation& spring) {
  std::vector<View> layers{View(DayTimeline{agenda.day, agenda.events, 19, [m, spring](const MeetingManager::EventInfo& e) {
    withAnimation(spring, [&] { m->edit(e); });
  }})};
  if (agenda.events.empty())
    layers.push_back(note(CalendarDay::emptyDaySentence(agenda, false), Palette::inkTertiary).padding(EdgeInsets{19, 28, 0, 0}));
  return ZStack(Alignment::topLeading(), std::move(layers))
      .padding(EdgeInsets{10, 12, 0, 12})
      .frame(FrameSpec().maxWidth(infinity).alignment(Alignment::topLeading()));
}

View monthView(const std::shared_ptr<CalendarScreenModel>& m, const Animation& spring) {
  // A press on the day already picked is no change of it and asks for nothing.
  Binding<Date> selection([m] { return dateOf(m->pickedDay.get()); },
                          [m](Date d) {
                            if (const double at = secondsOf(d); at != m->pickedDay.peek()) m->pickDay(at);
                          },
                          &m->pickedDay);
  // The grid reports the month it moved to; "Today" has moved the page there already and
  // asked for its marks, so a report of the month shown asks nothing more.
  MonthGrid grid{selection, std::nullopt, m->marked.get(), {},
                 [m](Date month) {
                   if (const double at = secondsOf(month); at != m->shownMonth.peek()) m->monthChanged(at);
                 },
                 GridCalendar::current()};
  // Unlike the header's plus button, this one starts the meeting on the day picked in the grid.
  ChoicePill add{"Add event", std::nullopt, false, false, Glyph::plus,
                 [m, spring] { withAnimation(spring, [&] { m->newMeetingOnPickedDay(); }); }};
  std::vector<View> panel{HStack(VAlign::center, 8, {styled(dayTitle(m->pickedDay.get(), m->now()), 13, W::semibold, Palette::ink).lineLimit(1),
                                                     Spacer(), View(add).fixedSize()})
                              .padding(Edge::bottom, 6)};
  const auto& events = m->dayEvents.get();
  if (events.empty()) {
    panel.push_back(note("No events", Palette::inkTertiary).padding(Edge::top, 8));
  } else {
    std::vector<View> rows;
    for (const auto& e : events)
      rows.push_back(View(AgendaRow{e, [m, e, spring] { withAnimation(spring, [&] { m->edit(e); }); }}).id(ViewId(e.id)));
    // Only the list of events scrolls. The title line with the add button sits outside it and
    // stays in view when the day is long.
    panel.push_back(View(FadingScroll{VStack(HAlign::leading, 0, std::move(rows))}).layoutValue(ScrollsUnderCeiling, true));
  }
  // Fixing the height to the content gives the divider a limit: its unbounded maximum then
  // stretches to the taller column and not to the whole panel.
  return HStack(VAlign::top, 14,
                {View(grid).id(ViewId("month-grid")),
                 Shape::rect().fill(Color(Palette::hairline)).frame(1, std::nullopt).frame(FrameSpec().maxHeight(infinity)),
                 ceilingLayout(monthCeiling(calendarModulePanel()), std::move(panel))
                     .frame(FrameSpec().maxWidth(infinity).alignment(Alignment::topLeading()))})
      .fixedSize(false, true);
}

}  // namespace

// Gathers the model's state once per build and hands it to a closure that draws the page for a
// given instant. Clock redraws run only that closure, so whatever depends on the time must be
// computed inside it.
View CalendarScreen::body(Ctx& ctx) const {
  auto m = model;
  // A model passed in wins; otherwise one is made and kept by the context under "page", so the
  // picked day and an open draft survive later builds.
  if (!m && makeModel) m = ctx.object<CalendarScreenModel>("page", [this] { return makeModel(); });
  if (!m) return EmptyView();
  auto& meetings = *m->meetings();
  // Done before anything can open the form, since the pin and the lent keys both go through this
  // notch.
  m->holdOn(ctx.envObjectPtr<NotchViewModel>());
  const bool open = m->formOpen.get();
  const auto events = meetings.upcomingEvents.get();
  const bool granted = meetings.calendarAccess.get() == MeetingManager::CalendarAccess::granted;
  const CalendarMode mode = m->view.get();
  const double shownMonth = m->shownMonth.get();
  const auto failure = m->failure.get();
  // The recorder is asked about only when the upcoming list is showing. The result is used twice,
  // for the door itself and for the shorter list ceiling, and the two must agree.
  const bool door = !open && mode == CalendarMode::upcoming && m->recorderInstalled && m->recorderInstalled();

  const bool reduceMotion = ctx.env(env::reduceMotion);
  const Animation spring = Animation::spring(reduceMotion ? 0.16 : 0.3, reduceMotion ? 1.0 : 0.84);
  Binding<CalendarMode> choice([m] { return m->view.get(); }, [m](CalendarMode v) { m->setView(v); }, &m->view);
  // Without access each view shows the access state where it would have nothing to show:
  // an empty day, an empty list, and the month (the Halvo-only meetings have no month).
  std::weak_ptr<MeetingManager> weakMeetings = meetings.weak_from_this();
  // Holds the manager weakly, as the closure stays with the page. It builds the state at the
  // moment of drawing, so the sentence matches the access as it then stands.
  auto accessState = [weakMeetings] {
    auto held = weakMeetings.lock();
    if (!held) return View(EmptyView());
    return View(SurfaceStateView{calendarAccessState(*held), SurfaceStateView::Layout::regular, std::nullopt})
        .frame(FrameSpec().maxWidth(infinity))
        .padding(Edge::vertical, 20)
        .compositingGroup()
        .id(ViewId("calendar-access"));
  };
  // The whole page redraws every 30 s from this build, at each firing's instant: the
  // heading's day, "Today", the + button's agenda, "in 4m" counting down and Join raising
  // its row all follow the clock.
  auto page = [m, open, events, granted, mode, shownMonth, failure, door, spring, choice, accessState](double now) {
    // Worked out from the redraw's own instant, so the day view can move on to another day without
    // any change in the events.
    const auto agenda = CalendarDay::agenda(events, now);
    std::vector<View> title;
    if (mode == CalendarMode::day) title.push_back(View(DayHeading{agenda.day, true}));
    // Offered only when the grid is away from the current month. Both sides are brought to a
    // month's start before they are compared.
    if (mode == CalendarMode::month && startOfMonthOf(shownMonth) != startOfMonthOf(now)) {
      title.push_back(View(ChoicePill{"Today", std::nullopt, false, false, std::nullopt, [m] { m->jumpToToday(); }})
                          .fixedSize()
                          .id(ViewId("month-today")));
    }
    if (mode == CalendarMode::upcoming) {
      title.push_back(styled("Upcoming", 13, W::semibold, Palette::ink));
      if (!events.empty()) title.push_back(styled(std::to_string(events.size()), 13, W::semibold, Palette::inkTertiary));
    }
    View header = HStack(VAlign::center, 8,
                         {HStack(VAlign::firstTextBaseline, 6, std::move(title)), Spacer(),
                          View(SegmentPills<CalendarMode>{{{CalendarMode::day, "Day", std::nullopt},
                                                           {CalendarMode::upcoming, "Upcoming", std::nullopt},
                                                           {CalendarMode::month, "Month", std::nullopt}},
                                                          choice,
                                                          "Calendar views"})
                              .fixedSize(),
                          View(IconButton{open ? Glyph::xmark : Glyph::plus, open ? "Close the form" : "New event",
                                          IconButton::Size::regular, 15, Font::semibold, Palette::ink, [m, open, agenda, now, spring] {
                                            if (open)
                                              m->closeForm();
                                            else
                                              withAnimation(spring, [&] { m->newMeeting(now, agenda); });
                                          }})})
                      .frame(std::nullopt, 30);
    std::vector<View> content{header};
    // The open form replaces the content of whichever view is chosen; the header with the view
    // switch stays above it.
    if (open) {
      Binding<MeetingDraft> draft([m] { return m->draft.get(); }, [m](MeetingDraft d) { m->draft = std::move(d); },
                                  m.get());
      content.push_back(View(MeetingForm{draft, failure, granted, [m] { return m->now(); }, [m] { m->closeForm(); },
                                         [m] { m->saveDraft(); }, [m] { m->deleteDraftEvent(); }})
                            .id(ViewId("meeting-form"))
                            .transition(Transition::opacity()));
    } else if (mode == CalendarMode::day) {
      // Halvo-only meetings are shown even without calendar access; the access state appears only
      // when the day would otherwise be empty.
      content.push_back(agenda.events.empty() && !granted ? accessState() : dayView(m, agenda, spring));
    } else if (mode == CalendarMode::month) {
      content.push_back(granted ? monthView(m, spring) : accessState());
    } else {
      // The door, if present, comes first, followed by one of three things: the access state, the
      // empty state or the list. A list with entries is shown whether or not access was granted.
      std::vector<View> upcoming;
      if (door) upcoming.push_back(View(ParloDoor{[m] { m->openRecorderDoor(); }}).id(ViewId("parlo-door")));
      if (events.empty() && !granted) upcoming.push_back(accessState());
      if (events.empty() && granted) {
        upcoming.push_back(View(SurfaceStateView{SurfaceState{SurfaceState::Kind::empty, Glyph::calendar,
                                                              "Nothing in the next two weeks.",
                                                              SurfaceState::Action{"Add an event", [m, now, spring] {
                                                                withAnimation(spring, [&] { m->newMeeting(now); });
                                                              }}},
                                                 SurfaceStateView::Layout::regular, std::nullopt})
                               .frame(FrameSpec().maxWidth(infinity))
                               .padding(Edge::vertical, 20));
      }
      if (!events.empty()) {
        const double ceiling = upcomingCeiling(calendarModulePanel(), door);
        std::vector<View> rows;
        // The handlers take the event by value, because they are called long after this loop and
        // the list it walks may be gone.
        for (const auto& e : events)
          rows.push_back(View(UpcomingRow{e, now, [m, e] { m->join(e); },
                                          [m, e, spring] { withAnimation(spring, [&] { m->edit(e); }); },
                                          [m, e, spring] { withAnimation(spring, [&] { m->remove(e); }); }})
                             .id(ViewId(e.id)));
        upcoming.push_back(ceilingLayout(ceiling, {View(FadingScroll{LazyVStack(HAlign::center, 5, std::move(rows))})
                                                       .layoutValue(ScrollsUnderCeiling, true)
                                                       .id(ViewId("upcoming-list"))}));
      }
      content.push_back(VStack(HAlign::leading, 8, std::move(upcoming)));
    }
    return VStack(HAlign::leading, 12, std::move(content));
  };
  // Opening or closing the form and switching views spring, whoever made the change.
  const double built = std::chrono::duration<double>(ctx.clock().wallNow().time_since_epoch()).count();
  // The minimum height keeps the page from shrinking below 246 points when a view has little to
  // show. Doubling the mode leaves room for the form's 0 or 1, so each pair of mode and form has
  // its own animation value.
  return TimelineView(TimelineSchedule::periodic(kRedrawSeconds, built), std::move(page))
      .frame(FrameSpec().maxWidth(infinity).minHeight(246).alignment(Alignment::topLeading()))
      .animation(spring, static_cast<int>(mode) * 2 + (open ? 1 : 0))
      .onAppear([m] { m->screenAppeared(); })
      .onDisappear([m] { m->screenDisappeared(); });
}

}  // namespace halvo
