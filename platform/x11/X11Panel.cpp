// Panels as X windows: override-redirect (or dock-typed) windows above everything, on
// every desktop, ARGB when a compositor runs, clipped to the drawn island otherwise;
// clicks only inside the input region (XFixes), pointer input through XInput2.
#include <X11/XKBlib.h>
#include <X11/cursorfont.h>
#include <X11/Xatom.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/shape.h>
#include <X11/keysym.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "platform/KeyCodes.hpp"
#include "platform/Log.hpp"
#include "platform/x11/AlphaShape.hpp"
#include "platform/x11/Backends.hpp"
#include "platform/x11/Xdnd.hpp"

namespace halvo::platform::x11 {

std::uint32_t flagsFromState(unsigned state) {
  std::uint32_t f = 0;
  if (state & ShiftMask) f |= ModifierFlag::shift;
  if (state & LockMask) f |= ModifierFlag::capsLock;
  if (state & ControlMask) f |= ModifierFlag::control;
  if (state & Mod1Mask) f |= ModifierFlag::option;
  if (state & Mod4Mask) f |= ModifierFlag::command;
  return f;
}

unsigned stateFromHotKeyModifiers(std::uint32_t m) {
  unsigned s = 0;
  if (m & HotKeyModifier::shift) s |= ShiftMask;
  if (m & HotKeyModifier::control) s |= ControlMask;
  if (m & HotKeyModifier::option) s |= Mod1Mask;
  if (m & HotKeyModifier::command) s |= Mod4Mask;
  return s;
}

namespace {

constexpr double kLinePoints = 16;  // one wheel notch

// Text a keysym stands for without modifiers: Latin-1, Unicode keysyms and the control
// keys' own characters.
std::string keysymText(KeySym k) {
  if ((k >= 0x20 && k <= 0x7e) || (k >= 0xa0 && k <= 0xff)) return encodeUtf8(char32_t(k));
  if (k >= 0x01000100 && k <= 0x0110ffff) return encodeUtf8(char32_t(k - 0x01000000));
  switch (k) {
    case 0xff0d: case 0xff8d: return "\r";
    case 0xff09: return "\t";
    case 0xff1b: return "\x1b";
    case 0xff08: return "\x7f";
    default: break;
  }
  if (k >= 0xffb0 && k <= 0xffb9) return std::string(1, char('0' + (k - 0xffb0)));
  return {};
}

struct ScrollAxis {
  int number;
  bool vertical;
  double increment;
};

// Override-redirect panels stand above every window, as a high window level does, yet no
// window manager keeps them there: one that raises a frame (the settings window's when it is
// activated, or another program's) puts it over them. So they are raised again, in the order
// they stand in, whenever a managed window is mapped or restacked over them, and when one of
// ours is brought forward. Another program's override-redirect windows (its menus) are left
// above.
class PanelLevel {
 public:
  explicit PanelLevel(XCore& x) : x_(x) {
    x_.addRootMask(SubstructureNotifyMask);
    handler_ = x_.addGlobalHandler([this](XEvent& ev) { onEvent(ev); });
  }
  ~PanelLevel() {
    *alive_ = false;
    x_.removeGlobalHandler(handler_);
  }
  PanelLevel(const PanelLevel&) = delete;
  PanelLevel& operator=(const PanelLevel&) = delete;

  // `over`: a normal window that stands above the panels (abovePanels).
  void add(Window w, bool over = false) { (over ? overs_ : panels_).insert(w); }
  void remove(Window w) {
    panels_.erase(w);
    overs_.erase(w);
    shown_.erase(w);
  }
  void shown(Window w, bool on) {
    if (!panels_.contains(w) && !overs_.contains(w)) return;
    if (on) shown_.insert(w);
    else shown_.erase(w);
  }

  // The shown panels on top, and over them only the windows that stand above them, each
  // in the order they stand in; nothing is moved while that already holds.
  void raise() {
    if (std::none_of(shown_.begin(), shown_.end(), [this](Window w) { return panels_.contains(w); })) return;
    Window rootBack = None, parent = None, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(x_.dpy, x_.root, &rootBack, &parent, &children, &n)) return;
    // A window manager stands a normal window in a frame of its own: the frame is the root's
    // child that stacks, so a window above the panels is raised as its frame.
    std::set<Window> overTops;
    for (Window w : shown_)
      if (overs_.contains(w)) overTops.insert(topLevelOf(w));
    std::vector<Window> panels, overs;
    for (unsigned i = 0; i < n; ++i) {
      if (shown_.contains(children[i]) && panels_.contains(children[i])) panels.push_back(children[i]);
      else if (overTops.contains(children[i])) overs.push_back(children[i]);
    }
    std::vector<Window> wanted = panels;
    if (!panels.empty()) wanted.insert(wanted.end(), overs.begin(), overs.end());
    const bool holds = wanted.size() <= n && std::equal(wanted.begin(), wanted.end(), children + (n - wanted.size()));
    if (children) XFree(children);
    if (holds) return;
    for (Window w : wanted) XRaiseWindow(x_.dpy, w);
    x_.flush();
  }

