#pragma once
// The resting face of a module in its tile, and each module's one-line description.
#include <memory>
#include <string>

#include "notch/NotchViewModel.hpp"
#include "pager/SeatGrid.hpp"
#include "ui/View.hpp"

namespace halvo {

struct RestingInstrument {
  NotchTab tab = NotchTab::nowPlaying;
  TileSize size;
  std::weak_ptr<NotchViewModel> vm;
  ui::View body(ui::Ctx& ctx) const;
  static std::string description(NotchTab tab);
};

}  // namespace halvo
