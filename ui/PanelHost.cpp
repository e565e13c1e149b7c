/*
 * Turns the panel's callbacks into calls on the view host and the host's drawing into panel
 * pixels. Input passes through toViewEvent into the host, after which scheduleTime wakes the
 * display link or re-arms the one deadline timer. Requests for a picture, other than renderNow, go
 * through scheduleRender, which keeps at most one render posted. View code may destroy the
 * PanelHost from inside these calls, so the input, frame and timer callbacks hold a weak pointer
 * to alive_ and stop once it has expired.
 */
#include "ui/PanelHost.hpp"

#include <chrono>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/Input.hpp"
#include "platform/Pasteboard.hpp"
#include "ui/detail/HostCore.hpp"

namespace halvo::ui {

namespace {
unsigned modifiersOf(std::uint32_t flags) {
  unsigned m = 0;
  if (flags & platform::ModifierFlag::shift) m |= Modifier::shift;
  if (flags & platform::ModifierFlag::control) m |= Modifier::control;
  if (flags & platform::ModifierFlag::option) m |= Modifier::alt;
  if (flags & platform::ModifierFlag::command) m |= Modifier::super;
  return m;
}

// Cairo may hand over the PNG in several pieces, so each is appended to the buffer passed as
// closure.
cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
  auto* out = static_cast<platform::Bytes*>(closure);
  out->insert(out->end(), data, data + length);
  return CAIRO_STATUS_SUCCESS;
}

// The part of a drawn frame inside `crop` (points), encoded as PNG.
std::optional<platform::Bytes> pngOf(cairo_surface_t* frame, const Rect& crop, double scale) {
  const int fw = cairo_image_surface_get_width(frame), fh = cairo_image_surface_get_height(frame);
  // The low edges round down and the high edges up, so a pixel the crop only partly covers is
  // kept: 10.3 to 20.2 points at scale 2 become pixels 20 to 41. Clamping keeps the crop inside
  // the frame.
  const int x0 = std::clamp(int(std::floor(crop.minX() * scale)), 0, fw), y0 = std::clamp(int(std::floor(crop.minY() * scale)), 0, fh);
  const int x1 = std::clamp(int(std::ceil(crop.maxX() * scale)), 0, fw), y1 = std::clamp(int(std::ceil(crop.maxY() * scale)), 0, fh);
  // A crop that is empty or lies wholly outside the frame ends here, which also keeps the surface
  // below from getting a zero or negative size.
  if (x1 <= x0 || y1 <= y0) return std::nullopt;
  cairo_surface_t* part = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, x1 - x0, y1 - y0);
  cairo_t* cr = cairo_create(part);
  cairo_set_source_surface(cr, frame, -x0, -y0);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_destroy(cr);
  platform::Bytes png;
  const bool ok = cairo_surface_write_to_png_stream(part, appendBytes, &png) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(part);
  if (!ok) return std::nullopt;
  return png;
}

}  // namespace

PointerEvent toViewEvent(const platform::PointerEvent& e) {
  using P = platform::PointerPhase;
  PointerEvent out;
  out.location = e.location;
  out.modifiers = modifiersOf(e.modifiers);
  out.clickCount = e.clickCount > 0 ? e.clickCount : 1;
  switch (e.button) {
    case platform::MouseButton::left: out.button = 1; break;
    case platform::MouseButton::middle: out.button = 2; break;
    case platform::MouseButton::right: out.button = 3; break;
    default: out.button = 4; break;
  }
  switch (e.phase) {
    case P::down: out.kind = PointerEvent::Kind::down; break;
    case P::up: out.kind = PointerEvent::Kind::up; break;
    case P::exited: out.kind = PointerEvent::Kind::leave; break;
    default: out.kind = PointerEvent::Kind::move; break;
  }
  return out;
}

ScrollEvent toViewEvent(const platform::ScrollEvent& e) {
  // The panel counts the wheel turned up as positive; the view layer counts content
  // moving up (the wheel turned down) as positive.
  return ScrollEvent{e.location,
                     -e.dx,
                     -e.dy,
                     modifiersOf(e.modifiers),
                     e.precise,
                     e.naturalScrolling,
                     std::chrono::duration<double>(e.time.time_since_epoch()).count()};
}

