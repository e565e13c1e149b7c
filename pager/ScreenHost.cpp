/*
 * Holds the state of one module's screen and builds the views around it. While drawn, the screen
 * reports its height to reportHeight and its band wishes to takeBand; both store them in published
 * values that the view bodies read again, so a measurement can turn a plain plate into a scrolling
 * one. The back button runs the screen's own way back if it gave one, while the swipe goes
 * straight to the context's leaveScreen. The context's callbacks and pointers may be absent, so
 * they are tested before use. disappear clears the swipe and the band, which leaves the state
 * ready for another showing.
 */
#include "pager/ScreenHost.hpp"

#include <cmath>

#include "kit/FocusIn.hpp"
#include "kit/controls/Buttons.hpp"
#include "pager/PagerState.hpp"
#include "pager/WidgetAccent.hpp"
#include "kit/style/LookStyle.hpp"
#include "kit/style/HalvoType.hpp"
#include "kit/style/Palette.hpp"
#include "kit/views/CodesPaneMotion.hpp"
#include "kit/views/SurfaceState.hpp"
#include "kit/views/VolumeEar.hpp"
#include "kit/views/WidgetCard.hpp"
#include "platform/Log.hpp"
#include "ui/Controls.hpp"
#include "ui/Text.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;

namespace {
// The floor under the page's ceiling, and how far it stands over the module panel.
constexpr double kPageFloor = 622;
// Beats the 622 floor only for module panels taller than 572: 600 gives a ceiling of 650, 500
// stays at 622.
constexpr double kPageOverModule = 50;
// Stands in for the notch's width when no finite one is to be had.
constexpr double kUnmeasuredNotch = 200;

// Drops the fraction, for log text only: 612.9 reads as 612.
std::string cut(double v) { return std::to_string(static_cast<long long>(std::trunc(v))); }

Animation plateSpring(bool reduce) { return reduce ? Animation::spring(0.16, 1.0) : Animation::spring(0.3, 0.84); }

// The codes band sits in the codes panes' swap under a key that never changes, so it
// arrives with the panes' look and never swaps.
constexpr const char* kCodesBandKey = "-|-|false";
}  // namespace

const PreferenceKey<std::optional<ScreenBandAsk>> screenBandKey{
    "ScreenBandKey", std::nullopt,
    [](const std::optional<ScreenBandAsk>& so, const std::optional<ScreenBandAsk>& next) { return next ? next : so; }};

// The way back is wired here and not in the constructor because a weak pointer to the state needs
// the shared one to exist first. The state owns the swipe and the swipe owns this callback, so a
// strong capture would keep both alive for good.
std::shared_ptr<ScreenHostState> ScreenHostState::make(WidgetKind k, ScreenHostContext c, platform::RunLoop& loop,
                                                       const platform::Clock& clock) {
  auto s = std::shared_ptr<ScreenHostState>(new ScreenHostState(k, std::move(c), loop, clock));
  std::weak_ptr<ScreenHostState> weak = s;
  s->backSwipe_->back = [weak] {
    if (auto self = weak.lock(); self && self->context_.leaveScreen) self->context_.leaveScreen();
  };
  return s;
}

ScreenHostState::ScreenHostState(WidgetKind k, ScreenHostContext c, platform::RunLoop& loop,
                                 const platform::Clock& clock)
    : kind(k), context_(std::move(c)),
      backSwipe_(ScreenSwipeBack::make(k, nullptr, [](const std::string& t) { platform::Log::info("input", t); }, loop,
                                       clock)) {}

// Half of what the notch leaves of the panel, less 20 points: a 640 panel with a 200 notch gives
// (640 - 200) / 2 - 20 = 200. A notch wider than the panel gives 0, never a negative width.
double ScreenHostState::room() const {
  double n = context_.notchWidth ? context_.notchWidth() : NAN;
  // A missing callback yields NAN above, so it takes the same fallback as a non-finite
  // measurement; a negative width counts as 0.
  n = std::isfinite(n) ? std::max(n, 0.0) : kUnmeasuredNotch;
  return std::max(0.0, (screenPanelWidth(kind) - n) / 2 - 20);
}

