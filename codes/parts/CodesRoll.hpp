#pragma once
// Rolling code digits: when a code turns over, each changed character rolls up out of a
// one-line window while its successor settles in from below, staggered left to right;
// and the row flash that lights a row once and fades.
#include <optional>
#include <string>
#include <vector>

#include "kit/style/HalvoType.hpp"
#include "kit/style/Palette.hpp"
#include "ui/Views.hpp"

namespace halvo {

struct CodesRollingCode {
  std::string text;
  double size = 20;
  PaletteColor ink = Palette::ink;
  double tracking = 0;

  static constexpr double stagger = 0.026;     // seconds per character
  static constexpr double digitExit = 0.18;    // seconds
  // Characters (grapheme clusters) of a text.
  static std::vector<std::string> characters(const std::string& text);
  // Whether a change rolls (else the new text shows at once).
  static bool rolls(const std::string& from, const std::string& to, bool reduceMotion);
  // How long a roll stays before the plain text shows again, for n characters.
  static double settleDelay(std::size_t n);
  ui::View body(ui::Ctx& ctx) const;
};

// Lights its content with white at 0.12 for each new flash value, held 0.63 s and eased
// out over 1.17 s.
struct CodesRowBack {
  int flash = 0;
  double radius = 14;
  ui::View body(ui::Ctx& ctx, const ui::View& content) const;
  bool operator==(const CodesRowBack&) const = default;
};

// A row's line giving way to a copied confirmation: hidden, it fades out (0.2 s ease) while
// moving by `lift` points (0.3 s overshoot), takes no clicks and is hidden from
// accessibility.
ui::View codesCopyFade(ui::View content, bool visible, double lift);
// The confirmation's entrance: up from `offset` points below (overshoot) while fading in.
ui::Transition codesCopyLift(double offset);

// A next-code line's opening: a frame of exactly `height` points, content at the top, clipped.
struct CodesNextOpen {
  static constexpr double openHeight = 12;  // points
  double height = 0;
  ui::View body(ui::Ctx& ctx, ui::View content) const;
  void animatableData(std::vector<double>& out) const { out.push_back(height); }
  void setAnimatableData(const std::vector<double>& in) { height = in.empty() ? height : in[0]; }
  bool operator==(const CodesNextOpen&) const = default;
};
// How a next-code line enters and leaves: opening to 12 points (overshoot) while fading.
ui::Transition codesNextOpenTransition();

}  // namespace halvo
