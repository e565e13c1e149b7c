/*
 * Gives each module its text name, title and icon by looking them up in tables indexed with the
 * enum's integer value. The enum, `names` and `kModules` therefore have to keep the same order: a
 * new module needs an entry at the same place in each, and one in allNotchTabs to be found again
 * from its text.
 */
#include "pager/NotchTab.hpp"

#include "platform/EnumText.hpp"

namespace halvo {

namespace {
// With too few entries this still compiles, and the rest become empty names. They are separate
// from the titles shown to people: timer is "timer" here and "Pomodoro" in kModules.
constexpr std::array<std::string_view, 26> names = {
    "nowPlaying", "calendar",  "todo",      "notes",         "timer",        "weather",
    "developer",  "codeHosting", "hosts",   "glances",       "bluetooth",    "audioSwitcher",
    "batteryHealth", "quickToggles", "notifications", "shelf", "quickAI",    "prompter",
    "settings",   "alerts",    "vidloRec",  "parloRec",      "codes",        "drop",
    "passwords",  "cloud",
};

// The icon lists are built at start-up, so moduleIconPaths() must not be called while another
// source file's globals are being initialised.
const std::vector<std::string> kMusic = {"M9 18V5l12-2v13", "M6 21a3 3 0 1 0 0-6 3 3 0 0 0 0 6z", "M18 19a3 3 0 1 0 0-6 3 3 0 0 0 0 6z"};
const std::vector<std::string> kCalendar = {"M8 2v4", "M16 2v4", "M3 6h18v15a1 1 0 0 1-1 1H4a1 1 0 0 1-1-1z", "M3 10h18"};
const std::vector<std::string> kTodo = {"M3 7l2 2 4-4", "M3 17l2 2 4-4", "M13 6h8", "M13 12h8", "M13 18h8"};
const std::vector<std::string> kNotes = {"M3 4h18v12a2 2 0 0 1-2 2h-9l-6 4z"};
const std::vector<std::string> kTimer = {"M10 2h4", "M12 14l3-3", "M12 22a8 8 0 1 0 0-16 8 8 0 0 0 0 16z"};
const std::vector<std::string> kWeather = {"M17.5 19H9a7 7 0 1 1 6.71-9h1.79a4.5 4.5 0 1 1 0 9z"};
const std::vector<std::string> kDeveloper = {"M8 9l-3 3 3 3", "M16 9l3 3-3 3", "M13.5 7l-3 10"};
const std::vector<std::string> kCodeHosting = {"M18 6a3 3 0 1 0 0 6 3 3 0 0 0 0-6z", "M6 6a3 3 0 1 0 0 6 3 3 0 0 0 0-6z", "M6 12v6",
                                               "M18 12v2a4 4 0 0 1-4 4h-3", "M11 18l-2 2 2 2"};
const std::vector<std::string> kHosts = {"M12.5 8a4.5 4.5 0 1 0-3.5 7.4L3 21l2 2 2-2 2 2 2-2 1.6-1.6A4.5 4.5 0 0 0 12.5 8z"};
const std::vector<std::string> kGlances = {"M9 2v2", "M15 2v2", "M9 20v2", "M15 20v2", "M2 9h2", "M2 15h2", "M20 9h2", "M20 15h2",
                                           "M6 6h12v12H6z", "M10 10h4v4h-4z"};
const std::vector<std::string> kBluetooth = {"M7 7l10 10-5 5V2l5 5L7 17"};
const std::vector<std::string> kAudio = {"M3 14h3a2 2 0 0 1 2 2v3a2 2 0 0 1-2 2H4a1 1 0 0 1-1-1v-7a9 9 0 0 1 18 0v7a1 1 0 0 1-1 1h-2a2 2 0 0 1-2-2v-3a2 2 0 0 1 2-2h3"};
const std::vector<std::string> kBattery = {"M16 7H4a2 2 0 0 0-2 2v6a2 2 0 0 0 2 2h12a2 2 0 0 0 2-2V9a2 2 0 0 0-2-2z", "M22 11v2"};
const std::vector<std::string> kToggles = {"M4 21v-7", "M4 10V3", "M12 21v-9", "M12 8V3", "M20 21v-5", "M20 12V3", "M1 14h6", "M9 8h6", "M17 16h6"};
const std::vector<std::string> kBell = {"M18 8a6 6 0 0 0-12 0c0 7-3 9-3 9h18s-3-2-3-9z", "M13.7 21a2 2 0 0 1-3.4 0"};
const std::vector<std::string> kShelf = {"M22 12h-6l-2 3H10L8 12H2",
                                         "M5.45 5.11L2 12v6a2 2 0 0 0 2 2h16a2 2 0 0 0 2-2v-6l-3.45-6.89A2 2 0 0 0 16.76 4H7.24a2 2 0 0 0-1.79 1.11z"};
const std::vector<std::string> kSpark = {"M12 3l1.9 5.8a2 2 0 0 0 1.3 1.3L21 12l-5.8 1.9a2 2 0 0 0-1.3 1.3L12 21l-1.9-5.8a2 2 0 0 0-1.3-1.3L3 12l5.8-1.9a2 2 0 0 0 1.3-1.3z"};
const std::vector<std::string> kSettings = {"M12 2v3", "M12 19v3", "M5.6 5.6l2.1 2.1", "M16.3 16.3l2.1 2.1", "M2 12h3", "M19 12h3",
                                            "M5.6 18.4l2.1-2.1", "M16.3 7.7l2.1-2.1", "M12 8.5a3.5 3.5 0 1 0 0 7 3.5 3.5 0 0 0 0-7z"};
const std::vector<std::string> kVidlo = {"M22 8l-6 4 6 4V8z", "M4 6h10a2 2 0 0 1 2 2v8a2 2 0 0 1-2 2H4a2 2 0 0 1-2-2V8a2 2 0 0 1 2-2z"};
const std::vector<std::string> kParlo = {"M12 1a3 3 0 0 0-3 3v8a3 3 0 0 0 6 0V4a3 3 0 0 0-3-3z", "M19 10v2a7 7 0 0 1-14 0v-2", "M12 19v4", "M8 23h8"};
const std::vector<std::string> kDrop = {"M22 2L11 13", "M22 2l-7 20-4-9-9-4 20-7z"};
const std::vector<std::string> kPasswords = {"M5 11h14a2 2 0 0 1 2 2v7a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2v-7a2 2 0 0 1 2-2z", "M7 11V7a5 5 0 0 1 10 0v4"};

// The icon is held by pointer, so modules can share one list and the lookup can return it without
// a copy.
struct ModuleInfo {
  const char* title;
  const std::vector<std::string>* icon;
};
// Order decides which module gets an entry: timer has the value 4 and takes the fifth, "Pomodoro".
// Some lists serve two modules, such as kWeather for Weather and Cloud or kHosts for Hosts and
// Authenticator, so editing one changes both icons.
const std::array<ModuleInfo, 26> kModules = {{
    {"Now Playing", &kMusic},   {"Calendar", &kCalendar}, {"Todo", &kTodo},           {"Notes", &kNotes},
    {"Pomodoro", &kTimer},      {"Weather", &kWeather},   {"AI Coding", &kDeveloper}, {"Code Hosting", &kCodeHosting},
    {"Hosts", &kHosts},         {"System", &kGlances},    {"Bluetooth", &kBluetooth}, {"Audio", &kAudio},
    {"Battery", &kBattery},     {"Toggles", &kToggles},   {"Notifications", &kBell},  {"Shelf", &kShelf},
    {"Zeruzi", &kSpark},        {"Prompter", &kSpark},    {"Settings", &kSettings},   {"Alerts", &kBell},
    {"Vidlo", &kVidlo},         {"Parlo", &kParlo},       {"Authenticator", &kHosts}, {"Drop", &kDrop},
    {"Passwords", &kPasswords}, {"Cloud", &kWeather},
}};
}  // namespace

// The tab's number is the index, so a value cast to NotchTab must lie in 0 to 25. The view points
// at a literal and stays valid.
std::string_view toString(NotchTab tab) { return names[static_cast<std::size_t>(tab)]; }

// Works from allNotchTabs and toString(), so it reads the names and not the titles, and a tab left
// out of that list cannot be found.
std::optional<NotchTab> notchTabFromString(std::string_view text) {
  return platform::enumFromText(text, allNotchTabs, [](NotchTab t) { return toString(t); });
}

std::string moduleTitle(NotchTab tab) { return kModules[static_cast<std::size_t>(tab)].title; }

// The reference is to a static list, so callers may keep it.
const std::vector<std::string>& moduleIconPaths(NotchTab tab) { return *kModules[static_cast<std::size_t>(tab)].icon; }

}  // namespace halvo
