#pragma once
// The notch's own panel over the top edge of its screen, its hosting view that draws the
// island from the island model's frames, and the island itself. The panel takes clicks
// only on the island, so a click beside it reaches whatever lies below. Pointer, press
// and key events reach the panel model through the owner's handlers.
#include <functional>
#include <memory>
#include <optional>

#include "kit/KeyRouter.hpp"
#include "kit/ShellIsland.hpp"
#include "notch/NotchViewModel.hpp"
#include "notch/ShellDirector.hpp"
#include "notch/ShellRootView.hpp"
#include "notch/ShellWindowKeeper.hpp"
#include "notch/SwipeMonitor.hpp"
#include "platform/Panel.hpp"
#include "platform/PointerMonitor.hpp"
#include "platform/Screens.hpp"

namespace halvo {

namespace ui {
class PanelHost;
}
class FileIcons;
class HoverBus;
class MenuTracking;
class OutboundDrag;
class PopUpMenuPanel;
class CaptureShield;

// What the shell's views reach of the program through their environment, in the shell
// from its root's first build on; each none: unmarked drags, glyphs for icons, no blanking.
struct NotchWindowParts {
  std::shared_ptr<OutboundDrag> outboundDrag;
  std::shared_ptr<FileIcons> fileIcons;
  std::shared_ptr<FileIcons> typeIcons;
  std::shared_ptr<CaptureShield> captureShield;
  // The features' faces on the closed notch; none: plain wings.
  std::shared_ptr<const ActivityFaceTable> faces;
};

// What follows the pointer while a file is dragged out: the file's icon at the drag
// source's size (the one `icons` keeps, else the desktop's); none for a URL that names no
// local file.
std::optional<platform::DragImage> fileDragImage(const std::string& fileURL, const FileIcons* icons);
// The icon of a file of this name's type, for a drag that carries no file of its own.
std::optional<platform::DragImage> namedFileDragImage(const std::string& name);
// What follows the pointer while files are dragged out: their pictures fanned out from the
// first, which the pointer holds in its middle; none without a file.
std::optional<platform::DragImage> fannedDragImage(const std::vector<std::shared_ptr<const ui::ImageBitmap>>& pictures);
// Each icon shown is asked of `icons` (so it reads it for later), else read from the desktop.
std::optional<platform::DragImage> filesDragImage(const std::vector<std::string>& fileURLs, FileIcons* icons);
// Where the pointer holds a fan whose first picture is centred on the dragged view
// (`bounds` points, pressed at `pressedAt`, `scale` pixels a point) rather than on the
// pointer; the picture's own middle without bounds.
platform::Point fanGripFromSourceMiddle(ui::Size bounds, ui::Point pressedAt, double scale);
// What follows the pointer while a promised file is dragged out: its picture drawn in the
// dragged view's bounds (`bounds` points at `scale` pixels a point), whole and in its own
// proportions, centred, and held by the pointer where the view was pressed. Without bounds
// the picture rides beside the pointer, small; none without a picture.
std::optional<platform::DragImage> heldDragImage(const std::shared_ptr<const ui::ImageBitmap>& picture, ui::Size bounds,
                                                 ui::Point pressedAt, double scale);

class NotchWindow {
 public:
  // The open frame: 880 points wide, centred on the screen, its top at the screen's top.
  static platform::Rect panelFrame(const platform::Rect& screen);

  // The island's menus tell `menus` (which outlives the window) when they open and close.
  // The closed faces draw and measure the features' records through `faces` (none: no rows).
  NotchWindow(platform::WindowSystem& windows, platform::RunLoop& loop, const platform::Screen& screen,
              std::shared_ptr<NotchViewModel> vm, bool reduceMotion = false,
              std::shared_ptr<HoverBus> hoverBus = nullptr, platform::PointerMonitor* pointerMonitor = nullptr,
              MenuTracking* menus = nullptr, NotchWindowParts parts = {});
  ~NotchWindow();
  NotchWindow(const NotchWindow&) = delete;
  NotchWindow& operator=(const NotchWindow&) = delete;

