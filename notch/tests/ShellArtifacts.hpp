#pragma once
// Where the shell's offscreen pictures go: shell/ under the artifact folder.
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/tests/ArtifactFolder.hpp"

namespace halvo::test {

inline std::string shellArtifact(const std::string& name) {
  const auto base = halvo::platform::testing::artifactFolder("shell");
  return (base / name).string();
}

}  // namespace halvo::test
