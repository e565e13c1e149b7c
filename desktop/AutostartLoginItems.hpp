#pragma once
// Launch at login through the desktop's autostart folder: an entry "halvo.desktop" in
// ~/.config/autostart (under $HALVO_HOME when set) that starts the program.
#include <filesystem>
#include <string>

#include "settings/store/SettingsStore.hpp"
#include "platform/Result.hpp"

namespace halvo {

class AutostartLoginItems final : public LoginItemService {
 public:
  AutostartLoginItems(std::filesystem::path folder, std::filesystem::path executable);
  // $HALVO_HOME/autostart, else $XDG_CONFIG_HOME/autostart, else ~/.config/autostart.
  static std::filesystem::path defaultFolder();

  platform::Result<void, LoginItemError> setEnabled(bool on) override;
  LaunchAtLogin status() const override;
  std::filesystem::path entry() const { return folder_ / "halvo.desktop"; }

 private:
  std::filesystem::path folder_;
  std::filesystem::path executable_;
};

}  // namespace halvo