// With a module panel of 500 the ceiling is 622, and the band (37) and margins (6 + 14) leave 565
// for the content. These must stay the sizes the body lays out, or the content would start to
// scroll too early or too late.
double ScreenHostState::contentRoom() const {
  const double module = context_.modulePanelHeight ? context_.modulePanelHeight() : 0;
  const double ceiling = std::max(kPageFloor, module + kPageOverModule);
  // A bare screen has neither the band nor the plate's margins.
  return bare() ? ceiling : ceiling - kBandHeight - kPlateTop - kPlateBottom;
}

void ScreenHostState::takeBand(std::optional<ScreenBandAsk> band) {
  const auto shape = [](const std::optional<ScreenBandAsk>& b) { return b ? b->shape : std::nullopt; };
  // Compared before the move below, while the old band is still there to compare with. Only the
  // shape counts, so a new title or label doesn't ask for a size.
  const bool resized = shape(asked.peek()) != shape(band);
  asked.set(std::move(band));
  // A bare screen has no plate for a widget's plate to land on.
  if (asked.peek() && asked.peek()->bare && context_.flights) context_.flights->clear();
  // Runs after the new band is stored, so a callback that reads this state sees the new one. A
  // shape that went away is passed on as none.
  if (resized && context_.askShape) context_.askShape(shape(asked.peek()));
}

std::string ScreenHostState::bandTitle() const {
  if (const auto& b = asked.get(); b && b->title) return *b->title;
  return std::string(title(kind));
}

void ScreenHostState::goBack() {
  if (const auto& b = asked.peek(); b && b->goBack) {
    // The action is copied because running it may take the screen away, and disappear() then
    // replaces the stored band, which would destroy the function while it runs.
    auto go = b->goBack;
    go();
  } else if (context_.leaveScreen) {
    context_.leaveScreen();
  }
}

// Steps under half a point are dropped, which keeps layout jitter from rebuilding the view. The
// comparison is with the last stored height, so slow growth still gets through once it adds up to
// half a point.
void ScreenHostState::reportHeight(double h) {
  const double old = contentHeight.peek();
  if (!std::isfinite(h) || std::abs(h - old) < 0.5) return;
  const double q = contentRoom();
  // Uses the same half-point tolerance as fits(), so the log agrees with what is drawn. It speaks
  // only on a crossing: with 565 of room, going from 560 to 580 logs, 580 to 600 doesn't. The
  // stored height starts at 0, so a first height that fits is silent.
  const bool scrolls = q + 0.5 < h, scrolled = q + 0.5 < old;
  if (scrolls != scrolled)
    platform::Log::line("Halvo screens: the " + std::string(toString(kind)) + " screen's content is " + cut(h) +
                        " pt against " + cut(q) + " pt of room: " +
                        (scrolls ? "it scrolls inside its plate" : "it fits"));
  contentHeight.set(h);
}

// None also when the id matches no page mode, as with "now" if the store lists no such page;
// callers then choose their own fallback.
std::optional<HalvoMode> ScreenHostState::shownPage() const {
  if (!context_.spaces || !context_.pageID) return std::nullopt;
  const auto& id = context_.pageID->get();
  if (!id) return std::nullopt;
  for (const auto& m : context_.spaces->pageModes())
    if (m.id == *id) return m;
  return std::nullopt;
}

// Falls through from the screen's own label to the "now" page, the shown page, the first page and
// at last the home mode, so there is a label even without a store.
std::string ScreenHostState::backLabel() const {
  if (const auto& b = asked.get(); b && b->back) return *b->back;
  const auto id = context_.pageID ? context_.pageID->get() : std::nullopt;
  if (id == "now") return "Now playing";
  if (auto page = shownPage()) return page->title;
  if (context_.spaces) {
    const auto pages = context_.spaces->pageModes();
    if (!pages.empty()) return pages.front().title;
  }
  return HalvoMode::home().title;
}

