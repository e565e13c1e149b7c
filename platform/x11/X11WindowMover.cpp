// Moves other programs' windows: through _NET_MOVERESIZE_WINDOW (source 2, static gravity)
// when a window manager says it runs, else by configuring the client itself. Frames are the
// outer ones, _NET_FRAME_EXTENTS included; BadWindow is the window gone.
#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cmath>

#include "platform/x11/Backends.hpp"

namespace halvo::platform::x11 {
namespace {

struct Extents {
  long left = 0, right = 0, top = 0, bottom = 0;
};

class X11WindowMover final : public WindowMover {
 public:
  explicit X11WindowMover(XCore& x) : x_(x) {}

  std::optional<Rect> frameOf(std::uint64_t window) const override {
    ErrorTrap trap(x_.dpy);
    XWindowAttributes a;
    if (!XGetWindowAttributes(x_.dpy, Window(window), &a)) return std::nullopt;
    int rx = 0, ry = 0;
    Window child;
    XTranslateCoordinates(x_.dpy, Window(window), x_.root, 0, 0, &rx, &ry, &child);
    if (trap.sync() != 0) return std::nullopt;
    const Extents e = extentsOf(Window(window));
    const double s = x_.scale;
    return x_.coords.toUp((rx - e.left) / s, (ry - e.top) / s, (a.width + e.left + e.right) / s,
                          (a.height + e.top + e.bottom) / s);
  }

  bool isResizable(std::uint64_t window) const override {
    ErrorTrap trap(x_.dpy);
    XSizeHints hints{};
    long supplied = 0;
    if (!XGetWMNormalHints(x_.dpy, Window(window), &hints, &supplied)) return true;
    const bool bounded = (hints.flags & PMinSize) && (hints.flags & PMaxSize);
    return !(bounded && hints.min_width == hints.max_width && hints.min_height == hints.max_height);
  }

  WindowMove move(std::uint64_t window, Rect frame) override {
    ErrorTrap trap(x_.dpy);
    const Window w = Window(window);
    XWindowAttributes a;
    if (!XGetWindowAttributes(x_.dpy, w, &a) || trap.sync() != 0) return {WindowMove::Kind::gone, {}};
    const Extents e = extentsOf(w);
    const double s = x_.scale;
    const Point corner = x_.coords.topLeftDown(frame);
    long width = std::lround(frame.width() * s) - e.left - e.right;
    long height = std::lround(frame.height() * s) - e.top - e.bottom;
    XSizeHints hints{};
    long supplied = 0;
    if (XGetWMNormalHints(x_.dpy, w, &hints, &supplied) && (hints.flags & PMinSize)) {
      width = std::max<long>(width, hints.min_width);
      height = std::max<long>(height, hints.min_height);
    }
    width = std::max<long>(width, 1);
    height = std::max<long>(height, 1);
    // Static gravity: the numbers are where the client's own corner goes.
    const long cx = std::lround(corner.x * s) + e.left, cy = std::lround(corner.y * s) + e.top;
    if (managed()) {
      XEvent ev{};
      ev.xclient.type = ClientMessage;
      ev.xclient.window = w;
      ev.xclient.message_type = x_.atom("_NET_MOVERESIZE_WINDOW");
      ev.xclient.format = 32;
      constexpr long staticGravity = 10, allFour = 0xF << 8, fromPager = 2L << 12;
      ev.xclient.data.l[0] = staticGravity | allFour | fromPager;
      ev.xclient.data.l[1] = cx, ev.xclient.data.l[2] = cy;
      ev.xclient.data.l[3] = width, ev.xclient.data.l[4] = height;
      XSendEvent(x_.dpy, x_.root, False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
    } else {
      XMoveResizeWindow(x_.dpy, w, int(cx), int(cy), unsigned(width), unsigned(height));
    }
    const int code = trap.sync();
    if (code == BadWindow) return {WindowMove::Kind::gone, {}};
    if (code != 0) {
      std::string why = "X error ";
      why.append(std::to_string(code));
      return {WindowMove::Kind::failed, why};
    }
    return {};
  }

 private:
  // A window manager that names its check window, and that window exists.
  bool managed() const {
    Property p = readProperty(x_.dpy, x_.root, x_.atom("_NET_SUPPORTING_WM_CHECK"));
    auto v = p.longs();
    if (v.empty()) return false;
    ErrorTrap trap(x_.dpy);
    XWindowAttributes a;
    return XGetWindowAttributes(x_.dpy, Window(v[0]), &a) && trap.sync() == 0;
  }

  Extents extentsOf(Window w) const {
    Property p = readProperty(x_.dpy, w, x_.atom("_NET_FRAME_EXTENTS"));
    auto v = p.longs();
    if (v.size() < 4) return {};
    // Decorations wider than any screen are not decorations.
    auto sane = [](long n) { return n >= 0 && n < 4096 ? n : 0L; };
    return {sane(v[0]), sane(v[1]), sane(v[2]), sane(v[3])};
  }

  XCore& x_;
};

}  // namespace

std::unique_ptr<WindowMover> makeWindowMover(XCore& x) { return std::make_unique<X11WindowMover>(x); }

}  // namespace halvo::platform::x11
