/*
 * Turns the music preferences into a layout for the notch when no live activity claims it, and
 * gives those preferences text names. music() starts from a default layout, which is housing wings
 * with both circles empty, and fills in just what the chosen style asks for.
 */
#include "activity/ClosedLayout.hpp"

#include "platform/EnumText.hpp"

namespace halvo {

// The value is the index, so the names have to stand in the order of Style.
std::string_view MusicSidesPrefs::toString(Style v) {
  constexpr std::array<std::string_view, 4> n = {"bubbles", "wings", "minimal", "hidden"};
  return n[static_cast<std::size_t>(v)];
}
std::string_view MusicSidesPrefs::toString(Left v) {
  return v == Left::art ? "art" : "artAndRing";
}
std::string_view MusicSidesPrefs::toString(Right v) {
  constexpr std::array<std::string_view, 3> n = {"equaliser", "playPause", "none"};
  return n[static_cast<std::size_t>(v)];
}
std::optional<MusicSidesPrefs::Style> MusicSidesPrefs::styleFromString(std::string_view t) {
  return platform::enumFromText(t, allStyles, [](Style v) { return toString(v); });
}

ClosedLayout ClosedLayout::music(const MusicSidesPrefs& prefs) {
  using S = MusicSidesPrefs::Style;
  ClosedLayout layout;
  switch (prefs.style) {
    case S::bubbles:
      layout.left = Side{Side::Kind::musicArt, prefs.left == MusicSidesPrefs::Left::artAndRing, {}};
      // Right::none matches neither test and leaves the right circle empty.
      if (prefs.right == MusicSidesPrefs::Right::equaliser)
        layout.right = Side{Side::Kind::musicEqualiser, false, {}};
      else if (prefs.right == MusicSidesPrefs::Right::playPause)
        layout.right = Side{Side::Kind::musicPlayPause, false, {}};
      return layout;
    case S::wings:
      layout.wings = {Wings::Kind::music, std::nullopt};
      return layout;
    // The left and right preferences are ignored here; only bubbles reads them.
    case S::minimal:
      layout.right = Side{Side::Kind::musicEqualiser, false, {}};
      return layout;
    case S::hidden:
      return housingOnly();
  }
  // Reached only by a style value outside the enum, which then shows bare housing.
  return layout;
}

const ClosedLayout& ClosedLayout::housingOnly() {
  static const ClosedLayout layout{};
  return layout;
}

}  // namespace halvo
