/*
 * Builds the notch's view tree and the words of its glance pane. The root stacks the legacy sheet,
 * the island, the presented surface, the side bubbles and the island's sweep, and hands settings
 * and services down through the environment. The layers read the island's moving frame and the
 * director's surface, while measured heights, taps, drops and scrolls travel back through
 * callbacks that mostly hold weak references. Arrival and leaving effects hang on the director's
 * presentation count and the surface key.
 */
#include "notch/ShellRootView.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <ctime>
#include <map>

#include "kit/style/StyledText.hpp"
#include "kit/views/CaptureShield.hpp"
#include "kit/views/CodesPaneMotion.hpp"
#include "kit/views/WidgetCard.hpp"
#include "features/shelf/ShelfManager.hpp"
#include "kit/IslandGlassBody.hpp"
#include "kit/controls/Chips.hpp"
#include "kit/style/BackdropMeter.hpp"
#include "kit/style/HalvoType.hpp"
#include "kit/toasts/ToastCenter.hpp"
#include "notch/ClosedBubble.hpp"
#include "notch/ClosedPanes.hpp"
#include "notch/DropFiles.hpp"
#include "notch/NowPage.hpp"
#include "notch/OpenVolume.hpp"
#include "notch/PlateFlightLayer.hpp"
#include "notch/ActivitySheet.hpp"
#include "notch/SharedFlight.hpp"
#include "notch/ShelfDropOf.hpp"
#include "notch/SnapPicker.hpp"
#include "notch/SpacesStore.hpp"
#include "notch/faces/ActivityPeek.hpp"
#include "notch/faces/ActivityWords.hpp"
#include "notch/faces/FileDrag.hpp"
#include "notch/faces/FileIcons.hpp"
#include "settingkeys/SettingRead.hpp"
#include "platform/UnicodeText.hpp"
#include "ui/EdgeMove.hpp"
#include "ui/Text.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;

namespace {

// The volume one wheel line turns, as a fraction of the full range.
constexpr double kVolumeStep = 1.0 / 16;
constexpr double kVolumeHold = 1.3;
// The height the shell's stand-in screens, cards and notices take, in points.
constexpr double kLeastSurfaceHeight = 240;
// The host reports one wheel line as this many points.
constexpr double kHostLinePoints = 16;

// The least open surfaces, until their own screens come: a page names itself and its
// widgets, a screen its kind, a card or notice what it is.
View plate(std::string_view name, double width) {
  HalvoType t = PeekType::label;
  return halvoType(Text(std::string(name)), t)
      .frame(width, 64, Alignment::topLeading())
      .padding(EdgeInsets{10, 12, 0, 0})
      .background(Shape::roundedRect(18).fill(Palette::hairline));
}

// Without a shell or its pageWidgets callback a page shows its title alone. A legacy open surface
// adds no row, so only the padded empty area remains.
View leastOpenView(const ShellSurface& s, const ShellEnvironment* shell, const NotchViewModel& vm) {
  std::vector<View> rows;
  switch (s.kind) {
    case ShellSurface::Kind::page: {
      const auto mode = vm.modes().mode(s.id);
      rows.push_back(styledText(mode ? mode->title : s.id, PeekType::title));
      const auto widgets = shell && shell->pageWidgets ? shell->pageWidgets(s.id) : std::vector<SpaceWidget>{};
      std::vector<View> row;
      for (const auto& w : widgets) {
        row.push_back(plate(title(w.kind), 100));
        // Plates are laid out four to a row: six widgets give a row of four here and a row of two
        // after the loop. The row is moved from and then cleared so that it can be filled again.
        if (row.size() == 4) {
          rows.push_back(HStack(10, std::move(row)));
          row.clear();
        }
      }
      if (!row.empty()) rows.push_back(HStack(10, std::move(row)));
      break;
    }
    case ShellSurface::Kind::screen:
      rows.push_back(styledText(std::string(s.widget ? title(*s.widget) : std::string_view("Screen")), PeekType::title));
      break;
    case ShellSurface::Kind::legacyOpen: break;
    default: rows.push_back(styledText(s.description(), PeekType::title)); break;
  }
  // A screen, card or notice stands in at the height of a small screen.
  const double least = kLeastSurfaceHeight;
  // The height is a minimum, so a page with many rows of plates grows past it.
  return VStack(HAlign::leading, 10, std::move(rows))
      .padding(EdgeInsets{46, 24, 22, 24})
      .frame(FrameSpec{}.maxWidth(INFINITY).minHeight(least).alignment(Alignment::topLeading()));
}

}  // namespace

