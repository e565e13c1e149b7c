#pragma once
// Where the shell's offscreen pictures go: shell/ under the artifact folder.
#include <cstdlib>
#include <filesystem>
#include <string>

namespace halvo::test {

inline std::string shellArtifact(const std::string& name) {
  const char* dir = std::getenv("HALVO_ARTIFACT_DIR");
  std::filesystem::path base = dir && *dir ? std::filesystem::path(dir) : std::filesystem::temp_directory_path();
  base /= "shell";
  std::filesystem::create_directories(base);
  return (base / name).string();
}

}  // namespace halvo::test
