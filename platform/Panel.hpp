#pragma once
// Borderless panels over the desktop: the notch's window and the toast window. A panel
// shows frames drawn elsewhere (premultiplied ARGB pixels), takes clicks only inside its
// input region, takes key focus only when asked, and reports pointer, scroll and key
// events in its own coordinates (origin top left, y down, points).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/Geometry.hpp"
#include "platform/Input.hpp"

namespace halvo::platform {

// A frame to show: width x height pixels of premultiplied ARGB, 32 bits each, native
// byte order (cairo's ARGB32), `stride` bytes per row.
struct PixelImage {
  int width = 0;
  int height = 0;
  int stride = 0;
  const std::uint8_t* data = nullptr;
  std::uint32_t pixel(int x, int y) const {
    return *reinterpret_cast<const std::uint32_t*>(data + y * stride + x * 4);
  }
};

// An offered type whose data the source refused, as the pasteboard names it, and why.
struct RefusedDropType {
  std::string type;
  std::string why;
  bool operator==(const RefusedDropType&) const = default;
};

// What a drag carries, read when it is dropped.
struct DropPayload {
  std::vector<std::string> fileURLs;  // "file://..."
  std::vector<std::string> urls;      // other URLs
  std::optional<std::string> text;
  std::vector<std::uint8_t> png;
  std::vector<std::uint8_t> jpeg;  // read only when no PNG is offered
  // A GIF, BMP, TIFF or WebP picture, read only when neither PNG nor JPEG is offered.
  std::vector<std::uint8_t> picture;
  std::vector<RefusedDropType> refused;
  bool operator==(const DropPayload&) const = default;
};

struct DragEvent {
  enum class Kind { entered, updated, exited, dropped };
  Kind kind = Kind::updated;
  Point location;        // in the panel, y down
  Point screenLocation;  // program coordinates
  // PasteboardType names of what the drag offers: file URLs, URLs, pictures, text.
  std::vector<std::string> types;
  // Filled for `dropped`; while the drag hovers, the file list once the source has shown it.
  DropPayload payload;
};

// The pointer's shape over a part of a panel.
enum class PointerCursor { arrow, openHand };

struct PanelOptions {
  Rect frame;             // program coordinates
  std::string name = "Halvo";
  // A dock-typed window the window manager keeps above and on every desktop, in place
  // of one the window manager never sees.
  bool managed = false;
  // A normal top-level window the window manager frames and lists (title `name`, class
  // "halvo"/"Halvo"), never smaller than `minimumSize`; the close button asks first.
  bool normalWindow = false;
  Size minimumSize = {};
  // A normal window that stands above the panels too, as a system's password dialog does;
  // every other normal window stands under them.
  bool abovePanels = false;
};

class Panel {
 public:
  virtual ~Panel() = default;

  virtual Rect frame() const = 0;
  virtual void setFrame(const Rect& frame) = 0;
  // Shows the panel above everything without taking key focus.
  virtual void orderFront() = 0;
  virtual void orderOut() = 0;
  virtual bool isVisible() const = 0;

  // Takes the keyboard (a text field was clicked) and gives it back to whoever had it.
  virtual void makeKey() = 0;
  virtual void resignKey() = 0;
  virtual bool isKey() const = 0;

  // While set, every click passes to what lies below.
  virtual void setIgnoresMouseEvents(bool ignores) = 0;
  virtual bool ignoresMouseEvents() const = 0;
  // Where the panel takes clicks, in panel coordinates; empty takes none.
  virtual void setInputRegion(std::vector<Rect> region) = 0;
  virtual const std::vector<Rect>& inputRegion() const = 0;

  // True when transparent pixels show what is below (a compositor runs). Without one
  // the panel clips itself to the drawn pixels instead.
  virtual bool transparent() const = 0;
  virtual double backingScale() const { return 1; }
  // Shows a frame of the whole panel; only `damage` (panel coordinates) needs copying.
  virtual void present(const PixelImage& image, std::span<const Rect> damage) = 0;
  virtual std::uint64_t nativeId() const { return 0; }
  // The pointer's shape while it is over the panel.
  virtual void setCursor(PointerCursor /*cursor*/) {}

