#pragma once
// Where the faces' offscreen pictures go: $HALVO_ARTIFACT_DIR/faces/ (else the temp folder).
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/tests/ArtifactFolder.hpp"

namespace halvo {

inline std::string faceArtifact(const std::string& name) {
  const auto base = halvo::platform::testing::artifactFolder("faces");
  return (base / name).string();
}

// The drop bay's and the Drop faces' pictures: $HALVO_ARTIFACT_DIR/drop-faces/.
inline std::string dropFaceArtifact(const std::string& name) {
  const auto base = halvo::platform::testing::artifactFolder("drop-faces");
  return (base / name).string();
}

// The Cloud faces' and peeks' pictures: $HALVO_ARTIFACT_DIR/cloud-faces/.
inline std::string cloudFaceArtifact(const std::string& name) {
  const auto base = halvo::platform::testing::artifactFolder("cloud-faces");
  return (base / name).string();
}

}  // namespace halvo
