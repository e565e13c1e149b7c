#pragma once
// Where the assistant's offscreen pictures go: $HALVO_ARTIFACT_DIR/assistant/.
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/tests/ArtifactFolder.hpp"

namespace halvo {

inline std::string assistantArtifact(const std::string& name) {
  const auto base = halvo::platform::testing::artifactFolder("assistant");
  return (base / name).string();
}

}  // namespace halvo
