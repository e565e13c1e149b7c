// The window picker on X11: a full-screen input-only panel with a crosshair holds the
// pointer and keyboard; a click takes the top-level window under it (the screen under it
// when it lands on the desktop), a drag takes the rectangle it spans where regions are
// allowed (else it counts as a click where it began), and Escape backs out.
// The still is read from the root window over the chosen rectangle.
#include <X11/Xlib.h>
#include <X11/cursorfont.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <optional>

#include "platform/x11/Backends.hpp"

namespace halvo::platform::x11 {

namespace {

// Less travel than this between press and release is a click, not a drag.
constexpr int kDragMinPixels = 4;

class X11WindowPicker final : public WindowPicker {
 public:
  X11WindowPicker(XCore& x, Screens& screens) : x_(x), screens_(screens) {}
  ~X11WindowPicker() override { close(); }

  void addObserver(Observer& observer) override {
    std::lock_guard lock(mutex_);
    if (std::find(observers_.begin(), observers_.end(), &observer) == observers_.end()) observers_.push_back(&observer);
  }
  void removeObserver(Observer& observer) override {
    std::lock_guard lock(mutex_);
    observers_.erase(std::remove(observers_.begin(), observers_.end(), &observer), observers_.end());
  }
  void setActive(bool active) override {
    active_ = active;
    if (!active) close();
  }
  bool isActive() const override { return active_; }
  void setAllowsRegion(bool allows) override { allowsRegion_ = allows; }
  bool allowsRegion() const override { return allowsRegion_; }

  void present() override {
    if (!active_) return;
    close();
    Window ignored;
    int gx = 0, gy = 0;
    unsigned w = 1, h = 1, border = 0, depth = 0;
    XGetGeometry(x_.dpy, x_.root, &ignored, &gx, &gy, &w, &h, &border, &depth);
    XSetWindowAttributes attrs{};
    attrs.override_redirect = True;
    attrs.event_mask = ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask;
    panel_ = XCreateWindow(x_.dpy, x_.root, 0, 0, w, h, 0, CopyFromParent, InputOnly, CopyFromParent,
                           CWOverrideRedirect | CWEventMask, &attrs);
    XStoreName(x_.dpy, panel_, "Halvo picker");
    cursor_ = XCreateFontCursor(x_.dpy, XC_crosshair);
    XDefineCursor(x_.dpy, panel_, cursor_);
    x_.setWindowHandler(panel_, [this](XEvent& e) { handle(e); });
    XMapRaised(x_.dpy, panel_);
    const int pointer = XGrabPointer(x_.dpy, panel_, False, ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
                                     GrabModeAsync, GrabModeAsync, None, cursor_, CurrentTime);
    if (pointer != GrabSuccess) {
      close();
      tell([&](Observer& o) { o.pickerFailedToStart({"X11 pointer grab", pointer}); });
      return;
    }
    // Without the keyboard Escape cannot reach the panel; a click still works.
    if (XGrabKeyboard(x_.dpy, panel_, False, GrabModeAsync, GrabModeAsync, CurrentTime) != GrabSuccess)
      XSetInputFocus(x_.dpy, panel_, RevertToParent, CurrentTime);
    x_.flush();
  }

  Result<PickedStill, PickerError> capture(const PickedContent& content, int width, int height) override {
    const Point topLeft = x_.coords.topLeftDown(content.contentRect);
    Window ignored;
    int gx = 0, gy = 0;
    unsigned rw = 1, rh = 1, border = 0, depth = 0;
    XGetGeometry(x_.dpy, x_.root, &ignored, &gx, &gy, &rw, &rh, &border, &depth);
    // Only what lies on the root can be read; the rest of the still stays black.
    const int left = static_cast<int>(topLeft.x), top = static_cast<int>(topLeft.y);
    const int cw = static_cast<int>(content.contentRect.width()), ch = static_cast<int>(content.contentRect.height());
    const int x0 = std::max(left, 0), y0 = std::max(top, 0);
    const int x1 = std::min(left + cw, static_cast<int>(rw)), y1 = std::min(top + ch, static_cast<int>(rh));
    PickedStill still;
    still.width = width;
    still.height = height;
    still.pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
    if (x1 <= x0 || y1 <= y0) return still;
    auto pixels = readRootPixels(x_, x0, y0, x1 - x0, y1 - y0);
    if (!pixels) return std::unexpected(PickerError{"X11 GetImage", pixels.error()});
    // Nearest pixel of the read rectangle for each pixel of the still.
    for (int row = 0; row < height; ++row) {
      const int sy = top + static_cast<int>(static_cast<double>(row) * ch / height);
      if (sy < y0 || sy >= y1) continue;
      for (int col = 0; col < width; ++col) {
        const int sx = left + static_cast<int>(static_cast<double>(col) * cw / width);
        if (sx < x0 || sx >= x1) continue;
        still.pixels[static_cast<std::size_t>(row) * width + col] =
            (*pixels)[static_cast<std::size_t>(sy - y0) * (x1 - x0) + (sx - x0)];
      }
    }
    return still;
  }

