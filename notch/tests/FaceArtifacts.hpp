#pragma once
// Where the faces' offscreen pictures go: $HALVO_ARTIFACT_DIR/faces/ (else the temp folder).
#include <cstdlib>
#include <filesystem>
#include <string>

namespace halvo {

inline std::string faceArtifact(const std::string& name) {
  const char* dir = std::getenv("HALVO_ARTIFACT_DIR");
  std::filesystem::path base = dir && *dir ? std::filesystem::path(dir) : std::filesystem::temp_directory_path();
  base /= "faces";
  std::filesystem::create_directories(base);
  return (base / name).string();
}

// The drop bay's and the Drop faces' pictures: $HALVO_ARTIFACT_DIR/drop-faces/.
inline std::string dropFaceArtifact(const std::string& name) {
  const char* dir = std::getenv("HALVO_ARTIFACT_DIR");
  std::filesystem::path base = dir && *dir ? std::filesystem::path(dir) : std::filesystem::temp_directory_path();
  base /= "drop-faces";
  std::filesystem::create_directories(base);
  return (base / name).string();
}

// The Cloud faces' and peeks' pictures: $HALVO_ARTIFACT_DIR/cloud-faces/.
inline std::string cloudFaceArtifact(const std::string& name) {
  const char* dir = std::getenv("HALVO_ARTIFACT_DIR");
  std::filesystem::path base = dir && *dir ? std::filesystem::path(dir) : std::filesystem::temp_directory_path();
  base /= "cloud-faces";
  std::filesystem::create_directories(base);
  return (base / name).string();
}

}  // namespace halvo
