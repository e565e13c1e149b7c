#pragma once
// The view side of a widget plate's flight between a page and its screen: it sits behind
// the open surface, tells the flights which side to hide just before the director
// switches surfaces, hands each switch to the flights, lands a waiting flight once the
// screen's height is known, launches it on the island's loop and draws the flying plate.
// It keeps no state of its own. Main thread.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "notch/ShellDirector.hpp"
#include "notch/ShellSurface.hpp"
#include "pager/PlateFlights.hpp"
#include "platform/Geometry.hpp"
#include "ui/View.hpp"

namespace halvo {

// Where a widget kind's plate sits on the page the notch shows now (panel coordinates
// from its centre line); none when the kind is not on that page.
using PlateSeat = std::function<std::optional<platform::Rect>(WidgetKind)>;

struct PlateFlightLayer {
  // What the layer reacts to; work repeats only when one of these changes.
  struct Cue {
    std::string key;
    std::optional<double> height;
    bool waiting = false;
    bool ready = false;
    bool operator==(const Cue&) const = default;
  };

  std::shared_ptr<ShellDirector> director;
  std::shared_ptr<PlateFlights> flights;
  PlateSeat seat;
  bool operator==(const PlateFlightLayer& o) const { return director == o.director && flights == o.flights; }

  static PlateSurface plateSurface(const ShellSurface& s);
  static Cue cue(const ShellDirector& director, const PlateFlights& flights);
  // The director's hook, before it switches from `from` to `to`.
  static void announce(PlateFlights& flights, const ShellSurface& from, const ShellSurface& to, const PlateSeat& seat);
  // Stores the presented height, lands a waiting flight on its screen's card and launches
  // a ready one.
  // `reduceMotion`: what a flight asks instead once the island is gone.
  static void cueStep(const Cue& cue, ShellDirector& director, PlateFlights& flights,
                      const std::function<bool()>& reduceMotion);
  // The card inside a kind's screen of a presented height: inset 14 on the sides, 43 from
  // the top and 14 from the bottom.
  static platform::Rect screenCard(WidgetKind kind, double presentedHeight);
  // The flight's rectangle at a progress between its two ends (none without a destination).
  static std::optional<platform::Rect> rectAt(const PlateFlight& flight, double progress);

  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
