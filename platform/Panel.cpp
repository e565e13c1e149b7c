/*
 * Keeps a panel, a window system and a drag source in plain memory, so tests can drive them and
 * look at the result. A change that may alter visibility reads canBeSeen() before touching the
 * flags and hands the answer to seenMayHaveChanged(), which reports only a difference. Callbacks
 * run directly inside the call that causes them, once the state they report is stored. Starting a
 * drag records what it carries along with `done`, and finish() later answers that callback.
 */
#include "platform/Panel.hpp"

#include <algorithm>
#include <utility>

namespace halvo::platform {

void MemoryPanel::orderFront() {
  if (visible_) return;
  const bool before = canBeSeen();
  visible_ = true;
  minimized_ = false;
  if (onExpose) onExpose();
  seenMayHaveChanged(before);
}

void MemoryPanel::orderOut() {
  const bool before = canBeSeen();
  visible_ = false;
  if (key_) resignKey();
  seenMayHaveChanged(before);
}

void MemoryPanel::activate() {
  ++activations_;
  const bool before = canBeSeen();
  // Cleared here because orderFront() returns at once for a visible panel, and a minimised one
  // still counts as visible.
  minimized_ = false;
  orderFront();
  makeKey();
  seenMayHaveChanged(before);
}

void MemoryPanel::minimize() {
  if (minimized_ || !visible_) return;
  const bool before = canBeSeen();
  // visible_ stays true, so isVisible() still holds while canBeSeen() turns false.
  minimized_ = true;
  if (key_) resignKey();
  seenMayHaveChanged(before);
}

void MemoryPanel::deminimize() {
  if (!minimized_) return;
  const bool before = canBeSeen();
  minimized_ = false;
  seenMayHaveChanged(before);
}

void MemoryPanel::zoom() { zoomed_ = !zoomed_; }

// Unlike setFrame(), which stores silently, this reports the new frame; an equal one is dropped.
void MemoryPanel::moveByWindowManager(const Rect& frame) {
  if (frame == frame_) return;
  frame_ = frame;
  if (onFrameChange) onFrameChange(frame);
}

void MemoryPanel::setCovered(bool covered) {
  const bool before = canBeSeen();
  covered_ = covered;
  seenMayHaveChanged(before);
}

// Covering a hidden panel, for example, gives false before and after, so nothing is reported.
void MemoryPanel::seenMayHaveChanged(bool before) {
  if (before != canBeSeen() && onSeenChange) onSeenChange();
}

void MemoryPanel::makeKey() {
  if (key_) return;
  key_ = true;
  if (onKeyChange) onKeyChange(true);
}

void MemoryPanel::resignKey() {
  if (!key_) return;
  key_ = false;
  if (onKeyChange) onKeyChange(false);
}

// Copies the whole frame whatever the damage, since the image only borrows its pixels. Row padding
// is dropped: at width 4, pixel (1, 2) lands at index 2 * 4 + 1 = 9.
void MemoryPanel::present(const PixelImage& image, std::span<const Rect>) {
  ++presents_;
  lastSize_ = {double(image.width), double(image.height)};
  pixels_.resize(std::size_t(image.width) * image.height);
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) pixels_[std::size_t(y) * image.width + x] = image.pixel(x, y);
}

bool MemoryPanel::takesClick(Point p) const {
  if (!visible_ || ignores_) return false;
  return std::any_of(region_.begin(), region_.end(), [&](const Rect& r) { return r.contains(p); });
}

bool MemoryPanel::click(Point p, MouseButton button, int clickCount) {
  if (!takesClick(p)) return false;
  if (onPointer) {
    PointerEvent e;
    e.location = p;
    // Panel y runs down from the top edge and screen y runs up: with minX 100 and maxY 900, (10,
    // 20) becomes (110, 880).
    e.screenLocation = {frame_.minX() + p.x, frame_.maxY() - p.y};
    e.button = button;
    e.clickCount = clickCount;
    e.phase = PointerPhase::down;
    onPointer(e);
    e.phase = PointerPhase::up;
    onPointer(e);
  }
  // Also true without a handler, since the panel still took the click.
  return true;
}

std::unique_ptr<Panel> MemoryWindowSystem::makePanel(const PanelOptions& options) {
  // Leaves the list of live panels when destroyed.
  struct Owned final : MemoryPanel {
    Owned(const PanelOptions& o, std::shared_ptr<std::vector<MemoryPanel*>> live)
        : MemoryPanel(o), live_(std::move(live)) {
      live_->push_back(this);
    }
    ~Owned() override { std::erase(*live_, static_cast<MemoryPanel*>(this)); }
    // Shared with the window system, so a panel that outlives it can still remove itself.
    std::shared_ptr<std::vector<MemoryPanel*>> live_;
  };
  return std::make_unique<Owned>(options, live_);
}

std::vector<MemoryPanel*> MemoryWindowSystem::panels() const { return *live_; }

void MemoryDragSource::startDrag(Panel&, std::vector<std::string> fileURLs, std::function<void(bool)> done,
                                 std::optional<DragImage> image, DragActions actions) {
  ++count_;
  lastActions = actions;
  othersOffer_.clear();
  lastURLs = std::move(fileURLs);
  lastText.reset();
  lastPromise.reset();
  lastImage = std::move(image);
  done_ = std::move(done);
}

void MemoryDragSource::startPromiseDrag(Panel&, DragPromise promise, std::function<void(bool)> done,
                                        std::optional<DragImage> image) {
  ++count_;
  othersOffer_.clear();
  lastURLs.clear();
  lastText.reset();
  lastPromise = std::move(promise);
  lastImage = std::move(image);
  done_ = std::move(done);
}

void MemoryDragSource::startTextDrag(Panel&, std::string text, std::function<void(bool)> done,
                                     std::optional<DragImage> image) {
  ++count_;
  othersOffer_.clear();
  lastURLs.clear();
  lastText = std::move(text);
  lastPromise.reset();
  lastImage = std::move(image);
  done_ = std::move(done);
}

void MemoryDragSource::finish(bool accepted) {
  // done_ is emptied before the call, so isDragging() is already false inside it, and a second
  // finish() does nothing.
  if (auto d = std::exchange(done_, nullptr)) d(accepted);
}

}  // namespace halvo::platform
