// Input beyond our own windows: the pointer anywhere (XInput2 raw events on the root,
// and the RECORD extension for the pointer moved by a warp, which makes no raw event),
// global hot keys (key grabs on the root in every Num Lock / Caps Lock combination) and
// key posting into the focused window (XTest).
#include <X11/XKBlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/record.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "platform/KeyCodes.hpp"
#include "platform/MediaKeyMonitor.hpp"
#include "platform/Log.hpp"
#include "platform/x11/Backends.hpp"
#include "platform/Result.hpp"

namespace halvo::platform::x11 {
namespace {

unsigned numLockMask(Display* dpy) {
  unsigned mask = 0;
  KeyCode nl = XKeysymToKeycode(dpy, 0xff7f);
  if (XModifierKeymap* map = XGetModifierMapping(dpy)) {
    for (int m = 0; m < 8; ++m)
      for (int k = 0; k < map->max_keypermod; ++k)
        if (nl && map->modifiermap[m * map->max_keypermod + k] == nl) mask = 1u << m;
    XFreeModifiermap(map);
  }
  return mask ? mask : Mod2Mask;
}

// The volume, mute and brightness keys: heard from the raw key presses the pointer
// monitor selects on the root, or grabbed on the root with any modifiers (then the raw
// presses are not told: the grabbed events are).
class X11MediaKeys final : public MediaKeyMonitor {
 public:
  explicit X11MediaKeys(XCore& x) : x_(x) {
    handler_ = x_.addGlobalHandler([this](XEvent& ev) { onEvent(ev); });
  }
  ~X11MediaKeys() override {
    release();
    x_.removeGlobalHandler(handler_);
  }
  Signal<MediaKeyPress>& presses() override { return presses_; }
  Signal<MediaKeyEvent>& grabbedEvents() override { return events_; }
  bool grabbed() const override { return !codes_.empty(); }

  bool grab() override {
    if (grabbed()) return true;
    std::vector<KeyCode> codes;
    for (std::uint32_t sym : {0x1008FF13u, 0x1008FF11u, 0x1008FF12u, 0x1008FF02u, 0x1008FF03u})
      if (KeyCode c = XKeysymToKeycode(x_.dpy, KeySym(sym))) codes.push_back(c);
    if (codes.empty()) return false;
    ErrorTrap trap(x_.dpy);
    for (KeyCode c : codes) XGrabKey(x_.dpy, c, AnyModifier, x_.root, False, GrabModeAsync, GrabModeAsync);
    if (trap.sync()) {
      // BadAccess: the desktop (or another client) holds one; take none of them.
      ErrorTrap undo(x_.dpy);
      for (KeyCode c : codes) XUngrabKey(x_.dpy, c, AnyModifier, x_.root);
      (void)undo.sync();
      return false;
    }
    codes_ = std::move(codes);
    return true;
  }

  void release() override {
    if (codes_.empty()) return;
    ErrorTrap trap(x_.dpy);
    for (KeyCode c : codes_) XUngrabKey(x_.dpy, c, AnyModifier, x_.root);
    codes_.clear();
    XFlush(x_.dpy);
  }

 private:
  void onEvent(XEvent& ev) {
    if ((ev.type == KeyPress || ev.type == KeyRelease) && grabbed() && ev.xkey.window == x_.root) {
      if (std::find(codes_.begin(), codes_.end(), KeyCode(ev.xkey.keycode)) == codes_.end()) return;
      const KeySym sym = XkbKeycodeToKeysym(x_.dpy, KeyCode(ev.xkey.keycode), 0, 0);
      if (auto key = mediaKeyForKeysym(std::uint32_t(sym)))
        events_.emit(MediaKeyEvent{*key, ev.type == KeyPress, (ev.xkey.state & ShiftMask) != 0,
                                   (ev.xkey.state & Mod1Mask) != 0});
      return;
    }
    if (ev.type != GenericEvent || ev.xcookie.extension != x_.xiOpcode || !ev.xcookie.data ||
        ev.xcookie.evtype != XI_RawKeyPress || grabbed())
      return;
    auto* raw = static_cast<XIRawEvent*>(ev.xcookie.data);
    const KeySym sym = XkbKeycodeToKeysym(x_.dpy, KeyCode(raw->detail), 0, 0);
    if (auto key = mediaKeyForKeysym(std::uint32_t(sym))) presses_.emit(*key);
  }

