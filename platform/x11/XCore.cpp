/*
 * Holds one X server connection together: it finds which extensions are there, reads properties,
 * turns server errors into return codes and routes events to handlers. Events enter through the
 * loop's watch, pass the input method's filter in dispatchPending, and go first to the handler of
 * their window and then to the global ones. Error traps and waitFor make round trips that can
 * leave events in Xlib's queue, so both end in flush, which posts another dispatch when some are
 * waiting. Traps nest through a thread-local pointer, and a thread-local table leads from a
 * display back to its core.
 */
#include "platform/x11/XCore.hpp"

#include <X11/Xatom.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/shape.h>
#include <poll.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "platform/Log.hpp"

namespace halvo::platform::x11 {
namespace {
thread_local ErrorTrap* currentTrap = nullptr;
// The core of each connection on this thread, so a trap can hand on what its round trips read.
thread_local std::unordered_map<Display*, XCore*> coresByDisplay;
}

// Xlib's default handler ends the process on a protocol error; this one records or logs the error
// and carries on. Xlib ignores the return value.
int onXError(Display* dpy, XErrorEvent* e) {
  if (currentTrap) {
    // The first error wins: if codes 3 and then 9 arrive, sync() returns 3, since later errors are
    // often only consequences of the first.
    if (!currentTrap->code_) currentTrap->code_ = e->error_code;
    return 0;
  }
  char text[256] = {};
  XGetErrorText(dpy, e->error_code, text, sizeof text);
  Log::debug("X11", std::string("server error ") + text + " (request " +
                        std::to_string(int(e->request_code)) + "." + std::to_string(int(e->minor_code)) + ")");
  return 0;
}

ErrorTrap::ErrorTrap(Display* dpy) : dpy_(dpy), outer_(currentTrap) {
  // Errors arrive asynchronously, so those of earlier requests are drained first and go to the
  // outer trap or the log, not to this one.
  XSync(dpy_, False);
  currentTrap = this;
}

ErrorTrap::~ErrorTrap() {
  // Errors of the last requests must arrive while this trap is still current. Traps have to end in
  // reverse order of creation, because the outer one is put back here.
  XSync(dpy_, False);
  currentTrap = outer_;
  // The trap's round trips may have read events into the queue, where the loop's watch on
  // the connection no longer sees them: the core dispatches them on its next turn.
  if (auto it = coresByDisplay.find(dpy_); it != coresByDisplay.end()) it->second->flush();
}

int ErrorTrap::sync() {
  XSync(dpy_, False);
  return code_;
}

std::vector<long> Property::longs() const {
  std::vector<long> out;
  if (format != 32) return out;
  // Xlib hands out 32-bit items as C longs, 8 bytes each on 64-bit Linux, so the bytes are copied
  // as longs and not as 4-byte units.
  out.resize(count);
  std::memcpy(out.data(), data.data(), count * sizeof(long));
  return out;
}

Property readProperty(Display* dpy, Window w, Atom prop, bool remove) {
  Property p;
  long offset = 0;
  for (;;) {
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy, w, prop, offset, 1 << 20, remove ? True : False, AnyPropertyType,
                           &type, &format, &n, &after, &data) != Success) {
      return {};
    }
    // The property is missing. Should it vanish between two chunks, the part already read is
    // discarded too.
    if (type == None) {
      if (data) XFree(data);
      return {};
    }
    std::size_t unit = format == 32 ? sizeof(long) : std::size_t(format / 8);
    p.type = type;
    p.format = format;
    p.data.insert(p.data.end(), data, data + n * unit);
    p.count += n;
    XFree(data);
    if (after == 0) break;
    // Offsets count 32-bit units whatever the format: a full chunk of 4194304 items of format 8
    // moves on by 4194304 * 8 / 32 = 1048576, the length asked for.
    offset += long(n * format / 32);
  }
  return p;
}

XSelectionEvent refusal(const XSelectionRequestEvent& r) {
  XSelectionEvent reply{};
  reply.type = SelectionNotify;
  reply.display = r.display;
  reply.requestor = r.requestor;
  reply.selection = r.selection;
  reply.target = r.target;
  reply.time = r.time;
  reply.property = None;
  return reply;
}

