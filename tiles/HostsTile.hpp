#pragma once
// The hosts module's tile: how many hosts and the first at 1×1; wider, the first three
// with a connect button each. A connect that leaves something to paste says so on its row
// for four seconds.
#include <string>
#include <vector>

#include "pager/SeatGrid.hpp"
#include "tiles/ModuleFeeds.hpp"
#include "ui/View.hpp"

namespace halvo {

struct HostsTile {
  static constexpr double kFeedbackSeconds = 4;
  // One connect's feedback and when it lapses (seconds on the host's clock).
  struct Feedback {
    std::string id;
    double until = 0;
    bool operator==(const Feedback&) const = default;
  };

  TileSize size;
  std::shared_ptr<HostsStore> store;
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
