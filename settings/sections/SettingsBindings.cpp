/*
 * Maps each switch row of the settings window to its key, its default and the way it is stored,
 * and turns that into a pair of read and write functions. A table holds the mapping, a lookup
 * finds the row, and the storage kind then selects the store's plain key, its wrapped flag or the
 * modes store. The number rows have setters of their own that step a value before it is written.
 */
#include "settings/sections/SettingsBindings.hpp"

#include "pager/ModeStore.hpp"
#include "settingkeys/SettingKeys.hpp"

namespace halvo {

namespace {
using E = SettingsEntryID;
using S = SettingsBindings::Storage;
using Row = SettingsBindings::SwitchRow;

// The store reads a switch with its report and writes it as a plain key; a wrapped flag
// through its wrapped reader and setter.
Row row(E entry, const BoolSetting& s) { return {entry, s.key, s.fallback, S::directKey}; }
// The overload follows the setting's type, so changing a setting from BoolSetting to
// WrappedSetting, or back, also changes how its switch is read and written.
Row row(E entry, const WrappedSetting<bool>& s) { return {entry, s.key, s.fallback, S::storeProperty}; }
}  // namespace

// Built on the first call and kept for the whole run, so references to it stay good. Two rows are
// spelled out in full because row() would not give them the storage they need: the menu-bar icon
// and the automatic switching of spaces.
const std::vector<SettingsBindings::SwitchRow>& SettingsBindings::switchRows() {
  static const std::vector<SwitchRow> rows = {
      // Written as a plain key, read as the store's wrapped flag (no report).
      {E::generalMenuBar, Settings::showMenuBarIcon.key, Settings::showMenuBarIcon.fallback, S::directKey},
      row(E::generalKeepAwake, Settings::keepAwake),
      row(E::notchPeekOnHover, Settings::peekOnHover),
      row(E::notchHaptics, Settings::hoverHaptics),
      row(E::notchGlow, Settings::glow),
      row(E::musicSongPeek, Settings::songPeek),
      row(E::musicScrollVolume, Settings::scrollVolume),
      {E::spacesAuto, Settings::modeAuto.key, Settings::modeAuto.fallback, S::modes},
      row(E::agentsZeruzi, Settings::watchZeruzi),
      row(E::agentsCodex, Settings::watchCodex),
      row(E::agentsCopilot, Settings::watchCopilot),
      row(E::agentsOpenQuestions, Settings::openQuestions),
      row(E::agentsWaitGlow, Settings::waitGlow),
      row(E::agentsChime, Settings::approvalChime),
      row(E::agentsNotify, Settings::approvalNotification),
      row(E::agentsQuotaWarnings, Settings::quotaWarnings),
      row(E::activitiesCharging, Settings::activityCharging),
      row(E::activitiesVolume, Settings::activityVolume),
      row(E::activitiesReplaceHUD, Settings::replaceSystemHUD),
      row(E::activitiesDownloads, Settings::activityDownloads),
      row(E::activitiesDevices, Settings::activityDevices),
      row(E::activitiesMeetings, Settings::activityMeetings),
      row(E::activitiesMeetingChime, Settings::meetingChime),
      row(E::activitiesAutoRecord, Settings::autoRecordMeetings),
      row(E::activitiesTimers, Settings::activityTimers),
      row(E::activitiesReminders, Settings::activityReminders),
      row(E::activitiesScreenshots, Settings::screenshotFlash),
      row(E::activitiesNotifications, Settings::mirrorNotifications),
      row(E::windowsSnapping, Settings::windowSnapping),
      row(E::notesShowCompleted, Settings::todosShowCompleted),
      row(E::notesMirror, Settings::notesMirrorEnabled),
      row(E::shelfOnDrop, Settings::shelfOpenOnDrop),
      row(E::shelfScreenshots, Settings::autoShelfScreenshots),
      row(E::shelfScreenshotKey, Settings::screenshotHotkey),
      row(E::clipHistory, Settings::clipboardHistory),
      row(E::dropOpenOnArrival, Settings::dropOpenOnArrival),
      row(E::dropLowData, Settings::dropLowDataAsks),
      row(E::codesOffer, Settings::codesOfferEnabled),
      row(E::codesFill, Settings::codesOfferFill),
      row(E::codesTouchID, Settings::codesAskTouchID),
      row(E::keyboardTools, Settings::frontForKeyboardTools),
  };
  return rows;
}

// Returns a copy of the first row for the entry. An entry that is missing from the table has no
// switch, and switchBinding() passes that on as none.
std::optional<SettingsBindings::SwitchRow> SettingsBindings::switchRow(SettingsEntryID entry) {
  for (const auto& r : switchRows())
    if (r.entry == entry) return r;
  return std::nullopt;
}

// The functions in the result hold plain pointers to the store and the modes store, so both must
// outlive the binding. Each read asks the store again; no value is kept in between.
std::optional<BoolBinding> SettingsBindings::switchBinding(SettingsStore& store, ModeStore* modes, SettingsEntryID entry) {
  auto row = switchRow(entry);
  if (!row) return std::nullopt;
  auto* s = &store;
  switch (row->storage) {
    case S::directKey: {
      // The table keeps the key and the default rather than the setting itself, so the setting is
      // put together again here and copied into both functions.
      const BoolSetting setting{row->key, row->fallback};
      // The menu-bar icon reads any value that is not a Boolean as shown, without a report.
      auto read = entry == E::generalMenuBar ? std::function<bool()>([s] { return s->showMenuBarIcon(); })
                                             : std::function<bool()>([s, setting] { return s->value(setting); });
      return BoolBinding{std::move(read), [s, setting](bool on) { s->set(setting, on); }};
    }
    case S::storeProperty: {
      const WrappedSetting<bool> setting{row->key, row->fallback};
      return BoolBinding{[s, setting] { return s->wrapped(setting); },
                         [s, setting](bool on) { s->setWrapped(setting, on); }};
    }
    case S::modes:
      // Without a modes store there is nothing to read or write, so the row gets no binding rather
      // than one that would follow a null pointer.
      if (!modes) return std::nullopt;
      return BoolBinding{[modes] { return modes->autoOn.get(); }, [modes](bool on) { modes->setAuto(on); }};
  }
  return std::nullopt;
}

// Takes the same limits and step that the slider is given, so a value that comes from anywhere
// else is held to the slider's grid too.
void SettingsBindings::setPeekDelay(SettingsStore& store, double seconds) {
  store.set(Settings::peekDelay.key,
            platform::PlistValue(steppedValue(seconds, peekDelayMin, peekDelayMax, peekDelayStep)));
}

// Works like setPeekDelay(), with the limits and step of the hold setting.
void SettingsBindings::setSnappingHold(SettingsStore& store, double seconds) {
  store.set(Settings::snappingHold.key,
            platform::PlistValue(steppedValue(seconds, snappingHoldMin, snappingHoldMax, snappingHoldStep)));
}

}  // namespace halvo