XCore::XCore(Display* d, RunLoop& l) : dpy(d), screen(DefaultScreen(d)), root(RootWindow(d, screen)), loop(l) {
  // The handler is global to the process, not tied to this display.
  XSetErrorHandler(onXError);
  int ev, err, major, minor;
  if (XFixesQueryExtension(dpy, &ev, &err)) {
    XFixesQueryVersion(dpy, &major, &minor);
    xfixesEvent = ev;
  }
  if (XRRQueryExtension(dpy, &ev, &err)) randrEvent = ev;
  int opcode;
  if (XQueryExtension(dpy, "XInputExtension", &opcode, &ev, &err)) {
    major = 2;
    minor = 2;
    // The opcode stays -1 unless the server accepts the version, and dispatch then matches no
    // XInput event.
    if (XIQueryVersion(dpy, &major, &minor) == Success) xiOpcode = opcode;
  }
  hasShape = XShapeQueryExtension(dpy, &ev, &err);
  hasXTest = XTestQueryExtension(dpy, &ev, &err, &major, &minor);

  XVisualInfo tmpl{};
  tmpl.screen = screen;
  tmpl.depth = 32;
  tmpl.c_class = TrueColor;
  int n = 0;
  if (XVisualInfo* vis = XGetVisualInfo(dpy, VisualScreenMask | VisualDepthMask | VisualClassMask, &tmpl, &n)) {
    for (int i = 0; i < n; ++i)
      if (vis[i].red_mask == 0xff0000 && vis[i].green_mask == 0xff00 && vis[i].blue_mask == 0xff) {
        argbVisual = vis[i].visual;
        break;
      }
    XFree(vis);
  }
  // A window whose visual differs from its parent's needs a colormap made for that visual, or its
  // creation fails with BadMatch.
  if (argbVisual) argbColormap = XCreateColormap(dpy, root, argbVisual, AllocNone);

  // A round trip made outside dispatchPending (a property read, a pointer query) reads the
  // events that came before its reply into Xlib's queue, where the fd no longer shows them.
  watch_ = loop.watch(
      ConnectionNumber(dpy), FdEvent::readable, [this](unsigned) { dispatchPending(); },
      [this] { return XEventsQueued(dpy, QueuedAfterReading) > 0; });
  coresByDisplay[dpy] = this;
}

XCore::~XCore() {
  // Taken out first, so that a trap ending later on this display cannot reach a core that is gone.
  // The display itself is not closed here.
  coresByDisplay.erase(dpy);
  *alive_ = false;
  watch_.reset();
  if (argbColormap) XFreeColormap(dpy, argbColormap);
  if (im_) XCloseIM(im_);
}

XIM XCore::inputMethod() {
  // A failed attempt is remembered as well, so null is returned from then on without trying again.
  if (imTried_) return im_;
  imTried_ = true;
  XSetLocaleModifiers("");
  im_ = XOpenIM(dpy, nullptr, nullptr, nullptr);
  if (!im_) {
    XSetLocaleModifiers("@im=none");
    im_ = XOpenIM(dpy, nullptr, nullptr, nullptr);
  }
  return im_;
}

Atom XCore::atom(const char* name) {
  auto it = atoms_.find(name);
  if (it != atoms_.end()) return it->second;
  Atom a = XInternAtom(dpy, name, False);
  atoms_.emplace(name, a);
  return a;
}

bool XCore::windowManagerRuns() {
  return !readProperty(dpy, root, atom("_NET_SUPPORTING_WM_CHECK")).longs().empty();
}

