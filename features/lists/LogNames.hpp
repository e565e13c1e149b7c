#pragma once
// How log lines count things and name files.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace halvo {

// "1 file", "0 files", "12 clips": the one plural form of the log lines.
std::string countedNoun(std::size_t count, std::string_view noun);

// Up to three names in ‹ › (a ‹ or › inside one becomes < or >), joined by ", ", then
// " and N more".
std::string quotedNamesSummary(const std::vector<std::string>& names);

// A size as the system's byte counts write it in their file style: "Zero KB", "1 byte",
// "532 bytes", "12 KB", "4.7 MB", "1.25 GB".
std::string fileStyleByteCount(std::int64_t bytes);

}  // namespace halvo
