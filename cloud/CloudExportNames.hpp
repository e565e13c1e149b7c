#pragma once
// Names and facts that download everything and get back share: the export folder's
// name, safe names from decrypted item names and folder paths, numbering that avoids
// clashes, the room on a folder's volume, a file's size and the cost sentence.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "cloud/CloudWire.hpp"

namespace halvo {

// The longest name one path component may have here, in UTF-8 bytes.
inline constexpr std::size_t kCloudNameMaxBytes = 255;
// A name of this many bytes or more is cut (to at most kCloudNameCutCharacters, and
// never past kCloudNameMaxBytes).
inline constexpr std::size_t kCloudNameCutFromBytes = 256;
inline constexpr std::size_t kCloudNameCutCharacters = 120;
inline constexpr std::int64_t kCloudFreeExportEveryMilliseconds = 7'776'000'000;  // 90 days

struct CloudExportCost {
  std::string line;
  std::string note;
  bool counts = false;
  bool operator==(const CloudExportCost&) const = default;
};

struct CloudRoomFacts {
  std::int64_t free = 0;
  std::string volume;
  bool startup = true;
  bool operator==(const CloudRoomFacts&) const = default;
};

// "Halvo Cloud 18 Dec 2026".
std::string exportFolderName(std::int64_t nowMs, std::string_view timeZone);
std::string cleanExportName(std::string_view name);
std::vector<std::string> cleanRelativePath(std::string_view path);
// The name, else "name 2", "name 3", ... : the first at which nothing exists in the folder.
std::string freeName(const std::filesystem::path& folder, std::string_view name);
// The name, else "stem 2.ext", ...: the first whose lower-cased form is not in `used`
// (which gains it).
std::string uniqueFileName(std::string_view name, std::set<std::string>& used);
std::optional<CloudRoomFacts> roomFacts(const std::filesystem::path& folder);
std::optional<std::int64_t> fileSizeOnDisk(const std::filesystem::path& file);
CloudExportCost exportCost(const CloudWire::Me& me, std::int64_t nowMs, std::string_view timeZone);

}  // namespace halvo
