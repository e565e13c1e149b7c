#pragma once
// When an app of the family may ask for a review or nudge towards one, and the per-app
// record of use and answers it keeps in the user defaults under
// "quorvo.review.<app>.<field>". Not synchronised: the application calls it on the
// main thread.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Clock.hpp"
#include "quorvokit/QuorvoApp.hpp"

namespace halvo {

namespace platform {
class UserDefaults;
}

class QuorvoReviewAsk {
 public:
  using Date = platform::Clock::WallTime;
  enum class Answer { sent, never };
  enum class Event { nudged, shown, sent, later, never };

  static constexpr std::chrono::seconds minimumAge{259'200};  // since first seen, before the first ask
  static constexpr int minimumActiveDays = 3;
  static constexpr std::chrono::seconds snooze{432'000};  // after "later"
  static constexpr int laterLimit = 3;                    // "later" answers, then never again
  static constexpr std::chrono::seconds reshowAfter{86'400};
  static constexpr std::chrono::seconds nudgeEvery{72'000};
  static constexpr std::size_t activeDaysKept = 90;

  QuorvoReviewAsk(QuorvoApp app, platform::UserDefaults& defaults, std::function<Date()> now);

  QuorvoApp app() const { return app_; }
  // Set at any time; told after each record is written, on the caller's thread.
  std::function<void(Event)> onEvent;

  // A day of use (none: now): "yyyy-MM-dd" in the local time zone, the newest 90 kept.
  void noteActive(std::optional<Date> on = std::nullopt);

  std::optional<Date> firstSeen() const;
  std::size_t activeDayCount() const;
  std::optional<Answer> answer() const;
  std::int64_t laterCount() const;
  std::optional<Date> snoozedUntil() const;
  std::optional<Date> lastAskedAt() const;
  std::optional<Date> lastNudgedAt() const;

  bool shouldAsk() const;
  bool shouldNudge() const;

  void noteShown();
  void noteNudged();
  void later();
  void never();
  void sent();

  // "quorvo.review.<slug>.<field>".
  std::string key(std::string_view field) const;
  // The local calendar day of a date, "yyyy-MM-dd".
  static std::string dayString(Date date);

 private:
  std::optional<Date> date(std::string_view field) const;
  void tell(Event event);

  QuorvoApp app_;
  platform::UserDefaults& defaults_;
  std::function<Date()> now_;
};

std::string_view toString(QuorvoReviewAsk::Event event);

}  // namespace halvo
