#pragma once
// Settings › Notch and feel › "Show Halvo on": every screen, the built-in one, or one
// display, stored as "displayChoice.v1"; under the title, where the notch is right now.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "settings/store/SettingsStore.hpp"
#include "notch/DisplayChoice.hpp"
#include "ui/Views.hpp"

namespace halvo {

struct ScreensRow {
  std::shared_ptr<SettingsStore> store;
  std::vector<DisplayInfo> connected;  // the screens now, in the system's order
  bool isLaptop = false;
  DisplayChoice stored;                // what "displayChoice.v1" reads as now
  bool operator==(const ScreensRow&) const = default;
  ui::View body(ui::Ctx& ctx) const;

  struct Choice {
    DisplayChoice value;
    std::string title;
    bool operator==(const Choice&) const = default;
  };
  static std::vector<Choice> choices(const DisplayChoice& stored, const std::vector<DisplayInfo>& connected, bool isLaptop);
  // The list's entry for the stored choice: a screen matched by its uuid or by its name alone
  // shows as that screen's entry, whatever name it was stored with.
  static DisplayChoice shownSelection(const DisplayChoice& stored, const std::vector<DisplayInfo>& connected);
  // The line under the title; empty for none.
  static std::string caption(const DisplayChoice& stored, const std::vector<DisplayInfo>& connected);
  // The user's pick: the text form under "displayChoice.v1" as the store's own write, then the
  // store's change notice (the notch windows are placed again once the store settles).
  static void write(SettingsStore& store, const DisplayChoice& picked);
};

}  // namespace halvo