ActivityContent::Level VolumeDial::turn(double by) {
  // The level stops at the ends of the range: 0.97 turned by 1/16 gives 1.0, not 1.0325. A turn in
  // either direction also lifts the mute, even when the level is already at its limit.
  level = std::clamp(level + by, 0.0, 1.0);
  muted = false;
  return {level, muted};
}

// ---- Island layer

bool IslandLayer::drawn(const IslandFrame& f, const IslandHousing& h, const ExternalIdle& idle) {
  for (const auto& s : f.sides)
    if (s.radius > 0.4) return true;
  // Wider than the island resting on its housing.
  const double w = h.width - 14;
  // A housing 200 wide gives w = 186, so the island counts as drawn above 186.5. For a housing
  // narrower than 14, w is negative and more than half a point of width is enough.
  if (w >= 0 ? f.width > w + 0.5 : f.width > 0.5) return true;
  return f.bodyHeight > h.height + 0.5 || idle.hasPhysicalNotch || idle.style == ExternalNotchStyle::full;
}

std::optional<IslandCanvas::Ink> IslandLayer::glassInk(const IslandFrame& f, IslandCanvas::Parts parts,
                                                       const LookStyle& look) {
  // No ink returned means no glass: the caller then keeps the canvas solid. Asking for the body
  // part keeps the separate sweep layer from laying a second glass over the content.
  if (!parts.contains(IslandCanvas::Parts::body()) || look.kind == LookStyle::Kind::classic || f.isEmpty)
    return std::nullopt;
  // Without a shoulder the glass alone is the body.
  if (f.shoulder <= 0.05) return IslandCanvas::Ink::clear();
  // An island no more than one point taller than its housing has no room below it for glass to
  // show.
  if (f.height <= f.housingHeight + 1) return std::nullopt;
  // The canvas stays solid over the housing and fades into the glass below it.
  const double solidTo = std::isfinite(f.housingHeight) ? std::max(f.housingHeight, 37.0) : 37.0;
  // A housing 32 high is raised to 37 and fades from 37 to 63; one 50 high fades from 50 to 76.
  return IslandCanvas::Ink::band(solidTo, solidTo + 26);
}

View HintPill::body(Ctx&) const {
  // No words: the pill alone, its corners 3.5 points round under a half-point edge.
  return kitChip(EmptyView().frame(kWidth, kHeight), ChipStyle{kHeight, 0, 0, 3.5, 0.5}, Color::black(0.62),
                 Palette::white18)
      .padding(EdgeInsets{top > 0 ? top : 1, 0, 0, 0});
}

View IslandLayer::body(Ctx& ctx) const {
  IslandCanvas canvas;
  canvas.frame = model->frame.get();
  canvas.fill = Palette::islandBlack;
  canvas.parts = parts;
  canvas.ink = IslandCanvas::Ink::solid();
  const auto housing = model->housing.get();
  std::vector<View> layers;
  if (drawn(canvas.frame, housing, idle)) {
    const auto look = ctx.env(kitenv::lookStyle);
    // The glass goes into the stack before the canvas, so the canvas lies over it and its ink
    // decides how much of the glass shows through.
    if (const auto ink = glassInk(canvas.frame, parts, look)) {
      const auto& meter = ctx.env(kitenv::backdropMeter);
      layers.push_back(
          View(IslandGlassBody{canvas.frame, look, meter ? meter->light() : std::nullopt}).allowsHitTesting(false));
      canvas.ink = *ink;
    }
    layers.push_back(canvas.view().allowsHitTesting(false));
  } else {
    // Only the canvas's copy of the parts loses the body; glow or sweep can still be drawn. The
    // pill test below reads the untouched member, so a layer made without the body part adds no
    // second pill.
    canvas.parts.remove(IslandCanvas::Parts::body());
    layers.push_back(canvas.view().allowsHitTesting(false));
    if (idle.style == ExternalNotchStyle::pill && parts.contains(IslandCanvas::Parts::body()))
      layers.push_back(View(HintPill{canvas.frame.top}).allowsHitTesting(false));
  }
  return ZStack(Alignment::top(), std::move(layers));
}

// ---- Surface layer

