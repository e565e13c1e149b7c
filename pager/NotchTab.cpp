#include "pager/NotchTab.hpp"

namespace halvo {

namespace {
constexpr std::array<std::string_view, 26> names = {
    "nowPlaying", "calendar",  "todo",      "notes",         "timer",        "weather",
    "developer",  "codeHosting", "hosts",   "glances",       "bluetooth",    "audioSwitcher",
    "batteryHealth", "quickToggles", "notifications", "shelf", "quickAI",    "prompter",
    "settings",   "alerts",    "vidloRec",  "parloRec",      "codes",        "drop",
    "passwords",  "cloud",
};
}  // namespace

std::string_view toString(NotchTab tab) { return names[static_cast<std::size_t>(tab)]; }

std::optional<NotchTab> notchTabFromString(std::string_view text) {
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == text) return allNotchTabs[i];
  return std::nullopt;
}

}  // namespace halvo
