/*
 * Plays the receiving side of an XDND drag on a background thread, so a test can drop something
 * and then read what arrived. The constructor starts the thread, and from then on only run()
 * touches the display connection. There an enter records the offered actions, a position is
 * answered with a status, and a drop requests the data, which arrives later as a SelectionNotify.
 * Results reach the test through atomic flags and two values under one mutex.
 */
#pragma once
// Another program's window on the test's X server that takes file drops over XDND, for
// launch tests that drag a file out of the notch. Include it after gtest.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace halvo::test {

// Another program's window that takes drops over XDND, on its own connection: it answers
// every position with copy, reads the dropped `wants` type (a uri-list unless told) and
// finishes.
class XdndWindow {
 public:
  XdndWindow(const std::string& display, int x, int y, int w, int h, std::string wants = "text/uri-list")
      : wants_(std::move(wants)) {
    // Started in the body because thread_ is declared before the flags, mutex and results that
    // run() uses; by now they are all constructed.
    thread_ = std::thread([this, display, x, y, w, h] { run(display, x, y, w, h); });
    // The wait can run out, and the constructor returns even so: check mapped() before dragging
    // here.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!mapped_ && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ~XdndWindow() {
    stop_ = true;
    thread_.join();
  }
  bool mapped() const { return mapped_; }
  bool entered() const { return entered_; }
  // Empty until the dropped data has been read.
  std::optional<std::string> received() const {
    std::lock_guard lock(mutex_);
    return received_;
  }
  std::vector<std::string> actions() const {
    std::lock_guard lock(mutex_);
    return actions_;
  }

 private:
  void run(const std::string& display, int x, int y, int w, int h) {
    Display* d = XOpenDisplay(display.c_str());
    if (!d) return;
    Window win = XCreateSimpleWindow(d, DefaultRootWindow(d), x, y, unsigned(w), unsigned(h), 0, 0, 0x3A6EA5);
    // Xlib takes format 32 property data as an array of long, even where long has 64 bits.
    long version = 5;
    XChangeProperty(d, win, XInternAtom(d, "XdndAware", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&version), 1);
    // Client messages and SelectionNotify need no mask; they reach the window's creator anyway.
    XSelectInput(d, win, ExposureMask);
    XMapRaised(d, win);
    XSync(d, False);
    auto atom = [d](const char* n) { return XInternAtom(d, n, False); };
    auto send = [d](Window to, Atom type, long a, long b, long c, long e, long f) {
      XEvent ev{};
      ev.xclient.type = ClientMessage;
      ev.xclient.window = to;
      ev.xclient.message_type = type;
      ev.xclient.format = 32;
      ev.xclient.data.l[0] = a;
      ev.xclient.data.l[1] = b;
      ev.xclient.data.l[2] = c;
      ev.xclient.data.l[3] = e;
      ev.xclient.data.l[4] = f;
      XSendEvent(d, to, False, 0, &ev);
      XFlush(d);
    };
    while (!stop_) {
      // XNextEvent blocks on an empty queue, so it runs only while events are pending and stop_ is
      // still noticed.
      while (XPending(d)) {
        XEvent ev;
        XNextEvent(d, &ev);
        if (ev.type == Expose) mapped_ = true;
        if (ev.type == ClientMessage) {
          const Atom t = ev.xclient.message_type;
          const Window from = Window(ev.xclient.data.l[0]);
          if (t == atom("XdndEnter")) {
            entered_ = true;
            // The actions the source lets us choose from.
            Atom type;
            int format;
            unsigned long n = 0, after;
            unsigned char* data = nullptr;
            // Reads at most 16 atoms. Without the property, data stays null and the list ends up
            // empty.
            XGetWindowProperty(d, from, atom("XdndActionList"), 0, 16, False, XA_ATOM, &type, &format, &n, &after, &data);
            std::lock_guard lock(mutex_);
            actions_.clear();
            for (unsigned long i = 0; data && i < n; ++i) {
              char* name = XGetAtomName(d, reinterpret_cast<Atom*>(data)[i]);
              actions_.emplace_back(name ? name : "");
              if (name) XFree(name);
            }
            if (data) XFree(data);
          }
          if (t == atom("XdndPosition")) send(from, atom("XdndStatus"), long(win), 1, 0, 0, long(atom("XdndActionCopy")));
          if (t == atom("XdndDrop")) {
            // The drop's own timestamp goes with the request, and the owner writes its answer into
            // HALVO_GOT on this window.
            XConvertSelection(d, atom("XdndSelection"), atom(wants_.c_str()), atom("HALVO_GOT"), win,
                              Time(ev.xclient.data.l[2]));
            XFlush(d);
          }
        }
        // A property of None is how an owner refuses the conversion, so there is nothing to read.
        if (ev.type == SelectionNotify && ev.xselection.property != None) {
          Atom type;
          int format;
          unsigned long n = 0, after;
          unsigned char* data = nullptr;
          // The length counts 4-byte units: 65536 of them allow 262144 bytes.
          XGetWindowProperty(d, win, ev.xselection.property, 0, 1 << 16, True, AnyPropertyType, &type, &format, &n,
                             &after, &data);
          {
            std::lock_guard lock(mutex_);
            received_ = std::string(reinterpret_cast<char*>(data), n);
          }
          if (data) XFree(data);
          // SelectionNotify doesn't name the source, so the selection's owner is looked up. The
          // text is stored before XdndFinished goes out, so it is readable once the source hears
          // of the finish.
          const Window source = XGetSelectionOwner(d, atom("XdndSelection"));
          send(source, atom("XdndFinished"), long(win), 1, long(atom("XdndActionCopy")), 0, 0);
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    XDestroyWindow(d, win);
    XCloseDisplay(d);
  }

  const std::string wants_;
  std::thread thread_;
  std::atomic<bool> stop_{false}, mapped_{false}, entered_{false};
  mutable std::mutex mutex_;
  std::optional<std::string> received_;
  std::vector<std::string> actions_;
};

}  // namespace halvo::test
