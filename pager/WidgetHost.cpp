// The page grid as drawn: each widget's host (card, edit chrome, shadows, rings and the
// pointer), the stretch outline and badge, and the empty page's note.
#include <array>

#include "kit/FocusIn.hpp"
#include "kit/Glyph.hpp"
#include "kit/controls/Chips.hpp"
#include "kit/controls/PressStyle.hpp"
#include "kit/style/HalvoType.hpp"
#include "kit/style/Palette.hpp"
#include "kit/style/StyledText.hpp"
#include "kit/views/SurfaceState.hpp"
#include "kit/views/WidgetCard.hpp"
#include "pager/WidgetAccent.hpp"
#include "pager/SpacesGrid.hpp"
#include "ui/Animation.hpp"
#include "ui/Text.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;

namespace {
constexpr double kRadius = 22;

// With reduced motion the caller's response and damping are ignored for one short spring whose
// damping of 1.0 does not overshoot.
Animation springOr(bool reduce, double response, double damping) {
  return reduce ? Animation::spring(0.16, 1.0) : Animation::spring(response, damping);
}

// Until the widget kit's faces land: the kind's title and size letter on its plate.
View plainFace(WidgetKind kind, WidgetSize size) {
  return VStack(HAlign::leading, 3,
                {HalvoType::rowTitle.apply(Text(std::string(title(kind)))).foregroundColor(Palette::ink).lineLimit(1),
                 HalvoType::buttonSmall.apply(Text(std::string(letter(size)))).foregroundColor(Palette::inkTertiary)})
      .padding(EdgeInsets{12, 14, 0, 10})
      .frame(FrameSpec().maxWidth(INFINITY).maxHeight(INFINITY).alignment(Alignment::topLeading()));
}

}  // namespace

// The plain face is used in two cases: the host has no content hook, or the hook has no view for
// this kind and size.
View widgetFace(const PagerHost& host, WidgetKind kind, WidgetSize size) {
  std::optional<View> own = host.widgetContent ? host.widgetContent(kind, size) : std::nullopt;
  // Laid out by whoever places it: the host at the card's frame (a stretched or flying card
  // lays the same face out anew), the gallery at the size's seat.
  return own ? *own : plainFace(kind, size);
}

// A pop wins over the phase. Otherwise a card at rest shrinks while arranging, so one 200 wide is
// drawn 193 wide, and lifting it takes it to 1.04.
double WidgetHost::scale(WidgetPhase phase, bool editing, std::optional<WidgetPop> pop) {
  if (pop) return *pop == WidgetPop::hold ? 1.03 : 1.025;
  switch (phase) {
    case WidgetPhase::lifted: return 1.04;
    case WidgetPhase::stretching: return 1.0;
    case WidgetPhase::resting:
    case WidgetPhase::landing:
    case WidgetPhase::arriving: return editing ? 0.965 : 1.0;
  }
  return 1.0;
}

