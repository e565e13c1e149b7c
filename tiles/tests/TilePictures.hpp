#pragma once
// Pictures of a tile in its seat for the tile tests: the tile's content area on the tile
// ground, written under the artifacts' stage folder.
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "pager/SeatGrid.hpp"
#include "platform/tests/ArtifactFolder.hpp"
#include "ui/Harness.hpp"
#include "ui/Views.hpp"

namespace halvo::tilepictures {

// A folder of the artifacts (the temporary folder without HALVO_ARTIFACT_DIR), made.
inline std::filesystem::path artifactsIn(const std::string& folder) {
  return halvo::platform::testing::artifactFolder(folder);
}
inline std::filesystem::path stageArtifacts() { return artifactsIn("stage"); }

// The tile's content area inside its seat (the instrument tile pads 12 by 10).
inline ui::Size contentSize(TileSize s) { return {s.w * 175.0 + (s.w - 1) * 8 - 24, s.h * 84.0 + (s.h - 1) * 8 - 20}; }

// Renders a tile on the tile ground; with a name, writes tile-<name>-<size>.png.
inline std::unique_ptr<ui::test::Harness> picture(ui::View tile, TileSize s, const std::string& name) {
  const auto c = contentSize(s);
  auto h = std::make_unique<ui::test::Harness>(
      ui::ZStack(std::vector<ui::View>{ui::View(ui::Color{0.06, 0.06, 0.06, 1}), tile.frame(c.width, c.height)}), c);
  h->settle();
  h->advance(1.0);
  if (!name.empty()) h->writePNG((stageArtifacts() / ("tile-" + name + "-" + s.text() + ".png")).string());
  return h;
}

}  // namespace halvo::tilepictures
