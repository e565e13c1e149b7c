#include "settings/SettingsWindow.hpp"

#include "platform/Pasteboard.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "kit/controls/PopUpMenuPanel.hpp"
#include "platform/Input.hpp"
#include "platform/Log.hpp"
#include "ui/LocalKeyMonitor.hpp"
#include "ui/PanelHost.hpp"
#include "ui/Views.hpp"

namespace halvo {

namespace {
// The key code of Escape.
constexpr std::uint16_t kEscapeKeyCode = 53;
}  // namespace

std::optional<Rect> parseSettingsFrame(std::string_view text) {
  double v[4];
  const char* p = text.data();
  const char* end = text.data() + text.size();
  for (int i = 0; i < 4; ++i) {
    while (p < end && *p == ' ') ++p;
    auto r = std::from_chars(p, end, v[i]);
    if (r.ec != std::errc()) return std::nullopt;
    p = r.ptr;
  }
  while (p < end && *p == ' ') ++p;
  if (p != end) return std::nullopt;
  for (double d : v)
    if (!std::isfinite(d)) return std::nullopt;
  if (!(v[2] > 0) || !(v[3] > 0)) return std::nullopt;
  return Rect{v[0], v[1], v[2], v[3]};
}

std::string formatSettingsFrame(const Rect& f) {
  char buf[128];
  std::snprintf(buf, sizeof buf, "%g %g %g %g", f.minX(), f.minY(), f.width(), f.height());
  return buf;
}

Rect settingsWindowFrame(const std::optional<Rect>& remembered, const Rect& screen) {
  const double w = SettingsWindowView::minimumWidth, h = SettingsWindowView::minimumHeight;
  if (remembered) {
    Rect f{remembered->minX(), remembered->minY(), std::max(w, remembered->width()), std::max(h, remembered->height())};
    if (screen.isEmpty() || f.intersects(screen)) return f;
  }
  return Rect{std::round(screen.midX() - w / 2), std::round(screen.midY() - h / 2), w, h};
}

SettingsWindowController::SettingsWindowController(Seams seams)
    : seams_(std::move(seams)),
      navigation_(seams_.store),
      moves_(std::make_shared<SettingsWindowMoves>()),
      keyMonitor_(std::make_shared<ui::LocalKeyMonitor>()),
      popUpMenu_(std::make_unique<PopUpMenuPanel>(*seams_.windows, *seams_.loop, seams_.pointer,
                                                 [frame = seams_.screenFrame]() -> std::vector<Rect> {
                                                   if (!frame) return {};
                                                   return {frame()};
                                                 },
                                                 seams_.menus)) {
  moves_->startMove = [this](ui::Point at) {
    if (auto* w = window()) w->startMove({w->frame().minX() + at.x, w->frame().maxY() - at.y});
  };
  moves_->zoom = [this] {
    if (auto* w = window()) w->zoom();
  };
  moves_->minimize = [this] { minimize(); };
  moves_->doubleClickPreference = seams_.doubleClickPreference;
}

SettingsWindowController::~SettingsWindowController() = default;

platform::Panel* SettingsWindowController::window() { return host_ ? &host_->panel() : nullptr; }

void SettingsWindowController::log(const std::string& line) const {
  if (seams_.log) seams_.log(line);
  else platform::Log::line(line);
}

void SettingsWindowController::logOpening(const SettingsOpenOrigin& origin) {
  log(settingsOpeningLine(origin));
  present(origin.opens(), origin.row);
}

void SettingsWindowController::build() {
  const Rect screen = seams_.screenFrame ? seams_.screenFrame() : Rect{};
  std::optional<Rect> remembered;
  if (seams_.readFrame)
    if (auto text = seams_.readFrame()) remembered = parseSettingsFrame(*text);
  platform::PanelOptions options{settingsWindowFrame(remembered, screen), std::string(kTitle)};
  options.normalWindow = true;
  options.minimumSize = {SettingsWindowView::minimumWidth, SettingsWindowView::minimumHeight};
  ui::EnvValues environment;
  environment.setObject(moves_);
  environment.setObject(keyMonitor_);
  environment.setObject(focus_);
  if (seams_.pasteboard)
    environment.setObject<platform::Pasteboard>(std::shared_ptr<platform::Pasteboard>(seams_.pasteboard, [](platform::Pasteboard*) {}));
  environment.set(popUpMenuPresenter, std::make_shared<const PopUpMenuPresenter>(popUpMenu_->presenterFor([this] {
    auto* w = window();
    return w ? w->frame() : platform::Rect{};
  })));
  host_ = std::make_unique<ui::PanelHost>(*seams_.windows, options, ui::EmptyView(), *seams_.loop, 60,
                                          std::move(environment));
  auto& panel = host_->panel();
  auto inner = panel.onKey;
  panel.onKey = [this, inner](const platform::KeyEvent& e) {
    if (e.down && keyMonitor_->key(e)) return true;
    return windowKey(e) || (inner && inner(e));
  };
  panel.onFlagsChanged = [monitor = keyMonitor_](std::uint32_t flags) { (void)monitor->flagsChanged(flags); };
  auto innerKeyChange = panel.onKeyChange;
  panel.onKeyChange = [monitor = keyMonitor_, focus = focus_, innerKeyChange](bool isKey) {
    if (innerKeyChange) innerKeyChange(isKey);
    focus->isKey.set(isKey);
    if (isKey) focus->becameKey.emit();
    else monitor->resignedKey.emit();
  };
  panel.onCloseRequest = [this] { performClose(); };
  auto innerSeenChange = panel.onSeenChange;
  panel.onSeenChange = [this, innerSeenChange] {
    if (innerSeenChange) innerSeenChange();
    readSight();
  };
  panel.onFrameChange = [this](const Rect& f) { frameChanged(f); };
  host_->host().setKeyViewLoop(true);
}

void SettingsWindowController::present(std::optional<SettingsSection> section, std::string row) {
  const bool team = seams_.onTeam && seams_.onTeam();
  navigation_.open(section, team, !open_, std::move(row));
  if (!host_) build();
  bool builtNow = false;
  if (!open_) {
    SettingsPages pages = seams_.pages ? seams_.pages() : SettingsPages{};
    host_->host().setRoot(ui::View(SettingsWindowView{&navigation_, &sight_, seams_.onTeam, seams_.codesSyncAvailable,
                                                      seams_.reducedMotion, std::move(pages.pane),
                                                      std::move(pages.pinned), seams_.settingsChanged}));
    open_ = true;
    builtNow = true;
  }
  host_->panel().activate();
  readSight();
  // Nothing has the focus on opening.
  if (builtNow) host_->host().clearFocus();
}

void SettingsWindowController::performClose() {
  if (!host_ || !open_) return;
  open_ = false;
  popUpMenu_->close();
  host_->panel().orderOut();
  // The whole view tree goes; navigation, sight and the window stay for the next opening.
  host_->host().setRoot(ui::EmptyView());
  readSight();
}

void SettingsWindowController::minimize() {
  if (!host_ || !open_) return;
  host_->panel().minimize();
  if (sight_.canBeSeen.peek()) sight_.canBeSeen.set(false);
}

void SettingsWindowController::stepAside() {
  if (!host_ || !open_ || aside_) return;
  aside_ = true;
  popUpMenu_->close();
  host_->panel().orderOut();
  readSight();
}

void SettingsWindowController::stepBack() {
  if (!aside_) return;
  aside_ = false;
  if (!host_ || !open_) return;
  host_->panel().activate();
  readSight();
}

void SettingsWindowController::readSight() {
  const bool now = host_ && open_ && host_->panel().canBeSeen();
  if (sight_.canBeSeen.peek() != now) sight_.canBeSeen.set(now);
}

const std::vector<std::string>& SettingsWindowController::windowMenuItems() {
  static const std::vector<std::string> items = {"Settings\u2026", "", "Close", "Minimize"};
  return items;
}

bool SettingsWindowController::canChoose(std::string_view item) const {
  if (item == "Close" || item == "Minimize") return host_ && open_ && host_->panel().isKey();
  return true;
}

bool SettingsWindowController::windowKey(const platform::KeyEvent& e) {
  namespace ModifierFlag = platform::ModifierFlag;
  if (!e.down) return false;
  const std::uint32_t mods =
      e.modifiers & (ModifierFlag::shift | ModifierFlag::control | ModifierFlag::option | ModifierFlag::command);
  // Escape is the window's before any view's: it closes unless a field is being typed in
  // (an empty field's Escape closes too).
  if (mods == 0 && e.keyCode == kEscapeKeyCode) {
    if (host_->host().editingText()) return false;
    performClose();
    return true;
  }
  if (mods != ModifierFlag::control) return false;
  const std::string& c = e.charactersIgnoringModifiers;
  if (c == ".") {
    if (host_->host().editingText()) return false;
    performClose();
    return true;
  }
  if (c == ",") {
    logOpening(SettingsOpenOrigin::menu());
    return true;
  }
  if (c == "w" && canChoose("Close")) {
    performClose();
    return true;
  }
  if (c == "m" && canChoose("Minimize")) {
    minimize();
    return true;
  }
  return false;
}

void SettingsWindowController::frameChanged(const Rect& frame) {
  if (!host_) return;
  host_->setFrame(frame);
  if (!seams_.writeFrame || !seams_.loop) return;
  frameWrite_ = seams_.loop->after(kFrameSettle, [this] {
    if (host_ && seams_.writeFrame) seams_.writeFrame(formatSettingsFrame(host_->panel().frame()));
  });
}

}  // namespace halvo
