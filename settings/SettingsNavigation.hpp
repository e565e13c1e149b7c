#pragma once
// Where the settings window is: the open section, browser-like back and forward
// histories, a counter of landings and the search field's text. The last section landed
// on is remembered under "settings.window.section.v1".
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "settings/SettingsSection.hpp"
#include "settingkeys/SettingKeys.hpp"
#include "platform/Observation.hpp"

namespace halvo {

class SettingsNavigation : public platform::Observable {
 public:
  static constexpr std::string_view kSectionKey = Settings::windowSectionKey;

  // How the remembered section is read and written: the write goes through the settings
  // store's own-write path, so its watcher does not take it for an outside change.
  struct Store {
    std::function<std::optional<std::string>()> readSection;
    std::function<void(const std::string&)> writeSection;
  };

  enum class Arrival { opened, changed };
  struct Visit {
    std::int64_t number = 0;
    Arrival arrival = Arrival::opened;
    bool operator==(const Visit&) const = default;
  };

  explicit SettingsNavigation(Store store);

  platform::Published<SettingsSection> section{SettingsSection::music};
  platform::Published<std::vector<SettingsSection>> back;
  platform::Published<std::vector<SettingsSection>> forward;
  platform::Published<Visit> visit;
  // Written only by the sidebar's search field; never stored.
  platform::Published<std::string> query;
  // The view id of the row the open visit lands at (a link that names one); empty: the top.
  platform::Published<std::string> landing;

  void go(SettingsSection to);
  void goBack();
  void goForward();
  // Called by the window controller on every showing; `fresh` when the window was closed.
  // `row`: where in the section to land (a view id); empty: its top.
  void open(std::optional<SettingsSection> target, bool onTeam, bool fresh, std::string row = {});
  void teamChanged(bool onTeam);

 private:
  void land(SettingsSection on, Arrival arrival, std::string row = {});
  void move(SettingsSection to, Arrival arrival, std::string row = {});
  Store store_;
};

}  // namespace halvo
