#pragma once
// One agent orb taking part in flights: it reports where it lands to its island's
// AgentOrbFlight and, when the model names an earlier orb of the same owner, draws
// itself from that orb's frame into its own place on a spring of the island's motion
// loop. Only drawing moves; layout never does. Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "notch/agents/AgentOrbFlight.hpp"
#include "platform/Observation.hpp"
#include "ui/View.hpp"

namespace halvo {

class MotionLoop;

// The animated state of one orb.
class AgentOrbFlightState {
 public:
  struct Transform {
    double dx = 0, dy = 0, sx = 1, sy = 1;
    bool operator==(const Transform&) const = default;
  };
  platform::Published<std::optional<platform::Rect>> from;
  platform::Published<platform::Rect> to;
  platform::Published<double> progress{1.0};
  platform::Published<bool> isFlying{false};
  bool landed = false;  // not observed

  platform::Rect currentFrame() const;
  // Scale about the top-leading corner, then offset: carries the orb laid out at `to` onto
  // the current frame.
  Transform offsetAndScale() const;
};

// What one orb view holds between frames: its mount, its state and, once landed, the
// loop, the model and the reduce-motion setting its flights use.
class AgentOrbFlyer : public std::enable_shared_from_this<AgentOrbFlyer> {
 public:
  AgentOrbFlyer(std::string owner, AgentOrbFlight::Stage stage, platform::Uuid mount = platform::Uuid::random());

  const platform::Uuid& mount() const { return mount_; }
  const std::shared_ptr<AgentOrbFlightState>& state() const { return state_; }

  // A new global frame of the orb. `closedPane`: the orb sits in a closed-notch pane;
  // `leaving`: that pane is on its way out. `reduceMotion` (the island's flag, or the
  // system's without the island) is asked once, at the first landing, and holds for every
  // flight of this orb.
  void frameChanged(platform::Rect frame, const std::shared_ptr<AgentOrbFlight>& flight,
                    const std::shared_ptr<MotionLoop>& loop, bool closedPane, bool leaving,
                    std::function<bool()> reduceMotion);
  // The model's fly-back: fly in from where the orb that stood in for this one is.
  void flyBack(platform::Rect from, AgentOrbFlight::Stage fromStage);

  static constexpr double wingsSize = 18;  // points
  static constexpr double bandSize = 20;   // points

 private:
  void startFlight(platform::Rect from, AgentOrbFlight::Stage fromStage);
  void writeFrame();

  std::string owner_;
  AgentOrbFlight::Stage stage_;
  platform::Uuid mount_;
  std::shared_ptr<AgentOrbFlightState> state_ = std::make_shared<AgentOrbFlightState>();
  std::weak_ptr<AgentOrbFlight> flight_;
  std::weak_ptr<MotionLoop> loop_;
  bool reduceMotion_ = false;
};

// The modifier an agent band puts on its orb.
struct AgentOrbFlightModifier {
  std::string owner;
  AgentOrbFlight::Stage stage = AgentOrbFlight::Stage::band;
  // The mount a caller keeps for this orb; none: a new one for the view.
  std::optional<platform::Uuid> mount = std::nullopt;
  bool operator==(const AgentOrbFlightModifier&) const = default;
  ui::View body(ui::Ctx& ctx, ui::View content) const;
};

inline ui::View agentOrbFlying(const ui::View& orb, std::string owner, AgentOrbFlight::Stage stage) {
  return orb.modifier(AgentOrbFlightModifier{std::move(owner), stage});
}

}  // namespace halvo