// Builds the card from the inside out: face, ground, jiggle, scale, shadows, ring, then the press
// gesture. The badge and grip are layers beside the card, so its jiggle and scale do not move
// them. Pointer events go to the grid state, which supplies the phase and frame for the next
// build.
View WidgetHost::body(Ctx& ctx) const {
  const auto& host = grid->host();
  const bool reduce = host.reduceMotion && host.reduceMotion();
  const WidgetKind kind = widget.kind;
  const double w = frame.width(), h = frame.height();

  auto g0 = grid;
  // One claim per grid and kind, so the face's environment stays the same between builds.
  auto claim = ctx.object<const std::function<void()>>("pressClaim", [g0, kind] {
    // Holds the grid weakly, so a face that keeps the claim does not keep the grid alive; a claim
    // made after the grid is gone does nothing.
    return new std::function<void()>([weak = std::weak_ptr<SpacesGridState>(g0), kind] {
      if (auto g = weak.lock()) g->pressClaimed(kind);
    });
  });
  // A new size is a new face: the old one focuses out as the new one comes in.
  const Animation faceOut = reduce ? Animation::spring(0.16, 1.0) : Animation::spring(0.18, 1.0).delayed(0.05);
  // While arranging, the face takes no hits, so a press on a button inside it moves the card
  // instead. The size letter is the face's identity: a stretch that only changes the frame keeps
  // the face, and a new size swaps it.
  View face = widgetFace(host, kind, widget.size)
                  .frame(w, h)
                  .compositingGroup()
                  .env(kitenv::isEditingSpace, editing)
                  .env(kitenv::widgetPressClaim, claim)
                  .allowsHitTesting(!editing)
                  .id(ViewId(std::string(letter(widget.size))))
                  .transition(Transition::asymmetric(
                      Transition::modifier(FaceInEffect{true, reduce}, FaceInEffect{false, reduce}).animation(springOr(reduce, 0.46, 0.84)),
                      Transition::modifier(FocusOutEffect{true, reduce}, FocusOutEffect{false, reduce}).animation(faceOut)));
  // Stays empty for other kinds and when the host has no reading, which leaves the choice to the
  // local hour.
  const std::optional<bool> isDay = kind == WidgetKind::weather && host.weatherIsDay ? host.weatherIsDay() : std::nullopt;
  View card = View(WidgetCard{accent(kind, isDay, accentHour(ctx.clock().wallNow())), kRadius, groundHidden, face}).frame(w, h);
  // Lifted, stretching and landing cards hold still; resting and arriving ones rock.
  const bool rocks = editing && (phase == WidgetPhase::resting || phase == WidgetPhase::arriving);
  card = card.modifier(WidgetJiggle{rocks, WidgetJiggle::stagger(jiggleIndex(kind))});
  const double s = scale(phase, editing, popping);
  card = card.scaleEffect(s).animation(springOr(reduce, 0.46, 0.56), s);
  // The same modifiers in every phase, so the card keeps its identity as it lifts.
  const bool lifted = phase == WidgetPhase::lifted, stretched = phase == WidgetPhase::stretching;
  card = card.shadow(Color(lifted ? Palette::black65 : Palette::clear), 22, 0, 20)
             .shadow(Color(stretched ? Palette::black50 : Palette::clear), 20, 0, 16);
  // One ring at most, with lifted before stretched before the coach mark. Outset widens the ring's
  // frame on both sides: the coach mark's 3 makes it 106 wide around a card 100 wide.
  PaletteColor ringInk = Palette::clear;
  double line = 1, outset = 1;
  if (lifted)
    ringInk = Palette::wash12;
  else if (stretched)
    ringInk = PaletteColor{1, 1, 1, 0.5}, line = 1.5, outset = 1.5;
  else if (coachMark)
    ringInk = Palette::blue, line = 2, outset = 3;
  // No ring: an empty overlay (the card keeps its identity, nothing is stroked).
  card = card.overlay(ringInk.alpha() > 0 ? Shape::roundedRect(kRadius)
                                              .strokeBorder(Color(ringInk), line)
                                              .frame(w + 2 * outset, h + 2 * outset)
                                              .allowsHitTesting(false)
                                        : View());

  auto g = grid;
  DragGesture press;
  // A distance of zero reports the press itself, before any movement, so the grid can time a hold;
  // simultaneous lets the face's own controls receive the same press.
  press.minimumDistance = 0;
  press.simultaneous = true;
  press.onChanged = [g, kind](const DragValue& v) { g->pressChanged(kind, {v.translation.width, v.translation.height}); };
  press.onEnded = [g, kind](const DragValue&) { g->pressEnded(kind); };
  // A card that disappears during a press may never get the release, so the grid is told to drop
  // the press.
  card = card.contentShape(Shape::roundedRect(kRadius)).onDrag(press).onDisappear([g, kind] { g->pressCancelled(kind); });

  std::vector<View> layers{card};
  if (editing) {
    const std::string name(title(kind));
    layers.push_back(View(WidgetRemoveBadge{"Remove " + name, [g, kind] { g->remove(kind); }})
                         .offset(-7, -7)
                         .transition(Transition::opacity().combined(Transition::scale(0.3))));
    DragGesture pull;
    pull.minimumDistance = 0;
    // Translations that are not finite are skipped, so the grid computes frames only from real
    // numbers.
    pull.onChanged = [g, kind](const DragValue& v) {
      if (std::isfinite(v.translation.width) && std::isfinite(v.translation.height))
        g->stretch(kind, {v.translation.width, v.translation.height});
    };
    pull.onEnded = [g, kind](const DragValue&) { g->stretchEnd(kind); };
    const std::string help = resizeHelp(kind);
    // The offset places the mark's top left corner 30 in from the card's right and bottom edges:
    // at 130, 130 on a card 160 square.
    layers.push_back(View(WidgetGripMark{gripLit})
                         .contentShape(Shape::rect())
                         .onDrag(pull)
                         .accessibilityElement(AccessibilityChildren::ignore)
                         .accessibilityLabel(help)
                         .help(help)
                         .offset(w - 30, h - 30)
                         .transition(Transition::opacity()));
  }
  // The frame as four comparable numbers; a change in one of them starts the frame spring below.
  const std::array<double, 4> at{frame.minX(), frame.minY(), w, h};
  // Later lines override earlier ones. Lifted and stretching cards use a short response to keep up
  // with the pointer, landing uses lower damping for a bounce, and reduced motion must stay last
  // to win over them all.
  Animation frameSpring = Animation::spring(0.46, 0.84);
  if (phase == WidgetPhase::lifted || phase == WidgetPhase::stretching) frameSpring = Animation::spring(0.11, 0.94);
  if (phase == WidgetPhase::landing) frameSpring = Animation::spring(0.46, 0.56);
  if (reduce) frameSpring = Animation::spring(0.16, 1.0);
  // A hidden widget is only made transparent, so it keeps its node and its place while its plate
  // is flying.
  View stack = ZStack(Alignment::topLeading(), std::move(layers))
                   .animation(springOr(reduce, 0.3, 0.84), editing)
                   .frame(w, h, Alignment::topLeading())
                   .offset(frame.minX(), frame.minY())
                   .animation(frameSpring, at)
                   .opacity(hidden ? 0 : 1)
                   .accessibilityElement(AccessibilityChildren::contain)
                   .accessibilityLabel(std::string(title(kind)))
                   .accessibilityHint(std::string(blurb(kind)))
                   .accessibilityAddTraits(AccessibilityTrait::button)
                   .help(editing ? std::string() : std::string(title(kind)) + ": " + std::string(blurb(kind)));
  // A removed widget shrinks, fades and blurs about its seat's centre; one put back by Undo
  // comes back the same way.
  const Transition removed = Transition::modifier(RemovedEffect{true, seat, reduce}, RemovedEffect{false, seat, reduce});
  // Only a restored widget has an entrance of its own here; others are put in place at once and
  // any arrival is left to the grid state.
  const Transition in = restoring ? removed.animation(springOr(reduce, 0.46, 0.84)) : Transition::identity();
  stack = stack.transition(Transition::asymmetric(
      in, removed.animation(reduce ? Animation::spring(0.16, 1.0) : Animation::spring(0.536, 0.6).delayed(0.05))));
  return stack
      .onAppear([g, kind, fromTile = atTile] {
        // The flag is the one captured when this view was built, so the grid is told of an arrival
        // only for a widget that came from a tile.
        if (fromTile) g->arrive(kind);
      })
      .onChange(static_cast<int>(widget.size),
                std::function<void(const int&, const int&)>([g, kind](const int&, const int&) { g->resized(kind); }));
}

