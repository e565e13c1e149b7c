#pragma once
// A program dragging a file list onto a window through XDND, for launch tests.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace halvo::test {

// How a source answers the drop's reads: no sooner than `late` after each request, and
// with `png` offered too, sent in INCR pieces of 64 KB as a large value travels.
struct XdndAnswers {
  std::chrono::milliseconds late{0};
  std::vector<unsigned char> png;
};

// An XDND source on its own connection: enters `target` with a uri-list, moves over
// `first`, then (when told) over `second` and drops there; serves the list when asked.
// Before the drop it may be moved on to hover somewhere else for a while.
class XdndSource {
 public:
  // `type` is what the drag offers (a file's URI list unless told otherwise).
  XdndSource(const std::string& display, Window target, std::pair<int, int> first, std::pair<int, int> second,
             std::string list = "file:///tmp/halvo-drop-test.txt\r\n", std::string type = "text/uri-list",
             XdndAnswers answers = {})
      : target_(target), first_(first), second_(second), list_(std::move(list)), type_(std::move(type)),
        answers_(std::move(answers)) {
    thread_ = std::thread([this, display] { run(display); });
  }
  ~XdndSource() {
    stop_ = true;
    thread_.join();
  }
  void dropNow() { dropAsked_ = true; }
  // Moves over `second` and drops there in one go, the drop sent right behind the move
  // without waiting for the target's answer to it: a hand that lets go as it arrives, however
  // slowly the target answers (a wait on its answer can outlast a timer the move started).
  void dropOnArrival() { dropOnArrival_ = true; }
  void hoverAt(std::pair<int, int> point) { hover_ = (long(point.first) << 16) | long(point.second); }
  bool statusHeard() const { return statuses_.load() > 0; }
  // The target's last answer to a position took the drag.
  bool accepting() const { return accepting_; }
  bool finished() const { return finished_; }
  bool accepted() const { return accepted_; }
  bool served() const { return served_; }
  // A read of the drop was asked for and is not answered yet.
  bool asked() const { return asked_; }

