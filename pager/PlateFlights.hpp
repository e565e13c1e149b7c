#pragma once
// The flight of a widget's plate between its place on a page and its module's screen:
// opening a screen the plate lifts off the page and grows into the screen's plate, going
// back it shrinks onto the widget's place. The plate layer drives this model from the
// shown surface and the screen's measured height and draws the plate from it; the page's
// grid and the screen host ask it what to hide while a plate is in the air. Main thread.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "pager/WidgetKind.hpp"
#include "platform/Geometry.hpp"
#include "platform/Observation.hpp"
#include "platform/RunLoop.hpp"
#include "ui/View.hpp"

namespace halvo {

class IslandModel;

struct PlateFlight {
  enum class Leg { toScreen, toPage };
  int id = 0;
  WidgetKind kind = WidgetKind::music;
  Leg leg = Leg::toScreen;
  platform::Rect from;
  std::optional<platform::Rect> to;
  bool operator==(const PlateFlight&) const = default;
};

// What the shell shows, as far as a flight cares: a page, a widget's screen, or other.
struct PlateSurface {
  enum class Kind { page, screen, other };
  Kind kind = Kind::other;
  std::optional<WidgetKind> widget;
  static PlateSurface page() { return {Kind::page, std::nullopt}; }
  static PlateSurface screen(WidgetKind k) { return {Kind::screen, k}; }
  static PlateSurface other() { return {}; }
  // The screen surface's description, the key of its measured height.
  static std::string screenKey(WidgetKind k) { return "screen:" + std::string(toString(k)); }
  bool operator==(const PlateSurface&) const = default;
};

// The width of the open panel that shows a kind's screen (points).
double screenPanelWidth(WidgetKind kind);

class PlateFlights : public platform::Observable, public std::enable_shared_from_this<PlateFlights> {
 public:
  struct Announcement {
    WidgetKind kind;
    PlateFlight::Leg leg;
    bool operator==(const Announcement&) const = default;
  };
  // Where a page's widget grid starts, x from the panel's centre line (points).
  static constexpr platform::Point gridOrigin{-251, 44};
  static constexpr double kResponse = 0.52;
  static constexpr double kDamping = 0.82;
  static constexpr double kClearAfterLanding = 0.12;  // seconds

  static std::shared_ptr<PlateFlights> make(platform::RunLoop& loop);

  platform::Published<std::optional<PlateFlight>> flight;
  platform::Published<double> progress{0};
  platform::Published<bool> landed{false};
  bool flying = false;
  int departures = 0;
  std::map<std::string, double> heights;
  std::optional<Announcement> announced;
  // The forecast's day or night, which the weather plate's sky follows wherever it is drawn
  // (flying, or behind its screen); none, or no forecast: the hour decides.
  std::function<std::optional<bool>()> weatherIsDay;
  std::optional<bool> weatherDay(WidgetKind kind) const {
    return kind == WidgetKind::weather && weatherIsDay ? weatherIsDay() : std::nullopt;
  }

  // The screen's plate for a measured content height, in panel coordinates from the centre line.
  static platform::Rect screenPlate(WidgetKind kind, double contentHeight);

  // `widgetRect` finds the kind's widget on the page the panel shows (none: not there).
  using WidgetRect = std::function<std::optional<platform::Rect>(WidgetKind)>;
  void surfaceChanged(const PlateSurface& from, const PlateSurface& to, const WidgetRect& widgetRect);
  // Set just before the surface switches, so the covered side hides at once.
  void announce(const PlateSurface& from, const PlateSurface& to, const WidgetRect& widgetRect);
  void start(WidgetKind kind, PlateFlight::Leg leg, platform::Rect from, std::optional<platform::Rect> to);
  void setDestination(platform::Rect to);
  bool isReady() const;
  // Flies on the island's loop, under the island's reduce-motion flag; `systemReduceMotion`
  // answers once the island is gone.
  void launch(IslandModel& island, std::function<bool()> systemReduceMotion);
  // The same spring stepped on the run loop, for a panel whose island is out of reach.
  void launch(std::function<bool()> reduceMotion);
  void land();
  void clear();
  bool hidesWidget(WidgetKind kind) const;
  // A flight of the kind is under way towards its screen.
  bool fliesToScreen(WidgetKind kind) const;
  bool hidesScreen(WidgetKind kind) const;
  std::optional<double> height(const std::string& surfaceKey) const;

 private:
  explicit PlateFlights(platform::RunLoop& loop) : loop_(loop) {}
  void step(int launched, double value, double velocity, std::function<bool()> reduceMotion);
  platform::RunLoop& loop_;
  platform::WorkItem clearTimer_, frameTimer_;
};

// The flying plate, drawn over a surface `panelWidth` wide whose centre line is the
// flights' x = 0: a plain tinted plate between `from` and `to` at the flight's progress.
struct PlateFlightOverlay {
  std::shared_ptr<PlateFlights> flights;
  double panelWidth = 0;
  // The rectangle drawn now, none while nothing flies.
  static std::optional<platform::Rect> drawnRect(const PlateFlights& flights);
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
