#pragma once
// The words every recorder surface shares, so the pages, transports and tiles name Vidlo
// and Parlo alike. Vidlo gets Vidlo's wording; every other app gets Parlo's.
#include <string>

#include "platform/Clock.hpp"
#include "quorvokit/QuorvoApp.hpp"

namespace halvo::SiblingAppTexts {

using Date = platform::Clock::WallTime;

std::string appName(QuorvoApp app);            // "Vidlo" or "Parlo"
std::string openTitle(QuorvoApp app);          // "Open Parlo"
std::string getTitle(QuorvoApp app);           // "Get Parlo"
std::string notInstalledLine(QuorvoApp app);   // "Parlo isn't installed on this Mac"
std::string notInstalledSentence(QuorvoApp app);
std::string separateAppLine(QuorvoApp app);    // "Record your meetings. A separate app."
// Vidlo's own keys as this desktop names them: a take starts and cuts on one
// ("Shift+Super+2"), marks and pauses on the others.
std::string vidloTakeKeys();
std::string vidloMarkKeys();
std::string vidloPauseKeys();
// "Recording in 5s"; below 0 reads 0.
std::string recordingInText(long long seconds);
// Whole seconds left until `deadline`, rounded up; 0 once it has passed.
long long countdownSeconds(Date deadline, Date now);
// "In progress" from the start on, "Starting now" under a minute before, else "Starts in <m> min".
std::string meetingStartText(Date start, Date now);

}  // namespace halvo::SiblingAppTexts