View SurfaceLayer::body(Ctx& ctx) const {
  auto& d = *director;
  const auto surface = d.surface();
  const auto target = d.target();
  (void)d.presented();
  const auto frame = d.island()->frame.get();
  const std::string key = surface.key();
  View content;
  if (surface.isClosed()) {
    content = View(ClosedFaceStack{surface.layout, surface.depth, director, shell});
  } else {
    std::optional<View> own = shell && shell->openView ? shell->openView(surface) : std::nullopt;
    if (own) content = *own;
    else if (surface.kind == ShellSurface::Kind::snap)
      content = View(SnapPicker{d.vm(), shell && shell->snapSession ? shell->snapSession() : nullptr});
    else content = leastOpenView(surface, shell.get(), *d.vm());
    content = content.frame(target.width, std::nullopt, Alignment::top());
    // A measured surface takes its natural height at the target's width and reports it; the
    // director then sizes the island. Any other surface is simply framed to the declared height.
    if (target.height.isMeasured()) {
      std::weak_ptr<ShellDirector> weak = director;
      platform::RunLoop* loop = shell ? shell->loop : nullptr;
      content = content.fixedSize(false, true).onFrame([weak, key, loop](Rect r) {
        // The key travels with the height because a posted report may land after the surface has
        // changed. The director ignores a height whose key is not the presented one.
        auto report = [weak, key, h = r.height()] {
          if (auto dir = weak.lock()) dir->measured(SurfaceMeasurement::of(key, h));
        };
        // With a loop the report is posted, so the director does not change the island from within
        // the layout callback; without one it runs at once.
        if (loop)
          loop->post(report);
        else
          report();
      });
    } else {
      content = content.frame(std::nullopt, target.height.value, Alignment::top());
    }
  }
  // Every surface presented after the layer first showed arrives and leaves.
  auto born = ctx.state<std::optional<std::int64_t>>("born", std::nullopt);
  const std::int64_t presented = d.presented();
  const bool fresh = born.get().has_value() && *born.get() != presented;
  const bool reduce = ctx.env(env::reduceMotion);
  const bool fades = d.fadesWhole();
  // Reduced motion gets a slightly shorter spring with no delay.
  const auto leave = reduce ? Animation::spring(0.16, 1.0) : Animation::spring(0.18, 1.0, 0.05);
  Transition removal =
      fades ? Transition::modifier(ShellLeaving{true, true, reduce}, ShellLeaving{false, true, reduce})
            : Transition::modifier(FocusOutEffect{true, reduce}, FocusOutEffect{false, reduce}).animation(leave);
  // The key serves as identity, so a new key makes the old pane leave through its removal
  // transition while the new one is inserted. Insertion itself is plain: the entrance comes from
  // PaneArrival and the pieces inside the pane.
  content = content
                .modifier(PaneArrival{fresh && surface.kind == ShellSurface::Kind::legacyOpen, d.change(),
                                      fresh && fades, d.fromNotch()})
                .env(shellenv::surfaceChange, d.change())
                .id(key)
                .transition(Transition::asymmetric(Transition::identity(), removal));
  // No animation is the result when a whole-pane fade meets reduced motion: the panes then swap at
  // once.
  std::optional<Animation> swap = fades ? (reduce ? std::nullopt : std::optional(Animation::easeIn(0.13)))
                                        : std::optional(reduce ? Animation::spring(0.16, 1.0) : Animation::spring(0.3, 0.84));
  // Set on appearance and only while empty, so a later appearance does not turn the current
  // surface back into a first one.
  content = ZStack(Alignment::top(), {content}).animation(swap, key).onAppear([born, presented] {
    if (!born.get()) born.set(presented);
  });
  // Behind the pane, the widget plate that flies between a page and its screen.
  if (const auto& flights = d.vm()->plateFlights) {
    // The seat closure outlives this call and asks the model afresh each time; a weak reference
    // keeps it from holding the model, and a missing model or callback gives no seat.
    std::weak_ptr<NotchViewModel> weakVm = d.vm();
    PlateSeat seat = [weakVm](WidgetKind k) -> std::optional<platform::Rect> {
      auto v = weakVm.lock();
      return v && v->plateSeat ? v->plateSeat(k) : std::nullopt;
    };
    content = ZStack(Alignment::top(), {View(PlateFlightLayer{director, flights, std::move(seat)}), content});
  }
  if (frame.isEmpty) return EmptyView();
  // Clipped to the island's body as the springs move it.
  const double width = std::max(0.0, frame.xr - frame.xl);
  // Springs can overshoot, so width and height are held at zero or more before they reach the
  // frame.
  const double height = std::max(0.0, frame.height);
  // With xl = -100 and xr = 120 the body is 220 wide and midX is 10. The content moves by -10
  // inside the clip and the whole by +10 outside it, so the content stays centred while the clip
  // follows the body.
  const double midX = (frame.xl + frame.xr) / 2;
  const auto outline = frame.bodyPath();
  const double xl = frame.xl, top = frame.top;
  (void)ctx;
  // Clicks and files on every surface but the legacy panel (outside the clip, whose
  // outline would cut the click's margin). The content stays put while the clip leans.
  return content.offset(-midX, 0)
      .frame(width, height, Alignment::top())
      .clipShape(Shape::custom([outline, xl, top](Rect box) {
        // The outline is in island coordinates, so it is shifted to put (xl, top) on the box's
        // corner: with xl = -100 and a box starting at 0, it moves right by 100.
        return outline.transformed(1, 1, box.minX() - xl, box.minY() - top);
      }))
      .modifier(IslandClick{surface.kind != ShellSurface::Kind::legacyOpen, d.vm(), shell})
      .padding(EdgeInsets{top, 0, 0, 0})
      .offset(midX, 0);
}

