/*
 * Picks the face size a tile is drawn at from the module's list and the seat it is given.
 * faceSizes supplies the list unless the caller passes its own, and tileSizes tries the exact seat
 * first, then falls back by the seat's shape.
 */
#include "tiles/TileSizes.hpp"

#include <algorithm>
#include <array>

namespace halvo {

namespace {
constexpr TileSize s11{1, 1}, s21{2, 1}, s12{1, 2}, s22{2, 2}, s31{3, 1}, s41{4, 1};
constexpr std::array kFive{s11, s21, s12, s22, s41};
constexpr std::array kTodo{s11, s21, s12, s22, s31, s41};
constexpr std::array kFour{s11, s21, s12, s22};
constexpr std::array kWeather{s11, s21, s12};
constexpr std::array kTwo{s11, s21};
constexpr std::array kQuickAI{s11, s21, s22, s41};

bool has(std::span<const TileSize> list, TileSize s) { return std::find(list.begin(), list.end(), s) != list.end(); }
}  // namespace

// The spans point into constant arrays of static storage, so callers may keep them.
std::span<const TileSize> faceSizes(NotchTab tab) {
  switch (tab) {
    case NotchTab::nowPlaying:
    case NotchTab::calendar:
    case NotchTab::notifications: return kFive;
    case NotchTab::todo: return kTodo;
    case NotchTab::notes:
    case NotchTab::timer:
    case NotchTab::shelf: return kFour;
    case NotchTab::weather: return kWeather;
    case NotchTab::developer:
    case NotchTab::codeHosting:
    case NotchTab::hosts:
    case NotchTab::glances:
    case NotchTab::bluetooth:
    case NotchTab::audioSwitcher:
    case NotchTab::batteryHealth:
    case NotchTab::quickToggles:
    case NotchTab::vidloRec:
    case NotchTab::parloRec: return kTwo;
    case NotchTab::quickAI: return kQuickAI;
    default: return {};
  }
}

std::optional<TileSize> tileSizes(NotchTab tab, int maxColumns, int maxRows, std::optional<std::span<const TileSize>> override) {
  const auto list = override.value_or(faceSizes(tab));
  const TileSize seat{std::clamp(maxColumns, 1, 4), std::clamp(maxRows, 1, 2)};
  // Comes before the two-by-two test, so a module without a list gets 1×1 in a large seat too, not
  // none.
  if (list.empty()) return s11;
  if (has(list, seat)) return seat;
  if (maxColumns >= 2 && maxRows >= 2) return has(list, s22) ? std::optional(s22) : std::nullopt;
  auto first = [&](std::initializer_list<TileSize> candidates) {
    for (const auto& c : candidates)
      if (has(list, c)) return c;
    // Returned even if the list lacks 1×1.
    return s11;
  };
  if (maxRows >= 2) return first({s12, s11});
  // Weather in a 4×1 seat has neither 4×1 nor 3×1 and ends at 2×1.
  if (maxColumns >= 3) return first({s41, s31, s21, s11});
  if (maxColumns == 2) return first({s21, s11});
  return s11;
}

}  // namespace halvo
