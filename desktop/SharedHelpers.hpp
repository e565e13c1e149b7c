#pragma once
// Folders under Application Support and lenient hex reading.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Bytes.hpp"

namespace halvo {

namespace platform {
class Paths;
}  // namespace platform

// Sub-folders of Application Support/Halvo, created (with parents) on first use; the
// location is given whether or not the creation worked.
std::filesystem::path supportSubfolder(const platform::Paths& paths, std::string_view name);
std::filesystem::path approvalsFolder(const platform::Paths& paths);

// Keeps only the hex digits and reads them in pairs (a last lone digit is ignored);
// fewer than two digits give none.
std::optional<platform::Bytes> lenientDataFromHex(std::string_view text);

}  // namespace halvo