// The offset moves the drawing but not the layout box, so the seat's centre has to be given in box
// units from the origin. A seat at x 200 and 100 wide gives 2.5, which is 250, its middle. A zero
// or NaN size fails the test and uses the plain centre.
UnitPoint RemovedEffect::anchor(const platform::Rect& seat) {
  if (!(seat.width() > 0) || !(seat.height() > 0)) return UnitPoint::center();
  return {seat.minX() / seat.width() + 0.5, seat.minY() / seat.height() + 0.5};
}

// Reduced motion drops only the blur; the shrink and the fade remain.
View RemovedEffect::body(Ctx&, View content) const {
  return content.scaleEffect(gone ? 0.5 : 1, anchor(seat)).opacity(gone ? 0 : 1).blur(gone && !reduceMotion ? 8 : 0);
}

View FaceInEffect::body(Ctx&, View content) const {
  return content.opacity(arriving ? 0 : 1).blur(arriving && !reduceMotion ? 9 : 0).scaleEffect(arriving ? 0.985 : 1);
}

View StretchBadge::body(Ctx&) const {
  HalvoType t = textStyle(11.5, HalvoType::Weight::regular);
  t.lineHeight = 1.3;
  return kitChip(t.apply(Text(text)).foregroundColor(Palette::ink).lineLimit(1),
                 ChipStyle{std::nullopt, 9, 9, std::nullopt, 0, 4}, PaletteColor{0, 0, 0, 0.72})
      .fixedSize()
      .accessibilityLabel(text);
}

// Takes no hits, so it cannot get in the way of the drag that shows it, and it is hidden from
// accessibility because the badge carries the text.
View StretchSeatOutline::body(Ctx&) const {
  StrokeStyle st;
  st.lineWidth = 1.5;
  st.dash = {5, 4};
  return Shape::roundedRect(kRadius)
      .strokeBorder(Color(Palette::wash35), st)
      .frame(frame.width(), frame.height())
      .offset(frame.minX(), frame.minY())
      .allowsHitTesting(false)
      .accessibilityHidden();
}