 private:
  template <class F>
  void tell(F&& f) {
    std::vector<Observer*> now;
    {
      std::lock_guard lock(mutex_);
      now = observers_;
    }
    for (Observer* o : now) f(*o);
  }

  void handle(XEvent& e) {
    if (e.type == KeyPress) {
      if (XLookupKeysym(&e.xkey, 0) != XK_Escape) return;
      close();
      tell([](Observer& o) { o.pickerCancelled(); });
      return;
    }
    if (e.type == ButtonPress) {
      press_ = {e.xbutton.x_root, e.xbutton.y_root};
      return;
    }
    if (e.type == MotionNotify) {
      if (press_ && allowsRegion_) drawBand(e.xmotion.x_root, e.xmotion.y_root);
      return;
    }
    if (e.type != ButtonRelease || !press_) return;
    const auto [px, py] = *press_;
    const int rx = e.xbutton.x_root, ry = e.xbutton.y_root;
    close();
    const bool drag = allowsRegion_ && std::abs(rx - px) >= kDragMinPixels && std::abs(ry - py) >= kDragMinPixels;
    const PickedContent chosen{drag ? x_.coords.toUp(std::min(px, rx), std::min(py, ry), std::abs(rx - px), std::abs(ry - py))
                                    : contentAt(px, py),
                               1};
    tell([&](Observer& o) { o.pickerChose(chosen); });
  }

  // The dragged rectangle drawn inverted over the screen; drawing it again takes it away,
  // so no window has to repaint and the still never holds it.
  void drawBand(int tx, int ty) {
    if (!gc_) {
      XGCValues v{};
      v.function = GXxor;
      v.foreground = 0xFFFFFF;
      v.subwindow_mode = IncludeInferiors;
      v.line_width = 1;
      gc_ = XCreateGC(x_.dpy, x_.root, GCFunction | GCForeground | GCSubwindowMode | GCLineWidth, &v);
    }
    eraseBand();
    const auto [px, py] = *press_;
    band_ = {std::min(px, tx), std::min(py, ty), std::abs(tx - px), std::abs(ty - py)};
    if (band_->w < kDragMinPixels || band_->h < kDragMinPixels) {
      band_.reset();
      return;
    }
    XDrawRectangle(x_.dpy, x_.root, gc_, band_->x, band_->y, unsigned(band_->w), unsigned(band_->h));
    x_.flush();
  }
  void eraseBand() {
    if (!band_ || !gc_) return;
    XDrawRectangle(x_.dpy, x_.root, gc_, band_->x, band_->y, unsigned(band_->w), unsigned(band_->h));
    band_.reset();
  }

  // The topmost viewable top-level window under the point, else the screen under it.
  Rect contentAt(int px, int py) {
    Window rootReturn = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    std::optional<Rect> found;
    if (XQueryTree(x_.dpy, x_.root, &rootReturn, &parent, &children, &count)) {
      for (unsigned i = count; i-- > 0 && !found;) {
        XWindowAttributes a{};
        if (!XGetWindowAttributes(x_.dpy, children[i], &a)) continue;
        if (a.map_state != IsViewable || a.c_class != InputOutput) continue;
        if (px < a.x || py < a.y || px >= a.x + a.width + 2 * a.border_width || py >= a.y + a.height + 2 * a.border_width)
          continue;
        found = x_.coords.toUp(a.x, a.y, a.width + 2 * a.border_width, a.height + 2 * a.border_width);
      }
      if (children) XFree(children);
    }
    if (found) return *found;
    const Point up = x_.coords.toUp(px, py);
    for (const Screen& s : screens_.screens())
      if (s.frame.contains(up)) return s.frame;
    return x_.coords.toUp(px, py, 1, 1);
  }

  void close() {
    eraseBand();
    press_.reset();
    if (gc_) {
      XFreeGC(x_.dpy, gc_);
      gc_ = nullptr;
    }
    if (!panel_) return;
    XUngrabPointer(x_.dpy, CurrentTime);
    XUngrabKeyboard(x_.dpy, CurrentTime);
    x_.removeWindowHandler(panel_);
    XDestroyWindow(x_.dpy, panel_);
    XFreeCursor(x_.dpy, cursor_);
    panel_ = 0;
    cursor_ = 0;
    x_.flush();
  }

  XCore& x_;
  Screens& screens_;
  std::mutex mutex_;
  std::vector<Observer*> observers_;
  bool active_ = false;
  bool allowsRegion_ = true;
  Window panel_ = 0;
  Cursor cursor_ = 0;
  struct Band {
    int x, y, w, h;
  };
  std::optional<std::pair<int, int>> press_;  // root pixels of the press
  std::optional<Band> band_;
  GC gc_ = nullptr;
};

}  // namespace

std::unique_ptr<WindowPicker> makeWindowPicker(XCore& x, Screens& screens) {
  return std::make_unique<X11WindowPicker>(x, screens);
}

}  // namespace halvo::platform::x11
