/*
 * Builds the recorder surfaces' wording from three inputs: the app, fixed key chords and the
 * distance between two wall times. The app lines build on one another, from the name to the line
 * to the sentence, so a change to a name carries through. The time functions take `now` as an
 * argument and keep no state.
 */
#include "features/siblings/SiblingAppTexts.hpp"

#include <chrono>
#include <cmath>

#include "kit/KeyNames.hpp"

namespace halvo::SiblingAppTexts {

namespace {
bool isVidlo(QuorvoApp app) { return app == QuorvoApp::vidlo; }
double secondsBetween(Date from, Date to) { return std::chrono::duration<double>(to - from).count(); }
}  // namespace

std::string appName(QuorvoApp app) { return isVidlo(app) ? "Vidlo" : "Parlo"; }
std::string openTitle(QuorvoApp app) { return "Open " + appName(app); }
std::string getTitle(QuorvoApp app) { return "Get " + appName(app); }
std::string notInstalledLine(QuorvoApp app) { return appName(app) + " isn't installed on this Mac"; }
std::string notInstalledSentence(QuorvoApp app) { return notInstalledLine(app) + "."; }
std::string separateAppLine(QuorvoApp app) {
  return std::string(isVidlo(app) ? "Record your screen" : "Record your meetings") + ". A separate app.";
}

std::string vidloTakeKeys() { return KeyNames::textNamed("2", shortcut_masks::command | shortcut_masks::shift); }
std::string vidloMarkKeys() { return KeyNames::textNamed("M", shortcut_masks::command); }
std::string vidloPauseKeys() { return KeyNames::textNamed("P", shortcut_masks::command | shortcut_masks::shift); }

std::string recordingInText(long long seconds) { return "Recording in " + std::to_string(seconds < 0 ? 0 : seconds) + "s"; }

long long countdownSeconds(Date deadline, Date now) {
  // Rounds up, so 4.2 s left reads 5 and 1 ms left still reads 1; 0 shows only when the deadline
  // is reached or past.
  const double left = std::ceil(secondsBetween(now, deadline));
  return left > 0 ? static_cast<long long>(left) : 0;
}

std::string meetingStartText(Date start, Date now) {
  if (now >= start) return "In progress";
  // Drops the part minute: 119 s gives 1 and 120 s gives 2, while 59 s gives 0 and falls to the
  // line below.
  const auto minutes = static_cast<long long>(std::trunc(secondsBetween(now, start) / 60));
  if (minutes < 1) return "Starting now";
  return "Starts in " + std::to_string(minutes) + " min";
}

}  // namespace halvo::SiblingAppTexts
