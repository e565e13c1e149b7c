#pragma once
// The catalogue of the settings window's rows: one entry per row (its section, the title
// and detail the user reads, the settings keys behind it, extra search words), a constant
// table in row order, and the search over it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/SettingsSection.hpp"

namespace halvo {

// One per row, in catalogue order (section by section, top to bottom).
enum class SettingsEntryID : std::uint8_t {
  teamRules, generalLogin, generalMenuBar, generalKeepAwake, generalAutoUpdate, generalUpdates,
  generalInstallCount, generalTour, generalSetupAgain, generalPermissions, generalDiagnostics, generalQuit,
  notchLook, notchOpenWith, notchOpenAfter, notchFullScreen, notchPeekOnHover, notchPeekDelay,
  notchHaptics, notchGlow, notchMotion, notchSwipeDirection, notchScreens, notchOtherScreens,
  notchScreenShapes, musicStyle, musicLeft, musicRight, musicArtShape, musicEqualiser,
  musicEqualiserColour, musicSongPeek, musicKeepPaused, musicScrollVolume, musicSources, musicSourceApps,
  spacesPages, spacesAuto, agentsZeruzi, agentsCodex, agentsCopilot, agentsQuestions,
  agentsOpenQuestions, agentsCommands, agentsWaitGlow, agentsChime, agentsNotify, agentsTeamRules,
  agentsZeruziCodeModel, agentsGitHub, agentsQuotaWarnings, activitiesCharging, activitiesVolume, activitiesReplaceHUD,
  activitiesDownloads, activitiesDevices, activitiesMeetings, activitiesMeetingChime, activitiesAutoRecord, activitiesTimers,
  activitiesReminders, activitiesScreenshots, activitiesNotifications, windowsSnapping, windowsHold, windowsLayouts,
  notesTodoList, notesShowCompleted, notesMirror, notesFolder, notesQuickNote, notesQuickTodo,
  shelfWidgets, shelfOnDrop, shelfKeep, shelfScreenshots, shelfScreenshotKey, clipHistory,
  clipLimit, clipNeverKept, dropHeader, dropOpenOnArrival, dropAlwaysSave, dropSaveTo,
  dropReceivingMac, dropAppsAsk, dropLowData, dropLinkLife, dropTellSaved, dropFriends,
  dropBlocked, dropName, codesHeader, codesOffer, codesFill, codesSync,
  codesTouchID, codesClear, codesOpenKeys, codesExport, codesTrash, codesRemove,
  accountHeader, cloudHeader, keyboardShortcuts, keyboardTools, aboutVersion, aboutChangelog,
  feedbackHeader, feedbackKind, feedbackScreenshot, feedbackDiagnostics, feedbackReports, feedbackResult,
  feedbackDoor,
};

std::string_view toString(SettingsEntryID id);
// Only an exact, case-sensitive entry name makes an id.
std::optional<SettingsEntryID> settingsEntryIDFromString(std::string_view raw);
const std::vector<SettingsEntryID>& allSettingsEntryIDs();

struct SettingsEntry {
  SettingsEntryID id;
  SettingsSection section;
  std::string title;
  std::optional<std::string> detail;
  std::vector<std::string> keys;     // a trailing ".*" stands for a family of keys
  std::vector<std::string> aliases;  // extra search words
  bool operator==(const SettingsEntry&) const = default;

  static const SettingsEntry& entry(SettingsEntryID id);
  // All entries in catalogue order.
  static const std::vector<SettingsEntry>& all();
  static std::vector<SettingsEntry> entries(SettingsSection section);

  // One matching section and its matching entries, in catalogue order.
  struct Hit {
    SettingsSection section;
    std::vector<SettingsEntry> entries;
    bool operator==(const Hit&) const = default;
  };
  // The sections (of those visible on or off a team) whose entries hold every word of
  // the trimmed query, or whose title holds the whole trimmed query, compared without
  // case or accents. "Sync your codes" counts only while codes sync can be offered.
  static std::vector<Hit> search(std::string_view query, bool onTeam, bool codesSyncAvailable);
};

}  // namespace halvo