  XCore& x_;
  int handler_ = 0;
  std::vector<KeyCode> codes_;  // grabbed now
  Signal<MediaKeyPress> presses_;
  Signal<MediaKeyEvent> events_;
};

class X11PointerMonitor final : public PointerMonitor {
 public:
  explicit X11PointerMonitor(XCore& x) : x_(x) {
    if (x_.xiOpcode >= 0) {
      unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
      XIEventMask em{XIAllMasterDevices, int(sizeof bits), bits};
      // Raw key presses too (one mask per window and client): the media-key monitor
      // picks its keys out of them.
      for (int e : {XI_RawMotion, XI_RawButtonPress, XI_RawButtonRelease, XI_RawKeyPress}) XISetMask(bits, e);
      everywhere_ = XISelectEvents(x_.dpy, x_.root, &em, 1) == Success;
    }
    handler_ = x_.addGlobalHandler([this](XEvent& ev) { onEvent(ev); });
    query();
    followWarps();
    x_.flush();
  }
  ~X11PointerMonitor() override {
    x_.removeGlobalHandler(handler_);
    warpCheck_.cancel();
    recordWatch_ = {};
    if (recordData_) {
      XRecordDisableContext(x_.dpy, recordContext_);
      XRecordFreeContext(x_.dpy, recordContext_);
      XFlush(x_.dpy);
      XCloseDisplay(recordData_);
    }
  }

  Point location() const override {
    const_cast<X11PointerMonitor*>(this)->query();
    return location_;
  }
  std::uint32_t pressedButtons() const override {
    const_cast<X11PointerMonitor*>(this)->query();
    return buttons_;
  }
  bool followsEverywhere() const override { return everywhere_; }

 private:
  void query() {
    Window r, c;
    int rx, ry, wx, wy;
    unsigned mask;
    const bool answered = XQueryPointer(x_.dpy, x_.root, &r, &c, &rx, &ry, &wx, &wy, &mask);
    // Waiting for the answer may have read events off the connection, where the loop's
    // watch no longer sees them: they are dispatched on the next turn, not left behind.
    x_.flush();
    if (!answered) return;
    location_ = x_.coords.toUp(rx / x_.scale, ry / x_.scale);
    buttons_ = ((mask & Button1Mask) ? PressedButton::left : 0) | ((mask & Button3Mask) ? PressedButton::right : 0) |
               ((mask & Button2Mask) ? PressedButton::middle : 0);
  }

  void onEvent(XEvent& ev) {
    if (ev.type != GenericEvent || ev.xcookie.extension != x_.xiOpcode || !ev.xcookie.data) return;
    int type = ev.xcookie.evtype;
    if (type != XI_RawMotion && type != XI_RawButtonPress && type != XI_RawButtonRelease) return;
    auto* raw = static_cast<XIRawEvent*>(ev.xcookie.data);
    query();
    GlobalPointerEvent e;
    e.location = location_;
    e.time = x_.loop.clock().now();
    // A raw event says no place, and the pointer asked for now may have moved on since the
    // press: one of our own windows has the press's spot in its event.
    if (type != XI_RawMotion)
      if (auto spot = ownButtonEventSpot(type == XI_RawButtonPress ? XI_ButtonPress : XI_ButtonRelease, raw->time))
        e.location = *spot;
    if (type == XI_RawMotion) {
      e.kind = buttons_ ? GlobalPointerEvent::Kind::dragged : GlobalPointerEvent::Kind::moved;
      if (e.location == lastMoved_) return;  // scroll valuators only
      lastMoved_ = e.location;
    } else {
      int b = raw->detail;
      if (b >= 4 && b <= 7) {
        if (type != XI_RawButtonPress) return;
        e.kind = GlobalPointerEvent::Kind::scroll;
        e.dy = b == 4 ? 16 : b == 5 ? -16 : 0;
        e.dx = b == 6 ? 16 : b == 7 ? -16 : 0;
        // The server makes these buttons up from a touchpad's smooth scroll and says so.
        e.precise = (raw->flags & XIPointerEmulated) != 0;
      } else {
        e.kind = type == XI_RawButtonPress ? GlobalPointerEvent::Kind::down : GlobalPointerEvent::Kind::up;
        e.button = b == 1 ? MouseButton::left : b == 3 ? MouseButton::right : b == 2 ? MouseButton::middle
                                                                                   : MouseButton::other;
        // The button mask read back may not show this press yet.
        std::uint32_t bit = b == 1 ? PressedButton::left : b == 3 ? PressedButton::right : b == 2 ? PressedButton::middle : 0;
        if (e.kind == GlobalPointerEvent::Kind::down) buttons_ |= bit;
        else buttons_ &= ~bit;
      }
    }
    events_.emit(e);
  }

