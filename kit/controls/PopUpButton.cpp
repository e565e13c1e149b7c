/*
 * Draws the pop-up button and the open menu's rows, measures the menu, and decides what keys do in
 * it. The button remembers its frame in the window and passes it with the titles to the presenter
 * from the environment, which opens the menu. PopUpMenuKeys moves a highlight without knowing
 * about views, and PopUpMenuView draws whatever highlight it is handed. popUpMenuSize computes the
 * size ahead of layout, so its constants must stay in step with the row paddings in
 * PopUpMenuView::body.
 */
#include "kit/controls/PopUpButton.hpp"

#include "kit/controls/KeyFocus.hpp"

#include <algorithm>
#include <cctype>

#include "kit/Glyph.hpp"
#include "kit/controls/PressStyle.hpp"
#include "kit/style/HalvoType.hpp"
#include "kit/style/Palette.hpp"
#include "kit/views/WrappingText.hpp"

namespace halvo {

using namespace ui;

View PopUpLabel::body(Ctx&) const {
  const double chevron = 0.7 * 11 * glyphs::sizeFactor(Glyph::chevronDown);
  return HStack(VAlign::center, 6,
                {halvoType(Text(title), HalvoType::settingsControl).lineLimit(1).truncationMode(TruncationMode::tail),
                 glyphs::view(Glyph::chevronDown, chevron, Font::semibold, 11).frame(11, 11).accessibilityHidden()});
}

// Reads the label alone from the configuration, so a pressed button looks the same as one at rest.
View PopUpFace::makeBody(const ButtonConfiguration& c) const {
  const Shape ground = Shape::roundedRect(7, true);
  return c.label.foregroundColor(Palette::ink)
      .padding(EdgeInsets{0, 10, 0, 10})
      .frame(std::nullopt, 26)
      .background(ground.fill(Palette::fillSoft))
      .contentShape(ground);
}

namespace popup_detail {
View button(const std::vector<std::string>& titles, int checked, const std::string& label,
            std::function<void(int)> choose, Ctx& ctx) {
  const auto presenter = ctx.env(popUpMenuPresenter);
  auto frame = ctx.state("frame", Rect{});
  // With nothing checked (-1) the button shows the first title, while the request below still
  // carries -1 and the menu opens without a tick. A checked value at or past the end of a
  // non-empty list is not allowed here.
  const std::string current = titles.empty() ? std::string() : titles[static_cast<std::size_t>(std::max(checked, 0))];
  // The row may narrow the button down to the title's widest word; past that the title is
  // cut at its end on its one line.
  const double minimum = WrappingText::widestLineWidth(current, HalvoType::settingsControl) + popUpChrome;
  // The frame is read when the button is used, not when the body is built, so the menu gets the
  // last position that onFrame reported.
  auto open = [presenter, titles, checked, frame, choose] {
    if (presenter && *presenter) (*presenter)(PopUpMenuRequest{titles, checked, frame.get(), choose});
  };
  View button = Button(View(PopUpLabel{current}), open)
                    .buttonStyle(PopUpFace{})
                    .onFrame([frame](Rect global) { frame.set(global); })
                    .fixedSize(false, true)
                    .accessibilityElement(AccessibilityChildren::ignore)
                    .accessibilityLabel(label)
                    .accessibilityValue(current)
                    .accessibilityAddTraits(AccessibilityTrait::button);
  // Space and Return open the list; only a pick in it writes the choice.
  return keyFocusable(ctx, std::move(button), Shape::roundedRect(6),
                      [open](const KeyEvent& e) {
                        if (e.key != Key::space && e.key != Key::returnKey) return false;
                        open();
                        return true;
                      })
      .layoutValue(FlexShrink, std::optional<double>(minimum));
}
}  // namespace popup_detail

// Moves or reports, and leaves acting on the outcome to the caller, who reads highlight after
// chosen. With three entries, down goes from -1 to 0 and from 2 to 0; up goes from -1 or 0 to 2.
// Disabled entries are not skipped, since this type knows just the count.
PopUpMenuKeys::Outcome PopUpMenuKeys::key(Key k) {
  switch (k) {
    case Key::escape:
      return Outcome::closed;
    case Key::returnKey:
    case Key::space:
      // The range check covers a menu with no highlight as well as a starting entry beyond the
      // list.
      return highlight >= 0 && highlight < count ? Outcome::chosen : Outcome::none;
    case Key::down:
      if (count == 0) return Outcome::none;
      highlight = highlight < 0 || highlight >= count - 1 ? 0 : highlight + 1;
      return Outcome::moved;
    case Key::up:
      if (count == 0) return Outcome::none;
      highlight = highlight <= 0 ? count - 1 : highlight - 1;
      return Outcome::moved;
    default:
      return Outcome::none;
  }
}

std::string PopUpMenuShortcut::label() const {
  std::string out;
  if (modifiers & Modifier::shift) out += "Shift+";
  if (modifiers & Modifier::control) out += "Ctrl+";
  if (modifiers & Modifier::alt) out += "Alt+";
  if (modifiers & Modifier::super) out += "Super+";
  // The cast to unsigned char is required: toupper is undefined for a negative char.
  out += static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  return out;
}

// The event's text is lowered but the stored letter is not, so letter must be lower case to match.
// The four modifiers must agree exactly: Ctrl+O does not answer to Shift+Ctrl+O. Other modifier
// bits in the event are ignored.
bool PopUpMenuShortcut::matches(const KeyEvent& e) const {
  if (e.key != Key::character || e.text.size() != 1) return false;
  const unsigned relevant = Modifier::shift | Modifier::control | Modifier::alt | Modifier::super;
  return std::tolower(static_cast<unsigned char>(e.text[0])) == letter && (e.modifiers & relevant) == modifiers;
}

// The first match among the choosable entries wins; a disabled entry with the same keys is passed
// over, and shortcuts beyond the last title are ignored.
int PopUpMenuRequest::shortcutEntry(const KeyEvent& e) const {
  for (std::size_t i = 0; i < shortcuts.size() && i < titles.size(); ++i)
    if (shortcuts[i] && shortcuts[i]->matches(e) && (i >= enabled.size() || enabled[i])) return static_cast<int>(i);
  return -1;
}

Size popUpMenuSize(const PopUpMenuRequest& r) {
  const bool pictured = std::any_of(r.images.begin(), r.images.end(), [](const auto& i) { return i != nullptr; }) ||
                        std::any_of(r.glyphs.begin(), r.glyphs.end(), [](const auto& g) { return g.has_value(); });
  Size size = popUpMenuSize(r.titles, pictured);
  double keys = 0;
  for (const auto& k : r.shortcuts)
    if (k) keys = std::max(keys, HalvoType::menuItem.width(k->label()) + 18);
  // Added after the minimum width of 120 has been applied, so key labels widen even a menu of
  // short titles.
  size.width += keys;
  // A separator after the last entry adds no height, just as the view draws none there. Three
  // entries with one separator come to 3 × 22 + 2 × 5 + 9 = 85 points.
  for (std::size_t i = 0; i + 1 < r.titles.size() && i < r.separatorAfter.size(); ++i)
    if (r.separatorAfter[i]) size.height += popUpMenuSeparatorHeight;
  return size;
}

// A widest title of 60 points without pictures needs 60 + 36 + 10 = 106 and is raised to 120; one
// of 100 gives 146.
Size popUpMenuSize(const std::vector<std::string>& titles, bool withImages) {
  double w = 0;
  for (const auto& t : titles) w = std::max(w, HalvoType::menuItem.width(t));
  // Check column 22, the picture column 22 when any, title, 14 trailing, and the inset on both sides.
  return {std::max(w + 36 + (withImages ? 22 : 0) + 2 * popUpMenuInset, 120.0),
          popUpMenuRowHeight * static_cast<double>(titles.size()) + 2 * popUpMenuInset};
}

View PopUpMenuView::body(Ctx&) const {
  std::vector<View> rows;
  for (std::size_t i = 0; i < titles.size(); ++i) {
    const int index = static_cast<int>(i);
    const bool can = i >= enabled.size() || enabled[i];
    // The highlight can rest on a disabled entry through the arrow keys, but it is not painted
    // there.
    const bool lit = can && index == highlight;
    const bool ticked = index == checked || (i < marked.size() && marked[i]);
    // An unticked row gets a clear square of the same size, so titles line up. With 5 points on
    // both sides the column is 22 wide, as popUpMenuSize counts it.
    View check = ticked ? glyphs::view(Glyph::check, 10, Font::semibold, 12).frame(12, 12).accessibilityHidden()
                                  : View(Palette::clear).frame(12, 12);
    // Reserved, not built from a one-entry list: g++ 12 at -O3 misreads the regrowth as out of bounds.
    std::vector<View> parts;
    parts.reserve(8);
    parts.push_back(check.padding(EdgeInsets{0, 5, 0, 5}));
    // A picture wins over a glyph for the same entry. Either takes 16 + 6 = 22 points, and a menu
    // given a glyph list keeps that column blank for entries without one.
    if (i < images.size() && images[i])
      parts.push_back(Image(images[i], true).frame(16, 16).padding(EdgeInsets{0, 0, 0, 6}).accessibilityHidden());
    else if (i < glyphs.size() && glyphs[i])
      parts.push_back(glyphs::view(*glyphs[i], 11, Font::medium, 14).frame(16, 16).padding(EdgeInsets{0, 0, 0, 6}).accessibilityHidden());
    else if (!glyphs.empty())
      parts.push_back(View(Palette::clear).frame(16, 16).padding(EdgeInsets{0, 0, 0, 6}));
    parts.push_back(halvoType(Text(titles[i]), HalvoType::menuItem).lineLimit(1).layoutPriority(1));
    parts.push_back(Spacer(14));
    if (i < keyLabels.size() && !keyLabels[i].empty())
      parts.push_back(halvoType(Text(keyLabels[i]), HalvoType::menuItem)
                          .foregroundColor(lit ? Palette::ink : Palette::inkTertiary)
                          .lineLimit(1)
                          .fixedSize()
                          .padding(EdgeInsets{0, 0, 0, 4}));
    // Red gives way to the grey of a disabled entry and to the plain ink on the blue highlight.
    const bool red = can && !lit && i < destructive.size() && destructive[i];
    View row = HStack(VAlign::center, 0, std::move(parts))
                   .foregroundColor(!can ? Palette::inkTertiary : red ? Palette::red : Palette::ink)
                   .frame(FrameSpec{}.maxWidth(1e9).minHeight(popUpMenuRowHeight).maxHeight(popUpMenuRowHeight).alignment(Alignment::leading()))
                   .background(Shape::roundedRect(5).fill(lit ? Palette::blue : Palette::clear))
                   .contentShape(Shape::rect());
    // The row's action holds its own copy of the callback, so it does not depend on this view
    // value staying alive.
    auto c = choose;
    rows.push_back(Button(row, [c, index] {
                     if (c) c(index);
                   })
                       .buttonStyle(NoPressStyle{})
                       .disabled(!can)
                       .accessibilityLabel(titles[i])
                       .accessibilityAddTraits(ticked ? AccessibilityTrait::button | AccessibilityTrait::selected
                                                                : AccessibilityTrait::button));
    if (i + 1 < titles.size() && i < separatorAfter.size() && separatorAfter[i])
      rows.push_back(View(Shape::rect().fill(Palette::settingsWhite15))
                         .frame(FrameSpec{}.maxWidth(1e9).minHeight(1).maxHeight(1))
                         .padding(EdgeInsets{(popUpMenuSeparatorHeight - 1) / 2, 6, (popUpMenuSeparatorHeight - 1) / 2, 6}));
  }
  const Shape ground = Shape::roundedRect(8);
  return VStack(HAlign::leading, 0, std::move(rows))
      .padding(popUpMenuInset)
      .background(ground.fill(Palette::settingsGrey42))
      .overlay(ground.strokeBorder(Palette::settingsWhite15, 0.5));
}

}  // namespace halvo
