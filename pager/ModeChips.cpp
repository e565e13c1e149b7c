/*
 * Draws the mode card's and the settings' chips and wraps them into rows. Each `body` builds its
 * content from its fields and hands presses to the `action` it was given; the card's chips and the
 * red pill also keep a hover flag that changes their colours. The two layouts measure chips at
 * their ideal size and leave the row breaks to ChipFlow::rows and SettingsChipFlow::frames. Sizing
 * and placing each repeat that work, so both must use the same sizes and spacing.
 */
#include "pager/ModeChips.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "kit/Glyph.hpp"
#include "kit/controls/KitHover.hpp"
#include "kit/controls/PressStyle.hpp"
#include "kit/style/HalvoType.hpp"
#include "kit/style/Palette.hpp"
#include "ui/Animation.hpp"
#include "ui/Text.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;

namespace {

Animation motion(bool reduce) { return reduce ? Animation::linear(0.12) : Animation::curve(0, 0, 0.58, 1, 0.14); }

Color tinted(bool amber, double a) { return amber ? Palette::amber.opacity(a) : Color::white(a); }

// An unspecified proposal asks each chip for its natural width, which the wrapping needs. The
// sizes keep the subviews' order, since the placing code uses one index for both.
std::vector<Size> idealSizes(const LayoutSubviews& subviews) {
  std::vector<Size> out;
  for (const auto& v : subviews) out.push_back(v.sizeThatFits(ProposedSize::unspecified()));
  return out;
}

// A chip's icon, or a plain mark of its box when no theme had one.
View iconBox(double side, const std::shared_ptr<const ImageBitmap>& image) {
  if (image) return Image(image, true).frame(side, side).accessibilityHidden();
  return View(Shape::roundedRect(side * 0.25).fill(Palette::wash30)).frame(side, side);
}
}  // namespace

// The order of the tests is the rule: `on` comes first, so a selected chip ignores both hover and
// `quiet`. Off, quiet and hovered gives a 0.10 fill, 0.92 text and 0.55 overall: hover brightens
// the chip but does not lift the fade.
ModeCardChip::Look ModeCardChip::look(bool on, Style style, bool quiet, bool hovering) {
  if (on && style == Style::accent) return {0.16, 0.5, true, 1, 1};
  if (on) return {0.10, 0.24, false, 0.92, 1};
  const double opacity = quiet ? 0.55 : 1;
  if (hovering) return {0.10, 0.085, false, 0.92, opacity};
  return {0.055, 0.085, false, 0.6, opacity};
}

View ModeCardChip::body(Ctx& ctx) const {
  auto hovering = ctx.state("hovering", false);
  const auto l = look(on, style, quiet, hovering.get());
  std::vector<View> row;
  // `icon` decides whether there is a box, `image` what fills it. The 12-point box and the 5-point
  // gap make the 17 points between the 16 and 33 documented for ModeCardModel::chipRowCount, so
  // the two must change together.
  if (icon) row.push_back(iconBox(12, image));
  row.push_back(Text(text).font(Font::system(10.5)).lineLimit(1).fixedSize());
  View content = kitChip(HStack(VAlign::center, 5, std::move(row)).foregroundColor(l.amber ? Color(Palette::amber) : Color::white(l.text)),
                         chipStyle, tinted(l.amber, l.background), tinted(l.amber, l.border))
                     .opacity(l.opacity)
                     .padding(Edge::vertical, 1)
                     .contentShape(Shape::rect());
  View button = Button(content, action).buttonStyle(NoPressStyle{}).help(help).accessibilityLabel(text);
  if (on) button = button.accessibilityAddTraits(AccessibilityTrait::selected);
  return kitHover(button, true, false, [hovering](bool in) { hovering.set(in); })
      .animation(motion(reduceMotion), hovering.get())
      .animation(motion(reduceMotion), on);
}

View DangerPill::body(Ctx& ctx) const {
  auto hovering = ctx.state("hovering", false);
  View content = kitChip(Text(title).font(Font::system(10.5, Font::semibold)).foregroundColor(Palette::statusRed).lineLimit(1).fixedSize(),
                         style, Palette::statusRed.opacity(hovering.get() ? 0.28 : 0.16))
                     .contentShape(style.shape());
  View button = Button(content, action).buttonStyle(NoPressStyle{}).help(help).accessibilityLabel(title);
  return kitHover(button, true, false, [hovering](bool in) { hovering.set(in); })
      .animation(motion(reduceMotion), hovering.get());
}

