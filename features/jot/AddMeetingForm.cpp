// The meeting form's fields, day chip, time, length menu and confirm button.
#include "features/jot/AddMeetingForm.hpp"

#include <algorithm>
#include <cmath>

#include "features/calendar/JoinLinks.hpp"
#include "features/calendar/screens/MeetingDraft.hpp"
#include "features/jot/JotInk.hpp"
#include "kit/controls/Chips.hpp"
#include "kit/controls/HalvoTimeField.hpp"
#include "kit/controls/InsetTextEditor.hpp"
#include "kit/controls/MiniMonthGrid.hpp"
#include "kit/style/Palette.hpp"
#include "platform/UnicodeText.hpp"
#include "ui/Controls.hpp"
#include "ui/Shape.hpp"
#include "ui/Text.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;
using jot::icon;
using jot::words;

namespace {

const jot::IconPaths kLinkIcon{"M10 13a5 5 0 0 0 7.54.54l3-3a5 5 0 0 0-7.07-7.07l-1.72 1.71",
                               "M14 11a5 5 0 0 0-7.54-.54l-3 3a5 5 0 0 0 7.07 7.07l1.71-1.71"};

// Spaces of every width (a no-break or an ideographic space as much as a plain one) and
// tabs; line breaks stay.
std::string trimSpacesAndTabs(const std::string& s) { return std::string(platform::trimmedOfSpaces(s)); }

// A field row of the form: its icon and a one-line field on the field surface.
View fieldRow(const jot::IconPaths& paths, View field) {
  // The unlimited width lets the field take the rest of the row beside its icon.
  return fieldWell(HStack(VAlign::center, 7, {icon(paths, 10, 1.9, jot::faint), field.frame(FrameSpec().maxWidth(infinity))})
                       .padding(Edge::horizontal, 9)
                       .frame(std::nullopt, 28),
                   Shape::capsule());
}

}  // namespace

// Without `initial` the form adds a meeting, at the suggested start or else a fixed lead after
// `now`. With it the form edits one, and `suggestedStart` and `now` play no part.
AddMeetingForm::Values AddMeetingForm::startingValues(const std::optional<MeetingManager::EventInfo>& initial,
                                                      std::optional<double> suggestedStart, double now) {
  Values v;
  if (!initial) {
    v.date = suggestedStart.value_or(now + startLeadSeconds);
    return v;
  }
  v.title = initial->title;
  v.link = initial->joinURL.value_or("");
  v.date = initial->start;
  // Times are in seconds and part minutes are cut off: a meeting of 2,730 seconds gives 45. An end
  // at or before the start would give zero or less, so the result is raised to shortestMinutes.
  v.durationMinutes = std::max<std::int64_t>(static_cast<std::int64_t>(std::trunc((initial->end - initial->start) / 60)),
                                             shortestMinutes);
  return v;
}

std::string AddMeetingForm::trimmedTitle(const std::string& title) { return trimSpacesAndTabs(title); }

// A link found by joinLink wins over the text around it. Text without one is kept exactly as
// typed, as trimming only decides whether it is blank, and a blank field means no link.
std::optional<std::string> AddMeetingForm::resolvedLink(const std::string& text) {
  if (auto found = joinLink(text)) return found;
  if (trimSpacesAndTabs(text).empty()) return std::nullopt;
  return text;
}

// The length menu reports a choice by this text, and `body` finds the minutes again by comparing
// it, so different lengths must give different texts.
std::string AddMeetingForm::durationText(std::int64_t minutes) { return std::to_string(minutes) + " min"; }

