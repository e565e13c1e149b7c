/*
 * Shares one set of toasts per screen position and ties them to the notch opening and closing.
 * forFace finds the set, say puts a sentence in its centre, and follow, given the current toast
 * and depth, clears one that was met while the notch was out. ToastRow draws whichever item it is
 * handed.
 */
#include "notch/ClosedToasts.hpp"

#include <cmath>
#include <map>

#include "kit/toasts/Toast.hpp"
#include "notch/NotchViewModel.hpp"
#include "notch/ShellRootView.hpp"
#include "ui/Views.hpp"

namespace halvo {

namespace {
// Non-finite values are caught first because converting them to an integer is undefined; they all
// become "nan".
std::string whole(double v) { return std::isfinite(v) ? std::to_string(static_cast<long long>(std::round(v))) : "nan"; }
}  // namespace

std::string ClosedToasts::key(double midX, double maxY) { return whole(midX) + "," + whole(maxY); }

std::shared_ptr<ClosedToasts> ClosedToastsRegistry::forScreen(double midX, double maxY) {
  const auto k = ClosedToasts::key(midX, maxY);
  if (auto it = entries_.find(k); it != entries_.end()) return it->second;
  // Must run before the new entry goes in, which has no toast yet and would be dropped as idle.
  // Erasing gives up only the registry's share; a face holding the pointer keeps its toasts.
  std::erase_if(entries_, [](const auto& e) { return !e.second->center()->current(); });
  auto made = std::make_shared<ClosedToasts>(ToastCenter::make(ToastCenter::notchShowsFor, schedule_));
  entries_[k] = made;
  return made;
}

std::shared_ptr<ClosedToasts> ClosedToasts::forFace(const std::shared_ptr<ShellEnvironment>& shell,
                                                    const NotchViewModel& vm) {
  if (!shell) return nullptr;
  if (shell->closedToasts) return shell->closedToasts;
  if (!shell->closedToastsRegistry) return nullptr;
  const auto& f = vm.geometry().screenFrame;
  return shell->closedToastsRegistry->forScreen(f.midX(), f.maxY());
}

void ClosedToasts::say(const std::string& text, bool bay) {
  center_->say(text);
  // Read after say, so the id is that of the toast now current. A sentence not meant for the bay
  // clears the mark.
  bayToast_ = bay ? center_->current().transform([](const ToastCenter::Item& i) { return i.id; }) : std::nullopt;
}

std::optional<std::int64_t> ClosedToasts::current() const {
  const auto item = center_->current();
  return item ? std::optional(item->id) : std::nullopt;
}

bool ClosedToasts::showsBayToast() const {
  const auto now = current();
  // Comparing ids ends the bay's claim as soon as another toast replaces its own or none is left.
  return now && bayToast_ && *now == *bayToast_;
}

// Toast 7 met at peek depth is remembered, and dismissed when follow next sees 7 with the notch
// closed. A toast first said while closed was never remembered, so it runs its normal time.
void ClosedToasts::follow(const ToastFollow& f) {
  if (!f.toast) {
    seen_.reset();
    return;
  }
  if (f.depth != ClosedFace::Depth::closed) {
    seen_ = f.toast;
    return;
  }
  if (!seen_ || *seen_ != *f.toast) return;
  // Seen while the notch was out and still showing now that it has closed.
  center_->dismiss();
  bayToast_.reset();
  seen_.reset();
}

ui::View ToastRow::body(ui::Ctx& ctx) const {
  using namespace ui;
  const bool reduce = ctx.env(env::reduceMotion);
  std::vector<View> shown;
  if (item)
    shown.push_back(View(Toast{item->message})
                        .padding(Edge::bottom, 12)
                        .transition(toastTransition(reduce))
                        .id("closed-toast-" + std::to_string(item->id)));
  // The animation is tied to the id, so it plays when the toast changes and not on every redraw.
  const std::optional<std::int64_t> id = item ? std::optional(item->id) : std::nullopt;
  return ZStack(Alignment::center(), std::move(shown))
      .frame(FrameSpec().maxWidth(infinity))
      .animation(reduce ? Animation::spring(0.16, 1.0) : Animation::spring(0.3, 0.84), id);
}

}  // namespace halvo
