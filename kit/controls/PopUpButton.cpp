#include "kit/controls/PopUpButton.hpp"

#include "kit/controls/KeyFocus.hpp"

#include <algorithm>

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

View PopUpFace::makeBody(const ButtonConfiguration& c) const {
  const Shape ground = Shape::roundedRect(7);
  return c.label.foregroundColor(Palette::ink)
      .padding(EdgeInsets{0, 10, 0, 10})
      .frame(std::nullopt, 26)
      .background(ground.fill(Palette::settingsWhite10))
      .contentShape(ground);
}

namespace popup_detail {
View button(const std::vector<std::string>& titles, int checked, const std::string& label,
            std::function<void(int)> choose, Ctx& ctx) {
  const auto presenter = ctx.env(popUpMenuPresenter);
  auto frame = ctx.state("frame", Rect{});
  const std::string current = titles.empty() ? std::string() : titles[static_cast<std::size_t>(std::max(checked, 0))];
  const double minimum = WrappingText::widestLineWidth(current, HalvoType::settingsControl) + popUpChrome;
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
  // Space opens the list; the arrows step the choice without it.
  const int count = static_cast<int>(titles.size());
  return keyFocusable(ctx, std::move(button), Shape::roundedRect(6),
                      [open, checked, count, choose](const KeyEvent& e) {
                        if (e.key == Key::space) {
                          open();
                          return true;
                        }
                        if (e.key != Key::up && e.key != Key::down) return false;
                        const int next = std::max(checked, 0) + (e.key == Key::up ? -1 : 1);
                        if (next >= 0 && next < count) choose(next);
                        return true;
                      })
      .layoutValue(FlexShrink, std::optional<double>(minimum));
}
}  // namespace popup_detail

PopUpMenuKeys::Outcome PopUpMenuKeys::key(Key k) {
  switch (k) {
    case Key::escape:
      return Outcome::closed;
    case Key::returnKey:
    case Key::space:
      return highlight >= 0 && highlight < count ? Outcome::chosen : Outcome::none;
    case Key::down:
    case Key::up: {
      const auto isSeparator = [this](int i) { return i < static_cast<int>(separators.size()) && separators[std::size_t(i)]; };
      int entries = 0;
      for (int i = 0; i < count; ++i) entries += isSeparator(i) ? 0 : 1;
      if (entries == 0) return Outcome::none;
      do {
        if (k == Key::down)
          highlight = highlight < 0 || highlight >= count - 1 ? 0 : highlight + 1;
        else
          highlight = highlight <= 0 ? count - 1 : highlight - 1;
      } while (isSeparator(highlight));
      return Outcome::moved;
    }
    default:
      return Outcome::none;
  }
}

Size popUpMenuSize(const std::vector<std::string>& titles, bool withImages) {
  double w = 0, h = 0;
  for (const auto& t : titles) {
    w = std::max(w, HalvoType::menuItem.width(t));
    h += t.empty() ? popUpMenuSeparatorHeight : popUpMenuRowHeight;
  }
  // Check column 22, the picture column 22 when any, title, 14 trailing, and the inset on both sides.
  return {std::max(w + 36 + (withImages ? 22 : 0) + 2 * popUpMenuInset, 120.0), h + 2 * popUpMenuInset};
}

View PopUpMenuView::body(Ctx&) const {
  std::vector<View> rows;
  for (std::size_t i = 0; i < titles.size(); ++i) {
    const int index = static_cast<int>(i);
    if (titles[i].empty()) {
      rows.push_back(View(Shape::rect().fill(Palette::inkMuted22))
                         .frame(FrameSpec{}.maxWidth(1e9).minHeight(1).maxHeight(1))
                         .padding(EdgeInsets{(popUpMenuSeparatorHeight - 1) / 2, 10, (popUpMenuSeparatorHeight - 1) / 2, 10})
                         .accessibilityHidden());
      continue;
    }
    const bool can = i >= enabled.size() || enabled[i];
    const bool lit = can && index == highlight;
    View check = index == checked ? glyphs::view(Glyph::check, 10, Font::semibold, 12).frame(12, 12).accessibilityHidden()
                                  : View(Color::clear()).frame(12, 12);
    std::vector<View> parts{check.padding(EdgeInsets{0, 5, 0, 5})};
    if (i < images.size() && images[i])
      parts.push_back(Image(images[i], true).frame(16, 16).padding(EdgeInsets{0, 0, 0, 6}).accessibilityHidden());
    parts.push_back(halvoType(Text(titles[i]), HalvoType::menuItem).lineLimit(1).layoutPriority(1));
    parts.push_back(Spacer(14));
    View row = HStack(VAlign::center, 0, std::move(parts))
                   .foregroundColor(can ? Palette::ink : Palette::inkTertiary)
                   .frame(FrameSpec{}.maxWidth(1e9).minHeight(popUpMenuRowHeight).maxHeight(popUpMenuRowHeight).alignment(Alignment::leading()))
                   .background(Shape::roundedRect(5).fill(lit ? Palette::blue : PaletteColor{0, 0, 0, 0}))
                   .contentShape(Shape::rect());
    auto c = choose;
    rows.push_back(Button(row, [c, index] {
                     if (c) c(index);
                   })
                       .buttonStyle(NoPressStyle{})
                       .disabled(!can)
                       .accessibilityLabel(titles[i])
                       .accessibilityAddTraits(index == checked ? AccessibilityTrait::button | AccessibilityTrait::selected
                                                                : AccessibilityTrait::button));
  }
  const Shape ground = Shape::roundedRect(8);
  return VStack(HAlign::leading, 0, std::move(rows))
      .padding(popUpMenuInset)
      .background(ground.fill(Palette::settingsGrey42))
      .overlay(ground.strokeBorder(Palette::settingsWhite15, 0.5));
}

}  // namespace halvo