// Gives nothing for key releases and for keys that neither have a case below nor carry printable
// text; onKey then reports the key as not taken.
std::optional<KeyEvent> toViewEvent(const platform::KeyEvent& e) {
  if (!e.down) return std::nullopt;
  KeyEvent out;
  out.modifiers = modifiersOf(e.modifiers);
  out.capsLock = (e.modifiers & platform::ModifierFlag::capsLock) != 0;
  out.isRepeat = e.isRepeat;
  switch (e.keyCode) {
    case 36: out.key = Key::returnKey; return out;
    case 76:
      out.key = Key::returnKey;
      out.keypad = true;
      return out;
    case 53: out.key = Key::escape; return out;
    case 48: out.key = Key::tab; return out;
    case 51: out.key = Key::backspace; return out;
    case 117: out.key = Key::deleteForward; return out;
    case 123: out.key = Key::left; return out;
    case 124: out.key = Key::right; return out;
    case 125: out.key = Key::down; return out;
    case 126: out.key = Key::up; return out;
    case 115: out.key = Key::home; return out;
    case 119: out.key = Key::end; return out;
    case 116: out.key = Key::pageUp; return out;
    case 121: out.key = Key::pageDown; return out;
    case 49:
      out.key = Key::space;
      out.text = " ";
      return out;
    default: break;
  }
  // With Control held the characters are a control code (Ctrl+V gives 0x16): the key's own
  // letter is what the fields' shortcuts read.
  const std::string& chars = (out.modifiers & Modifier::control) && !e.charactersIgnoringModifiers.empty()
                                 ? e.charactersIgnoringModifiers
                                 : e.characters;
  // Control codes and delete carry no text to type. The cast matters where char is signed: the
  // first byte of a UTF-8 "é", 0xC3, would read as -61 and be dropped as a control code.
  if (chars.empty() || static_cast<unsigned char>(chars[0]) < 0x20 || chars == "\x7f") return std::nullopt;
  out.key = Key::character;
  out.text = chars;
  return out;
}

DragEvent toViewEvent(const platform::DragEvent& e) {
  DragEvent out;
  using K = platform::DragEvent::Kind;
  out.kind = e.kind == K::entered ? DragEvent::Kind::enter
             : e.kind == K::exited ? DragEvent::Kind::leave
             : e.kind == K::dropped ? DragEvent::Kind::drop
                                    : DragEvent::Kind::move;
  out.location = e.location;
  out.payload.fileURLs = e.payload.fileURLs;
  out.payload.urls = e.payload.urls;
  out.payload.text = e.payload.text;
  out.payload.imagePNG = e.payload.png;
  out.payload.imageJPEG = e.payload.jpeg;
  out.payload.imageOther = e.payload.picture;
  out.payload.offeredTypes = e.types;
  for (const auto& r : e.payload.refused) out.payload.refusedTypes.push_back({r.type, r.why});
  for (const auto& t : e.types) {
    if (t == platform::PasteboardType::fileURL) out.offered.push_back(DropType::fileURL);
    else if (t == platform::PasteboardType::url) out.offered.push_back(DropType::url);
    else if (t == platform::PasteboardType::png || t == platform::PasteboardType::tiff || t == platform::PasteboardType::jpeg ||
             t == platform::PasteboardType::gif || t == platform::PasteboardType::bmp || t == platform::PasteboardType::webp)
      out.offered.push_back(DropType::image);
    else if (t == platform::PasteboardType::string) out.offered.push_back(DropType::plainText);
  }
  return out;
}

