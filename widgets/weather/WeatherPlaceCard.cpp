/*
 * Builds the place card from two shared objects: the search supplies the matches and the status
 * line, while the service knows whether a place is pinned and carries out the choice. Typing goes
 * to the search through a binding, and the values it publishes shape the rows on the next pass
 * through body. Choosing a row tells the service first and then calls onClose, which the close
 * button and Escape share. The card does not hide itself, so its owner has to take it down in
 * onClose.
 */
#include "widgets/weather/WeatherPlaceCard.hpp"

#include "kit/Glyph.hpp"
#include "kit/controls/Buttons.hpp"
#include "kit/controls/KitHover.hpp"
#include "kit/controls/PressStyle.hpp"
#include "kit/controls/TextFields.hpp"
#include "kit/style/HalvoType.hpp"
#include "kit/style/LookStyle.hpp"
#include "kit/style/Palette.hpp"
#include "ui/Animation.hpp"
#include "ui/Controls.hpp"
#include "ui/Environment.hpp"
#include "ui/Shape.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;

namespace {

constexpr LookColor kCardGround = Palette::panelGround;

const HalvoType& nameType() {
  static const HalvoType t = [] {
    HalvoType s;
    s.size = 13;
    s.weight = HalvoType::Weight::semibold;
    return s;
  }();
  return t;
}
const HalvoType& detailType() {
  static const HalvoType t = [] {
    HalvoType s;
    s.size = 11.5;
    s.lineHeight = 1.3;
    s.ink = PaletteColor(Palette::inkSecondary);
    return s;
  }();
  return t;
}
const HalvoType& statusType() {
  static const HalvoType t = [] {
    HalvoType s;
    s.size = 12.5;
    s.weight = HalvoType::Weight::medium;
    s.lineHeight = 1.3;
    s.ink = PaletteColor(Palette::inkTertiary);
    return s;
  }();
  return t;
}

Animation hoverSpring(bool reduce) { return reduce ? Animation::spring(0.16, 1.0) : Animation::spring(0.3, 0.84); }

struct WeatherPlaceRow {
  std::string name, detail;
  std::optional<Glyph> glyph;
  std::function<void()> action;
  // The action is left out because two std::function values cannot be compared, so rows count as
  // equal when their texts and glyph match.
  bool operator==(const WeatherPlaceRow& o) const { return name == o.name && detail == o.detail && glyph == o.glyph; }

  View body(Ctx& ctx) const {
    auto hovering = ctx.state("hovering", false);
    const bool reduce = ctx.env(env::reduceMotion);
    const bool on = hovering.get();
    std::vector<View> texts{halvoType(Text(name).lineLimit(1), nameType()).foregroundColor(Palette::weatherWhite)};
    if (!detail.empty()) texts.push_back(halvoType(Text(detail).lineLimit(1), detailType()));
    std::vector<View> parts;
    // A row without a glyph gets no empty slot: its text starts 10 points in, against 10 + 12 + 8
    // = 30 points for a row that has one.
    if (glyph)
      parts.push_back(glyphs::view(*glyph, 8.4 * glyphs::sizeFactor(*glyph), Font::medium, 12)
                          .frame(12, 12)
                          .foregroundColor(Palette::inkSecondary)
                          .accessibilityHidden());
    parts.push_back(VStack(HAlign::leading, 2, std::move(texts)));
    parts.push_back(Spacer(6));
    // The chevron is laid out at opacity 0 while the pointer is away, so hovering does not change
    // the width left for the texts.
    parts.push_back(glyphs::view(Glyph::chevronRight, 7.7, Font::medium, 11)
                        .frame(11, 11)
                        .foregroundColor(Palette::inkTertiary)
                        .opacity(on ? 1 : 0)
                        .accessibilityHidden());
    View label = HStack(VAlign::center, 8, std::move(parts))
                     .padding(EdgeInsets{6, 10, 6, 10})
                     .background(Shape::roundedRect(10).fill(on ? Palette::hairline : Palette::whiteClear))
                     .contentShape(Shape::roundedRect(10))
                     .animation(hoverSpring(reduce), on);
    label = kitHover(label, true, false, [hovering](bool inside) { hovering.set(inside); });
    return Button(std::move(label), action)
        .buttonStyle(PressStyle{0.94})
        .accessibilityLabel(detail.empty() ? name : name + ", " + detail);
  }
};

}  // namespace

View WeatherPlaceCard::body(Ctx& ctx) const {
  if (!service || !search) return EmptyView();
  auto s = search;
  auto svc = service;
  // Wraps onClose so that the callers below can run it without testing for an empty function.
  auto close = [c = onClose] {
    if (c) c();
  };
  auto searching = ctx.state("searching", false);
  const bool pinned = service->isManualPlace.get();
  // The three reads after this one drop their values: cardStatus is handed just the pin flag, so
  // reading them in body is what ties the card to their changes.
  const auto results = s->results.get();
  (void)s->query.get();
  (void)s->searched.get();
  (void)s->failed.get();

  Binding<std::string> text([s] { return s->query.peek(); }, [s](std::string v) { s->type(std::move(v)); });
  // Returning false lets other keys go on to the field; returning true marks Escape as used.
  View field = View(HalvoSearchField{"Search your city", text, {}, {}, searching.binding()})
                   .onKeyPress([close](const KeyEvent& e) {
                     if (e.key != Key::escape) return false;
                     close();
                     return true;
                   });
  View searchRow = HStack(VAlign::center, 6,
                          {field.frame(FrameSpec().maxWidth(infinity)),
                           View(IconButton{Glyph::xmark, "Close", IconButton::Size::regular, 13, Font::medium, Palette::ink, close})});

  std::vector<View> rows;
  if (pinned)
    rows.push_back(View(WeatherPlaceRow{"Automatic", "Follow the network (city level)", Glyph::location, [svc, close] {
      svc->clearPin();
      close();
    }}));
  // The place is copied into the action, since the loop's reference is gone by the time a row is
  // clicked. The id follows the place and not its position, so hover state does not pass to
  // another place when the matches change.
  for (const auto& place : results)
    rows.push_back(View(WeatherPlaceRow{place.name, place.detail, std::nullopt, [svc, place, close] {
                              svc->pin(place.name, place.lat, place.lon);
                              close();
                            }})
                       .frame(FrameSpec().maxWidth(infinity))
                       .id(ViewId(place.id())));
  if (auto status = s->cardStatus(pinned))
    rows.push_back(halvoType(Text(*status), statusType())
                       .multilineTextAlignment(TextAlignment::center)
                       .fixedSize(false, true)
                       .frame(FrameSpec().maxWidth(infinity))
                       .padding(Edge::vertical, 12));
  // A fixed height keeps the card the same size while matches come and go; longer lists scroll.
  View list = ScrollView(VStack(HAlign::center, 2, std::move(rows))).frame(std::nullopt, kListHeight);

  const PaletteColor ground = lookColor(ctx, kCardGround);
  return VStack(HAlign::center, 9, {searchRow, list})
      .padding(13)
      .frame(kWidth, std::nullopt)
      .background(ZStack({Shape::roundedRect(22).fill(ground), Shape::roundedRect(22).strokeBorder(Palette::fillSoft, 1)}))
      .shadow(Palette::black65, 18, 0, 8)
      // The field takes the keyboard focus as the card appears.
      .onAppear([searching] { searching.set(true); });
}

}  // namespace halvo
