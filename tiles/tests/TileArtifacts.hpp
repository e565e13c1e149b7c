#pragma once
// Where the tile tests write their pictures: $HALVO_ARTIFACT_DIR/tiles/ (else the temp folder),
// and the seat's inner size a tile face is given on the stage.
#include <cstdlib>
#include <filesystem>
#include <string>

#include "pager/SeatGrid.hpp"
#include "ui/Geometry.hpp"
#include "platform/tests/ArtifactFolder.hpp"

namespace halvo::testing {

inline std::string tileArtifact(const std::string& name) {
  const auto base = halvo::platform::testing::artifactFolder("tiles");
  return (base / name).string();
}

// A seat of 175 × 84 pt per cell with 8 pt gaps, less the card's padding and title row.
inline ui::Size tileFaceSize(TileSize s) {
  return {s.w * 175.0 + (s.w - 1) * 8 - 24, s.h * 84.0 + (s.h - 1) * 8 - 20 - (s.h > 1 ? 20 : 12)};
}

}  // namespace halvo::testing
