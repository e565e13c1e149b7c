#pragma once
// The quick toggles' stage tile: dark mode and mute as two square switches, each showing
// the store's state and flipping the system's on a click.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pager/SeatGrid.hpp"
#include "tiles/ModuleFeeds.hpp"
#include "ui/View.hpp"

namespace halvo {

struct TogglesTile {
  enum class Switch { dark, mute };
  static constexpr Switch kAll[] = {Switch::dark, Switch::mute};
  static std::string label(Switch s);
  static const std::vector<std::string>& iconPaths(Switch s);
  // The click: dark through the store's pending change; mute at once through its backend.
  static void flip(QuickTogglesStore& store, Switch s);

  TileSize size;
  std::shared_ptr<QuickTogglesStore> store;
  ui::View body(ui::Ctx& ctx) const;
};

struct ToggleSwitch {
  TogglesTile::Switch toggle = TogglesTile::Switch::dark;
  bool on = false;
  bool labelled = true;
  bool reduceMotion = false;
  std::function<void()> action;
  // "Dark is on. Tap to turn off", "Turn Dark on".
  static std::string helpText(TogglesTile::Switch s, bool on);
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
