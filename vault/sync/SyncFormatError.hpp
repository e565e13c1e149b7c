#pragma once
// The byte reader of the sync wire formats (length-prefixed fields) and its one failure.
#include <cstdint>
#include <expected>

#include "platform/Result.hpp"
#include <optional>
#include <string>

#include "platform/Bytes.hpp"

namespace halvo {

struct SyncFormatError {
  enum class Case { truncated, length, tooLong, trailing, label, value };
  Case kind = Case::truncated;
  std::string name;  // field name, or the label / value text
  std::int64_t expected = 0;
  std::int64_t found = 0;  // length / tooLong's length / trailing count
  std::string description() const;
  bool operator==(const SyncFormatError&) const = default;
};

template <class T>
using SyncFormatResult = platform::Result<T, SyncFormatError>;

// Reads a byte string front to back; never past its end.
class SyncReader {
 public:
  explicit SyncReader(platform::ByteView bytes) : bytes_(bytes) {}
  SyncFormatResult<std::uint32_t> readU32(const std::string& name);
  SyncFormatResult<platform::Bytes> readLengthPrefixed(const std::string& name, std::optional<std::uint32_t> exact = std::nullopt,
                                                       std::optional<std::uint32_t> max = std::nullopt);
  SyncFormatResult<platform::Bytes> readExact(const std::string& name, std::size_t count);
  SyncFormatResult<std::uint8_t> readByte(const std::string& name);
  std::size_t remaining() const { return bytes_.size() - cursor_; }
  std::size_t cursor() const { return cursor_; }
  // trailing when bytes are left.
  SyncFormatResult<void> finish() const;

 private:
  platform::ByteView bytes_;
  std::size_t cursor_ = 0;
};

}  // namespace halvo
