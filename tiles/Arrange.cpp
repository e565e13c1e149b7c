/*
 * Draws the arrange controls on the stage and turns a drag on a tile's grip into new seat sizes.
 * gripDrag builds a ResizeDriver afresh for each drag event, so the state of a pull lives in the
 * shared session's resize value, not in the driver. A pull has to be begun on the session before
 * update does anything; update then asks the grid for the size, tells the session the verdict and
 * recomputes the live stage height. Ending the drag clears that height once the session agrees.
 * The decorations and ArrangeLayer keep no pull state and place themselves from the session's live
 * value and the stage layout.
 */
#include "tiles/Arrange.hpp"

#include <cmath>
#include <cstdio>

#include "kit/controls/Chips.hpp"
#include "kit/controls/KitHover.hpp"
#include "kit/controls/LineIcon.hpp"
#include "kit/controls/PressStyle.hpp"
#include "kit/style/HalvoType.hpp"
#include "kit/style/Palette.hpp"
#include "platform/Log.hpp"
#include "tiles/TileKit.hpp"
#include "ui/Animation.hpp"
#include "ui/Corners.hpp"
#include "ui/Text.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;

namespace {

Animation hoverAnimation(bool reduce) { return reduce ? Animation::linear(0.12) : Animation::curve(0, 0, 0.58, 1.0, 0.14); }

HalvoType small(Color ink) {
  HalvoType t;
  t.size = 10.5;
  t.weight = HalvoType::Weight::regular;
  t.ink = PaletteColor(ink);
  return t;
}

// Square at the tile's corner, rounded toward the tile: radii 0, 12, 9, 0.
Shape badgeShape() {
  return Shape::custom([](Rect r) { return continuousCornersPath(r, CornerRadii{0, 12, 9, 0}); });
}

// The %g form also prints nan and inf, which is what the log line below needs, and its longest
// output fits well inside 32 bytes.
std::string number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

}  // namespace

// ---- The driver

bool ResizeDriver::begin(platform::Point at) {
  // Returns false and leaves the session without a pull when arranging is off, when the tab has no
  // seat in the current mode, or when the session declines. The first two also leave a log line.
  const std::string raw(toString(tab));
  if (!vm.arranging()) {
    platform::Log::line("Halvo: a grip was pulled on " + raw + " while Arrange is off; ignoring it");
    return false;
  }
  const auto mode = vm.modes().current();
  const auto seated = vm.grid().seatOfTab(tab, mode);
  if (!seated) {
    platform::Log::line("Halvo: a grip was pulled on " + raw + ", which is not seated in " + quotedTitle(mode.title));
    return false;
  }
  // The pull starts from the seated size, held to 1 to 4 columns and 1 to 2 rows, so a stored
  // width of 6 would start as 4.
  if (!session.beginResize(tab, std::clamp(seated->size.w, 1, 4), std::clamp(seated->size.h, 1, 2), at, seat))
    return false;
  updateLiveStageHeight();
  return true;
}

// Returns the size asked for in this step and what the grid said to it. A step that asks for no
// size gives {0, 0} with none, so callers should look at the outcome before using the size.
std::pair<TileSize, ResizeDriver::Outcome> ResizeDriver::update(platform::Point to) {
  const auto& live = session.resize.peek();
  if (!live.pull || live.pull->tab != tab) return {{0, 0}, Outcome::none};
  const auto asked = session.pullResize(to);
  Outcome outcome = Outcome::none;
  if (asked) {
    bool taken = false;
    // The grid changes inside the animation, so the tiles that make room glide to their new seats.
    // The verdict is carried out through taken because the closure runs within the call.
    withAnimation(reduceMotion ? Animation::linear(0.12) : Animation::curve(0.2, 0.9, 0.25, 1.0, 0.3),
                  [&] { taken = vm.grid().resize(tab, asked->w, asked->h, vm.modes().current()); });
    if (taken) {
      // The session has to hear either verdict: the seated size and the refused size it keeps are
      // what the badge and the outline are drawn from.
      session.resizeSeated(asked->w, asked->h);
      outcome = Outcome::accepted;
    } else {
      session.resizeRefused(asked->w, asked->h);
      outcome = Outcome::refused;
    }
  }
  // Runs after the grid's answer, since an accepted size can move the tile to another row or
  // change the number of rows. It also runs when no size was asked for, because the hand may still
  // have moved.
  updateLiveStageHeight();
  if (!asked) return {{0, 0}, Outcome::none};
  return {*asked, outcome};
}