 private:
  // The root's child that holds `w`: itself, or the frame a window manager put it in.
  Window topLevelOf(Window w) const {
    ErrorTrap trap(x_.dpy);
    for (int depth = 0; depth < 16; ++depth) {
      Window r = None, parent = None, *children = nullptr;
      unsigned n = 0;
      if (!XQueryTree(x_.dpy, w, &r, &parent, &children, &n)) return w;
      if (children) XFree(children);
      if (parent == None || parent == x_.root) return w;
      w = parent;
    }
    return w;
  }

  void onEvent(XEvent& ev) {
    Window w = None;
    bool overrideRedirect = true;
    if (ev.type == MapNotify && ev.xmap.event == x_.root) {
      w = ev.xmap.window;
      overrideRedirect = ev.xmap.override_redirect;
    } else if (ev.type == ConfigureNotify && ev.xconfigure.event == x_.root) {
      w = ev.xconfigure.window;
      overrideRedirect = ev.xconfigure.override_redirect;
    } else {
      return;
    }
    if (overrideRedirect || panels_.contains(w) || overs_.contains(w) || shown_.empty() || posted_) return;
    // One look for all the events of a batch (a window dragged sends many).
    posted_ = true;
    x_.loop.post([this, alive = alive_] {
      if (!*alive) return;
      posted_ = false;
      raise();
    });
  }

