#pragma once
// Where the passwords screens' pictures go: $HALVO_ARTIFACT_DIR/passwords-screens/.
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/tests/ArtifactFolder.hpp"

namespace halvo::testing {

inline std::string passwordsArtifact(const std::string& name) {
  const auto base = halvo::platform::testing::artifactFolder("passwords-screens");
  return (base / name).string();
}

}  // namespace halvo::testing
