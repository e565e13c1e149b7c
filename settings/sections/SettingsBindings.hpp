#pragma once
// The settings window's row bindings: for each switch row the key behind it, its default
// and how it is written (the store's own write after the change notice for a plain key,
// the store's wrapped setter for a published flag, the modes store for automatic
// switching), and the stepped number rows. Reads never write.
#include <functional>
#include <optional>
#include <string_view>

#include "settings/store/SettingsStore.hpp"
#include "settings/SettingsCatalogue.hpp"

namespace halvo {

class ModeStore;

struct BoolBinding {
  std::function<bool()> read;
  std::function<void(bool)> write;
};

struct SettingsBindings {
  enum class Storage { directKey, storeProperty, modes };
  struct SwitchRow {
    SettingsEntryID entry;
    std::string_view key;
    bool fallback;
    Storage storage;
  };
  // Every switch row, in catalogue order.
  static const std::vector<SwitchRow>& switchRows();
  static std::optional<SwitchRow> switchRow(SettingsEntryID entry);
  // None for an entry without a switch; `modes` may be absent (spaces' automatic switch
  // then has none).
  static std::optional<BoolBinding> switchBinding(SettingsStore& store, ModeStore* modes, SettingsEntryID entry);

  // Stepped on write as the store steps them on read.
  static void setPeekDelay(SettingsStore& store, double seconds);
  static void setSnappingHold(SettingsStore& store, double seconds);
  static constexpr double peekDelayMin = Settings::peekDelay.least, peekDelayMax = Settings::peekDelay.most,
                          peekDelayStep = Settings::peekDelay.step;
  static constexpr double snappingHoldMin = Settings::snappingHold.least, snappingHoldMax = Settings::snappingHold.most,
                          snappingHoldStep = Settings::snappingHold.step;
};

}  // namespace halvo
