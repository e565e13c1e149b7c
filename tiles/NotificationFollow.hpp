#pragma once
// The desktop keeps no readable store of the notifications it showed, so the mirror
// follows them as they are sent: a connection of its own to the session bus, made a
// monitor of org.freedesktop.Notifications.Notify calls, turns each call into an item
// (the app from the "desktop-entry" hint, else the sender's app name; the summary as the
// title; the body with its markup stripped; the arrival as the date). The newest 30 are
// kept in memory and published 0.4 s after the last of a burst; only what arrived since
// the mirror started is known. A bus that refuses the monitor leaves the mirror failed.
// Main thread.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Clock.hpp"
#include "platform/DBus.hpp"
#include "platform/RunLoop.hpp"
#include "tiles/ModuleFeeds.hpp"

namespace halvo {

// The notification text as plain text: tags dropped, entities decoded, control
// characters but line breaks and tabs dropped, invalid UTF-8 replaced, cut to `limit`
// characters.
std::string notificationPlainText(std::string_view markup, std::size_t limit);

class NotificationFollow {
 public:
  // The most notifications kept, newest first.
  static constexpr std::size_t kKept = 30;
  // Seconds of quiet after a burst before the mirror publishes.
  static constexpr double kSettleSeconds = 0.4;
  // The most characters of a title and of a body that are kept.
  static constexpr std::size_t kTitleCharacters = 200;
  static constexpr std::size_t kBodyCharacters = 2000;

  // `connect` makes the monitor's own bus connection (none: the mirror fails at start).
  NotificationFollow(std::shared_ptr<NotificationMirror> mirror, platform::RunLoop& loop,
                     std::function<platform::Result<std::unique_ptr<platform::DBus>, platform::DBusError>()> connect);
  ~NotificationFollow();

  // The log; none: the system log.
  std::function<void(const std::string&)> log;
  // The wall clock of arrivals (seconds since 1970); none: the loop's clock.
  std::function<double()> now;

  void start();
  void stop();
  // One Notify call as the monitor heard it.
  void heard(const platform::DBusMessage& call);
  int reloads() const { return reloads_; }

 private:
  void line(const std::string& text) const;
  void publish();

  std::shared_ptr<NotificationMirror> mirror_;
  platform::RunLoop& loop_;
  std::function<platform::Result<std::unique_ptr<platform::DBus>, platform::DBusError>()> connect_;
  std::unique_ptr<platform::DBus> bus_;
  platform::Subscription monitor_;
  std::vector<NotificationMirror::Item> kept_;
  platform::WorkItem settle_;
  std::uint64_t next_ = 1;
  std::uint64_t generation_ = 0;
  int reloads_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace halvo
