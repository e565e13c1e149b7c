#pragma once
// Where the passwords screens' pictures go: $HALVO_ARTIFACT_DIR/passwords-screens/.
#include <cstdlib>
#include <filesystem>
#include <string>

namespace halvo::testing {

inline std::string passwordsArtifact(const std::string& name) {
  const char* dir = std::getenv("HALVO_ARTIFACT_DIR");
  std::filesystem::path base = dir && *dir ? std::filesystem::path(dir) : std::filesystem::temp_directory_path();
  base /= "passwords-screens";
  std::filesystem::create_directories(base);
  return (base / name).string();
}

}  // namespace halvo::testing
