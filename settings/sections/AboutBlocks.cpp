#include "settings/sections/AboutBlocks.hpp"

#include <limits>

#include "kit/Glyph.hpp"
#include "kit/controls/Settings.hpp"
#include "kit/style/HalvoType.hpp"
#include "ui/Shape.hpp"

namespace halvo {

using namespace ui;

namespace {
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr PaletteColor secondary{235 / 255.0, 235 / 255.0, 245 / 255.0, 0.64};
using W = HalvoType::Weight;

View styled(std::string text, double size, W weight, double lineHeight, std::optional<PaletteColor> ink = std::nullopt) {
  return HalvoType{.size = size, .weight = weight, .lineHeight = lineHeight, .ink = ink}.apply(Text(std::move(text)));
}
}  // namespace

View AboutBlock::body(Ctx&) const {
  const Shape tileShape = Shape::roundedRect(16);
  View tile = View(NotchMark{2.25})
                  .frame(30, 30)
                  .foregroundColor(Color::white())
                  .accessibilityHidden(true)
                  .frame(64, 64)
                  .background(tileShape.fill(LinearGradient{
                      Gradient{{{Color::rgb255(44, 44, 48), 0}, {Color::rgb255(14, 14, 16), 1}}}, UnitPoint::top(),
                      UnitPoint::bottom()}))
                  .overlay(tileShape.strokeBorder(Color{1, 1, 1, 0.2}, 0.5));
  std::vector<View> items{tile, styled("Halvo " + version, 17, W::bold, 1.2)};
  if (latest && latest->version == version) {
    items.push_back(styled(latest->date, 12, W::regular, 1.0, secondary));
    items.push_back(styled(latest->headline, 13, W::regular, 1.4, secondary)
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
    if (!content.empty()) content.push_back(View(SettingsRule{}));
    std::vector<View> lines{
        HStack(VAlign::firstTextBaseline, 0,
               {styled(e.version, 13, W::semibold, 1.0), Spacer(), styled(e.date, 11.5, W::regular, 1.3, secondary)}),
        styled(e.headline, 13, W::medium, 1.25).fixedSize(false, true)};
    for (const auto& point : e.points)
      lines.push_back(HStack(VAlign::firstTextBaseline, 7,
                             {styled("\u2022", 12.5, W::regular, 1.35, secondary),
                              styled(point, 12.5, W::regular, 1.35, secondary).fixedSize(false, true)}));
    content.push_back(VStack(HAlign::leading, 6, std::move(lines))
                          .padding(EdgeInsets{12, 14, 12, 14})
                          .frame(FrameSpec().maxWidth(inf).alignment(Alignment::leading()))
                          .id(ViewId(e.version)));
  }
  return View(SettingsGroup{"Release notes", std::nullopt, false, std::move(content)});
}

}  // namespace halvo
