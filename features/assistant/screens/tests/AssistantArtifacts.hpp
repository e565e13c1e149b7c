#pragma once
// Where the assistant's offscreen pictures go: $HALVO_ARTIFACT_DIR/assistant/.
#include <cstdlib>
#include <filesystem>
#include <string>

namespace halvo {

inline std::string assistantArtifact(const std::string& name) {
  const char* dir = std::getenv("HALVO_ARTIFACT_DIR");
  auto base = (dir && *dir ? std::filesystem::path(dir) : std::filesystem::temp_directory_path()) / "assistant";
  std::filesystem::create_directories(base);
  return (base / name).string();
}

}  // namespace halvo
