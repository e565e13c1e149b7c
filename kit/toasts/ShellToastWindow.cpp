#include "kit/toasts/ShellToastWindow.hpp"

#include <chrono>
#include <cmath>

#include "platform/Panel.hpp"
#include "ui/PanelHost.hpp"

namespace halvo {

namespace {
platform::Clock::Duration seconds(double s) {
  return std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(s));
}
// Height of the strip behind the pill that the glass look samples.
constexpr double sampledStripHeight = 66;

// The stage under the system's reduce-motion setting as it is now: the read is recorded,
// so turning the setting looks again.
struct ToastRoot {
  ToastStage stage;
  std::shared_ptr<const std::function<bool()>> systemReduceMotion;
  bool operator==(const ToastRoot&) const = default;
  ui::View body(ui::Ctx&) const {
    const bool reduce = systemReduceMotion && *systemReduceMotion && (*systemReduceMotion)();
    return ui::View(stage).env(ui::env::reduceMotion, reduce);
  }
};
}  // namespace

ShellToastWindow::ShellToastWindow(ShellToasts toasts, std::shared_ptr<KitSettings> settings,
                                   ShellToastWindowServices services)
    : toasts_(std::move(toasts)), services_(std::move(services)), backdrop_(BackdropMeter::make(services_.sample)) {
  platform::PanelOptions options;
  options.frame = {0, 0, ToastMetrics::windowWidth, ToastMetrics::windowHeight};
  options.name = "Halvo Toasts";
  ui::EnvValues env;
  if (services_.windows && services_.loop) {
    auto reduce = std::make_shared<const std::function<bool()>>(services_.systemReduceMotion);
    host_ = std::make_unique<ui::PanelHost>(
        *services_.windows, options, ui::View(ToastRoot{ToastStage{toasts_, std::move(settings), backdrop_, false}, reduce}),
        *services_.loop, 60, env);
    env.set(kitenv::windowTransparent, host_->panel().transparent());
    host_->host().setEnvironment(env);
    host_->panel().setIgnoresMouseEvents(true);
    host_->setInputRegionOverride([this] { return inputRegion(); });
  }
  follow();
}

ShellToastWindow::~ShellToastWindow() { close(); }

platform::Panel* ShellToastWindow::panel() const { return host_ ? &host_->panel() : nullptr; }

void ShellToastWindow::follow() {
  if (!following_) return;
  ShellToasts::Showing showing;
  std::weak_ptr<bool> alive = alive_;
  tracking_ = platform::track([&] { showing = toasts_.showing(); },
                        [this, alive] {
                          // Told before the value is stored: read again on the next turn.
                          if (!services_.loop) return;
                          services_.loop->post([this, alive] {
                            if (alive.lock()) follow();
                          });
                        });
  apply(showing);
}

void ShellToastWindow::apply(const ShellToasts::Showing& s) {
  auto* p = panel();
  if (s.kind == ShellToasts::Showing::Kind::offer) {
    pill_ = offerPillRect(s.offer->message, s.offer->action);
  } else {
    pill_.reset();
    if (s.kind == ShellToasts::Showing::Kind::none) {
      if (p && p->isVisible() && !outTimer_ && services_.loop) {
        std::weak_ptr<bool> alive = alive_;
        outTimer_ = services_.loop->after(seconds(hideDelay), [this, alive] {
          if (!alive.lock()) return;
          outTimer_.reset();
          if (!toasts_.center->current() && !toasts_.undo->current())
            if (auto* panel = this->panel()) panel->orderOut();
        });
      }
      updateInput();
      return;
    }
  }
  if (outTimer_) {
    outTimer_->cancel();
    outTimer_.reset();
  }
  if (p) {
    if (auto f = services_.visibleFrame ? services_.visibleFrame() : std::nullopt) {
      host_->setFrame({std::round(f->midX() - ToastMetrics::windowWidth / 2), std::round(f->minY()),
                       ToastMetrics::windowWidth, ToastMetrics::windowHeight});
    }
    if (!p->isVisible()) {
      if (services_.glassActive && services_.glassActive()) {
        const platform::Rect r = p->frame();
        const double w = std::min(r.width(), ToastMetrics::maxWidth), h = std::min(r.height(), sampledStripHeight);
        backdrop_->measure({r.midX() - w / 2, r.minY(), w, h});
      }
      p->orderFront();
    }
  }
  updateInput();
}

std::vector<platform::Rect> ShellToastWindow::inputRegion() const {
  if (!pill_) return {};
  // The pill's rectangle counts from the bottom; the panel's from the top.
  return {{pill_->minX(), ToastMetrics::windowHeight - pill_->maxY(), pill_->width(), pill_->height()}};
}

void ShellToastWindow::updateInput() {
  auto* p = panel();
  if (!p) return;
  const bool takes = pill_.has_value();
  if (p->ignoresMouseEvents() == takes) p->setIgnoresMouseEvents(!takes);
  host_->setInputRegionOverride([this] { return inputRegion(); });
}

void ShellToastWindow::close() {
  following_ = false;
  tracking_.cancel();
  if (outTimer_) {
    outTimer_->cancel();
    outTimer_.reset();
  }
  pill_.reset();
  toasts_.center->dismiss();
  toasts_.undo->end();
  if (host_) {
    host_->panel().orderOut();
    host_.reset();
  }
}

}  // namespace halvo
