#pragma once
// The byte reader of the sync wire formats (length-prefixed fields) and its one failure.
#include <cstdint>
#include <expected>

#include "platform/Result.hpp"
#include <optional>
#include <string>
#include <string_view>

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

// Who a record is for or from: a device by its 16-byte id, or the recovery key.
struct SyncParty {
  enum class Case { device, recovery };
  Case kind = Case::recovery;
  platform::Bytes deviceId;  // device
  static SyncParty device(platform::Bytes id) { return {Case::device, std::move(id)}; }
  static SyncParty recovery() { return {}; }
  // 0x01 ‖ id, or 0x02.
  platform::Bytes bytes() const;
  static SyncFormatResult<SyncParty> fromBytes(platform::ByteView bytes);
  // "device <8 hex>" or "the recovery key"; never the id itself.
  std::string description() const;
  bool operator==(const SyncParty&) const = default;
  auto operator<=>(const SyncParty&) const = default;
};

// A well-formed record that is refused.
struct SyncProtocolRefusal {
  enum class Case { tampered, updateRequired };
  Case kind = Case::tampered;
  std::string detail;
  static SyncProtocolRefusal tampered(std::string detail) { return {Case::tampered, std::move(detail)}; }
  static SyncProtocolRefusal updateRequired(std::string detail) { return {Case::updateRequired, std::move(detail)}; }
  std::string description() const;
  bool operator==(const SyncProtocolRefusal&) const = default;
};

// Every byte-string field of the sync records, and every label, is at most this long.
inline constexpr std::uint32_t kSyncFieldBoundBytes = 8192;
inline constexpr std::uint32_t kSyncLabelBoundBytes = 256;

// Reads a byte string front to back; never past its end.
class SyncReader {
 public:
  explicit SyncReader(platform::ByteView bytes) : bytes_(bytes) {}
  SyncFormatResult<std::uint32_t> readU32(const std::string& name);
  SyncFormatResult<platform::Bytes> readLengthPrefixed(const std::string& name, std::optional<std::uint32_t> exact = std::nullopt,
                                                       std::optional<std::uint32_t> max = std::nullopt);
  SyncFormatResult<platform::Bytes> readExact(const std::string& name, std::size_t count);
  SyncFormatResult<std::uint8_t> readByte(const std::string& name);
  SyncFormatResult<std::uint64_t> readUInt64(const std::string& name);
  // A length-prefixed field: a wrong exact length is reported before the bound.
  SyncFormatResult<platform::Bytes> readField(const std::string& name, std::optional<std::uint32_t> length,
                                              std::uint32_t bound = kSyncFieldBoundBytes) {
    return readLengthPrefixed(name, length, bound);
  }
  // The opening label field; `label` when it is another.
  SyncFormatResult<void> readLabel(std::string_view label);
  std::size_t remaining() const { return bytes_.size() - cursor_; }
  std::size_t cursor() const { return cursor_; }
  // trailing when bytes are left.
  SyncFormatResult<void> finish() const;

 private:
  platform::ByteView bytes_;
  std::size_t cursor_ = 0;
};

using SyncByteReader = SyncReader;

}  // namespace halvo