// An open panel refuses files here, and so does a drag that the outbound drag reports as its own.
// A null drag counts as coming from elsewhere.
bool IslandClick::accepts(const NotchViewModel& model, const OutboundDrag* out) {
  if (model.state() == NotchViewModel::PanelState::open) return false;
  return !(out && out->isOwnDrag());
}

View IslandClick::body(Ctx& ctx, View content) const {
  // Without the flag or a model the content passes through with no drop or tap handling.
  if (!carries || !vm) return content;
  std::weak_ptr<NotchViewModel> weak = vm;
  auto targeted = ctx.state<bool>("dropTargeted", false);
  auto env = shell;
  // The padding by g widens the tap area on each side, and the negative padding at the end takes
  // the same amount back, so the surface keeps its layout size.
  constexpr double g = kHitGrowth;
  static constexpr std::array<DropType, 3> kTypes = {DropType::fileURL, DropType::image, DropType::url};
  // Files are taken over the surface itself, clicks also in the margin around it: on the
  // closed notch the face's own drop area covers the same rectangle and comes first, so a
  // file reaching the margin does not open the Shelf before the drop bay can show.
  return content.contentShape(Shape::rect())
      .onDrop({kTypes.begin(), kTypes.end()},
              Binding<bool>([targeted] { return targeted.get(); },
                            [targeted, weak, env](bool on) {
                              // Repeated reports of the same state stop here, so a hover asks for
                              // the Shelf once on entry and not on each update.
                              if (on == targeted.get()) return;
                              targeted.set(on);
                              // A file hovering the island opens the Shelf page.
                              if (auto v = weak.lock(); on && v && accepts(*v, env ? env->outboundDrag.get() : nullptr))
                                v->open(NotchTab::shelf);
                            }),
              [weak, env](const DropPayload& p, Point) {
                auto v = weak.lock();
                if (!v || !accepts(*v, env ? env->outboundDrag.get() : nullptr)) return false;
                // The Shelf opens before the payload is read, so it also opens for a drop that
                // then yields no file.
                v->open(NotchTab::shelf);
                // Files, pictures and links all land on the Shelf.
                if (env && env->shelf) return env->shelf->handleDrop(shelfDropOf(p));
                // Without a shelf object only file URLs can be taken. The result is false when
                // none can be read or no shelfDrop callback is set, which reports the drop as not
                // accepted.
                const auto files = readDroppedURLs(p.fileURLs, localHostName());
                return !files.files.empty() && env && env->shelfDrop && env->shelfDrop(files.files);
              })
      .padding(g)
      .contentShape(Shape::rect())
      .onTapGesture([weak] {
        if (auto v = weak.lock()) v->islandTapped();
      })
      .padding(EdgeInsets{-g, -g, -g, -g});
}

View PaneArrival::body(Ctx& ctx, View content) const {
  // With neither flag set the pane is left alone and its pieces play their own entrances.
  if (!codesFade && !wholePane) return content;
  // The pieces inside a pane that enters whole show at once rather than enter again.
  auto arrivedAt = ctx.state<platform::Clock::WallTime>("arrivedAt", ctx.clock().wallNow());
  // The state keeps the wall time of the first build, so later rebuilds hand the same moment down
  // and do not restart the hold.
  const auto held = std::optional(arrivedAt.get());
  if (codesFade)
    return content.env(kitenv::focusInHeldAt, held).modifier(CodesPaneArrival{fromNotch ? 0.04 : 0.07, false});
  return focusIn(content.env(kitenv::focusInHeldAt, held), FocusIn::baseDelay(change), -3, 0.965,
                 SpringConfig{0.46, 0.84});
}