// The stage must be deep enough for both the packed rows and the tile under the hand. With packed
// rows 200 high, a tile top at 100 and a hand height of 130, the depth is max(200, 100 + 130 + 4)
// = 234; a hand height of 60 leaves it at 200.
void ResizeDriver::updateLiveStageHeight() {
  const auto& live = session.resize.peek();
  if (!live.pull || live.pull->tab != tab) return;
  const auto placed = SeatGrid::place(vm.grid().seats(vm.modes().current()));
  const auto cell = placed.cells.find(tab);
  // A tab without a placed cell counts as sitting in the top row.
  const double top = cell == placed.cells.end() ? 0 : cell->second.row * SeatGrid::kPitchY;
  const int rows = clampLayoutCells(vm.stageRows(), 1, 3, "stageHeight");
  const double packed = StageLayout::rowsHeight(rows);
  const double height = live.pull->height;
  double depth;
  // A NaN or an infinity would pass through the sum into the panel's height, so the packed height
  // stands in for it, or 0 if that is unusable too.
  if (!std::isfinite(top) || !std::isfinite(height) || !std::isfinite(packed)) {
    platform::Log::line("Halvo: a live resize computed a non-finite depth (row " + number(top) + ", hand " + number(height) +
                        ", packed " + number(packed) + "); keeping the packed stage");
    depth = std::isfinite(packed) && packed >= 0 ? packed : 0;
  } else {
    depth = std::max(packed, top + height + 4);
  }
  // Set without animation so the edge stays with the hand; an eased height would trail behind it.
  withAnimation(std::nullopt, [&] { vm.liveStageHeight.set(depth); });
}

// ---- The badge, the grip and the pulled tile's decorations

View ArrangeRemoveButton::body(Ctx& ctx) const {
  auto hovering = ctx.state("hovering", false);
  // An armed button looks just like a hovered one, and the animation below is keyed on this
  // combined value, so hovering an armed button changes nothing.
  const bool lit = armed || hovering.get();
  View label = ZStack({badgeShape().fill(lit ? Palette::statusRed : Palette::cardSurface), badgeShape().strokeBorder(lit ? Palette::clear : Palette::wash16, 1),
                       View(LucideIcon{{"M18 6L6 18", "M6 6l12 12"}, 11, 2.4}).foregroundColor(lit ? Palette::strongInk : Palette::normalInk).frame(11, 11)})
                   .frame(24, 24)
                   .contentShape(badgeShape());
  View button = Button(label, action).buttonStyle(NoPressStyle{}).help(help).accessibilityLabel(help);
  return kitHover(button, true, false, [hovering](bool on) { hovering.set(on); })
      .animation(hoverAnimation(reduce), lit);
}

// The strong reference to the stage state lives as long as the gesture, while the view model is
// locked anew on each event, and an event that finds it or the session gone does nothing.
DragGesture gripDrag(const std::shared_ptr<StageState>& s, NotchTab t, platform::Rect f) {
  DragGesture drag;
  // With no minimum distance a press already counts as a pull. Global coordinates keep the
  // readings steady while the tile, and the grip on it, change size under the pointer.
  drag.minimumDistance = 0;
  drag.global = true;
  drag.onChanged = [s, t, f](const DragValue& v) {
    auto vm = s->services().vm.lock();
    auto session = s->arrange;
    if (!vm || !session) return;
    ResizeDriver driver{t, f, *session, *vm, s->reduceMotion()};
    const auto& now = session->resize.peek();
    // The first event begins the pull at the point where the press started and then goes on to
    // update with the present point, so movement already made is not lost. If begin declines, the
    // next event tries again.
    if (!now.pull || now.pull->tab != t)
      if (!driver.begin({v.startLocation.x, v.startLocation.y})) return;
    // Only an accepted size is felt; a refused one shows in the badge instead.
    if (driver.update({v.location.x, v.location.y}).second == ResizeDriver::Outcome::accepted) Haptics::playCommit();
  };
  drag.onEnded = [s](const DragValue&) {
    auto vm = s->services().vm.lock();
    auto session = s->arrange;
    if (!vm || !session) return;
    // Clearing the live height hands the stage back to its packed depth.
    if (session->endResize(s->reduceMotion())) vm->liveStageHeight.set(std::nullopt);
  };
  return drag;
}