  // Normal windows. Brings the window to the front with the keyboard: mapped, raised and
  // made the active window (without a window manager it takes the focus itself).
  virtual void activate() {
    orderFront();
    makeKey();
  }
  virtual void minimize() {}
  // Maximised, or back from it.
  virtual void zoom() {}
  // The window manager moves the window with the pointer from here (a drag of the top bar).
  virtual void startMove(Point /*screenLocation*/) {}
  // Shown, not minimised and not wholly covered.
  virtual bool canBeSeen() const { return isVisible(); }
  virtual bool isMinimized() const { return false; }
  // The close button (the window manager's delete request).
  std::function<void()> onCloseRequest;
  // Whether it can be seen changed (mapped, minimised, covered, uncovered).
  std::function<void()> onSeenChange;
  // Moved or resized by someone else (the window manager, the user's drag).
  std::function<void(const Rect& frame)> onFrameChange;

  std::function<void(const PointerEvent&)> onPointer;
  std::function<void(const ScrollEvent&)> onScroll;
  // True when handled.
  std::function<bool(const KeyEvent&)> onKey;
  // A modifier key went down or up while the panel has the keyboard: the flags now held.
  std::function<void(std::uint32_t flags)> onFlagsChanged;
  std::function<void(bool isKey)> onKeyChange;
  // The whole panel must be drawn again (it was shown, resized or uncovered).
  std::function<void()> onExpose;
  // Drags from other programs (and our own) over the panel. For entered and updated the
  // answer says whether a drop here would be taken; for dropped, whether it was. Without
  // a handler the panel takes no drops.
  std::function<bool(const DragEvent&)> onDrag;
};

// Dragging files out of a panel to other programs.
// What follows the pointer during a drag out: premultiplied ARGB, top row first.
struct DragImage {
  int width = 0, height = 0;
  std::vector<std::uint32_t> argb;
  // The pixel of the picture the pointer holds; none: the picture rides beside the pointer.
  std::optional<Point> grip;
};

// A file that does not exist yet: the receiver names where it would put it (XDND's
// direct save), and the drag's owner writes it there before the receiver is answered.
struct DragPromise {
  std::string fileName;  // the name offered; the receiver may pick another
  // `path` is the local file the receiver asked for; `answer(true)` once it is written
  // (in its folder, maybe under another free name), false when it could not be.
  std::function<void(const std::string& path, std::function<void(bool written)> answer)> deliver;
  // Where the file is first written for a receiver that takes a URI instead of saving
  // it directly; empty: direct save only.
  std::string cachePath;
  // No window of this program is offered the file.
  bool outsideOnly = false;
};

// What a drop target may do with dragged files: anything; only copy them; anything, but
// no window of this program is a target.
enum class DragActions { any, copy, outsideOnly };

class DragSource {
 public:
  virtual ~DragSource() = default;
  // A drag of one promised file; `done` says whether a receiver took the drop (its
  // delivery may still be running then).
  virtual void startPromiseDrag(Panel& panel, DragPromise promise, std::function<void(bool accepted)> done,
                                std::optional<DragImage> image) = 0;
  // Starts a drag of `fileURLs` from `panel` while a button is held there; `done` runs
  // on the main loop with whether a target took the drop. The target may copy, link or
  // move what it gets, or only copy it when `actions` says so; `image` follows the
  // pointer while the drag runs.
  virtual void startDrag(Panel& panel, std::vector<std::string> fileURLs, std::function<void(bool accepted)> done,
                         std::optional<DragImage> image, DragActions actions) = 0;
  void startDrag(Panel& panel, std::vector<std::string> fileURLs, std::function<void(bool accepted)> done,
                 std::optional<DragImage> image) {
    startDrag(panel, std::move(fileURLs), std::move(done), std::move(image), DragActions::any);
  }
  void startDrag(Panel& panel, std::vector<std::string> fileURLs, std::function<void(bool accepted)> done) {
    startDrag(panel, std::move(fileURLs), std::move(done), std::nullopt);
  }
  // A drag of plain text (UTF-8), as a text field or an editor takes it.
  virtual void startTextDrag(Panel& panel, std::string text, std::function<void(bool accepted)> done,
                             std::optional<DragImage> image) = 0;
  virtual bool isDragging() const = 0;
  // Moves whenever a drag starts, ours or another program's: stands in for the drag
  // pasteboard's change count.
  virtual std::int64_t changeCount() const = 0;
  // What another program's running drag offers, as pasteboard types; empty when no such
  // drag runs or its owner does not list them.
  virtual std::vector<std::string> othersOffer() const = 0;
};

class MemoryDragSource final : public DragSource {
 public:
  using DragSource::startDrag;
  void startDrag(Panel&, std::vector<std::string> fileURLs, std::function<void(bool)> done,
                 std::optional<DragImage> image, DragActions actions) override;
  void startPromiseDrag(Panel&, DragPromise promise, std::function<void(bool)> done,
                        std::optional<DragImage> image) override;
  void startTextDrag(Panel&, std::string text, std::function<void(bool)> done, std::optional<DragImage> image) override;
  bool isDragging() const override { return static_cast<bool>(done_); }
  std::int64_t changeCount() const override { return count_; }
  std::vector<std::string> othersOffer() const override { return othersOffer_; }
  // Test controls: ends the running drag; another program starts one (offering `types`).
  void finish(bool accepted);
  void otherProgramDrags(std::vector<std::string> types = {}) {
    ++count_;
    othersOffer_ = std::move(types);
  }
  std::vector<std::string> lastURLs;
  std::optional<std::string> lastText;
  std::optional<DragImage> lastImage;
  DragActions lastActions = DragActions::any;
  std::optional<DragPromise> lastPromise;

