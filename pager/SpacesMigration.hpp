#pragma once
// What a widget page shows: its own save "spaces.v1.<mode id>" when that reads, else the
// 5.x stage "rack.v2.<id>", else the 4.x pins, else the mode's built-in page; every entry
// becomes a widget or a note, the result fitted into three rows. Reading writes nothing.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pager/SeatGrid.hpp"
#include "pager/SpacesLayout.hpp"
#include "platform/Bytes.hpp"
#include "platform/PropertyList.hpp"
#include "settingkeys/SettingKeys.hpp"

namespace halvo {

namespace platform {
class UserDefaults;
}

enum class SpacesSource { saved, halvo5, halvo4, defaults };
std::string_view toString(SpacesSource source);

namespace SpacesMigration {

inline std::string key(const std::string& pageID) { return std::string(Settings::spacesV1KeyPrefix) + pageID; }

struct Saved {
  std::optional<platform::PlistValue> spaces, rack, rackV1, loadout;
  static Saved read(const std::string& pageID, const platform::UserDefaults& defaults);
};

struct SavedWidget {
  std::optional<std::string> kind, size, notAWidget;
  bool operator==(const SavedWidget&) const = default;
};

struct Read {
  std::vector<SpaceWidget> widgets;
  SpacesSource source = SpacesSource::defaults;
  std::vector<std::string> notes;
};

struct Widgets {
  std::vector<SpaceWidget> widgets;
  std::vector<std::string> notes;
};

Read read(const std::string& pageID, const Saved& saved);
bool readsInFull(const Saved& saved);
platform::Bytes encode(const std::vector<SpaceWidget>& widgets);
std::optional<std::vector<SavedWidget>> parseWidgetList(const platform::Bytes& data);
Widgets widgets(const std::vector<SavedWidget>& entries);
Widgets widgets(const std::vector<Seat>& seats);
std::optional<std::vector<std::string>> moduleIDs(const std::optional<platform::PlistValue>& value,
                                                  const std::string& key, std::vector<std::string>& notes);
std::string describe(const platform::PlistValue& value);
std::string mismatch(const platform::PlistValue& value, std::string_view expected);

}  // namespace SpacesMigration
}  // namespace halvo
