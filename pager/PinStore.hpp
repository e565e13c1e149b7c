#pragma once
// Each mode's pinned tabs (the 4.x stage) under "loadout.v2.<mode id>", kept equal to the
// tabs of its seats, and the reading of a 4.x stage into seats.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "pager/ModeStore.hpp"
#include "pager/SeatGrid.hpp"
#include "platform/Observation.hpp"
#include "settingkeys/SettingKeys.hpp"

namespace halvo {

class PinStore : public platform::Observable {
 public:
  static constexpr std::size_t kMaxPins = 12;
  static std::string key(const std::string& modeID) { return std::string(Settings::loadoutKeyPrefix) + modeID; }
  static std::string rackV1Key(const std::string& modeID) { return std::string(Settings::rackV1KeyPrefix) + modeID; }

  PinStore(platform::UserDefaults& defaults, const std::vector<HalvoMode>& modes);

  // Mode id -> its pins.
  platform::Published<std::map<std::string, std::vector<NotchTab>>> loadouts;

  void adopt(const std::vector<NotchTab>& tabs, const HalvoMode& mode);
  void setLoadout(const std::vector<NotchTab>& tabs, const HalvoMode& mode);
  void save(const std::vector<NotchTab>& tabs, const HalvoMode& mode);

  static std::vector<NotchTab> loadout(const std::optional<std::vector<std::string>>& stored, const std::string& modeID);
  static std::vector<NotchTab> defaultLoadout(const std::string& modeID);
  static std::vector<NotchTab> parseLoadout(const std::vector<std::string>& stored);
  static std::optional<std::vector<NotchTab>> legacyDefaultLoadout(const std::string& modeID);
  static std::optional<std::vector<Seat>> migrateLoadout(const std::optional<std::vector<std::string>>& rackV1,
                                                         const std::optional<std::vector<std::string>>& loadoutV2,
                                                         const std::string& modeID);
  // "prompter" reads as quickAI, "clipboard" as shelf.
  static std::optional<NotchTab> storedTab(std::string_view name);

 private:
  static std::vector<NotchTab> filtered(const std::vector<NotchTab>& tabs);
  platform::UserDefaults& defaults_;
};

}  // namespace halvo