std::optional<HalvoMode> ScreenHostState::addTarget() const {
  const auto id = context_.pageID ? context_.pageID->get() : std::nullopt;
  if (!id || *id == "now") return std::nullopt;
  auto page = shownPage();
  // A page can only have come from the store, so past the first test `spaces` is known to be set.
  if (!page || context_.spaces->contains(kind, *page)) return std::nullopt;
  return page;
}

// Falls back to the home mode where addTarget() gives none. The band uses the answer only as the
// value that triggers its animation.
bool ScreenHostState::pageHasWidget() const {
  if (!context_.spaces) return false;
  return context_.spaces->contains(kind, shownPage().value_or(HalvoMode::home()));
}

// The target is worked out again at the press, so a button drawn for a page that has since gained
// the widget adds nothing. An unchanged result is silent; success and the other results are put
// into words.
SpacesEditResult ScreenHostState::add() {
  const auto page = addTarget();
  if (!page) return SpacesEditResult::unchanged;
  const auto result = context_.spaces->add(kind, std::nullopt, *page, false);
  if (result == SpacesEditResult::done)
    sayOnToasts(std::string(title(kind)) + " added to " + page->title, context_.toast);
  else if (result != SpacesEditResult::unchanged)
    sayOnToasts(message(result, kind), context_.toast);
  return result;
}

bool ScreenHostState::onScroll(const PagerSwipe::Input& input) {
  // Kind and callback are set anew before each event, replacing whatever was put there through
  // backSwipe() in between.
  backSwipe_->kind = kind;
  std::weak_ptr<ScreenHostState> weak = weak_from_this();
  backSwipe_->back = [weak] {
    if (auto self = weak.lock(); self && self->context_.leaveScreen) self->context_.leaveScreen();
  };
  return backSwipe_->feed(input);
}

// Keeps the swipe's judge current with events it isn't given to decide. The time moves on with
// each non-wheel event, but the gathered travel and glide flags are dropped only where a gesture
// begins, ends or is cancelled, so nothing half-gathered leaks into the next one.
void ScreenHostState::onStandBy(const PagerSwipe::Input& input) {
  using S = PagerSwipe::Stage;
  if (input.stage == S::wheel) return;
  auto& judge = backSwipe_->swipe;
  judge.lastEventAt = input.time;
  if (input.stage == S::began || input.stage == S::ended || input.stage == S::cancelled) {
    judge.gesture.reset();
    judge.glideIsOurs = false;
    judge.glideNoted = false;
    judge.pendingX = judge.pendingY = 0;
  }
}

void ScreenHostState::appear(const std::optional<std::string>& plates) {
  if (context_.watch) context_.watch->setNamespace(plates, "screen");
}

void ScreenHostState::disappear() {
  // Without this, travel from an unfinished swipe would still be there when the screen is shown
  // again.
  backSwipe_->reset();
  // The next showing publishes its band anew; the island keeps no size of a gone screen.
  takeBand(std::nullopt);
}

// ---- Views

