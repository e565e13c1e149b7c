#pragma once
// Where snapping's offscreen pictures go: snapping/ under the artifact folder.
#include <cstdlib>
#include <filesystem>
#include <string>

namespace halvo::test {

inline std::string snappingArtifact(const std::string& name) {
  const char* dir = std::getenv("HALVO_ARTIFACT_DIR");
  std::filesystem::path base = dir && *dir ? std::filesystem::path(dir) : std::filesystem::temp_directory_path();
  base /= "snapping";
  std::filesystem::create_directories(base);
  return (base / name).string();
}

}  // namespace halvo::test
