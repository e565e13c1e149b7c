#pragma once
// The keys the program keeps its settings under in the user defaults, each named once. A
// setting whose value needs nothing above this layer carries its built-in default too; the
// one typed read is SettingRead.hpp's, the writes the settings store's.
#include <array>
#include <cstdint>
#include <string_view>

namespace halvo {

// A switch the settings store reads with storedBool (a stored 0 or 1 counts, anything
// else is reported): its key and the value when none.
struct BoolSetting {
  std::string_view key;
  bool fallback;
};

// A setting bound to one key, read without reports: the stored value when it has the
// type, else the built-in default.
template <class T>
struct WrappedSetting {
  std::string_view key;
  T fallback;
};

// A number of seconds: its key, the value when none, and the range and step a stored or
// picked value is held to.
struct NumberSetting {
  std::string_view key;
  double fallback, least, most, step;
};

namespace Settings {
// Booleans read with storedBool ("on or off").
inline constexpr BoolSetting peekOnHover{"notch.peekOnHover.v1", true};
inline constexpr BoolSetting glow{"notch.glow.v1", true};
inline constexpr BoolSetting songPeek{"music.songPeek.v1", true};
inline constexpr BoolSetting scrollVolume{"music.scrollVolume.v1", true};
inline constexpr BoolSetting watchZeruzi{"agents.watch.zeruzi.v1", true};
inline constexpr BoolSetting watchCodex{"agents.watch.codex.v1", true};
inline constexpr BoolSetting watchCopilot{"agents.watch.copilot.v1", true};
inline constexpr BoolSetting openQuestions{"agents.openQuestions.v1", false};
inline constexpr BoolSetting waitGlow{"agents.waitGlow.v1", true};
inline constexpr BoolSetting quotaWarnings{"agents.quotaWarnings.v1", true};
inline constexpr BoolSetting shelfOpenOnDrop{"shelf.openOnDrop.v1", true};
inline constexpr BoolSetting clipboardHistory{"clipboard.history.v1", true};
inline constexpr BoolSetting todosShowCompleted{"todos.showCompleted.v1", false};
inline constexpr BoolSetting codesAskTouchID{"codes.askTouchID.v1", true};
inline constexpr BoolSetting codesOfferEnabled{"codes.offer.enabled", true};
inline constexpr BoolSetting codesOfferFill{"codes.offer.fill", true};
inline constexpr BoolSetting dropOpenOnArrival{"drop.openOnArrival.v1", true};
inline constexpr BoolSetting dropLowDataAsks{"drop.lowDataAsks.v1", true};
inline constexpr std::array<BoolSetting, 18> booleans = {
    peekOnHover,     glow,           songPeek,          scrollVolume,     watchZeruzi,
    watchCodex,      watchCopilot,   openQuestions,     waitGlow,         quotaWarnings,
    shelfOpenOnDrop, clipboardHistory, todosShowCompleted, codesAskTouchID, codesOfferEnabled,
    codesOfferFill,  dropOpenOnArrival, dropLowDataAsks,
};

// The wrapped settings but the closed music style, whose type is the settings store's.
inline constexpr WrappedSetting<std::string_view> fullscreenGuard{"fullscreenGuard", "longer"};
inline constexpr WrappedSetting<bool> approvalChime{"approvalChime", true};
inline constexpr WrappedSetting<bool> approvalNotification{"approvalNotification", true};
inline constexpr WrappedSetting<bool> meetingChime{"meetingChime", true};
inline constexpr WrappedSetting<bool> autoRecordMeetings{"autoRecordMeetings", false};
inline constexpr WrappedSetting<bool> hoverHaptics{"hoverHaptics", true};
inline constexpr WrappedSetting<bool> frontForKeyboardTools{"frontForKeyboardTools", false};
inline constexpr WrappedSetting<bool> autoShelfScreenshots{"autoShelfScreenshots", true};
inline constexpr WrappedSetting<bool> screenshotFlash{"screenshotFlash", true};
inline constexpr WrappedSetting<bool> screenshotHotkey{"screenshotHotkey", true};
inline constexpr WrappedSetting<bool> notesMirrorEnabled{"notesMirror.enabled", false};
inline constexpr WrappedSetting<std::string_view> notesMirrorFolder{"notesMirror.folder", ""};
inline constexpr WrappedSetting<std::int64_t> clipboardLimit{"clipboardLimit", 50};
inline constexpr WrappedSetting<bool> keepAwake{"keepAwake", false};
inline constexpr WrappedSetting<bool> replaceSystemHUD{"replaceSystemHUD", false};
inline constexpr WrappedSetting<bool> mirrorNotifications{"mirrorNotifications", false};
inline constexpr WrappedSetting<bool> windowSnapping{"windowSnapping", true};
inline constexpr WrappedSetting<bool> showMusicInNotch{"showMusicInNotch", false};
inline constexpr WrappedSetting<bool> autoHidePausedMedia{"autoHidePausedMedia", true};
inline constexpr WrappedSetting<bool> showMenuBarIcon{"showMenuBarIcon", true};
// The approval hook's switch; unset, the launch sets it from whether the hook is installed.
inline constexpr WrappedSetting<bool> answerPromptsOnNotch{"answerPromptsOnNotch", false};

// Keys whose values the settings store reads as choices, numbers, lists or texts.
inline constexpr std::string_view openOnHoverKey = "openOnHover.v5";
inline constexpr NumberSetting openHoverDelay{"openHoverDelay", 0.12, 0.09, 1.5, 0.01};
inline constexpr std::string_view displayChoiceKey = "displayChoice.v1";
// The older all-screens switch, read while displayChoiceKey is unset and never rewritten.
inline constexpr std::string_view showOnAllDisplaysKey = "showOnAllDisplays";
// No built-in default: a missing or unknown text reads as none (the screen-shape rules
// work one out).
inline constexpr std::string_view externalNotchStyleKey = "externalNotchStyle";
inline constexpr std::string_view screenShapesKey = "screenShapes";
// Set by the install when it drew a notch on a screen without one.
inline constexpr std::string_view hiddenNotchDrawnKey = "install.hiddenNotchDrawn.v1";
inline constexpr std::string_view lookKey = "notch.look.v1";
inline constexpr std::string_view motionKey = "notch.motion.v1";
inline constexpr std::string_view swipeDirectionKey = "notch.swipeDirection.v1";
inline constexpr NumberSetting peekDelay{"notch.peekDelay.v1", 0.07, 0.02, 0.5, 0.01};
inline constexpr NumberSetting snappingHold{"snapping.hold.v1", 0.35, 0.15, 1.0, 0.05};
inline constexpr std::string_view agentQuestionsInNotchKey = "agents.questionsInNotch.v1";
inline constexpr std::string_view agentCommandsInNotchKey = "agents.commandsInNotch.v1";
inline constexpr std::string_view musicStyleKey = "music.style.v1";
inline constexpr std::string_view musicLeftKey = "music.left.v1";
inline constexpr std::string_view musicRightKey = "music.right.v1";
inline constexpr std::string_view musicArtShapeKey = "music.artShape.v1";
inline constexpr std::string_view musicEqualiserKey = "music.equaliser.v1";
inline constexpr std::string_view musicEqualiserColourKey = "music.equaliserColour.v1";
inline constexpr std::string_view musicKeepPausedKey = "music.keepPaused.v1";
inline constexpr std::string_view musicSourcesKey = "music.sources.v1";
inline constexpr std::string_view musicSourcesIgnoredKey = "music.sourcesIgnored.v1";
inline constexpr std::string_view musicSourcesSeenKey = "music.sourcesSeen.v1";
inline constexpr std::string_view todoListKey = "todos.list.v1";
inline constexpr std::string_view shelfKeepKey = "shelf.keep.v1";
inline constexpr std::string_view shortcutBindingsKey = "shortcuts.bindings.v1";
inline constexpr std::string_view windowSectionKey = "settings.window.section.v1";
inline constexpr std::string_view clipboardClearAfterKey = "codes.clipboard.clearAfter.v1";

// The live activities' switches ("activities.<name>.v1"), in the order of ActivitySwitch.
inline constexpr BoolSetting activityCharging{"activities.charging.v1", true};
inline constexpr BoolSetting activityVolume{"activities.volume.v1", true};
inline constexpr BoolSetting activityDownloads{"activities.downloads.v1", true};
inline constexpr BoolSetting activityDevices{"activities.devices.v1", true};
inline constexpr BoolSetting activityMeetings{"activities.meetings.v1", true};
inline constexpr BoolSetting activityTimers{"activities.timers.v1", true};
inline constexpr BoolSetting activityReminders{"activities.reminders.v1", true};
inline constexpr std::array<BoolSetting, 7> activitySwitches = {
    activityCharging, activityVolume, activityDownloads, activityDevices,
    activityMeetings, activityTimers, activityReminders,
};

// The install's facts and the first launch's records.
inline constexpr WrappedSetting<bool> hasLaunchedBefore{"hasLaunchedBefore", false};
inline constexpr std::string_view freshInstallKey = "install.freshInstall.v1";
inline constexpr WrappedSetting<bool> freshDefaults{"install.freshDefaults.v1", false};
inline constexpr std::string_view installSourceKey = "install.source.v1";
inline constexpr std::string_view installedAtKey = "install.installedAt.v1";
inline constexpr std::string_view codesFirstRunNewMacKey = "install.codesFirstRun.newMac.v1";
inline constexpr std::string_view firstRunKey = "firstRun.v1";
inline constexpr std::string_view setupKey = "setup.v1";
inline constexpr std::string_view tourKey = "tour.v1";
inline constexpr WrappedSetting<bool> tourWhatsNew{"tour.whatsNew.v1", false};
inline constexpr std::string_view snappingAccessibilityAskedKey = "snapping.accessibilityAskedOnDrag.v1";
inline constexpr WrappedSetting<bool> codesCardShown{"codesCard.shown.v1", false};
inline constexpr std::string_view codesCardAnswerKey = "codesCard.answer.v1";
inline constexpr std::string_view passwordsFirstRunAnswerKey = "passwords.firstRun.answer.v1";
inline constexpr std::string_view passwordsFirstRunShownKey = "passwords.firstRun.shown.v1";
// A permission's records: the prefix, the permission's name, then one of the suffixes.
inline constexpr std::string_view permissionKeyPrefix = "permissions.";
inline constexpr std::string_view permissionAskedKeySuffix = ".askedAwaitingLaunch.v1";
inline constexpr std::string_view permissionResetTriedKeySuffix = ".resetTried.v1";
// A screen's intro answer: the prefix, the intro's name, then the suffix.
inline constexpr std::string_view screenIntroKeyPrefix = "halvo.screenIntro.";
inline constexpr std::string_view screenIntroAnsweredKeySuffix = ".answered";

// The spaces: the modes, and each page's layouts, each under a prefix and the page's id.
inline constexpr std::string_view modeManualKey = "mode.manual";
inline constexpr WrappedSetting<bool> modeAuto{"mode.auto", false};
inline constexpr std::string_view modesCustomKey = "modes.custom.v1";
// Where an unreadable list of custom modes is set aside.
inline constexpr std::string_view modesCustomAsideKey = "modes.custom.v1.unreadable";
inline constexpr std::string_view modesBuiltinRulesKey = "modes.builtinRules.v1";
// A page's own save, else the 5.x stage, else the 4.x pins (kept equal to its seats' tabs) or
// the older stage.
inline constexpr std::string_view spacesV1KeyPrefix = "spaces.v1.";
inline constexpr std::string_view homeGridKeyPrefix = "rack.v2.";
inline constexpr std::string_view loadoutKeyPrefix = "loadout.v2.";
inline constexpr std::string_view rackV1KeyPrefix = "rack.v1.";

// The notices' records and the family apps' shared ones.
inline constexpr std::string_view teamNoticesSeenKey = "team.noticesSeen";
inline constexpr std::string_view teamRulesSwitchedOffKey = "team.allowRulesSwitchedOff";
inline constexpr std::string_view howFoundRecordKey = "howFound.record.v1";
inline constexpr std::string_view howFoundPendingKey = "howFound.pending.v1";
inline constexpr std::string_view quorvoInstallIDKey = "quorvo.installID";
inline constexpr BoolSetting quorvoShareInstallCount{"quorvo.shareInstallCount", true};
// A review ask's field: the prefix, the app's name, a dot and the field.
inline constexpr std::string_view quorvoReviewKeyPrefix = "quorvo.review.";

// The features' own records.
inline constexpr std::string_view focusLengthKey = "focus.widgetLength.v6";
inline constexpr WrappedSetting<bool> downloadsListingAllowed{"downloads.listingAllowed.v1", false};
inline constexpr std::string_view downloadsHiddenKey = "downloads.hidden.v1";
inline constexpr std::string_view jotModeKey = "notes.jot.mode";
inline constexpr std::string_view pinnedShortcutsKey = "quickToggles.pinnedShortcuts";
inline constexpr std::string_view copilotModelKey = "copilot.model";
inline constexpr std::string_view cameraCheckCameraKey = "cameraCheck.camera";
inline constexpr std::string_view cameraCheckMicKey = "cameraCheck.mic";
inline constexpr std::string_view calendarViewKey = "calendar.view.v6";
// The older calendar view, read while calendarViewKey is unset.
inline constexpr std::string_view calendarViewModeKey = "calendarViewMode";
// The calendars' folder when the user names one; empty: the program's own.
inline constexpr WrappedSetting<std::string_view> calendarFolder{"calendarFolder", ""};
inline constexpr std::string_view quotaWarnedUntilKey = "quota.warnedUntil";
inline constexpr std::string_view hostsDefaultTerminalKey = "hostsDefaultTerminal";
inline constexpr std::string_view remindersTrashKey = "taskTrash";
inline constexpr std::string_view remindersOrderKey = "taskManualOrder";
inline constexpr std::string_view weatherPlaceLatKey = "weatherPlaceLat";
inline constexpr std::string_view weatherPlaceLonKey = "weatherPlaceLon";
inline constexpr std::string_view weatherPlaceNameKey = "weatherPlaceName";
// The weather services' origins, when set over the built-in ones.
inline constexpr std::string_view weatherForecastOriginKey = "weatherForecastOrigin";
inline constexpr std::string_view weatherGeocodingOriginKey = "weatherGeocodingOrigin";
inline constexpr std::string_view weatherFirstPositionOriginKey = "weatherFirstPositionOrigin";
inline constexpr std::string_view weatherSecondPositionOriginKey = "weatherSecondPositionOrigin";
inline constexpr std::string_view musicLyricsOriginKey = "music.lyricsOrigin.v1";
inline constexpr std::string_view settingsCategoryKey = "settings.category";
// Where an unreadable screen-shapes text is set aside.
inline constexpr std::string_view screenShapesAsideKey = "screenShapes.unreadable";
// The language-model settings of older builds, removed at launch.
inline constexpr std::string_view retiredLanguageModelOriginKey = "llmBaseURL";
inline constexpr std::string_view retiredLanguageModelKey = "llmModel";

// The passwords' settings and the browser bridge's records.
inline constexpr std::string_view passwordsOfferCodeNextKey = "passwords.offerCodeNext.v1";
inline constexpr std::string_view passwordsOfferToSaveKey = "passwords.offerToSave.v1";
inline constexpr std::string_view passwordsBreachCheckKey = "passwords.breachCheck.v1";
inline constexpr std::string_view passwordsUnlockPolicyKey = "passwords.unlockPolicy.v1";
inline constexpr std::string_view passwordsNeverSitesKey = "passwords.neverSites.v1";
inline constexpr std::string_view passwordsSyncSwitchKey = "halvo.passwords.syncSwitchOn";
inline constexpr std::string_view chromiumBridgeEnabledKey = "passwords.chromium.enabled";
inline constexpr std::string_view chromiumExtensionIDKey = "passwords.chromium.extensionID";
inline constexpr std::string_view chromeHeardFromExtensionKey = "passwords.chrome.heardFromExtension";

// The codes' sync switch and the code offer's picks (the login offer writes there too).
inline constexpr std::string_view codesSyncEnabledKey = "codes.sync.enabled.v1";
inline constexpr std::string_view codeOfferPicksKey = "codes.offer.picks";

// The account, Drop, Cloud, updates and feedback: origins and records.
inline constexpr std::string_view confirmKeyRegisteredKey = "halvo.account.confirmKeyRegistered";
inline constexpr WrappedSetting<bool> accountSignedOut{"halvoAccountSignedOut", false};
inline constexpr std::string_view dropOriginKey = "drop.origin";
inline constexpr std::string_view dropFakeKey = "halvoDropFake";
inline constexpr std::string_view dropOffKey = "halvoDropOff";
inline constexpr std::string_view cloudOriginKey = "cloud.origin";
inline constexpr std::string_view cloudLinkOriginKey = "cloud.linkOrigin";
inline constexpr WrappedSetting<bool> cloudKeepInBay{"cloud.keepInBay", true};
inline constexpr WrappedSetting<bool> cloudOfferRemove{"cloud.offerRemove", true};
inline constexpr std::string_view cloudHerePathsKey = "cloud.here.paths";
inline constexpr std::string_view updatesFirstLaunchCheckKey = "updates.firstLaunchCheckRanAt";
inline constexpr std::string_view updaterLastCheckTimeKey = "updater.lastCheckTime";
inline constexpr std::string_view updaterAutomaticChecksKey = "updater.automaticChecks";
// The updater's own switch, which a fresh install turns on.
inline constexpr std::string_view updaterAutomaticallyUpdateKey = "SUAutomaticallyUpdate";
inline constexpr std::string_view feedbackSupportAddressKey = "feedback.supportAddress.v1";
}  // namespace Settings

}  // namespace halvo
