/*
 * Turns a comma-separated list of names into made-up live activities and posts each known one, in
 * list order, through the coordinator it is handed. Times hang on the `now` passed in, not on a
 * clock read here. An unknown name is logged and passed over, so one typo does not lose the rest.
 */
#include "app/SampleActivities.hpp"

#include <chrono>
#include <string>

#include "notch/LiveActivityCoordinator.hpp"
#include "platform/Log.hpp"

namespace halvo::app {

namespace {
// How long the sample countdown runs, in seconds.
constexpr double kSampleTimerSeconds = 300;
}  // namespace

int postSampleActivities(std::string_view list, LiveActivityCoordinator& activities, platform::Clock::WallTime now) {
  int posted = 0;
  std::size_t i = 0;
  // Each pass steps one past the comma, or past the list's end, which stops the loop: "timer,due"
  // has 9 characters, so i goes 0, 6, 10.
  while (i <= list.size()) {
    auto comma = list.find(',', i);
    if (comma == std::string_view::npos) comma = list.size();
    const auto name = list.substr(i, comma - i);
    i = comma + 1;
    // An empty list or a doubled comma lands here without a log line.
    if (name.empty()) continue;
    LiveActivity a;
    if (name == "timer") {
      ActivityContent::Countdown countdown;
      countdown.duration = kSampleTimerSeconds;
      countdown.endsAt = now + std::chrono::seconds(static_cast<int>(kSampleTimerSeconds));
      a.id = "sample.timer";
      a.priority = 10;
      a.content = countdown;
    } else if (name == "download") {
      a.id = "sample.download";
      a.content = ActivityContent::Download{.name = "sample.zip", .bytesSoFar = 42'000'000, .totalBytes = 100'000'000};
    } else if (name == "downloaded") {
      a.id = "sample.downloaded";
      a.content = ActivityContent::Download{
          .name = "sample.zip", .state = ActivityContent::Download::State::finished, .bytesSoFar = 100'000'000, .totalBytes = 100'000'000};
    } else if (name == "due") {
      a.id = "sample.due";
      a.content = ActivityContent::TaskDue{.reminderID = "sample", .title = "Water the plants", .due = now, .listName = "Home"};
    } else {
      platform::Log::line("Halvo activities: HALVO_POST_ACTIVITIES names no activity " + platform::quotedName(name) +
                          " (timer, download, downloaded or due); skipped");
      continue;
    }
    activities.post(a);
    ++posted;
  }
  return posted;
}

}  // namespace halvo::app
