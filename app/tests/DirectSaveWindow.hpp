/*
 * Runs a small X client on its own thread and display connection, playing the target's side of a
 * drag and drop. Messages from the drag source move it along: enter decides whether the offer
 * suits, position is answered with a status, drop starts a selection request, and the selection's
 * arrival stores the answer and ends the exchange. The test's thread polls the flags, which are
 * atomic, and copies the two strings under a mutex.
 */
#pragma once
// Another program's window on the test's X server that takes drops by direct save
// (XDS): it reads the offered name, names a file in its own folder and hears whether
// the source wrote it.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

namespace halvo::test {

// A window of another program that takes drops by direct save: it reads the offered
// name, names a file in its own folder, and hears whether the file was written. Made
// `urisOnly`, it knows no direct save and takes the drop's URI list instead (its answer).
class DirectSaveWindow {
 public:
  DirectSaveWindow(const std::string& display, std::filesystem::path folder, int x, int y, bool urisOnly = false)
      : folder_(std::move(folder)), x_(x), y_(y), urisOnly_(urisOnly) {
    // Started in the body, not the initialiser list, so the flags, mutex and strings declared
    // after the thread exist before run() touches them.
    thread_ = std::thread([this, display] { run(display); });
  }
  ~DirectSaveWindow() {
    // Must come before the join: run() leaves its loop only on this flag.
    stop_ = true;
    thread_.join();
  }
  bool mapped() const { return mapped_; }
  bool entered() const { return entered_; }
  bool answered() const { return answered_; }
  std::string answer() const {
    std::lock_guard guard(lock_);
    return answer_;
  }
  std::string offeredName() const {
    std::lock_guard guard(lock_);
    return offered_;
  }

 private:
  void run(const std::string& display) {
    Display* d = XOpenDisplay(display.c_str());
    // With no display the thread just ends, so mapped() and the other flags stay false.
    if (!d) return;
    Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), x_, y_, 240, 160, 0, 0, 0x3366AA);
    // A long although the property's format is 32, because Xlib reads 32-bit items from an array
    // of longs.
    long version = 5;
    auto atom = [d](const char* n) { return XInternAtom(d, n, False); };
    XChangeProperty(d, w, atom("XdndAware"), XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&version), 1);
    XSelectInput(d, w, ExposureMask);
    XMapRaised(d, w);
    XSync(d, False);
    auto reply = [&](Window to, const char* type, long l1, long l4) {
      XEvent ev{};
      ev.xclient.type = ClientMessage;
      ev.xclient.window = to;
      ev.xclient.message_type = atom(type);
      ev.xclient.format = 32;
      ev.xclient.data.l[0] = long(w);
      ev.xclient.data.l[1] = l1;
      ev.xclient.data.l[4] = l4;
      XSendEvent(d, to, False, NoEventMask, &ev);
      XFlush(d);
    };
    Window source = None;
    while (!stop_) {
      while (XPending(d)) {
        XEvent ev;
        XNextEvent(d, &ev);
        // The first Expose tells that the window is on screen, which mapping alone does not.
        if (ev.type == Expose) mapped_ = true;
        if (ev.type == ClientMessage) {
          const Atom t = ev.xclient.message_type;
          source = Window(ev.xclient.data.l[0]);
          const Atom wanted = atom(urisOnly_ ? "text/uri-list" : "XdndDirectSave0");
          // An enter message carries up to three offered types in items 2 to 4, and these are the
          // ones compared. The result stands until another enter and decides the accept bit of the
          // status.
          if (t == atom("XdndEnter"))
            entered_ = Atom(ev.xclient.data.l[2]) == wanted || Atom(ev.xclient.data.l[3]) == wanted ||
                       Atom(ev.xclient.data.l[4]) == wanted;
          if (t == atom("XdndPosition")) reply(source, "XdndStatus", entered_ ? 1 : 0, long(atom("XdndActionCopy")));
          if (t == atom("XdndDrop") && urisOnly_) {
            XConvertSelection(d, atom("XdndSelection"), atom("text/uri-list"), atom("HALVO_TEST_XDS"), w,
                              Time(ev.xclient.data.l[2]));
            XFlush(d);
          } else if (t == atom("XdndDrop")) {
            Atom type;
            int format;
            unsigned long n, after;
            unsigned char* data = nullptr;
            XGetWindowProperty(d, source, atom("XdndDirectSave0"), 0, 4096, False, AnyPropertyType, &type, &format, &n, &after,
                               &data);
            const std::string name(data ? reinterpret_cast<char*>(data) : "", n);
            if (data) XFree(data);
            {
              std::lock_guard guard(lock_);
              offered_ = name;
            }
            const std::string uri = "file://" + folder_.string() + "/" + name;
            // Written on the source's window before the conversion is requested, since the source
            // looks there for where to save when the request reaches it.
            XChangeProperty(d, source, atom("XdndDirectSave0"), atom("text/plain"), 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(uri.data()), int(uri.size()));
            XConvertSelection(d, atom("XdndSelection"), atom("XdndDirectSave0"), atom("HALVO_TEST_XDS"), w,
                              Time(ev.xclient.data.l[2]));
            XFlush(d);
          }
        }
        if (ev.type == SelectionNotify) {
          Atom type;
          int format;
          unsigned long n, after;
          unsigned char* data = nullptr;
          // A refused conversion arrives with property None; the answer is then empty, yet
          // answered() still turns true.
          if (ev.xselection.property != None)
            XGetWindowProperty(d, w, ev.xselection.property, 0, 4096, True, AnyPropertyType, &type, &format, &n, &after,
                               &data);
          {
            std::lock_guard guard(lock_);
            answer_.assign(data ? reinterpret_cast<char*>(data) : "", data ? n : 0);
          }
          if (data) XFree(data);
          reply(source, "XdndFinished", 1, long(atom("XdndActionCopy")));
          // Set after the answer is stored, so a caller that sees answered() reads the complete
          // text.
          answered_ = true;
        }
      }
      // XPending does not block, so this pause paces the loop and the stop flag is noticed about
      // 10 ms later.
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    XDestroyWindow(d, w);
    XCloseDisplay(d);
  }

  std::filesystem::path folder_;
  int x_, y_;
  bool urisOnly_ = false;
  std::thread thread_;
  std::atomic<bool> stop_{false}, mapped_{false}, entered_{false}, answered_{false};
  mutable std::mutex lock_;
  std::string answer_, offered_;
};

}  // namespace halvo::test