  // Where the button event of one of our windows with the raw event's server time
  // happened. The pointer query's answer came after it on the connection, so it is queued
  // by now; it stays there for its window. None when the press was another program's.
  std::optional<Point> ownButtonEventSpot(int evtype, Time time) {
    struct Look {
      int opcode, evtype;
      Time time;
      std::optional<std::pair<double, double>> root;
    } look{x_.xiOpcode, evtype, time, std::nullopt};
    // Queued events keep their data, so the look reads them where they wait; it takes none.
    const auto read = [](Display*, XEvent* ev, XPointer arg) -> Bool {
      auto* l = reinterpret_cast<Look*>(arg);
      if (l->root || ev->type != GenericEvent || ev->xcookie.extension != l->opcode || ev->xcookie.evtype != l->evtype ||
          !ev->xcookie.data)
        return False;
      const auto* d = static_cast<const XIDeviceEvent*>(ev->xcookie.data);
      if (d->time == l->time) l->root = {d->root_x, d->root_y};
      return False;
    };
    XEvent none;
    (void)XCheckIfEvent(x_.dpy, &none, read, reinterpret_cast<XPointer>(&look));
    // The look may have read more events off the connection: they are dispatched too.
    x_.flush();
    if (!look.root) return std::nullopt;
    return x_.coords.toUp(look.root->first / x_.scale, look.root->second / x_.scale);
  }

  // Another program's XWarpPointer (xdotool, remote-control tools) moves the pointer
  // without a raw event. RECORD reports every pointer motion the server makes, warps
  // included, on a connection of its own; a motion not already seen as raw is handed on
  // as a move once per loop turn. Nothing runs while the pointer rests.
  void followWarps() {
    int major = 0, minor = 0;
    if (!XRecordQueryVersion(x_.dpy, &major, &minor)) {
      Log::info("input", "the X server has no RECORD extension, so a warped pointer is seen at its next real move");
      return;
    }
    recordData_ = XOpenDisplay(DisplayString(x_.dpy));
    if (!recordData_) return;
    XRecordRange* range = XRecordAllocRange();
    if (!range) return;
    range->device_events.first = MotionNotify;
    range->device_events.last = MotionNotify;
    XRecordClientSpec clients = XRecordAllClients;
    recordContext_ = XRecordCreateContext(x_.dpy, 0, &clients, 1, &range, 1);
    XFree(range);
    XSync(x_.dpy, False);
    if (!recordContext_ || !XRecordEnableContextAsync(recordData_, recordContext_, &X11PointerMonitor::recorded,
                                                      reinterpret_cast<XPointer>(this))) {
      if (recordContext_) XRecordFreeContext(x_.dpy, recordContext_);
      XCloseDisplay(recordData_);
      recordData_ = nullptr;
      return;
    }
    XFlush(recordData_);
    recordWatch_ = x_.loop.watch(ConnectionNumber(recordData_), FdEvent::readable,
                                 [this](unsigned) { XRecordProcessReplies(recordData_); });
  }

  static void recorded(XPointer self, XRecordInterceptData* data) {
    auto* me = reinterpret_cast<X11PointerMonitor*>(self);
    const bool motion = data->category == XRecordFromServer && data->data && (data->data[0] & 0x7f) == MotionNotify;
    XRecordFreeData(data);
    if (motion && !me->warpCheckPending_) {
      me->warpCheckPending_ = true;
      me->warpCheck_ = me->x_.loop.after(Clock::Duration::zero(), [me] { me->checkWarp(); });
    }
  }

