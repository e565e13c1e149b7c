/*
 * Turns the state held by a DropWatch into the bay's views. DropBayPane::body chooses between
 * nothing, the faces row and the tiles, then hands each DropTile its flags and words by value, so
 * a tile draws without asking a store. Hover travels back through a binding that writes the
 * watch's hot set, and a drop goes to onDrop, whose answer is returned to the drop area. Band and
 * tiles share one hot test, so the Cloud's hint shows while the Keep tile is lit.
 */
#include "notch/faces/drop/DropBayPane.hpp"

#include "cloud/CloudStore.hpp"
#include "drop/store/DropStore.hpp"
#include "kit/AgentOrb.hpp"
#include "kit/Glyph.hpp"
#include "kit/style/HalvoType.hpp"
#include "kit/style/LookStyle.hpp"
#include "kit/style/Palette.hpp"
#include "kit/style/StyledText.hpp"
#include "notch/faces/CompactWings.hpp"
#include "notch/faces/drop/DropBayFaces.hpp"
#include "notch/faces/PaneMarks.hpp"
#include "ui/Animation.hpp"
#include "ui/Text.hpp"

namespace halvo {

using namespace ui;

namespace {

// Built on first use and shared by both sides of the band; body changes numerals on a copy, so
// this one must stay const.
const HalvoType& dropBayPaneBandType() {
  static const HalvoType t = textStyle(12, HalvoType::Weight::medium, 1.0, 0, Palette::inkSecondary);
  return t;
}

// The lock goes on after the frame, so its offset of 7 and 4 points lets it hang past the 22-point
// box without widening it. The icon is hidden from accessibility because the tile speaks its own
// label.
View tileIcon(const DropTile& tile) {
  const double box = DropTile::kIcon;
  View icon;
  switch (tile.target) {
    case DropTarget::shelf: icon = glyphMark(Glyph::tray, box, Font::medium, Palette::dropWhite); break;
    case DropTarget::airdrop: icon = glyphMark(Glyph::airdrop, box, Font::medium, Palette::dropWhite); break;
    case DropTarget::zeruzi: icon = View(AgentOrb{Palette::Agent::zeruzi, box, AgentOrb::Motion::still, true}); break;
    case DropTarget::send:
      // With no faces to show, Send falls back to the paper plane.
      icon = tile.pile.empty() ? glyphMark(Glyph::paperplane, box, Font::medium, Palette::dropWhite)
                               : View(DropFacePile{tile.pile, box, std::nullopt, 0});
      break;
    case DropTarget::keep:
      icon = glyphMark(Glyph::cloudUp, box, Font::medium, tile.locked() ? Color(Palette::inkSecondary) : Color(Palette::dropWhite));
      break;
  }
  icon = icon.frame(box, box).accessibilityHidden(true);
  if (tile.locked()) icon = icon.overlay(View(KeepLockBadge{}).offset(7, 4), Alignment::bottomTrailing());
  return icon;
}

}  // namespace

// strokeBorder draws inward, so the ring stays inside the disc and the badge keeps its size; the
// lock is listed last to lie on top.
View KeepLockBadge::body(Ctx& ctx) const {
  const bool glass = ctx.env(kitenv::lookStyle).kind == LookStyle::Kind::glass;
  const Color fill = glass ? Palette::bayGrey90 : Palette::bayGrey58;
  const Color ring = glass ? Palette::bayGrey36 : Palette::bayGrey13;
  // The lock at its box × 0.7 × 1.13 points, in bold.
  return ZStack({View(Shape::circle().fill(fill)), View(Shape::circle().strokeBorder(ring, stroke)),
                 glyphMark(Glyph::lock, lock, Font::bold, Palette::dropWhite)})
      .frame(size, size)
      .accessibilityHidden(true);
}

std::string DropTile::title(DropTarget target) {
  switch (target) {
    case DropTarget::shelf: return "Shelf";
    case DropTarget::airdrop: return "AirDrop";
    case DropTarget::zeruzi: return "Ask Zeruzi";
    case DropTarget::send: return "Send";
    case DropTarget::keep: return "Keep in Cloud";
  }
  // Reached only by a value outside the enum. With no default in the switch, compiler warnings can
  // point out a target that has no case.
  return {};
}

std::string DropTile::subtitle(DropTarget target, const std::optional<CloudKeepTile>& keep) {
  switch (target) {
    case DropTarget::shelf: return "Keep it here for later";
    case DropTarget::airdrop: return "Send it to a device nearby";
    case DropTarget::zeruzi: return "Read it and answer here";
    case DropTarget::send: return "To a friend, or a link";
    // Without a keep value the line is empty, not a placeholder.
    case DropTarget::keep: return keep ? keep->sub : std::string();
  }
  return {};
}

// A plain tile reads "Shelf: Keep it here for later"; a locked Keep tile ends in ", locked", as
// the badge itself is silent.
std::string DropTile::accessibilityLabel() const {
  std::string label = title(target);
  label += ": ";
  label += subtitle(target, keep);
  if (locked()) label += ", locked";
  return label;
}

// A locked tile lights to 0.11 only, still above the cold 0.07, so the drag over it remains
// visible.
double DropTile::hotFill() const {
  if (target == DropTarget::send) return 0.20;
  return locked() ? 0.11 : 0.17;
}

View DropTile::body(Ctx& ctx) const {
  const bool reduce = ctx.env(env::reduceMotion);
  // Kept between redraws; the landing task below is what writes it.
  auto squashed = ctx.state<bool>("squashed", false);
  HalvoType sub = textStyle(11, HalvoType::Weight::regular, 1.2, 0, Palette::inkSecondary);
  // Digits of equal width keep the line from shifting when a number in it changes.
  sub.numerals = HalvoType::Numerals::tabular;
  if (target == DropTarget::keep && keep && keep->warn) {
    sub.weight = HalvoType::Weight::semibold;
    sub.ink = PaletteColor(Palette::orange);
  }
  // The subtitle keeps its 11 points on one line; a narrow tile (four to the row) cuts its end.
  const std::string words = subtitle(target, keep);
  View content = VStack(HAlign::center, 5,
                        {tileIcon(*this),
                         halvoType(Text(title(target)), textStyle(13, HalvoType::Weight::semibold, 1.0, 0, Palette::dropWhite))
                             .lineLimit(1)
                             .padding(Edge::top, 3),
                         halvoType(Text(words), sub).lineLimit(1).truncationMode(TruncationMode::tail)})
                     .frame(FrameSpec().maxWidth(infinity).minHeight(kHeight).maxHeight(kHeight));
  // One shape serves both fill and border, so their corners always agree.
  const Shape card = Shape::roundedRect(kCorner);
  content = content.background(card.fill(Color::white(hot ? hotFill() : 0.07)));
  if (hot) content = content.overlay(card.strokeBorder(hotBorder(), 1.5));
  if (target == DropTarget::send)
    content = content.overlay(View(SendTileRing{hot}).padding(EdgeInsets{9, 0, 0, 9}), Alignment::topTrailing());
  // The squash outranks hot: a lit tile that takes a file goes from 1.05 to 0.94, then back to
  // 1.05 if still hot, or to 1.0 if not.
  const double scale = squashed.get() ? kSquashedScale : hot ? kHotScale : 1.0;
  // Lighting and going dark have their own springs, while reduced motion uses one for both. This
  // animation is keyed on hot; the squash brings its own through withAnimation.
  const Animation hotMotion =
      reduce ? Animation::spring(0.16, 1) : hot ? Animation::spring(0.46, 0.56) : Animation::spring(0.3, 0.84);
  // The task is keyed on landed, so a change of the flag starts it afresh with the new value
  // captured here.
  const bool landedNow = landed;
  return content.scaleEffect(scale)
      .animation(hotMotion, hot)
      .accessibilityElement(AccessibilityChildren::ignore)
      .accessibilityLabel(accessibilityLabel())
      .task(landed, [squashed, reduce, landedNow](TaskScope& t) {
        // Captures by value because it may run after the hold, when body has long returned.
        auto back = [squashed, reduce] {
          withAnimation(reduce ? Animation::spring(0.16, 1) : Animation::spring(0.46, 0.56), [&] { squashed.set(false); });
        };
        // A squash cut short springs back here: the tile never stays squashed.
        if (!landedNow) {
          if (squashed.get()) back();
          return;
        }
        withAnimation(reduce ? Animation::spring(0.16, 1) : Animation::spring(0.24, 0.62), [&] { squashed.set(true); });
        // Reduced motion skips the 0.12 second hold and releases the squash with no delay.
        t.after(reduce ? 0 : kSquashHoldSeconds, back);
      });
}

// Either pointer may be null and is tested before it is asked anything: with neither there are two
// tiles, with both willing there are four. The order here is the order on screen and of entrance.
std::vector<DropTarget> DropBayPane::targets(const DropStore* store, const CloudStore* cloud) {
  std::vector<DropTarget> out{DropTarget::shelf, DropTarget::zeruzi};
  if (store && store->liveCapabilities()) out.push_back(DropTarget::send);
  if (cloud && cloud->showsKeepTarget()) out.push_back(DropTarget::keep);
  return out;
}

// Step 0 belongs to the band, so tile 0 takes step 1, matching the i + 1 that body passes to
// entering. The halvo:: prefix is needed: unqualified, the name would find this member instead of
// the free function.
double DropBayPane::entranceDelay(int index, FocusIn::Change arrival) { return halvo::entranceDelay(index + 1, arrival); }

std::vector<DropType> DropBayPane::acceptedTypes(DropTarget target) {
  if (target == DropTarget::shelf) return {DropType::fileURL, DropType::image, DropType::url};
  return {DropType::fileURL};
}

DropBayPane::Band DropBayPane::band(bool keepHot, const CloudStore* cloud) {
  // Both conditions are needed for the hint; while the store has no me value, a hot Keep tile
  // still leaves "Drop to" in the band.
  if (keepHot && cloud)
    if (const auto& me = cloud->me.get()) {
      auto [title, detail] = keepTargetWords(*me, std::nullopt);
      return {std::move(title), std::move(detail)};
    }
  return {"Drop to", std::nullopt};
}

View DropBayPane::body(Ctx& ctx) const {
  if (!watch) return EmptyView();
  // An open Send without a store falls through to the tiles.
  if (watch->sendOpen.get() && store) return View(SendFacesRow{housing, width, arrival, watch, store, onFace});
  const auto pinned = ctx.env(facesenv::hotDropTile);
  const auto& hotTiles = watch->hotTiles.get();
  const auto landed = watch->landed.get();
  // An unset pin equals no target, so only the drag's set counts then.
  auto isHot = [&](DropTarget t) { return hotTiles.count(t) > 0 || pinned == t; };
  const auto words = band(isHot(DropTarget::keep), cloud);
  std::vector<View> right;
  if (words.right) {
    HalvoType detail = dropBayPaneBandType();
    detail.numerals = HalvoType::Numerals::tabular;
    right.push_back(halvoType(Text(*words.right), detail).lineLimit(1));
  }
  View bandView = View(PeekBand{width, housing, arrival, 0, words.right ? std::optional<int>(0) : std::nullopt,
                                {halvoType(Text(words.left), dropBayPaneBandType()).lineLimit(1)}, std::move(right)});
  std::vector<View> row;
  int i = 0;
  // Each tile's id is its target's number, not its place. When Send leaves, Keep moves from place
  // 3 to 2 yet remains the same view, with its squash state.
  for (const DropTarget target : targets(store, cloud)) {
    DropTile tile{target, isHot(target), landed == target, {}, std::nullopt};
    if (target == DropTarget::send && store) tile.pile = dropPileLooks(*store);
    if (target == DropTarget::keep && cloud)
      if (const auto& me = cloud->me.get()) tile.keep = cloud->stateWords(*me);
    // Copies for the closures: the shared pointer keeps the watch alive for as long as a drop area
    // may call it.
    auto w = watch;
    auto drop = onDrop;
    // The order of modifiers matters. Padding grows the tile, contentShape makes the margin count,
    // onDrop takes that larger area, and the negative padding gives the space back to the layout.
    // A 96-point tile thus accepts drops over 30 + 96 + 40 = 166 points of height.
    row.push_back(entering(View(tile), i + 1, arrival)
                      .padding(EdgeInsets{kDropTop, kDropSide, kDropBottom, kDropSide})
                      .contentShape(Shape::rect())
                      .onDrop(acceptedTypes(target),
                              Binding<bool>([w, target] { return w->hotTiles.peek().count(target) > 0; },
                                            [w, target](bool on) { w->setTileHot(target, on); }),
                              [drop, target](const DropPayload& p, Point) { return drop && drop(target, p); })
                      .padding(EdgeInsets{-kDropTop, -kDropSide, -kDropBottom, -kDropSide})
                      .frame(FrameSpec().maxWidth(infinity))
                      .id(std::to_string(static_cast<int>(target))));
    ++i;
  }
  return VStack(HAlign::center, 0,
                {bandView, HStack(VAlign::center, kTileSpacing, std::move(row)).padding(EdgeInsets{2, 14, 14, 14})});
}

}  // namespace halvo
