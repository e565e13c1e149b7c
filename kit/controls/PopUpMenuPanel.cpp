/*
 * Shows a pop-up menu in a panel of its own and runs it until an entry is chosen or it is
 * dismissed. A presenter passes a request to open(), which places the panel on screen, hosts
 * OpenMenu in it and connects keys, loss of key status and outside presses. Those events post
 * their choice or closing to the run loop, because both destroy the panel that is delivering the
 * event. Posted work holds a weak reference to alive_ and does nothing once the owner is gone.
 * Replacing an open menu by another counts as one stretch of menu tracking.
 */
#include "kit/controls/PopUpMenuPanel.hpp"

#include <algorithm>
#include <utility>

#include "kit/controls/MenuTracking.hpp"
#include "ui/PanelHost.hpp"

namespace halvo {

namespace {

// The hosted root view. Its highlight is shared with the panel, which sets it as the arrow keys
// move; the other members are fixed when the menu opens.
struct OpenMenu {
  std::vector<std::string> titles;
  std::vector<std::shared_ptr<const ui::ImageBitmap>> images;
  int checked = -1;
  std::shared_ptr<platform::Published<int>> highlight;
  std::function<void(int)> choose;
  std::vector<bool> enabled;
  std::vector<std::optional<Glyph>> glyphs;
  std::vector<bool> separatorAfter;
  std::vector<std::string> keyLabels;
  std::vector<bool> destructive;
  std::vector<bool> marked;
  ui::View body(ui::Ctx&) const {
    return ui::View(PopUpMenuView{titles, checked, highlight->get(), choose, images, enabled, glyphs, separatorAfter, keyLabels,
                                  destructive, marked});
  }
};

}  // namespace

PopUpMenuPanel::PopUpMenuPanel(platform::WindowSystem& windows, platform::RunLoop& loop, platform::PointerMonitor* pointer,
                               ScreenFrames screens, MenuTracking* tracking)
    : windows_(windows), loop_(loop), pointer_(pointer), screens_(std::move(screens)), tracking_(tracking) {}

PopUpMenuPanel::~PopUpMenuPanel() {
  *alive_ = false;
  pointerWatch_ = {};
  // A menu gone with its owner no longer holds the notches open.
  if (host_ && tracking_) tracking_->ended();
  // Released last, since the test above reads host_ to tell whether a menu was open.
  host_.reset();
}

// Gives the menu's frame in program coordinates, whose origin is the bottom left corner. For an
// owner with its top at 600 and an anchor reaching down to 126, the menu's top is at 474 less the
// gap, and its origin one menu height lower.
platform::Rect PopUpMenuPanel::placement(const platform::Rect& owner, const ui::Rect& anchor, ui::Size size,
                                         const std::vector<platform::Rect>& screens) {
  // Window coordinates run down from the window's top; program coordinates run up.
  const double top = owner.maxY() - anchor.maxY() - gap;
  platform::Rect r{owner.minX() + anchor.minX(), top - size.height, size.width, size.height};
  const platform::Point button{owner.minX() + anchor.midX(), owner.maxY() - anchor.midY()};
  const platform::Rect* screen = nullptr;
  for (const auto& s : screens)
    if (s.contains(button)) screen = &s;
  // With the button's middle on none of the screens there is nothing to fit into, so the menu
  // stays under the button.
  if (!screen) return r;
  // Past the bottom edge it opens above the button, when there is room there.
  const double above = owner.maxY() - anchor.minY() + gap;
  if (r.minY() < screen->minY() && above + size.height <= screen->maxY()) r.origin.y = above;
  // The lower bound is applied last: a menu wider than the screen starts at its left edge. When
  // neither side of the button has room, the vertical clamp may lay the menu over the button.
  r.origin.x = std::max(screen->minX(), std::min(r.minX(), screen->maxX() - size.width));
  r.origin.y = std::max(screen->minY(), std::min(r.minY(), screen->maxY() - size.height));
  return r;
}

// Hangs the menu from the press by its top left corner. If it would pass the bottom edge and fits
// above, its bottom left corner goes there instead: a press at 50 with a menu 98 high would reach
// -48 on a screen starting at 0, so the origin becomes 50.
platform::Rect PopUpMenuPanel::placementAt(const platform::Rect& owner, ui::Point at, ui::Size size,
                                           const std::vector<platform::Rect>& screens) {
  const platform::Point press{owner.minX() + at.x, owner.maxY() - at.y};
  platform::Rect r{press.x, press.y - size.height, size.width, size.height};
  const platform::Rect* screen = nullptr;
  for (const auto& s : screens)
    if (s.contains(press)) screen = &s;
  if (!screen) return r;
  if (r.minY() < screen->minY() && press.y + size.height <= screen->maxY()) r.origin.y = press.y;
  r.origin.x = std::max(screen->minX(), std::min(r.minX(), screen->maxX() - size.width));
  r.origin.y = std::max(screen->minY(), std::min(r.minY(), screen->maxY() - size.height));
  return r;
}

// The owner's frame is asked for at each request, so the menu follows a window that has moved
// since the presenter was made.
PopUpMenuPresenter PopUpMenuPanel::presenterFor(std::function<platform::Rect()> ownerFrame) {
  std::weak_ptr<bool> alive = alive_;
  return [this, alive, ownerFrame](PopUpMenuRequest request) {
    if (alive.expired()) return;
    open(std::move(request), ownerFrame ? ownerFrame() : platform::Rect{});
  };
}

platform::Rect PopUpMenuPanel::frame() const { return host_ ? host_->panel().frame() : platform::Rect{}; }

platform::Panel* PopUpMenuPanel::panel() const { return host_ ? &host_->panel() : nullptr; }

void PopUpMenuPanel::open(PopUpMenuRequest request, platform::Rect owner) {
  // Must be noted before dismiss, which drops the old menu. Passing false there keeps tracking
  // running, and began() at the end is skipped, so began and ended stay paired.
  const bool tracked = isOpen();
  dismiss(false);
  request_ = std::move(request);
  keys_ = PopUpMenuKeys{static_cast<int>(request_.titles.size()), request_.checked};
  highlight_->set(keys_.highlight);
  const ui::Size size = popUpMenuSize(request_);
  std::vector<std::string> keyLabels;
  for (const auto& k : request_.shortcuts) keyLabels.push_back(k ? k->label() : std::string());
  std::weak_ptr<bool> alive = alive_;
  auto chooseLater = [this, alive](int index) {
    // Not from inside the menu's own event: the menu goes away with the choice.
    loop_.post([this, alive, index] {
      if (!alive.expired()) choose(index);
    });
  };
  const auto screens = screens_ ? screens_() : std::vector<platform::Rect>{};
  const platform::Rect where = request_.at ? placementAt(owner, *request_.at, size, screens)
                                           : placement(owner, request_.anchor, size, screens);
  host_ = std::make_unique<ui::PanelHost>(windows_, platform::PanelOptions{where, "Halvo menu"},
                                          OpenMenu{request_.titles, request_.images, request_.checked, highlight_, chooseLater,
                                                   request_.enabled, request_.glyphs, request_.separatorAfter, keyLabels,
                                                   request_.destructive, request_.marked},
                                          loop_);
  auto& panel = host_->panel();
  panel.setInputRegion({platform::Rect{0, 0, size.width, size.height}});
  panel.onKey = [this, alive, chooseLater](const platform::KeyEvent& e) {
    auto k = ui::toViewEvent(e);
    if (!k || alive.expired()) return false;
    // Shortcuts come before navigation keys, and shortcutEntry has already left out entries that
    // cannot be chosen.
    if (const int entry = request_.shortcutEntry(*k); entry >= 0) {
      chooseLater(entry);
      return true;
    }
    switch (keys_.key(k->key)) {
      case PopUpMenuKeys::Outcome::moved: highlight_->set(keys_.highlight); return true;
      case PopUpMenuKeys::Outcome::chosen: chooseLater(keys_.highlight); return true;
      case PopUpMenuKeys::Outcome::closed:
        loop_.post([this, alive] {
          if (!alive.expired()) close();
        });
        return true;
      case PopUpMenuKeys::Outcome::none: return true;  // the menu keeps every key while open
    }
    return true;
  };
  panel.onKeyChange = [this, alive](bool isKey) {
    if (isKey || alive.expired()) return;
    loop_.post([this, alive] {
      // Asked again when the posted work runs, because the panel may have become key in the
      // meantime.
      if (!alive.expired() && host_ && !host_->panel().isKey()) close();
    });
  };
  if (pointer_)
    pointerWatch_ = pointer_->events().connect([this, alive](const platform::GlobalPointerEvent& e) {
      if (alive.expired() || !host_ || e.kind != platform::GlobalPointerEvent::Kind::down) return;
      // A press inside the menu is left to its rows; closing here would take the menu away before
      // the click could choose.
      if (host_->panel().frame().contains(e.location)) return;
      loop_.post([this, alive] {
        if (!alive.expired()) close();
      });
    });
  panel.orderFront();
  panel.makeKey();
  if (tracking_ && !tracked) tracking_->began();
}

void PopUpMenuPanel::choose(int index) {
  // An entry that only tells something keeps the menu open.
  if (index >= 0 && index < static_cast<int>(request_.enabled.size()) && !request_.enabled[std::size_t(index)]) return;
  // Copied and called after closing, so the callback may open another menu: that replaces
  // request_, and with it the stored function. The request outlives close(), so its titles can
  // still bound the index.
  auto pick = request_.choose;
  close();
  if (pick && index >= 0 && index < static_cast<int>(request_.titles.size())) pick(index);
}

void PopUpMenuPanel::close() { dismiss(true); }

void PopUpMenuPanel::dismiss(bool endsTracking) {
  pointerWatch_ = {};
  // With no menu open this stops here, so closing twice does not end tracking twice.
  if (!host_) return;
  auto& panel = host_->panel();
  // Cleared before the key status is given up, or resigning it would report a loss and post
  // another close, which could hit a menu opened right after this one.
  panel.onKeyChange = nullptr;
  if (panel.isKey()) panel.resignKey();
  panel.orderOut();
  host_.reset();
  if (endsTracking && tracking_) tracking_->ended();
}

}  // namespace halvo
