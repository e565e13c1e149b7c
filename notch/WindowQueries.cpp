/*
 * Flips rectangles vertically between bottom-left and top-left origins, uses that to tell whether
 * a window fills a screen, formats points and rectangles for the log, and remembers the last
 * frontmost app other than this one.
 */
#include "notch/WindowQueries.hpp"

#include <cmath>

namespace halvo::WindowQueries {

namespace {
long windowQueriesWhole(double v) { return static_cast<long>(std::trunc(v)); }
}  // namespace

// The flip uses the height of the screen at origin 0,0: with 900, a rect spanning y 100 to 300
// gets the new top 900 - 300 = 600.
platform::Rect quartzRect(const platform::Rect& r, const std::vector<platform::Screen>& screens) {
  double height = 0;
  bool found = false;
  for (const auto& s : screens)
    if (s.frame.origin == platform::Point{0, 0}) {
      height = s.frame.height();
      found = true;
      break;
    }
  if (!found) height = r.height();
  return {r.minX(), height - r.maxY(), r.width(), r.height()};
}

bool screenHasFullScreenWindow(const platform::Rect& frame, const std::vector<platform::WindowInfo>& windows,
                               const std::vector<platform::Screen>& screens) {
  const auto s = quartzRect(frame, screens);
  for (const auto& w : windows) {
    if (w.layer != platform::WindowLayer::normal) continue;
    const auto b = quartzRect(w.bounds, screens);
    // The origin may be less than 3 off and each side up to 3 short: an offset of 2 passes, 3 does
    // not. A larger window also passes.
    if (std::abs(b.minX() - s.minX()) < 3 && std::abs(b.minY() - s.minY()) < 3 && b.width() >= s.width() - 3 &&
        b.height() >= s.height() - 3)
      return true;
  }
  return false;
}

std::string logPoint(platform::Point p) { return std::to_string(windowQueriesWhole(p.x)) + "," + std::to_string(windowQueriesWhole(p.y)); }

std::string logRect(const platform::Rect& r) {
  if (r.width() == 0 || r.height() == 0) return "none";
  return std::to_string(windowQueriesWhole(r.minX())) + "," + std::to_string(windowQueriesWhole(r.minY())) + " " +
         std::to_string(windowQueriesWhole(r.width())) + "x" + std::to_string(windowQueriesWhole(r.height()));
}

AppActivationWatcher::AppActivationWatcher(platform::Workspace& workspace, int ownPid) : ownPid_(ownPid) {
  // The callback captures `this`, so the watcher must stay at one address while subscribed. Its
  // own pid or an empty report leaves `last_` unchanged.
  sub_ = workspace.frontmostChanged().connect([this](const std::optional<platform::RunningApp>& app) {
    if (app && app->pid != ownPid_) last_ = app;
  });
}

}  // namespace halvo::WindowQueries
