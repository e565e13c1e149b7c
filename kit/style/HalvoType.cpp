/*
 * Builds the table of named text styles as constants and turns a style into what the ui layer
 * draws or measures. A style stores line height and tracking relative to its size;
 * trackingPoints() and halvoType() turn them into points when a font or view is made. Fonts start
 * from nsFont(): font() and textAttributes() add digit style and tracking to it, while the natural
 * line height is measured from it bare. Those heights sit in one process-wide map behind a mutex,
 * which halvoType() reaches through measuredLineHeight().
 */
#include "kit/style/HalvoType.hpp"

#include <functional>
#include <map>
#include <mutex>
#include <tuple>

#include "platform/UserDefaults.hpp"

namespace halvo {

namespace {
using W = HalvoType::Weight;
using F = HalvoType::Face;
using N = HalvoType::Numerals;

// Takes ink before face, whereas HalvoType declares face before ink. The braced return follows the
// struct's field order, so a field added or moved there needs the same change here. Being
// constexpr, it lets the styles below be ready before any dynamic initialiser runs.
constexpr HalvoType style(double size, W weight, double lineHeight, double tracking = 0,
                          std::optional<PaletteColor> ink = std::nullopt, F face = F::system, bool upper = false,
                          N numerals = N::proportional) {
  return {size, weight, lineHeight, tracking, face, ink, upper, numerals};
}
}  // namespace

// Tracking is a fraction of the size: 20 × -0.015 gives -0.3 points here, and one line comes to 20
// × 1.2 = 24.
const HalvoType HalvoType::title = style(20, W::semibold, 1.2, -0.015);
const HalvoType HalvoType::cardTitle = style(18, W::semibold, 1.28, -0.012);
const HalvoType HalvoType::headline = style(15, W::semibold, 1.25, -0.005);
const HalvoType HalvoType::downloadFigure = style(15, W::semibold, 1.3);
const HalvoType HalvoType::label = style(13, W::medium, 1.3);
const HalvoType HalvoType::body = style(12.5, W::regular, 1.35, 0, Palette::inkSecondary);
const HalvoType HalvoType::detail = style(12, W::medium, 1, 0, Palette::inkSecondary);
const HalvoType HalvoType::rowTitle = style(13, W::semibold, 1);
// The nullopt is spelled out to reach the face argument behind it; the ink still comes from the
// surroundings.
const HalvoType HalvoType::code = style(13, W::regular, 1.55, 0, std::nullopt, F::mono);
const HalvoType HalvoType::offerTitle = style(13, W::semibold, 1);
const HalvoType HalvoType::notice = style(13.5, W::regular, 1.35, 0, Palette::inkSecondary);
const HalvoType HalvoType::pill = style(12, W::semibold, 1);
const HalvoType HalvoType::buttonSmall = style(11, W::medium, 1);
const HalvoType HalvoType::sectionLabel = style(11, W::semibold, 1, 0, Palette::inkSecondary);
const HalvoType HalvoType::bigFigure = style(30, W::medium, 1, -0.02);
const HalvoType HalvoType::caption = style(11.5, W::regular, 1.3, 0, Palette::inkSecondary);
const HalvoType HalvoType::captionFaint = style(11.5, W::regular, 1.3, 0, Palette::inkTertiary);
const HalvoType HalvoType::captionLabel = style(11.5, W::medium, 1, 0, Palette::inkTertiary);
const HalvoType HalvoType::question = style(14, W::semibold, 1.25);
const HalvoType HalvoType::questionBody = style(12, W::regular, 1.3, 0, Palette::inkSecondary);
const HalvoType HalvoType::tag = style(11.5, W::semibold, 1);
const HalvoType HalvoType::chip = style(12.5, W::medium, 1.15);
const HalvoType HalvoType::badge = style(10.5, W::semibold, 1);
// Tabular digits share one width, so a running time does not shift as its digits change.
const HalvoType HalvoType::timecode =
    style(11, W::medium, 1, 0, Palette::inkSecondary, F::system, false, N::tabular);
// Holds the same values as detail, so the two compare equal, but a change to one does not reach
// the other.
const HalvoType HalvoType::detailMedium = style(12, W::medium, 1, 0, Palette::inkSecondary);
const HalvoType HalvoType::faceTitle = style(12.5, W::semibold, 1);
const HalvoType HalvoType::toastTitle = style(12.5, W::semibold, 1);
const HalvoType HalvoType::pageTitle = style(14, W::semibold, 1);
// The one style with capitals. halvoType() applies them; font() and textRun() do not.
const HalvoType HalvoType::calendarBadge = style(10.5, W::bold, 1, 0.06, Palette::red, F::system, true);
const HalvoType HalvoType::rowLabel = style(14, W::medium, 1);
const HalvoType HalvoType::listLabel = style(13, W::medium, 1);
const HalvoType HalvoType::stateCaption = style(11, W::medium, 1.3, 0, Palette::inkTertiary);
const HalvoType HalvoType::stateBody = style(12.5, W::medium, 1.3, 0, Palette::inkTertiary);
const HalvoType HalvoType::windowTitle = style(15, W::bold, 1);
const HalvoType HalvoType::menuItem = style(13, W::medium, 1);
// Dimmed text from here on uses the window inks, whose alphas (0.64 and 0.38) sit slightly above
// those of inkSecondary and inkTertiary (0.62 and 0.36).
const HalvoType HalvoType::sidebarCaption = style(12.5, W::regular, 1, 0, Palette::windowInkTertiary);
const HalvoType HalvoType::settingsGroupTitle = style(12, W::semibold, 1, 0, Palette::windowInkSecondary);
const HalvoType HalvoType::settingsFootnote = style(11.5, W::regular, 1.4, 0, Palette::windowInkTertiary);
const HalvoType HalvoType::settingsRowTitle = style(13, W::medium, 1.25);
const HalvoType HalvoType::settingsRowDetail = style(11.5, W::regular, 1.3, 0, Palette::windowInkSecondary);
const HalvoType HalvoType::settingsBody = style(12.5, W::regular, 1.3, 0, Palette::windowInkSecondary);
const HalvoType HalvoType::segment = style(12, W::medium, 1);
const HalvoType HalvoType::settingsValue =
    style(12, W::medium, 1, 0, Palette::windowInkSecondary, F::system, false, N::tabular);
const HalvoType HalvoType::settingsControl = style(12.5, W::medium, 1);

namespace {
// Same channels as Palette::softBlue, written out again, so a change there does not move this one.
constexpr PaletteColor settingsAccentInk{108 / 255.0, 178 / 255.0, 1, 1};
constexpr PaletteColor settingsTagInk{1, 1, 1, 0.8};
}  // namespace

const HalvoType HalvoType::settingsTitle = style(17, W::bold, 1.2);
const HalvoType HalvoType::settingsHeading = style(15, W::bold, 1.2);
const HalvoType HalvoType::settingsPageRowTitle = style(13, W::semibold, 1);
const HalvoType HalvoType::settingsPageBody = style(13, W::regular, 1.4, 0, Palette::windowInkSecondary);
const HalvoType HalvoType::settingsField = style(12.5, W::medium, 1);
const HalvoType HalvoType::settingsPageRowDetail = style(12.5, W::regular, 1.35, 0, Palette::windowInkSecondary);
const HalvoType HalvoType::settingsLabel = style(12, W::medium, 1);
const HalvoType HalvoType::settingsAccent = style(12, W::medium, 1, 0, settingsAccentInk);
const HalvoType HalvoType::settingsExplanation = style(12, W::regular, 1.3, 0, Palette::windowInkSecondary);
const HalvoType HalvoType::settingsSubtitle = style(12, W::regular, 1, 0, Palette::windowInkSecondary);
const HalvoType HalvoType::settingsProblem = style(11.5, W::regular, 1.3, 0, Palette::red);
const HalvoType HalvoType::settingsPageFootnote = style(10, W::regular, 1.2, 0, Palette::windowInkSecondary);
const HalvoType HalvoType::settingsTag = style(9.5, W::medium, 1, 0, settingsTagInk);

// Looks the number up instead of casting it, because a cast would also accept 550, which no
// enumerator names. The list is kept by hand: a Weight left out of it is not found.
std::optional<HalvoType::Weight> HalvoType::weightFrom(int raw) {
  for (W w : {W::light, W::regular, W::medium, W::semibold, W::bold, W::weight650})
    if (static_cast<int>(w) == raw) return w;
  return std::nullopt;
}

int HalvoType::drawnWeight() const {
  // Mono 650 is thus drawn exactly like mono semibold, although the two styles still compare as
  // different.
  if (weight == W::weight650 && face == F::mono) return ui::Font::semibold;
  return static_cast<int>(weight);
}

std::size_t HalvoType::hash() const {
  std::size_t h = 0;
  auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
  mix(std::hash<double>{}(size));
  mix(static_cast<std::size_t>(weight));
  mix(std::hash<double>{}(lineHeight));
  mix(std::hash<double>{}(tracking));
  mix(static_cast<std::size_t>(face));
  // Mixed in ahead of the colour so that a missing ink also leaves its mark on the hash.
  mix(ink.has_value());
  if (ink) mix(ink->hash());
  mix(uppercase);
  mix(static_cast<std::size_t>(numerals));
  return h;
}

ui::Font HalvoType::nsFont() const {
  return ui::Font::system(size, drawnWeight(), face == F::mono ? ui::Font::Design::mono : ui::Font::Design::sans);
}

ui::Font HalvoType::font() const {
  ui::Font f = nsFont();
  f.tabularDigits = numerals == N::tabular;
  f.tracking = trackingPoints();
  return f;
}

// Tracking goes into both the optional and the font, because width() passes just the font on. For
// bigFigure that is 30 × -0.02 = -0.6 points; for body the optional stays empty.
HalvoType::TextAttributes HalvoType::textAttributes() const {
  ui::Font f = nsFont();
  f.tabularDigits = numerals == N::tabular;
  TextAttributes a{f, std::nullopt};
  if (trackingPoints() != 0) {
    a.tracking = trackingPoints();
    a.font.tracking = trackingPoints();
  }
  return a;
}

ui::Text HalvoType::textRun(std::string s) const {
  ui::Text t = ui::Text(std::move(s)).font(font());
  if (ink) t = t.foregroundColor(*ink);
  return t;
}

// Measures the text as passed: capitals that halvoType() would draw are not counted unless the
// text already has them.
double HalvoType::width(std::string_view text) const { return ui::TextMeasure::runWidth(text, textAttributes().font); }

double HalvoType::measuredLineHeight() const { return NaturalLineHeights::height(*this); }

namespace NaturalLineHeights {
namespace {
// The map needs an order, which Key lacks. Comparing the same three fields as its == makes two
// keys share an entry exactly when they are equal, provided the size is a number: NaN is neither
// below nor above another size.
struct Less {
  bool operator()(const Key& a, const Key& b) const {
    return std::tie(a.size, a.weight, a.face) < std::tie(b.size, b.weight, b.face);
  }
};
// Held around each use of cache(). Both are local statics, so they exist as soon as they are first
// called, even during start-up.
std::mutex& lock() {
  static std::mutex m;
  return m;
}
std::map<Key, double, Less>& cache() {
  static std::map<Key, double, Less> c;
  return c;
}
}  // namespace

double height(const HalvoType& style) {
  std::lock_guard guard(lock());
  // Just the fields nsFont() reads form the key, so label, listLabel and menuItem, all 13 medium,
  // share one measurement.
  Key key{style.size, style.weight, style.face};
  auto& c = cache();
  if (auto it = c.find(key); it != c.end()) return it->second;
  // Measured with the lock still held, so two threads cannot measure one key twice. The mutex is
  // not recursive: measuring must not lead back into height().
  double h = ui::TextMeasure::lineHeight(style.nsFont());
  c.emplace(key, h);
  return h;
}

std::size_t measuredCount() {
  std::lock_guard guard(lock());
  return cache().size();
}
}  // namespace NaturalLineHeights

ui::View halvoType(const ui::View& content, const HalvoType& style) {
  double target = style.size * style.lineHeight;
  double natural = style.measuredLineHeight();
  ui::Font f = style.font();
  // Suppose label (13 × 1.3 = 16.9) has a natural height of 16: the gap between lines is 0.9 and
  // the padding 0.45 above and below, so two lines take 32 + 0.9 + 0.9 = 33.8, twice the target.
  f.lineSpacing = std::max(target - natural, 0.0);
  // Negative when the target is below the natural height: with 12 against 15 it is -1.5 on either
  // side, which brings a single line to 12.
  ui::View v = content.font(f).padding(ui::Edge::vertical, (target - natural) / 2);
  if (style.uppercase) v = v.textCase(ui::TextCase::uppercase);
  if (style.ink) v = v.foregroundColor(*style.ink);
  return v;
}

ui::View HalvoType::apply(ui::View text) const { return halvoType(text, *this); }

void disableFontSmoothing(platform::UserDefaults& defaults) {
  defaults.setArgument("AppleFontSmoothing", platform::PlistValue(0));
}

}  // namespace halvo
