#include "notch/FirstRunHold.hpp"

#include <memory>

#include "notch/NotchViewModel.hpp"
#include "notch/PerPanel.hpp"
#include "platform/Log.hpp"

namespace halvo {

namespace {

using Asks = std::vector<HeldAsk>;

PerPanel<Asks>& held() {
  static PerPanel<Asks> table;
  return table;
}

// Looks for the pointer to leave the panel every tenth of a second, for at most 3 s.
constexpr double kPointerLook = 0.1;
constexpr int kPointerLooks = 30;

void replay(NotchViewModel& panel, int looks) {
  auto asks = held().find(&panel);
  // Another run may have begun in between: it holds them on.
  if (!asks || asks->empty() || firstRunHolds(panel)) return;
  // The hand that answered the card is still on it: leaving would close what opens now.
  if (panel.isMouseInside.peek() && looks < kPointerLooks && panel.schedule) {
    std::weak_ptr<NotchViewModel> weak = panel.weak_from_this();
    (void)panel.schedule(kPointerLook, [weak, looks] {
      if (auto p = weak.lock()) replay(*p, looks + 1);
    });
    return;
  }
  const Asks now = std::move(*asks);
  asks->clear();
  std::string line = "Halvo first run: ";
  line += std::to_string(now.size());
  line += now.size() == 1 ? " opening" : " openings";
  line += " asked for while the card was up come now";
  platform::Log::line(line);
  using K = HeldAsk::Kind;
  using State = NotchViewModel::PanelState;
  for (const auto& ask : now) {
    switch (ask.kind) {
      case K::open: panel.open(ask.tab, ask.byHover); break;
      case K::screen:
        if (panel.state() != State::open) panel.open(std::nullopt, false);
        (void)panel.openTab(*ask.screen);
        break;
      case K::newPage: panel.openNewPage(ask.page); break;
      case K::peek:
        if (panel.state() == State::closed) panel.peek();
        break;
    }
  }
}

}  // namespace

bool firstRunHolds(const NotchViewModel& panel) {
  if (!panel.openSurfaceProvider) return false;
  const auto s = panel.openSurfaceProvider();
  return s && s->kind == ShellSurface::Kind::firstRun;
}

void holdForFirstRun(NotchViewModel& panel, HeldAsk ask) {
  auto asks = held().find(&panel);
  if (!asks) {
    asks = std::make_shared<Asks>();
    held().set(panel.shared_from_this(), asks);
  }
  if (!asks->empty() && asks->back() == ask) return;
  if (asks->size() >= kHeldAsksLimit) asks->erase(asks->begin());
  asks->push_back(std::move(ask));
}

const std::vector<HeldAsk>& heldAsks(const NotchViewModel& panel) {
  static const Asks none;
  auto asks = held().find(&panel);
  return asks ? *asks : none;
}

void firstRunEnded(NotchViewModel& panel) {
  if (heldAsks(panel).empty() || !panel.schedule) return;
  std::weak_ptr<NotchViewModel> weak = panel.weak_from_this();
  (void)panel.schedule(0, [weak] {
    if (auto p = weak.lock()) replay(*p, 0);
  });
}

}  // namespace halvo
