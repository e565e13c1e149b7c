#pragma once
// One toast: a line of text in a capsule whose ground follows the look and the toast
// tone; the offer pill with its button; the stage that shows whatever a notch's pair
// shows at the bottom centre of the toast window; and the entry and exit of pills.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "kit/style/BackdropMeter.hpp"
#include "kit/style/LookChoice.hpp"
#include "kit/style/LookStyle.hpp"
#include "kit/toasts/ToastCenter.hpp"
#include "ui/Views.hpp"

namespace halvo {

// What the kit reads of the user's settings; the launch installs the readers (from the
// settings store) and calls noteChanged() on every change of a setting.
class KitSettings : public platform::Observable {
 public:
  std::function<std::optional<NotchLook>()> readNotchLook;
  std::function<std::optional<MotionPreference>()> readMotionPreference;

  // Tracked reads: a view that reads one is rebuilt on the next change.
  std::optional<NotchLook> notchLook() const;
  std::optional<MotionPreference> motionPreference() const;
  void noteChanged() { revision_.set(revision_.peek() + 1); }

 private:
  platform::Published<std::uint64_t> revision_{0};
};

namespace ToastMetrics {
inline constexpr double maxWidth = 502;     // the widest pill, paddings included
inline constexpr double bottom = 26;        // pills rest this far above the window's bottom
inline constexpr double windowWidth = 582;
inline constexpr double windowHeight = 100;
inline constexpr double offerHeight = 34;
inline constexpr double offerLeading = 16, offerSpacing = 12, offerTrailing = 14;
}  // namespace ToastMetrics

struct ToastFade {
  double opacity = 1;
  bool operator==(const ToastFade&) const = default;
  ui::View body(ui::Ctx&, const ui::View& content) const { return content.opacity(opacity); }
};
struct ToastBlur {
  double radius = 0;
  bool operator==(const ToastBlur&) const = default;
  ui::View body(ui::Ctx&, const ui::View& content) const { return content.blur(radius); }
};
struct ToastLift {
  double lift = 0, scale = 1;
  bool operator==(const ToastLift&) const = default;
  ui::View body(ui::Ctx&, const ui::View& content) const { return content.scaleEffect(scale).offset(0, lift); }
};

// The ground of a pill, by look and tone.
struct ToastGround {
  bool operator==(const ToastGround&) const = default;
  ui::View body(ui::Ctx& ctx, const ui::View& content) const;
};

// A single-child layout that offers its child at most `limit` points of width.
struct WidthLimit {
  double limit = ToastMetrics::maxWidth;
  bool operator==(const WidthLimit&) const = default;
  ui::Size sizeThatFits(ui::ProposedSize p, const ui::LayoutSubviews& s) const;
  void placeSubviews(ui::Rect bounds, ui::ProposedSize p, const ui::LayoutSubviews& s) const;
};

ui::Transition toastTransition(bool reduceMotion);

struct Toast {
  std::string message;
  bool operator==(const Toast&) const = default;
  ui::View body(ui::Ctx& ctx) const;
};

struct OfferToast {
  UndoOffer::Item item;
  std::function<void()> take;
  ui::View body(ui::Ctx& ctx) const;
};

// Picks the toast tone: light only over a measured light backdrop (lum above 0.4) in a
// look other than classic.
struct ToastLook {
  std::shared_ptr<BackdropMeter> backdrop;
  bool operator==(const ToastLook&) const = default;
  ui::View body(ui::Ctx& ctx, const ui::View& content) const;
};

struct ToastStage {
  ShellToasts toasts;
  std::shared_ptr<KitSettings> settings;
  std::shared_ptr<BackdropMeter> backdrop;
  // The window offers live glass (never here; tests draw the glass branch with it).
  bool glassAvailable = false;
  bool operator==(const ToastStage&) const = default;
  ui::View body(ui::Ctx& ctx) const;
};

// The offer pill's clickable rectangle in the toast window (origin bottom left).
ui::Rect offerPillRect(const std::string& message, const std::string& action);

}  // namespace halvo
