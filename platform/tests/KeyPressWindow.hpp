#pragma once
// A plain window of a second X client that holds the input focus and collects the text
// of the key presses it receives: where the typers' desktop tests type.
#include <algorithm>
#include <string>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace halvo::test {

struct KeyPressWindow {
  Display* dpy = nullptr;
  Window win = 0;
  std::string typed;
  bool open(const std::string& name) {
    dpy = XOpenDisplay(name.c_str());
    if (!dpy) return false;
    win = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 100, 100, 320, 80, 0, 0, 0xFFFFFF);
    XSelectInput(dpy, win, KeyPressMask | ExposureMask);
    XMapRaised(dpy, win);
    XSync(dpy, False);
    XSetInputFocus(dpy, win, RevertToParent, CurrentTime);
    XSync(dpy, False);
    return true;
  }
  void drain() {
    while (XPending(dpy)) {
      XEvent ev;
      XNextEvent(dpy, &ev);
      if (ev.type != KeyPress) continue;
      char buf[8];
      KeySym sym;
      const int n = XLookupString(&ev.xkey, buf, sizeof buf, &sym, nullptr);
      typed.append(buf, static_cast<std::size_t>(std::max(n, 0)));
    }
  }
  KeyPressWindow() = default;
  KeyPressWindow(const KeyPressWindow&) = delete;
  KeyPressWindow& operator=(const KeyPressWindow&) = delete;
  ~KeyPressWindow() {
    if (dpy) XCloseDisplay(dpy);
  }
};

}  // namespace halvo::test
