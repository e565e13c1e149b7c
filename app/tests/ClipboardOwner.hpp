#pragma once
// Another program holding a text (or a picture) on the CLIPBOARD for launch tests, serving it from its
// own X connection on a thread of its own until it goes. Include after HalvoLaunch.hpp and
// the headers that name codes (Xlib's macros last).
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace halvo::test {

// Another program holding a text on the CLIPBOARD, serving it from its own connection
// until it goes.
class ClipboardOwner {
 public:
  // `markers`: further targets offered (with empty data), such as a password manager's hint.
  ClipboardOwner(const std::string& display, std::string text, std::vector<std::string> markers = {})
      : text_(std::move(text)), markers_(std::move(markers)) {
    start(display);
  }
  // A picture alone: only `target` (such as "image/png") with these bytes, no text.
  struct Picture {
    std::string target;
    std::vector<unsigned char> bytes;
  };
  ClipboardOwner(const std::string& display, Picture picture) : picture_(std::move(picture)) { start(display); }
  ~ClipboardOwner() {
    stop_ = true;
    thread_.join();
  }
  bool owning() const { return owning_; }
  int served() const { return served_; }

 private:
  void start(const std::string& display) {
    thread_ = std::thread([this, display] { run(display); });
    while (!owning_ && !failed_) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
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
        std::vector<Atom> marks;
        for (const auto& m : markers_) marks.push_back(XInternAtom(d, m.c_str(), False));
        const Atom picture = picture_.target.empty() ? None : XInternAtom(d, picture_.target.c_str(), False);
        if (picture != None && r.target == targets) {
          const Atom offered[] = {targets, picture};
          XChangeProperty(d, r.requestor, reply.property, XA_ATOM, 32, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(offered), 2);
        } else if (picture != None && r.target == picture) {
          XChangeProperty(d, r.requestor, reply.property, picture, 8, PropModeReplace, picture_.bytes.data(),
                          int(picture_.bytes.size()));
          ++served_;
        } else if (picture != None) {
          reply.property = None;
        } else if (r.target == targets) {
          std::vector<Atom> offered{targets, utf8, XA_STRING};
          offered.insert(offered.end(), marks.begin(), marks.end());
          XChangeProperty(d, r.requestor, reply.property, XA_ATOM, 32, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(offered.data()), int(offered.size()));
        } else if (std::find(marks.begin(), marks.end(), r.target) != marks.end()) {
          XChangeProperty(d, r.requestor, reply.property, r.target, 8, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(""), 0);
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
  std::vector<std::string> markers_;
  Picture picture_;
  std::thread thread_;
  std::atomic<bool> stop_{false}, owning_{false}, failed_{false};
  std::atomic<int> served_{0};
};

}  // namespace halvo::test
