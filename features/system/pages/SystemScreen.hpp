#pragma once
// The System page: CPU with its load trace, memory, disk and network with its download
// trace on the left, the running apps with quit and force quit on the right. The shared
// monitor samples and the page's own apps model lists only while the page is on screen
// and the notch's loops are visible.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "features/controls/RunningApps.hpp"
#include "ui/View.hpp"

namespace halvo {

class SystemMonitor;

struct SystemScreen {
  static constexpr double kWidth = 570, kReadingsWidth = 304;  // points
  static constexpr double kAlertLoad = 0.85;                    // from which a reading turns red

  std::shared_ptr<SystemMonitor> monitor;
  // Makes the page's own apps model, once per page.
  std::function<std::shared_ptr<controls::RunningAppsModel>()> makeApps;

  // The download trace's values: each over the largest finite one (at least 1 KB/s), × 0.6.
  static std::vector<double> networkTrace(const std::vector<double>& history);
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
