#pragma once
// The island body in the glass and frosted looks. This platform has no live glass
// material, so the glass kind is never offered (`liveGlassAvailable` is false and the
// look reports classic); the frosted kind draws its fill and contrast edge.
#include <optional>

#include "kit/IslandFrame.hpp"
#include "kit/Palette.hpp"
#include "ui/View.hpp"

namespace halvo {

// The light measured behind the island, nominally 0...1.
struct BackdropLight {
  double lum = 0, peak = 0, dev = 0;
  bool operator==(const BackdropLight&) const = default;
};

struct LookStyle {
  enum class Kind { classic, glass, frosted };
  Kind kind = Kind::classic;
  bool increasedContrast = false;
  bool operator==(const LookStyle&) const = default;

  // The look in force for the user's choice and the system's settings.
  static LookStyle resolve(bool glassChosen, bool liveGlass, bool reduceTransparency, bool increasedContrast);
  // Opacity of the island ink that keeps the glass legible over a backdrop.
  double tintOpacity(const BackdropLight& over) const;
};

// Whether the system offers a live glass material here.
bool liveGlassAvailable();

// clamp(a) × clamp(b); clamp limits to 0...1 and turns anything not finite into 0.
double glassShareAlpha(double a, double b);
// The alpha of a second layer that, over a layer of alpha A·B, composites to alpha A.
double glassRemainderAlpha(double a, double b);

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
