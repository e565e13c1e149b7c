#pragma once
// Where snapping's offscreen pictures go: snapping/ under the artifact folder.
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/tests/ArtifactFolder.hpp"

namespace halvo::test {

inline std::string snappingArtifact(const std::string& name) {
  const auto base = halvo::platform::testing::artifactFolder("snapping");
  return (base / name).string();
}

}  // namespace halvo::test
