#pragma once
// One named entry of a ZIP archive held in memory: single-disk, no ZIP64, stored or
// deflated, unencrypted; its declared size checked before anything is allocated.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Bytes.hpp"
#include "platform/Result.hpp"

namespace halvo {

struct PasswordsZip {
  PasswordsZip() = delete;

  struct Failure {
    enum class Case { damaged, missing, unsupported, tooLarge, notAZip };
    Case kind = Case::notAZip;
    std::string text;        // damaged reason, missing name, unsupported reason
    std::int64_t bytes = 0;  // tooLarge: the declared size
    bool operator==(const Failure&) const = default;
  };

  // One file as the central directory describes it.
  struct Entry {
    std::string name;  // UTF-8, ill-formed bytes as U+FFFD
    std::uint16_t method = 0;
    std::uint16_t flags = 0;
    std::uint32_t crc32 = 0;
    std::int64_t compressedSize = 0;
    std::int64_t uncompressedSize = 0;
    std::int64_t localHeaderOffset = 0;
    bool operator==(const Entry&) const = default;
  };

  // The first entry in directory order whose name is exactly `name`, its CRC-32 checked.
  static platform::Result<platform::Bytes, Failure> readEntry(std::string_view name, platform::ByteView archive,
                                                           std::int64_t limit);
  // Every entry, in central-directory order.
  static platform::Result<std::vector<Entry>, Failure> entries(platform::ByteView archive);
  // A raw DEFLATE stream decoded into at most `expected` bytes.
  static platform::Result<platform::Bytes, Failure> inflate(platform::ByteView raw, std::int64_t expected);
};

}  // namespace halvo
