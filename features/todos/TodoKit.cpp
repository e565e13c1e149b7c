#include "features/todos/TodoKit.hpp"

#include <cmath>

#include "kit/controls/Chips.hpp"
#include "kit/controls/KitHover.hpp"
#include "kit/controls/PressStyle.hpp"
#include "kit/style/HalvoType.hpp"
#include "kit/style/Palette.hpp"
#include "platform/LocaleFormat.hpp"
#include "ui/Animation.hpp"
#include "ui/Environment.hpp"
#include "ui/Shape.hpp"
#include "ui/Text.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;
using W = HalvoType::Weight;

namespace {
constexpr double kSettleStep = 1.0 / 240;
// Ends the simulation for a spring that never comes to rest, such as one with damping 0.
constexpr double kSettleCapSeconds = 3.0;
constexpr PaletteColor kChosenFill{10 / 255.0, 132 / 255.0, 1, 0.2};
}  // namespace

// The page tests work out a row's leave time from springSettleTime(0.3, 0.84), so a change to
// these numbers has to be made there too.
Animation todoSpring(bool reduceMotion) {
  return reduceMotion ? Animation::spring(0.16, 1.0) : Animation::spring(0.3, 0.84);
}

double springSettleTime(double response, double damping) {
  // For a unit mass, stiffness is omega squared and friction is 2 * damping * omega: response 0.3
  // and damping 0.84 give omega about 20.9, k about 439 and c about 35.2.
  const double omega = 2 * M_PI / response;
  const double c = omega * 2 * damping, k = omega * omega;
  double x = 0, v = 0, t = 0;
  for (;;) {
    // Velocity is stepped first and the position then uses the new velocity; swapping the two
    // lines changes the times that come out.
    v += (-k * (x - 1) - c * v) * kSettleStep;
    x += v * kSettleStep;
    t += kSettleStep;
    // Rest needs both tests: an overshooting spring passes its target at speed, and at a turning
    // point it is slow but still away from it.
    if ((std::abs(v) < 0.01 && std::abs(x - 1) < 0.0012) || t >= kSettleCapSeconds) break;
  }
  return std::round(t * 1000) / 1000;
}

std::string dueDayLabel(double date, double now, const DueParser::Calendar& calendar, const std::string& locale) {
  static constexpr const char* weekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  // Positive for days ahead, so the order of date and now matters.
  const int n = DueParser::calendarDaysBetween(date, now, calendar);
  std::string day;
  // Day 7 falls through to the date, as its weekday name would be the same as today's. So does
  // anything before yesterday.
  if (n == -1)
    day = "Yesterday";
  else if (n == 0)
    day = "Today";
  else if (n == 1)
    day = "Tomorrow";
  else if (n >= 2 && n <= 6)
    day = weekdays[(DueParser::weekdayOf(date, calendar) + 6) % 7];
  else
    day = DueParser::shortDate(date, now, calendar, locale);
  day += ", ";
  day += DueParser::formatShortTime(date, calendar, locale);
  return day;
}

DueParser::Calendar systemCalendar(const std::string& locale) {
  const std::string name = platform::systemTimeZone();
  // An empty zone name falls back to UTC.
  return DueParser::Calendar::of(name.empty() ? "UTC" : name, locale);
}

std::string TodoRefusal::sentence() const {
  switch (kind) {
    case Kind::save: return "Reminders didn't save that to-do. Try another list.";
    case Kind::makeList: return "Reminders didn't make that list.";
    case Kind::deleteList: {
      std::string s = "Reminders didn't delete \u201C";
      s += list;
      s += "\u201D.";
      return s;
    }
  }
  // Reached only by a kind without a case above; a new Kind needs its own sentence there.
  return {};
}

namespace TodoWords {
namespace {
// With "delete", 0 gives no sentence, 1 gives "Reminders didn't delete one of them." and 2 gives
// "Reminders didn't delete 2 of them."
std::optional<std::string> counted(int kept, const char* verb) {
  if (kept <= 0) return std::nullopt;
  std::string s = "Reminders didn't ";
  s += verb;
  if (kept == 1) {
    s += " one of them.";
    return s;
  }
  s += ' ';
  s += std::to_string(kept);
  s += " of them.";
  return s;
}
}  // namespace
std::optional<std::string> listNotDeleted(int kept) { return counted(kept, "delete"); }
std::optional<std::string> notCleared(int kept) { return counted(kept, "clear"); }
}  // namespace TodoWords

View ChoicePill::body(Ctx&) const {
  HalvoType type;
  type.size = 12;
  type.weight = W::semibold;
  std::vector<View> parts;
  if (glyph)
    parts.push_back(glyphs::view(*glyph, 11 * 0.7 * glyphs::sizeFactor(*glyph), Font::semibold, 11)
                        .frame(11, 11)
                        .accessibilityHidden());
  if (colour) parts.push_back(Shape::circle().fill(Color(Tint::of(colour->opacity(1)))).frame(6, 6));
  parts.push_back(type.apply(Text(title)).lineLimit(1));
  const PaletteColor ink = chosen ? Palette::blueLight : Palette::inkSecondary;
  // A 26-point capsule, 10 points either side; a dashed one has no fill, only its dashed edge.
  constexpr ChipStyle style{26, 10, 10, std::nullopt};
  // Dashed wins over chosen: a pill that is both gets no blue fill, and only its ink and the
  // selected trait show the choice.
  std::optional<Color> fill;
  if (!dashed) fill = Color(chosen ? kChosenFill : Palette::hairline);
  View label = kitChip(HStack(VAlign::center, 5, std::move(parts)).foregroundColor(ink), style, fill);
  if (dashed)
    label = label.background(
        style.shape().strokeBorder(Color(Palette::inkMuted22), StrokeStyle{1, LineCap::butt, LineJoin::miter, 10, {3, 2.5}, 0}));
  // Sets the hit area to the whole capsule, which matters for a dashed pill with nothing painted
  // inside.
  label = label.contentShape(style.shape());
  View button = Button(label, action).buttonStyle(PressStyle{0.95}).fixedSize().accessibilityLabel(title);
  if (chosen) button = button.accessibilityAddTraits(AccessibilityTrait::selected);
  return button;
}

View FootLink::body(Ctx& ctx) const {
  auto hovering = ctx.state<bool>("hovering", false);
  const bool reduce = ctx.env(env::reduceMotion);
  HalvoType type;
  type.size = 11.5;
  type.weight = W::medium;
  type.ink = hovering.get() ? Palette::ink : Palette::inkSecondary;
  // The negative inset grows the clickable area 5 points beyond the words on each side.
  View label = type.apply(Text(title)).lineLimit(1).contentShape(Shape::rect().inset(-5));
  View button = Button(label, action).buttonStyle(PressStyle{0.94}).animation(todoSpring(reduce), hovering.get());
  // The state handle is captured by copy because the callback runs after body() has returned.
  return kitHover(button, true, false, [hovering](bool inside) { hovering.set(inside); });
}

}  // namespace halvo
