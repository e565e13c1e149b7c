#pragma once
// Another program holding a text on the CLIPBOARD for launch tests, serving it from its
// own X connection on a thread of its own until it goes. Include after HalvoLaunch.hpp and
// the headers that name codes (Xlib's macros last).
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace halvo::test {

// Another program holding a text on the CLIPBOARD, serving it from its own connection
// until it goes.
class ClipboardOwner {
 public:
  ClipboardOwner(const std::string& display, std::string text) : text_(std::move(text)) {
    thread_ = std::thread([this, display] { run(display); });
    while (!owning_ && !failed_) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ~ClipboardOwner() {
    stop_ = true;
    thread_.join();
  }
  bool owning() const { return owning_; }
  int served() const { return served_; }

 private:
  void run(const std::string& display) {
    Display* d = XOpenDisplay(display.c_str());
    if (!d) {
      failed_ = true;
      return;
    }
    const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    const Atom clipboard = XInternAtom(d, "CLIPBOARD", False), targets = XInternAtom(d, "TARGETS", False);
    const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    XSetSelectionOwner(d, clipboard, w, CurrentTime);
    XSync(d, False);
    owning_ = XGetSelectionOwner(d, clipboard) == w;
    failed_ = !owning_;
    while (!stop_) {
      while (XPending(d)) {
        XEvent ev;
        XNextEvent(d, &ev);
        if (ev.type != SelectionRequest) continue;
        XSelectionRequestEvent& r = ev.xselectionrequest;
        XSelectionEvent reply{};
        reply.type = SelectionNotify;
        reply.requestor = r.requestor;
        reply.selection = r.selection;
        reply.target = r.target;
        reply.time = r.time;
        reply.property = r.property ? r.property : r.target;
        if (r.target == targets) {
          const Atom offered[] = {targets, utf8, XA_STRING};
          XChangeProperty(d, r.requestor, reply.property, XA_ATOM, 32, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(offered), 3);
        } else if (r.target == utf8 || r.target == XA_STRING) {
          XChangeProperty(d, r.requestor, reply.property, r.target, 8, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(text_.data()), int(text_.size()));
          ++served_;
        } else {
          reply.property = None;
        }
        XSendEvent(d, r.requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
        XFlush(d);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    XDestroyWindow(d, w);
    XCloseDisplay(d);
  }
  std::string text_;
  std::thread thread_;
  std::atomic<bool> stop_{false}, owning_{false}, failed_{false};
  std::atomic<int> served_{0};
};

}  // namespace halvo::test
