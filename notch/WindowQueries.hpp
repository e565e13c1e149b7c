#pragma once
// What the notch asks about the rest of the desktop: does a full-screen window cover a
// screen, which app was active before ours; and the compact forms of points and
// rectangles in log lines. (Other apps' menus are the menu-bar courtesy's.)
#include <optional>
#include <string>
#include <vector>

#include "platform/Geometry.hpp"
#include "platform/Screens.hpp"
#include "platform/Signal.hpp"
#include "platform/Workspace.hpp"

namespace halvo::WindowQueries {

// Global coordinates with the origin at the top left of the primary screen (the one at
// the origin), y down. Without a screen at the origin the rectangle's own height is used.
platform::Rect quartzRect(const platform::Rect& screenRect, const std::vector<platform::Screen>& screens);

bool screenHasFullScreenWindow(const platform::Rect& screenFrame, const std::vector<platform::WindowInfo>& windows,
                               const std::vector<platform::Screen>& screens);
// "12,34" and "12,34 56x78" (whole numbers, truncated), "none" for an empty rectangle.
std::string logPoint(platform::Point p);
std::string logRect(const platform::Rect& r);

// Remembers the last app other than ours that became active. The program makes one for
// the process, before its first notch, and every notch reads it.
class AppActivationWatcher {
 public:
  AppActivationWatcher(platform::Workspace& workspace, int ownPid);
  const std::optional<platform::RunningApp>& lastOtherApp() const { return last_; }

 private:
  int ownPid_;
  std::optional<platform::RunningApp> last_;
  platform::Subscription sub_;
};

}  // namespace halvo::WindowQueries
