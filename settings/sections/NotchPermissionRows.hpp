#pragma once
// The permissions page of the notch settings panel: the ten permissions the program
// uses, one row each with a dot, its state in a few words, what it is for, and one button
// that asks the system or opens its settings. Read at every drawing, and drawn again every
// 2 seconds while shown, so an answer published between ticks shows at the next drawing.
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "settings/sections/SettingsServices.hpp"
#include "ui/Views.hpp"

namespace halvo {

struct NotchPermissionRows {
  std::shared_ptr<SettingsServices> services;
  // Never equal: each drawing of the panel draws the rows, and so reads them, again.
  bool operator==(const NotchPermissionRows&) const { return false; }
  ui::View body(ui::Ctx& ctx) const;

  static constexpr double pollInterval = 2.0;  // seconds
  enum class RowState { on, notAsked, off, firstUse };
  struct Row {
    PermissionKind kind;
    std::string title, purpose;
    RowState state;
    std::optional<std::string> detail;  // shown instead of the state's text
    std::string buttonTitle;
    bool asks;  // the button asks the system (else it opens the settings or runs a fix)
    bool operator==(const Row&) const = default;
  };
  // The row of a probed state; `asked`: this page already asked for it while shown.
  static Row row(const PermissionState& state, bool asked);
  static std::string stateText(RowState state);
};

}  // namespace halvo
