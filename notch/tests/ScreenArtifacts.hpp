#pragma once
// Where the module screens' offscreen pictures go: $HALVO_ARTIFACT_DIR/screens/ (else the
// temp folder).
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/tests/ArtifactFolder.hpp"

namespace halvo {

inline std::string screenArtifact(const std::string& name) {
  const auto base = halvo::platform::testing::artifactFolder("screens");
  return (base / name).string();
}

}  // namespace halvo