View ArrangeGrip::body(Ctx& ctx) const {
  auto s = state;
  auto hovering = ctx.state("hovering", false);
  const bool reduce = s->reduceMotion();
  // Without a session an empty Live stands in, so the grip draws at rest.
  const auto live = s->arrange ? s->arrange->resize.get() : ResizeMath::Live{};
  const bool pulling = live.pull && live.pull->tab == tab;
  const Color ink = pulling ? Color(Palette::amber) : hovering.get() ? Color(Palette::strongInk) : Color(Palette::faintInk);
  // Scaling comes before the outer frame, so the glyph grows from 10 to 12.5 points while the 24
  // point hit area stays the same.
  const double grow = !reduce && (pulling || hovering.get()) ? 1.25 : 1.0;
  View grip = View(LucideIcon{{"M21.6 2.4L2.4 21.6", "M21.6 12L12 21.6"}, 10, 3.84})
                  .foregroundColor(ink)
                  .frame(10, 10)
                  .scaleEffect(grow)
                  .frame(24, 24)
                  .contentShape(Shape::rect());
  return kitHover(grip, true, false, [hovering](bool on) { hovering.set(on); })
      .animation(hoverAnimation(reduce), std::pair(hovering.get(), pulling))
      .help(ArrangeGrip::helpText(tab))
      .accessibilityLabel(ArrangeGrip::helpText(tab));
}

View ResizeTarget::body(Ctx& ctx) const {
  // Rests at true, which is full size and opacity; false is the brief dimmed state a pulse starts
  // from.
  auto pulsed = ctx.state("pulsed", true);
  StrokeStyle dashed;
  dashed.lineWidth = 1.5;
  dashed.dash = {4, 4};
  const bool r = reduce;
  platform::RunLoop* runLoop = loop;
  return Shape::roundedRect(12)
      .strokeBorder(Color{Palette::amber.r, Palette::amber.g, Palette::amber.b, 0.55}, dashed)
      .frame(size.width, size.height)
      .scaleEffect(pulsed.get() ? 1.0 : 0.97)
      .opacity(pulsed.get() ? 1.0 : 0.4)
      .allowsHitTesting(false)
      .onChange(generation, std::function<void(const std::int64_t&, const std::int64_t&)>([pulsed, r, runLoop](const auto&, const auto&) {
                  if (r || !runLoop) return;
                  withAnimation(std::nullopt, [&] { pulsed.set(false); });
                  // The return to full is posted to a later turn of the loop, so the dimmed state
                  // set just above is a separate change for the animation to start from.
                  runLoop->post([pulsed] {
                    withAnimation(Animation::curve(0.2, 0.8, 0.2, 1.0, 0.22), [&] { pulsed.set(true); });
                  });
                }));
}

