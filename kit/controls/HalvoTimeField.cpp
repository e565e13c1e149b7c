/*
 * Keeps two values in step: the bound date, which is the truth, and the text being edited, which
 * is view state. Typed text goes through read and committed into the date, and the date comes back
 * through formatShortTime into the text. The minus and plus buttons change only the date; the
 * change handler then refreshes the text when the field is not focused.
 */
#include "kit/controls/HalvoTimeField.hpp"

#include <unicode/calendar.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/uchar.h>

#include <memory>

#include "kit/controls/Gauges.hpp"
#include "kit/controls/LineIcon.hpp"
#include "kit/controls/TimeField.hpp"
#include "kit/style/Palette.hpp"
#include "ui/Controls.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;

std::optional<std::pair<int, int>> HalvoTimeField::read(const std::string& text) {
  icu::UnicodeString s = icu::UnicodeString::fromUTF8(text);
  // ICU's own display form puts U+202F (or U+00A0) before AM/PM, which no pattern reads.
  s.findAndReplace(icu::UnicodeString(static_cast<UChar>(0x202F)), icu::UnicodeString(" "));
  s.findAndReplace(icu::UnicodeString(static_cast<UChar>(0x00A0)), icu::UnicodeString(" "));
  // Line breaks are not space separators, so they are not trimmed and make the text unreadable.
  auto blank = [](UChar32 c) { return c == '\t' || u_charType(c) == U_SPACE_SEPARATOR; };
  int32_t b = 0, e = s.length();
  while (b < e && blank(s.char32At(b))) b = s.moveIndex32(b, 1);
  while (e > b && blank(s.char32At(s.moveIndex32(e, -1)))) e = s.moveIndex32(e, -1);
  s = icu::UnicodeString(s, b, e - b);
  // The root locale keeps the upper-casing independent of the user's language.
  s.toUpper(icu::Locale::getRoot());
  if (s.isEmpty()) return std::nullopt;
  // Only ASCII clock forms: ICU would also read other scripts' digits.
  for (int32_t i = 0; i < s.length(); ++i)
    if (s.charAt(i) > 0x7F) return std::nullopt;
  // The typed hour, for the range strict reading does not check ("13 PM").
  int typedHour = 0;
  // Stopping at 100 keeps a long run of digits from overflowing: "12345" ends at 123, which both
  // range checks below refuse.
  for (int32_t i = 0; i < s.length() && u_isdigit(s.charAt(i)) && typedHour < 100; ++i)
    typedHour = typedHour * 10 + (s.charAt(i) - '0');
  const icu::Locale posix("en_US_POSIX");
  // The first pattern to pass every check wins. "21:30" fails both "h:mm" forms for want of AM or
  // PM, then "H:mm" reads all of it and gives 21 and 30.
  for (const char* pattern : acceptedPatterns) {
    UErrorCode status = U_ZERO_ERROR;
    icu::SimpleDateFormat f(icu::UnicodeString(pattern), posix, status);
    if (U_FAILURE(status)) continue;
    f.setLenient(false);
    f.adoptTimeZone(icu::TimeZone::createTimeZone("UTC"));
    // The calendar and the format share UTC, so the hour read back is the hour typed, with no
    // offset or daylight-saving shift.
    std::unique_ptr<icu::Calendar> cal(icu::Calendar::createInstance(icu::TimeZone::createTimeZone("UTC"), posix, status));
    if (U_FAILURE(status)) continue;
    // Clearing drops the current time, so a pattern without minutes yields zero: "9 PM" gives 21
    // and 0.
    cal->clear();
    icu::ParsePosition pos(0);
    f.parse(s, *cal, pos);
    // A pattern that stops early is refused, or "H:mm" would accept "9:30x" as 9:30.
    if (pos.getErrorIndex() >= 0 || pos.getIndex() != s.length()) continue;
    const bool twelve = pattern[0] == 'h';
    // Twelve-hour forms need 1 to 12, so "0:30 AM" is refused while plain "0:30" passes as a
    // 24-hour time.
    if (twelve ? typedHour < 1 || typedHour > 12 : typedHour > 23) continue;
    // The hour of day already has AM or PM applied: "12:15 AM" gives 0 and "12:15 PM" gives 12.
    const int hour = cal->get(UCAL_HOUR_OF_DAY, status);
    const int minute = cal->get(UCAL_MINUTE, status);
    if (U_FAILURE(status)) continue;
    return std::make_pair(hour, minute);
  }
  return std::nullopt;
}

std::optional<Date> HalvoTimeField::committed(const std::string& text, Date current, const GridCalendar& calendar) {
  const auto hm = read(text);
  if (!hm) return std::nullopt;
  return calendar.timeOnDay(current, hm->first, hm->second);
}

Date HalvoTimeField::nudged(Date current, int minutes, const GridCalendar& calendar) {
  return calendar.addMinutes(current, minutes).value_or(current);
}

View HalvoTimeField::body(Ctx& ctx) const {
  auto text = ctx.state("text", std::string());
  auto focused = ctx.state("focused", false);
  // The handlers below capture copies of these and not this view, since they run after body has
  // returned.
  const Binding<Date> bound = date;
  const GridCalendar cal = calendar;
  const std::string loc = locale;
  auto shown = [cal, loc](Date d) { return formatShortTime(d, cal, loc); };
  // The text is rewritten from the date whether or not reading succeeded, so it must come after
  // the set: good input is put in the standard form and bad input is replaced.
  auto commit = [text, bound, cal, shown] {
    if (auto d = committed(text.get(), bound.get(), cal)) bound.set(*d);
    text.set(shown(bound.get()));
  };
  auto nudge = [bound, cal](int minutes) { bound.set(nudged(bound.get(), minutes, cal)); };
  auto button = [](std::vector<std::string> paths, std::function<void()> action, std::string label) {
    return capIconButton(std::move(paths), 9, 2.4, {24, 26}, std::move(action), std::move(label));
  };
  TextFieldOptions options;
  options.caretColor = Palette::strongInk;
  View field = TextField(text.binding(), "", options)
                   .font(Font::system(11, Font::semibold).monospacedDigit())
                   .foregroundColor(Palette::strongInk)
                   .multilineTextAlignment(TextAlignment::center)
                   .frame(58, std::nullopt)
                   .focused(focused.binding())
                   .onSubmit(commit)
                   .accessibilityLabel("Time");
  return HStack(VAlign::center, 3,
                {button({"M5 12h14"}, [nudge] { nudge(-step); }, "15 minutes earlier"), field,
                 button({"M12 5v14", "M5 12h14"}, [nudge] { nudge(step); }, "15 minutes later")})
      .padding(Edge::horizontal, 4)
      .frame(std::nullopt, 32)
      .background(View(Shape::capsule().fill(Palette::wash05)))
      .overlay(Shape::capsule().strokeBorder(Palette::wash085, 1).allowsHitTesting(false))
      .onAppear([text, bound, shown] { text.set(shown(bound.get())); })
      .onChange(bound.get(), std::function<void(const Date&, const Date&)>([text, focused, shown](const Date&, const Date& now) {
        // While the field has focus, a change of the date leaves the text being typed alone.
        if (!focused.get()) text.set(shown(now));
      }))
      .onChange(focused.get(), std::function<void(const bool&, const bool&)>([commit](const bool& was, const bool& now) {
        if (was && !now) commit();
      }));
}

}  // namespace halvo
