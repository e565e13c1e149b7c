/*
 * Rolls a changed text from its old characters to the new ones. A change of text makes body call
 * startRoll, which compares both strings and stores a Roll, or nothing when the text should just
 * switch. While a Roll is stored, its cells are drawn over the hidden plain text, and a timed task
 * clears it once the cells have settled. The generation number ties these together: it restarts
 * the task, gives the cells fresh state and keeps an old timer from ending a newer roll.
 */
#include "kit/RollingText.hpp"

#include <algorithm>
#include <charconv>
#include <memory>
#include <set>

#include "platform/LocaleFormat.hpp"
#include "platform/UnicodeText.hpp"
#include "ui/Views.hpp"
#include "ui/detail/Impls.hpp"

namespace halvo {

using namespace ui;

// Lines the strings up at their right ends, so units stay over units. From "99" to "100" the shift
// d is 1: the "1" has no counterpart, and both zeros replace a 9. Going from "100" to "99", the
// old leading "1" gets no cell.
std::vector<RollingText::Cell> RollingText::cells(std::string_view from, std::string_view to) {
  auto oldChars = platform::characterTexts(from);
  auto newChars = platform::characterTexts(to);
  const int n = static_cast<int>(newChars.size()), m = static_cast<int>(oldChars.size()), d = n - m;
  std::vector<Cell> out;
  out.reserve(newChars.size());
  for (int i = 0; i < n; ++i) {
    Cell c;
    c.id = i;
    c.character = newChars[i];
    // Counts from the right: the last character starts after one stagger, the first of three after
    // three.
    c.delay = (n - i) * stagger;
    int j = i - d;
    if (j < 0 || j >= m) {
      c.changed = true;
    } else if (oldChars[j] == newChars[i]) {
      c.changed = false;
    } else {
      c.changed = true;
      // A space has nothing visible to roll out, so it leaves no ghost.
      if (oldChars[j] != " ") c.ghost = oldChars[j];
    }
    out.push_back(std::move(c));
  }
  return out;
}

// The direction follows the numbers: up when the value grows or stays equal, down when it falls. A
// new text without digits rolls down, whatever the old one held.
bool RollingText::rollsUp(std::string_view from, std::string_view to, const NumberSeparators& locale) {
  bool hasDigit = false;
  for (const auto& g : platform::characterTexts(to)) {
    const auto sc = platform::codePoints(g);
    if (!sc.empty() && platform::isDecimalDigit(sc.front())) {
      hasDigit = true;
      break;
    }
  }
  if (!hasDigit) return false;
  return numericValue(from, locale) <= numericValue(to, locale);
}

// Collects the digits and notes how many came before each separator, then lets decimalPosition
// choose where the fraction starts. "1,234.5" gives digits 12345 with separators at 1 and 4, split
// at 4 into 1234.5. Other characters, such as units, are skipped.
double RollingText::numericValue(std::string_view text, const NumberSeparators& locale) {
  std::string digits;
  std::vector<Separator> separators;
  bool negative = false;
  for (const auto& g : platform::characterTexts(text)) {
    const auto sc = platform::codePoints(g);
    if (const auto digit = sc.size() == 1 ? platform::decimalDigitValue(sc[0]) : std::nullopt) {
      digits.push_back(static_cast<char>('0' + *digit));
    } else if (g == "." || g == ",") {
      separators.push_back({g, static_cast<int>(digits.size())});
    } else if (g == "\xD9\xAB") {  // Arabic decimal separator
      separators.push_back({".", static_cast<int>(digits.size())});
    } else if (g == "-" || g == "\xE2\x88\x92") {
      // A dash after the first digit is not a sign.
      if (digits.empty()) negative = true;
    }
  }
  if (digits.empty()) return 0;
  auto k = decimalPosition(separators, static_cast<int>(digits.size()), locale);
  if (!k) return 0;
  // With no digit before the point, as in ".5", a zero is put in front to give "0.5".
  std::string number = *k == 0 ? std::string("0") : digits.substr(0, static_cast<std::size_t>(*k));
  std::string fraction = digits.substr(static_cast<std::size_t>(*k));
  if (!fraction.empty()) number += "." + fraction;
  double value = 0;
  auto [ptr, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  // A number outside the range of double counts as 0.
  if (ec != std::errc()) value = 0;
  (void)ptr;
  return negative ? -value : value;
}

// Returns how many digits belong to the whole part; the full count means there is no fraction, and
// nullopt means the text does not read as a number.
std::optional<int> RollingText::decimalPosition(const std::vector<Separator>& separators, int digitCount,
                                                const NumberSeparators& locale) {
  if (separators.empty()) return digitCount;
  const auto& last = separators.back();
  const int p = last.position;
  std::set<std::string> kinds;
  for (const auto& s : separators) kinds.insert(s.text);
  // With both kinds present the last one is the decimal separator, whatever the locale says.
  if (kinds.size() > 1) return p;
  // One kind repeated can only be grouping. "1,234,567" has positions 1 and 4 among 7 digits and
  // passes; gaps of 2 also admit "12,34,567". "1.2.3" leaves one digit at the end and is rejected.
  if (separators.size() > 1) {
    if (separators.front().position < 1) return std::nullopt;
    if (digitCount - p != 3) return std::nullopt;
    for (std::size_t i = 1; i < separators.size(); ++i) {
      int gap = separators[i].position - separators[i - 1].position;
      if (gap != 2 && gap != 3) return std::nullopt;
    }
    return digitCount;
  }
  // A single separator before exactly three digits is ambiguous: "1,234" is 1.234 where the comma
  // is the locale's decimal sign and 1234 where it groups. If the locale uses neither, a point is
  // decimal and a comma groups.
  if (p >= 1 && digitCount - p == 3) {
    if (locale.decimal == last.text) return p;
    if (locale.grouping == last.text) return digitCount;
    return last.text == "." ? p : digitCount;
  }
  return p;
}

// Finds scripts whose letters join, reorder or run right to left, and the invisible joiners and
// direction marks. Drawing such text one character per cell would break its shaping or order.
bool RollingText::needsPlainText(std::string_view text) {
  for (char32_t c : platform::codePoints(text)) {
    if ((c >= 0x0590 && c <= 0x109F) || (c >= 0x200C && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) ||
        (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF))
      return true;
  }
  return false;
}

std::optional<RollingText::Roll> RollingText::startRoll(const std::optional<Roll>& current, std::string_view from,
                                                        std::string_view to, bool reduceMotion,
                                                        const NumberSeparators& locale) {
  // Returning nothing also clears a roll in progress, so the new text appears at once.
  if (reduceMotion || from == to || needsPlainText(from) || needsPlainText(to)) return std::nullopt;
  Roll r;
  // Starts at 1, because body uses 0 as the task key for no roll. A change in the middle of roll 1
  // makes roll 2.
  r.generation = (current ? current->generation : 0) + 1;
  r.cells = cells(from, to);
  r.up = rollsUp(from, to, locale);
  return r;
}

std::string userNumberLocale(const std::function<const char*(const char*)>& environment) {
  std::string name;
  // The first variable that is set and not empty wins.
  for (const char* variable : {"LC_ALL", "LC_NUMERIC", "LANG"})
    if (const char* value = environment(variable); value && *value) {
      name = value;
      break;
    }
  // Cuts the encoding and modifier: "de_DE.UTF-8" becomes "de_DE", and "C.UTF-8" becomes "C",
  // which the next test catches.
  name = name.substr(0, name.find_first_of(".@"));
  if (name.empty() || name == "C" || name == "POSIX") return "en_US_POSIX";
  return name;
}

NumberSeparators numberSeparatorsOf(const std::string& locale) {
  NumberSeparators out;
  const auto symbols = platform::numberSeparators(locale.empty() ? userNumberLocale() : locale);
  if (!symbols) return out;
  // An empty symbol leaves the default from NumberSeparators in place.
  if (!symbols->decimal.empty()) out.decimal = symbols->decimal;
  if (!symbols->grouping.empty()) out.grouping = symbols->grouping;
  return out;
}

View RollingText::body(Ctx& ctx) const {
  auto roll = ctx.state<std::optional<Roll>>("roll", std::nullopt);
  const bool reduce = ctx.env(env::reduceMotion);
  const NumberSeparators locale = ctx.env(kitenv::numberSeparators);
  const std::optional<Roll>& current = roll.get();
  // Tabular digits in the font the view was given: a text's own monospacedDigit() would
  // pin the default font instead, and the cells would not line up over the plain text.
  const Font tabular = ctx.env(detail::Keys::font).monospacedDigit();

  View overlay = current ? View(RollCells{*current}).fixedSize().accessibilityHidden() : View();
  // The plain text stays in the layout at zero opacity during a roll, so it still sets the size
  // under the cells. The switch between the two is not animated, or they would show through each
  // other.
  View rolling = Text(text)
                     .fixedSize()
                     .opacity(current ? 0 : 1)
                     .animation(std::nullopt, current.has_value())
                     .overlay(overlay, Alignment::leading());
  View fallback = Text(text).lineLimit(1);
  const int key = current ? current->generation : 0;
  // When the rolling version is too wide, the one-line fallback stands in and the text changes
  // without a roll.
  return ViewThatFits({rolling, fallback}, Axis::horizontal)
      .font(tabular)
      .onChange<std::string>(text,
                             [roll, reduce, locale](const std::string& old, const std::string& now) {
                               roll.set(startRoll(roll.get(), old, now, reduce, locale));
                             })
      .task(key, [roll](TaskScope& scope) {
        const auto& r = roll.get();
        if (!r) return;
        const int generation = r->generation;
        scope.after(settleDelay(*r), [roll, generation] {
          // A newer roll may have replaced this one while the timer ran, and must not be cut
          // short.
          if (roll.get() && roll.get()->generation == generation) roll.set(std::nullopt);
        });
      });
}

// The shift is a share of the measured height: 0.58 of a 20-point line is 11.6 points. Until the
// first measurement the height is 0 and nothing moves.
View RollShift::body(Ctx& ctx, View content) const {
  auto height = ctx.state<double>("height", 0);
  return content.onFrame([height](Rect r) { height.set(r.size.height); }).offset(0, fraction * height.get());
}

View RollCell::body(Ctx& ctx) const {
  auto landed = ctx.state<bool>("landed", false);
  auto gone = ctx.state<bool>("gone", false);
  auto removed = ctx.state<bool>("removed", false);
  const bool reduce = ctx.env(env::reduceMotion);
  // A changed cell is built in its starting pose, shifted, blurred and transparent; setting landed
  // in onAppear animates it into place. An unchanged cell is at rest from the start.
  const bool rolling = cell.changed && !landed.get();
  const double in = rolling ? (up ? 0.58 : -0.58) : 0;
  View shown = Text(cell.character)
                   .modifier(RollShift{in})
                   .compositingGroup()
                   .opacity(rolling ? 0 : 1)
                   .blur(rolling ? 2.5 : 0);
  View ghostView;
  if (cell.ghost && !removed.get()) {
    const bool g = gone.get();
    // The ghost leaves on the side opposite to where the new character enters, so both travel the
    // same way.
    ghostView = Text(*cell.ghost)
                    .fixedSize()
                    .modifier(RollShift{g ? (up ? -0.58 : 0.58) : 0})
                    .compositingGroup()
                    .opacity(g ? 0 : 1)
                    .blur(g ? 2.5 : 0);
  }
  const RollingText::Cell c = cell;
  return shown.overlay(ghostView, Alignment::topLeading())
      .onAppear([c, reduce, landed, gone] {
        if (!c.changed) return;
        auto landing = reduce ? Animation::spring(0.16, 1.0) : Animation::spring(0.3, 0.84);
        withAnimation(landing.delayed(c.delay), [&] { landed.set(true); });
        if (c.ghost) {
          auto leaving = reduce ? Animation::spring(0.16, 1.0) : Animation::spring(0.495, 0.45);
          // Old characters leave together after 0.08 s, while the new ones land one after another
          // by c.delay.
          withAnimation(leaving.delayed(0.08), [&] { gone.set(true); });
        }
      })
      .task([c, removed](TaskScope& scope) {
        if (!c.changed || !c.ghost) return;
        // Takes the ghost out of the tree without animation, at a fixed time that does not wait
        // for its spring to rest.
        scope.after(0.38, [removed] { withoutAnimation([&] { removed.set(true); }); });
      });
}

View RollCells::body(Ctx&) const {
  std::vector<View> row;
  row.reserve(roll.cells.size());
  for (const auto& c : roll.cells) row.push_back(View(RollCell{c, roll.up}).id(ViewId(c.id)));
  // The generation as identity gives a new roll new cells. Reused ones would keep landed set and
  // would not roll again.
  return HStack(VAlign::center, 0, std::move(row)).id(ViewId(roll.generation));
}

}  // namespace halvo
