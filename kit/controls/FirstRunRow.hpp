#pragma once
// The row of the first-run steps, also drawn by the cards that close the tour: a leading
// view, a title over its caption, and the fixes at its trailing edge. Main thread only.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/Views.hpp"

namespace halvo {

// A fix button of a row: a small secondary button at the row's trailing end.
struct FirstRunFix {
  std::string title;
  std::function<void()> action;
};

// A switch drawn in a row: it takes no clicks, the row around it is the control.
struct FirstRunSwitch {
  bool isOn = false;
  ui::View body(ui::Ctx& ctx) const;
};

struct FirstRunRow {
  std::string title;
  std::string caption;
  std::optional<bool> switchedOn;  // absent: a row without an on/off state
  std::function<void()> press;     // absent: the row is one element, not a button
  std::vector<FirstRunFix> fixes;
  std::function<ui::View()> lead;
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