View ScreenBand::body(Ctx& ctx) const {
  // The button actions capture this shared pointer, so the state lives as long as the views built
  // from it.
  auto s = state;
  // Rebuilt when the page, the shown pages or their widgets change.
  if (auto* sp = s->context().spaces) {
    (void)sp->layouts.get();
    (void)sp->shownPages.get();
  }
  if (auto* id = s->context().pageID) (void)id->get();
  const double r = s->room();
  HalvoType titleType;
  titleType.size = 12;
  titleType.weight = HalvoType::Weight::medium;
  titleType.ink = Palette::inkSecondary;
  const bool reduce = s->context().reduceMotion && s->context().reduceMotion();
  std::vector<View> cluster;
  // Once the page holds the widget there is no target, so a successful add takes the button away
  // on the next build, through the transition below.
  if (const auto page = s->addTarget()) {
    const auto leave = reduce ? Animation::spring(0.16, 1.0) : Animation::spring(0.18, 1.0, 0.05);
    cluster.push_back(View(IconButton{Glyph::plus, "Add " + std::string(title(s->kind)) + " to " + page->title,
                                      IconButton::Size::regular, 13, Font::medium, Palette::ink,
                                      [s] { s->add(); }})
                          .compositingGroup()
                          .transition(Transition::modifier(FocusOutEffect{true, reduce}, FocusOutEffect{false, reduce})
                                          .animation(leave)));
  }
  cluster.push_back(titleType.apply(Text(s->bandTitle())).lineLimit(1));
  // The ring needs both the screen's wish and a callback that returns a view; lacking either, the
  // title stands alone.
  if (const auto& b = s->asked.get(); b && b->beat && s->context().beat)
    if (auto ring = s->context().beat(s->kind)) cluster.push_back(*ring);
  const FocusIn::Change change = ctx.env(kitenv::surfaceChange);
  const double enter = change == FocusIn::Change::growing ? 0.06 : change == FocusIn::Change::shrinking ? 0.03 : 0;
  // Each side is capped at the same room and the spacer takes the rest, which keeps long labels
  // out from under the notch. In a 640 panel with a 200 notch, the 14-point padding leaves 612,
  // and two sides of 200 keep at least 212 free in the middle.
  return HStack(VAlign::center, 0,
                {View(BackButton{s->backLabel(), [s] {
                   // Going back takes this host, and this button, away while it runs.
                   const auto held = s;
                   held->goBack();
                 }})
                     .lineLimit(1)
                     .frame(FrameSpec().maxWidth(r).alignment(Alignment::leading())),
                 Spacer(0),
                 volumeEar(focusIn(HStack(VAlign::center, 4, std::move(cluster)), enter, -3, 0.965, SpringConfig{0.46, 0.84})
                               .animation(plateSpring(reduce), s->pageHasWidget()))
                     .frame(FrameSpec().maxWidth(r).alignment(Alignment::trailing()))})
      .padding(Edge::horizontal, 14)
      .frame(std::nullopt, ScreenHostState::kBandHeight);
}

