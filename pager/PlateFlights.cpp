/*
 * Moves one plate between a widget's place on a page and its full screen, and tells views which of
 * the two to hide meanwhile. A surface change starts a flight, a destination makes it ready,
 * launch drives progress from 0 to 1, and landing holds the end state briefly before clear. One
 * flight is kept at a time, and its id lets late callbacks of a replaced flight fall away. The
 * overlay only reads this state and draws the plate.
 */
#include "pager/PlateFlights.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "kit/IslandModel.hpp"
#include "kit/MotionLoop.hpp"
#include "kit/style/Palette.hpp"
#include "pager/PagerSwipe.hpp"
#include "ui/Views.hpp"

namespace halvo {

namespace {
// In WidgetKind order.
constexpr std::array<double, kWidgetKindCount> kScreenWidths = {540, 560, 580, 660, 540, 600, 660, 540,
                                                                540, 600, 540, 640, 580, 540, 540, 540,
                                                                540, 540, 580, 580, 580, 580};
}  // namespace

double screenPanelWidth(WidgetKind kind) { return kScreenWidths[static_cast<std::size_t>(kind)]; }

std::shared_ptr<PlateFlights> PlateFlights::make(platform::RunLoop& loop) {
  return std::shared_ptr<PlateFlights>(new PlateFlights(loop));
}

// x is measured from the panel's centre line, y from its top. At a panel width of 540 and a
// content height of 300 the plate is at x -256, y 43, 512 wide and 243 high.
platform::Rect PlateFlights::screenPlate(WidgetKind kind, double contentHeight) {
  const double w = screenPanelWidth(kind);
  return {-w / 2 + 14, 43, w - 28, std::max(0.0, contentHeight - 43 - 14)};
}

void PlateFlights::surfaceChanged(const PlateSurface& from, const PlateSurface& to, const WidgetRect& widgetRect) {
  announced.reset();
  using K = PlateSurface::Kind;
  if (from.kind == K::screen && from.widget && to.kind == K::page) {
    const WidgetKind k = *from.widget;
    const auto place = k == WidgetKind::codes || !widgetRect ? std::nullopt : widgetRect(k);
    const auto h = height(PlateSurface::screenKey(k));
    // This leg needs both the page rect and the recorded screen height; if one is missing there is
    // nothing to fly between, and an older flight ends too.
    if (!place || !h) {
      clear();
      return;
    }
    start(k, PlateFlight::Leg::toPage, screenPlate(k, *h), *place);
    return;
  }
  if (from.kind == K::page && to.kind == K::screen && to.widget) {
    const WidgetKind k = *to.widget;
    if (k == WidgetKind::codes) {
      clear();
      return;
    }
    if (const auto& f = flight.peek(); f && f->kind == k && f->leg == PlateFlight::Leg::toScreen) return;
    const auto place = widgetRect ? widgetRect(k) : std::nullopt;
    if (!place) {
      clear();
      return;
    }
    // The screen's rect is not known yet, so the flight is not ready until setDestination fills it
    // in.
    start(k, PlateFlight::Leg::toScreen, *place, std::nullopt);
    return;
  }
  if (flight.peek()) clear();
}

// Hides the arriving plate ahead of its flight: no flight is started, only the kind and leg are
// noted, and just when the page has a rect for the widget. The next surfaceChanged or clear drops
// the note.
void PlateFlights::announce(const PlateSurface& from, const PlateSurface& to, const WidgetRect& widgetRect) {
  using K = PlateSurface::Kind;
  announced.reset();
  std::optional<WidgetKind> k;
  PlateFlight::Leg leg = PlateFlight::Leg::toScreen;
  if (from.kind == K::screen && to.kind == K::page) {
    k = from.widget;
    leg = PlateFlight::Leg::toPage;
  } else if (from.kind == K::page && to.kind == K::screen) {
    k = to.widget;
  }
  if (k && *k != WidgetKind::codes && widgetRect && widgetRect(*k)) announced = Announcement{*k, leg};
}

void PlateFlights::start(WidgetKind kind, PlateFlight::Leg leg, platform::Rect from, std::optional<platform::Rect> to) {
  ++departures;
  clearTimer_.cancel();
  frameTimer_.cancel();
  flight.set(PlateFlight{departures, kind, leg, from, to});
  progress.set(0);
  landed.set(false);
  flying = false;
}

void PlateFlights::setDestination(platform::Rect to) {
  auto f = flight.peek();
  // The first destination wins, so a later call cannot move the target in mid-flight.
  if (!f || f->to) return;
  f->to = to;
  flight.set(*f);
}

bool PlateFlights::isReady() const {
  const auto& f = flight.peek();
  return f && f->to && !flying && !landed.peek();
}

void PlateFlights::launch(IslandModel& island, std::function<bool()> systemReduceMotion) {
  if (!isReady()) return;
  flying = true;
  if (!island.accepts("a tween")) return;
  const int launched = flight.peek()->id;
  std::weak_ptr<PlateFlights> weak = weak_from_this();
  std::weak_ptr<IslandModel> model = island.weak_from_this();
  island.loop()->animateProgress(
      kResponse, kDamping, IslandModel::reduceMotionProbe(model, std::move(systemReduceMotion)),
      [weak, launched](double p) {
        auto self = weak.lock();
        if (self && self->flight.peek() && self->flight.peek()->id == launched) self->progress.set(p);
      },
      [weak, launched] {
        auto self = weak.lock();
        if (self && self->flight.peek() && self->flight.peek()->id == launched) self->land();
      });
}

void PlateFlights::launch(std::function<bool()> reduceMotion) {
  if (!isReady()) return;
  flying = true;
  step(flight.peek()->id, 0, 0, std::move(reduceMotion));
}

void PlateFlights::step(int launched, double value, double velocity, std::function<bool()> reduceMotion) {
  if (!flight.peek() || flight.peek()->id != launched) return;
  constexpr double kFrame = 1.0 / 60;
  constexpr double kTwoPi = 6.283185307179586;
  // Stiffness and damping of a unit-mass spring that pulls value towards 1, from its response time
  // and damping ratio.
  const double k = (kTwoPi / kResponse) * (kTwoPi / kResponse);
  const double c = 2 * kDamping * (kTwoPi / kResponse);
  if (reduceMotion && reduceMotion()) value = 1, velocity = 0;
  else {
    // Velocity is updated before value, and value uses the new velocity: from rest, the first
    // frame gives a velocity of k / 60 and a value of k / 3600.
    velocity += (k * (1 - value) - c * velocity) * kFrame;
    value += velocity * kFrame;
  }
  // Both tests are needed: a spring can pass through 1 at speed, and landing then would cut it
  // short. Reduced motion meets both at once and lands in this same call.
  if (std::abs(1 - value) < 0.001 && std::abs(velocity) < 0.01) {
    land();
    return;
  }
  progress.set(value);
  std::weak_ptr<PlateFlights> weak = weak_from_this();
  frameTimer_ = commonModesTimer(loop_, kFrame, [weak, launched, value, velocity, reduceMotion] {
    if (auto self = weak.lock()) self->step(launched, value, velocity, reduceMotion);
  });
}

void PlateFlights::land() {
  if (!flight.peek() || landed.peek()) return;
  progress.set(1);
  landed.set(true);
  flying = false;
  std::weak_ptr<PlateFlights> weak = weak_from_this();
  const auto held = flight.peek();
  // The comparison keeps this timer from clearing a flight that has replaced the landed one.
  clearTimer_ = commonModesTimer(loop_, kClearAfterLanding, [weak, held] {
    auto self = weak.lock();
    if (self && self->landed.peek() && self->flight.peek() == held) self->clear();
  });
}

void PlateFlights::clear() {
  clearTimer_.cancel();
  frameTimer_.cancel();
  announced.reset();
  flight.set(std::nullopt);
  progress.set(0);
  landed.set(false);
  flying = false;
}

// Tracked reads: a view that hides its plate for a flight is drawn again when it lands.
bool PlateFlights::hidesWidget(WidgetKind kind) const {
  // Both values are read before any return, so the view is tracked on each, whichever branch
  // answers.
  const auto& f = flight.get();
  const bool down = landed.get();
  if (announced && announced->kind == kind && announced->leg == PlateFlight::Leg::toPage) return true;
  if (!f || f->kind != kind) return false;
  // Towards the screen the page's copy stays hidden even after landing, until clear; towards the
  // page it shows again on landing.
  return f->leg == PlateFlight::Leg::toScreen || !down;
}

bool PlateFlights::fliesToScreen(WidgetKind kind) const {
  const auto& f = flight.get();
  return f && f->kind == kind && f->leg == PlateFlight::Leg::toScreen;
}

bool PlateFlights::hidesScreen(WidgetKind kind) const {
  const auto& f = flight.get();
  const bool down = landed.get();
  if (announced && announced->kind == kind && announced->leg == PlateFlight::Leg::toScreen) return true;
  if (!f || f->kind != kind) return false;
  return f->leg == PlateFlight::Leg::toPage || !down;
}

std::optional<double> PlateFlights::height(const std::string& surfaceKey) const {
  const auto it = heights.find(surfaceKey);
  return it == heights.end() ? std::nullopt : std::optional(it->second);
}

std::optional<platform::Rect> PlateFlightOverlay::drawnRect(const PlateFlights& flights) {
  const auto& f = flights.flight.peek();
  if (!f || !f->to || flights.landed.peek()) return std::nullopt;
  const double p = flights.progress.peek();
  auto mix = [p](double a, double b) { return a + (b - a) * p; };
  const auto& a = f->from;
  const auto& b = *f->to;
  // At progress 0.5 a left edge going from -256 to 0 is drawn at -128. Sizes are held at 0 or
  // more, as a progress past 1 could take a shrinking side below it.
  return platform::Rect{mix(a.minX(), b.minX()), mix(a.minY(), b.minY()), std::max(0.0, mix(a.width(), b.width())),
                        std::max(0.0, mix(a.height(), b.height()))};
}

ui::View PlateFlightOverlay::body(ui::Ctx&) const {
  using namespace ui;
  (void)flights->flight.get();
  (void)flights->progress.get();
  (void)flights->landed.get();
  // drawnRect only peeks, so the three tracked reads above are what redraws the overlay.
  const auto r = drawnRect(*flights);
  if (!r) return EmptyView();
  // Half the panel width turns the centre-based x into a left inset: with 540 and x -256 that is
  // 14.
  return Shape::roundedRect(22)
      .fill(Palette::fill)
      .frame(r->width(), r->height())
      .padding(EdgeInsets{r->minY(), panelWidth / 2 + r->minX(), 0, 0})
      .frame(FrameSpec().maxWidth(INFINITY).maxHeight(INFINITY).alignment(Alignment::topLeading()))
      .allowsHitTesting(false);
}

}  // namespace halvo