// The host takes its time from the loop's clock, the one scheduleTime measures deadlines against.
// The callbacks are set before the first update, so a display request made during it already
// reaches scheduleRender.
PanelHost::PanelHost(platform::WindowSystem& windows, const platform::PanelOptions& options, View root,
                     platform::RunLoop& loop, double refreshRate, EnvValues environment)
    : loop_(loop),
      panel_(windows.makePanel(options)),
      host_(std::make_unique<Host>(std::move(root), options.frame.size, loop.clock(), &loop, std::move(environment))),
      link_(loop, refreshRate) {
  host_->onNeedsDisplay = [this] { scheduleRender(); };
  link_.onFrame = [this](double) {
    // The tick runs view code that may destroy this object, so the check comes before any member
    // is touched again. The link is paused here once no frame is wanted; scheduleTime starts it
    // again.
    const std::weak_ptr<bool> alive = alive_;
    host_->tick();
    if (alive.expired()) return;
    if (!host_->wantsFrame()) link_.setPaused(true);
    scheduleRender();
  };
  auto& p = *panel_;
  // Views that only move while they can be seen follow the panel.
  host_->setWindowSeen(p.canBeSeen());
  p.onSeenChange = [this] { host_->setWindowSeen(panel_->canBeSeen()); };
  // Exposure needs a picture even when the tree has not changed, and exposed_ carries render past
  // its early return.
  p.onExpose = [this] {
    exposed_ = true;
    scheduleRender();
  };
  // An event's action may close this panel (a strip's Close button): once it has, nothing
  // of it is touched again, the handler's own captures included.
  p.onPointer = [this](const platform::PointerEvent& e) {
    const std::weak_ptr<bool> alive = alive_;
    host_->pointer(toViewEvent(e));
    if (alive.expired()) return;
    // The shape follows the resting pointer; a press keeps the one it started under.
    if (e.phase == platform::PointerPhase::exited) setCursor(PointerCursor::arrow);
    else if (e.phase == platform::PointerPhase::entered || e.phase == platform::PointerPhase::moved)
      setCursor(host_->cursorAt(e.location));
    // A click into a text field takes the keyboard; other clicks leave it where it is.
    if (e.phase == platform::PointerPhase::down && host_->core().focused() && !panel_->isKey()) panel_->makeKey();
    scheduleTime();
  };
  p.onScroll = [this](const platform::ScrollEvent& e) {
    const std::weak_ptr<bool> alive = alive_;
    host_->scroll(toViewEvent(e));
    if (!alive.expired()) scheduleTime();
  };
  p.onKey = [this](const platform::KeyEvent& e) {
    const std::weak_ptr<bool> alive = alive_;
    auto k = toViewEvent(e);
    // Keys that come in a burst (Tab, then typing) meet the tree the earlier ones left:
    // a focus moved by a key lands before the next key is handed out.
    if (k && host_->needsUpdate()) host_->update();
    // An event that gave no KeyEvent is never taken. The result sits in a local, so it can be
    // returned after the key has closed the panel.
    bool taken = k && host_->key(*k);
    if (!alive.expired()) scheduleTime();
    return taken;
  };
  p.onDrag = [this](const platform::DragEvent& e) {
    const std::weak_ptr<bool> alive = alive_;
    bool taken = host_->drag(toViewEvent(e));
    if (!alive.expired()) scheduleTime();
    return taken;
  };
  host_->update();
  scheduleRender();
}

PanelHost::~PanelHost() {
  *alive_ = false;
  // The timer and the link stop first because their callbacks use the host. A render still waiting
  // in the loop holds a weak pointer and returns when it finds it expired.
  deadline_.cancel();
  link_.invalidate();
  panel_.reset();
  if (surface_) cairo_surface_destroy(surface_);
}

void PanelHost::setFrame(const Rect& frame) {
  bool resized = frame.size != panel_->frame().size;
  panel_->setFrame(frame);
  if (resized) {
    host_->setSize(frame.size);
    exposed_ = true;
    scheduleRender();
  }
}

void PanelHost::setFrameDrawnFirst(const Rect& frame) {
  if (frame == this->frame()) return;
  // A move alone is passed on only when no frame is waiting; otherwise it joins the pending one,
  // so position and size change together.
  if (!pendingFrame_ && frame.size == panel_->frame().size) {
    panel_->setFrame(frame);
    return;
  }
  pendingFrame_ = frame;
  // The host is compared, not the panel, because the panel keeps its old size until the picture is
  // ready: a pending frame that is only moved needs no second layout.
  if (frame.size != host_->size()) host_->setSize(frame.size);
  exposed_ = true;
  scheduleRender();
}

