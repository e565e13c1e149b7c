/*
 * Lays out the settings card and what goes in it. The group sets an environment flag that its rows
 * read to leave out their own minimum height. Rows and rules carry a part tag, and texts carry the
 * narrowest width they may shrink to, both as layout values for the enclosing layouts to read.
 */
#include "kit/controls/Settings.hpp"

#include <algorithm>

#include "kit/style/HalvoType.hpp"
#include "kit/views/WrappingText.hpp"

namespace halvo {

using namespace ui;

View SettingsGroup::body(Ctx& ctx) const {
  const bool reduce = ctx.env(env::reduceMotion);
  std::vector<View> column;
  if (title)
    column.push_back(halvoType(Text(*title), HalvoType::settingsGroupTitle)
                         .fixedSize(false, true)
                         .padding(EdgeInsets{0, 4, 8, 4}));
  const Shape card = Shape::roundedRect(12);
  // The flag is set on the stack, so it reaches the content inside the card but not the title or
  // footnote.
  column.push_back(Layout(SettingsStack{}, content)
                       .env(settingsRowStacked, true)
                       .background(card.fill(Palette::settingsGrey42))
                       .overlay(card.strokeBorder(Palette::settingsWhite08, 0.5)));
  if (footer)
    column.push_back(halvoType(Text(*footer), HalvoType::settingsFootnote)
                         .fixedSize(false, true)
                         .padding(EdgeInsets{7, 4, 0, 4}));
  // Compositing comes before the opacity so that the group fades as one picture; otherwise the
  // card would show through its own rows. A dimmed group also takes no clicks.
  return VStack(HAlign::leading, 0, std::move(column))
      .padding(Edge::top, 16)
      .compositingGroup()
      .opacity(isDimmed ? settingsDimmedOpacity : 1)
      .allowsHitTesting(!isDimmed)
      .animation(reduce ? Animation::spring(0.16, 1.0) : Animation::spring(0.3, 0.84), isDimmed);
}

double SettingsRow::leadingMinimum(const std::string& title, const std::optional<std::string>& detail, bool hasIcon) {
  double w = WrappingText::widestLineWidth(title, HalvoType::settingsRowTitle);
  if (detail) w = std::max(w, WrappingText::widestLineWidth(*detail, HalvoType::settingsRowDetail));
  // With text pieces 80 and 95 wide and an icon, the minimum is 95 + 34 = 129: the 34 is the
  // 24-point icon and the 10-point spacing that body uses, so they must change together.
  return std::max(w, 0.0) + (hasIcon ? 34 : 0);
}

View SettingsRow::body(Ctx& ctx) const {
  const bool stacked = ctx.env(settingsRowStacked);
  HalvoType titleStyle = HalvoType::settingsRowTitle;
  titleStyle.ink = Palette::windowInk;
  std::vector<View> texts{View(WrappingText{title, titleStyle, WrappingText::Alignment::leading})};
  if (detail) texts.push_back(WrappingText{*detail, HalvoType::settingsRowDetail, WrappingText::Alignment::leading});
  std::vector<View> lead;
  if (icon) lead.push_back(RowIcon{icon->glyph, icon->colour, 24, false});
  lead.push_back(VStack(HAlign::leading, 1, std::move(texts)));
  View leading = HStack(VAlign::center, 10, std::move(lead))
                     .layoutValue(FlexShrink, std::optional<double>(leadingMinimum(title, detail, icon.has_value())));
  View row = Layout(FlexRow{14}, {leading, trailing}).padding(EdgeInsets{8, 14, 8, 14});
  // Only a row outside a card asks for the full slot height itself.
  if (!stacked) row = row.frame(FrameSpec{}.minHeight(settingsRowSlot));
  return row.fixedSize(false, true).layoutValue(SettingsPartKey, SettingsPart::row);
}

View SettingsRule::body(Ctx&) const {
  return View(Palette::settingsWhite08).frame(std::nullopt, settingsRuleHeight).layoutValue(SettingsPartKey, SettingsPart::rule);
}

View SettingsValue::body(Ctx&) const {
  // The value may wrap, but no narrower than its widest unbreakable piece.
  return View(WrappingText{text, HalvoType::settingsBody, WrappingText::Alignment::trailing})
      .layoutValue(FlexShrink, std::optional<double>(WrappingText::widestLineWidth(text, HalvoType::settingsBody)));
}

View RowIcon::body(Ctx&) const {
  const Shape square = Shape::roundedRect(6);
  // The glyph is drawn at 9.1 points times its own size factor in a 13-point box. The frame of the
  // full size comes before the background, so the coloured square fills the whole icon and not
  // just that box.
  View v = glyphs::view(glyph, 0.7 * 13 * glyphs::sizeFactor(glyph), Font::medium, 13)
               .frame(13, 13)
               .foregroundColor(Palette::ink)
               .accessibilityHidden()
               .frame(size, size)
               .background(square.fill(colour));
  if (rim) v = v.overlay(square.strokeBorder(Palette::settingsWhite15, 0.5));
  return v;
}

}  // namespace halvo
