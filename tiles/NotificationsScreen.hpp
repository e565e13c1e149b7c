#pragma once
// The notifications page of the open notch: the notifications the mirror followed, newest
// first, each with its app's icon, its title (or the app's name), its body on two lines at
// most (a subtitle line above it) and its age, under a footer that turns mirroring off; or the state the mirror is in
// (off, failed, quiet) with the action that fits.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "kit/views/SurfaceState.hpp"
#include "pager/WidgetKind.hpp"
#include "tiles/ModuleFeeds.hpp"
#include "ui/View.hpp"

namespace halvo {

// What a notifications surface shows.
enum class NotificationsPhase { off, failed, quiet, list };
NotificationsPhase notificationsPhase(const NotificationMirror::State& state, std::size_t items);

struct NotificationsActions {
  std::function<void()> turnOn, turnOff;
};
// The state block of a phase, in the page's wording or the widget's compact one; none for
// the list.
std::optional<SurfaceState> notificationsSurfaceState(NotificationsPhase phase, const std::string& reason, bool compact,
                                                      const NotificationsActions& actions);

// "Just now", "5 min ago", "1 hour ago", "2 hours ago", the time of day today,
// "Yesterday", else the month and day in the locale's way (empty: the user's); dates and now
// in seconds since 1970, local time.
std::string notificationAge(double date, double now, std::string_view locale = {});

struct NotificationsScreen {
  // The rows scroll past this height (points).
  static constexpr double kListCap = 262;

  std::shared_ptr<NotificationMirror> mirror;
  NotificationsActions actions;
  std::function<double()> now;  // seconds since 1970
  // Each time the page comes on screen (the wiring starts a mirror whose setting is on).
  std::function<void()> appeared;
  // Marks the state block ("state"), each row ("notification-0" the newest) and the footer's
  // "Turn off" ("turn-off") on the desk's hit map; none: nothing is recorded.
  std::function<ui::View(const ui::View& content, const std::string& name)> hitTarget;
  ui::View body(ui::Ctx& ctx) const;
};

// The dashboard's notifications widget: the newest notification (four on a large card,
// else the newest and the second's line), or the compact state block with its button.
struct NotificationsWidget {
  WidgetSize size = WidgetSize::medium;
  std::shared_ptr<NotificationMirror> mirror;
  NotificationsActions actions;
  std::function<double()> now;  // seconds since 1970
  std::function<void()> appeared;  // each time the face comes on screen, as the page's
  // Marks a view as a named hit target on the desk's hit map; none: nothing is recorded.
  std::function<ui::View(const ui::View& content, const std::string& name)> hitTarget;
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
