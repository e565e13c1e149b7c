#pragma once
// The look surfaces are drawn in (classic, glass, frosted), the colour that depends on
// it, the light measured behind a glass surface and how strongly that light dims the
// glass, and the two toast tones.
#include <optional>

#include "kit/style/LookChoice.hpp"
#include "kit/style/Palette.hpp"
#include "ui/View.hpp"

namespace halvo {

// How light the picture behind a surface is: mean, brightest and spread of luminance.
struct BackdropLight {
  double lum = 0, peak = 0, dev = 0;
  // Each value into 0...1 (not finite → 0); the peak is never below the mean.
  static BackdropLight make(double lum, double peak, double dev);
  bool operator==(const BackdropLight&) const = default;
};

struct LookStyle {
  enum class Kind { classic, glass, frosted };
  Kind kind = Kind::classic;
  bool increasedContrast = false;
  bool operator==(const LookStyle&) const = default;

  // The look in force for the user's choice, the window's glass and the system settings.
  static LookStyle resolve(bool glassChosen, bool glassAvailable, bool reduceTransparency, bool increasedContrast);
  // Opacity, 0...0.93, of the dark layer that dims a glass surface over the backdrop.
  double glassDim(const BackdropLight& over) const;
  // clamp(a) × clamp(b); 0 when either is not finite.
  static double clampedProduct(double a, double b);
  // The opacity that, over a layer of opacity total × share, brings the two to total.
  static double remainingOpacity(double total, double share);

  PaletteColor resolve(const LookColor& c) const;
};

// Whether the system offers live glass here: never on this platform. Views take the
// flag from the environment (kitenv::glassEffect) so tests can draw the glass branches.
bool liveGlassAvailable();

enum class ToastTone { dark, light };

namespace kitenv {
inline const ui::EnvKey<LookStyle> lookStyle{"lookStyle", {}};
inline const ui::EnvKey<ToastTone> toastTone{"toastTone", ToastTone::dark};
// The system's accessibility settings as the look reads them.
inline const ui::EnvKey<bool> reduceTransparency{"reduceTransparency", false};
inline const ui::EnvKey<bool> increasedContrast{"increasedContrast", false};
// The window shows what is below its transparent pixels (a compositor runs); without
// one a window is clipped to every pixel it draws, so soft shadows would show as solid.
inline const ui::EnvKey<bool> windowTransparent{"windowTransparent", true};
// The platform's glass effect can be drawn (false here; tests turn it on).
inline const ui::EnvKey<bool> glassEffect{"glassEffect", false};
}  // namespace kitenv


// At the root of a window's content: turns the user's choice, the window's glass and the
// accessibility settings into the LookStyle every view below reads.
struct LookRoot {
  NotchLook chosen = NotchLook::classic;
  bool glassAvailable = false;
  bool operator==(const LookRoot&) const = default;
  ui::View body(ui::Ctx& ctx, const ui::View& content) const;
};

// A LookColor as the look in force draws it.
PaletteColor lookColor(const ui::Ctx& ctx, const LookColor& c);

}  // namespace halvo
