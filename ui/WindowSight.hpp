#pragma once
// Whether the window that shows a view tree can be seen: shown, not minimised and not
// off the screens or wholly covered. Every host keeps one in its environment (it outlasts
// `Host::setEnvironment`); a host with no window counts as seen.
#include "platform/Observation.hpp"

namespace halvo::ui {

class WindowSight : public platform::Observable {
 public:
  platform::Published<bool> canBeSeen{true};
};

}  // namespace halvo::ui
