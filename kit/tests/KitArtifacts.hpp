#pragma once
// Where the kit's tests leave the pictures they render: $HALVO_ARTIFACT_DIR/kit/.
#include <cstdlib>
#include <filesystem>
#include <string>

namespace halvo::kittest {

inline std::string artifact(const std::string& name) {
  const char* dir = std::getenv("HALVO_ARTIFACT_DIR");
  std::filesystem::path base = dir && *dir ? std::filesystem::path(dir) : std::filesystem::temp_directory_path();
  base /= "kit";
  std::filesystem::create_directories(base);
  return (base / name).string();
}

}  // namespace halvo::kittest