Size ChipFlowLayout::sizeThatFits(ProposedSize p, const LayoutSubviews& subviews) const {
  if (subviews.empty()) return {0, 0};
  const auto sizes = idealSizes(subviews);
  const double available = p.width.value_or(std::numeric_limits<double>::max());
  std::vector<double> widths;
  for (const auto& s : sizes) widths.push_back(s.width);
  double height = 0, widest = 0;
  // Widths 100, 120 and 150 with a gap of 5 and 300 on offer: 100 + 5 + 120 = 225 fits and 380
  // does not, so there are two rows and the widest is 225.
  const auto rows = ChipFlow::rows(widths, available, spacing);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    double w = 0, h = 0;
    for (std::size_t k = 0; k < rows[r].size(); ++k) {
      w += sizes[rows[r][k]].width + (k > 0 ? spacing : 0);
      h = std::max(h, sizes[rows[r][k]].height);
    }
    widest = std::max(widest, w);
    height += h + (r > 0 ? rowSpacing : 0);
  }
  // A lone chip wider than the offer still reports no more than the offer.
  return {std::min(widest, available), height};
}

void ChipFlowLayout::placeSubviews(Rect bounds, ProposedSize, const LayoutSubviews& subviews) const {
  const auto sizes = idealSizes(subviews);
  std::vector<double> widths;
  for (const auto& s : sizes) widths.push_back(s.width);
  double y = bounds.minY();
  // Bounds as narrow as the reported width break at the same places, because an item ending
  // exactly at the limit stays in its row.
  for (const auto& row : ChipFlow::rows(widths, bounds.width(), spacing)) {
    double x = bounds.minX(), h = 0;
    for (const auto i : row) {
      subviews[i].place({x, y}, UnitPoint::topLeading(), ProposedSize::of(sizes[i]));
      x += sizes[i].width + spacing;
      h = std::max(h, sizes[i].height);
    }
    y += h + rowSpacing;
  }
}

Size SettingsChipFlowLayout::sizeThatFits(ProposedSize p, const LayoutSubviews& subviews) const {
  const auto sizes = idealSizes(subviews);
  const auto frames = SettingsChipFlow::frames(sizes, p.width.value_or(INFINITY), spacing);
  double right = 0, bottom = 0;
  for (const auto& f : frames) right = std::max(right, f.maxX()), bottom = std::max(bottom, f.maxY());
  // Infinity serves only for the wrapping; without a proposal the reported width is the rightmost
  // chip edge.
  return {p.width.value_or(right), bottom};
}

void SettingsChipFlowLayout::placeSubviews(Rect bounds, ProposedSize, const LayoutSubviews& subviews) const {
  const auto sizes = idealSizes(subviews);
  const auto frames = SettingsChipFlow::frames(sizes, bounds.width(), spacing);
  for (std::size_t i = 0; i < frames.size(); ++i)
    subviews[i].place({bounds.minX() + frames[i].minX(), bounds.minY() + frames[i].minY()}, UnitPoint::topLeading(),
                      ProposedSize::of(frames[i].size));
}

namespace {
constexpr ChipStyle kModeSettingsChipStyle{26, 10, 10, std::nullopt};

View settingsChip(View content, bool on, std::function<void()> action, std::string label) {
  View chip = kitChip(content.foregroundColor(on ? Color(Palette::ink) : Color(Palette::windowInkSecondary)), kModeSettingsChipStyle,
                      on ? Color(Palette::blue) : Color(Palette::fillSoft))
                  .contentShape(Shape::capsule());
  View button = Button(chip, std::move(action)).buttonStyle(PressStyle{0.95}).accessibilityLabel(std::move(label));
  return on ? button.accessibilityAddTraits(AccessibilityTrait::selected) : button;
}

View chipText(const std::string& text) {
  return Text(text).font(Font::system(12.5, Font::medium)).lineLimit(1).fixedSize();
}
}  // namespace

View IdeaChip::body(Ctx&) const { return settingsChip(chipText(title), isOn, action, "Name it " + title); }

View AppChipToggle::body(Ctx&) const {
  std::vector<View> row;
  if (chip.icon) row.push_back(iconBox(14, image));
  row.push_back(chipText(text()));
  // The check adds 11 points and a 6-point gap, so a chip grows by 17 when chosen and the rows may
  // wrap anew.
  if (isOn)
    row.push_back(glyphs::view(Glyph::check, 7.084, Font::semibold, 11).frame(11, 11).accessibilityHidden());
  // An app not on this Mac is faded but keeps its action, so its chip can still be switched.
  return settingsChip(HStack(VAlign::center, 6, std::move(row)), isOn, action, text()).opacity(onThisMac ? 1.0 : 0.38);
}

}  // namespace halvo
