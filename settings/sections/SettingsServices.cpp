/*
 * Answers what the settings rows ask about the system, such as its reminder lists or whether it
 * has a battery, an audio capture device or a Bluetooth adapter, words the update interval and
 * passes a new page to the notch. Nothing is cached, so a caller that asks again gets the present
 * state.
 */
#include "settings/sections/SettingsServices.hpp"

#include "notch/NotchOpeners.hpp"
#include "platform/CalendarStore.hpp"
#include "platform/Log.hpp"
#include "platform/PowerSupplies.hpp"
#include "platform/UnicodeText.hpp"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <fstream>

#include <cmath>

namespace halvo {

std::string AutoUpdates::checkSentence(double every) {
  const double rounded = std::round(every / 3600);  // halves away from zero
  // Casting infinity or NaN to long is undefined, so both count as one hour. 21600 seconds gives
  // 6; 5400 gives 1.5, which rounds to 2.
  const long hours = std::isfinite(rounded) ? static_cast<long>(rounded) : 1;
  if (hours <= 1) return "Halvo checks for updates every hour";
  if (hours == 24) return "Halvo checks for updates once a day";
  // 172800 seconds is 48 hours, so "2 days"; 36 hours is no whole number of days and stays in
  // hours.
  if (hours % 24 == 0) return "Halvo checks for updates every " + std::to_string(hours / 24) + " days";
  return "Halvo checks for updates every " + std::to_string(hours) + " hours";
}

std::optional<std::vector<ReminderListChoice>> reminderListChoices(const platform::CalendarStore& store) {
  // No access gives nullopt, which callers can tell from an empty list.
  if (store.authorization() != platform::CalendarAuthorization::fullAccess) return std::nullopt;
  std::vector<ReminderListChoice> out;
  for (const auto& list : store.taskLists()) out.push_back({list.id, list.title});
  // In the user's language, case aside (accents count): "Ärzte" comes before "Zebra".
  std::stable_sort(out.begin(), out.end(), [](const ReminderListChoice& a, const ReminderListChoice& b) {
    return platform::localeNameCompare(a.title, b.title) < 0;
  });
  return out;
}

bool editPageOnNotch(const std::string& pageID) {
  // Calling an empty std::function would throw.
  if (!NotchOpeners::openNewPage) {
    platform::Log::line("Halvo settings: the new page could not open on the notch (no notch is up yet); it waits in the pages");
    return false;
  }
  return NotchOpeners::openNewPage(pageID);
}

bool macHasInternalBattery() { return platform::systemBattery("/sys").has_value(); }

bool audioCaptureSourcePresent() {
  // ALSA lists every PCM device with its directions; a capture one is a source.
  std::ifstream pcm("/proc/asound/pcm");
  // If the file cannot be opened, the first getline fails and the answer is false.
  std::string line;
  while (std::getline(pcm, line))
    if (line.find("capture") != std::string::npos) return true;
  return false;
}

bool bluetoothAdapterPresent() {
  // With the error code, a missing directory yields an empty range and not an exception.
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/sys/class/bluetooth", ec))
    if (entry.path().filename().string().starts_with("hci")) return true;
  return false;
}

}  // namespace halvo
