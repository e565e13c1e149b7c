/*
 * Keeps two tables in step, the names of the setting ids and the entries that describe them, and
 * answers lookups and searches from them. Both are indexed by the numeric value of a
 * SettingsEntryID, so id, name and entry agree only while all three stand in the same order. The
 * entries are built on first use and then shared by reference, while the search texts live no
 * longer than the search that made them. A search folds the query, tests its words against each
 * entry's text and groups what it finds by section. No setting's value is read or written here: an
 * entry carries just the names of its keys.
 */
#include "settings/SettingsCatalogue.hpp"

#include <algorithm>
#include <array>

#include "platform/UnicodeText.hpp"
#include "quorvokit/QuorvoInstallID.hpp"
#include "settingkeys/SettingKeys.hpp"

namespace halvo {

namespace {

// Position carries the meaning: toString() indexes by the enum value and
// settingsEntryIDFromString() casts the index back, so the order must be that of SettingsEntryID,
// counted from zero without gaps. "notchLook", for instance, is the thirteenth name and so belongs
// to value 12. The size is written out: one name too many fails to compile, but one too few leaves
// an empty view at the end, which would become the name of the last id and match an empty string.
// Raise the size together with each new name.
constexpr std::array<std::string_view, 115> kNames{
    "teamRules",
    "generalLogin",
    "generalMenuBar",
    "generalKeepAwake",
    "generalAutoUpdate",
    "generalUpdates",
    "generalInstallCount",
    "generalTour",
    "generalSetupAgain",
    "generalPermissions",
    "generalDiagnostics",
    "generalQuit",
    "notchLook",
    "notchOpenWith",
    "notchOpenAfter",
    "notchFullScreen",
    "notchPeekOnHover",
    "notchPeekDelay",
    "notchHaptics",
    "notchGlow",
    "notchMotion",
    "notchSwipeDirection",
    "notchScreens",
    "notchOtherScreens",
    "notchScreenShapes",
    "musicStyle",
    "musicLeft",
    "musicRight",
    "musicArtShape",
    "musicEqualiser",
    "musicEqualiserColour",
    "musicSongPeek",
    "musicKeepPaused",
    "musicScrollVolume",
    "musicSources",
    "musicSourceApps",
    "spacesPages",
    "spacesAuto",
    "agentsZeruzi",
    "agentsCodex",
    "agentsCopilot",
    "agentsQuestions",
    "agentsOpenQuestions",
    "agentsCommands",
    "agentsWaitGlow",
    "agentsChime",
    "agentsNotify",
    "agentsTeamRules",
    "agentsZeruziCodeModel",
    "agentsGitHub",
    "agentsQuotaWarnings",
    "activitiesCharging",
    "activitiesVolume",
    "activitiesReplaceHUD",
    "activitiesDownloads",
    "activitiesDevices",
    "activitiesMeetings",
    "activitiesMeetingChime",
    "activitiesAutoRecord",
    "activitiesTimers",
    "activitiesReminders",
    "activitiesScreenshots",
    "activitiesNotifications",
    "windowsSnapping",
    "windowsHold",
    "windowsLayouts",
    "notesTodoList",
    "notesShowCompleted",
    "notesMirror",
    "notesFolder",
    "notesQuickNote",
    "notesQuickTodo",
    "shelfWidgets",
    "shelfOnDrop",
    "shelfKeep",
    "shelfScreenshots",
    "shelfScreenshotKey",
    "clipHistory",
    "clipLimit",
    "clipNeverKept",
    "dropHeader",
    "dropOpenOnArrival",
    "dropAlwaysSave",
    "dropSaveTo",
    "dropReceivingMac",
    "dropAppsAsk",
    "dropLowData",
    "dropLinkLife",
    "dropTellSaved",
    "dropFriends",
    "dropBlocked",
    "dropName",
    "codesHeader",
    "codesOffer",
    "codesFill",
    "codesSync",
    "codesTouchID",
    "codesClear",
    "codesOpenKeys",
    "codesExport",
    "codesTrash",
    "codesRemove",
    "accountHeader",
    "cloudHeader",
    "keyboardShortcuts",
    "keyboardTools",
    "aboutVersion",
    "aboutChangelog",
    "feedbackHeader",
    "feedbackKind",
    "feedbackScreenshot",
    "feedbackDiagnostics",
    "feedbackReports",
    "feedbackResult",
    "feedbackDoor",
};

// Builds the rows in the same order as kNames, because entry() finds a row by its position and not
// by the id inside it. generalQuit is the twelfth row and is read at index 11; a row inserted
// above it without a matching enumerator and name would make every later lookup return its
// neighbour. The figures quoted in the details, such as 2 minutes for stalled downloads or 85% of
// a limit, are fixed text, so a change to the behaviour they describe needs a change of words here
// too.
std::vector<SettingsEntry> makeCatalogue() {
  // The fields go by position: id, section, title, optional detail, names of the setting keys,
  // extra search words. The key list may be empty, as for generalQuit. One key may stand in
  // several rows: answerPromptsOnNotch is under both agentsQuestions and agentsCommands, so a key
  // does not lead back to a single entry. The last key of spacesPages is a prefix followed by "*",
  // not a complete key name. The section comes from the second field and not from the id's prefix:
  // clipHistory sits in the shelf section.
  std::vector<SettingsEntry> v{
      {SettingsEntryID::teamRules, SettingsSection::team, "Your team's rules", std::nullopt, {std::string(Settings::teamRulesSwitchedOffKey)}, {"team", "never allow", "always allow", "approval log"}},
      {SettingsEntryID::generalLogin, SettingsSection::general, "Open Halvo when you log in", std::nullopt, {}, {"launch at login", "startup"}},
      {SettingsEntryID::generalMenuBar, SettingsSection::general, "Show Halvo in the menu bar", std::nullopt, {std::string(Settings::showMenuBarIcon.key)}, {"menu bar icon", "status item"}},
      {SettingsEntryID::generalKeepAwake, SettingsSection::general, "Keep your Mac awake", "The display stays on until you switch this off", {std::string(Settings::keepAwake.key)}, {"sleep", "caffeine", "coffee"}},
      {SettingsEntryID::generalAutoUpdate, SettingsSection::general, "Install updates automatically", std::nullopt, {}, {"automatic updates", "update"}},
      {SettingsEntryID::generalUpdates, SettingsSection::general, "Software update", std::nullopt, {}, {"check for updates", "version", "update now"}},
      {SettingsEntryID::generalInstallCount, SettingsSection::general, std::string(QuorvoInstallID::settingTitle), "Update checks send a random id, whether agent hooks are installed, what became of the Authenticator card and whether Halvo was installed with Homebrew, so we can count Macs, never linked to you.", {std::string(QuorvoInstallID::sharingKey)}, {"privacy", "analytics", "install id"}},
      {SettingsEntryID::generalTour, SettingsSection::general, "Take the tour", "About a minute on your own notch: opening, pages, a widget, the Shelf and agent cards", {}, {"tour", "tutorial", "help", "how to", "learn", "replay"}},
      {SettingsEntryID::generalSetupAgain, SettingsSection::general, "Set up Halvo again", "Pick what lives on Home, window snapping and your agents, and build Home again", {}, {"setup", "first run", "welcome"}},
      {SettingsEntryID::generalPermissions, SettingsSection::general, "Permissions", std::nullopt, {}, {"privacy", "Calendar", "Reminders", "Accessibility", "Screen Recording", "Microphone", "Speech Recognition", "Full Disk Access", "Bluetooth", "Downloads", "Automation"}},
      {SettingsEntryID::generalDiagnostics, SettingsSection::general, "Copy diagnostics", "A plain-text report for support: versions, agent hooks and Halvo's recent log. Emails, keys and tokens are left out", {}, {"support", "debug", "logs", "report", "help", "troubleshoot"}},
      {SettingsEntryID::generalQuit, SettingsSection::general, "Quit Halvo", std::nullopt, {}, {"exit", "close"}},
      {SettingsEntryID::notchLook, SettingsSection::notch, "Look", "Liquid Glass restyles the open panel on macOS 26. Where the notch meets the screen stays black.", {std::string(Settings::lookKey)}, {"liquid glass", "glass", "classic", "appearance", "theme", "transparent"}},
      {SettingsEntryID::notchOpenWith, SettingsSection::notch, "Open the notch with", "Hovering always peeks first", {std::string(Settings::openOnHoverKey)}, {"open on hover", "click"}},
      {SettingsEntryID::notchOpenAfter, SettingsSection::notch, "Open after", "How long you rest on the notch before it opens", {std::string(Settings::openHoverDelay.key)}, {"hover delay"}},
      {SettingsEntryID::notchFullScreen, SettingsSection::notch, "In full screen", "Avoid accidental opens near the top edge", {std::string(Settings::fullscreenGuard.key)}, {"fullscreen guard"}},
      {SettingsEntryID::notchPeekOnHover, SettingsSection::notch, "Peek when you hover", "A glance without clicking", {std::string(Settings::peekOnHover.key)}, {}},
      {SettingsEntryID::notchPeekDelay, SettingsSection::notch, "Peek after", std::nullopt, {std::string(Settings::peekDelay.key)}, {"delay"}},
      {SettingsEntryID::notchHaptics, SettingsSection::notch, "Haptic feedback", "A tick on the trackpad as you touch and use controls, turn pages and snap widgets to size", {std::string(Settings::hoverHaptics.key)}, {"trackpad", "tick"}},
      {SettingsEntryID::notchGlow, SettingsSection::notch, "Glow under the notch", "The colour of what is showing, on your wallpaper", {std::string(Settings::glow.key)}, {}},
      {SettingsEntryID::notchMotion, SettingsSection::notch, "Motion", "Reduced follows Reduce Motion too", {std::string(Settings::motionKey)}, {"animation", "reduce motion"}},
      {SettingsEntryID::notchSwipeDirection, SettingsSection::notch, "Swipe pages", "Natural follows your fingers, like macOS. Inverted swaps left and right", {std::string(Settings::swipeDirectionKey)}, {"swipe direction", "invert", "inverted", "reverse", "natural", "two fingers", "trackpad", "turn pages"}},
      {SettingsEntryID::notchScreens, SettingsSection::notch, "Show Halvo on", std::nullopt, {std::string(Settings::displayChoiceKey), std::string(Settings::showOnAllDisplaysKey)}, {"display", "screen", "monitor", "where Halvo shows", "all displays"}},
      {SettingsEntryID::notchOtherScreens, SettingsSection::notch, "When there's no visible notch", std::nullopt, {std::string(Settings::externalNotchStyleKey)}, {"external display", "pill", "hint", "hidden", "full"}},
      {SettingsEntryID::notchScreenShapes, SettingsSection::notch, "Shape on each screen", std::nullopt, {std::string(Settings::screenShapesKey)}, {"island", "dynamic island", "floating", "float", "shape", "rounded", "notch shape"}},
      {SettingsEntryID::musicStyle, SettingsSection::music, "Music on the closed notch", std::nullopt, {std::string(Settings::musicStyleKey), std::string(Settings::showMusicInNotch.key), "closedMusicStyle"}, {"bubbles", "wings", "minimal", "hidden", "music in the notch", "style"}},
      {SettingsEntryID::musicLeft, SettingsSection::music, "Left bubble", std::nullopt, {std::string(Settings::musicLeftKey)}, {"album art", "progress"}},
      {SettingsEntryID::musicRight, SettingsSection::music, "Right bubble", std::nullopt, {std::string(Settings::musicRightKey)}, {"equaliser", "play and pause"}},
      {SettingsEntryID::musicArtShape, SettingsSection::music, "Art shape", std::nullopt, {std::string(Settings::musicArtShapeKey)}, {"circle", "rounded"}},
      {SettingsEntryID::musicEqualiser, SettingsSection::music, "Style", std::nullopt, {std::string(Settings::musicEqualiserKey)}, {"equaliser", "equalizer", "bars", "wave", "dots"}},
      {SettingsEntryID::musicEqualiserColour, SettingsSection::music, "Colour", std::nullopt, {std::string(Settings::musicEqualiserColourKey)}, {"equaliser colour", "album colour", "white"}},
      {SettingsEntryID::musicSongPeek, SettingsSection::music, "Show each new song for a moment", std::nullopt, {std::string(Settings::songPeek.key)}, {}},
      {SettingsEntryID::musicKeepPaused, SettingsSection::music, "After you pause, keep it for", std::nullopt, {std::string(Settings::musicKeepPausedKey), std::string(Settings::autoHidePausedMedia.key)}, {"auto-hide paused media", "paused"}},
      {SettingsEntryID::musicScrollVolume, SettingsSection::music, "Scroll on the notch to change volume", std::nullopt, {std::string(Settings::scrollVolume.key)}, {}},
      {SettingsEntryID::musicSources, SettingsSection::music, "Which apps count as music", "When an ignored app plays, the notch shows no music.", {std::string(Settings::musicSourcesKey)}, {"web browser", "browser", "video", "YouTube", "Safari", "Chrome", "ignore", "sources", "music apps only", "choose apps"}},
      {SettingsEntryID::musicSourceApps, SettingsSection::music, "Apps seen playing", "Each app that has played something, with a switch. A new app counts until you switch it off.", {std::string(Settings::musicSourcesIgnoredKey), std::string(Settings::musicSourcesSeenKey)}, {"choose apps", "ignore", "browser"}},
      {SettingsEntryID::spacesPages, SettingsSection::spaces, "Your spaces", "Hold any widget in the notch to resize, move or remove it.", {std::string(Settings::modesBuiltinRulesKey), std::string(Settings::modesCustomKey), std::string(Settings::spacesV1KeyPrefix) + "*"}, {"Home", "Work", "Code", "pages", "modes", "apps", "reset", "widgets", "new space", "new mode", "add a page", "rename", "delete", "copy"}},
      {SettingsEntryID::spacesAuto, SettingsSection::spaces, "Switch spaces by the app in front", std::nullopt, {std::string(Settings::modeAuto.key)}, {"auto", "automatic"}},
      {SettingsEntryID::agentsZeruzi, SettingsSection::agents, "Zeruzi Code", std::nullopt, {std::string(Settings::watchZeruzi.key)}, {"watch"}},
      {SettingsEntryID::agentsCodex, SettingsSection::agents, "Codex", std::nullopt, {std::string(Settings::watchCodex.key)}, {"watch"}},
      {SettingsEntryID::agentsCopilot, SettingsSection::agents, "Copilot CLI", std::nullopt, {std::string(Settings::watchCopilot.key)}, {"watch"}},
      {SettingsEntryID::agentsQuestions, SettingsSection::agents, "Answer Zeruzi's questions here", "Your picks are typed into the terminal", {std::string(Settings::agentQuestionsInNotchKey), std::string(Settings::answerPromptsOnNotch.key)}, {"answer prompts on the notch", "hooks"}},
      {SettingsEntryID::agentsOpenQuestions, SettingsSection::agents, "Open questions right away", "Otherwise the notch glows until you look", {std::string(Settings::openQuestions.key)}, {}},
      {SettingsEntryID::agentsCommands, SettingsSection::agents, "Allow or deny commands here", std::nullopt, {std::string(Settings::agentCommandsInNotchKey), std::string(Settings::answerPromptsOnNotch.key)}, {"approvals", "permissions", "answer prompts on the notch"}},
      {SettingsEntryID::agentsWaitGlow, SettingsSection::agents, "Glow while an agent waits for you", "The notch breathes in the agent's colour until you answer. Off, the glow is fainter", {std::string(Settings::waitGlow.key)}, {"breathe", "glow"}},
      {SettingsEntryID::agentsChime, SettingsSection::agents, "Chime when an agent asks", "A quiet sound the moment a prompt arrives", {std::string(Settings::approvalChime.key)}, {"approval chime", "sound"}},
      {SettingsEntryID::agentsNotify, SettingsSection::agents, "Notify me on every screen", "A macOS notification when an agent asks", {std::string(Settings::approvalNotification.key)}, {"approval notification", "banner"}},
      {SettingsEntryID::agentsTeamRules, SettingsSection::agents, "Team rules", "Commands your team never allows are refused for you", {}, {"team"}},
      {SettingsEntryID::agentsZeruziCodeModel, SettingsSection::agents, "Zeruzi Code's model", "What Zeruzi Code answers with when you ask from the notch", {std::string(Settings::copilotModelKey)}, {"Default", "Haiku", "Sonnet", "Opus", "model", "co-pilot"}},
      {SettingsEntryID::agentsGitHub, SettingsSection::agents, "GitHub token", "For pull requests (read access)", {}, {"code hosting", "PR", "integrations"}},
      {SettingsEntryID::agentsQuotaWarnings, SettingsSection::agents, "Warn before limits run out", "On the notch at 85% of a 7-day limit, or when the 5-hour window would run out at your pace.", {std::string(Settings::quotaWarnings.key)}, {"usage", "quota", "rate limits", "Quota+", "Codex limits", "Zeruzi limits"}},
      {SettingsEntryID::activitiesCharging, SettingsSection::activities, "Charging", std::nullopt, {std::string(Settings::activityCharging.key)}, {"battery"}},
      {SettingsEntryID::activitiesVolume, SettingsSection::activities, "Volume and brightness", std::nullopt, {std::string(Settings::activityVolume.key)}, {"HUD", "media keys", "Show volume and brightness in the notch"}},
      {SettingsEntryID::activitiesReplaceHUD, SettingsSection::activities, "Instead of the macOS bubble", "The volume and brightness keys show only on the notch", {std::string(Settings::replaceSystemHUD.key)}, {"replace system HUD", "OSD"}},
      {SettingsEntryID::activitiesDownloads, SettingsSection::activities, "Downloads", "Stalled ones leave after 2 minutes", {std::string(Settings::activityDownloads.key)}, {}},
      {SettingsEntryID::activitiesDevices, SettingsSection::activities, "AirPods and Bluetooth", std::nullopt, {std::string(Settings::activityDevices.key)}, {"devices", "headphones", "battery"}},
      {SettingsEntryID::activitiesMeetings, SettingsSection::activities, "Meetings, with Join", std::nullopt, {std::string(Settings::activityMeetings.key)}, {"calendar", "Zoom", "Meet"}},
      {SettingsEntryID::activitiesMeetingChime, SettingsSection::activities, "Chime when a meeting can be joined", std::nullopt, {std::string(Settings::meetingChime.key)}, {"meeting join chime", "sound"}},
      {SettingsEntryID::activitiesAutoRecord, SettingsSection::activities, "Record my meetings in Parlo", "When a meeting opens, the notch counts down so you can cancel, then Parlo records it", {std::string(Settings::autoRecordMeetings.key)}, {"automatically record my meetings", "Parlo"}},
      {SettingsEntryID::activitiesTimers, SettingsSection::activities, "Timers", std::nullopt, {std::string(Settings::activityTimers.key)}, {"focus"}},
      {SettingsEntryID::activitiesReminders, SettingsSection::activities, "Reminders when they are due", std::nullopt, {std::string(Settings::activityReminders.key)}, {"to-dos", "due"}},
      {SettingsEntryID::activitiesScreenshots, SettingsSection::activities, "Screenshots", "A glance at each one as it lands on the Shelf", {std::string(Settings::screenshotFlash.key)}, {"flash on screenshot"}},
      {SettingsEntryID::activitiesNotifications, SettingsSection::activities, "macOS notifications", "Needs Full Disk Access to read them", {std::string(Settings::mirrorNotifications.key)}, {"mirror notifications", "Full Disk Access"}},
      {SettingsEntryID::windowsSnapping, SettingsSection::windows, "Snap windows to the notch", "Drag a window up to the notch and hold", {std::string(Settings::windowSnapping.key)}, {"tiling", "Accessibility"}},
      {SettingsEntryID::windowsHold, SettingsSection::windows, "Hold for", "Quick drags past the top are ignored", {std::string(Settings::snappingHold.key)}, {}},
      {SettingsEntryID::windowsLayouts, SettingsSection::windows, "Layouts", std::nullopt, {}, {"halves", "thirds", "quarters", "fill", "centre"}},
      {SettingsEntryID::notesTodoList, SettingsSection::notes, "Add to-dos to", "Your lists in Reminders", {std::string(Settings::todoListKey)}, {"Reminders", "list"}},
      {SettingsEntryID::notesShowCompleted, SettingsSection::notes, "Show completed to-dos", std::nullopt, {std::string(Settings::todosShowCompleted.key)}, {}},
      {SettingsEntryID::notesMirror, SettingsSection::notes, "Also save notes as Markdown files", "One file per note, for Obsidian or any notes app", {std::string(Settings::notesMirrorEnabled.key)}, {"Obsidian", "Markdown", "notes folder"}},
      {SettingsEntryID::notesFolder, SettingsSection::notes, "Saved in", std::nullopt, {std::string(Settings::notesMirrorFolder.key)}, {"folder", "choose"}},
      {SettingsEntryID::notesQuickNote, SettingsSection::notes, "Quick note from anywhere", std::nullopt, {}, {"jot", "shortcut"}},
      {SettingsEntryID::notesQuickTodo, SettingsSection::notes, "Quick to-do from anywhere", std::nullopt, {}, {"jot", "shortcut"}},
      {SettingsEntryID::shelfWidgets, SettingsSection::shelf, "Shelf and Clipboard are widgets", "Hold a widget in the notch to edit, or pick them at first run", {}, {}},
      {SettingsEntryID::shelfOnDrop, SettingsSection::shelf, "Open the drop area when a file comes near", std::nullopt, {std::string(Settings::shelfOpenOnDrop.key)}, {"drag", "drop"}},
      {SettingsEntryID::shelfKeep, SettingsSection::shelf, "Keep files on the Shelf", std::nullopt, {std::string(Settings::shelfKeepKey)}, {}},
      {SettingsEntryID::shelfScreenshots, SettingsSection::shelf, "Put new screenshots on the Shelf", std::nullopt, {std::string(Settings::autoShelfScreenshots.key)}, {"auto-shelf screenshots"}},
      {SettingsEntryID::shelfScreenshotKey, SettingsSection::shelf, "Capture a selection to the Shelf", std::nullopt, {std::string(Settings::screenshotHotkey.key)}, {"screenshot hotkey", "shortcut"}},
      {SettingsEntryID::clipHistory, SettingsSection::shelf, "Keep a clipboard history", std::nullopt, {std::string(Settings::clipboardHistory.key)}, {}},
      {SettingsEntryID::clipLimit, SettingsSection::shelf, "Keep up to", std::nullopt, {std::string(Settings::clipboardLimit.key)}, {"clipboard history", "items"}},
      {SettingsEntryID::clipNeverKept, SettingsSection::shelf, "Never kept", "Anything an app marks as private is skipped", {}, {"passwords", "private"}},
      {SettingsEntryID::dropHeader, SettingsSection::drop, "Drop", std::nullopt, {}, {"send files", "share files", "friends", "name#tag", "invite link"}},
      {SettingsEntryID::dropOpenOnArrival, SettingsSection::drop, "Open the notch when a file arrives", "Never during a call, a drag or a volume change: it waits beside the notch", {std::string(Settings::dropOpenOnArrival.key)}, {"arrives", "incoming", "notch opens"}},
      {SettingsEntryID::dropAlwaysSave, SettingsSection::drop, "Always save from", "Straight to the folder below, no Save needed", {}, {"auto-save", "trusted", "automatically"}},
      {SettingsEntryID::dropSaveTo, SettingsSection::drop, "Save to", "Each friend gets a folder inside it", {}, {"Downloads", "Halvo Shared", "folder", "location"}},
      {SettingsEntryID::dropReceivingMac, SettingsSection::drop, "The Mac that saves files", "Your other Macs show new files with Save", {}, {"receiving Mac", "other Macs", "save here"}},
      {SettingsEntryID::dropAppsAsk, SettingsSection::drop, "Apps, installers and scripts", "Halvo always asks first, even from friends you trust", {}, {"apps", "installers", "scripts", "quarantine", "safety"}},
      {SettingsEntryID::dropLowData, SettingsSection::drop, "Ask first in Low Data Mode", "Files from friends you always save from wait for Save while your Mac is on a metered network", {std::string(Settings::dropLowDataAsks.key)}, {"Low Data Mode", "metered", "hotspot", "cellular"}},
      {SettingsEntryID::dropLinkLife, SettingsSection::drop, "Links work for", "Counted from when the upload finishes", {}, {"link", "expires", "1 hour"}},
      {SettingsEntryID::dropTellSaved, SettingsSection::drop, "Tell me when a friend saves a file", "A check in the notch, then it folds away", {}, {"receipt", "saved", "read receipt"}},
      {SettingsEntryID::dropFriends, SettingsSection::drop, "Your friends", std::nullopt, {}, {"remove friend", "friends"}},
      {SettingsEntryID::dropBlocked, SettingsSection::drop, "Blocked", "They can't add you or send you files, and they aren't told", {}, {"block", "unblock"}},
      {SettingsEntryID::dropName, SettingsSection::drop, "Your name", "Friends add you by your name#tag. A new name comes with new digits, up to 3 changes in 30 days.", {}, {"name#tag", "rename", "change name"}},
      {SettingsEntryID::codesHeader, SettingsSection::codes, "Authenticator", std::nullopt, {}, {"codes", "2FA", "two-factor", "one-time codes", "TOTP"}},
      {SettingsEntryID::codesOffer, SettingsSection::codes, "Offer the code in the notch", "Halvo reads only the address of the page in front, on this Mac", {std::string(Settings::codesOfferEnabled.key)}, {"fill in", "site asks", "autofill"}},
      {SettingsEntryID::codesFill, SettingsSection::codes, "Fill it in for you", "Types it into the page through Accessibility, like window snapping", {std::string(Settings::codesOfferFill.key)}, {"fill in", "type the code", "Accessibility"}},
      {SettingsEntryID::codesSync, SettingsSection::codes, "Sync your codes", "Across your Macs, end-to-end encrypted. We can't see them.", {}, {"sync", "recovery key", "new recovery key", "Macs", "devices", "remove a Mac"}},
      {SettingsEntryID::codesTouchID, SettingsSection::codes, "Ask for Touch ID before showing codes", "Once, then again after a lock, sleep or 30 minutes away from codes", {std::string(Settings::codesAskTouchID.key)}, {"Touch ID", "password", "hide codes", "lock"}},
      {SettingsEntryID::codesClear, SettingsSection::codes, "Clear a copied code", "Only if it is still on the clipboard", {std::string(Settings::clipboardClearAfterKey)}, {"clipboard", "clear", "copied code"}},
      {SettingsEntryID::codesOpenKeys, SettingsSection::codes, "Open codes from anywhere", std::nullopt, {}, {"shortcut", "hotkey", "keys"}},
      {SettingsEntryID::codesExport, SettingsSection::codes, "Export or import", "An encrypted file, or plain setup links for another app", {}, {"backup", "import", "Google Authenticator", "2FAS", "Aegis", "2Stable", "otpauth"}},
      {SettingsEntryID::codesTrash, SettingsSection::codes, "Recently deleted", "Kept for 30 days", {}, {"deleted codes", "trash", "restore"}},
      {SettingsEntryID::codesRemove, SettingsSection::codes, "Remove from this Mac", "Deletes this Mac's codes and keys. Export them first if this is the only copy.", {}, {"delete codes", "reset", "remove"}},
      {SettingsEntryID::accountHeader, SettingsSection::account, "Account", std::nullopt, {}, {"two-step", "passkey", "backup codes", "delete account"}},
      {SettingsEntryID::cloudHeader, SettingsSection::cloud, "Halvo Cloud", std::nullopt, {}, {"keep files", "storage", "backup"}},
      {SettingsEntryID::keyboardShortcuts, SettingsSection::keyboard, "Shortcuts", std::nullopt, {std::string(Settings::shortcutBindingsKey)}, {"hotkeys", "keys", "keyboard shortcut", "change shortcut", "record"}},
      {SettingsEntryID::keyboardTools, SettingsSection::keyboard, "Work with keyboard tools", "Homerow, Shortcat and VoiceOver only see the app in front: opening Halvo with a click or a shortcut brings it there", {std::string(Settings::frontForKeyboardTools.key)}, {"Homerow", "Shortcat", "VoiceOver"}},
      {SettingsEntryID::aboutVersion, SettingsSection::about, "Halvo", std::nullopt, {}, {"version", "about"}},
      {SettingsEntryID::aboutChangelog, SettingsSection::about, "Release notes", std::nullopt, {}, {"changelog", "what's new"}},
      {SettingsEntryID::feedbackHeader, SettingsSection::feedback, "Straight to the developers", "They read every report. Tell them what broke, what's in your way, or what you'd change.", {}, {"bug", "report a problem", "suggestion", "feature request", "support", "contact", "help", "send feedback", "developers"}},
      {SettingsEntryID::feedbackKind, SettingsSection::feedback, "What it is", std::nullopt, {}, {"bug", "problem", "suggestion", "idea", "feature request", "other"}},
      {SettingsEntryID::feedbackScreenshot, SettingsSection::feedback, "Screenshot", "Optional. You can paste one, or drop it here.", {}, {"screenshot", "picture", "capture the notch", "attach", "subject", "details"}},
      {SettingsEntryID::feedbackDiagnostics, SettingsSection::feedback, "Include diagnostics", "What Halvo saw, so the developers can find the cause.", {}, {"diagnostics", "logs", "what's sent", "privacy"}},
      {SettingsEntryID::feedbackReports, SettingsSection::feedback, "Your reports", std::nullopt, {}, {"past reports", "my reports", "status", "read by the developers"}},
      {SettingsEntryID::feedbackResult, SettingsSection::feedback, "Thanks, the developers have it", std::nullopt, {}, {"sent", "report sent"}},
      {SettingsEntryID::feedbackDoor, SettingsSection::feedback, "Write to the developers by email", std::nullopt, {}, {"email the developers", "contact", "support", "sign in to send feedback"}},
  };
  return v;
}

// The query, the entry texts and the section titles all pass through this one function, so that a
// plain substring search compares like with like. Text compared without it, on either side, could
// miss matches that differ only in case or accents.
std::string fold(std::string_view text) { return platform::accentsAndCaseFolded(text); }

// Each entry's search text (title, detail, section title, search words), folded once:
// the catalogue never changes.
// The search texts are folded afresh for each search: the catalogue is small, and nothing
// kept can go stale.
std::vector<std::string> foldedTexts() {
  std::vector<std::string> v;
  // Gives one text per entry, in catalogue order and with none skipped, because search() reads
  // texts[i] beside catalogue[i]. Leaving an entry out here would shift the texts of all those
  // after it, so any filtering belongs in search().
  for (const auto& e : SettingsEntry::all()) {
    // The spaces keep the end of one part and the start of the next from running together into a
    // false match. Where there is no detail, as for "Peek after", two spaces meet, which does no
    // harm because the words looked for hold no white space. With the section title in the text, a
    // query may mix a section's name with a word of the entry. The setting keys are left out, so a
    // key's name is not something a search looks at.
    std::string text = e.title + " " + e.detail.value_or("") + " " + std::string(title(e.section));
    // These words let a row be found by terms its title and detail do not show. The music row
    // titled just "Style" is reached by "equaliser" and by "equalizer", and the row titled "Keep
    // up to" by "clipboard".
    for (const auto& a : e.aliases) text += " " + a;
    // Folding comes after the joining, so capitals in the table, such as "HUD" or "YouTube", need
    // no special care.
    v.push_back(fold(text));
  }
  return v;
}

// search() indexes this list by the numeric value of a section, so allSettingsSections() has to
// give the sections in the order of their enum values, starting at zero and without gaps.
// Otherwise a query would be compared with the title of a different section.
std::vector<std::string> foldedTitles() {
  std::vector<std::string> v;
  for (auto s : allSettingsSections()) v.push_back(fold(title(s)));
  return v;
}

}  // namespace

// The index is not checked, so the id must be an enumerator that has a name in the table; a value
// cast from an arbitrary number must be tested first. The view points at a string literal and
// stays valid for the whole run.
std::string_view toString(SettingsEntryID id) { return kNames[static_cast<std::size_t>(id)]; }

// The reverse of toString(): a name that function returned leads back to the same id. The
// comparison is exact, case included, so "notchLook" gives the id with value 12 while "notchlook"
// gives nothing. Unknown and empty strings give nullopt, which the caller has to handle, for
// instance when a stored name has since been renamed.
std::optional<SettingsEntryID> settingsEntryIDFromString(std::string_view raw) {
  // A plain scan from the front. The names are distinct, so the first match is the only one, and
  // the cast relies on index and enum value being equal.
  for (std::size_t i = 0; i < kNames.size(); ++i)
    if (kNames[i] == raw) return static_cast<SettingsEntryID>(i);
  return std::nullopt;
}

const std::vector<SettingsEntryID>& allSettingsEntryIDs() {
  // The list is made on the first call and shared from then on; the language makes that first
  // initialisation run once even when several threads arrive together.
  static const std::vector<SettingsEntryID> ids = [] {
    std::vector<SettingsEntryID> v;
    // The ids are counted off from the name table and not from the enum, so an enumerator added
    // without a name would be absent from this list.
    for (std::size_t i = 0; i < kNames.size(); ++i) v.push_back(static_cast<SettingsEntryID>(i));
    return v;
  }();
  return ids;
}

// The catalogue is const and lives until the program ends, so callers may keep references and
// pointers to its entries. makeCatalogue() runs on the first call only, and later calls cost no
// more than returning the reference.
const std::vector<SettingsEntry>& SettingsEntry::all() {
  static const std::vector<SettingsEntry> catalogue = makeCatalogue();
  return catalogue;
}

// A direct index with no search and no range check, which is why the rows of makeCatalogue() must
// follow the enum. Asking for notchLook reads index 12, the thirteenth row, whatever id that row
// holds. The reference points into the shared catalogue and stays valid after the call.
const SettingsEntry& SettingsEntry::entry(SettingsEntryID id) { return all()[static_cast<std::size_t>(id)]; }

// Returns copies of a section's entries in catalogue order, so the row order in makeCatalogue() is
// also the order a caller gets. A section without rows gives an empty vector. Unlike search(),
// this takes no account of team membership or of whether code syncing is available: codesSync is
// returned with the rest of its section, and a caller that must hide it has to do so itself.
std::vector<SettingsEntry> SettingsEntry::entries(SettingsSection section) {
  std::vector<SettingsEntry> v;
  for (const auto& e : all())
    if (e.section == section) v.push_back(e);
  return v;
}

// An entry matches when each word of the query occurs somewhere in its text, in any order and from
// any part of it. The query " Caffeine MAC " is trimmed and folded to the words "caffeine" and
// "mac"; generalKeepAwake has the first among its search words and the second in its title, so it
// is found although no part holds both. Results are not ranked: sections come in the order of
// visibleSettingsSections(), and entries within them in catalogue order.
std::vector<SettingsEntry::Hit> SettingsEntry::search(std::string_view query, bool onTeam, bool codesSyncAvailable) {
  const std::string q = fold(platform::trimmed(query));
  // Without this return, a blank query would match everything: the test over no words is true for
  // each entry, and an empty string is found in any title.
  if (q.empty()) return {};
  // The folded query's words: maximal runs of non-white-space.
  const auto words = platform::splitAtWhiteSpace(q);
  // Both lists are made before the loops, so that each text is folded once per search and not
  // again for every section. texts runs parallel to the catalogue, titles parallel to the section
  // enum; the two must not be indexed with each other's numbers.
  const auto texts = foldedTexts();
  const auto titles = foldedTitles();
  const auto& catalogue = all();
  std::vector<Hit> hits;
  // Sections missing from this list are never looked at, so their entries stay out of the results
  // however well they match. This is the one place where onTeam has an effect.
  for (auto section : visibleSettingsSections(onTeam)) {
    Hit hit{section, {}};
    // The loop goes over the whole catalogue for each section, and by index, since i is what ties
    // an entry to its folded text. The copies that entries() returns have lost that position, so
    // they could not be used here.
    for (std::size_t i = 0; i < catalogue.size(); ++i) {
      const auto& e = catalogue[i];
      if (e.section != section) continue;
      // Each word is looked for as a substring and not as a whole word, so results appear while a
      // word is still being typed. It also means that "art" matches generalLogin through
      // "startup". From this line to the end of the loop body, the name all is this flag and hides
      // the static function all(), which is why the catalogue was fetched before the loops.
      const bool all = std::all_of(words.begin(), words.end(), [&](const auto& w) { return texts[i].find(w) != std::string::npos; });
      if (!all) continue;
      // Where syncing is not available, its row is held back even though the words match. Other
      // rows that mention it are not affected, and the codes section can still appear through
      // them.
      if (e.id == SettingsEntryID::codesSync && !codesSyncAvailable) continue;
      hit.entries.push_back(e);
    }
    // The title is compared with the whole folded query, inner spaces included, while entries are
    // compared word by word, so two words in the wrong order cannot match a title. A section title
    // is also part of the text of each of its entries, so when the title matches, those entries
    // have normally matched already. The second test therefore matters for a section that has no
    // entries to show, and callers must be ready for a hit whose entries are empty. Moving the hit
    // is fine because a new one is made for each section.
    if (!hit.entries.empty() || titles[static_cast<std::size_t>(section)].find(q) != std::string::npos) hits.push_back(std::move(hit));
  }
  // An empty result means either a blank query or one that matched nothing; the caller can tell
  // the two apart only by looking at the query itself.
  return hits;
}

}  // namespace halvo
