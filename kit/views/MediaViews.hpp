#pragma once
// Shared views of the now-playing screens and empty lists: an album-art tile (a note on a
// soft gradient without art), thin bars that pulse while music plays, a one-line title
// that scrolls in a loop when it does not fit, and a dashed empty-state card.
#include <memory>
#include <string>

#include "ui/Views.hpp"

namespace halvo {

struct ArtworkView {
  std::shared_ptr<const ui::ImageBitmap> image;
  double cornerRadius = 10;
  double placeholderIconSize = 22;
  ui::View body(ui::Ctx& ctx) const;
};

struct VisualizerBars {
  bool isPlaying = false;
  int barCount = 5;
  double maxHeight = 14;
  ui::Color tint;
  bool reduceMotion = false;

  // Bar i's level at `t` seconds since 1 January 2001 (UTC); still levels when not moving.
  static double level(int i, double t, bool moving);
  ui::View body(ui::Ctx& ctx) const;
};

struct MarqueeText {
  static constexpr double gap = 42;     // points between the two copies
  static constexpr double speed = 30;   // points per second
  static constexpr double rest = 2;     // seconds at the start of each cycle
  std::string text;
  ui::Font nsFont;
  ui::Color color;

  static double height(const ui::Font& font);
  // Seconds of one cycle for a text `width` wide.
  static double cycle(double width);
  // The row's offset at `t` seconds since the reference date.
  static double offset(double width, double t);
  ui::View body(ui::Ctx& ctx) const;
};

struct EmptyStateView {
  std::string systemName;
  std::string title;
  std::string subtitle;
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
