#include "notch/samples/SampleActivities.hpp"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "activity/LiveActivityCoordinator.hpp"
#include "codes/offer/CodeOffer.hpp"
#include "platform/Log.hpp"

namespace halvo::app {

namespace {
// How long the sample countdown runs, in seconds.
constexpr double kSampleTimerSeconds = 300;
}  // namespace

int postSampleActivities(std::string_view list, LiveActivityCoordinator& activities, platform::Clock::WallTime now) {
  int posted = 0;
  std::size_t i = 0;
  while (i <= list.size()) {
    auto comma = list.find(',', i);
    if (comma == std::string_view::npos) comma = list.size();
    const auto name = list.substr(i, comma - i);
    i = comma + 1;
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
      ActivityContent::Download d{
          .name = "sample.zip", .state = ActivityContent::Download::State::finished, .bytesSoFar = 100'000'000, .totalBytes = 100'000'000};
      // A file to drag out of the notch (test use).
      if (const char* file = std::getenv("HALVO_SAMPLE_DOWNLOAD_FILE"); file && *file == '/') {
        d.file = std::string(file);
        d.name = std::filesystem::path(file).filename().string();
      }
      a.content = d;
    } else if (name == "due") {
      a.id = "sample.due";
      a.content = ActivityContent::TaskDue{.reminderID = "sample", .title = "Water the plants", .due = now, .listName = "Home"};
    } else if (name == "codeOffer") {
      // A code offer as the engine makes it; its controls reach no engine.
      const auto from = std::chrono::time_point_cast<std::chrono::seconds>(now);
      CodeOffer offer;
      offer.site = "example.com";
      offer.browser = "Chromium";
      offer.accounts = {{"sample", "Example", "anna@example.com", codeOfferHueForName("Example", std::nullopt),
                         CodesLookupCode{"493027", from, from + std::chrono::seconds(30)}}};
      offer.arrivedAt = now;
      offer.returnFills = true;
      a.id = "sample.codeOffer";
      a.priority = 86;
      a.pinned = true;
      a.content = offer;
    } else {
      platform::Log::line("Halvo activities: HALVO_POST_ACTIVITIES names no activity " + platform::quotedName(name) +
                          " (timer, download, downloaded, due or codeOffer); skipped");
      continue;
    }
    activities.post(a);
    ++posted;
  }
  return posted;
}

}  // namespace halvo::app
