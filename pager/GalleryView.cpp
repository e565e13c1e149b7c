// The widget gallery: a sideways scroll of every kind's live preview.
#include <algorithm>

#include "kit/FocusIn.hpp"
#include "kit/Glyph.hpp"
#include "kit/controls/Chips.hpp"
#include "kit/controls/PressStyle.hpp"
#include "kit/style/HalvoType.hpp"
#include "kit/style/Palette.hpp"
#include "kit/style/StyledText.hpp"
#include "kit/views/WidgetCard.hpp"
#include "pager/PagerView.hpp"
#include "pager/SpacesGrid.hpp"
#include "pager/WidgetAccent.hpp"
#include "ui/Controls.hpp"
#include "ui/Text.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;

namespace {

// The chip is hidden from accessibility because the tile's own label already ends in ", new" for
// the same kind.
View newMark() {
  return kitChip(textStyle(10, HalvoType::Weight::semibold).apply(Text("New")).foregroundColor(Palette::ink).lineLimit(1),
                 ChipStyle{std::nullopt, 6, 6, std::nullopt, 0, 2}, Palette::grey72)
      .shadow(Color(Palette::black50), 3, 0, 2)
      .accessibilityHidden();
}
}  // namespace

// Small wins wherever the kind allows it; otherwise the first allowed size is taken, so every kind
// needs at least one. The tile's preview and the click that adds the widget both use this size.
WidgetSize GalleryView::addSize(WidgetKind kind) {
  return allows(kind, WidgetSize::small) ? WidgetSize::small : allowedSizes(kind).front();
}

std::vector<WidgetKind> GalleryView::order() { return galleryOrder(WidgetKind::codes); }

// Draws the widget's real face at its full seat size and shrinks the picture, so the preview keeps
// the proportions it will have on the page. The whole tile is one button.
View GalleryTile::body(Ctx& ctx) const {
  auto s = state;
  const WidgetKind k = kind;
  const WidgetSize size = GalleryView::addSize(kind);
  const double seatW = width(size), seatH = height(size);
  // Any size other than small is shown 196 wide.
  const double shownW = size == WidgetSize::small ? 94 : 196;
  // The preview sits on its kind's own card ground, as the widget will on the page.
  const auto& host = s->host();
  // Only weather asks for day or night; for other kinds, or without the callback, the accent gets
  // no answer.
  const std::optional<bool> isDay = kind == WidgetKind::weather && host.weatherIsDay ? host.weatherIsDay() : std::nullopt;
  // The order of these modifiers matters: the face is laid out and clipped at seat size, scaled
  // towards its top leading corner, and only then given the smaller frame, which starts at that
  // same corner. Hit testing is off so that a click reaches the button and not a control inside
  // the face. The frame is reported under the tile's kind.
  View card = View(WidgetCard{accent(kind, isDay, accentHour(ctx.clock().wallNow())), 18, false,
                              widgetFace(host, kind, size).frame(seatW, seatH)})
                  .frame(seatW, seatH)
                  .clipShape(Shape::roundedRect(18))
                  .allowsHitTesting(false)
                  .scaleEffect(GalleryView::kPreviewScale, UnitPoint::topLeading())
                  .frame(shownW, GalleryView::kPreviewHeight, Alignment::topLeading())
                  .onFrame([s, k](Rect g) { s->tileAt(k, g); });
  // The card goes in first so that the mark lies on top of it. The dimming of a placed tile covers
  // both.
  std::vector<View> over{card};
  if (isNew) over.push_back(newMark().padding(EdgeInsets{0, 0, 0, 8}).offset(0, -5));
  View preview = ZStack(Alignment::topTrailing(), std::move(over)).opacity(placed ? 0.45 : 1);
  const HalvoType name = textStyle(11.5, HalvoType::Weight::medium, 1.0, 0, Palette::inkSecondary);
  std::vector<View> row{name.apply(Text(std::string(title(kind)))).lineLimit(1)};
  // 5.796 pt already is the check's size: 6.3 pt times its size factor, not to be scaled again.
  if (placed)
    row.push_back(glyphs::view(Glyph::check, 5.796, Font::semibold, 9)
                      .foregroundColor(Palette::inkSecondary)
                      .frame(9, 9)
                      .accessibilityHidden());
  // The rectangular content shape makes the gaps between preview and name clickable too.
  View label = VStack(HAlign::leading, 6,
                      {preview, HStack(VAlign::center, 4, std::move(row))
                                    .padding(EdgeInsets{0, 2, 0, 0})
                                    .frame(FrameSpec().maxWidth(shownW).alignment(Alignment::leading()))})
                   .frame(shownW, std::nullopt, Alignment::topLeading())
                   .contentShape(Shape::rect());
  const std::string t(title(kind));
  std::string a11y = placed ? t + ", already on this page" : t;
  if (isNew) a11y += ", new";
  auto shakeOffset = ctx.state<double>("shakeOffset", 0);
  const bool reduce = host.reduceMotion && host.reduceMotion();
  // Nothing disables the button for a placed kind, so add is called then as well. The tile's frame
  // is asked for at the click, not when the view is built, so it follows scrolling.
  return Button(label, [s, k, size] { s->add(k, size, s->tileFrame(k)); })
      .buttonStyle(PressStyle{0.95})
      .help(placed ? t + " is on this page" : "Add " + t)
      .accessibilityLabel(a11y)
      .offset(shakeOffset.get(), 0)
      .onChange(shake, std::function<void(const std::optional<GalleryShake>&, const std::optional<GalleryShake>&)>(
                           [s, shakeOffset, reduce](const auto&, const std::optional<GalleryShake>& now) {
                             // An emptied shake also counts as a change, and it must not start a
                             // movement.
                             if (now) s->shake([shakeOffset](double x) { shakeOffset.set(x); }, reduce);
                           }));
}

