#pragma once
// The X11 desktop: one connection serving screens, panels, input, the clipboard, hot
// keys, key posting and the workspace. Its events are read on the run loop.
#include <memory>
#include <string>

#include "platform/HotKeys.hpp"
#include "platform/MediaKeyMonitor.hpp"
#include "platform/Panel.hpp"
#include "platform/Pasteboard.hpp"
#include "platform/PointerMonitor.hpp"
#include "platform/RunLoop.hpp"
#include "platform/ScreenCapture.hpp"
#include "platform/Screens.hpp"
#include "platform/Workspace.hpp"
#include "platform/WindowMover.hpp"
#include "platform/WindowPicker.hpp"
#include "platform/Result.hpp"

namespace halvo::platform {

struct X11Options {
  std::string display;  // empty: $DISPLAY
  SimulatedNotch notch;  // put on built-in screens
  bool managedPanels = false;
};

// The X server named could not be reached.
struct X11OpenError {
  std::string display;  // as named, or $DISPLAY
  std::string sentence() const { return "could not open the X display \"" + display + "\""; }
  bool operator==(const X11OpenError&) const = default;
};

class X11Display {
 public:
  static platform::Result<std::unique_ptr<X11Display>, X11OpenError> open(RunLoop& loop,
                                                                        X11Options options = {});
  ~X11Display();
  X11Display(const X11Display&) = delete;
  X11Display& operator=(const X11Display&) = delete;

  Screens& screens();
  Pasteboard& pasteboard();
  WindowSystem& windows();
  PointerMonitor& pointer();
  HotKeys& hotKeys();
  MediaKeyMonitor& mediaKeys();
  KeyPoster& keyPoster();
  Workspace& workspace();
  ScreenCapture& screenCapture();
  WindowPicker& windowPicker();
  // Other programs' windows, moved onto a layout.
  WindowMover& windowMover();
  // The same on a connection of its own, for a worker that moves windows one at a time:
  // a window manager that hangs then stalls that worker, never the loop.
  platform::Result<std::unique_ptr<WindowMover>, X11OpenError> openOffLoopWindowMover();
  DragSource& dragSource();

  // A compositing manager runs, so panels get per-pixel transparency.
  bool compositing() const;
  // Sends buffered requests now (tests, before asking another client to look).
  void flush();

  struct Impl;

 private:
  explicit X11Display(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace halvo::platform
