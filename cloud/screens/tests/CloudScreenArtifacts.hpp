#pragma once
// Where the Cloud screen tests write their pictures: $HALVO_ARTIFACT_DIR/cloud-screens/
// (else the temp folder).
#include <cstdlib>
#include <filesystem>
#include <string>

namespace halvo::testing {

inline std::string cloudScreenArtifact(const std::string& name) {
  const char* dir = std::getenv("HALVO_ARTIFACT_DIR");
  std::filesystem::path base = dir && *dir ? std::filesystem::path(dir) : std::filesystem::temp_directory_path();
  base /= "cloud-screens";
  std::filesystem::create_directories(base);
  return (base / name).string();
}

}  // namespace halvo::testing
