#pragma once
// The arithmetic of pulling a tile's grip: the live size the pulled tile is drawn at
// (rubber-banded past the module's sizes), the size the pull snaps to, and which size is
// worth asking the seat store for (a refused one is not asked again until the pull turns).
#include <cstdint>
#include <optional>
#include <string>

#include "pager/SeatGrid.hpp"
#include "platform/Geometry.hpp"

namespace halvo::ResizeMath {

// How much of a pull past the module's sizes the tile still follows.
inline constexpr double kRubberBand = 0.22;

struct Pull {
  NotchTab tab = NotchTab::nowPlaying;
  platform::Point start;
  double w0 = 0, h0 = 0;  // points when the pull began
  TileSize largest;
  TileSize size;  // the last accepted size
  double width = 0, height = 0;  // points the tile is drawn at
  std::optional<TileSize> refused;
  bool operator==(const Pull&) const = default;

  // The size to ask the seat store for, or none.
  std::optional<TileSize> move(platform::Point to);
};

struct Live {
  std::optional<Pull> pull;
  std::optional<NotchTab> releasing;
  std::int64_t seatChanges = 0;
  bool operator==(const Live&) const = default;
  bool involves(NotchTab tab) const { return (pull && pull->tab == tab) || releasing == tab; }
};

// A length past [low, high] keeps 0.22 of its overshoot.
double rubberBand(double length, double low, double high);

}  // namespace halvo::ResizeMath

namespace halvo {
// The grip's help: "Pull to resize Notes. It lands on a size it knows: 1 × 1, 2 × 1, 1 × 2, 2 × 2".
std::string gripHelpText(NotchTab tab);
std::string gripSizesText(NotchTab tab);
}  // namespace halvo
