#pragma once
// The small chips of the mode card (an app, a name idea, a stage to start from), its red
// pill for deleting, and the settings' idea and app chips, each with the wrapping layout
// that lays them out in rows.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "kit/controls/Chips.hpp"
#include "pager/ModeCardModel.hpp"
#include "ui/Views.hpp"

namespace halvo {

struct ModeCardChip {
  static constexpr ChipStyle chipStyle{22, 8, 8, 6, 1};
  enum class Style { accent, neutral };
  std::string text;
  std::optional<std::string> icon;
  bool on = false;
  Style style = Style::accent;
  bool quiet = false;  // drawn faded while off: an app that is not running
  std::string help;
  std::function<void()> action;
  bool reduceMotion = false;
  std::shared_ptr<const ui::ImageBitmap> image = nullptr;  // the icon; none: a plain mark in its place

  struct Look {
    double background, border;  // opacities of white, or of amber when `amber`
    bool amber = false;
    double text = 1;  // white's opacity (amber's is 1)
    double opacity = 1;
  };
  static Look look(bool on, Style style, bool quiet, bool hovering);
  ui::View body(ui::Ctx& ctx) const;
};

struct DangerPill {
  static constexpr ChipStyle style{24, 10, 10, 12};
  std::string title;
  std::string help;
  std::function<void()> action;
  bool reduceMotion = false;
  ui::View body(ui::Ctx& ctx) const;
};

// The mode card's wrapping rows: `spacing` within a row, `rowSpacing` between rows; its
// width is the widest row, at most the proposal's.
struct ChipFlowLayout {
  double spacing = 5;
  double rowSpacing = 5;
  ui::Size sizeThatFits(ui::ProposedSize p, const ui::LayoutSubviews& subviews) const;
  void placeSubviews(ui::Rect bounds, ui::ProposedSize p, const ui::LayoutSubviews& subviews) const;
};

// The settings' wrapping rows: one gap both ways; as wide as the proposal when it has a
// width.
struct SettingsChipFlowLayout {
  double spacing = 6;
  ui::Size sizeThatFits(ui::ProposedSize p, const ui::LayoutSubviews& subviews) const;
  void placeSubviews(ui::Rect bounds, ui::ProposedSize p, const ui::LayoutSubviews& subviews) const;
};

struct IdeaChip {
  std::string title;
  bool isOn = false;
  std::function<void()> action;
  ui::View body(ui::Ctx& ctx) const;
};

struct AppChipToggle {
  ModeCardModel::AppChip chip;
  bool isOn = false;
  bool onThisMac = true;
  std::function<void()> action;
  std::shared_ptr<const ui::ImageBitmap> image = nullptr;  // the chip's icon; none: a plain mark
  std::string text() const { return onThisMac ? chip.name : chip.name + ", not on this Mac"; }
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
