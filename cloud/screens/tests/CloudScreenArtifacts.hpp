#pragma once
// Where the Cloud screen tests write their pictures: $HALVO_ARTIFACT_DIR/cloud-screens/
// (else the temp folder).
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/tests/ArtifactFolder.hpp"

namespace halvo::testing {

inline std::string cloudScreenArtifact(const std::string& name) {
  const auto base = halvo::platform::testing::artifactFolder("cloud-screens");
  return (base / name).string();
}

}  // namespace halvo::testing
