#include "settings/sections/SettingsBindings.hpp"

#include "pager/ModeStore.hpp"
#include "settingkeys/SettingKeys.hpp"

namespace halvo {

namespace {
using E = SettingsEntryID;
using S = SettingsBindings::Storage;
}  // namespace

const std::vector<SettingsBindings::SwitchRow>& SettingsBindings::switchRows() {
  static const std::vector<SwitchRow> rows = {
      {E::generalMenuBar, Settings::showMenuBarIconKey, true, S::directKey},
      {E::generalKeepAwake, Settings::keepAwake.key, false, S::storeProperty},
      {E::notchPeekOnHover, Settings::peekOnHover.key, true, S::directKey},
      {E::notchHaptics, Settings::hoverHaptics.key, true, S::storeProperty},
      {E::notchGlow, Settings::glow.key, true, S::directKey},
      {E::musicSongPeek, Settings::songPeek.key, true, S::directKey},
      {E::musicScrollVolume, Settings::scrollVolume.key, true, S::directKey},
      {E::spacesAuto, ModeStore::kAutoKey, false, S::modes},
      {E::agentsZeruzi, Settings::watchZeruzi.key, true, S::directKey},
      {E::agentsCodex, Settings::watchCodex.key, true, S::directKey},
      {E::agentsCopilot, Settings::watchCopilot.key, true, S::directKey},
      {E::agentsOpenQuestions, Settings::openQuestions.key, false, S::directKey},
      {E::agentsWaitGlow, Settings::waitGlow.key, true, S::directKey},
      {E::agentsChime, Settings::approvalChime.key, true, S::storeProperty},
      {E::agentsNotify, Settings::approvalNotification.key, true, S::storeProperty},
      {E::agentsQuotaWarnings, Settings::quotaWarnings.key, true, S::directKey},
      {E::activitiesCharging, Settings::activityChargingKey, true, S::directKey},
      {E::activitiesVolume, Settings::activityVolumeKey, true, S::directKey},
      {E::activitiesReplaceHUD, Settings::replaceSystemHUD.key, false, S::storeProperty},
      {E::activitiesDownloads, Settings::activityDownloadsKey, true, S::directKey},
      {E::activitiesDevices, Settings::activityDevicesKey, true, S::directKey},
      {E::activitiesMeetings, Settings::activityMeetingsKey, true, S::directKey},
      {E::activitiesMeetingChime, Settings::meetingChime.key, true, S::storeProperty},
      {E::activitiesAutoRecord, Settings::autoRecordMeetings.key, false, S::storeProperty},
      {E::activitiesTimers, Settings::activityTimersKey, true, S::directKey},
      {E::activitiesReminders, Settings::activityRemindersKey, true, S::directKey},
      {E::activitiesScreenshots, Settings::screenshotFlash.key, true, S::storeProperty},
      {E::activitiesNotifications, Settings::mirrorNotifications.key, false, S::storeProperty},
      {E::windowsSnapping, Settings::windowSnapping.key, true, S::storeProperty},
      {E::notesShowCompleted, Settings::todosShowCompleted.key, false, S::directKey},
      {E::notesMirror, Settings::notesMirrorEnabled.key, false, S::storeProperty},
      {E::shelfOnDrop, Settings::shelfOpenOnDrop.key, true, S::directKey},
      {E::shelfScreenshots, Settings::autoShelfScreenshots.key, true, S::storeProperty},
      {E::shelfScreenshotKey, Settings::screenshotHotkey.key, true, S::storeProperty},
      {E::clipHistory, Settings::clipboardHistory.key, true, S::directKey},
      {E::dropOpenOnArrival, Settings::dropOpenOnArrival.key, true, S::directKey},
      {E::dropLowData, Settings::dropLowDataAsks.key, true, S::directKey},
      {E::codesOffer, Settings::codesOfferEnabled.key, true, S::directKey},
      {E::codesFill, Settings::codesOfferFill.key, true, S::directKey},
      {E::codesTouchID, Settings::codesAskTouchID.key, true, S::directKey},
      {E::keyboardTools, Settings::frontForKeyboardTools.key, false, S::storeProperty},
  };
  return rows;
}

std::optional<SettingsBindings::SwitchRow> SettingsBindings::switchRow(SettingsEntryID entry) {
  for (const auto& r : switchRows())
    if (r.entry == entry) return r;
  return std::nullopt;
}

std::optional<BoolBinding> SettingsBindings::switchBinding(SettingsStore& store, ModeStore* modes, SettingsEntryID entry) {
  auto row = switchRow(entry);
  if (!row) return std::nullopt;
  auto* s = &store;
  switch (row->storage) {
    case S::directKey: {
      const std::string_view key = row->key;
      const bool fallback = row->fallback;
      // The menu-bar icon reads any value that is not a Boolean as shown, without a report.
      auto read = entry == E::generalMenuBar ? std::function<bool()>([s] { return s->showMenuBarIcon(); })
                                             : std::function<bool()>([s, key, fallback] {
                                                 return s->storedBool(key).value_or(fallback);
                                               });
      return BoolBinding{std::move(read), [s, key](bool on) {
                           s->set(key, platform::PlistValue(on));
                         }};
    }
    case S::storeProperty: {
      const WrappedSetting<bool> setting{row->key, row->fallback};
      return BoolBinding{[s, setting] { return s->wrapped(setting); },
                         [s, setting](bool on) { s->setWrapped(setting, on); }};
    }
    case S::modes:
      if (!modes) return std::nullopt;
      return BoolBinding{[modes] { return modes->autoOn.get(); }, [modes](bool on) { modes->setAuto(on); }};
  }
  return std::nullopt;
}

void SettingsBindings::setPeekDelay(SettingsStore& store, double seconds) {
  store.set(Settings::peekDelayKey,
            platform::PlistValue(steppedValue(seconds, peekDelayMin, peekDelayMax, peekDelayStep)));
}

void SettingsBindings::setSnappingHold(SettingsStore& store, double seconds) {
  store.set(Settings::snappingHoldKey,
            platform::PlistValue(steppedValue(seconds, snappingHoldMin, snappingHoldMax, snappingHoldStep)));
}

}  // namespace halvo
