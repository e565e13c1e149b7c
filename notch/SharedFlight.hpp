#pragma once
// Shared-element flights: an element of a new pane first shows where its namesake was last
// drawn (in the pane before, or in a side bubble) and glides into its own place on a
// spring run by the island's motion loop. The element stays laid out at its place; only
// its drawing is scaled and moved, so a flight never changes layout.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/IslandFrame.hpp"
#include "kit/MotionSpring.hpp"
#include "platform/Observation.hpp"
#include "ui/View.hpp"

namespace halvo {

class IslandModel;

namespace SharedFlight {

// Where an element may come from.
struct Origin {
  enum class Kind { circle, pane, samePane };
  Kind kind = Kind::samePane;
  IslandSide side = IslandSide::left;  // circle
  std::string key;                     // pane
  static Origin circle(IslandSide s) { return {Kind::circle, s, {}}; }
  static Origin pane(std::string k) { return {Kind::pane, IslandSide::left, std::move(k)}; }
  static Origin samePane() { return {}; }
  bool operator==(const Origin& o) const {
    return kind == o.kind && (kind != Kind::circle || side == o.side) && (kind != Kind::pane || key == o.key);
  }
};

// What a pane's host hands its elements: the pane's key, the origins tried in order and
// the spring of every flight in it.
struct Context {
  std::string pane;
  std::vector<Origin> from;
  SpringConfig spring{0.5, 0.72};
  bool operator==(const Context&) const = default;
};

// A bubble shows no element this small: its places are not taken below this radius.
inline constexpr double kShowingRadius = 6;

// The spring of a face's flights: the settling one when the pane before was larger (its
// area, less 1 pt² of measuring noise, above this pane's), else the springy one.
SpringConfig springAfter(std::optional<double> priorArea, double area);

}  // namespace SharedFlight

namespace shellenv {
inline const ui::EnvKey<std::optional<SharedFlight::Context>> sharedFlight{"sharedFlight", std::nullopt};
// True inside a closed pane on its way out.
inline const ui::EnvKey<bool> closedPaneLeaving{"closedPaneLeaving", false};
inline const ui::EnvKey<std::shared_ptr<IslandModel>> islandModel{"islandModel", nullptr};
// The system's Reduce Motion setting, read when asked: a flight can outlive its island.
inline const ui::EnvKey<std::shared_ptr<const std::function<bool()>>> systemReduceMotion{"systemReduceMotion", nullptr};
}  // namespace shellenv

// What a flight under `ctx` falls back on once its island is gone: the system's setting
// read when asked, or without one the view's reading now.
std::function<bool()> flightReduceMotionFallback(ui::Ctx& ctx);

// One element's flight: where it comes from, where it goes and how far it has got.
class SharedFlightState {
 public:
  struct Transform {
    double dx = 0, dy = 0, sx = 1, sy = 1;
    bool operator==(const Transform&) const = default;
  };
  platform::Published<std::optional<ui::Rect>> from;
  platform::Published<ui::Rect> to;
  platform::Published<double> progress{1.0};
  bool landed = false;  // not observed

  ui::Rect currentFrame() const;
  Transform drawTransform() const;
};

// The element modifier: measures its place, flies in once from a remembered place, and
// leaves its place (as drawn) in the island's memory for the next pane.
struct SharedElement {
  std::string id;
  bool flies = true;
  bool operator==(const SharedElement&) const = default;
  // The measurement of a global frame, as the modifier makes it (tests drive it directly).
  // A flight follows the island's reduce-motion flag; `reduceMotion` is asked instead once
  // the island is gone.
  static void measure(SharedFlightState& state, const std::shared_ptr<SharedFlightState>& owner, const ui::Rect& frame,
                      const std::string& id, bool flies, const std::optional<SharedFlight::Context>& context,
                      bool leaving, const std::shared_ptr<IslandModel>& island,
                      std::function<bool()> reduceMotion);
  ui::View body(ui::Ctx& ctx, ui::View content) const;
};

ui::View sharedElement(const ui::View& content, std::string id, bool flies = true);

}  // namespace halvo
