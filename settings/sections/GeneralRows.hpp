#pragma once
// The General section's own rows: opening at login, automatic updates and the update's
// status, the anonymous install count, the diagnostics report, setting up again, the tour
// and quitting. Each reads its service when it comes on screen and reads it back after a
// change, so a refused change shows the real state.
#include "settings/sections/SettingsServices.hpp"
#include "settings/SettingsCatalogue.hpp"
#include "ui/Views.hpp"

namespace halvo {

struct LaunchAtLoginRow {
  SettingsActions* actions = nullptr;
  bool operator==(const LaunchAtLoginRow&) const = default;
  ui::View body(ui::Ctx& ctx) const;
  static constexpr std::string_view refusedSentence = "macOS didn't allow the change. Try again, or add Halvo in Login Items";
};

struct AutoUpdateRow {
  AutoUpdates* updates = nullptr;
  bool operator==(const AutoUpdateRow&) const = default;
  ui::View body(ui::Ctx& ctx) const;
};

struct UpdateStatusRow {
  UpdateChecker* updater = nullptr;
  std::string version;
  SettingsActions* actions = nullptr;
  bool operator==(const UpdateStatusRow&) const = default;
  ui::View body(ui::Ctx& ctx) const;
  struct Face {
    std::string title, detail;
    std::optional<std::string> button;  // none: the busy spinner
    bool operator==(const Face&) const = default;
  };
  static Face face(const UpdateChecker::Status& status, const std::string& version);
};

struct InstallCountRow {
  UpdateChecker* updater = nullptr;  // its install ID
  bool operator==(const InstallCountRow&) const = default;
  ui::View body(ui::Ctx& ctx) const;
};

struct DiagnosticsRow {
  SettingsActions* actions = nullptr;
  bool operator==(const DiagnosticsRow&) const = default;
  ui::View body(ui::Ctx& ctx) const;
  static constexpr int logLinesRead = 200;
};

// "Set up Halvo again" and "Take the tour": a button that runs the action, off (with its
// reason) while there is none.
struct NotchActionRow {
  SettingsEntryID entry;
  std::string title;  // the button's
  bool available = false;
  std::function<void()> run;
  bool operator==(const NotchActionRow& o) const {
    return entry == o.entry && title == o.title && available == o.available;
  }
  ui::View body(ui::Ctx& ctx) const;
  static constexpr std::string_view unavailable = "Available once the notch is on a screen";
};

struct QuitRow {
  std::function<void()> quit;
  bool operator==(const QuitRow&) const { return true; }
  ui::View body(ui::Ctx& ctx) const;
  static constexpr std::string_view sentence = "Halvo stops watching music, agents and downloads until you open it again";
};

}  // namespace halvo