  void checkWarp() {
    warpCheckPending_ = false;
    query();
    if (location_ == lastMoved_) return;  // a motion the raw events already told
    lastMoved_ = location_;
    GlobalPointerEvent e;
    e.location = location_;
    e.time = x_.loop.clock().now();
    e.kind = buttons_ ? GlobalPointerEvent::Kind::dragged : GlobalPointerEvent::Kind::moved;
    events_.emit(e);
  }

  XCore& x_;
  int handler_ = 0;
  Point location_, lastMoved_{-1e9, -1e9};
  bool everywhere_ = false;
  std::uint32_t buttons_ = 0;
  Display* recordData_ = nullptr;
  XRecordContext recordContext_ = 0;
  FdWatch recordWatch_;
  bool warpCheckPending_ = false;
  WorkItem warpCheck_;
};

class X11HotKeys final : public HotKeys {
 public:
  explicit X11HotKeys(XCore& x) : x_(x), state_(std::make_shared<State>()) {
    handler_ = x_.addGlobalHandler([this](XEvent& ev) { onEvent(ev); });
  }
  ~X11HotKeys() override {
    x_.removeGlobalHandler(handler_);
    for (auto& [id, g] : state_->grabs) ungrab(g);
    state_->alive = false;
    XFlush(x_.dpy);
  }

  platform::Result<Subscription, HotKeyError> registerHotKey(HotKey key, std::function<void()> pressed) override {
    return add(key, [pressed = std::move(pressed)](bool) { pressed(); });
  }
  platform::Result<Subscription, HotKeyError> registerHeldKey(HotKey key, std::function<void(bool)> pressed) override {
    // Held keys then repeat as presses alone, without a release between them.
    if (!detectableRepeat_) detectableRepeat_ = XkbSetDetectableAutoRepeat(x_.dpy, True, nullptr);
    return add(key, std::move(pressed));
  }

  std::optional<std::string> typedOnKey(std::uint16_t keyCode) const override {
    auto sym = keysymForKeyCode(keyCode);
    KeyCode code = sym ? XKeysymToKeycode(x_.dpy, KeySym(*sym)) : 0;
    if (!code) return std::nullopt;
    XkbStateRec state{};
    const unsigned group = XkbGetState(x_.dpy, XkbUseCoreKbd, &state) == Success ? state.group : 0;
    KeySym typed = XkbKeycodeToKeysym(x_.dpy, code, int(group), 0);
    if (typed == NoSymbol && group != 0) typed = XkbKeycodeToKeysym(x_.dpy, code, 0, 0);
    // Latin-1 keysyms are their code points; Unicode ones carry theirs above 0x01000000.
    char32_t c = 0;
    if ((typed >= 0x20 && typed <= 0x7E) || (typed >= 0xA0 && typed <= 0xFF)) c = char32_t(typed);
    else if (typed >= 0x01000100 && typed <= 0x0110FFFF) c = char32_t(typed - 0x01000000);
    if (!c) return std::nullopt;
    return encodeUtf8(c);
  }

 private:
  platform::Result<Subscription, HotKeyError> add(HotKey key, std::function<void(bool)> pressed) {
    auto sym = keysymForKeyCode(key.keyCode);
    KeyCode code = sym ? XKeysymToKeycode(x_.dpy, KeySym(*sym)) : 0;
    if (!code) return std::unexpected(HotKeyError::noSuchKey);
    Grab g{code, stateFromHotKeyModifiers(key.modifiers), std::move(pressed)};
    unsigned nl = numLockMask(x_.dpy);
    {
      ErrorTrap trap(x_.dpy);
      for (unsigned extra : {0u, unsigned(LockMask), nl, nl | unsigned(LockMask)})
        XGrabKey(x_.dpy, code, g.state | extra, x_.root, False, GrabModeAsync, GrabModeAsync);
      if (trap.sync()) {
        ungrab(g);
        return std::unexpected(HotKeyError::takenByAnotherProgram);
      }
    }
    int id = nextId_++;
    state_->grabs.emplace(id, std::move(g));
    std::weak_ptr<State> weak = state_;
    return Subscription([this, weak, id] {
      auto s = weak.lock();
      if (!s || !s->alive) return;
      auto it = s->grabs.find(id);
      if (it == s->grabs.end()) return;
      Grab gone = std::move(it->second);
      s->grabs.erase(it);
      // Another registration of the same key keeps the grab.
      for (auto& [other, og] : s->grabs)
        if (og.code == gone.code && og.state == gone.state) return;
      ungrab(gone);
      XFlush(x_.dpy);
    });
  }

