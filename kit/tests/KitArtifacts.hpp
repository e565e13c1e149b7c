#pragma once
// Where the kit's tests leave the pictures they render: $HALVO_ARTIFACT_DIR/kit/ (or the
// folder given: the faces' controls go to faces/).
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/tests/ArtifactFolder.hpp"

namespace halvo::kittest {

inline std::string artifact(const std::string& name, const std::string& folder = "kit") {
  return (halvo::platform::testing::artifactFolder(folder) / name).string();
}

}  // namespace halvo::kittest
