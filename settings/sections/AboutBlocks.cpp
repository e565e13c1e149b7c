/*
 * Builds the About page's two blocks straight from their fields, keeping no state, so a redraw
 * depends on the field values alone. The first stacks the tile, the name with its version and,
 * when the newest entry is for that very version, its date and headline. The second turns the
 * entries into one ruled group, in the order given.
 */
#include "settings/sections/AboutBlocks.hpp"

#include <limits>

#include "kit/Glyph.hpp"
#include "kit/controls/Settings.hpp"
#include "kit/style/HalvoType.hpp"
#include "kit/style/Palette.hpp"
#include "kit/style/StyledText.hpp"
#include "ui/Shape.hpp"

namespace halvo {

using namespace ui;

namespace {
// As a maximum width this lets a block fill the width it is offered instead of hugging its text.
constexpr double inf = std::numeric_limits<double>::infinity();
}  // namespace

View AboutBlock::body(Ctx&) const {
  const Shape tileShape = Shape::roundedRect(16);
  View tile = View(NotchMark{2.25})
                  .frame(30, 30)
                  .foregroundColor(Palette::ink)
                  .accessibilityHidden(true)
                  .frame(64, 64)
                  .background(tileShape.fill(LinearGradient{
                      Gradient{{{Palette::graphiteFade[0], 0}, {Palette::graphiteFade[1], 1}}}, UnitPoint::top(),
                      UnitPoint::bottom()}))
                  .overlay(tileShape.strokeBorder(Palette::settingsWhite20, 0.5));
  std::vector<View> items{tile, styledText("Halvo " + version, HalvoType::settingsTitle)};
  // The strings must match exactly: version "1.4.0" with a latest entry of "1.4" adds neither
  // line, so the block doesn't show another release's date and headline.
  if (latest && latest->version == version) {
    items.push_back(styledText(latest->date, HalvoType::settingsSubtitle));
    items.push_back(styledText(latest->headline, HalvoType::settingsPageBody)
                        .multilineTextAlignment(TextAlignment::center)
                        .frame(FrameSpec().maxWidth(320))
                        .padding(Edge::top, 6));
  }
  return VStack(HAlign::center, 6, std::move(items))
      .frame(FrameSpec().maxWidth(inf))
      .padding(Edge::vertical, 40);
}

View ChangelogBlock::body(Ctx&) const {
  std::vector<View> content;
  for (const auto& e : entries) {
    // The rule goes between entries and not above the first: three entries give five children.
    if (!content.empty()) content.push_back(View(SettingsRule{}));
    std::vector<View> lines{
        HStack(VAlign::firstTextBaseline, 0,
               {styledText(e.version, HalvoType::settingsPageRowTitle), Spacer(), styledText(e.date, HalvoType::settingsRowDetail)}),
        styledText(e.headline, HalvoType::settingsRowTitle).fixedSize(false, true)};
    for (const auto& point : e.points)
      lines.push_back(HStack(VAlign::firstTextBaseline, 7,
                             {styledText("\u2022", HalvoType::settingsPageRowDetail),
                              styledText(point, HalvoType::settingsPageRowDetail).fixedSize(false, true)}));
    // The version becomes the block's view identity, so entries are expected to have distinct
    // versions.
    content.push_back(VStack(HAlign::leading, 6, std::move(lines))
                          .padding(EdgeInsets{12, 14, 12, 14})
                          .frame(FrameSpec().maxWidth(inf).alignment(Alignment::leading()))
                          .id(ViewId(e.version)));
  }
  return View(SettingsGroup{"Release notes", std::nullopt, false, std::move(content)});
}

}  // namespace halvo
