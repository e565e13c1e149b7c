#pragma once
// A coding agent's round emblem: a swirl of its colours, lit from the upper left and
// haloed by its glow, turning on the decorative loop clock.
#include <optional>

#include "kit/style/Palette.hpp"
#include "kit/Keyframes.hpp"
#include "ui/View.hpp"

namespace halvo {

struct AgentOrb {
  enum class Motion { still, idle, waiting, working, calm };
  struct Pose {
    double angle = 0;  // degrees
    double scale = 1;
    bool operator==(const Pose&) const = default;
  };

  Palette::Agent agent = Palette::Agent::zeruzi;
  double size = 16;
  Motion motion = Motion::still;
  bool isVisible = true;

  static const KeyframeTrack& waitingPulse();
  static Pose pose(std::optional<double> t, Motion motion);
  // The orb's layers for one swirl angle, unscaled.
  static ui::View face(Palette::Agent agent, double angle, double size);

  ui::View body(ui::Ctx& ctx) const;
  bool operator==(const AgentOrb&) const = default;
};

}  // namespace halvo