View ScreenHost::body(Ctx& ctx) const {
  auto s = state;
  const auto& c = s->context();
  const bool hidden = c.flights && c.flights->hidesScreen(s->kind);
  const bool reduce = c.reduceMotion && c.reduceMotion();
  const double q = s->contentRoom();
  // The stored height starts at 0, so a new host is first built without scrolling and switches
  // once a measured height exceeds the room.
  const bool fits = s->fits();

  // Both a missing callback and one that returns none lead to the title with an empty state.
  std::optional<View> own = c.screen ? c.screen(s->kind) : std::nullopt;
  View screen = own ? *own
                    : View(VStack(HAlign::leading, 12,
                                  {halvoType(Text(std::string(title(s->kind))), HalvoType{}).foregroundColor(Palette::ink),
                                   View(SurfaceStateView{SurfaceState{SurfaceState::Kind::empty, Glyph::xmark,
                                                                      "Nothing here yet.", std::nullopt},
                                                         SurfaceStateView::Layout::regular, std::nullopt})}));
  // The frame and band callbacks below hold the state weakly and do nothing once it is gone.
  std::weak_ptr<ScreenHostState> weak = s;
  // A bare screen fills the island edge to edge and draws its own header; the pieces keep
  // their ids across the change, so the screen inside is never mounted anew for it.
  const bool bare = s->bare();
  // The frame is read outside the padding but inside any scroll view, so it is the content's full
  // height, padding included: 500 points of screen report 536. Read outside the scroll view it
  // would be capped at the room, and the content would seem to fit as soon as it scrolled.
  View content = screen.padding(bare ? 0 : ScreenHostState::kScreenPadding)
                     .frame(FrameSpec().maxWidth(INFINITY).alignment(Alignment::top()))
                     .onFrame([weak](Rect r) {
                       if (auto self = weak.lock()) self->reportHeight(r.height());
                     })
                     .onPreferenceChange(screenBandKey, std::function<void(const std::optional<ScreenBandAsk>&)>(
                                                            [weak](const std::optional<ScreenBandAsk>& band) {
                                                              if (auto self = weak.lock()) self->takeBand(band);
                                                            }));
  View scroller = fits ? content : ScrollView(content);
  // The id sits on the outer frame, the same in both cases, and the cap keeps the plate within the
  // ceiling however tall the content is.
  scroller = scroller.frame(FrameSpec().maxHeight(q).alignment(Alignment::center())).id(ViewId("screen.content"));

  const bool codes = s->kind == WidgetKind::codes;
  std::vector<View> layers;
  // The plate wears its kind's card ground, as the widget and its flying plate do.
  if (!hidden && !bare) {
    // Only the ground is left out during a flight; the content stays in place, so it goes on being
    // measured and publishing its band.
    View ground = Shape::roundedRect(22, true)
                      .fill(accent(s->kind, s->context().flights ? s->context().flights->weatherDay(s->kind) : std::nullopt,
                                   accentHour(ctx.clock().wallNow()))
                                .paint(ctx.env(kitenv::lookStyle)));
    // The codes plate is there at once and fades out with the panes' exit.
    if (codes)
      ground = ground.modifier(CodesPaneArrival{0.07, true})
                   .id(ViewId("screen.ground"))
                   .transition(Transition::asymmetric(Transition::identity(),
                                                      Transition::opacity().animation(codesPaneExit(reduce))));
    layers.push_back(ground);
  }
  // Pushed after the ground, since later layers of the stack are drawn on top.
  layers.push_back(scroller);
  // Listed as top, side, bottom, side. Top and bottom are the margins contentRoom() subtracts.
  const EdgeInsets margins = bare ? EdgeInsets{0, 0, 0, 0}
                                  : EdgeInsets{ScreenHostState::kPlateTop, ScreenHostState::kPlateSide,
                                               ScreenHostState::kPlateBottom, ScreenHostState::kPlateSide};
  // The spring is tied to `hidden`, so it plays as the ground comes or goes.
  View plate = ZStack(Alignment::top(), std::move(layers))
                   .animation(plateSpring(reduce), hidden)
                   .padding(margins)
                   .id(ViewId("screen.plate"));
  std::vector<View> column;
  if (!bare) {
    View band = View(ScreenBand{s});
    if (codes)
      band = View(CodesPaneSwap{kCodesBandKey, band})
                 .env(env::reduceMotion, reduce)
                 .id(ViewId("screen.band"))
                 .transition(reduce ? Transition::identity()
                                    : Transition::modifier(CodesPaneLeaving{true}, CodesPaneLeaving{false})
                                          .animation(codesPaneExit(false)));
    column.push_back(band);
  }
  column.push_back(plate);
  // The outer frame takes in the band, margins and plate, so the height passed to `measured` is
  // that of the whole column, unlike the content height reported above.
  return VStack(std::move(column))
      .foregroundColor(Palette::ink)
      .accessibilityElement(AccessibilityChildren::contain)
      .accessibilityLabel(std::string(title(s->kind)))
      .onFrame([weak](Rect r) {
        if (auto self = weak.lock(); self && self->context().measured) self->context().measured(r.height());
      })
      .onAppear([s, plates = ctx.env(kitenv::widgetNamespace)] {
        // The namespace is read while the body is built and captured by value; without one the
        // watch is told none.
        s->appear(plates ? std::optional(plates->id) : std::nullopt);
      })
      .onDisappear([s] { s->disappear(); });
}

}  // namespace halvo
