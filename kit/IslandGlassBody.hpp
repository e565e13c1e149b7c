#pragma once
// The island body in the glass and frosted looks. This platform has no live glass
// material, so the glass kind is never offered (`liveGlassAvailable` is false and the
// look reports classic); the frosted kind draws its fill and contrast edge.
#include <optional>

#include "kit/IslandFrame.hpp"
#include "kit/style/LookStyle.hpp"
#include "kit/style/Palette.hpp"
#include "ui/View.hpp"

namespace halvo {

struct GlassRecipe {
  double tint = 0.5;
  double rimShare = 0.5;
  double inset = 11;
  double softening = 5;
  double frost = 0.25;
  double saturation = 2.5;
  double spec = 0.55;
  bool operator==(const GlassRecipe&) const = default;
};

namespace kitenv {
inline const ui::EnvKey<GlassRecipe> glassRecipe{"glassRecipe", {}};
}

struct IslandGlassBody {
  IslandFrame frame;
  LookStyle style;
  std::optional<BackdropLight> backdrop;

  // The core's material thickens as the island grows from 63 to 183 points tall.
  static double lift(double height);
  // Strength of the lit rim for a height and backdrop.
  static double rimStrength(double spec, double height, const std::optional<BackdropLight>& backdrop);
  // Where the rim starts to brighten, as a fraction of the body's height.
  static double rimBand(double bodyHeight);
  // Whether a body is drawn at all for this frame and style.
  static bool draws(const IslandFrame& frame, LookStyle style);

  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
