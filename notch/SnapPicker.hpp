#pragma once
// What the open notch shows while a window is held at it: a band with the held window's
// name and a short label, and under it the twelve layout tiles or a notice with one
// button. The views only draw what the panel model and the session say; the session
// hit-tests the pointer against the same grid (snap::pickerTiles).
#include <memory>
#include <optional>
#include <string>

#include "kit/FocusIn.hpp"
#include "kit/style/Palette.hpp"
#include "notch/SnapSession.hpp"
#include "notch/SnapZone.hpp"
#include "ui/View.hpp"

namespace halvo {

class NotchViewModel;

// The band's right-hand label: none while a notice is up, else the lit layout's name or
// "Pick a layout".
std::optional<std::string> snapBandLabel(std::optional<snap::Zone> hot, const std::optional<SnapNotice>& notice);

namespace SnapBandLayout {
// The room either side of the housing a band block may take, in points.
double sideWidth(double housingWidth);
}

struct SnapColors {
  static constexpr PaletteColor accent = Palette::teal;
  static constexpr PaletteColor tileResting = Palette::hairline;
  static constexpr PaletteColor tileLit{100 / 255.0, 210 / 255.0, 1, 0.22};
  static constexpr PaletteColor zoneResting{1, 1, 1, 0.5};
  static constexpr PaletteColor zoneLit = accent;
  static constexpr PaletteColor screenFill = Palette::wash05;
  static constexpr PaletteColor screenBorder = Palette::fillSoft;
  // The resting tile over the black notch, opaque.
  static constexpr PaletteColor zoneBorder{0.07, 0.07, 0.07, 1};
};

// One layout of the grid: its miniature on a rounded tile, grown while lit.
struct SnapLayoutTile {
  static constexpr double width = 254.0 / 3.0, height = 170.0 / 3.0, litScale = 1.08, pictureInset = 5;
  snap::Zone zone = snap::Zone::leftHalf;
  bool hot = false;
  bool operator==(const SnapLayoutTile&) const = default;
  ui::View body(ui::Ctx& ctx) const;
};

struct SnapPicker {
  static constexpr double width = 580;
  std::shared_ptr<NotchViewModel> vm;
  // None: no title and never a notice.
  std::shared_ptr<SnapSession> session;
  bool operator==(const SnapPicker&) const = default;
  ui::View body(ui::Ctx& ctx) const;

  // The panel models the session is opening for the picker, compared by identity: while
  // one is in the set its notch counts as showing the picker before snap mode is on, so
  // the opening's first frame already shows it.
  static void enterOpening(const std::shared_ptr<NotchViewModel>& panel);
  static void leaveOpening(const NotchViewModel* panel);
  static bool isOpening(const NotchViewModel* panel);
};

}  // namespace halvo