  XCore& x_;
  int handler_ = 0;
  std::set<Window> panels_, overs_, shown_;
  bool posted_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class X11Panel final : public Panel {
 public:
  X11Panel(XCore& x, const PanelOptions& o, bool managed, std::shared_ptr<PanelLevel> level)
      : x_(x), frame_(o.frame), normal_(o.normalWindow), level_(std::move(level)) {
    if (normal_) managed = false;
    // A normal window is opaque: its ground fills it, and the window manager frames it.
    argb_ = !normal_ && x_.argbVisual && x_.compositing();
    Visual* visual = argb_ ? x_.argbVisual : DefaultVisual(x_.dpy, x_.screen);
    depth_ = argb_ ? 32 : DefaultDepth(x_.dpy, x_.screen);
    XSetWindowAttributes a{};
    a.override_redirect = managed || normal_ ? False : True;
    a.background_pixel = 0;
    a.border_pixel = 0;
    // A resize keeps what is drawn where it is on the screen until the next picture: the
    // island stays put while its window grows or shrinks around it.
    a.bit_gravity = StaticGravity;
    a.colormap = argb_ ? x_.argbColormap : DefaultColormap(x_.dpy, x_.screen);
    // Visibility for every kind: a panel covered, or moved off the screens (clipped away by
    // the root), cannot be seen.
    long mask = ExposureMask | StructureNotifyMask | FocusChangeMask | KeyPressMask | KeyReleaseMask | VisibilityChangeMask;
    if (normal_) mask |= PropertyChangeMask;
    if (x_.xiOpcode < 0) mask |= ButtonPressMask | ButtonReleaseMask | PointerMotionMask | EnterWindowMask | LeaveWindowMask;
    a.event_mask = mask;
    auto r = pixelRect(frame_);
    win_ = XCreateWindow(x_.dpy, x_.root, r.x, r.y, unsigned(std::max(1, r.width)), unsigned(std::max(1, r.height)),
                         0, depth_, InputOutput, visual,
                         CWOverrideRedirect | CWBackPixel | CWBorderPixel | CWBitGravity | CWColormap | CWEventMask, &a);
    gc_ = XCreateGC(x_.dpy, win_, 0, nullptr);
    visual_ = visual;

    XClassHint cls{const_cast<char*>("halvo"), const_cast<char*>("Halvo")};
    XSetClassHint(x_.dpy, win_, &cls);
    XStoreName(x_.dpy, win_, o.name.c_str());
    XWMHints hints{};
    hints.flags = InputHint;
    hints.input = normal_ ? True : False;  // a panel never takes focus from the window manager
    XSetWMHints(x_.dpy, win_, &hints);
    if (normal_) {
      Atom type = x_.atom("_NET_WM_WINDOW_TYPE_NORMAL");
      XChangeProperty(x_.dpy, win_, x_.atom("_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(&type), 1);
      Atom protocols[] = {x_.atom("WM_DELETE_WINDOW")};
      XSetWMProtocols(x_.dpy, win_, protocols, 1);
      XChangeProperty(x_.dpy, win_, x_.atom("_NET_WM_NAME"), x_.atom("UTF8_STRING"), 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(o.name.data()), int(o.name.size()));
      if (XSizeHints* size = XAllocSizeHints()) {
        size->flags = PMinSize | PPosition | PSize;
        size->x = r.x;
        size->y = r.y;
        size->width = std::max(1, r.width);
        size->height = std::max(1, r.height);
        size->min_width = int(std::lround(o.minimumSize.width * x_.scale));
        size->min_height = int(std::lround(o.minimumSize.height * x_.scale));
        XSetWMNormalHints(x_.dpy, win_, size);
        XFree(size);
      }
    }
    long pid = long(getpid());
    XChangeProperty(x_.dpy, win_, x_.atom("_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&pid), 1);
    if (managed) {
      Atom type = x_.atom("_NET_WM_WINDOW_TYPE_DOCK");
      XChangeProperty(x_.dpy, win_, x_.atom("_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(&type), 1);
      Atom state[] = {x_.atom("_NET_WM_STATE_ABOVE"), x_.atom("_NET_WM_STATE_STICKY"),
                      x_.atom("_NET_WM_STATE_SKIP_TASKBAR"), x_.atom("_NET_WM_STATE_SKIP_PAGER")};
      XChangeProperty(x_.dpy, win_, x_.atom("_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(state), 4);
      long all = 0xFFFFFFFF;
      XChangeProperty(x_.dpy, win_, x_.atom("_NET_WM_DESKTOP"), XA_CARDINAL, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(&all), 1);
      long motif[5] = {2, 0, 0, 0, 0};  // decorations: none
      Atom m = x_.atom("_MOTIF_WM_HINTS");
      XChangeProperty(x_.dpy, win_, m, m, 32, PropModeReplace, reinterpret_cast<unsigned char*>(motif), 5);
    }

    if (x_.xiOpcode >= 0) {
      unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
      XIEventMask em{XIAllMasterDevices, int(sizeof bits), bits};
      for (int e : {XI_Motion, XI_ButtonPress, XI_ButtonRelease, XI_Enter, XI_Leave}) XISetMask(bits, e);
      XISelectEvents(x_.dpy, win_, &em, 1);
    }
    if (XIM im = x_.inputMethod())
      ic_ = XCreateIC(im, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow, win_, XNFocusWindow,
                      win_, nullptr);
    XkbSetDetectableAutoRepeat(x_.dpy, True, nullptr);
    dnd_ = std::make_unique<XdndTarget>(x_, win_, [this](int rx, int ry, Point& local, Point& screen) {
      int wx = 0, wy = 0;
      Window child;
      XTranslateCoordinates(x_.dpy, x_.root, win_, rx, ry, &wx, &wy, &child);
      local = this->local(wx, wy);
      screen = global(rx, ry);
    });
    x_.setWindowHandler(win_, [this](XEvent& ev) { onEvent(ev); });
    // A dock window's level is the window manager's to keep; a normal one has none.
    if (level_ && !managed && !normal_) level_->add(win_);
    if (level_ && normal_ && o.abovePanels) level_->add(win_, true);
    x_.flush();
  }

  ~X11Panel() override {
    if (level_) level_->remove(win_);
    x_.removeWindowHandler(win_);
    if (ic_) XDestroyIC(ic_);
    if (openHand_ != None) XFreeCursor(x_.dpy, openHand_);
    XFreeGC(x_.dpy, gc_);
    XDestroyWindow(x_.dpy, win_);
    x_.flush();
  }

  Rect frame() const override { return frame_; }

  void setFrame(const Rect& f) override {
    if (f == frame_) return;
    const auto before = pixelRect(frame_);
    frame_ = f;
    auto r = pixelRect(f);
    // The window's shape is kept in its own coordinates: moved with the window's corner it
    // would cut the last picture somewhere else (or off the window) until the next one, so
    // it is moved back to where that picture is on the screen.
    if (shaped() && !shape_.empty() && (r.x != before.x || r.y != before.y)) {
      const int dx = before.x - r.x, dy = before.y - r.y;
      XShapeOffsetShape(x_.dpy, win_, ShapeBounding, dx, dy);
      for (auto& s : shape_) s.x += dx, s.y += dy;
    }
    XMoveResizeWindow(x_.dpy, win_, r.x, r.y, unsigned(std::max(1, r.width)), unsigned(std::max(1, r.height)));
    x_.flush();
  }

  void orderFront() override {
    XMapRaised(x_.dpy, win_);
    visible_ = true;
    if (level_) {
      level_->shown(win_, true);
      level_->raise();  // a normal window of ours brought forward stays under the panels
    }
    x_.flush();
    setSeen();
  }

  // Mapped (from the icon too), raised, and the active window: asked of the window
  // manager as an application (source 1); with none the window takes the focus itself.
  void activate() override {
    // A normal window comes to the desktop the user is on; the user is not taken to its.
    if (normal_) toCurrentDesktop();
    XMapRaised(x_.dpy, win_);
    visible_ = true;
    if (level_) {
      level_->shown(win_, true);
      level_->raise();
    }
    if (x_.windowManagerRuns()) {
      x_.askWindowManager(win_, "_NET_ACTIVE_WINDOW", {1, CurrentTime});
      x_.flush();
    } else {
      makeKey();
    }
    setSeen();
  }

  // An unmapped window carries its desktop for the window manager to read when it maps
  // it; a mapped one is moved by asking the window manager.
  void toCurrentDesktop() {
    const auto current = readProperty(x_.dpy, x_.root, x_.atom("_NET_CURRENT_DESKTOP")).longs();
    if (current.empty()) return;
    long desktop = current.front();
    if (visible_ && x_.windowManagerRuns()) {
      x_.askWindowManager(win_, "_NET_WM_DESKTOP", {desktop, 1});
    } else {
      XChangeProperty(x_.dpy, win_, x_.atom("_NET_WM_DESKTOP"), XA_CARDINAL, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(&desktop), 1);
    }
  }

  void minimize() override {
    if (!visible_) return;
    XIconifyWindow(x_.dpy, win_, x_.screen);  // WM_CHANGE_STATE to the window manager
    x_.flush();
  }

  void zoom() override {
    const long toggle = 2;
    x_.askWindowManager(win_, "_NET_WM_STATE",
                        {toggle, long(x_.atom("_NET_WM_STATE_MAXIMIZED_VERT")),
                         long(x_.atom("_NET_WM_STATE_MAXIMIZED_HORZ")), 1});
    x_.flush();
  }

  void startMove(Point screenLocation) override {
    Point down = x_.coords.toDown(screenLocation);
    XUngrabPointer(x_.dpy, CurrentTime);  // the window manager takes the pointer from here
    const long move = 8, leftButton = 1, fromApplication = 1;
    x_.askWindowManager(win_, "_NET_WM_MOVERESIZE",
                        {long(std::lround(down.x * x_.scale)), long(std::lround(down.y * x_.scale)), move, leftButton,
                         fromApplication});
    x_.flush();
  }

  bool canBeSeen() const override { return visible_ && !iconic_ && !obscured_; }
  bool isMinimized() const override { return iconic_; }

  void orderOut() override {
    if (key_) resignKey();
    XUnmapWindow(x_.dpy, win_);
    visible_ = false;
    if (level_) level_->shown(win_, false);
    x_.flush();
    setSeen();
  }

  bool isVisible() const override { return visible_; }

  void makeKey() override {
    if (key_) return;
    Window focus;
    int revert;
    XGetInputFocus(x_.dpy, &focus, &revert);
    if (focus != win_) previousFocus_ = focus;
    ErrorTrap trap(x_.dpy);
    XSetInputFocus(x_.dpy, win_, RevertToPointerRoot, CurrentTime);
    if (trap.sync()) {
      Log::info("Panel", "could not take the keyboard (the panel is not shown)");
      return;
    }
    setKey(true);
    if (ic_) XSetICFocus(ic_);
    x_.flush();  // the trap's round trip may have read events: they still get dispatched
  }

  void resignKey() override {
    if (!key_) return;
    ErrorTrap trap(x_.dpy);
    // Focus given to another window meanwhile (a terminal brought forward to type an
    // answer into) stays there; only the panel's own focus goes back.
    Window focus = None;
    int revert = 0;
    XGetInputFocus(x_.dpy, &focus, &revert);
    if (focus == win_) {
      Window back = previousFocus_ > PointerRoot ? previousFocus_ : Window(PointerRoot);
      XSetInputFocus(x_.dpy, back, RevertToPointerRoot, CurrentTime);
      if (trap.sync()) XSetInputFocus(x_.dpy, PointerRoot, RevertToPointerRoot, CurrentTime);
    }
    previousFocus_ = None;
    if (ic_) XUnsetICFocus(ic_);
    setKey(false);
    x_.flush();
  }

  bool isKey() const override { return key_; }

  void setIgnoresMouseEvents(bool ignores) override {
    if (ignores == ignores_) return;
    ignores_ = ignores;
    applyInputRegion();
  }
  bool ignoresMouseEvents() const override { return ignores_; }

  void setInputRegion(std::vector<Rect> region) override {
    if (region == region_ && regionSet_) return;
    region_ = std::move(region);
    regionSet_ = true;
    applyInputRegion();
  }
  const std::vector<Rect>& inputRegion() const override { return region_; }

  bool transparent() const override { return argb_; }
  double backingScale() const override { return x_.scale; }
  std::uint64_t nativeId() const override { return win_; }

  void setCursor(PointerCursor cursor) override {
    if (cursor == cursor_) return;
    cursor_ = cursor;
    if (cursor == PointerCursor::arrow) {
      XUndefineCursor(x_.dpy, win_);
    } else {
      // The core cursor font's open hand; a cursor theme, when the server has one, draws it.
      if (openHand_ == None) openHand_ = XCreateFontCursor(x_.dpy, XC_hand1);
      XDefineCursor(x_.dpy, win_, openHand_);
    }
    x_.flush();
  }

  void present(const PixelImage& image, std::span<const Rect> damage) override {
    if (!image.data || image.width <= 0 || image.height <= 0) return;
    XImage* img = XCreateImage(x_.dpy, visual_, unsigned(depth_), ZPixmap, 0,
                               reinterpret_cast<char*>(const_cast<std::uint8_t*>(image.data)),
                               unsigned(image.width), unsigned(image.height), 32, image.stride);
    if (!img) return;
    img->byte_order = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;
    auto put = [&](int x, int y, int w, int h) {
      x = std::max(0, x);
      y = std::max(0, y);
      w = std::min(w, image.width - x);
      h = std::min(h, image.height - y);
      if (w > 0 && h > 0) XPutImage(x_.dpy, win_, gc_, img, x, y, x, y, unsigned(w), unsigned(h));
    };
    if (damage.empty()) {
      put(0, 0, image.width, image.height);
    } else {
      for (auto& d : damage) {
        int x0 = int(std::floor(d.minX() * x_.scale)), y0 = int(std::floor(d.minY() * x_.scale));
        int x1 = int(std::ceil(d.maxX() * x_.scale)), y1 = int(std::ceil(d.maxY() * x_.scale));
        put(x0, y0, x1 - x0, y1 - y0);
      }
    }
    img->data = nullptr;
    XDestroyImage(img);
    if (shaped()) {
      auto rects = drawnRects(image);
      if (rects != shape_) {
        shape_ = std::move(rects);
        std::vector<XRectangle> xr;
        for (auto& r : shape_)
          xr.push_back({short(r.x), short(r.y), static_cast<unsigned short>(r.width), static_cast<unsigned short>(r.height)});
        XShapeCombineRectangles(x_.dpy, win_, ShapeBounding, 0, 0, xr.data(), int(xr.size()), ShapeSet, YXBanded);
      }
    }
    x_.flush();
  }

 private:
  struct PixelBox {
    int x, y, width, height;
  };

  // Without a compositor the panel shows only its drawn pixels, by its window's shape.
  bool shaped() const { return !argb_ && !normal_ && x_.hasShape; }

  PixelBox pixelRect(const Rect& f) const {
    Point tl = x_.coords.topLeftDown(f);
    return {int(std::lround(tl.x * x_.scale)), int(std::lround(tl.y * x_.scale)),
            int(std::lround(f.width() * x_.scale)), int(std::lround(f.height() * x_.scale))};
  }

  void setSeen() {
    const bool now = canBeSeen();
    if (now == seen_) return;
    seen_ = now;
    if (onSeenChange) onSeenChange();
  }

  // Where the window manager put us, from the root's point of view.
  void frameMoved() {
    XWindowAttributes attrs{};
    if (!XGetWindowAttributes(x_.dpy, win_, &attrs)) return;
    int rx = 0, ry = 0;
    Window child;
    XTranslateCoordinates(x_.dpy, win_, x_.root, 0, 0, &rx, &ry, &child);
    Rect now = x_.coords.toUp(rx / x_.scale, ry / x_.scale, attrs.width / x_.scale, attrs.height / x_.scale);
    if (now == frame_) return;
    frame_ = now;
    if (onFrameChange) onFrameChange(now);
  }

  void readWMState() {
    Property p = readProperty(x_.dpy, win_, x_.atom("WM_STATE"));
    auto v = p.longs();
    iconic_ = !v.empty() && v[0] == IconicState;
    setSeen();
  }

  void setKey(bool k) {
    if (k == key_) return;
    key_ = k;
    if (onKeyChange) onKeyChange(k);
  }

  void applyInputRegion() {
    if (x_.xfixesEvent < 0) return;
    if (!regionSet_ && !ignores_) {  // never given one: the whole window
      XFixesSetWindowShapeRegion(x_.dpy, win_, ShapeInput, 0, 0, None);
      x_.flush();
      return;
    }
    std::vector<XRectangle> xr;
    if (!ignores_)
      for (auto& r : region_) {
        int x0 = int(std::floor(r.minX() * x_.scale)), y0 = int(std::floor(r.minY() * x_.scale));
        int x1 = int(std::ceil(r.maxX() * x_.scale)), y1 = int(std::ceil(r.maxY() * x_.scale));
        if (x1 > x0 && y1 > y0)
          xr.push_back({short(x0), short(y0), static_cast<unsigned short>(x1 - x0), static_cast<unsigned short>(y1 - y0)});
      }
    XserverRegion region = XFixesCreateRegion(x_.dpy, xr.data(), int(xr.size()));
    XFixesSetWindowShapeRegion(x_.dpy, win_, ShapeInput, 0, 0, region);
    XFixesDestroyRegion(x_.dpy, region);
    x_.flush();
  }

  Point local(double wx, double wy) const { return {wx / x_.scale, wy / x_.scale}; }
  Point global(double rx, double ry) const {
    return x_.coords.toUp(rx / x_.scale, ry / x_.scale);
  }

  PointerEvent pointerEvent(PointerPhase phase, double wx, double wy, double rx, double ry, unsigned state) {
    PointerEvent e;
    e.phase = phase;
    e.location = local(wx, wy);
    e.screenLocation = global(rx, ry);
    e.modifiers = flagsFromState(state);
    e.time = x_.loop.clock().now();
    return e;
  }

  void deliver(const PointerEvent& e) {
    if (onPointer) onPointer(e);
  }

  static MouseButton buttonOf(int b) {
    return b == 1 ? MouseButton::left : b == 3 ? MouseButton::right : b == 2 ? MouseButton::middle : MouseButton::other;
  }

  void wheel(int button, double wx, double wy, double rx, double ry, unsigned state) {
    ScrollEvent s;
    s.location = local(wx, wy);
    s.screenLocation = global(rx, ry);
    s.modifiers = flagsFromState(state);
    s.time = x_.loop.clock().now();
    if (button == 4) s.dy = kLinePoints;
    if (button == 5) s.dy = -kLinePoints;
    if (button == 6) s.dx = kLinePoints;
    if (button == 7) s.dx = -kLinePoints;
    if (onScroll) onScroll(s);
  }

  void press(int button, double wx, double wy, double rx, double ry, unsigned state) {
    auto e = pointerEvent(PointerPhase::down, wx, wy, rx, ry, state);
    e.button = buttonOf(button);
    e.clickCount = clicks_.press(e.button, e.location, e.time);
    lastClickCount_ = e.clickCount;
    buttonsDown_ |= 1u << button;
    deliver(e);
  }

  void release(int button, double wx, double wy, double rx, double ry, unsigned state) {
    auto e = pointerEvent(PointerPhase::up, wx, wy, rx, ry, state);
    e.button = buttonOf(button);
    e.clickCount = lastClickCount_;
    buttonsDown_ &= ~(1u << button);
    deliver(e);
  }

  void motion(double wx, double wy, double rx, double ry, unsigned state) {
    auto e = pointerEvent(buttonsDown_ ? PointerPhase::dragged : PointerPhase::moved, wx, wy, rx, ry, state);
    if (buttonsDown_ & (1u << 3)) e.button = MouseButton::right;
    deliver(e);
  }

  const std::vector<ScrollAxis>& axesOf(int device) {
    auto it = axes_.find(device);
    if (it != axes_.end()) return it->second;
    std::vector<ScrollAxis> axes;
    int n = 0;
    if (XIDeviceInfo* info = XIQueryDevice(x_.dpy, device, &n)) {
      for (int i = 0; i < n; ++i)
        for (int c = 0; c < info[i].num_classes; ++c)
          if (info[i].classes[c]->type == XIScrollClass) {
            auto* sc = reinterpret_cast<XIScrollClassInfo*>(info[i].classes[c]);
            axes.push_back({sc->number, sc->scroll_type == XIScrollTypeVertical,
                            sc->increment != 0 ? sc->increment : 1});
          }
      XIFreeDeviceInfo(info);
    }
    return axes_[device] = axes;
  }

  // Whether libinput reverses this device's scrolling ("natural scrolling"), read once.
  bool naturalScrolling(int device) {
    auto it = natural_.find(device);
    if (it != natural_.end()) return it->second;
    bool on = false;
    Atom prop = XInternAtom(x_.dpy, "libinput Natural Scrolling Enabled", True);
    if (prop != None) {
      Atom type = None;
      int format = 0;
      unsigned long count = 0, after = 0;
      unsigned char* data = nullptr;
      if (XIGetProperty(x_.dpy, device, prop, 0, 1, False, XA_INTEGER, &type, &format, &count, &after, &data) ==
              Success &&
          data) {
        on = format == 8 && count >= 1 && data[0] != 0;
        XFree(data);
      }
    }
    return natural_[device] = on;
  }

  // Smooth scrolling arrives as valuator changes of the device's scroll axes.
  bool smoothScroll(XIDeviceEvent* d) {
    auto& axes = axesOf(d->sourceid);
    if (axes.empty()) return false;
    double dx = 0, dy = 0;
    bool any = false;
    double* values = d->valuators.values;
    for (int i = 0; i < d->valuators.mask_len * 8; ++i) {
      if (!XIMaskIsSet(d->valuators.mask, i)) continue;
      double v = *values++;
      for (auto& a : axes) {
        if (a.number != i) continue;
        auto key = std::pair(d->sourceid, i);
        auto last = lastValuator_.find(key);
        if (last != lastValuator_.end()) {
          double delta = (v - last->second) / a.increment * kLinePoints;
          (a.vertical ? dy : dx) -= delta;
          any = any || delta != 0;
        }
        lastValuator_[key] = v;
      }
    }
    if (!any) return false;
    ScrollEvent s;
    s.location = local(d->event_x, d->event_y);
    s.screenLocation = global(d->root_x, d->root_y);
    s.dx = dx;
    s.dy = dy;
    s.precise = true;
    s.naturalScrolling = naturalScrolling(d->sourceid);
    s.modifiers = flagsFromState(unsigned(d->mods.effective));
    s.time = x_.loop.clock().now();
    if (onScroll) onScroll(s);
    return true;
  }

  void key(XKeyEvent& k) {
    KeyEvent e;
    e.down = k.type == KeyPress;
    e.nativeKeyCode = k.keycode;
    e.modifiers = flagsFromState(k.state);
    e.time = x_.loop.clock().now();
    KeySym sym = XkbKeycodeToKeysym(x_.dpy, KeyCode(k.keycode), 0, 0);
    // Modifier keys only change the flags of the keys that follow, as on the platform.
    if ((sym >= 0xffe1 && sym <= 0xffee) || (sym >= 0xfe01 && sym <= 0xfe13) || sym == 0xff7f) {
      // The event's state is the one before this key: add or take away the key's own bit.
      std::uint32_t bit = 0;
      if (sym == XK_Shift_L || sym == XK_Shift_R) bit = ModifierFlag::shift;
      else if (sym == XK_Control_L || sym == XK_Control_R) bit = ModifierFlag::control;
      else if (sym == XK_Alt_L || sym == XK_Alt_R || sym == XK_Meta_L || sym == XK_Meta_R) bit = ModifierFlag::option;
      else if (sym == XK_Super_L || sym == XK_Super_R) bit = ModifierFlag::command;
      if (onFlagsChanged) onFlagsChanged(e.down ? (e.modifiers | bit) : (e.modifiers & ~bit));
      return;
    }
    e.keysym = std::uint32_t(sym);
    if (auto code = keyCodeForKeysym(std::uint32_t(sym))) e.keyCode = *code;
    if (sym >= 0xff80 && sym <= 0xffbd) e.modifiers |= ModifierFlag::numericPad;
    if ((sym >= 0xff50 && sym <= 0xff58) || (sym >= 0xffbe && sym <= 0xffe0)) e.modifiers |= ModifierFlag::function;
    if (e.down) {
      char buf[64];
      KeySym typed = 0;
      Status status = 0;
      int n = ic_ ? Xutf8LookupString(ic_, &k, buf, sizeof buf, &typed, &status)
                  : XLookupString(&k, buf, sizeof buf, &typed, nullptr);
      if (n > 0 && (!ic_ || status == XLookupChars || status == XLookupBoth)) e.characters.assign(buf, std::size_t(n));
      e.isRepeat = down_.contains(k.keycode);
      down_.insert(k.keycode);
    } else {
      down_.erase(k.keycode);
    }
    e.charactersIgnoringModifiers = keysymText(sym);
    if (e.charactersIgnoringModifiers.empty() && !(k.state & (ControlMask | Mod1Mask | Mod4Mask)))
      e.charactersIgnoringModifiers = e.characters;
    if (onKey) onKey(e);
  }

  void onEvent(XEvent& ev) {
    switch (ev.type) {
      case Expose:
        if (ev.xexpose.count == 0 && onExpose) onExpose();
        return;
      case MapNotify:
        visible_ = true;
        iconic_ = false;
        if (level_) level_->shown(win_, true);
        setSeen();
        return;
      case UnmapNotify:
        visible_ = false;
        if (level_) level_->shown(win_, false);
        setSeen();
        return;
      case ConfigureNotify:
        if (normal_) frameMoved();
        return;
      case VisibilityNotify:
        obscured_ = ev.xvisibility.state == VisibilityFullyObscured;
        setSeen();
        return;
      case PropertyNotify:
        if (normal_ && ev.xproperty.atom == x_.atom("WM_STATE")) readWMState();
        return;
      // NotifyPointer is the server's word to the window under the pointer while the focus
      // follows the pointer (PointerRoot): never the panel's own focus. Taking the keyboard
      // with the pointer over the panel brings one such FocusOut before the real FocusIn.
      case FocusIn:
        if ((ev.xfocus.mode == NotifyNormal || ev.xfocus.mode == NotifyWhileGrabbed) &&
            ev.xfocus.detail != NotifyPointer)
          setKey(true);
        return;
      case FocusOut:
        if (ev.xfocus.mode == NotifyNormal || ev.xfocus.mode == NotifyWhileGrabbed) {
          if (ev.xfocus.detail != NotifyInferior && ev.xfocus.detail != NotifyPointer) setKey(false);
        }
        return;
      case KeyPress: case KeyRelease: key(ev.xkey); return;
      case EnterNotify:
        deliver(pointerEvent(PointerPhase::entered, ev.xcrossing.x, ev.xcrossing.y, ev.xcrossing.x_root,
                             ev.xcrossing.y_root, ev.xcrossing.state));
        return;
      case LeaveNotify:
        deliver(pointerEvent(PointerPhase::exited, ev.xcrossing.x, ev.xcrossing.y, ev.xcrossing.x_root,
                             ev.xcrossing.y_root, ev.xcrossing.state));
        return;
      case MotionNotify:
        motion(ev.xmotion.x, ev.xmotion.y, ev.xmotion.x_root, ev.xmotion.y_root, ev.xmotion.state);
        return;
      case ButtonPress:
      case ButtonRelease: {
        auto& b = ev.xbutton;
        if (b.button >= 4 && b.button <= 7) {
          if (ev.type == ButtonPress) wheel(int(b.button), b.x, b.y, b.x_root, b.y_root, b.state);
        } else if (ev.type == ButtonPress) {
          press(int(b.button), b.x, b.y, b.x_root, b.y_root, b.state);
        } else {
          release(int(b.button), b.x, b.y, b.x_root, b.y_root, b.state);
        }
        return;
      }
      case ClientMessage:
        if (normal_ && ev.xclient.message_type == x_.atom("WM_PROTOCOLS") &&
            Atom(ev.xclient.data.l[0]) == x_.atom("WM_DELETE_WINDOW")) {
          if (onCloseRequest) onCloseRequest();
          return;
        }
        dnd_->handle(ev, onDrag);
        return;
      case GenericEvent: break;
      default: return;
    }
    if (ev.xcookie.extension != x_.xiOpcode || !ev.xcookie.data) return;
    switch (ev.xcookie.evtype) {
      case XI_Enter:
      case XI_Leave: {
        auto* c = static_cast<XIEnterEvent*>(ev.xcookie.data);
        if (c->detail == XINotifyInferior) return;
        lastValuator_.clear();  // others may have moved the axes meanwhile
        deliver(pointerEvent(c->evtype == XI_Enter ? PointerPhase::entered : PointerPhase::exited, c->event_x,
                             c->event_y, c->root_x, c->root_y, unsigned(c->mods.effective)));
        return;
      }
      case XI_Motion: {
        auto* d = static_cast<XIDeviceEvent*>(ev.xcookie.data);
        if (smoothScroll(d)) return;
        motion(d->event_x, d->event_y, d->root_x, d->root_y, unsigned(d->mods.effective));
        return;
      }
      case XI_ButtonPress:
      case XI_ButtonRelease: {
        auto* d = static_cast<XIDeviceEvent*>(ev.xcookie.data);
        unsigned state = unsigned(d->mods.effective);
        if (d->detail >= 4 && d->detail <= 7) {
          // Wheel notches made up from smooth scrolling arrive as valuators too.
          if (d->evtype == XI_ButtonPress && !(d->flags & XIPointerEmulated))
            wheel(d->detail, d->event_x, d->event_y, d->root_x, d->root_y, state);
        } else if (d->evtype == XI_ButtonPress) {
          press(d->detail, d->event_x, d->event_y, d->root_x, d->root_y, state);
        } else {
          release(d->detail, d->event_x, d->event_y, d->root_x, d->root_y, state);
        }
        return;
      }
      default: return;
    }
  }

  XCore& x_;
  Rect frame_;
  Window win_ = 0;
  GC gc_ = nullptr;
  Cursor openHand_ = None;
  PointerCursor cursor_ = PointerCursor::arrow;
  Visual* visual_ = nullptr;
  int depth_ = 24;
  bool argb_ = false;
  XIC ic_ = nullptr;
  bool normal_ = false;
  bool visible_ = false, key_ = false, ignores_ = false, regionSet_ = false;
  bool iconic_ = false, obscured_ = false, seen_ = false;
  Window previousFocus_ = None;
  std::vector<Rect> region_;
  std::vector<PixelRect> shape_;
  ClickCounter clicks_;
  int lastClickCount_ = 0;
  unsigned buttonsDown_ = 0;
  std::set<unsigned> down_;
  std::map<int, std::vector<ScrollAxis>> axes_;
  std::map<int, bool> natural_;
  std::map<std::pair<int, int>, double> lastValuator_;
  std::unique_ptr<XdndTarget> dnd_;
  std::shared_ptr<PanelLevel> level_;
};

class X11WindowSystem final : public WindowSystem {
 public:
  X11WindowSystem(XCore& x, bool managed) : x_(x), managed_(managed), level_(std::make_shared<PanelLevel>(x)) {}
  std::unique_ptr<Panel> makePanel(const PanelOptions& o) override {
    return std::make_unique<X11Panel>(x_, o, managed_ || o.managed, level_);
  }

 private:
  XCore& x_;
  bool managed_;
  // Shared with the panels, which may outlive the window system.
  std::shared_ptr<PanelLevel> level_;
};

}  // namespace

std::unique_ptr<WindowSystem> makeWindowSystem(XCore& x, bool managed) {
  return std::make_unique<X11WindowSystem>(x, managed);
}

}  // namespace halvo::platform::x11