View GalleryView::body(Ctx&) const {
  auto s = state;
  const auto list = s->pages();
  const auto* page = s->currentPage(list);
  std::vector<SpaceWidget> onPage;
  // Without a page, a mode or a spaces store the list stays empty and no tile is marked as placed.
  if (page && page->mode && s->host().spaces) onPage = s->host().spaces->widgets(*page->mode);
  const auto shake = s->galleryShake.get();
  std::vector<View> tiles;
  const auto kinds = order();
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    const WidgetKind kind = kinds[i];
    GalleryTile tile;
    tile.state = s;
    tile.kind = kind;
    // The kind alone decides: a widget placed at another size still marks its tile.
    tile.placed = std::any_of(onPage.begin(), onPage.end(), [kind](const SpaceWidget& w) { return w.kind == kind; });
    tile.isNew = kind == WidgetKind::codes;
    // Only the tile of the shaken kind receives the value, so the others see no change.
    if (shake && shake->kind == kind) tile.shake = shake;
    tile.position = static_cast<int>(i);
    // The first number grows with the position: 0.08, 0.11, 0.14 and so on. The id comes from the
    // kind, not from the position.
    tiles.push_back(focusIn(View(tile), 0.08 + 0.03 * static_cast<double>(i), -3, 0.965, SpringConfig::standard())
                        .id(ViewId(std::string(toString(kind)))));
  }
  View header = HStack(VAlign::firstTextBaseline, 10,
                       {HalvoType::rowTitle.apply(Text("Add a widget")).foregroundColor(Palette::ink),
                        HalvoType::detail.apply(Text("Click one. It finds a seat."))});
  // The 5 points on top make room for the New mark, which is raised by 5.
  View strip = ScrollView(HStack(VAlign::top, 10, std::move(tiles)).padding(EdgeInsets{5, 0, 8, 0}), Axis::horizontal);
  // What is known of the sibling apps whose widgets the previews show is made current each
  // time the strip comes on.
  return VStack(HAlign::leading, 5, {header, strip})
      .frame(PagerState::kPageWidth, kHeight, Alignment::topLeading())
      .onAppear([s] {
        if (s->host().refreshSiblings) s->host().refreshSiblings();
      })
      .accessibilityElement(AccessibilityChildren::contain)
      .accessibilityLabel("Add a widget");
}

}  // namespace halvo
