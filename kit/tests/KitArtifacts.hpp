#pragma once
// Where the kit's tests leave the pictures they render: $HALVO_ARTIFACT_DIR/kit/ (or the
// folder given: the faces' controls go to faces/).
#include <cstdlib>
#include <filesystem>
#include <string>

namespace halvo::kittest {

inline std::string artifact(const std::string& name, const std::string& folder = "kit") {
  const char* dir = std::getenv("HALVO_ARTIFACT_DIR");
  std::filesystem::path base = dir && *dir ? std::filesystem::path(dir) : std::filesystem::temp_directory_path();
  base /= folder;
  std::filesystem::create_directories(base);
  return (base / name).string();
}

}  // namespace halvo::kittest
