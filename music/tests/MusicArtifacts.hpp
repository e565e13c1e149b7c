#pragma once
// Where the music tests write their pictures: $HALVO_ARTIFACT_DIR/music/ (else the temp folder).
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/tests/ArtifactFolder.hpp"

namespace halvo::testing {

inline std::string musicArtifact(const std::string& name) {
  const auto base = halvo::platform::testing::artifactFolder("music");
  return (base / name).string();
}

}  // namespace halvo::testing