View ShellLeaving::body(Ctx&, View content) const {
  // Beside the codes screen a pane leaves as the codes panes do.
  if (fadesWhole) return content.modifier(CodesPaneLeaving{gone});
  // Reduced motion drops the blur but keeps the fade and the slight shrink.
  return content.opacity(gone ? 0 : 1).blur(gone && !reduceMotion ? 7 : 0).scaleEffect(gone ? 0.965 : 1);
}

// Picks what the legacy sheet can show: an agent prompt that carries a detail, or a team notice.
// Anything else gives nothing, and the root then adds no sheet.
std::optional<ActivityDetail> legacySheetDetail(const LiveActivity& a) {
  if (const auto* prompt = a.content.as<ActivityContent::AgentPrompt>()) {
    if (!prompt->prompt.detail) return std::nullopt;
    return ActivityDetail{ActivityDetail::Approval{*prompt->prompt.detail, prompt->prompt.agent, prompt->prompt.ts}};
  }
  if (const auto* notice = a.content.as<TeamNotice>()) return ActivityDetail{*notice};
  return std::nullopt;
}

// ---- Bubble layer

View BubbleLayer::body(Ctx& ctx) const {
  auto& d = *director;
  const auto surface = d.surface();
  const auto frame = d.island()->frame.get();
  // While a surface is open its own layout is not used; the model's closed layout supplies the
  // bubbles still on their way out.
  const auto& layout = surface.isClosed() ? surface.layout : d.vm()->closedLayout();
  // The last layout each side had content in, so a bubble fades out showing what it had.
  auto lastShown = ctx.state<std::map<IslandSide, ClosedLayout>>("lastShown", {});
  {
    auto known = lastShown.get();
    bool changed = false;
    for (auto side : allIslandSides) {
      const auto& slot = side == IslandSide::left ? layout.left : layout.right;
      // The whole layout is kept per side, because a bubble is built from a layout and a side.
      // When one side empties, its last filled layout stays while the other side goes on updating.
      if (slot && (!known.contains(side) || known[side] != layout)) {
        known[side] = layout;
        changed = true;
      }
    }
    // State is written after this pass and not during it. The local copy already holds the new
    // layouts, so the bubbles below are correct without waiting for the rebuild.
    if (changed) ctx.post([lastShown, known] { lastShown.set(known); });
    if (frame.isEmpty) return EmptyView();
    const bool reduce = ctx.env(env::reduceMotion);
    const auto spring = reduce ? Animation::spring(0.16, 1.0) : Animation::spring(0.3, 0.84);
    std::vector<View> bubbles;
    std::weak_ptr<NotchViewModel> vm = d.vm();
    for (auto side : allIslandSides) {
      const auto& circle = frame.side(side);
      const auto& slot = side == IslandSide::left ? layout.left : layout.right;
      const ClosedLayout* shown = slot ? &layout : known.contains(side) ? &known[side] : nullptr;
      // A side that never had content has nothing to show. The radius limit is the one
      // IslandLayer::drawn uses, so bubble and circle disappear together.
      if (!shown || circle.radius <= 0.4) continue;
      // If the left slot empties, slot is null and gone turns true: the bubble shows its
      // remembered layout and fades while its circle shrinks. Opening the panel fades both sides
      // in the same way.
      const bool gone = !(surface.isClosedAt(ClosedFace::Depth::closed) && slot);
      // The stack aligns to the top centre, so a bubble is moved by the circle's centre in x and
      // by centre less radius in y: a centre at y = 21 with r = 14 puts its top at 7.
      const double r = circle.radius;
      bubbles.push_back(View(ClosedBubble{*shown, side, r, director, shell})
                            .frame(2 * r, 2 * r)
                            .contentShape(Shape::circle())
                            .onTapGesture([vm, side] {
                              if (auto v = vm.lock()) v->tapClosedSide(side == IslandSide::right);
                            })
                            .opacity(gone ? 0 : 1)
                            .blur(gone && !reduce ? 7 : 0)
                            .scaleEffect(gone ? 0.965 : 1)
                            .animation(spring, gone)
                            .clipShape(Shape::circle())
                            .offset(circle.centre.x, circle.centre.y - r)
                            .id(side == IslandSide::left ? "left" : "right"));
    }
    return ZStack(Alignment::top(), std::move(bubbles));
  }
}

// ---- Root

