/*
 * Draws the search field and the rows under it from the search's query and matches, and asks the
 * service just for the pin flag. Both kinds of row act through the search, by automatic() or
 * pick(), and then call the owner's onClose. Typed text reaches the search through type(), and the
 * next pass through body reads the query and matches again. Both pointers have to be set, or the
 * panel draws nothing.
 */
#include "widgets/weather/WeatherPlacePicker.hpp"

#include "kit/controls/Buttons.hpp"
#include "kit/controls/KitHover.hpp"
#include "kit/controls/LineIcon.hpp"
#include "kit/controls/PressStyle.hpp"
#include "kit/style/Palette.hpp"
#include "ui/Controls.hpp"
#include "ui/Environment.hpp"
#include "ui/Shape.hpp"
#include "ui/LazyStack.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;

namespace {

const ui::Color kFaint = Palette::faintInk;

struct PlaceRow {
  std::string name, detail;
  std::function<void()> action;
  // Equality covers what the row shows; the action cannot take part, as std::function has no
  // comparison between two functions.
  bool operator==(const PlaceRow& o) const { return name == o.name && detail == o.detail; }

  View body(Ctx& ctx) const {
    auto hovering = ctx.state("hovering", false);
    const bool reduce = ctx.env(env::reduceMotion);
    std::vector<View> lines{Text(name).font(Font::system(13, Font::semibold)).foregroundColor(Palette::strongInk).lineLimit(1)};
    if (!detail.empty()) lines.push_back(Text(detail).font(Font::system(10)).foregroundColor(kFaint).lineLimit(1).truncationMode(TruncationMode::tail));
    const bool on = hovering.get();
    // Hover changes the chevron's opacity and the ground's fill but no size, so the row's texts
    // stay where they are.
    View label = HStack(VAlign::center, 8,
                        {VStack(HAlign::leading, 1, std::move(lines)), Spacer(6),
                         View(LucideIcon{{"M9 18l6-6-6-6"}, 11, 2}).foregroundColor(kFaint).opacity(on ? 1 : 0)})
                     .padding(EdgeInsets{6, 10, 6, 10})
                     .frame(FrameSpec().maxWidth(INFINITY))
                     .background(Shape::roundedRect(7).fill(on ? Palette::wash055 : Palette::clear))
                     .contentShape(Shape::roundedRect(7))
                     .animation(reduce ? Animation::linear(0.12) : Animation::curve(0, 0, 0.58, 1, 0.14), on);
    label = kitHover(label, true, false, [hovering](bool inside) { hovering.set(inside); });
    return Button(std::move(label), action).buttonStyle(NoPressStyle{}).accessibilityLabel(name);
  }
};

}  // namespace

View WeatherPlacePicker::body(Ctx& ctx) const {
  if (!service || !search) return EmptyView();
  auto searchFocused = ctx.state("searchFocused", false);
  auto s = search;
  auto svc = service;
  auto close = onClose;
  const std::string query = s->query.get();
  const auto results = s->results.get();
  const bool pinned = service->isManualPlace.get();
  // Writes go through type() and not straight into query, so the search learns of the edit.
  Binding<std::string> text([s] { return s->query.peek(); }, [s](std::string v) { s->type(std::move(v)); });
  View field = TextField(text, "Search your city\u2026").font(Font::system(12.5)).foregroundColor(Palette::strongInk).focused(searchFocused.binding());
  GlyphButton closeGlyph{Glyph::xmark, "Close", 11, Font::medium, kFaint, std::nullopt, 26, Shape::rect(), std::nullopt,
                         [close] {
                           if (close) close();
                         }};
  // Replaces the button's face with two crossing lines; this has to come before closeGlyph is
  // copied into a View on the next line.
  closeGlyph.face = View(LucideIcon{{"M18 6L6 18", "M6 6l12 12"}, 11, 2});
  View closeButton = View(closeGlyph);
  View searchRow = HStack(VAlign::center, 7,
                          {View(LucideIcon{{"M11 17a6 6 0 1 0 0-12 6 6 0 0 0 0 12z", "M21 21l-4.35-4.35"}, 12, 2}).foregroundColor(kFaint),
                           field.frame(FrameSpec().maxWidth(INFINITY)), closeButton})
                       .padding(Edge::horizontal, 11)
                       .frame(std::nullopt, 30)
                       .background(ZStack({Shape::capsule().fill(Palette::wash05), Shape::capsule().strokeBorder(Palette::wash085, 1)}));
  std::vector<View> rows;
  if (pinned)
    rows.push_back(View(PlaceRow{"Automatic", "Guess from the network (city-level)", [s, close] {
                     s->automatic();
                     if (close) close();
                   }}));
  // Search and place are captured by value, so the action still has both after this pass through
  // body ends. The id ties a row to its place when the matches change order.
  for (const auto& place : results)
    rows.push_back(View(PlaceRow{place.name, place.detail, [s, place, close] {
                              s->pick(place);
                              if (close) close();
                            }})
                       .id(ViewId(place.id())));
  // The footer depends on the query, on whether there are matches and on the pin; when it yields
  // nothing, no line is added.
  if (auto footer = WeatherPlaceSearch::footer(query, !results.empty(), pinned))
    rows.push_back(Text(*footer).font(Font::system(11)).foregroundColor(kFaint).multilineTextAlignment(TextAlignment::center)
                       .padding(Edge::vertical, 12));
  View list = ScrollView(LazyVStack(HAlign::center, 2, std::move(rows))).frame(std::nullopt, 180);
  // The 13 points lie inside the 320 limit, which leaves at most 294 for the field and rows. The
  // 14 at each side come after the ground and shadow, so they stay clear as a margin and the whole
  // can reach 348 points.
  return VStack(HAlign::center, 9, {searchRow, list})
      .padding(13)
      .frame(FrameSpec().maxWidth(320))
      .background(ZStack({Shape::roundedRect(12).fill(Palette::cardSurface),
                          Shape::roundedRect(12).strokeBorder(Palette::wash085, 1)}))
      .shadow(Palette::black50, 18, 0, 8)
      .padding(Edge::horizontal, 14)
      // The field takes the keyboard focus as the picker shows.
      .onAppear([searchFocused] { searchFocused.set(true); });
}

}  // namespace halvo
