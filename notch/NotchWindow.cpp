#include "notch/NotchWindow.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "cloud/CloudStore.hpp"
#include "drop/store/DropStore.hpp"
#include "kit/HoldsNotchOpen.hpp"
#include "kit/IslandCanvas.hpp"
#include "kit/controls/KitHover.hpp"
#include "kit/controls/PopUpMenuPanel.hpp"
#include "notch/ClosedLayout.hpp"
#include "notch/DropFiles.hpp"
#include "notch/faces/ActivityPeek.hpp"
#include "notch/faces/FileDrag.hpp"
#include "notch/faces/FileIcons.hpp"
#include "ui/PanelHost.hpp"
#include "ui/SidewaysScroller.hpp"
#include "ui/detail/HostCore.hpp"
#include "platform/Observation.hpp"

namespace halvo {

namespace {
// Ctrl and the comma key, nothing else held (Caps Lock and the keypad flag aside).
bool notchWindowSettingsChord(const platform::KeyEvent& e) {
  using namespace platform::ModifierFlag;
  const std::uint32_t held = e.modifiers & (shift | control | option | command);
  return held == control && (e.charactersIgnoringModifiers == "," || e.keysym == ',');
}
}  // namespace

namespace {
// The side of the drag image, in pixels (the peek's icon is 30 points).
constexpr int kDragImagePixels = 32;
// Files dragged out fan out under the pointer: each picture 42 pixels square, each next one
// 5 pixels right and down, the seventh and later ones on one place.
constexpr int kFanPicturePixels = 42;
constexpr int kFanStepPixels = 5;
constexpr int kFanLastPlace = 6;
platform::Rect frameOnScreen(const platform::Screen& screen) { return ShellWindowKeeper::openFrame(screen.frame); }
// The bay's optional tiles: Keep in Cloud while the Cloud store says the bay draws it,
// Send while Drop reaches friends.
std::function<DropBayTiles()> bayTilesOf(const std::shared_ptr<ShellEnvironment>& shell) {
  return [weak = std::weak_ptr<ShellEnvironment>(shell)] {
    DropBayTiles tiles;
    if (auto env = weak.lock(); env && env->cloud)
      if (CloudStore* store = env->cloud()) tiles.keep = store->showsKeepTarget();
    if (auto env = weak.lock(); env && env->drop)
      if (DropStore* store = env->drop()) tiles.send = store->liveCapabilities();
    return tiles;
  };
}
}  // namespace

platform::Rect NotchWindow::panelFrame(const platform::Rect& screen) { return ShellWindowKeeper::openFrame(screen); }

NotchWindow::NotchWindow(platform::WindowSystem& windows, platform::RunLoop& loop, const platform::Screen& screen,
                         std::shared_ptr<NotchViewModel> vm, bool reduceMotion,
                         std::shared_ptr<HoverBus> hoverBus, platform::PointerMonitor* pointerMonitor,
                         MenuTracking* menus, NotchWindowParts parts)
    : vm_(std::move(vm)),
      shell_(std::make_shared<ShellEnvironment>()),
      swipes_(std::make_shared<SwipeMonitorHub>(&loop)),
      // The panel hangs over its screen's top bar, so its menus keep to the whole screen.
      popUpMenu_(std::make_unique<PopUpMenuPanel>(windows, loop, pointerMonitor,
                                                 [frame = screen.frame] { return std::vector<platform::Rect>{frame}; },
                                                 menus)) {
  const auto& g = vm_->geometry();
  island_ = std::make_unique<ShellIsland>(std::make_unique<DisplayLinkDriver>(loop, screen.refreshRate),
                                          reduceMotion, g.notchWidth, g.notchHeight);
  director_ = std::make_shared<ShellDirector>(vm_, island_->model(), parts.faces);
  director_->bayTiles = bayTilesOf(shell_);
  shell_->loop = &loop;
  shell_->clock = &loop.clock();
  shell_->reduceMotion = reduceMotion;
  shell_->outboundDrag = std::move(parts.outboundDrag);
  shell_->fileIcons = std::move(parts.fileIcons);
  shell_->typeIcons = std::move(parts.typeIcons);
  shell_->captureShield = std::move(parts.captureShield);
  shell_->panelWidth = [this] { return host_ ? host_->frame().width() : ShellWindowKeeper::kOpenWidth; };
  platform::PanelOptions options;
  options.frame = frameOnScreen(screen);
  options.name = "Halvo notch";
  // The kit's controls in this panel follow the notch's hover bus, not the panel's own
  // pointer events (which the controller turns off).
  ui::EnvValues environment;
  environment.setObject(swipes_);
  // Scrubbers ask it whether the button is still down under a drag (not owned here).
  if (pointerMonitor)
    environment.setObject(std::shared_ptr<platform::PointerMonitor>(std::shared_ptr<void>(), pointerMonitor));
  if (hoverBus) {
    environment.set(kitenv::kitHoverBus, hoverBus);
    environment.setObject(hoverBus);
  }
  // Screens that must stay up while something holds (a permission prompt) pin this notch.
  std::weak_ptr<NotchViewModel> pinned = vm_;
  environment.set(kitenv::notchPin, std::make_shared<const NotchPin>(NotchPin{
                                        [pinned] {
                                          auto model = pinned.lock();
                                          return model && model->pinnedOpen.peek();
                                        },
                                        [pinned](bool on) {
                                          if (auto model = pinned.lock()) model->pinnedOpen.set(on);
                                        }}));
  environment.set(popUpMenuPresenter, std::make_shared<const PopUpMenuPresenter>(popUpMenu_->presenterFor(
                                          [this] { return host_ ? host_->frame() : platform::Rect{}; })));
  host_ = std::make_unique<ui::PanelHost>(windows, options, ui::View(ShellRootView{vm_, director_, shell_}), loop,
                                          screen.refreshRate, std::move(environment));
  // Swipe monitors see every scroll of the window before the views under the pointer.
  host_->host().setScrollMonitor([hub = swipes_](const ui::ScrollEvent& e) { return hub->handle(e); });
  // A gesture that starts over a row scrolling sideways is that row's, for the owners that yield.
  swipes_->sidewaysScrollerAt = [host = &host_->host()](ui::Point p) { return ui::sidewaysScrollerAt(*host, p); };
  auto& p = host_->panel();
  hostPointer_ = p.onPointer;
  p.onPointer = [this](const platform::PointerEvent& e) { pointer(e); };
  hostScroll_ = p.onScroll;
  p.onScroll = [this](const platform::ScrollEvent& e) {
    if (onScroll) onScroll(e);
    if (hostScroll_) hostScroll_(e);
  };
  hostKey_ = p.onKey;
  p.onKey = [this](const platform::KeyEvent& e) {
    // Ctrl+, opens Settings from the open notch, as the page menu's Settings row does.
    if (e.down && !e.isRepeat && notchWindowSettingsChord(e) && vm_->state() == NotchViewModel::PanelState::open &&
        vm_->openSettingsWindow) {
      vm_->close();
      vm_->openSettingsWindow(std::nullopt);
      return true;
    }
    // A text field that holds the keyboard has its keys first (Escape leaves the field, not
    // the screen); the panel model gets what it declines, and every key while none holds it.
    // (A focus moved by the key before lands first.)
    if (host_->host().needsUpdate()) host_->host().update();
    const bool fieldFirst = host_->host().fieldHasFocus();
    if (fieldFirst && hostKey_ && hostKey_(e)) return true;
    if (e.down && onKey)
      if (auto key = KeyRouter::key(e.keyCode, e.charactersIgnoringModifiers, e.modifiers & 0xFFFF0000u))
        if (onKey(*key)) return true;
    return !fieldFirst && hostKey_ ? hostKey_(e) : false;
  };
  layoutObserver_ = vm_->closedLayoutDidChange().connect([this] { applyState(); });
  keeper_ = ShellWindowKeeper::make(
      {[this] { return host_->frame(); }, [this](const platform::Rect& r) { host_->setFrameDrawnFirst(r); },
       [this] { updateRegion(); }},
      island_->model(), vm_, screen.localizedName, loop);
  keeper_->onRectsApplied = [this] {
    if (!closed_ && onRectsApplied) onRectsApplied();
  };
  // The window takes clicks on the drawn island with its margin, its side circles and an
  // open detail sheet: a click beside them passes to what lies below.
  host_->setInputRegionOverride([this] { return inputRegion(); });
  keeper_->settle();
  keeper_->applyRects();
  p.orderFront();
}

NotchWindow::~NotchWindow() { close(); }

platform::Panel& NotchWindow::panel() { return host_->panel(); }

platform::Rect NotchWindow::interactiveRect() const { return keeper_->interactiveRect(); }

platform::Rect NotchWindow::hoverRect() const { return keeper_->hoverRect().value_or(keeper_->interactiveRect()); }

bool NotchWindow::typing() { return panel().isKey() && host_->host().core().focused() != nullptr; }

void NotchWindow::takeKeyboard() {
  // A field clicked while the panel lacks the keys claims them through here, before the
  // panel is key: that field keeps its focus.
  const bool hadKeys = panel().isKey();
  panel().makeKey();
  if (hadKeys) host_->host().clearFocus();
}

std::vector<platform::Rect> NotchWindow::inputRegion() const {
  // As the hosting view's hit test: within the interactive rect, on the island.
  const auto r = keeper_->interactiveRect();
  std::vector<platform::Rect> out;
  for (const auto& h : keeper_->hitRegion()) {
    const double x0 = std::max(h.minX(), r.minX()), x1 = std::min(h.maxX(), r.maxX());
    const double y0 = std::max(h.minY(), r.minY()), y1 = std::min(h.maxY(), r.maxY());
    if (x1 > x0 && y1 > y0) out.push_back({x0, y0, x1 - x0, y1 - y0});
  }
  return out;
}

bool NotchWindow::hitShape(platform::Point p) const {
  return keeper_->interactiveRect().contains(p) && keeper_->contains(p);
}

platform::Rect NotchWindow::toScreen(const platform::Rect& r) {
  if (r.isEmpty()) return {};
  const auto f = host_->frame();
  return {f.minX() + r.minX(), f.maxY() - r.maxY(), r.width(), r.height()};
}

platform::Point NotchWindow::toScreen(platform::Point p) {
  const auto f = host_->frame();
  return {f.minX() + p.x, f.maxY() - p.y};
}

platform::Point NotchWindow::toPanel(platform::Point s) {
  const auto f = host_->frame();
  return {s.x - f.minX(), f.maxY() - s.y};
}

void NotchWindow::updateRegion() {
  // The keeper moved the click rect: draw and apply the new region now.
  if (closed_) return;
  host_->renderNow();
}

void NotchWindow::setActivityPerformer(ActivityPerformer perform) { shell_->perform = std::move(perform); }

void NotchWindow::applyState() {
  if (closed_) return;
  director_->judge();
  keeper_->settle();
  keeper_->applyRects();
}

void NotchWindow::setDirector(std::unique_ptr<ShellDirector> director) {
  if (!director) return;
  director_ = std::shared_ptr<ShellDirector>(std::move(director));
  if (!director_->bayTiles) director_->bayTiles = bayTilesOf(shell_);
  host_->host().setRoot(ui::View(ShellRootView{vm_, director_, shell_}));
}

namespace {
// A picture scaled (nearest pixel) to the drag source's size.
std::optional<platform::DragImage> dragImageOfBitmap(const std::shared_ptr<const ui::ImageBitmap>& icon) {
  if (!icon || icon->width < 1 || icon->height < 1) return std::nullopt;
  platform::DragImage image;
  image.width = image.height = kDragImagePixels;
  image.argb.resize(std::size_t(kDragImagePixels) * kDragImagePixels);
  for (int y = 0; y < kDragImagePixels; ++y)
    for (int x = 0; x < kDragImagePixels; ++x)
      image.argb[std::size_t(y) * kDragImagePixels + x] =
          icon->pixels[std::size_t(y * icon->height / kDragImagePixels) * icon->width + x * icon->width / kDragImagePixels];
  return image;
}

}  // namespace

namespace {
// A picture drawn into `w` x `h` pixels, each the mean of the pixels it covers.
std::vector<std::uint32_t> boxPicture(const ui::ImageBitmap& icon, int w, int h) {
  std::vector<std::uint32_t> out(std::size_t(w) * std::size_t(h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int x0 = x * icon.width / w, x1 = std::max(x0 + 1, (x + 1) * icon.width / w);
      const int y0 = y * icon.height / h, y1 = std::max(y0 + 1, (y + 1) * icon.height / h);
      std::uint64_t sum[4] = {0, 0, 0, 0};
      for (int sy = y0; sy < y1; ++sy)
        for (int sx = x0; sx < x1; ++sx) {
          const std::uint32_t c = icon.pixels[std::size_t(sy) * std::size_t(icon.width) + std::size_t(sx)];
          for (int k = 0; k < 4; ++k) sum[k] += (c >> (8 * k)) & 0xFF;
        }
      const std::uint64_t n = std::uint64_t(x1 - x0) * std::uint64_t(y1 - y0);
      std::uint32_t c = 0;
      for (int k = 0; k < 4; ++k) c |= std::uint32_t((sum[k] + n / 2) / n) << (8 * k);
      out[std::size_t(y) * std::size_t(w) + std::size_t(x)] = c;
    }
  return out;
}
}  // namespace

std::optional<platform::DragImage> fannedDragImage(const std::vector<std::shared_ptr<const ui::ImageBitmap>>& pictures) {
  const int count = int(pictures.size());
  if (count == 0) return std::nullopt;
  const int shown = std::min(count, kFanLastPlace + 1);
  const int side = kFanPicturePixels + kFanStepPixels * (shown - 1);
  platform::DragImage image;
  image.width = image.height = side;
  image.argb.assign(std::size_t(side) * std::size_t(side), 0);
  // Back to front, so the first file lies on top, held in its middle by the pointer; the
  // files past the seventh share its place beneath it.
  bool drawn = false;
  for (int i = count - 1; i >= 0; --i) {
    const auto& icon = pictures[std::size_t(i)];
    if (!icon || icon->width < 1 || icon->height < 1) continue;
    drawn = true;
    const auto px = boxPicture(*icon, kFanPicturePixels, kFanPicturePixels);
    const int at = kFanStepPixels * std::min(i, kFanLastPlace);
    for (int y = 0; y < kFanPicturePixels; ++y)
      for (int x = 0; x < kFanPicturePixels; ++x) {
        const std::uint32_t src = px[std::size_t(y) * kFanPicturePixels + std::size_t(x)];
        std::uint32_t& dst = image.argb[std::size_t(y + at) * std::size_t(side) + std::size_t(x + at)];
        const unsigned keep = 255 - (src >> 24);
        std::uint32_t c = 0;
        for (int k = 0; k < 4; ++k)
          c |= std::min(255u, ((src >> (8 * k)) & 0xFF) + (((dst >> (8 * k)) & 0xFF) * keep + 127) / 255) << (8 * k);
        dst = c;
      }
  }
  if (!drawn) return std::nullopt;
  image.grip = platform::Point{kFanPicturePixels / 2.0, kFanPicturePixels / 2.0};
  return image;
}

namespace {
// A picture drawn into `w` x `h` pixels: each the mean of the pixels it covers when it
// shrinks, blended from its four nearest when it grows (premultiplied, so edges stay clean).
std::vector<std::uint32_t> resampledPicture(const ui::ImageBitmap& icon, int w, int h) {
  if (w <= icon.width && h <= icon.height) return boxPicture(icon, w, h);
  std::vector<std::uint32_t> out(std::size_t(w) * std::size_t(h));
  auto px = [&](int x, int y) {
    x = std::clamp(x, 0, icon.width - 1);
    y = std::clamp(y, 0, icon.height - 1);
    return icon.pixels[std::size_t(y) * std::size_t(icon.width) + std::size_t(x)];
  };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Pixel centres onto pixel centres.
      const double sx = (x + 0.5) * icon.width / w - 0.5, sy = (y + 0.5) * icon.height / h - 0.5;
      const int ix = int(std::floor(sx)), iy = int(std::floor(sy));
      const double fx = sx - ix, fy = sy - iy;
      const std::uint32_t a = px(ix, iy), b = px(ix + 1, iy), c = px(ix, iy + 1), d = px(ix + 1, iy + 1);
      std::uint32_t v = 0;
      for (int k = 0; k < 4; ++k) {
        auto ch = [k](std::uint32_t p) { return double((p >> (8 * k)) & 0xFF); };
        const double top = ch(a) + (ch(b) - ch(a)) * fx, bottom = ch(c) + (ch(d) - ch(c)) * fx;
        v |= std::uint32_t(std::clamp(std::lround(top + (bottom - top) * fy), 0L, 255L)) << (8 * k);
      }
      out[std::size_t(y) * std::size_t(w) + std::size_t(x)] = v;
    }
  return out;
}
}  // namespace

std::optional<platform::DragImage> heldDragImage(const std::shared_ptr<const ui::ImageBitmap>& picture, ui::Size bounds,
                                                 ui::Point pressedAt, double scale) {
  if (!picture || picture->width < 1 || picture->height < 1) return std::nullopt;
  if (!(scale > 0) || !(bounds.width >= 1) || !(bounds.height >= 1) || !std::isfinite(bounds.width * bounds.height * scale))
    return dragImageOfBitmap(picture);
  const int width = std::max(1, int(std::lround(bounds.width * scale)));
  const int height = std::max(1, int(std::lround(bounds.height * scale)));
  // Whole and unstretched: as large as the bounds let it be, centred in them.
  const double fit = std::min(double(width) / picture->width, double(height) / picture->height);
  const int w = std::clamp(int(std::lround(picture->width * fit)), 1, width);
  const int h = std::clamp(int(std::lround(picture->height * fit)), 1, height);
  const int left = (width - w) / 2, top = (height - h) / 2;
  const auto px = resampledPicture(*picture, w, h);
  platform::DragImage image;
  image.width = width;
  image.height = height;
  image.argb.assign(std::size_t(width) * std::size_t(height), 0);
  for (int y = 0; y < h; ++y)
    std::copy_n(px.begin() + std::ptrdiff_t(y) * w, w,
                image.argb.begin() + std::ptrdiff_t(y + top) * width + left);
  image.grip = platform::Point{std::clamp(pressedAt.x * scale, 0.0, double(width - 1)),
                               std::clamp(pressedAt.y * scale, 0.0, double(height - 1))};
  return image;
}

platform::Point fanGripFromSourceMiddle(ui::Size bounds, ui::Point pressedAt, double scale) {
  const double middle = kFanPicturePixels / 2.0;
  if (!(scale > 0) || !(bounds.width > 0) || !(bounds.height > 0) || !std::isfinite(bounds.width * bounds.height * scale))
    return {middle, middle};
  // The press lies this far from the view's middle, and so from the first picture's.
  return {middle + (pressedAt.x - bounds.width / 2) * scale, middle + (pressedAt.y - bounds.height / 2) * scale};
}

std::optional<platform::DragImage> filesDragImage(const std::vector<std::string>& urls, FileIcons* icons) {
  std::vector<std::shared_ptr<const ui::ImageBitmap>> pictures;
  const std::size_t shown = std::min(urls.size(), std::size_t(kFanLastPlace + 1));
  for (std::size_t i = 0; i < urls.size(); ++i) {
    // Beneath the seventh nothing shows: those icons are not read.
    std::shared_ptr<const ui::ImageBitmap> icon;
    const auto list = i < shown ? readDroppedURLs({urls[i]}, localHostName()) : UriList{};
    if (!list.files.empty()) {
      // The notches' file-icon cache; asking it also has it read the icon for later.
      if (icons) icon = icons->icon(list.files.front());
      if (!icon) icon = readDesktopFileIcon(list.files.front(), kFanPicturePixels);
    }
    pictures.push_back(std::move(icon));
  }
  return fannedDragImage(pictures);
}

namespace {
// The icon the cache keeps for the file, else the desktop's.
std::shared_ptr<const ui::ImageBitmap> fileDragIcon(const std::string& url, int pixels, const FileIcons* icons) {
  const auto list = readDroppedURLs({url}, localHostName());
  if (list.files.empty()) return nullptr;
  auto icon = icons ? icons->kept(list.files.front()) : nullptr;
  if (!icon) icon = readDesktopFileIcon(list.files.front(), pixels);
  return icon;
}
}  // namespace

std::optional<platform::DragImage> fileDragImage(const std::string& url, const FileIcons* icons) {
  return dragImageOfBitmap(fileDragIcon(url, kDragImagePixels, icons));
}

std::optional<platform::DragImage> namedFileDragImage(const std::string& name) {
  return dragImageOfBitmap(readDesktopFileTypeIcon(name, kDragImagePixels));
}

void NotchWindow::setDragSource(platform::DragSource* drags, const std::shared_ptr<OutboundDrag>& outbound) {
  if (outbound)
    outbound->pasteboardChangeCount = [drags, held = std::weak_ptr<const bool>(dragSourceHeld_)] {
      return drags && !held.expired() ? drags->changeCount() : 0;
    };
  host_->host().onDragOut = [this, drags](ui::DropPayload payload, std::function<void(bool)> done) {
    if (drags && payload.promise && !closed_) {
      // The picture lies where the dragged view lay, held where it was pressed.
      auto image = heldDragImage(payload.promise->image, payload.sourceSize, payload.pressedAt,
                                 host_->panel().backingScale());
      platform::DragPromise promise{payload.promise->fileName, std::move(payload.promise->deliver),
                                    std::move(payload.promise->cachePath), payload.outsideOnly};
      drags->startPromiseDrag(host_->panel(), std::move(promise), std::move(done), std::move(image));
      return;
    }
    if (drags && payload.fileURLs.empty() && payload.text && !closed_) {
      // Text follows the pointer as a plain-text file's icon.
      auto image = dragImageOfBitmap(readDesktopFileTypeIcon("text.txt", kDragImagePixels));
      drags->startTextDrag(host_->panel(), std::move(*payload.text), std::move(done), std::move(image));
      return;
    }
    if (!drags || payload.fileURLs.empty() || closed_) {
      done(false);
      return;
    }
    // A file's own icon lies where the dragged view lay, held where it was pressed.
    auto image = payload.heldInSourceBounds && payload.fileURLs.size() == 1
                     ? heldDragImage(fileDragIcon(payload.fileURLs.front(), kFanPicturePixels, shell_->fileIcons.get()),
                                     payload.sourceSize, payload.pressedAt, host_->panel().backingScale())
                     : filesDragImage(payload.fileURLs, shell_->fileIcons.get());
    if (image && payload.fanFromSourceMiddle)
      image->grip = fanGripFromSourceMiddle(payload.sourceSize, payload.pressedAt, host_->panel().backingScale());
    const auto actions = payload.copyOnly      ? platform::DragActions::copy
                         : payload.outsideOnly ? platform::DragActions::outsideOnly
                                               : platform::DragActions::any;
    drags->startDrag(host_->panel(), std::move(payload.fileURLs), std::move(done), std::move(image), actions);
  };
}

void NotchWindow::pointer(const platform::PointerEvent& e) {
  using Phase = platform::PointerPhase;
  if (hoverFromTrackingAreas) {
    const bool inside = e.phase != Phase::exited && hoverRect().contains(e.location);
    if (inside && !inside_) {
      inside_ = true;
      if (onMouseEntered) onMouseEntered();
    } else if (!inside && inside_) {
      inside_ = false;
      if (onMouseExited) onMouseExited();
    }
    if (inside && onMouseMoved) onMouseMoved(e.location);
  }
  if (e.phase == Phase::down && onAnyPress) onAnyPress(e.location);
  if (hostPointer_) hostPointer_(e);
  // A press on a face's own control (a peek's button, a file's drag source) is that
  // control's, not a tap on the island; one on a surface or bubble is its tap's (the
  // island click), which acts on release.
  const auto& core = host_->host().core();
  if (e.phase == Phase::down && e.button == platform::MouseButton::left && interactiveRect().contains(e.location) &&
      onPress && !core.controlAt({e.location.x, e.location.y}) && !core.tapAt({e.location.x, e.location.y}))
    onPress(e.location);
  if (e.phase == Phase::up && onRelease) onRelease();
}

void NotchWindow::close() {
  if (closed_) return;
  closed_ = true;
  swipes_->sidewaysScrollerAt = nullptr;
  popUpMenu_->close();
  keeper_->detach();
  island_->model()->invalidate();
  if (auto* d = dynamic_cast<DisplayLinkDriver*>(&island_->driver())) d->invalidate();
  host_->panel().orderOut();
}

}  // namespace halvo
