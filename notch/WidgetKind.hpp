#pragma once
// The kinds of dashboard widget, whose screens the open notch shows over a page.
#include <array>
#include <optional>
#include <string_view>

#include "notch/NotchTab.hpp"

namespace halvo {

enum class WidgetKind {
  music, calendar, reminders, notes, focus, weather, system, batteries, controls, agents, prs,
  shelf, clipboard, hosts, zeruzi, notifications, vidlo, parlo, codes, drop, passwords, cloud,
};

std::string_view toString(WidgetKind kind);
std::optional<WidgetKind> widgetKindFromString(std::string_view text);
// The display title ("Music", "Calendar", ...).
std::string_view title(WidgetKind kind);
// The widget whose screen shows a module; none for settings and alerts.
std::optional<WidgetKind> widgetKind(NotchTab tab);

}  // namespace halvo
