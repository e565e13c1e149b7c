#pragma once
// Private: drag and drop between programs over the XDND protocol (version 5).
#include <functional>
#include <memory>

#include "platform/Panel.hpp"
#include "platform/x11/SelectionRead.hpp"
#include "platform/x11/XCore.hpp"

namespace halvo::platform::x11 {

// The receiving side, one per panel window: answers a source's enter, position, leave
// and drop messages and reads the dropped data. A drop is read as the source's answers
// arrive; `onDrag` hears it dropped once it is read whole, or exited when it could not be.
class XdndTarget {
 public:
  // `toPanel` turns root pixels into the panel's point and the program's point.
  XdndTarget(XCore& x, Window window, std::function<void(int rx, int ry, Point& local, Point& screen)> toPanel);
  ~XdndTarget();
  XdndTarget(const XdndTarget&) = delete;
  XdndTarget& operator=(const XdndTarget&) = delete;
  // True when the event was one of ours.
  bool handle(XEvent& ev, const std::function<bool(const DragEvent&)>& onDrag);
  bool reading() const { return drop_ != nullptr; }

 private:
  struct Drop;
  void reset();
  void status(bool accept);
  void readNext();
  void endDrop(bool read);
  void readAhead();

  XCore& x_;
  Window window_;
  Window requestor_ = None;  // ours, selecting property changes for pieces of INCR answers
  std::unique_ptr<Drop> drop_;
  // The file list read while the drag hovers, ahead of its drop, and the read in flight.
  std::unique_ptr<SelectionRead> ahead_;
  std::optional<DropPayload> hovering_;
  std::function<bool(const DragEvent&)> onHover_;
  std::function<void(int, int, Point&, Point&)> toPanel_;
  Window source_ = None;
  std::vector<Atom> offered_;
  std::vector<std::string> types_;
  bool entered_ = false;
  Point lastLocal_, lastScreen_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

std::unique_ptr<DragSource> makeDragSource(XCore& x);

}  // namespace halvo::platform::x11
