#include "platform/x11/X11Display.hpp"

#include <clocale>

#include "platform/Log.hpp"
#include "platform/x11/Backends.hpp"
#include "platform/x11/Xdnd.hpp"
#include "platform/Result.hpp"

namespace halvo::platform {

struct X11Display::Impl {
  std::unique_ptr<x11::XCore> core;
  std::unique_ptr<Screens> screens;
  std::unique_ptr<Pasteboard> pasteboard;
  std::unique_ptr<WindowSystem> windows;
  std::unique_ptr<PointerMonitor> pointer;
  std::unique_ptr<HotKeys> hotKeys;
  std::unique_ptr<MediaKeyMonitor> mediaKeys;
  std::unique_ptr<KeyPoster> keyPoster;
  std::unique_ptr<Workspace> workspace;
  std::unique_ptr<DragSource> dragSource;
  std::unique_ptr<ScreenCapture> capture;
  std::unique_ptr<WindowPicker> picker;
  std::unique_ptr<WindowMover> mover;
  std::shared_ptr<x11::SharedCoordinates> coords = std::make_shared<x11::SharedCoordinates>();
  Subscription screensChanged;
  Display* dpy = nullptr;

  ~Impl() {
    screensChanged = {};
    mover.reset();
    picker.reset();
    capture.reset();
    dragSource.reset();
    workspace.reset();
    keyPoster.reset();
    mediaKeys.reset();
    hotKeys.reset();
    pointer.reset();
    windows.reset();
    pasteboard.reset();
    screens.reset();
    core.reset();
    if (dpy) XCloseDisplay(dpy);
  }
};

platform::Result<std::unique_ptr<X11Display>, X11OpenError> X11Display::open(RunLoop& loop, X11Options options) {
  if (!std::setlocale(LC_CTYPE, "")) std::setlocale(LC_CTYPE, "C.UTF-8");
  XInitThreads();
  const char* name = options.display.empty() ? nullptr : options.display.c_str();
  Display* dpy = XOpenDisplay(name);
  if (!dpy) {
    std::string shown = name ? name : (std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "");
    return std::unexpected(X11OpenError{shown});
  }
  auto impl = std::make_unique<Impl>();
  impl->dpy = dpy;
  impl->core = std::make_unique<x11::XCore>(dpy, loop);
  auto& x = *impl->core;
  impl->screens = x11::makeScreens(x, options.notch);
  impl->pasteboard = x11::makePasteboard(x);
  impl->windows = x11::makeWindowSystem(x, options.managedPanels);
  impl->pointer = x11::makePointerMonitor(x);
  impl->hotKeys = x11::makeHotKeys(x);
  impl->mediaKeys = x11::makeMediaKeys(x);
  impl->keyPoster = x11::makeKeyPoster(x);
  impl->workspace = x11::makeWorkspace(x);
  impl->capture = x11::makeScreenCapture(x, *impl->screens);
  impl->picker = x11::makeWindowPicker(x, *impl->screens);
  impl->dragSource = x11::makeDragSource(x);
  impl->mover = x11::makeWindowMover(x);
  impl->coords->set(x.coords);
  impl->screensChanged = impl->screens->changed().connect([coords = impl->coords, &x] { coords->set(x.coords); });
  x.flush();
  return std::unique_ptr<X11Display>(new X11Display(std::move(impl)));
}

X11Display::X11Display(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
X11Display::~X11Display() = default;

Screens& X11Display::screens() { return *impl_->screens; }
Pasteboard& X11Display::pasteboard() { return *impl_->pasteboard; }
WindowSystem& X11Display::windows() { return *impl_->windows; }
PointerMonitor& X11Display::pointer() { return *impl_->pointer; }
HotKeys& X11Display::hotKeys() { return *impl_->hotKeys; }
MediaKeyMonitor& X11Display::mediaKeys() { return *impl_->mediaKeys; }
KeyPoster& X11Display::keyPoster() { return *impl_->keyPoster; }
Workspace& X11Display::workspace() { return *impl_->workspace; }
ScreenCapture& X11Display::screenCapture() { return *impl_->capture; }
WindowPicker& X11Display::windowPicker() { return *impl_->picker; }
DragSource& X11Display::dragSource() { return *impl_->dragSource; }
WindowMover& X11Display::windowMover() { return *impl_->mover; }
platform::Result<std::unique_ptr<WindowMover>, X11OpenError> X11Display::openOffLoopWindowMover() {
  const std::string name = DisplayString(impl_->dpy);
  Display* own = XOpenDisplay(name.c_str());
  if (!own) return std::unexpected(X11OpenError{name});
  return x11::makeOffLoopWindowMover(own, impl_->core->scale, impl_->coords);
}
bool X11Display::compositing() const { return impl_->core->compositing(); }
void X11Display::flush() {
  XSync(impl_->dpy, False);
  impl_->core->flush();  // the round trip may have read events the loop's watch no longer sees
}

}  // namespace halvo::platform
