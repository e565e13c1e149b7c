#pragma once
// Where tests keep what they leave for a person to look at (pictures, reports): without X11,
// so any test can include it.
#include <cstdlib>
#include <filesystem>
#include <string>

namespace halvo::platform::testing {

// $HALVO_ARTIFACT_DIR/<folder> (else the temp folder's), made if missing.
inline std::filesystem::path artifactFolder(const std::string& folder) {
  const char* dir = std::getenv("HALVO_ARTIFACT_DIR");
  auto base = (dir && *dir ? std::filesystem::path(dir) : std::filesystem::temp_directory_path()) / folder;
  std::filesystem::create_directories(base);
  return base;
}

}  // namespace halvo::platform::testing
