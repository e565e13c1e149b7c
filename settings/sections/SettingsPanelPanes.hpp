#pragma once
// The pages of the notch settings panel's categories, each put together from the panel's
// row shapes over the settings services.
#include <memory>

#include "settings/sections/SettingsServices.hpp"
#include "settings/SettingsSection.hpp"
#include "ui/Views.hpp"

namespace halvo {

class NotchViewModel;

struct PanelPanes {
  std::shared_ptr<SettingsServices> services;
  std::weak_ptr<NotchViewModel> vm;
  ui::State<bool> launchAtLogin;  // the panel's: whether the system reports the login item on
  ui::State<bool> shareInstallCount;  // the panel's mirror of whether the install count is shared

  ui::View pane(SettingsCategory category) const;
  ui::View general() const;
  ui::View nowPlaying() const;
  ui::View openingFeel() const;
  ui::View display() const;
  ui::View integrations() const;
  ui::View tools() const;
  ui::View whatsNew() const;
  ui::View team() const;
};

}  // namespace halvo
