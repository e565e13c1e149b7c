#include "notch/WindowSnapper.hpp"

#include <chrono>
#include <cmath>

#include "platform/CannotHappen.hpp"
#include "platform/Log.hpp"
#include "platform/UnicodeText.hpp"
#include "kit/style/LookChoice.hpp"
#include "settingkeys/SettingKeys.hpp"
#include "settingkeys/SettingRead.hpp"

namespace halvo {

namespace {
class LoopTimer final : public SnapTimer {
 public:
  explicit LoopTimer(platform::WorkItem item) : item_(std::move(item)) {}
  void cancel() override { item_.cancel(); }

 private:
  platform::WorkItem item_;
};

// Nothing to draw with yet: the outline is a later addition.
class NoGlass final : public SnapGlass {
 public:
  void show(platform::Rect, platform::Rect, platform::Rect, bool) override {}
  void hide() override {}
};

std::string possessive(const std::optional<std::string>& app) {
  if (!app) return "moving a window failed";
  std::string s = "moving ";
  s.append(*app).append("'s window failed");
  return s;
}
}  // namespace

double WindowSnapper::steppedHold(std::optional<double> stored) {
  const double v = stored && std::isfinite(*stored) ? *stored : defaultHold;
  const double clamped = std::clamp(v, shortestHold, longestHold);
  return std::clamp(shortestHold + std::round((clamped - shortestHold) / holdStep) * holdStep, shortestHold,
                    longestHold);
}

std::shared_ptr<WindowSnapper> WindowSnapper::make(Services services) {
  auto self = std::shared_ptr<WindowSnapper>(new WindowSnapper(std::move(services)));
  self->buildSystem();
  return self;
}

WindowSnapper::WindowSnapper(Services services) : s_(std::move(services)) {}

SnapSession& WindowSnapper::session() {
  if (!session_) {
    std::shared_ptr<SnapGlass> glass = s_.glass ? s_.glass() : nullptr;
    session_ = SnapSession::make(weak_from_this(), glass ? glass : std::make_shared<NoGlass>());
  }
  return *session_;
}

std::shared_ptr<SnapSession> WindowSnapper::sharedSession() {
  (void)session();
  return session_;
}

void WindowSnapper::start() {
  if (started_) return;
  started_ = true;
  // The other programs' press, drag and release come only when the server hands them over;
  // the presses in Halvo's own windows always come.
  const int installed = !s_.pointer ? 0 : s_.pointer->followsEverywhere() ? mouseMonitors : 1;
  if (installed < mouseMonitors)
    platform::Log::line("Halvo snapping: only " + std::to_string(installed) + " of " + std::to_string(mouseMonitors) +
                        " mouse monitors installed; a window held at the notch may not open the layouts");
  if (!s_.pointer) return;
  std::weak_ptr<WindowSnapper> weak = weak_from_this();
  pointerSub_ = s_.pointer->events().connect([weak](const platform::GlobalPointerEvent& e) {
    auto self = weak.lock();
    if (!self || e.button != platform::MouseButton::left) return;
    using K = platform::GlobalPointerEvent::Kind;
    switch (e.kind) {
      case K::down:
        if (self->s_.insideNotch && self->s_.insideNotch(e.location)) return;
        if (self->windowSnapping() && !self->trusted_)
          self->pressCount_ = self->system_.dragPasteboardCount();
        else
          self->pressCount_.reset();
        self->session().press(e.location);
        break;
      case K::dragged: self->session().drag(e.location); break;
      case K::up: self->session().release(); break;
      default: break;
    }
  });
}

bool WindowSnapper::windowSnapping() const {
  return Settings::read(s_.defaults, Settings::windowSnapping);
}
bool WindowSnapper::hoverHaptics() const {
  return Settings::read(s_.defaults, Settings::hoverHaptics);
}
bool WindowSnapper::reducesMotion() const {
  if (s_.motionReduced ? s_.motionReduced()
                       : Settings::read(s_.defaults, Settings::motion) == MotionPreference::reduced)
    return true;
  return s_.systemReducesMotion && s_.systemReducesMotion();
}
double WindowSnapper::holdSeconds() const {
  if (s_.storedHold) return steppedHold(s_.storedHold());
  return steppedHold(Settings::stored(s_.defaults, Settings::snappingHold));
}
std::vector<std::shared_ptr<SnapTarget>> WindowSnapper::targets() const {
  return s_.targets ? s_.targets() : std::vector<std::shared_ptr<SnapTarget>>{};
}

double WindowSnapper::primaryTop() const {
  // The program's coordinates put the main screen's bottom at 0; its top is the height of
  // the frame the first target's screen reports when it is the main one.
  for (const auto& t : targets())
    if (auto screen = t ? t->currentScreen() : std::nullopt)
      if (screen->frame.minY() == 0) return screen->frame.maxY();
  return 0;
}

std::vector<snap::WindowFrame> WindowSnapper::windowList() const {
  std::vector<snap::WindowFrame> out;
  if (!s_.workspace) return out;
  const double top = primaryTop();
  for (const auto& info : s_.workspace->windows()) {
    if (info.ownerPid > 0 && !info.ownerName.empty()) names_->note(info.ownerPid, info.ownerName);
    if (auto f = snap::WindowFrame::from(info, s_.ownPid, top)) out.push_back(std::move(*f));
  }
  return out;
}

std::optional<snap::WindowFrame> WindowSnapper::titleBarWindow(platform::Point pressedAt, platform::Point now) {
  if (pressCount_ && *pressCount_ != system_.dragPasteboardCount()) return std::nullopt;
  const auto top = system_.primaryTop();
  if (!top) return std::nullopt;
  const auto list = windowList();
  if (auto f = snap::titleBarWindow(list, snap::flipped(now, *top))) return f;
  return snap::titleBarWindow(list, snap::flipped(pressedAt, *top));
}

// No trust permission exists here: these never change anything, and never prompt.
void WindowSnapper::askForAccessibilityOnDrag() {}
void WindowSnapper::refreshAccessibilityTrust() { trusted_ = true; }
void WindowSnapper::watchAccessibilityTrust() { trusted_ = true; }

void WindowSnapper::AppNames::note(int pid, const std::string& name) {
  std::lock_guard lock(m);
  byPid[pid] = name;
}

std::optional<std::string> WindowSnapper::AppNames::of(int pid) {
  std::lock_guard lock(m);
  auto it = byPid.find(pid);
  if (it == byPid.end()) return std::nullopt;
  return it->second;
}

// Runs where the moves run: touches only the mover and the names.
SnapPlacement WindowSnapper::place(platform::WindowMover& mover, AppNames& names, const SnapWindow& window,
                                   platform::Rect frame) {
  const platform::WindowMove m = mover.move(window.element, frame);
  const std::optional<std::string> app = names.of(window.pid);
  switch (m.kind) {
    case platform::WindowMove::Kind::moved:
      // Where it should be, only its size is the app's.
      if (!m.sizeKept.empty())
        platform::Log::line("Halvo snapping: " + app.value_or("the app") + " kept its window's size (" + m.sizeKept + ")");
      return SnapPlacement::placed();
    case platform::WindowMove::Kind::gone: return SnapPlacement::gone();
    case platform::WindowMove::Kind::failed: break;
  }
  std::string sentence = app ? *app : std::string("The app");
  sentence.append(" didn't let Halvo move that window.");
  SurfaceFailure f{"snapping", possessive(app), m.why, sentence};
  platform::Log::line(f.logLine());
  return SnapPlacement::failed(std::move(f));
}

void WindowSnapper::buildSystem() {
  std::weak_ptr<WindowSnapper> weak = weak_from_this();
  auto loop = s_.loop;
  system_.isTrusted = [] { return true; };
  system_.promptForTrust = [] {};
  system_.openAccessibilityPane = [] {};
  system_.accessibilityAsked = s_.accessibilityAsked;
  system_.windowList = [weak] {
    auto self = weak.lock();
    return self ? self->windowList() : std::vector<snap::WindowFrame>{};
  };
  system_.dragPasteboardCount = [weak]() -> std::int64_t {
    auto self = weak.lock();
    return self && self->s_.dragCount ? self->s_.dragCount() : 0;
  };
  system_.buttonHeld = [weak] {
    auto self = weak.lock();
    return self && self->s_.pointer && (self->s_.pointer->pressedButtons() & platform::PressedButton::left);
  };
  system_.primaryTop = [weak]() -> std::optional<double> {
    auto self = weak.lock();
    if (!self) return std::nullopt;
    const auto t = self->targets();
    if (t.empty()) return std::nullopt;
    return self->primaryTop();
  };
  system_.tick = [] {};
  system_.after = [loop](double seconds, std::function<void()> block) -> std::shared_ptr<SnapTimer> {
    const auto delay = std::chrono::duration_cast<platform::Clock::Duration>(
        std::chrono::duration<double>(std::max(seconds, 0.0)));
    return std::make_shared<LoopTimer>(loop->after(delay, std::move(block)));
  };
  system_.windowAt = [weak](platform::Point p) -> std::optional<SnapWindow> {
    auto self = weak.lock();
    if (!self) return std::nullopt;
    const auto top = self->system_.primaryTop();
    if (!top) return std::nullopt;
    const platform::Point q = snap::flipped(p, *top);
    for (const auto& f : self->windowList()) {
      if (f.layer != 0 || !f.bounds.contains(q)) continue;
      if (f.ownedByHalvo) return std::nullopt;
      return SnapWindow{f.window, f.pid};
    }
    return std::nullopt;
  };
  system_.frameOf = [weak](const SnapWindow& w) -> std::optional<platform::Rect> {
    auto self = weak.lock();
    return self && self->s_.mover ? self->s_.mover->frameOf(w.element) : std::nullopt;
  };
  system_.titleOf = [weak](const SnapWindow& w) -> std::optional<std::string> {
    auto self = weak.lock();
    if (!self || !self->s_.workspace) return std::nullopt;
    for (const auto& info : self->s_.workspace->windows()) {
      if (info.ownerPid > 0 && !info.ownerName.empty()) self->names_->note(info.ownerPid, info.ownerName);
      if (info.id != w.element) continue;
      // An app may pad its title or end it with a line break; a title of only white space
      // (a no-break space as much as a space) names the window no better than the app does.
      if (const std::string_view title = platform::trimmed(info.title); !title.empty()) return std::string(title);
      if (!info.ownerName.empty()) return info.ownerName;
    }
    return std::nullopt;
  };
  system_.isResizable = [weak](const SnapWindow& w) {
    auto self = weak.lock();
    return self && self->s_.mover && self->s_.mover->isResizable(w.element);
  };
  // The moves hold no snapper: they may run on the writes' queue, which sees only the mover
  // and the names.
  platform::WindowMover* mover = s_.writes ? s_.writesMover : s_.mover;
  if (s_.writes && !s_.writesMover) platform::cannotHappen("a writes' queue without its mover");
  system_.place = [mover, names = names_](const SnapWindow& w, platform::Rect frame, double) {
    return mover ? place(*mover, *names, w, frame) : SnapPlacement::gone();
  };
  // One glide step: the whole frame in one request, position and size together, timed so
  // that a slow app ends the glide. A failed request fails at the position, the first of
  // the two; a size the window keeps is its own (the landing logs it), so the glide goes on.
  system_.step = [mover, loop](const SnapWindow& w, platform::Rect frame, double) -> SnapStep {
    if (!mover) return {false, 0, "its position: the window is gone"};
    const auto began = loop->clock().now();
    const platform::WindowMove m = mover->move(w.element, frame);
    const double took = std::chrono::duration<double>(loop->clock().now() - began).count();
    switch (m.kind) {
      case platform::WindowMove::Kind::moved: return {true, took, std::nullopt};
      case platform::WindowMove::Kind::gone: return {false, took, "its position: the window is gone"};
      case platform::WindowMove::Kind::failed: break;
    }
    return {false, took, "its position: " + m.why};
  };
  // One move at a time, in order, off the loop when there is a writes' queue; the answers
  // come back on the loop.
  if (auto* writes = s_.writes)
    system_.write = [writes](std::function<void()> block) { writes->post(std::move(block)); };
  else
    system_.write = [loop](std::function<void()> block) { loop->post(std::move(block)); };
  system_.answer = [loop](std::function<void()> block) { loop->post(std::move(block)); };
}

}  // namespace halvo
