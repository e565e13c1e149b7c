#pragma once
// The legacy open panel's face of snap mode: the twelve layouts as small tiles in the two
// wings beside the camera housing, the lit one ringed in amber, and a hint under them. It
// draws only; the session lights the layout from its own hit test of the picker grid.
#include <memory>

#include "kit/style/Palette.hpp"
#include "notch/SnapZone.hpp"
#include "ui/View.hpp"

namespace halvo {

class NotchViewModel;

struct SnapZonesView {
  static constexpr double height = 206, hintTop = 182, miniatureInset = 8;
  static constexpr PaletteColor ring = Palette::amber;
  std::shared_ptr<NotchViewModel> vm;
  bool operator==(const SnapZonesView&) const = default;
  ui::View body(ui::Ctx& ctx) const;

  // The miniature zone of `unit` in a miniature `size`: its share shrunk by 1.5 points on
  // every side, never under 3 points either way.
  static platform::Rect miniatureZone(snap::UnitRect unit, platform::Size size);
};

}  // namespace halvo
