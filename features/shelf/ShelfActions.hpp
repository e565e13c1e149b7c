#pragma once
// The shelf's operations on one file at a time: a picture converted to another format, a
// file or folder compressed into a zip beside it, a file moved or copied into a folder, and
// the picture test. Each makes its new file under a free name (never overwriting) and
// blocks its thread until done, so callers run the file operations off the main thread.
// A failure's `why` is a short lower-case phrase for a log line.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Result.hpp"

namespace halvo::ShelfActions {

enum class ImageFormat { png, jpeg, heic, tiff };
// "PNG", "JPEG", "HEIC", "TIFF": the label shown and set into texts.
std::string_view rawValue(ImageFormat format);
// Only an exact match makes a format.
std::optional<ImageFormat> imageFormat(std::string_view raw);
std::string_view fileExtension(ImageFormat format);
const std::vector<ImageFormat>& allFormats();

struct Failure {
  std::string why;
  bool operator==(const Failure&) const = default;
};

using Made = platform::Result<std::filesystem::path, Failure>;

Made convert(const std::filesystem::path& file, ImageFormat format);
Made compress(const std::filesystem::path& item);
Made move(const std::filesystem::path& item, const std::filesystem::path& folder);
Made copy(const std::filesystem::path& item, const std::filesystem::path& folder);
// The move's last step: `item` to `target`, failing with the system's message where
// anything took that name since it was found free, never replacing it.
Made moveOnto(const std::filesystem::path& item, const std::filesystem::path& target);
bool isPicture(const std::filesystem::path& file);

// `base` + `.ext`, else `base 2.ext`, `base 3.ext`…: the first name nothing is at.
std::filesystem::path freeURL(const std::filesystem::path& base, const std::string& pathExtension);

}  // namespace halvo::ShelfActions