 private:
  void run(const std::string& display) {
    Display* d = XOpenDisplay(display.c_str());
    if (!d) return;
    Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(d, w, PropertyChangeMask);
    auto atom = [d](const char* n) { return XInternAtom(d, n, False); };
    auto send = [&](const char* type, long a, long b, long c, long e, long f) {
      XEvent ev{};
      ev.xclient.type = ClientMessage;
      ev.xclient.window = target_;
      ev.xclient.message_type = atom(type);
      ev.xclient.format = 32;
      ev.xclient.data.l[0] = a;
      ev.xclient.data.l[1] = b;
      ev.xclient.data.l[2] = c;
      ev.xclient.data.l[3] = e;
      ev.xclient.data.l[4] = f;
      XSendEvent(d, target_, False, 0, &ev);
      XFlush(d);
    };
    auto at = [](std::pair<int, int> p) { return (long(p.first) << 16) | long(p.second); };
    XSetSelectionOwner(d, atom("XdndSelection"), w, CurrentTime);
    const Atom png = atom("image/png");
    send("XdndEnter", long(w), 5L << 24, long(atom(type_.c_str())), answers_.png.empty() ? 0 : long(png), 0);
    // Requests held until their answer is due, and pictures going out in pieces.
    struct Held {
      XSelectionRequestEvent request;
      std::chrono::steady_clock::time_point due;
    };
    std::vector<Held> held;
    struct Piece {
      Window requestor;
      Atom property;
      std::size_t sent;
    };
    std::vector<Piece> pieces;
    constexpr std::size_t kPiece = 64 * 1024;
    auto answer = [&](const XSelectionRequestEvent& r) {
      if (r.target == png && !answers_.png.empty()) {
        XSelectInput(d, r.requestor, PropertyChangeMask);
        long size = long(answers_.png.size());
        XChangeProperty(d, r.requestor, r.property, atom("INCR"), 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&size), 1);
        pieces.push_back({r.requestor, r.property, 0});
      } else {
        XChangeProperty(d, r.requestor, r.property, r.target, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(list_.data()), int(list_.size()));
      }
      XSelectionEvent reply{SelectionNotify, 0, True, d, r.requestor, r.selection, r.target, r.property, r.time};
      XSendEvent(d, r.requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
      XFlush(d);
      served_ = true;
    };
    send("XdndPosition", long(w), 0, at(first_), CurrentTime, long(atom("XdndActionCopy")));
    bool moved = false, dropped = false;
    auto lastPosition = std::chrono::steady_clock::now();
    while (!stop_ && !finished_) {
      while (XPending(d)) {
        XEvent ev;
        XNextEvent(d, &ev);
        if (ev.type == ClientMessage && ev.xclient.message_type == atom("XdndStatus")) {
          ++statuses_;
          accepting_ = ev.xclient.data.l[1] & 1;
          if (moved && !dropped) {
            dropped = true;
            send("XdndDrop", long(w), 0, CurrentTime, 0, 0);
          }
        } else if (ev.type == SelectionRequest) {
          held.push_back({ev.xselectionrequest, std::chrono::steady_clock::now() + answers_.late});
          asked_ = true;
        } else if (ev.type == PropertyNotify && ev.xproperty.state == PropertyDelete) {
          for (auto it = pieces.begin(); it != pieces.end(); ++it) {
            if (it->requestor != ev.xproperty.window || it->property != ev.xproperty.atom) continue;
            const std::size_t n = std::min(kPiece, answers_.png.size() - it->sent);
            XChangeProperty(d, it->requestor, it->property, png, 8, PropModeReplace, answers_.png.data() + it->sent,
                            int(n));
            it->sent += n;
            if (n == 0) pieces.erase(it);
            XFlush(d);
            break;
          }
        } else if (ev.type == ClientMessage && ev.xclient.message_type == atom("XdndFinished")) {
          accepted_ = ev.xclient.data.l[1] & 1;
          finished_ = true;
        }
      }
      for (auto it = held.begin(); it != held.end();) {
        if (std::chrono::steady_clock::now() < it->due) {
          ++it;
          continue;
        }
        answer(it->request);
        it = held.erase(it);
        asked_ = !held.empty();
      }
      if (dropOnArrival_ && !dropped) {
        moved = dropped = true;
        send("XdndPosition", long(w), 0, at(second_), CurrentTime, long(atom("XdndActionCopy")));
        send("XdndDrop", long(w), 0, CurrentTime, 0, 0);
      }
      // A dragging pointer keeps moving: the position is sent again now and then.
      const auto now = std::chrono::steady_clock::now();
      if (!dropped && now - lastPosition > std::chrono::milliseconds(150)) {
        lastPosition = now;
        const bool second = dropAsked_.load();
        if (second) moved = true;
        const long hovering = hover_.load();
        send("XdndPosition", long(w), 0, second ? at(second_) : hovering >= 0 ? hovering : at(first_), CurrentTime,
             long(atom("XdndActionCopy")));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!finished_) send("XdndLeave", long(w), 0, 0, 0, 0);
    XDestroyWindow(d, w);
    XCloseDisplay(d);
  }

  Window target_;
  std::pair<int, int> first_, second_;
  std::string list_, type_;
  XdndAnswers answers_;
  std::thread thread_;
  std::atomic<bool> stop_{false}, dropAsked_{false}, dropOnArrival_{false}, finished_{false}, accepted_{false}, served_{false},
      accepting_{false}, asked_{false};
  std::atomic<int> statuses_{0};
  std::atomic<long> hover_{-1};
};

// The owner of a drag that another program runs while its button is held: it owns the
// XDND selection and lists what it offers on its window, as a drag source does at its
// start. The pointer itself is moved by the test (XTest), so every program sees the drag.
class HeldDragOwner {
 public:
  HeldDragOwner(const std::string& display, const std::vector<std::string>& types) {
    d_ = XOpenDisplay(display.c_str());
    if (!d_) return;
    w_ = XCreateSimpleWindow(d_, DefaultRootWindow(d_), 0, 0, 1, 1, 0, 0, 0);
    std::vector<Atom> atoms;
    for (const auto& t : types) atoms.push_back(XInternAtom(d_, t.c_str(), False));
    XChangeProperty(d_, w_, XInternAtom(d_, "XdndTypeList", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(atoms.data()), int(atoms.size()));
    XSetSelectionOwner(d_, XInternAtom(d_, "XdndSelection", False), w_, CurrentTime);
    XSync(d_, False);
  }
  ~HeldDragOwner() {
    if (!d_) return;
    XDestroyWindow(d_, w_);
    XCloseDisplay(d_);
  }
  HeldDragOwner(const HeldDragOwner&) = delete;
  HeldDragOwner& operator=(const HeldDragOwner&) = delete;
  explicit operator bool() const { return d_ != nullptr; }

 private:
  Display* d_ = nullptr;
  Window w_ = 0;
};

}  // namespace halvo::test