LiveActivity ShellRootView::volumeActivity(ActivityContent::Level level) {
  LiveActivity a;
  // The id is fixed, so the activities of successive wheel turns all carry the same one.
  a.id = "hud.volume";
  a.priority = 96;
  a.content = ActivityContent::Volume{level};
  a.hold = kVolumeHold;
  a.hoverOpens = true;
  return a;
}

// The point is measured from the island's horizontal centre line. There is no upper limit:
// anything above the bottom edge and between the sides counts, up to the screen's edge. Side
// circles are tested without extra margin.
bool ShellRootView::onIsland(const IslandModel& model, Point p) {
  const auto e = model.drawnExtent();
  if (e.left <= p.x && p.x <= e.right && p.y <= e.bottom) return true;
  return model.sideCircle(p, 0).has_value();
}

View ShellRootView::body(Ctx& ctx) const {
  const auto& geometry = vm->geometry();
  const ExternalIdle idle{geometry.hasPhysicalNotch,
                          shell && shell->idleStyle ? shell->idleStyle() : ExternalNotchStyle::pill};
  auto model = director->island();
  // The system's flag is read live where it can be (its reader records the read, so turning
  // it while the notch is up rebuilds the root); else the reading at layout.
  const bool systemReduced = shell && (shell->systemReduceMotion && *shell->systemReduceMotion
                                           ? (*shell->systemReduceMotion)()
                                           : shell->reduceMotion);
  // Either source is enough: the app's own setting can reduce motion when the system does not, but
  // cannot bring it back when the system does.
  const bool reduced = systemReduced || (shell && shell->motionReduced && shell->motionReduced());
  const auto live = shell && shell->liveActivities ? shell->liveActivities() : std::vector<LiveActivity>{};
  std::vector<View> layers{View(Palette::clear)};
  // The legacy detail sheet hangs under the closed notch for an approval or team notice.
  const bool detailOpen = vm->activityDetailOpen.get();
  // The sheet needs a closed panel, the detail flag and a current activity that legacySheetDetail
  // accepts; if one is missing no layer is added.
  if (vm->state() == NotchViewModel::PanelState::closed && detailOpen && shell && shell->currentActivity)
    if (const auto current = shell->currentActivity())
      if (auto detail = legacySheetDetail(*current)) {
        const auto frame = model->frame.get();
        const auto housing = model->housing.get();
        std::weak_ptr<NotchViewModel> weakVm = vm;
        auto onHeight = [weakVm](double h) {
          // Writing only a different height keeps the measuring from setting off one rebuild after
          // another.
          if (auto v = weakVm.lock(); v && v->activityDetailHeight.peek() != h) v->activityDetailHeight.set(h);
        };
        // The sheet is 24 points narrower than the closed body, but not below zero while that body
        // is very narrow. Its top padding starts it at the lower edge of the housing.
        layers.push_back(View(ActivityDetailChrome{std::max(0.0, vm->closedBodyWidth.get() - 24), onHeight,
                                                   View(LegacyActivitySheet{*detail})})
                             .padding(EdgeInsets{frame.top + housing.height, 0, 0, 0})
                             .transition(moveTransition(Edge::top).combined(Transition::opacity()))
                             .id("legacy-sheet"));
      }
  // Order sets what covers what: the sheet was added earlier and slides out from behind the
  // island, the surface lies on the body, and the sweep passes over everything without taking
  // clicks.
  std::vector<View> rest{
      View(IslandLayer{model, IslandCanvas::Parts::glow() | IslandCanvas::Parts::body(), idle}).id("island"),
      View(SurfaceLayer{director, shell}).id("surface"),
      View(BubbleLayer{director, shell}).id("bubbles"),
      View(IslandLayer{model, IslandCanvas::Parts::sweep(), idle}).allowsHitTesting(false).id("sweep"),
  };
  for (auto& l : rest) layers.push_back(std::move(l));
  std::weak_ptr<IslandModel> weakModel = model;
  std::weak_ptr<ShellEnvironment> weakShell = shell;
  // Scrolls on the island turn the volume (unless "music.scrollVolume.v1" is off).
  View root = ZStack(Alignment::top(), std::move(layers));
  if (shell && shell->nowMusic) root = root.environmentObject(shell->nowMusic);
  return root.frame(FrameSpec{}.maxWidth(INFINITY).maxHeight(INFINITY))
      .onScrollWheel([weakModel, weakShell](const ScrollEvent& e) {
        auto m = weakModel.lock();
        auto s = weakShell.lock();
        // A scroll handler from the shell takes over completely: its answer is returned and the
        // dial below is not touched. Event x runs from the panel's left edge, so half the width is
        // taken off: x = 350 in a 600 wide panel becomes 50.
        if (m && s && s->scroll && s->panelWidth)
          return s->scroll(e, onIsland(*m, {e.location.x - s->panelWidth() / 2, e.location.y}));
        // False leaves the scroll unhandled, which is the answer whenever the dial or the panel
        // width is missing.
        if (!m || !s || !s->dial || !s->panelWidth) return false;
        if (!Settings::read(s->scrollVolume, Settings::scrollVolume)) return false;
        if (!onIsland(*m, {e.location.x - s->panelWidth() / 2, e.location.y})) return false;
        // The sign is turned round: dy = 32 is -2 lines and lowers the level by 2/16, or 0.125.
        const double lines = -e.dy / kHostLinePoints;
        // A purely sideways scroll must stop before the dial, since even a turn by zero would lift
        // the mute.
        if (lines == 0) return false;
        const auto level = s->dial->turn(lines * kVolumeStep);
        if (s->post) s->post(volumeActivity(level));
        return true;
      })
      .animation(reduced ? Animation::spring(0.16, 1.0) : Animation::spring(0.46, 0.84), detailOpen)
      .env(kitenv::openVolume, openVolumeLevel(live))
      .env(env::reduceMotion, reduced)
      .modifier(LookRoot{shell && shell->look ? shell->look() : NotchLook::classic, liveGlassAvailable()})
      .env(kitenv::reduceTransparency, shell && shell->reduceTransparency && shell->reduceTransparency())
      .env(kitenv::increasedContrast, shell && shell->increasedContrast && shell->increasedContrast())
      .env(kitenv::numberSeparators, shell ? shell->numberSeparators : NumberSeparators{})
      .env(kitenv::captureShield, shell ? shell->captureShield : nullptr)
      .env(facesenv::outboundDrag, shell ? shell->outboundDrag : nullptr)
      .env(facesenv::fileIcons, shell ? shell->fileIcons : nullptr)
      .env(facesenv::typeIcons, shell ? shell->typeIcons : nullptr)
      .env(shellenv::islandModel, model)
      .env(shellenv::systemReduceMotion, shell ? shell->systemReduceMotion : nullptr)
      .env(kitenv::undoOffer, vm ? vm->undoOffer : nullptr)
      .env(shellenv::artworkNamespace, std::optional(ctx.ns("artwork")))
      // One namespace for the widget plates of every page and screen below, so a plate
      // that leaves one surface lands on the next.
      .env(kitenv::widgetNamespace, std::optional(ctx.ns("widgets")))
      .environmentObject(vm);
}

