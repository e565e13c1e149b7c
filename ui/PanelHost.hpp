#pragma once
// Shows a view tree in a desktop panel: renders the host into the panel's pixels when
// something changed, runs frames on a display link while animations want them and
// timers at their deadlines, feeds the panel's input into the tree, and keeps the
// panel's input region on the shape that takes clicks, so clicks beside it pass
// through, and tells the tree whether the panel can be seen (owners that set the panel's
// `onSeenChange` after it call the one they found). Works with any window system: X11 on
// the desktop, in memory in tests.
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/Bytes.hpp"
#include "platform/DisplayLink.hpp"
#include "platform/Panel.hpp"
#include "platform/RunLoop.hpp"
#include "ui/Host.hpp"

typedef struct _cairo_surface cairo_surface_t;

namespace halvo::ui {

class PanelHost {
 public:
  PanelHost(platform::WindowSystem& windows, const platform::PanelOptions& options, View root,
            platform::RunLoop& loop, double refreshRate = 60, EnvValues environment = {});
  ~PanelHost();
  PanelHost(const PanelHost&) = delete;
  PanelHost& operator=(const PanelHost&) = delete;

  Host& host() { return *host_; }
  platform::Panel& panel() { return *panel_; }
  platform::DisplayLink& displayLink() { return link_; }

  // Moves or resizes the panel; the tree is laid out again for a new size.
  void setFrame(const Rect& frame);
  // The same, but a new size reaches the window only with the first picture drawn for it
  // (a move alone is at once): grown first, a window shows its bare ground while a slow
  // first layout runs. `frame()` is the frame asked for meanwhile.
  void setFrameDrawnFirst(const Rect& frame);
  Rect frame() const { return pendingFrame_.value_or(panel_->frame()); }
  // Draws now when something changed (normally done on the next loop turn).
  void renderNow();
  std::uint64_t renders() const { return renders_; }
  // The next frame the panel shows, drawn even when nothing changed, as PNG bytes of
  // `crop` (panel points); none when the crop holds no pixels. A second ask before that
  // frame replaces the first, which gets none.
  void captureNextFrame(const Rect& crop, std::function<void(std::optional<platform::Bytes>)> done);
  // Where the panel takes clicks instead of the tree's own hit shapes, when set (panel
  // coordinates); applied now and after every frame.
  void setInputRegionOverride(std::function<std::vector<Rect>()> region);

 private:
  void scheduleRender();
  void render();
  void scheduleTime();
  void setCursor(PointerCursor cursor);

  platform::RunLoop& loop_;
  std::unique_ptr<platform::Panel> panel_;
  std::unique_ptr<Host> host_;
  platform::DisplayLink link_;
  platform::WorkItem deadline_;
  cairo_surface_t* surface_ = nullptr;
  bool renderPosted_ = false;
  bool exposed_ = true;
  std::uint64_t renders_ = 0;
  std::function<std::vector<Rect>()> regionOverride_;
  std::optional<Rect> pendingFrame_;
  PointerCursor cursor_ = PointerCursor::arrow;
  std::optional<Rect> captureCrop_;
  std::function<void(std::optional<platform::Bytes>)> capture_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Event conversions between the panel's and the view layer's forms.
PointerEvent toViewEvent(const platform::PointerEvent& e);
ScrollEvent toViewEvent(const platform::ScrollEvent& e);
std::optional<KeyEvent> toViewEvent(const platform::KeyEvent& e);
DragEvent toViewEvent(const platform::DragEvent& e);

}  // namespace halvo::ui
