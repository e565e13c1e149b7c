#pragma once
// The notifications module's screen: a plainer surface over the mirror than the page, with
// its own blocks (off, failed, unavailable, the list), a row per notification with its
// time of day, and the switch that turns mirroring on or off. No arrival or hover motion.
#include <functional>
#include <memory>
#include <string>

#include "tiles/ModuleFeeds.hpp"
#include "tiles/NotificationsScreen.hpp"
#include "ui/View.hpp"

namespace halvo {

// Which block the view shows for a mirror state.
enum class NotificationsViewBlock { off, failed, unavailable, list };
NotificationsViewBlock notificationsViewBlock(const NotificationMirror::State& state);

// "9:41" style: the time of day of a date (seconds since 1970), local time.
std::string notificationTimeOfDay(double date);

struct NotificationsView {
  std::shared_ptr<NotificationMirror> mirror;
  // Turn on / turn off write the setting first, then start or stop the mirror.
  NotificationsActions actions;
  // On showing: starts the mirror when the setting is on (none: nothing).
  std::function<void()> appeared;
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