 private:
  std::function<void(bool)> done_;
  std::int64_t count_ = 0;
  std::vector<std::string> othersOffer_;
};

class WindowSystem {
 public:
  virtual ~WindowSystem() = default;
  virtual std::unique_ptr<Panel> makePanel(const PanelOptions& options) = 0;
};

// Keeps what is presented and lets tests feed events.
class MemoryPanel : public Panel {
 public:
  explicit MemoryPanel(const PanelOptions& options) : frame_(options.frame), options_(options) {}
  const PanelOptions& options() const { return options_; }
  Rect frame() const override { return frame_; }
  void setFrame(const Rect& frame) override { frame_ = frame; }
  // Showing asks for a frame, as a window system does.
  void orderFront() override;
  void orderOut() override;
  bool isVisible() const override { return visible_; }
  void makeKey() override;
  void resignKey() override;
  bool isKey() const override { return key_; }
  void setIgnoresMouseEvents(bool ignores) override { ignores_ = ignores; }
  bool ignoresMouseEvents() const override { return ignores_; }
  void setInputRegion(std::vector<Rect> region) override { region_ = std::move(region); }
  const std::vector<Rect>& inputRegion() const override { return region_; }
  bool transparent() const override { return true; }
  void present(const PixelImage& image, std::span<const Rect> damage) override;
  void setCursor(PointerCursor cursor) override { cursor_ = cursor; }
  PointerCursor cursor() const { return cursor_; }
  void activate() override;
  void minimize() override;
  void zoom() override;
  void startMove(Point screenLocation) override { moves_.push_back(screenLocation); }
  bool canBeSeen() const override { return visible_ && !minimized_ && !covered_; }
  bool isMinimized() const override { return minimized_; }

  // Test controls of a normal window: the close button pressed, the window manager
  // moving it, another window covering it, the minimised window brought back.
  void pressCloseButton() {
    if (onCloseRequest) onCloseRequest();
  }
  void moveByWindowManager(const Rect& frame);
  void setCovered(bool covered);
  void deminimize();
  bool isZoomed() const { return zoomed_; }
  int activations() const { return activations_; }
  const std::vector<Point>& moveStarts() const { return moves_; }

  // Whether a click at this panel point would reach the panel.
  bool takesClick(Point p) const;
  // Delivers a pointer event when the panel would take it; false when it passed through.
  bool click(Point p, MouseButton button = MouseButton::left, int clickCount = 1);
  int presentCount() const { return presents_; }
  // The last frame, copied (row-major ARGB).
  const std::vector<std::uint32_t>& lastFrame() const { return pixels_; }
  Size lastFrameSize() const { return lastSize_; }

 private:
  void seenMayHaveChanged(bool before);
  Rect frame_;
  PanelOptions options_;
  bool visible_ = false, key_ = false, ignores_ = false, minimized_ = false, covered_ = false, zoomed_ = false;
  PointerCursor cursor_ = PointerCursor::arrow;
  int activations_ = 0;
  std::vector<Point> moves_;
  std::vector<Rect> region_;
  int presents_ = 0;
  std::vector<std::uint32_t> pixels_;
  Size lastSize_;
};

class MemoryWindowSystem final : public WindowSystem {
 public:
  std::unique_ptr<Panel> makePanel(const PanelOptions& options) override;
  // Panels made so far and still alive.
  std::vector<MemoryPanel*> panels() const;

 private:
  std::shared_ptr<std::vector<MemoryPanel*>> live_ = std::make_shared<std::vector<MemoryPanel*>>();
};

}  // namespace halvo::platform
