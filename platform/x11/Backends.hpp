#pragma once
// Private: the X11 implementations of each service, made by X11Display.
#include <memory>
#include <mutex>

#include "platform/HotKeys.hpp"
#include "platform/MediaKeyMonitor.hpp"
#include "platform/Panel.hpp"
#include "platform/Pasteboard.hpp"
#include "platform/PointerMonitor.hpp"
#include "platform/ScreenCapture.hpp"
#include "platform/Screens.hpp"
#include "platform/Workspace.hpp"
#include "platform/WindowMover.hpp"
#include "platform/WindowPicker.hpp"
#include "platform/Result.hpp"
#include "platform/x11/XCore.hpp"

namespace halvo::platform::x11 {

std::unique_ptr<Screens> makeScreens(XCore& x, SimulatedNotch notch);
std::unique_ptr<Pasteboard> makePasteboard(XCore& x);
std::unique_ptr<WindowSystem> makeWindowSystem(XCore& x, bool managed);
std::unique_ptr<PointerMonitor> makePointerMonitor(XCore& x);
std::unique_ptr<HotKeys> makeHotKeys(XCore& x);
std::unique_ptr<MediaKeyMonitor> makeMediaKeys(XCore& x);
std::unique_ptr<KeyPoster> makeKeyPoster(XCore& x);
std::unique_ptr<Workspace> makeWorkspace(XCore& x);
std::unique_ptr<ScreenCapture> makeScreenCapture(XCore& x, Screens& screens);
std::unique_ptr<WindowPicker> makeWindowPicker(XCore& x, Screens& screens);
std::unique_ptr<WindowMover> makeWindowMover(XCore& x);
// The main connection's screen coordinates, copied for movers on other threads.
class SharedCoordinates {
 public:
  void set(ScreenCoordinates c) {
    std::lock_guard lock(m_);
    c_ = c;
  }
  ScreenCoordinates get() const {
    std::lock_guard lock(m_);
    return c_;
  }

 private:
  mutable std::mutex m_;
  ScreenCoordinates c_;
};
// A mover over `own`, a connection of its own that it closes; one thread at a time.
std::unique_ptr<WindowMover> makeOffLoopWindowMover(Display* own, double scale, std::shared_ptr<SharedCoordinates> coords);
// The root window's pixels over a rectangle (X11 pixels), 0x00RRGGBB, or the X error.
platform::Result<std::vector<std::uint32_t>, int> readRootPixels(XCore& x, int left, int top, int w, int h);

// X11 modifier state to ModifierFlag bits, and back for grabs and posting.
std::uint32_t flagsFromState(unsigned state);
unsigned stateFromHotKeyModifiers(std::uint32_t modifiers);

}  // namespace halvo::platform::x11