  struct Grab {
    KeyCode code;
    unsigned state;
    std::function<void(bool)> pressed;
  };
  struct State {
    std::map<int, Grab> grabs;
    bool alive = true;
  };

  void ungrab(const Grab& g) {
    held_.erase(g.code);  // its release may now go to another program
    ErrorTrap trap(x_.dpy);
    unsigned nl = numLockMask(x_.dpy);
    for (unsigned extra : {0u, unsigned(LockMask), nl, nl | unsigned(LockMask)})
      XUngrabKey(x_.dpy, g.code, g.state | extra, x_.root);
  }

  void onEvent(XEvent& ev) {
    if ((ev.type != KeyPress && ev.type != KeyRelease) || ev.xkey.window != x_.root) return;
    if (ev.type == KeyRelease) {
      held_.erase(ev.xkey.keycode);
      return;
    }
    const bool repeat = !held_.insert(ev.xkey.keycode).second;
    unsigned relevant = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;
    std::vector<std::function<void(bool)>> fire;
    for (auto& [id, g] : state_->grabs)
      if (g.code == ev.xkey.keycode && (ev.xkey.state & relevant) == g.state) fire.push_back(g.pressed);
    for (auto& f : fire) f(repeat);
  }

  XCore& x_;
  int handler_ = 0;
  int nextId_ = 1;
  std::shared_ptr<State> state_;
  std::set<unsigned> held_;  // grabbed keys down now: a press of one of them is a repeat
  bool detectableRepeat_ = false;
};

class X11KeyPoster final : public KeyPoster {
 public:
  explicit X11KeyPoster(XCore& x) : x_(x) {}
  bool canPost() const override { return x_.hasXTest; }
  ~X11KeyPoster() override { restoreScratch(); }

  bool postKey(std::uint16_t keyCode, std::uint32_t flags) override {
    return postKeyDown(keyCode, flags) && postKeyUp(keyCode, flags);
  }
  bool postKeyDown(std::uint16_t keyCode, std::uint32_t flags) override { return key(keyCode, flags, true); }
  bool postKeyUp(std::uint16_t keyCode, std::uint32_t flags) override { return key(keyCode, flags, false); }

  bool postCharacter(char32_t c) override { return postCharacterDown(c) && postCharacterUp(c); }
  bool postCharacterDown(char32_t c) override { return character(c, true); }
  bool postCharacterUp(char32_t c) override { return character(c, false); }

 private:
  // A press holds the modifiers down first; its release lets them go after the key.
  bool key(std::uint16_t keyCode, std::uint32_t flags, bool down) {
    if (!x_.hasXTest) return false;
    auto sym = keysymForKeyCode(keyCode);
    KeyCode code = sym ? XKeysymToKeycode(x_.dpy, KeySym(*sym)) : 0;
    if (!code) return false;
    std::vector<KeyCode> mods;
    auto hold = [&](std::uint32_t flag, KeySym s) {
      if (!(flags & flag)) return;
      if (KeyCode c = XKeysymToKeycode(x_.dpy, s)) mods.push_back(c);
    };
    hold(ModifierFlag::shift, 0xffe1);
    hold(ModifierFlag::control, 0xffe3);
    hold(ModifierFlag::option, 0xffe9);
    hold(ModifierFlag::command, 0xffeb);
    if (down) {
      for (auto c : mods) XTestFakeKeyEvent(x_.dpy, c, True, CurrentTime);
      XTestFakeKeyEvent(x_.dpy, code, True, CurrentTime);
    } else {
      XTestFakeKeyEvent(x_.dpy, code, False, CurrentTime);
      for (auto it = mods.rbegin(); it != mods.rend(); ++it) XTestFakeKeyEvent(x_.dpy, *it, False, CurrentTime);
    }
    x_.flush();
    return true;
  }

