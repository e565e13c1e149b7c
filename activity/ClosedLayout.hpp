/*
 * Describes the closed notch as plain values that can be compared with ==. The coordinator builds
 * a layout from the live activities first and turns to music() when there are none and music may
 * show. An empty left or right means no circle on that side.
 */
#pragma once
// What the closed notch shows in its wings and its two side circles.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "activity/LiveActivity.hpp"

namespace halvo {

enum class MusicPresence { none, playing, paused };

struct MusicSidesPrefs {
  enum class Style { bubbles, wings, minimal, hidden };
  enum class Left { art, artAndRing };
  enum class Right { equaliser, playPause, none };

  Style style = Style::bubbles;
  Left left = Left::art;
  Right right = Right::equaliser;
  bool operator==(const MusicSidesPrefs&) const = default;

  static std::string_view toString(Style v);
  static std::string_view toString(Left v);
  static std::string_view toString(Right v);
  static std::optional<Style> styleFromString(std::string_view text);
  static constexpr std::array<Style, 4> allStyles = {Style::bubbles, Style::wings, Style::minimal,
                                                     Style::hidden};
};

struct ClosedLayout {
  struct Wings {
    enum class Kind { activity, housing, music };
    Kind kind = Kind::housing;
    std::optional<LiveActivity> activity;  // activity
    bool operator==(const Wings&) const = default;
  };
  struct Side {
    // music is the circle beside an activity's wings; the other three music kinds come from
    // music() and follow the preferences.
    enum class Kind { musicArt, activity, musicEqualiser, musicPlayPause, music };
    Kind kind = Kind::music;
    bool ring = false;                     // musicArt
    std::optional<LiveActivity> activity;  // activity
    bool operator==(const Side&) const = default;
  };

  Wings wings;
  std::optional<Side> left;
  std::optional<Side> right;
  // True when music is present but the hidden style keeps it off, which tells this case from no
  // music at all.
  bool hiddenMusic = false;
  bool operator==(const ClosedLayout&) const = default;

  static ClosedLayout music(const MusicSidesPrefs& prefs);
  static const ClosedLayout& housingOnly();
};

}  // namespace halvo
