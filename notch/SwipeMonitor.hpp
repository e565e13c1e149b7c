#pragma once
// Page swipes for the open notch. The notch window's scroll monitor (ahead of the view
// tree, like an application-local event monitor) turns every scroll event into a
// `PagerSwipe::Input` and hands it to each installed `SwipeMonitor`; the owner (the pager,
// a screen host) answers whether it claims the event, and a claimed event never reaches
// the views under the pointer. XI2 smooth scrolling has no phases: a gesture begins
// after a gap, changes, and ends on a short pause; it never reports momentum.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "notch/ShellChoices.hpp"
#include "pager/PagerSwipe.hpp"
#include "platform/RunLoop.hpp"
#include "ui/View.hpp"

namespace halvo {

// The owner's fields, as the monitor holds them between updates.
struct SwipeMonitorView {
  static constexpr const char* kEditing = "the space is being edited";
  static constexpr const char* kNotThePane = "it is not the pane";

  bool enabled = true;
  bool yieldsToSidewaysScrollers = false;
  PageSwipeDirection direction = PageSwipeDirection::natural;
  std::function<bool()> isShowing = [] { return true; };
  std::function<void(const PagerSwipe::Input&, const std::string& reason)> onStandBy;
  std::function<bool(const PagerSwipe::Input&)> onScroll;
  // Where the monitor lies, in window coordinates (y down).
  ui::Rect frame;
  // Whether a view that scrolls sideways itself lies under a window point; none: no
  // such view exists.
  std::function<bool(ui::Point)> sidewaysScrollerAt;
  // The window's own search, handed in when the view is installed.
  std::function<bool(ui::Point)> windowSideways;

  // The decision for one input at a window location: true when the owner claims it.
  bool decide(PagerSwipe::Input input, ui::Point location);
};

// The window's scroll monitor: one per notch window, installed ahead of its view tree.
class SwipeMonitorHub {
 public:
  // A wheel notch is one line; a line is worth this many points in an input.
  static constexpr double kPointsPerLine = 10;
  // The host reports a wheel line as this many points.
  static constexpr double kHostLinePoints = 16;

  explicit SwipeMonitorHub(platform::RunLoop* loop = nullptr) : loop_(loop) {}
  ~SwipeMonitorHub() { pause_.cancel(); }
  SwipeMonitorHub(const SwipeMonitorHub&) = delete;
  SwipeMonitorHub& operator=(const SwipeMonitorHub&) = delete;
  void install(const std::shared_ptr<SwipeMonitorView>& view);
  // Asks the window whether a point lies over a sideways scroller (for monitors that yield).
  std::function<bool(ui::Point)> sidewaysScrollerAt;
  void remove(const SwipeMonitorView* view);
  std::size_t installed() const;
  // Every scroll of the window, before the tree sees it; true swallows it.
  bool handle(const ui::ScrollEvent& event);

  // The input of one event with its stage (the view layer's event: positive dy scrolls
  // content up, that is, the wheel turned down).
  static PagerSwipe::Input inputOf(const ui::ScrollEvent& event, PagerSwipe::Stage stage,
                                   PageSwipeDirection direction);

 private:
  bool deliver(const ui::ScrollEvent& event, PagerSwipe::Stage stage);
  void endGesture();

  platform::RunLoop* loop_;
  std::vector<std::weak_ptr<SwipeMonitorView>> views_;
  ui::ScrollPhases phases_;
  std::optional<ui::ScrollEvent> lastEvent_;
  platform::WorkItem pause_;
};

// Put behind the content whose area answers to swipes; reads the window's hub from the
// environment (a monitor without one does nothing).
struct SwipeMonitor {
  bool enabled = true;
  bool yieldsToSidewaysScrollers = false;
  PageSwipeDirection direction = PageSwipeDirection::natural;
  std::function<bool()> isShowing;
  std::function<void(const PagerSwipe::Input&, const std::string&)> onStandBy;
  std::function<bool(const PagerSwipe::Input&)> onScroll;
  bool operator==(const SwipeMonitor&) const { return false; }  // callbacks are copied on every update
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
