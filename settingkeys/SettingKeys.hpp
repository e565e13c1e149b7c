#pragma once
// The keys the program keeps its settings under in the user defaults, each named once. A
// setting whose value needs nothing above this layer carries its built-in default too; the
// typed reads and writes are the settings store's.
#include <array>
#include <cstdint>
#include <string_view>

namespace halvo {

// A boolean setting read with storedBool: its key and the value when none.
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

// Keys whose values the settings store reads as choices, numbers, lists or texts.
inline constexpr std::string_view openOnHoverKey = "openOnHover.v5";
inline constexpr std::string_view openHoverDelayKey = "openHoverDelay";
inline constexpr std::string_view showMenuBarIconKey = "showMenuBarIcon";
inline constexpr std::string_view answerPromptsOnNotchKey = "answerPromptsOnNotch";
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
inline constexpr std::string_view peekDelayKey = "notch.peekDelay.v1";
inline constexpr std::string_view snappingHoldKey = "snapping.hold.v1";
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
}  // namespace Settings

}  // namespace halvo
