#pragma once
// Test harness: mounts a view on a ManualClock, finds nodes, drives input and time,
// samples pixels and writes PNGs. Time only moves when the test advances it.
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Clock.hpp"
#include "platform/Pasteboard.hpp"
#include "platform/RunLoop.hpp"
#include "ui/DrawnText.hpp"
#include "ui/Host.hpp"

namespace halvo::ui::test {

struct Query {
  std::function<bool(const detail::Node&)> match;
  std::string description;
  // Either query.
  Query operator|(const Query& o) const;
};
Query byText(std::string text);
Query byTextContaining(std::string part);
Query byLabel(std::string label);
Query byId(ViewId id);
Query byTypeName(std::string name);  // the view's type name without namespaces
bool isType(const detail::Node& n, const std::type_info& t);
template <class T>
Query byType() {
  return Query{[](const detail::Node& n) { return isType(n, typeid(T)); }, typeid(T).name()};
}

// Runs posted work when the test lets it (settle), never by itself.
class ManualExecutor final : public platform::Executor {
 public:
  void post(std::function<void()> work) override { queue_.push_back(std::move(work)); }
  bool runAll();
  bool empty() const { return queue_.empty(); }

 private:
  std::deque<std::function<void()>> queue_;
};

class Harness {
 public:
  explicit Harness(View root, Size size = {880, 300}, EnvValues env = {});
  ~Harness();

  platform::ManualClock& clock() { return clock_; }
  // The pasteboard text fields use (unless the environment brought its own).
  platform::MemoryPasteboard& pasteboard() { return *pasteboard_; }
  Host& host() { return *host_; }

  // Runs pending updates and the work they post until nothing is left.
  void settle();
  // Moves time forward in frames of 1/60 s, running timers, tasks and animations.
  void advance(double seconds);

  NodeRef find(const Query& q) const;  // empty when nothing matches
  std::vector<NodeRef> findAll(const Query& q) const;
  bool exists(const Query& q) const { return static_cast<bool>(find(q)); }
  NodeRef get(const Query& q) const;   // fails the test when nothing matches

  void tap(const Query& q, int clickCount = 1);
  void tapAt(Point p, int clickCount = 1);
  // A press and release of the secondary button.
  void secondaryTap(const Query& q);
  void press(const Query& q);          // down, stays down
  void pressAt(Point p);
  void moveTo(Point p);                // pointer move (with or without a press)
  void release();                      // up where the pointer is
  void hover(const Query& q);
  void unhover();
  void drag(const Query& q, double dx, double dy, int steps = 5);
  void scroll(const Query& q, double dx, double dy);
  void type(const std::string& text);
  void key(Key k, unsigned modifiers = 0);
  void key(const KeyEvent& e);
  // Whether the view under the point took the drag.
  bool dragFiles(const Query& q, DragEvent::Kind kind, DropPayload payload);
  // The payload of a drag out of the window that began and is not finished yet.
  const std::optional<DropPayload>& dragOut() const { return dragOut_; }
  void finishDragOut(bool accepted);

  // Straight RGBA (0…1) at a point, rendering first when needed.
  Color pixel(double x, double y);
  bool writePNG(const std::string& path);
  // Every text as a fresh render draws it (surface points), in drawing order.
  std::vector<DrawnText> drawnTexts();
  // The drawn text that reads exactly `text`; none unless it is drawn exactly once.
  std::optional<DrawnText> drawn(const std::string& text);
  std::string tree() const { return host_->dump(); }

 private:
  void renderIfNeeded();
  platform::ManualClock clock_;
  std::shared_ptr<platform::MemoryPasteboard> pasteboard_ = std::make_shared<platform::MemoryPasteboard>();
  ManualExecutor executor_;
  std::unique_ptr<Host> host_;
  Point pointer_{-1, -1};
  bool down_ = false;
  struct Surface;
  std::unique_ptr<Surface> surface_;
  bool stale_ = true;
  std::optional<DropPayload> dragOut_;
  std::function<void(bool)> dragOutDone_;
};

}  // namespace halvo::ui::test