void XCore::askWindowManager(Window w, const char* message, std::initializer_list<long> data) {
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = w;
  ev.xclient.message_type = atom(message);
  ev.xclient.format = 32;
  int i = 0;
  // Values past the fifth are dropped, and those not given stay zero.
  for (long v : data)
    if (i < 5) ev.xclient.data.l[i++] = v;
  XSendEvent(dpy, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
}

std::string XCore::atomName(Atom a) {
  if (a == None) return {};
  // The atom may come from another client and be invalid; the trap absorbs the error and the name
  // comes back empty.
  ErrorTrap trap(dpy);
  char* n = XGetAtomName(dpy, a);
  if (!n) return {};
  std::string s(n);
  XFree(n);
  return s;
}

bool XCore::compositing() {
  // A compositing manager owns a selection named after its screen, _NET_WM_CM_S0 for screen 0.
  std::string name = "_NET_WM_CM_S" + std::to_string(screen);
  return XGetSelectionOwner(dpy, atom(name.c_str())) != None;
}

void XCore::setWindowHandler(Window w, Handler h) { windows_[w] = std::move(h); }
void XCore::removeWindowHandler(Window w) { windows_.erase(w); }

int XCore::addGlobalHandler(Handler h) {
  int id = nextGlobal_++;
  globals_.emplace(id, std::move(h));
  return id;
}

void XCore::removeGlobalHandler(int id) { globals_.erase(id); }

void XCore::addRootMask(long mask) {
  rootMask_ |= mask;
  // XSelectInput replaces this client's whole mask on the window, hence the running union.
  XSelectInput(dpy, root, rootMask_);
}

void XCore::dispatch(XEvent& ev) {
  static const bool trace = std::getenv("HALVO_X11_TRACE") != nullptr;  // event tracing for debugging
  if (trace) std::fprintf(stderr, "Halvo X11: event %d on window 0x%lx\n", ev.type, ev.xany.window);
  Window target = ev.xany.window;
  bool cookie = ev.type == GenericEvent && ev.xcookie.extension == xiOpcode &&
                XGetEventData(dpy, &ev.xcookie);
  if (cookie) {
    switch (ev.xcookie.evtype) {
      case XI_Motion: case XI_ButtonPress: case XI_ButtonRelease: case XI_Enter: case XI_Leave:
      case XI_KeyPress: case XI_KeyRelease:
        // An XInput event keeps its window in the cookie's data, and enter and leave events have a
        // struct of their own. Other XInput types reach only the global handlers.
        target = static_cast<XIEvent*>(ev.xcookie.data)->evtype == XI_Enter ||
                         static_cast<XIEvent*>(ev.xcookie.data)->evtype == XI_Leave
                     ? static_cast<XIEnterEvent*>(ev.xcookie.data)->event
                     : static_cast<XIDeviceEvent*>(ev.xcookie.data)->event;
        break;
      default: target = None; break;
    }
  }
  if (auto it = windows_.find(target); it != windows_.end() && target != None) {
    auto h = it->second;  // the handler may remove itself
    h(ev);
  }
  // Handlers may add or remove global handlers, so a copy is walked; one removed during this event
  // still receives it.
  std::vector<Handler> globals;
  globals.reserve(globals_.size());
  for (auto& [id, h] : globals_) globals.push_back(h);
  for (auto& h : globals) h(ev);
  if (cookie) XFreeEventData(dpy, &ev.xcookie);
}

void XCore::dispatchPending() {
  // Cleared before the handlers run, so that a flush from one of them can post a new turn.
  dispatchPosted_ = false;
  while (XPending(dpy)) {
    XEvent ev;
    XNextEvent(dpy, &ev);
    // Events the input method consumes, such as keys in the middle of a composition, reach no
    // handler.
    if (XFilterEvent(&ev, None)) continue;
    dispatch(ev);
  }
  flush();
}

void XCore::flush() {
  XFlush(dpy);
  // Events read off the connection meanwhile may wait below the library's queue (in
  // XCB's buffer), where neither the queue's length nor the loop's fd watch sees them:
  // asking with a read brings them up into the queue.
  if (XEventsQueued(dpy, QueuedAfterReading) > 0 && !dispatchPosted_) {
    dispatchPosted_ = true;
    // The posted call may run after the core is destroyed; the weak pointer no longer locks then,
    // and nothing is touched.
    std::weak_ptr<bool> alive = alive_;
    loop.post([this, alive] {
      if (alive.lock()) dispatchPending();
    });
  }
}

namespace {
struct MatchCall {
  const std::function<bool(XEvent&)>* match;
};
// Runs inside XCheckIfEvent, so `match` must not call Xlib.
Bool matchTrampoline(Display*, XEvent* ev, XPointer arg) {
  return (*reinterpret_cast<MatchCall*>(arg)->match)(*ev) ? True : False;
}
// A selection request to one of the windows in the handler table `arg` points at.
Bool ownSelectionRequest(Display*, XEvent* ev, XPointer arg) {
  const auto* windows = reinterpret_cast<const std::unordered_map<Window, XCore::Handler>*>(arg);
  return ev->type == SelectionRequest && windows->contains(ev->xselectionrequest.owner) ? True : False;
}
}  // namespace

bool XCore::waitFor(const std::function<bool(XEvent&)>& match, std::chrono::milliseconds timeout,
                    XEvent& out) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  MatchCall call{&match};
  bool found = false;
  XFlush(dpy);
  for (;;) {
    // Tried before requests are served, so a selection request that `match` accepts goes to the
    // caller and not to its window's handler.
    if (XCheckIfEvent(dpy, &out, matchTrampoline, reinterpret_cast<XPointer>(&call))) {
      found = true;
      break;
    }
    // The answer waited for may have to come from this process itself (a drag from one of
    // our windows dropped on another asks our own selection): requests to our windows are
    // served meanwhile, every other event stays queued.
    XEvent request;
    if (XCheckIfEvent(dpy, &request, ownSelectionRequest, reinterpret_cast<XPointer>(&windows_))) {
      dispatch(request);
      XFlush(dpy);
      continue;
    }
    // Rounds toward zero: with 0.6 ms left the count is 0 and the wait ends.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{ConnectionNumber(dpy), POLLIN, 0};
    // A timeout or an interrupted poll just goes round again, where the queue is checked once more
    // before the deadline.
    if (poll(&p, 1, int(left.count())) > 0) XEventsQueued(dpy, QueuedAfterReading);
  }
  // The events left queued have already been read off the connection, so the loop must be told to
  // dispatch them.
  flush();
  return found;
}

Time XCore::serverTime(Window w) {
  Atom a = atom("_HALVO_TIME");
  // Appending nothing leaves the property's content alone, yet the server still reports a change,
  // stamped with its time.
  XChangeProperty(dpy, w, a, XA_STRING, 8, PropModeAppend, nullptr, 0);
  XEvent ev;
  if (waitFor([&](XEvent& e) { return e.type == PropertyNotify && e.xproperty.window == w && e.xproperty.atom == a; },
              std::chrono::milliseconds(1000), ev))
    return ev.xproperty.time;
  // Without an answer within a second the caller gets CurrentTime, which is 0 and not a real time
  // stamp.
  return CurrentTime;
}

}  // namespace halvo::platform::x11
