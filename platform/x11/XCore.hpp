#pragma once
// Private to the X11 backends: the connection, atoms, event routing and error traps.
// Only platform/x11/*.cpp include this (it brings in Xlib).
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/Geometry.hpp"
#include "platform/RunLoop.hpp"
#include "platform/Screens.hpp"

namespace halvo::platform::x11 {

class XCore {
 public:
  using Handler = std::function<void(XEvent&)>;

  XCore(Display* dpy, RunLoop& loop);
  ~XCore();
  XCore(const XCore&) = delete;
  XCore& operator=(const XCore&) = delete;

  Display* dpy;
  int screen;
  Window root;
  RunLoop& loop;

  int xfixesEvent = -1;
  int randrEvent = -1;
  int xiOpcode = -1;
  bool hasShape = false;
  bool hasXTest = false;
  Visual* argbVisual = nullptr;
  Colormap argbColormap = 0;

  ScreenCoordinates coords;  // kept current by the screens
  double scale = 1;          // pixels per point

  Atom atom(const char* name);
  // The input method for typed text (the built-in one when none runs); may be null.
  XIM inputMethod();
  std::string atomName(Atom a);
  bool compositing();
  // A window manager runs (it names its check window on the root).
  bool windowManagerRuns();
  // Asks the window manager about `w` the way the window-manager hints say: a client
  // message of type `message` sent to the root (up to five longs).
  void askWindowManager(Window w, const char* message, std::initializer_list<long> data);

  // Events for one window (pointer, keys, expose...), and everything else: root,
  // extension and selection events go to every global handler.
  void setWindowHandler(Window w, Handler h);
  void removeWindowHandler(Window w);
  bool ownsWindow(Window w) const { return windows_.contains(w); }
  int addGlobalHandler(Handler h);
  void removeGlobalHandler(int id);
  // Adds event-mask bits on the root window without dropping others'.
  void addRootMask(long mask);

  void dispatchPending();
  // Sends what is buffered and makes sure events already read get dispatched.
  void flush();
  // Waits for one event that `match` accepts, leaving others queued; false on timeout.
  bool waitFor(const std::function<bool(XEvent&)>& match, std::chrono::milliseconds timeout,
               XEvent& out);
  // A server time stamp, from a property change on `w` (which must select PropertyChange).
  Time serverTime(Window w);

 private:
  void dispatch(XEvent& ev);
  FdWatch watch_;
  std::unordered_map<Window, Handler> windows_;
  std::map<int, Handler> globals_;
  int nextGlobal_ = 1;
  long rootMask_ = 0;
  bool dispatchPosted_ = false;
  std::unordered_map<std::string, Atom> atoms_;
  XIM im_ = nullptr;
  bool imTried_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Catches X errors of the requests made while it lives: `sync()` waits for the server
// and returns the first error code (0 when none).
class ErrorTrap {
 public:
  explicit ErrorTrap(Display* dpy);
  ~ErrorTrap();
  int sync();

 private:
  Display* dpy_;
  ErrorTrap* outer_;
  int code_ = 0;
  friend int onXError(Display*, XErrorEvent*);
};

int onXError(Display*, XErrorEvent*);

// Reads a whole property; empty when missing.
struct Property {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0;
  std::vector<unsigned char> data;  // items of format/8 bytes (long for 32)
  std::vector<long> longs() const;
};
Property readProperty(Display* dpy, Window w, Atom prop, bool remove = false);

// The answer to a selection request that gives nothing; set `property` to give it.
XSelectionEvent refusal(const XSelectionRequestEvent& request);

}  // namespace halvo::platform::x11
