/*
 * Decides from stored dates, counts and answers whether the user may be asked for a review.
 * noteActive() feeds the record of use, while noteShown(), noteNudged(), later(), never() and
 * sent() record what came of asking. shouldAsk() and shouldNudge() read all of it back through
 * key(), so the limits hold across restarts as far as the defaults do. The recording methods other
 * than noteActive() write first and call tell() last, so a listener that queries this object sees
 * the new state.
 */
#include "quorvokit/QuorvoReviewAsk.hpp"

#include <algorithm>
#include <ctime>

#include "platform/UserDefaults.hpp"
#include "settingkeys/SettingKeys.hpp"

namespace halvo {

QuorvoReviewAsk::QuorvoReviewAsk(QuorvoApp app, platform::UserDefaults& defaults, std::function<Date()> now)
    : app_(app), defaults_(defaults), now_(std::move(now)) {}

std::string QuorvoReviewAsk::key(std::string_view field) const {
  return std::string(Settings::quorvoReviewKeyPrefix) + std::string(toString(app_)) + "." + std::string(field);
}

std::string QuorvoReviewAsk::dayString(Date date) {
  // Floors to whole seconds, which rounds down for dates before 1970 as well.
  const std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(date));
  std::tm local{};
  ::localtime_r(&t, &local);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &local);
  return buf;
}

std::optional<QuorvoReviewAsk::Date> QuorvoReviewAsk::date(std::string_view field) const {
  return defaults_.dateForKey(key(field));
}

// Must have run at least once before shouldAsk() can be true, since nothing else here writes
// firstSeen.
void QuorvoReviewAsk::noteActive(std::optional<Date> on) {
  const Date day = on.value_or(now_());
  // Written once; a later call with an earlier date does not move it.
  if (!defaults_.object(key("firstSeen"))) defaults_.set(key("firstSeen"), day);
  const std::string text = dayString(day);
  auto days = defaults_.stringArrayForKey(key("activeDays")).value_or(std::vector<std::string>{});
  // A second call on the same local day adds nothing, so the list's size is the number of distinct
  // days.
  if (std::ranges::find(days, text) != days.end()) return;
  days.push_back(text);
  // Drops from the front, the days recorded first: with 91 entries one goes. The size test keeps
  // end() - activeDaysKept inside the vector.
  if (days.size() > activeDaysKept) days.erase(days.begin(), days.end() - activeDaysKept);
  platform::PlistArray stored(days.begin(), days.end());
  defaults_.set(key("activeDays"), std::move(stored));
}

std::optional<QuorvoReviewAsk::Date> QuorvoReviewAsk::firstSeen() const { return date("firstSeen"); }

std::size_t QuorvoReviewAsk::activeDayCount() const {
  const auto days = defaults_.stringArrayForKey(key("activeDays"));
  return days ? days->size() : 0;
}

// A missing or unknown word counts as no answer yet.
std::optional<QuorvoReviewAsk::Answer> QuorvoReviewAsk::answer() const {
  const auto word = defaults_.stringForKey(key("answer"));
  if (word == "sent") return Answer::sent;
  if (word == "never") return Answer::never;
  return std::nullopt;
}

std::int64_t QuorvoReviewAsk::laterCount() const { return defaults_.integerForKey(key("laterCount")).value_or(0); }
std::optional<QuorvoReviewAsk::Date> QuorvoReviewAsk::snoozedUntil() const { return date("snoozedUntil"); }
std::optional<QuorvoReviewAsk::Date> QuorvoReviewAsk::lastAskedAt() const { return date("lastAskedAt"); }
std::optional<QuorvoReviewAsk::Date> QuorvoReviewAsk::lastNudgedAt() const { return date("lastNudgedAt"); }

bool QuorvoReviewAsk::shouldAsk() const {
  const Date now = now_();
  if (answer()) return false;
  if (laterCount() >= laterLimit) return false;
  // The snooze ends at its exact moment: equal times no longer block.
  if (const auto until = snoozedUntil(); until && *until > now) return false;
  if (const auto asked = lastAskedAt(); asked && now - *asked < reshowAfter) return false;
  const auto first = firstSeen();
  if (!first) return false;
  // Both must hold. First seen Monday 10:00 and used on three days, asking becomes possible 72
  // hours later; with only two days of use it still waits.
  return now - *first >= minimumAge && activeDayCount() >= static_cast<std::size_t>(minimumActiveDays);
}

// Whatever blocks an ask blocks a nudge too. noteNudged() leaves lastAskedAt alone, so a nudge
// delays only the next nudge, not the ask.
bool QuorvoReviewAsk::shouldNudge() const {
  if (!shouldAsk()) return false;
  const auto nudged = lastNudgedAt();
  return !nudged || now_() - *nudged >= nudgeEvery;
}

void QuorvoReviewAsk::tell(Event event) {
  if (onEvent) onEvent(event);
}

void QuorvoReviewAsk::noteShown() {
  defaults_.set(key("lastAskedAt"), now_());
  tell(Event::shown);
}

void QuorvoReviewAsk::noteNudged() {
  defaults_.set(key("lastNudgedAt"), now_());
  tell(Event::nudged);
}

// The third call brings laterCount to laterLimit, after which shouldAsk() stays false even when
// the snooze has run out.
void QuorvoReviewAsk::later() {
  defaults_.set(key("laterCount"), laterCount() + 1);
  defaults_.set(key("snoozedUntil"), now_() + std::chrono::duration_cast<Date::duration>(snooze));
  defaults_.set(key("lastAskedAt"), now_());
  tell(Event::later);
}

// Shares the "answer" field with sent(): either word stops further asking, and the last one
// written stands.
void QuorvoReviewAsk::never() {
  defaults_.set(key("answer"), "never");
  defaults_.set(key("lastAskedAt"), now_());
  tell(Event::never);
}

void QuorvoReviewAsk::sent() {
  defaults_.set(key("answer"), "sent");
  defaults_.set(key("lastAskedAt"), now_());
  tell(Event::sent);
}

std::string_view toString(QuorvoReviewAsk::Event event) {
  switch (event) {
    case QuorvoReviewAsk::Event::nudged: return "nudged";
    case QuorvoReviewAsk::Event::shown: return "shown";
    case QuorvoReviewAsk::Event::sent: return "sent";
    case QuorvoReviewAsk::Event::later: return "later";
    case QuorvoReviewAsk::Event::never: return "never";
  }
  return "shown";
}

}  // namespace halvo