  bool character(char32_t c, bool down) {
    if (!x_.hasXTest) return false;
    KeySym sym;
    if (c == '\n' || c == '\r') sym = 0xff0d;
    else if (c == '\t') sym = 0xff09;
    else if (c == 0x08) sym = 0xff08;
    else if (c == 0x1b) sym = 0xff1b;
    else if (c < 0x20 || c == 0x7f || c > 0x10FFFF) return false;
    else if (c < 0x100) sym = KeySym(c);
    else sym = KeySym(0x01000000 | c);

    KeyCode code = XKeysymToKeycode(x_.dpy, sym);
    bool shift = false;
    if (code) {
      if (XkbKeycodeToKeysym(x_.dpy, code, 0, 0) == sym) shift = false;
      else if (XkbKeycodeToKeysym(x_.dpy, code, 0, 1) == sym) shift = true;
      else code = 0;  // on another group or level: type it through a spare key instead
    }
    if (!code) code = scratchFor(sym);  // the release finds the key its press mapped
    if (!code) return false;
    KeyCode shiftCode = shift ? XKeysymToKeycode(x_.dpy, 0xffe1) : 0;
    if (down) {
      if (shiftCode) XTestFakeKeyEvent(x_.dpy, shiftCode, True, CurrentTime);
      XTestFakeKeyEvent(x_.dpy, code, True, CurrentTime);
    } else {
      XTestFakeKeyEvent(x_.dpy, code, False, CurrentTime);
      if (shiftCode) XTestFakeKeyEvent(x_.dpy, shiftCode, False, CurrentTime);
    }
    x_.flush();
    return true;
  }

  // Characters no key makes are typed through an unused keycode mapped to them. The
  // mapping stays until the key is needed for another character (the receiver looks it
  // up when the press arrives), and is undone when we go.
  KeyCode scratchFor(KeySym sym) {
    for (auto& [code, s] : scratch_)
      if (s == sym) return code;
    if (spare_.empty()) findSpare();
    if (spare_.empty()) return 0;
    KeyCode code = spare_[next_++ % spare_.size()];
    KeySym syms[2] = {sym, sym};
    XChangeKeyboardMapping(x_.dpy, code, 2, syms, 1);
    XSync(x_.dpy, False);
    scratch_[code] = sym;
    return code;
  }

  void findSpare() {
    int lo, hi, per;
    XDisplayKeycodes(x_.dpy, &lo, &hi);
    KeySym* map = XGetKeyboardMapping(x_.dpy, KeyCode(lo), hi - lo + 1, &per);
    if (!map) return;
    for (int k = hi; k >= lo && spare_.size() < 4; --k) {
      bool empty = true;
      for (int i = 0; i < per; ++i)
        if (map[(k - lo) * per + i] != NoSymbol) empty = false;
      if (empty) spare_.push_back(KeyCode(k));
    }
    XFree(map);
  }

  void restoreScratch() {
    for (auto& [code, s] : scratch_) {
      KeySym none[2] = {NoSymbol, NoSymbol};
      XChangeKeyboardMapping(x_.dpy, code, 2, none, 1);
    }
    scratch_.clear();
    XFlush(x_.dpy);
  }

  XCore& x_;
  std::vector<KeyCode> spare_;
  std::size_t next_ = 0;
  std::map<KeyCode, KeySym> scratch_;
};

}  // namespace

std::unique_ptr<PointerMonitor> makePointerMonitor(XCore& x) { return std::make_unique<X11PointerMonitor>(x); }
std::unique_ptr<HotKeys> makeHotKeys(XCore& x) { return std::make_unique<X11HotKeys>(x); }
std::unique_ptr<MediaKeyMonitor> makeMediaKeys(XCore& x) { return std::make_unique<X11MediaKeys>(x); }
std::unique_ptr<KeyPoster> makeKeyPoster(XCore& x) { return std::make_unique<X11KeyPoster>(x); }

}  // namespace halvo::platform::x11