  platform::Panel& panel();
  ui::PanelHost& host() { return *host_; }
  ShellIsland& island() { return *island_; }
  // Where the island's right-click and pop-up menus open.
  PopUpMenuPanel& popUpMenu() { return *popUpMenu_; }
  // The island's rectangle in panel coordinates (y down), where it takes clicks.
  platform::Rect interactiveRect() const;
  // The hover area: the island grown a little, so the pointer arriving from the menu
  // bar counts as inside before it touches the body.
  platform::Rect hoverRect() const;
  // The panel has the keyboard and a text field of the island takes it.
  bool typing();
  // The panel takes the keyboard for itself: a text field that held it lets go, so the
  // next key is the panel's.
  void takeKeyboard();
  // Whether a panel point takes clicks: within the interactive rect and on the island
  // (its drawn extent with a margin of 4 points, 8 open; a side circle; the detail sheet
  // hanging below it).
  bool hitShape(platform::Point p) const;
  // Where the window takes clicks: the points `hitShape` holds.
  std::vector<platform::Rect> inputRegion() const;
  // Between panel coordinates (y down) and screen coordinates (y up).
  platform::Rect toScreen(const platform::Rect& r);
  platform::Point toScreen(platform::Point p);
  platform::Point toPanel(platform::Point screenPoint);

  // Where the face's buttons send an action on the activity it shows.
  using ActivityPerformer = std::function<ActivityOutcome(const ActivityAction&, const LiveActivity&)>;
  void setActivityPerformer(ActivityPerformer perform);

  // The director judges the surface again; the island and the window's areas follow.
  void applyState();
  ShellDirector& director() { return *director_; }
  ShellWindowKeeper& keeper() { return *keeper_; }
  // What the shell's views reach (activities, settings, the volume dial, toasts).
  ShellEnvironment& shell() { return *shell_; }
  // Puts a fuller director in place of the island's own.
  void setDirector(std::unique_ptr<ShellDirector> director);
  // Where files dragged out of the island go to other programs (none: no drag starts);
  // `outbound` reads its change count from it.
  void setDragSource(platform::DragSource* drags, const std::shared_ptr<OutboundDrag>& outbound);
  void close();

  std::function<void()> onMouseEntered;
  std::function<void()> onMouseExited;
  std::function<void(platform::Point)> onMouseMoved;
  // While set, the panel's own pointer events feed the three actions above; the
  // controller turns it off and follows hover from the global pointer instead.
  bool hoverFromTrackingAreas = true;
  // A left press on the island (panel coordinates).
  std::function<void(platform::Point)> onPress;
  // Any press that reaches the panel, and every release.
  std::function<void(platform::Point)> onAnyPress;
  std::function<void()> onRelease;
  std::function<void(const platform::ScrollEvent&)> onScroll;
  std::function<bool(const KeyRouter::Key&)> onKey;
  // After the island's clickable and hover areas moved.
  std::function<void()> onRectsApplied;

 private:
  void pointer(const platform::PointerEvent& e);
  void updateRegion();

  std::shared_ptr<NotchViewModel> vm_;
  std::shared_ptr<ShellEnvironment> shell_;
  std::shared_ptr<ShellWindowKeeper> keeper_;
  std::shared_ptr<SwipeMonitorHub> swipes_;
  platform::Subscription layoutObserver_;
  std::unique_ptr<ShellIsland> island_;
  std::shared_ptr<ShellDirector> director_;
  std::unique_ptr<PopUpMenuPanel> popUpMenu_;
  std::unique_ptr<ui::PanelHost> host_;
  std::function<void(const platform::PointerEvent&)> hostPointer_;
  std::function<bool(const platform::KeyEvent&)> hostKey_;
  std::function<void(const platform::ScrollEvent&)> hostScroll_;
  bool inside_ = false;
  bool closed_ = false;
  // Held while the window lives: the process-wide drag's count reads its drag source only
  // then (a later window's drag must not reach a source gone with this one).
  std::shared_ptr<const bool> dragSourceHeld_ = std::make_shared<const bool>(true);
};

}  // namespace halvo