View AddMeetingForm::body(Ctx& ctx) const {
  // One clock reading serves the starting date, the earliest day on offer and the day label, so
  // they agree with each other. Without a clock it is 0.
  const double at = now ? now() : 0;
  const Values start = startingValues(initial, suggestedStart, at);
  auto title = ctx.state("title", start.title);
  auto link = ctx.state("link", start.link);
  auto date = ctx.state("date", start.date);
  auto minutes = ctx.state("durationMinutes", start.durationMinutes);
  auto picking = ctx.state("pickingDay", false);
  // Adding and editing differ in the confirm label, the lower limit on days and whether the form
  // is reset after saving.
  const bool adding = !initial;
  const bool ready = canSave(title.get());

  // The state holds the date as seconds while the time field works with a Date, so this binding
  // converts in both directions and the seconds remain the single source.
  Binding<Date> when([date] { return jot::wallTime(date.get()); }, [date](Date d) { date.set(jot::wallSeconds(d)); });
  std::vector<View> rows;
  // The month takes the place of the other rows, confirm button included, so nothing can be saved
  // while a day is being picked.
  if (picking.get()) {
    // A picked day that changes the date closes the month again; a press on the day
    // already chosen leaves it open.
    Binding<Date> picked([date] { return jot::wallTime(date.get()); },
                         [date, picking](Date d) {
                           const double chosen = jot::wallSeconds(d);
                           if (chosen == date.get()) return;
                           date.set(chosen);
                           jot::animated([&] { picking.set(false); });
                         });
    std::optional<Date> lower;
    // Editing gets no lower limit, as the meeting may already lie in the past.
    if (adding) lower = jot::wallTime(at);
    // The callback closes the month without touching the date.
    rows.push_back(View(MiniMonthGrid{picked, lower, jot::amber, [picking] { jot::animated([&] { picking.set(false); }); }, calendar})
                       .transition(Transition::opacity())
                       .id(ViewId("meeting-month")));
  } else {
    rows.push_back(fieldRow(jot::calendarIcon, TextField(title.binding(), "Title", jot::fieldOptions())
                                                   .font(Font::system(11.5))
                                                   .foregroundColor(jot::bright)
                                                   .accessibilityLabel("Title")));
    // Hiding the row doesn't drop the link: `save` still passes on what the link state holds, such
    // as the one an edited meeting came with.
    if (showsLink)
      rows.push_back(fieldRow(kLinkIcon, TextField(link.binding(), "Paste a Zoom / Meet link (optional)", jot::fieldOptions())
                                             .font(Font::system(11).monospaced())
                                             .foregroundColor(jot::bright)
                                             .accessibilityLabel("Paste a Zoom / Meet link (optional)")));
    // The day and length pickers: 32-point capsules, 11 points either side.
    constexpr ChipStyle pickerChip{32, 11, 11, std::nullopt};
    View chip = kitChip(HStack(VAlign::center, 6,
                               {icon(jot::calendarIcon, 10, 2, jot::faint),
                                words(dayLabel(date.get(), at, locale), 11, Font::semibold, jot::bright).lineLimit(1),
                                icon(jot::chevronDownIcon, 8, 2.4, jot::soft)}),
                        pickerChip, jot::chipFill)
                    .contentShape(pickerChip.shape());
    std::vector<std::string> titles;
    for (auto d : durations) titles.push_back(durationText(d));
    // The label shows the minutes held in the state, which need not be among `durations`. An
    // edited meeting of 37 minutes reads "37 min" and keeps that length until another is chosen.
    View length = kitChip(HStack(VAlign::center, 4,
                                 {Text(durationText(minutes.get()))
                                      .font(Font::system(11, Font::semibold).monospacedDigit())
                                      .foregroundColor(jot::bright),
                                  icon(jot::chevronDownIcon, 8, 2.4, jot::soft)}),
                          pickerChip, jot::chipFill)
                      .contentShape(pickerChip.shape());
    // The menu hands back the chosen title, so it is matched against the same texts that built the
    // list. A title that matches none leaves the length alone.
    auto menu = jot::menuButton(ctx, length, "duration", titles, [minutes](const std::string& chosen) {
                  for (auto d : durations)
                    if (durationText(d) == chosen) minutes.set(d);
                }).accessibilityLabel("Length").fixedSize();
    // The confirm chip: 32 points high, 16 either side, corners of 7; the dim ground
    // shows under it until the title is ready.
    constexpr ChipStyle confirmChip{32, 16, 16, 7};
    View confirmLabel = kitChip(words(adding ? "Add" : "Save", 11.5, Font::semibold, ready ? jot::bright : jot::faint), confirmChip,
                                jot::chipFill.opacity(ready ? 1.0 : 0.0))
                            .background(confirmChip.shape().fill(ready ? Palette::clear : jot::dimFill))
                            .contentShape(confirmChip.shape());
    if (ready) confirmLabel = jot::withBar(confirmLabel);
    // Copies are captured rather than `this`, so a press that comes later doesn't depend on this
    // form object still existing.
    auto save = [title, link, date, minutes, adding, add = onAdd, clock = now] {
      // Checked again on the title as it is at the press, because `ready` was worked out when the
      // view was built.
      if (!canSave(title.get())) return;
      // The callback runs before the reset below, which would otherwise wipe the values it is
      // given. The title is passed trimmed.
      if (add) add(trimmedTitle(title.get()), date.get(), minutes.get(), resolvedLink(link.get()));
      if (!adding) return;
      title.set("");
      link.set("");
      // The clock is read anew, since the form may have been open for a while and `at` would be
      // stale. The suggested start isn't used again, and the length is left alone, so the next
      // meeting begins with the one last chosen.
      date.set((clock ? clock() : 0) + startLeadSeconds);
    };
    // This row comes last, below the fields. The day chip opens the month, which then replaces the
    // chip itself, so closing is left to the month's own handlers.
    rows.push_back(HStack(VAlign::center, 8,
                          {jot::plainButton(chip, [picking] { jot::animated([&] { picking.set(!picking.get()); }); })
                               .accessibilityLabel("Day")
                               .fixedSize(),
                           View(HalvoTimeField{when, calendar, locale}).fixedSize(), menu, Spacer(2),
                           jot::plainButton(confirmLabel, save)
                               .fixedSize()
                               .disabled(!ready)
                               .accessibilityLabel(adding ? "Add" : "Save")
                               .id(ViewId("meeting-confirm"))}));
  }
  return VStack(HAlign::center, 6, std::move(rows))
      .padding(8)
      .frame(FrameSpec().maxWidth(infinity))
      .background(Shape::roundedRect(9).fill(jot::panelFill));
}

}  // namespace halvo
