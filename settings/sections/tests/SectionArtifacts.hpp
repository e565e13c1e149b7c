#pragma once
// Where the settings sections' tests leave their PNGs: settings-sections/ under
// HALVO_ARTIFACT_DIR, else under the test's temporary folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "ui/Harness.hpp"

namespace halvo::test {

inline void writeSectionArtifact(ui::test::Harness& h, const std::string& name) {
  const char* dir = std::getenv("HALVO_ARTIFACT_DIR");
  std::filesystem::path folder = dir ? std::filesystem::path(dir) / "settings-sections"
                                     : std::filesystem::path(::testing::TempDir()) / "settings-sections";
  std::filesystem::create_directories(folder);
  EXPECT_TRUE(h.writePNG((folder / (name + ".png")).string()));
}

}  // namespace halvo::test
