#pragma once
// Small helpers many features share: the application's folders, duration and "ago"
// texts, the hover haptics switch, PNG data and lenient hex reading.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "features/clipboard/ClipAge.hpp"
#include "platform/Bytes.hpp"
#include "platform/Clock.hpp"

namespace halvo {

namespace platform {
class Paths;
class UserDefaults;
}  // namespace platform

// Application Support/Halvo and its sub-folders, created (with parents) on first use; the
// location is given whether or not the creation worked.
std::filesystem::path appSupportFolder(const platform::Paths& paths);
std::filesystem::path supportSubfolder(const platform::Paths& paths, std::string_view name);
std::filesystem::path shelfDropsFolder(const platform::Paths& paths);
std::filesystem::path approvalsFolder(const platform::Paths& paths);

// relativeAgo: features/clipboard/ClipAge.hpp.

// "hoverHaptics": on when missing or not a Boolean.
bool hoverHapticsEnabled(const platform::UserDefaults& defaults);

// RGBA pixels (width x height, 4 bytes each, not premultiplied) as PNG data.
std::optional<platform::Bytes> pngData(int width, int height, platform::ByteView rgba);

// Keeps only the hex digits and reads them in pairs (a last lone digit is ignored);
// fewer than two digits give none.
std::optional<platform::Bytes> lenientDataFromHex(std::string_view text);

}  // namespace halvo
