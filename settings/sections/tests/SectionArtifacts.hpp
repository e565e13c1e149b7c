#pragma once
// Where the settings sections' tests leave their PNGs: settings-sections/ under
// HALVO_ARTIFACT_DIR, else under the test's temporary folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/tests/ArtifactFolder.hpp"
#include "ui/Harness.hpp"

namespace halvo::test {

inline void writeSectionArtifact(ui::test::Harness& h, const std::string& name) {
  const auto folder = halvo::platform::testing::artifactFolder("settings-sections");
  EXPECT_TRUE(h.writePNG((folder / (name + ".png")).string()));
}

}  // namespace halvo::test
