/*
 * Formats a time of day, reads one back from typed text, and joins both in an editable field
 * between two step buttons. The typed text lives in view state apart from the bound date, so
 * typing alone changes nothing. A commit parses the text onto the bound date's day and then
 * rewrites the text from the binding, while a change of the date from elsewhere reaches the text
 * only when the field is not focused.
 */
#include "kit/controls/TimeField.hpp"

#include <cctype>
#include <memory>

#include "kit/controls/Buttons.hpp"
#include "kit/style/HalvoType.hpp"
#include "kit/style/Palette.hpp"
#include "platform/LocaleFormat.hpp"
#include "platform/TextPattern.hpp"
#include "platform/UnicodeText.hpp"
#include "ui/Controls.hpp"

namespace halvo {

using namespace ui;

std::string formatShortTime(Date d, const GridCalendar& calendar, const std::string& locale) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d.time_since_epoch()).count();
  const auto text = platform::formatDateStyle(static_cast<double>(ms), platform::DateStyle::none,
                                              platform::DateStyle::shortStyle, locale, calendar.timeZone);
  // A failed format gives an empty string.
  return text ? platform::withPlainSpaces(*text) : std::string();
}

// Accepts "9", "9.30", "21h15" and "9:30 PM". Minutes need two digits, so "9:5" is refused.
std::optional<Date> TimeField::parse(const std::string& text, Date on, const GridCalendar& calendar) {
  // A pasted time may carry a no-break space or a line separator at its ends.
  std::string t(platform::trimmed(text));
  // The pattern knows lower-case marks only.
  t = platform::asciiLowered(t);
  // ICU's \s is Unicode's white space: the no-break and narrow no-break spaces that ICU's
  // own short times put before "PM" are read as the spaces they stand for.
  thread_local const auto pattern =
      platform::TextPattern::compile(R"(^([0-9]{1,2})(?:[:.h]([0-9]{2}))?\s*(a\.?m\.?|p\.?m\.?|a|p)?$)");
  if (!pattern) return std::nullopt;
  const auto m = pattern->wholeMatch(t);
  if (!m) return std::nullopt;
  auto group = [&](std::size_t i) { return i < m->groups.size() ? m->groups[i] : std::nullopt; };
  const auto hourText = group(1), minuteText = group(2), mark = group(3);
  if (!hourText) return std::nullopt;
  // The pattern lets through one or two digits, so the conversion can neither throw nor overflow.
  int hour = std::stoi(*hourText);
  const int minute = minuteText ? std::stoi(*minuteText) : 0;
  if (minute > 59) return std::nullopt;
  if (mark) {
    // With a mark the clock has 12 hours, so "0 am" and "13 pm" are refused.
    if (hour < 1 || hour > 12) return std::nullopt;
    // Twelve counts as zero before the afternoon's 12 hours are added: "12:30 am" becomes 0:30 and
    // "12:30 pm" becomes 12:30.
    if (hour == 12) hour = 0;
    // The first letter is enough, as each form of the mark begins with a or p.
    if ((*mark)[0] == 'p') hour += 12;
  } else if (hour > 23) {
    return std::nullopt;
  }
  return calendar.timeOnDay(on, hour, minute);
}

View TimeField::body(Ctx& ctx) const {
  auto text = ctx.state("text", std::string());
  auto focused = ctx.state("focused", false);
  const Binding<Date> bound = date;
  const GridCalendar cal = calendar;
  const std::string loc = locale;
  const int s = step;
  auto format = [cal, loc](Date d) { return formatShortTime(d, cal, loc); };
  auto commit = [text, bound, cal, format] {
    // The bound date is read at commit time, so the typed time lands on the day that is current
    // then.
    if (auto d = parse(text.get(), bound.get(), cal)) bound.set(*d);
    // Runs whether or not the parse succeeded: a good entry is put in the standard form and a bad
    // one is replaced by the bound time.
    text.set(format(bound.get()));
  };
  auto move = [bound, cal](int minutes) {
    // The date stays as it is when the calendar gives no result.
    if (auto d = cal.addMinutes(bound.get(), minutes)) bound.set(*d);
  };
  HalvoType style = HalvoType::label;
  style.numerals = HalvoType::Numerals::tabular;
  TextFieldOptions options;
  options.caretColor = Palette::ink;
  View field = halvoType(TextField(text.binding(), "", options), style)
                   .foregroundColor(Palette::ink)
                   .multilineTextAlignment(TextAlignment::center)
                   .frame(74, std::nullopt)
                   .focused(focused.binding())
                   .onSubmit(commit)
                   .accessibilityLabel("Time");
  const std::string n = std::to_string(step);
  return HStack(VAlign::center, 0,
                {View(IconButton{Glyph::minus, n + " minutes earlier", IconButton::Size::regular, 12, Font::semibold,
                                 Palette::ink, [move, s] { move(-s); }}),
                 field,
                 View(IconButton{Glyph::plus, n + " minutes later", IconButton::Size::regular, 12, Font::semibold,
                                 Palette::ink, [move, s] { move(s); }})})
      .frame(std::nullopt, 30)
      .background(Shape::capsule().fill(Palette::hairline))
      .onAppear([text, bound, format] { text.set(format(bound.get())); })
      .onChange(bound.get(), std::function<void(const Date&, const Date&)>([text, focused, format](const Date&, const Date& now) {
        // Skipped during editing, so a change of the date does not overwrite half-typed text.
        if (!focused.get()) text.set(format(now));
      }))
      .onChange(focused.get(), std::function<void(const bool&, const bool&)>([commit](const bool& was, const bool& now) {
        // Only the change from focused to unfocused commits; gaining focus does not.
        if (was && !now) commit();
      }));
}

}  // namespace halvo
