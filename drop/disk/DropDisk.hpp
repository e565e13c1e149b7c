#pragma once
// Drop's access to the local disk for arriving files: a safe name for a name chosen on
// another Mac, a free name in a folder, the free space of a volume, the quarantine
// attribute of a saved file, and the move to the Trash.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/Result.hpp"

namespace halvo {

inline constexpr std::size_t kDropFileNameMaxBytes = 255;
inline constexpr std::size_t kDropExtensionMaxBytes = 16;
inline constexpr int kDropNumberedNamesLast = 9'999;
inline constexpr std::size_t kDropLastResortNameMaxCharacters = 200;
// Linux keeps user attributes in the "user." namespace.
inline constexpr std::string_view kDropQuarantineAttribute = "user.com.apple.quarantine";

struct DropVolumeSpace {
  std::int64_t freeBytes = 0;
  std::string name;
  bool operator==(const DropVolumeSpace&) const = default;
};

// What the engine asks of the disk while it saves and trashes arrivals: the room on a
// volume, a free name to move a finished file to, and the move to the Trash. Synchronous;
// callable from any thread.
class DropDisk {
 public:
  virtual ~DropDisk() = default;
  // The free bytes and name of the volume that holds `location` (or its nearest existing
  // folder); none when they cannot be read.
  virtual std::optional<DropVolumeSpace> freeSpace(const std::filesystem::path& location) const = 0;
  // The name in the folder, or its first free numbered form; creates nothing. The caller's
  // final move must still refuse to replace (another arrival may take the name meanwhile).
  virtual std::filesystem::path uniqueURL(const std::filesystem::path& folder, std::string_view name) const = 0;
  virtual platform::Result<std::filesystem::path, std::error_code> moveToTrash(const std::filesystem::path& file) const = 0;
};

// The live disk: statvfs and the volume's label, the file system's names, the desktop's Trash.
class PosixDropDisk final : public DropDisk {
 public:
  // Never empty, at most 255 bytes of UTF-8, no separator, dot look-alike or invisible
  // scalar, no "." or white space at either end. Bytes that are not UTF-8 become U+FFFD.
  static std::string safeFileName(std::string_view name);
  static std::string fitFileName(std::string_view name, std::size_t maxBytes = kDropFileNameMaxBytes);

  std::optional<DropVolumeSpace> freeSpace(const std::filesystem::path& location) const override;
  std::filesystem::path uniqueURL(const std::filesystem::path& folder, std::string_view name) const override;
  platform::Result<std::filesystem::path, std::error_code> moveToTrash(const std::filesystem::path& file) const override;
};

namespace DropQuarantine {
std::string value(std::string_view agent, std::chrono::system_clock::time_point date, std::string_view eventId);
// None on success, else "setxattr failed (<the system's message>)". A symbolic link is
// refused by Linux for user attributes: it fails and its target is left alone.
std::optional<std::string> apply(const std::filesystem::path& file, std::string_view agent,
                                 std::chrono::system_clock::time_point date);
std::optional<std::string> read(const std::filesystem::path& file);
}  // namespace DropQuarantine

}  // namespace halvo
