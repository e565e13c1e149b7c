#pragma once
// The bundle of services and actions the settings window reads and acts through. The
// delegate builds a fresh one each time the window's content is built; the fields of
// subsystems that are not built yet stay empty functions until they are.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/ChangelogEntry.hpp"
#include "app/Diagnostics.hpp"
#include "app/Keychain.hpp"
#include "app/SettingsStore.hpp"
#include "app/UpdateChecker.hpp"
#include "notch/DisplayChoice.hpp"

namespace halvo {

struct AutoUpdates {
  std::function<bool()> isOn;
  std::function<void(bool)> set;
  std::function<double()> checkInterval;
};

// Opens the notch on a page just made, for arranging its widgets; false (with its log
// line) when no notch could open on it.
bool editPageOnNotch(const std::string& pageID);

struct SettingsActions {
  std::function<void()> quit;
  std::function<void()> runSetupAgain;
  std::function<void()> takeTour;
  std::function<bool(const std::string& url)> open;
  std::function<void(const std::string& anchor)> openPrivacyPane;
  std::function<LaunchAtLogin()> launchAtLogin;
  std::function<bool(bool on)> setLaunchAtLogin;
  std::function<void()> openLoginItems;
  std::function<void()> checkForUpdates;
  std::function<void()> installUpdate;
  std::function<DiagnosticsCopy()> copyDiagnostics;
  std::function<bool(const std::string& pageID)> editPage = editPageOnNotch;
};

struct SettingsServices {
  std::shared_ptr<SettingsStore> store;
  UpdateChecker* updater = nullptr;
  AutoUpdates autoUpdates;
  std::function<std::string()> installID;
  std::function<AgentHookStatus()> agentHooks;
  std::function<std::vector<DisplayInfo>()> displays;
  bool isLaptop = false;
  IntegrationsStore* integrations = nullptr;
  std::string version;
  const std::vector<ChangelogEntry>* changelog = nullptr;
  SettingsActions actions;
};

// Whether this machine runs on a battery of its own.
bool macHasInternalBattery();

}  // namespace halvo
