#pragma once
// Everything an island draws at one frame, and the paths built from it. Island
// coordinates: x from the island's centre line (negative to the left), y growing
// downward from the top edge of the screen.
#include <array>
#include <optional>

#include "kit/style/Palette.hpp"
#include "ui/Shape.hpp"

namespace halvo {

enum class IslandSide { left, right };
inline constexpr std::array<IslandSide, 2> allIslandSides{IslandSide::left, IslandSide::right};

struct IslandFrame {
  struct Side {
    IslandSide side = IslandSide::left;
    ui::Point centre;
    double radius = 0;
    double gap = 0;
    bool operator==(const Side&) const = default;
  };
  struct Glow {
    PaletteColor color;
    double level = 0;
    double width = 0;
    double centreX = 0;
    double top = 0;
    bool operator==(const Glow&) const = default;
  };
  struct Sweep {
    enum class Profile { arrival, lookUp };
    PaletteColor color;
    double progress = 0;
    double opacity = 0;
    double dashOffset = 0;
    bool operator==(const Sweep&) const = default;
  };

  bool isEmpty = true;
  double width = 0;
  double height = 8;
  double bodyHeight = 0;
  double radius = 0;
  double leanLeft = 0;
  double leanRight = 0;
  double xl = 0;
  double xr = 0;
  double housingHeight = 0;
  std::array<Side, 2> sides{Side{IslandSide::left, {}, 0, 0}, Side{IslandSide::right, {}, 0, 0}};
  Glow glow;
  std::optional<Sweep> sweep;
  double top = 0;
  double topRadius = 0;
  double shoulder = 0;

  bool operator==(const IslandFrame&) const = default;

  const Side& side(IslandSide s) const { return sides[s == IslandSide::left ? 0 : 1]; }

  // Paths.
  ui::Path bodyPath() const;
  std::optional<ui::Path> circlePath(IslandSide side) const;
  std::optional<ui::Path> bridgePath(IslandSide side) const;
  ui::Path islandPath() const;
  std::array<ui::Path, 2> sweepPaths() const;

  // All the frame draws, for sizing its window (y from 0).
  ui::Rect drawnBounds() const;
  static bool sweepShows(double opacity, double dashOffset) {
    return opacity > 0 && dashOffset > -1 && dashOffset < 0.26;
  }
};

namespace IslandGeometry {
struct Corner {
  double extent = 0;
  double handle = 0;
  bool operator==(const Corner&) const = default;
};
struct SideCircle {
  IslandSide side = IslandSide::left;
  double gap = 0;
  double radius = 0;
  bool operator==(const SideCircle&) const = default;
};
// A continuous corner of the given radius squeezed into `limit`.
Corner corner(double radius, double limit);
}  // namespace IslandGeometry

// The body outline as a shape to fill, clip or mask with; inset shrinks it at each side
// and at the bottom, keeping its top edge.
struct IslandBodyShape {
  IslandFrame frame;
  double inset = 0;
  ui::Path path(ui::Rect in) const;
  ui::Shape shape() const;
};

}  // namespace halvo
