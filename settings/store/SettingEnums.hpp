/*
 * Ties each case of the multiple-choice settings to the text it is stored as, and turns some
 * choices into plain values. Every EnumNames specialisation is a compile-time table of case and
 * text pairs, so the spellings here are part of the stored format and renaming one cuts it off
 * from values already saved. MusicSettings bundles the music choices into one value that the store
 * builds from several keys, hands to a change function and compares as a whole.
 */
#pragma once
// The multiple-choice settings the store keeps, each as the raw text of one case
// (settingkeys/SettingChoice.hpp); those the shell and the kit read name theirs beside their types.
#include <array>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "features/shelf/ShelfKeep.hpp"
#include "kit/style/LookChoice.hpp"
#include "music/MusicSources.hpp"
#include "notch/ClosedLayout.hpp"
#include "notch/ShellChoices.hpp"
#include "settings/ClosedMusicStyle.hpp"
#include "settingkeys/SettingChoice.hpp"

namespace halvo {

enum class OpenWith { click, hover };
enum class ArtShape { circle, rounded };
enum class EqualiserColour { album, white };
enum class EqualiserStyle { bars, wave, dots };
enum class ClearAfter { never, thirty, minute, twoMinutes };

// Walked when a stored number is matched to a case, so a case left out of this list would be
// reported as a bad value on reading.
inline constexpr std::array<KeepPaused, 4> allKeepPaused = {
    KeepPaused::tenSeconds, KeepPaused::thirtySeconds, KeepPaused::oneMinute,
    KeepPaused::untilItPlays};

// N is counted by hand. Too small a number does not compile, while too large a one compiles and
// leaves extra pairs with an empty text at the end of the table.
#define HALVO_ENUM_NAMES(E, N, ...)                                            \
  template <>                                                                  \
  struct EnumNames<E> {                                                        \
    static constexpr std::array<std::pair<E, std::string_view>, N> all = {{__VA_ARGS__}}; \
  };

HALVO_ENUM_NAMES(ClosedMusicStyle, 4, {ClosedMusicStyle::twinCircles, "twinCircles"},
                 {ClosedMusicStyle::progressRing, "progressRing"},
                 {ClosedMusicStyle::bareEqualizer, "bareEqualizer"},
                 {ClosedMusicStyle::miniTransport, "miniTransport"})
HALVO_ENUM_NAMES(OpenWith, 2, {OpenWith::click, "click"}, {OpenWith::hover, "hover"})
HALVO_ENUM_NAMES(ShelfKeep, 3, {ShelfKeep::forever, "forever"}, {ShelfKeep::day, "day"},
                 {ShelfKeep::week, "week"})
HALVO_ENUM_NAMES(ArtShape, 2, {ArtShape::circle, "circle"}, {ArtShape::rounded, "rounded"})
HALVO_ENUM_NAMES(EqualiserColour, 2, {EqualiserColour::album, "album"},
                 {EqualiserColour::white, "white"})
HALVO_ENUM_NAMES(EqualiserStyle, 3, {EqualiserStyle::bars, "bars"}, {EqualiserStyle::wave, "wave"},
                 {EqualiserStyle::dots, "dots"})
HALVO_ENUM_NAMES(ClearAfter, 4, {ClearAfter::never, "never"}, {ClearAfter::thirty, "30"},
                 {ClearAfter::minute, "60"}, {ClearAfter::twoMinutes, "120"})
HALVO_ENUM_NAMES(MusicSourceFilter, 3, {MusicSourceFilter::all, "all"},
                 {MusicSourceFilter::musicAppsOnly, "musicApps"},
                 {MusicSourceFilter::chosen, "chosen"})
HALVO_ENUM_NAMES(MusicSidesPrefs::Style, 4, {MusicSidesPrefs::Style::bubbles, "bubbles"},
                 {MusicSidesPrefs::Style::wings, "wings"},
                 {MusicSidesPrefs::Style::minimal, "minimal"},
                 {MusicSidesPrefs::Style::hidden, "hidden"})
HALVO_ENUM_NAMES(MusicSidesPrefs::Left, 2, {MusicSidesPrefs::Left::art, "art"},
                 {MusicSidesPrefs::Left::artAndRing, "artAndRing"})
HALVO_ENUM_NAMES(MusicSidesPrefs::Right, 3, {MusicSidesPrefs::Right::equaliser, "equaliser"},
                 {MusicSidesPrefs::Right::playPause, "playPause"},
                 {MusicSidesPrefs::Right::none, "none"})

#undef HALVO_ENUM_NAMES

// Seconds of a clear-after choice; none for never.
inline std::optional<int> seconds(ClearAfter c) {
  // The numbers match the stored texts in the table above: ClearAfter::minute is saved as "60" and
  // gives 60 here. A new case needs a line in both places.
  switch (c) {
    case ClearAfter::never: return std::nullopt;
    case ClearAfter::thirty: return 30;
    case ClearAfter::minute: return 60;
    case ClearAfter::twoMinutes: return 120;
  }
  // Reached only by a value outside the enum, such as one made by a cast; it then counts as no
  // clearing.
  return std::nullopt;
}

struct MusicSettings {
  MusicSidesPrefs sides{MusicSidesPrefs::Style::hidden, MusicSidesPrefs::Left::artAndRing,
                        MusicSidesPrefs::Right::equaliser};
  ArtShape artShape = ArtShape::circle;
  EqualiserStyle equaliser = EqualiserStyle::bars;
  EqualiserColour equaliserColour = EqualiserColour::album;
  // Memberwise, so a new field takes part in the comparison by itself and a change to it alone is
  // still seen as a change.
  bool operator==(const MusicSettings&) const = default;
};


}  // namespace halvo