// Packs the widgets into cells and makes one host for each, with the stretch outline before them
// and its badge after them. It holds no state: frames, phases and pops come from the grid state,
// and flights, restoring and coach marks from the pager host.
View SpacesGridView::body(Ctx&) const {
  auto s = state;
  const auto& host = s->host();
  // These reads discard the value on purpose: reading with get ties this view's redraws to the
  // published state. ticking, for one, is read further down only with peek, which would not bring
  // a redraw by itself.
  if (host.flights) {
    (void)host.flights->flight.get();
    (void)host.flights->landed.get();
  }
  (void)s->moving.get();
  (void)s->stretching.get();
  (void)s->landing.get();
  (void)s->ticking.get();
  const auto pops = s->popping.get();
  // -1 stands for no widget being restored, so the comparison in the loop needs no separate test.
  int restoring = -1;
  if (host.restoringWidget)
    if (const auto& r = host.restoringWidget->get()) restoring = static_cast<int>(*r);
  const bool editing = s->editing();
  const bool reduce = host.reduceMotion && host.reduceMotion();
  const auto widgets = s->widgets();
  const auto packed = SpacesLayout::pack(widgets);
  const int rows = packed.rows;

  std::vector<View> layers;
  // Shown only outside arranging; once the action turns arranging on, the note gives way to the
  // empty grid. Both hooks are optional and are tested one by one.
  if (widgets.empty() && !editing) {
    SurfaceState note;
    note.kind = SurfaceState::Kind::empty;
    note.glyph = Glyph::grid;
    note.sentence = "This page has no widgets yet.";
    note.action = SurfaceState::Action{"Add a widget", [s] {
                                         auto& h = s->host();
                                         if (h.setArranging) h.setArranging(true);
                                         if (h.setGallery) h.setGallery(true);
                                       }};
    layers.push_back(View(SurfaceStateView{note, SurfaceStateView::Layout::compact, std::nullopt})
                         .frame(SpacesGridGeometry::kWidth, SpacesGridGeometry::kSeat)
                         .id(ViewId("empty")));
  }
  const auto outline = s->outline();
  const Animation outlineSpring = reduce ? Animation::spring(0.16, 1.0) : Animation::spring(0.3, 0.84);
  if (outline) {
    const std::array<double, 4> at{outline->minX(), outline->minY(), outline->width(), outline->height()};
    layers.push_back(View(StretchSeatOutline{*outline}).animation(outlineSpring, at)
                         .transition(Transition::opacity().animation(outlineSpring))
                         .id(ViewId("outline")));
  }
  // Cells run parallel to the widgets; the second bound keeps the index valid if the packing
  // returns fewer cells.
  for (std::size_t i = 0; i < widgets.size() && i < packed.cells.size(); ++i) {
    const auto& w = widgets[i];
    const auto seat = SpacesLayout::frame(w.size, packed.cells[i].col, packed.cells[i].row);
    WidgetHost hostView;
    hostView.grid = s;
    hostView.widget = w;
    hostView.seat = seat;
    // seat is where the packing puts the widget, while frame is where it is drawn now, which
    // differs during a drag or stretch. The removal effect needs the seat, so both are passed.
    hostView.frame = s->shownFrame(w, seat);
    hostView.phase = s->phase(w.kind);
    hostView.editing = editing;
    // A plate on its way to the screen takes the widget with it; one coming back to the page
    // stands in only for the card's ground, so the face shows as it lands.
    hostView.hidden = host.flights && host.flights->fliesToScreen(w.kind);
    hostView.groundHidden = host.flights && host.flights->hidesWidget(w.kind);
    hostView.gripLit = s->ticking.peek() == w.kind;
    hostView.atTile = s->atTile(w.kind);
    hostView.restoring = restoring == static_cast<int>(w.kind);
    hostView.coachMark = host.coachesWidget && host.coachesWidget(w.kind, s->page().id == "home");
    if (auto p = pops.find(w.kind); p != pops.end()) hostView.popping = p->second;
    // Resting cards lie at the bottom, lifted, stretching and landing ones above them, and
    // arriving ones on top at 2.
    const double z = hostView.phase == WidgetPhase::resting ? 0 : hostView.phase == WidgetPhase::arriving ? 2 : 1;
    // The id outermost: the stack matches its children by it, so a widget that changes
    // places keeps its node and slides there.
    layers.push_back(View(hostView).zIndex(z).id(ViewId(std::string(toString(w.kind)))));
  }
  // Pushed after the hosts and at level 2, so the text stays above the card being stretched.
  if (outline)
    if (auto text = s->badgeText()) {
      const std::array<double, 4> at{outline->minX(), outline->minY(), outline->width(), outline->height()};
      layers.push_back(View(StretchBadge{*text})
                           .frame(outline->width(), outline->height())
                           .offset(outline->minX(), outline->minY())
                           .animation(outlineSpring, at)
                           .allowsHitTesting(false)
                           .transition(Transition::opacity().animation(outlineSpring))
                           .zIndex(2)
                           .id(ViewId("badge")));
    }
  // The height follows the packed row count, so the grid grows or shrinks as rows come and go. The
  // handler receives the old and new values and passes on the new one.
  return ZStack(Alignment::topLeading(), std::move(layers))
      .frame(SpacesGridGeometry::kWidth, SpacesGrid::height(rows), Alignment::topLeading())
      .onChange(editing, std::function<void(const bool&, const bool&)>([s](const bool&, const bool& on) { s->arrangingChanged(on); }));
}

}  // namespace halvo