void PanelHost::setInputRegionOverride(std::function<std::vector<Rect>()> region) {
  regionOverride_ = std::move(region);
  panel_->setInputRegion(regionOverride_ ? regionOverride_() : host_->inputRegion());
}

void PanelHost::scheduleRender() {
  if (renderPosted_) return;
  renderPosted_ = true;
  std::weak_ptr<bool> alive = alive_;
  loop_.post([this, alive] {
    if (!alive.lock()) return;
    // Cleared before drawing, so a change made during render posts another turn instead of being
    // lost.
    renderPosted_ = false;
    render();
  });
}

void PanelHost::renderNow() {
  if (host_->needsUpdate()) host_->update();
  render();
}

void PanelHost::render() {
  if (host_->needsUpdate()) host_->update();
  // Done ahead of the early return, since an update can change deadlines without changing the
  // picture.
  scheduleTime();
  if (!exposed_ && !host_->needsDisplay()) return;
  exposed_ = false;
  double scale = panel_->backingScale();
  auto size = host_->size();
  // Pixel sizes round to the nearest and never fall below 1: 100.5 points at scale 1.25 are 125.6,
  // so 126 pixels.
  int w = std::max(1, int(std::lround(size.width * scale))), h = std::max(1, int(std::lround(size.height * scale)));
  bool fresh = false;
  if (!surface_ || cairo_image_surface_get_width(surface_) != w || cairo_image_surface_get_height(surface_) != h) {
    if (surface_) cairo_surface_destroy(surface_);
    surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    fresh = true;
  }
  // The surface keeps the last picture: only what changed since is painted again.
  cairo_t* cr = cairo_create(surface_);
  if (fresh)
    host_->render(cr, scale);
  else
    host_->renderChanged(cr, scale);
  cairo_destroy(cr);
  // Cairo requires a flush before the surface's memory is read directly.
  cairo_surface_flush(surface_);
  platform::PixelImage image{w, h, cairo_image_surface_get_stride(surface_), cairo_image_surface_get_data(surface_)};
  // The waiting frame is applied only now that its picture is drawn, just before that is
  // presented. The exchange empties pendingFrame_ first, so frame() reads the panel from here on.
  if (pendingFrame_) panel_->setFrame(*std::exchange(pendingFrame_, std::nullopt));
  panel_->present(image, {});
  panel_->setInputRegion(regionOverride_ ? regionOverride_() : host_->inputRegion());
  ++renders_;
  if (capture_) {
    // capture_ is emptied before the call so that done can ask for another capture, and the call
    // comes last so nothing of this object is used after it.
    auto done = std::move(capture_);
    capture_ = nullptr;
    done(pngOf(surface_, *captureCrop_, scale));
  }
}

void PanelHost::captureNextFrame(const Rect& crop, std::function<void(std::optional<platform::Bytes>)> done) {
  if (auto before = std::move(capture_)) before(std::nullopt);
  captureCrop_ = crop;
  capture_ = std::move(done);
  exposed_ = true;
  scheduleRender();
}

void PanelHost::setCursor(PointerCursor cursor) {
  if (cursor == cursor_) return;
  cursor_ = cursor;
  panel_->setCursor(cursor == PointerCursor::openHand ? platform::PointerCursor::openHand : platform::PointerCursor::arrow);
}

void PanelHost::scheduleTime() {
  // This function only starts the link; pausing is left to the link's own frame callback.
  if (host_->wantsFrame()) link_.setPaused(false);
  auto next = host_->nextDeadline();
  // The old timer goes first, so at most one is armed, and none when the host has no deadline.
  deadline_.cancel();
  if (!next) return;
  std::weak_ptr<bool> alive = alive_;
  deadline_ = loop_.after(*next - loop_.clock().now(), [this, alive] {
    if (!alive.lock()) return;
    host_->tick();
    if (!alive.expired()) scheduleRender();
  });
}

}  // namespace halvo::ui
