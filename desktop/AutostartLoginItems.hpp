#pragma once
// Launch at login through the desktop's autostart folder: an entry "halvo.desktop" in
// $XDG_CONFIG_HOME/autostart (else ~/.config/autostart), where the desktop reads it, that
// starts the program. A run under HALVO_HOME writes the same entry with its home in the
// Exec line: one entry for every home, as only one halvo starts per session, so the home
// that last turned launch at login on is the one that starts, and it alone reads it as on.
#include <filesystem>
#include <optional>
#include <string>

#include "settings/store/SettingsStore.hpp"
#include "platform/Result.hpp"

namespace halvo {

class AutostartLoginItems final : public LoginItemService {
 public:
  // `home`: the HALVO_HOME the program runs under; none for the default home.
  AutostartLoginItems(std::filesystem::path folder, std::filesystem::path executable,
                      std::optional<std::filesystem::path> home);
  // $XDG_CONFIG_HOME/autostart, else ~/.config/autostart: what the desktop reads, whatever
  // HALVO_HOME says.
  static std::filesystem::path defaultFolder();

  platform::Result<void, LoginItemError> setEnabled(bool on) override;
  // On only while the entry starts this program from this home.
  LaunchAtLogin status() const override;
  std::filesystem::path entry() const { return folder_ / "halvo.desktop"; }
  // The entry's Exec value: the program, after `env HALVO_HOME=…` for a home of its own.
  std::string execLine() const;

 private:
  std::filesystem::path folder_;
  std::filesystem::path executable_;
  std::optional<std::filesystem::path> home_;
};

}  // namespace halvo