// ---- Glance

std::optional<std::string> greetingName(const std::string& fullName) {
  // Only the first word is considered. If it is a single character, such as "J", the result is no
  // name; the second word is not tried. An empty or blank name has no words and ends the same way.
  const auto words = platform::splitAtWhiteSpace(fullName);
  // Fewer than two characters as a person counts them give no name.
  if (words.empty() || platform::characterCount(words.front()) < 2) return std::nullopt;
  return std::string(words.front());
}

std::string greetingWords(int hour, const std::optional<std::string>& name) {
  // Each test relies on the ones before it: hours 0 to 4 are "Still up", 5 to 11 morning, 12 to 16
  // afternoon, and 17 onward evening. Hour 3 without a name gives "Still up?", with its question
  // mark.
  const char* words = hour < 5 ? "Still up" : hour < 12 ? "Good morning" : hour < 17 ? "Good afternoon" : "Good evening";
  const char* end = hour < 5 ? "?" : ".";
  return std::string(words) + (name ? ", " + *name : std::string()) + end;
}

std::string nextMeetingWords(const GlanceFacts& f, platform::Clock::WallTime now, const GridCalendar& calendar) {
  using A = GlanceFacts::Access;
  // Access is settled before the events are looked at, so an empty list is read as a free day only
  // when the calendar is neither unknown nor denied.
  if (f.calendarAccess == A::unknown) return "Your calendar isn't connected yet.";
  if (f.calendarAccess == A::denied) return "Halvo can't see your calendars.";
  // A meeting in progress still counts; on equal starts the earlier in the list wins.
  const GlanceFacts::Event* next = nullptr;
  // An event ending exactly now is already over. The list need not be sorted, since the earliest
  // start is searched for.
  for (const auto& e : f.events)
    if (e.end > now && (!next || e.start < next->start)) next = &e;
  if (!next) return "Nothing else on your calendar today.";
  const auto time = shortTimeWords(next->start, calendar);
  const auto days = calendarDaysBetween(now, next->start, calendar);
  // Day counts of 0 and 1 have their own wording; every other count names the weekday.
  if (days == 0) return next->title + " at " + time + ".";
  if (days == 1) return next->title + " tomorrow at " + time + ".";
  return next->title + " " + fullWeekdayWords(next->start, calendar) + " at " + time + ".";
}

