#pragma once
// Where the module screens' offscreen pictures go: $HALVO_ARTIFACT_DIR/screens/ (else the
// temp folder).
#include <cstdlib>
#include <filesystem>
#include <string>

namespace halvo {

inline std::string screenArtifact(const std::string& name) {
  const char* dir = std::getenv("HALVO_ARTIFACT_DIR");
  std::filesystem::path base = dir && *dir ? std::filesystem::path(dir) : std::filesystem::temp_directory_path();
  base /= "screens";
  std::filesystem::create_directories(base);
  return (base / name).string();
}

}  // namespace halvo
