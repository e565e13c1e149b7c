#pragma once
// The alerts module: the alert centre, a small store of the alerts the notch holds, made
// once by the application and handed by reference, and its screen, which lists what the
// centre holds as it holds it, or the module's empty state while it holds none.
#include <string>
#include <vector>

#include "platform/Observation.hpp"
#include "ui/View.hpp"

namespace halvo {

struct Alert {
  std::string title;
  std::string detail;  // empty: a title alone
  bool operator==(const Alert&) const = default;
};

class AlertCenter {
 public:
  // Oldest first, as they came.
  platform::Published<std::vector<Alert>> alerts{{}};
  void post(Alert alert);
};

struct AlertsView {
  AlertCenter& center;
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
