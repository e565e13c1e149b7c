#pragma once
// Host: mounts a root view and runs it — rebuild, layout, animation, paint, input.
//
// The interface a window host (X11) or the offscreen host uses:
//   * construct with the root view, its size, the clock and an executor; setSize() on
//     resize, setRoot() to swap the root;
//   * invalidation out: `onNeedsDisplay` fires (once per change) when something must be
//     redrawn; `onNeedsUpdate` when a rebuild is wanted — the host itself posts that
//     rebuild to the executor (the next run-loop turn) when it has one;
//   * time: `wantsFrame()` while animations or animation timelines run — then call
//     tick() at display rate; `nextDeadline()` for timers (tasks, periodic timelines);
//     tick() advances everything to clock.now() and updates;
//   * paint: render(cairo_t*) draws the whole tree at 1 point = 1 pixel × `scale`;
//     renderChanged() draws only what changed, over the pixels of the last render;
//   * input in: pointer(), scroll(), key(), drag(); each returns whether it was taken;
//   * input region out: inputRegion() gives the rectangles that take clicks, so a
//     window can pass clicks elsewhere through (X11 input shape);
//   * drags out: onDragOut hands over the payload of a drag source; drops in arrive
//     through drag(DragEvent) with enter / move / leave / drop.
// Everything runs on the host's thread.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Clock.hpp"
#include "platform/RunLoop.hpp"
#include "ui/Events.hpp"
#include "ui/View.hpp"

typedef struct _cairo cairo_t;

namespace halvo::ui {

namespace detail {
class HostCore;
}
class WindowSight;

// A read-only handle to a mounted node, for tests and tools.
class NodeRef {
 public:
  NodeRef() = default;
  explicit NodeRef(detail::Node* n) : node_(n) {}
  explicit operator bool() const { return node_ != nullptr; }
  Rect frame() const;          // presented, in host coordinates
  double opacity() const;      // product of the opacities above and at this node
  double scale() const;        // product of the (horizontal) scale effects, likewise
  double blur() const;         // the largest presented blur radius above and at this node
  bool isTruncated() const;    // a text (or the first below) cut with an ellipsis
  std::string text() const;    // the text of a text node (or of the first text below)
  std::string label() const;   // accessibility label (explicit, else combined text)
  std::string value() const;
  std::string hint() const;
  std::string helpText() const;
  unsigned traits() const;
  bool isHidden() const;       // hidden from accessibility
  // The element's named actions, outermost last, and one of them run by name (false when
  // the element has none of that name).
  std::vector<std::string> accessibilityActions() const;
  bool performAccessibilityAction(const std::string& name) const;
  // Activates the element as assistive tools do; false when it has no default action.
  bool hasAccessibilityDefaultAction() const;
  bool performAccessibilityDefaultAction() const;
  std::string typeName() const;
  detail::Node* raw() const { return node_; }
  bool operator==(const NodeRef&) const = default;

 private:
  detail::Node* node_ = nullptr;
};

class Host {
 public:
  Host(View root, Size size, platform::Clock& clock, platform::Executor* executor = nullptr,
       EnvValues environment = {});
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  void setRoot(View root);
  void setSize(Size size);
  Size size() const;
  void setEnvironment(EnvValues environment);
  platform::Clock& clock() const;
  // Whether the window showing the tree can be seen (true until told otherwise); views
  // read it through the `WindowSight` in their environment.
  void setWindowSeen(bool seen);
  bool windowSeen() const;

  // Rebuilds what changed, lays out and commits; a no-op when nothing changed.
  void update();
  bool needsUpdate() const;
  // Advances animations, timers and timelines to the clock's now, then updates.
  void tick();
  bool wantsFrame() const;
  std::optional<platform::Clock::MonoTime> nextDeadline() const;

  void render(cairo_t* cr, double scale = 1.0);
  // Repaints only what changed since the last render (or render whole when that is not
  // known), into a surface that still holds the last render's pixels at the same scale.
  void renderChanged(cairo_t* cr, double scale = 1.0);
  // Whether something was drawn differently since the last render().
  bool needsDisplay() const;

  bool pointer(const PointerEvent& e);
  bool scroll(const ScrollEvent& e);
  bool key(const KeyEvent& e);
  bool drag(const DragEvent& e);
  // Called for every scroll before the tree sees it; true swallows it.
  void setScrollMonitor(std::function<bool(const ScrollEvent&)> monitor);
  // Keys nobody in the tree took.
  void setKeyFallback(std::function<bool(const KeyEvent&)> fallback);
  // A text field has the focus and holds text (its keys are the field's, not the window's).
  bool editingText() const;
  // An editable text field has the focus, empty or not.
  bool fieldHasFocus() const;
  // Nothing has the keyboard focus.
  void clearFocus();
  bool hasFocus() const;
  // Tab and Shift+Tab move the focus through the focusable views in reading order (a
  // window's key-view loop); off by default, so panels keep their own Tab.
  void setKeyViewLoop(bool on);

  std::vector<Rect> inputRegion() const;
  // The pointer's shape at a point of the host: the innermost `pointerCursor` over it.
  PointerCursor cursorAt(Point p) const;

  std::function<void()> onNeedsDisplay;
  std::function<void()> onNeedsUpdate;
  // A drag out of the window began (XDND on X11): call `done(accepted)` when it ends.
  std::function<void(DropPayload payload, std::function<void(bool accepted)> done)> onDragOut;

  // Inspection
  NodeRef root() const;
  std::vector<NodeRef> allNodes() const;
  std::string dump() const;
  // Rebuilds done (component bodies run) since the host was made.
  std::uint64_t bodyRuns() const;

  detail::HostCore& core() { return *core_; }

 private:
  std::shared_ptr<WindowSight> sight_;
  std::unique_ptr<detail::HostCore> core_;
};

}  // namespace halvo::ui
