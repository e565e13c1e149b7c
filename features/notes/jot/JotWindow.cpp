/*
 * Ties the presenter to a panel on screen: it builds the island, hosts the views and routes keys,
 * presses outside the panel and loss of the keyboard to the presenter. None of these reach the
 * presenter until bringToFront() sets the listening flag, and shutDown() clears it for good
 * measure before hiding the panel. The presenter is held weakly and locked at each use.
 */
#include "features/notes/jot/JotWindow.hpp"

#include "features/notes/jot/QuickNoteRoot.hpp"
#include "kit/MotionLoop.hpp"
#include "ui/PanelHost.hpp"

namespace halvo {

// A 1920 x 1080 screen at the origin gives x = 960 - 320 = 640 and y = 1080 - 240 = 840.
platform::Rect JotWindow::frameOn(const platform::Rect& screen) {
  return {screen.midX() - width / 2, screen.maxY() - height, width, height};
}

JotWindow::JotWindow(platform::WindowSystem& windows, platform::RunLoop& loop, const platform::Screen& screen,
                     const std::shared_ptr<JotPresenter>& presenter, Options options)
    : loop_(loop), presenter_(presenter) {
  const auto geometry = NotchGeometry::of(screen);
  auto driver = options.driver ? std::move(options.driver)
                               : std::unique_ptr<FrameDriver>(std::make_unique<DisplayLinkDriver>(loop, screen.refreshRate));
  auto shell = std::make_shared<ShellIsland>(std::move(driver), options.reduceMotion, geometry.notchWidth,
                                             geometry.notchHeight, 10);
  island_ = QuickNoteIsland::make(std::move(shell), ExternalIdle{geometry.hasPhysicalNotch, options.style},
                                  std::move(options.glowOn));
  // The fold ends the close, which drops this window: never from inside its own callback.
  island_->onFolded = [this, alive = std::weak_ptr<bool>(alive_)] {
    // The weak copy of alive_ expires with the window, so a posted call that runs later does
    // nothing.
    loop_.post([presenter = presenter_, alive] {
      if (auto p = presenter.lock(); p && alive.lock()) p->teardown();
    });
  };
  platform::PanelOptions panelOptions;
  panelOptions.frame = frameOn(screen.frame);
  panelOptions.name = "Halvo jot";
  host_ = std::make_unique<ui::PanelHost>(windows, panelOptions, ui::View(QuickNoteRoot{presenter, island_, &loop, options.shortcuts}),
                                          loop, screen.refreshRate);
  auto& p = host_->panel();
  // The host's handler is saved before it is replaced: keys the presenter declines must still
  // reach the views.
  auto hostKey = p.onKey;
  p.onKey = [this, hostKey](const platform::KeyEvent& e) {
    if (e.down && listening_)
      if (auto jot = presenter_.lock(); jot && jot->handleKeyDown(e)) return true;
    return hostKey ? hostKey(e) : false;
  };
  if (options.pointer)
    presses_ = options.pointer->events().connect([this](const platform::GlobalPointerEvent& e) {
      if (e.kind != platform::GlobalPointerEvent::Kind::down || !listening_ || panel().frame().contains(e.location))
        return;
      if (auto jot = presenter_.lock()) jot->windowDidResignKey();
    });
  auto hostKeyChange = p.onKeyChange;
  p.onKeyChange = [this, hostKeyChange](bool isKey) {
    if (hostKeyChange) hostKeyChange(isKey);
    if (!isKey && listening_)
      if (auto jot = presenter_.lock()) jot->windowDidResignKey();
  };
}

JotWindow::~JotWindow() { shutDown(); }

platform::Panel& JotWindow::panel() { return host_->panel(); }

void JotWindow::bringToFront() {
  auto& p = panel();
  p.orderFront();
  p.makeKey();
  // Set last, so key changes while the panel is being raised aren't taken for a lost keyboard.
  listening_ = true;
}

void JotWindow::show(JotPresenter::Stage stage, const std::optional<JotPresenter::Receipt>& receipt) {
  island_->show(stage, receipt);
}

void JotWindow::giveKeyBack() {
  if (panel().isKey()) panel().resignKey();
}

void JotWindow::shutDown() {
  // The destructor calls this too, so a second run must do nothing. Listening stops before the
  // panel is hidden, or the keyboard lost there would be reported to the presenter.
  if (shut_) return;
  shut_ = true;
  listening_ = false;
  presses_ = {};
  island_->shutDown();
  panel().orderOut();
}

}  // namespace halvo
