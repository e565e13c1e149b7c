#pragma once
// What a widget of a page can show, and the four footprints it can have on the page's
// grid of 118-pt cells 10 pt apart.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pager/NotchTab.hpp"

namespace halvo {

enum class WidgetKind {
  music, calendar, reminders, notes, focus, weather, system, batteries, controls, agents, prs,
  shelf, clipboard, hosts, zeruzi, notifications, vidlo, parlo, codes, drop, passwords, cloud,
};
inline constexpr int kWidgetKindCount = 22;

enum class WidgetSize { small, medium, large, wide };
inline constexpr std::array<WidgetSize, 4> allWidgetSizes{WidgetSize::small, WidgetSize::medium, WidgetSize::large,
                                                          WidgetSize::wide};

// One grid cell of a widget page, and the gap between cells (points).
inline constexpr double kWidgetCell = 118;
inline constexpr double kWidgetGap = 10;

std::string_view toString(WidgetKind kind);  // the stored identifier
std::optional<WidgetKind> widgetKindFromString(std::string_view text);
const std::array<WidgetKind, kWidgetKindCount>& allWidgetKinds();
std::string_view title(WidgetKind kind);
std::string_view blurb(WidgetKind kind);
// The module tab a click on the widget opens.
NotchTab tab(WidgetKind kind);
const std::vector<WidgetSize>& allowedSizes(WidgetKind kind);
bool allows(WidgetKind kind, WidgetSize size);
WidgetSize smallestSize(WidgetKind kind);
// The widget that stands for a module; none for settings and alerts.
std::optional<WidgetKind> widgetKind(NotchTab tab);
// Every kind in gallery order, `first` leading when given.
std::vector<WidgetKind> galleryOrder(std::optional<WidgetKind> first = std::nullopt);
// The allowed sizes' letters joined by "/" ("S/M/L").
std::string sizeLetters(WidgetKind kind);

std::string_view letter(WidgetSize size);  // "S", "M", "L", "W"
std::optional<WidgetSize> widgetSizeFromLetter(std::string_view text);
int columns(WidgetSize size);
int rows(WidgetSize size);
int area(WidgetSize size);
double width(WidgetSize size);
double height(WidgetSize size);
std::optional<WidgetSize> widgetSize(int columns, int rows);
// The allowed size of the largest area strictly below `size`'s (the earlier on a tie).
std::optional<WidgetSize> nextSmaller(WidgetSize size, const std::vector<WidgetSize>& allowed);
// The allowed size whose footprint is nearest, height differences weighing 1.2.
std::optional<WidgetSize> nearest(double width, double height, const std::vector<WidgetSize>& allowed);
std::optional<WidgetSize> nearest(int columns, int rows, const std::vector<WidgetSize>& allowed);

}  // namespace halvo