// Gives two layers while a pulled tile is in the layout, otherwise none.
std::vector<View> resizeDecorations(const ResizeMath::Live& live, const StageLayout& layout, bool reduce,
                                    platform::RunLoop* loop) {
  std::vector<View> out;
  if (!live.pull) return out;
  const auto* tile = layout.tile(live.pull->tab);
  if (!tile) return out;
  const auto seat = tile->frame;
  const auto fade = Transition::opacity().animation(reduce ? Animation::linear(0.12) : Animation::curve(0, 0, 0.58, 1.0, 0.14));
  const bool fits = !live.pull->refused;
  // A refused size takes precedence, so the badge names what was asked for while the tile keeps
  // its seated size.
  const TileSize shown = live.pull->refused.value_or(live.pull->size);
  // The badge follows the size under the hand, the outline the seat itself; both hang from the
  // seat's top left corner.
  View badge = View(SizeBadge{shown, fits}).frame(live.pull->width, live.pull->height).padding(EdgeInsets{seat.minY(), seat.minX(), 0, 0});
  View target = View(ResizeTarget{seat.size, live.seatChanges, reduce, loop}).padding(EdgeInsets{seat.minY(), seat.minX(), 0, 0});
  // Z order puts the outline at 0.5 and the badge at 2, and the fixed ids let each keep its
  // identity between redraws.
  out.push_back(target.transition(fade).zIndex(0.5).id(ViewId(std::string("resizeTarget"))));
  out.push_back(badge.transition(fade).zIndex(2).id(ViewId(std::string("sizeBadge"))));
  return out;
}

// ---- The layer over the tiles

View ArrangeLayer::body(Ctx& ctx) const {
  if (!layout.arranging) return EmptyView();
  auto s = state;
  const bool reduce = s->reduceMotion();
  const auto& sv = s->services();
  // A free seat shows the ghost tile; without one the code falls through to the caption.
  if (const auto g = layout.placement.ghost) {
    auto hovering = ctx.state("hovering", false);
    const auto f = SeatGrid::frame(1, 1, g->col, g->row);
    const Color ink = hovering.get() ? Palette::normalInk : Palette::faintInk;
    std::weak_ptr<NotchViewModel> weak = sv.vm;
    View ghost = HStack(VAlign::center, 5,
                        {View(LucideIcon{{"M12 5v14", "M5 12h14"}, 12, 2}).foregroundColor(ink).frame(12, 12),
                         small(ink).apply(Text("Add from the dock")).lineLimit(1)})
                     .frame(f.width(), f.height())
                     .overlay(Shape::roundedRect(12).strokeBorder(Color::white(hovering.get() ? 0.24 : 0.14), 1))
                     .contentShape(Shape::roundedRect(12))
                     .onTapGesture([weak] {
                       // A counter rather than a flag, so each click is a new value even when the
                       // last one has not been reset.
                       if (auto v = weak.lock()) v->dockBounceToken.set(v->dockBounceToken.peek() + 1);
                     })
                     .help("The next free seat. Pick a module from the dock to put it here")
                     .accessibilityLabel("Add from the dock");
    return kitHover(ghost, true, false, [hovering](bool on) { hovering.set(on); })
        .animation(hoverAnimation(reduce), hovering.get())
        .padding(EdgeInsets{f.minY(), f.minX(), 0, 0})
        .animation(reduce ? Animation::linear(0.12) : Animation::curve(0.2, 0.9, 0.25, 1.0, 0.3), f)
        .transition(tileTransition(reduce))
        .id(ViewId(std::string("ghost")));
  }
  const std::string title = sv.modes ? sv.modes->current().title : HalvoMode::home().title;
  const int rows = clampLayoutCells(std::max(layout.placement.rows, 1), 1, 3, "stageHeight");
  // The centre of the caption lies 20 above the bottom of the rows. With rows 200 high, cy is 180
  // and the 20 high caption, padded by cy - 10, covers 170 to 190.
  const double cy = StageLayout::rowsHeight(rows) - 20;
  View caption = kitChip(small(Palette::normalInk)
                             .apply(Text(title + " is full: three rows is the most a notch should carry"))
                             .lineLimit(1)
                             .fixedSize(),
                         TileKit::overlayLabel, Palette::cardSurface, Palette::wash085)
                     .allowsHitTesting(false);
  return caption.frame(StageLayout::kWidth, 20)
      .padding(EdgeInsets{cy - 10, 0, 0, 0})
      .transition(Transition::opacity().animation(hoverAnimation(reduce)))
      .id(ViewId(std::string("caption")));
}

}  // namespace halvo
