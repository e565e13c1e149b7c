#pragma once
// Where the pointer is over one notch, for the hover regions of its controls: none while
// the pointer is elsewhere or the panel is closed.
#include <optional>

#include "ui/Geometry.hpp"
#include "ui/Observation.hpp"

namespace halvo {

class HoverBus : public ui::Observable {
 public:
  ui::Published<std::optional<ui::Point>> location;
};

}  // namespace halvo
