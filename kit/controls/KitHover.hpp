#pragma once
// How a kit control learns that the pointer is over it, and the hover and commit
// haptics. Inside a notch panel the control follows the notch's HoverBus (a hover
// region: the published location against the control's measured frame); elsewhere the
// platform's own hover tracking.
#include <functional>
#include <memory>
#include <optional>

#include "kit/HoverBus.hpp"
#include "ui/View.hpp"

namespace halvo {

struct KitHaptics {
  std::function<void()> hover;
  std::function<void()> commit;
};

// What the kit asks of the application, set at launch (kit does not reach into app/).
namespace KitHooks {
// The process has gone live (the application delegate began its launch work).
inline std::function<bool()> appIsLive;
// The "hoverHaptics" setting: on when absent.
inline std::function<bool()> hoverHapticsEnabled;
// Monotonic seconds, for the haptic gate.
inline std::function<double()> now;
// The platform's haptic performer: none exists here, so nothing plays by default.
inline std::function<void(bool commit)> perform;
}  // namespace KitHooks

namespace Haptics {
// Seconds within which a second tick is not played.
inline constexpr double gap = 0.06;
// Monotonic seconds of the last hover or commit haptic (the distant past at first).
double lastHapticAt();
void playHover();
void playCommit();
// The live pair when the process is live, else two no-ops.
KitHaptics defaults();
void resetForTesting();
}  // namespace Haptics

namespace kitenv {
inline const ui::EnvKey<std::shared_ptr<HoverBus>> kitHoverBus{"kitHoverBus", nullptr};
// Replaces the default pair when set.
inline const ui::EnvKey<std::optional<KitHaptics>> kitHaptics{"kitHaptics", std::nullopt};
}  // namespace kitenv

KitHaptics kitHaptics(const ui::Ctx& ctx);

// Reports each entering (true) and leaving (false) of the pointer published on `bus`
// against the view's measured global frame; a removed view that was inside reports false.
ui::View hoverRegion(const ui::View& content, std::shared_ptr<HoverBus> bus, std::function<void(bool)> onChange);
// Follows the environment's bus, or the platform's hover when there is none; plays the
// hover tick on entering when `enabled` and `ticks`.
ui::View kitHover(const ui::View& content, bool enabled, bool ticks, std::function<void(bool)> onChange);

}  // namespace halvo
