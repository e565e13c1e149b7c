#pragma once
// The pure rules of a widget page: first-fit packing on four columns, fitting into three
// rows (shrinking from the end, growing back, leaving out), the single edit steps, the
// stretch of a frame being dragged, the built-in pages and the first Home page.
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "pager/SeatGrid.hpp"
#include "pager/WidgetKind.hpp"
#include "platform/Geometry.hpp"

namespace halvo {

struct SpaceWidget {
  WidgetKind kind = WidgetKind::music;
  WidgetSize size = WidgetSize::small;
  bool operator==(const SpaceWidget&) const = default;
  std::string text() const { return std::string(toString(kind)) + " " + std::string(letter(size)); }
};

// "(empty)", else "music M, weather S".
std::string widgetListText(const std::vector<SpaceWidget>& widgets);

namespace SpacesLayout {

inline constexpr int kMaxRows = 3;
inline constexpr double kPitch = kWidgetCell + kWidgetGap;  // 128

struct Shrink {
  WidgetKind kind;
  WidgetSize from;
  WidgetSize to;
  bool operator==(const Shrink&) const = default;
  std::string text() const;
};

struct Fitted {
  std::vector<SpaceWidget> widgets;
  std::vector<Shrink> shrinks;
  std::vector<SpaceWidget> leftOut;
};

struct Packed {
  std::vector<SeatGrid::Cell> cells;
  int rows = 1;
};

Packed pack(const std::vector<SpaceWidget>& widgets);
int rows(const std::vector<SpaceWidget>& widgets);
Fitted fit(const std::vector<SpaceWidget>& widgets);
std::vector<std::string> notes(const std::vector<Shrink>& shrinks, const std::vector<SpaceWidget>& leftOut);
std::optional<std::vector<SpaceWidget>> moving(const std::vector<SpaceWidget>& list, WidgetKind kind, int to);
std::optional<std::vector<SpaceWidget>> resizing(const std::vector<SpaceWidget>& list, WidgetKind kind, WidgetSize to);
std::optional<std::vector<SpaceWidget>> reordered(const std::vector<SpaceWidget>& list, int rowLimit);
std::optional<std::vector<SpaceWidget>> removing(WidgetKind kind, const std::vector<SpaceWidget>& list);
platform::Rect frame(WidgetSize size, int column, int row);
platform::Size stretch(double width, double height);
std::vector<SpaceWidget> defaults(const std::string& modeID);
std::vector<SpaceWidget> starter(bool withCodes);
std::vector<SpaceWidget> firstRunHome(const std::set<WidgetKind>& picks);

}  // namespace SpacesLayout
}  // namespace halvo
