// Moves other programs' windows: through _NET_MOVERESIZE_WINDOW (source 2, static gravity)
// when a window manager says it runs, else by configuring the client itself. Frames are the
// outer ones, _NET_FRAME_EXTENTS included; BadWindow is the window gone. The off-loop
// mover has a connection of its own, so a manager that never answers holds up only the
// worker that moves, never the loop.
#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "platform/x11/Backends.hpp"

namespace halvo::platform::x11 {
namespace {

struct Extents {
  long left = 0, right = 0, top = 0, bottom = 0;
};

// What a mover needs of its connection: the main one's core, or a connection of its own.
struct MoverLink {
  Display* dpy = nullptr;
  Window root = 0;
  std::function<Atom(const char*)> atom;
  std::function<ScreenCoordinates()> coords;
  double scale = 1;
};

class X11WindowMover final : public WindowMover {
 public:
  explicit X11WindowMover(MoverLink link, Display* owned = nullptr) : x_(std::move(link)), owned_(owned) {}
  ~X11WindowMover() override {
    if (owned_) XCloseDisplay(owned_);
  }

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
    return x_.coords().toUp((rx - e.left) / s, (ry - e.top) / s, (a.width + e.left + e.right) / s,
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
    if (!XGetWindowAttributes(x_.dpy, w, &a) || trap.sync() != 0) return {WindowMove::Kind::gone, {}, {}};
    const Extents e = extentsOf(w);
    const double s = x_.scale;
    const Point corner = x_.coords().topLeftDown(frame);
    const long askedWidth = std::max<long>(std::lround(frame.width() * s) - e.left - e.right, 1);
    const long askedHeight = std::max<long>(std::lround(frame.height() * s) - e.top - e.bottom, 1);
    long width = askedWidth, height = askedHeight;
    std::string sizeKept;
    XSizeHints hints{};
    long supplied = 0;
    if (XGetWMNormalHints(x_.dpy, w, &hints, &supplied)) {
      if ((hints.flags & PMaxSize) && hints.max_width > 0 && hints.max_height > 0) {
        width = std::min<long>(width, hints.max_width);
        height = std::min<long>(height, hints.max_height);
      }
      if (hints.flags & PMinSize) {
        width = std::max<long>(width, hints.min_width);
        height = std::max<long>(height, hints.min_height);
      }
      const bool fixed = (hints.flags & PMinSize) && (hints.flags & PMaxSize) && hints.min_width == hints.max_width &&
                         hints.min_height == hints.max_height;
      if (width != askedWidth || height != askedHeight)
        sizeKept = fixed ? "the window cannot be resized"
                   : width > askedWidth || height > askedHeight ? "the window cannot be that small"
                                                                : "the window cannot be that large";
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
    if (code == BadWindow) return {WindowMove::Kind::gone, {}, {}};
    if (code != 0) {
      std::string why = "X error ";
      why.append(std::to_string(code));
      return {WindowMove::Kind::failed, why, {}};
    }
    return {WindowMove::Kind::moved, {}, sizeKept};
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

  MoverLink x_;
  Display* owned_;
};

}  // namespace

std::unique_ptr<WindowMover> makeWindowMover(XCore& x) {
  return std::make_unique<X11WindowMover>(
      MoverLink{x.dpy, x.root, [&x](const char* name) { return x.atom(name); }, [&x] { return x.coords; }, x.scale});
}

std::unique_ptr<WindowMover> makeOffLoopWindowMover(Display* own, double scale, std::shared_ptr<SharedCoordinates> coords) {
  // The mover is used by one worker at a time, so its atom cache needs no lock.
  auto atoms = std::make_shared<std::unordered_map<std::string, Atom>>();
  MoverLink link{own, DefaultRootWindow(own),
                 [own, atoms](const char* name) {
                   auto [it, fresh] = atoms->try_emplace(name, Atom(0));
                   if (fresh) it->second = XInternAtom(own, name, False);
                   return it->second;
                 },
                 [coords] { return coords->get(); }, scale};
  return std::make_unique<X11WindowMover>(std::move(link), own);
}

}  // namespace halvo::platform::x11
