#pragma once
// The modules of the open notch, in their fixed order.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace halvo {

enum class NotchTab {
  nowPlaying, calendar, todo, notes, timer, weather, developer, codeHosting, hosts, glances,
  bluetooth, audioSwitcher, batteryHealth, quickToggles, notifications, shelf, quickAI,
  prompter, settings, alerts, vidloRec, parloRec, codes, drop, passwords, cloud,
};

inline constexpr std::array<NotchTab, 26> allNotchTabs = {
    NotchTab::nowPlaying, NotchTab::calendar,     NotchTab::todo,          NotchTab::notes,
    NotchTab::timer,      NotchTab::weather,      NotchTab::developer,     NotchTab::codeHosting,
    NotchTab::hosts,      NotchTab::glances,      NotchTab::bluetooth,     NotchTab::audioSwitcher,
    NotchTab::batteryHealth, NotchTab::quickToggles, NotchTab::notifications, NotchTab::shelf,
    NotchTab::quickAI,    NotchTab::prompter,     NotchTab::settings,      NotchTab::alerts,
    NotchTab::vidloRec,   NotchTab::parloRec,     NotchTab::codes,         NotchTab::drop,
    NotchTab::passwords,  NotchTab::cloud,
};

std::string_view toString(NotchTab tab);
std::optional<NotchTab> notchTabFromString(std::string_view text);

// A module's display name ("Pomodoro" for timer) and its line icon: SVG path data in a
// 24-unit box.
std::string moduleTitle(NotchTab tab);
const std::vector<std::string>& moduleIconPaths(NotchTab tab);

}  // namespace halvo
