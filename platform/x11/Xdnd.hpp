#pragma once
// Private: drag and drop between programs over the XDND protocol (version 5).
#include <functional>
#include <memory>

#include "platform/Panel.hpp"
#include "platform/x11/XCore.hpp"

namespace halvo::platform::x11 {

// The receiving side, one per panel window: answers a source's enter, position, leave
// and drop messages and reads the dropped data.
class XdndTarget {
 public:
  // `toPanel` turns root pixels into the panel's point and the program's point.
  XdndTarget(XCore& x, Window window, std::function<void(int rx, int ry, Point& local, Point& screen)> toPanel);
  // True when the event was one of ours.
  bool handle(XEvent& ev, const std::function<bool(const DragEvent&)>& onDrag);

 private:
  void reset();
  void status(bool accept);
  DropPayload read(Time time);

  XCore& x_;
  Window window_;
  std::function<void(int, int, Point&, Point&)> toPanel_;
  Window source_ = None;
  std::vector<Atom> offered_;
  std::vector<std::string> types_;
  bool entered_ = false;
  Point lastLocal_, lastScreen_;
};

std::unique_ptr<DragSource> makeDragSource(XCore& x);

}  // namespace halvo::platform::x11