// Day or night matters only for codes 0 to 3. A code not listed here, including an unknown one,
// shows rain.
Glyph glanceSkyGlyph(int code, bool isDay) {
  if (code == 0 || code == 1) return isDay ? Glyph::sun : Glyph::moon;
  if (code == 2 || code == 3) return isDay ? Glyph::cloudSun : Glyph::cloudMoon;
  if (code == 45 || code == 48) return Glyph::cloud;
  return Glyph::rain;
}

namespace {

// The glance's two lines enter one after the other; how the pane arrived sets when.
double glanceLineDelay(FocusIn::Change arrival, bool meetingLine) {
  // The first line starts at 0.112 when growing, 0.082 when shrinking and 0.052 otherwise; the
  // meeting line follows 0.026 later, so at 0.138, 0.108 or 0.078.
  const double first = arrival == FocusIn::Change::growing ? 0.112 : arrival == FocusIn::Change::shrinking ? 0.082 : 0.052;
  return meetingLine ? first + 0.026 : first;
}

}  // namespace

View GlancePane::body(Ctx& ctx) const {
  // Without a glance callback the facts are default ones, and the pane is still built from them.
  const GlanceFacts facts = shell && shell->glance ? shell->glance() : GlanceFacts{};
  const auto now = shell && shell->clock ? shell->clock->wallNow() : std::chrono::system_clock::now();
  const auto t = std::chrono::system_clock::to_time_t(now);
  std::tm lt{};
  // Fills a local struct, so no shared buffer is involved. Only the hour is used, in the machine's
  // local time, to choose the greeting.
  localtime_r(&t, &lt);
  HalvoType greeting;
  greeting.size = 15;
  greeting.weight = HalvoType::Weight::semibold;
  greeting.lineHeight = 1.3;
  HalvoType meeting;
  meeting.size = 12.5;
  meeting.lineHeight = 1.35;
  meeting.ink = Palette::inkSecondary;
  HalvoType figure;
  figure.size = 12.5;
  figure.weight = HalvoType::Weight::semibold;
  figure.lineHeight = 1.0;
  std::vector<View> left;
  // Sky and battery are each optional: a missing one leaves its side of the band empty, while the
  // two lines below are still shown.
  if (facts.sky) {
    const Glyph g = glanceSkyGlyph(facts.sky->code, facts.sky->isDay);
    left.push_back(glyphs::view(g, 10.5 * glyphs::sizeFactor(g), Font::medium, 15)
                       .foregroundColor(Palette::ink)
                       .frame(15, 15)
                       .accessibilityHidden());
    left.push_back(styledText(std::to_string(facts.sky->temp) + "\u00B0", figure));
  }
  std::vector<View> right;
  if (facts.batteryPercent) {
    const int p = *facts.batteryPercent;
    if (facts.charging)
      right.push_back(glyphs::view(Glyph::bolt, 11 * 0.7, Font::medium, 11)
                          .foregroundColor(Palette::green)
                          .frame(11, 11)
                          .accessibilityHidden());
    HalvoType ink = figure;
    // Red starts at 19 percent and below: 20 keeps the normal ink, and charging keeps it at any
    // level.
    ink.ink = facts.charging || p > 19 ? Palette::ink : Palette::red;
    right.push_back(styledText(std::to_string(p) + "%", ink));
  }
  (void)ctx;
  // Both lines share this spring and differ only in their delay. The meeting line is limited to
  // one line, so a long title cannot make the pane taller.
  const SpringConfig spring{0.46, 0.84};
  return VStack({
      View(PeekBand{width, housing, arrival, 0, 1, std::move(left), std::move(right)}),
      View(PeekBody{3,
                    0,
                    15,
                    {focusIn(styledText(greetingWords(lt.tm_hour, facts.firstName), greeting),
                             glanceLineDelay(arrival, false), -3, 0.965, spring),
                     focusIn(styledText(nextMeetingWords(facts, now), meeting).lineLimit(1), glanceLineDelay(arrival, true), -3,
                             0.965, spring)}}),
  });
}

}  // namespace halvo
