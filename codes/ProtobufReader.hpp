#pragma once
// A minimal protocol-buffers reader: varints, fixed 32/64-bit values and length-delimited
// bytes, with every length checked against what is left.
#include <cstdint>
#include <optional>
#include <utility>
#include <variant>

#include "platform/Bytes.hpp"
#include "platform/Result.hpp"

namespace halvo {

class ProtobufReader {
 public:
  struct Failure {
    enum class Kind { badWireType, truncated, varintTooLong, badFieldNumber };
    Kind kind = Kind::truncated;
    std::int64_t wireType = 0;  // badWireType
    bool operator==(const Failure&) const = default;
    static Failure of(Kind kind) { return {kind, 0}; }
    static Failure badWire(std::int64_t type) { return {Kind::badWireType, type}; }
  };

  struct Fixed64 {
    std::uint64_t value = 0;
    bool operator==(const Fixed64&) const = default;
  };
  struct Fixed32 {
    std::uint32_t value = 0;
    bool operator==(const Fixed32&) const = default;
  };
  // varint (wire type 0), fixed64 (1), bytes (2), fixed32 (5).
  using FieldValue = std::variant<std::uint64_t, Fixed64, platform::ByteView, Fixed32>;
  using Field = std::pair<std::uint32_t, FieldValue>;

  explicit ProtobufReader(platform::ByteView bytes) : bytes_(bytes) {}

  platform::Result<std::uint64_t, Failure> readVarint();
  // Nothing at the end of the bytes.
  platform::Result<std::optional<Field>, Failure> nextField();
  platform::Result<platform::ByteView, Failure> readBytes(std::int64_t count);

  std::size_t position() const { return position_; }

 private:
  platform::ByteView bytes_;
  std::size_t position_ = 0;
};

std::string describe(const ProtobufReader::Failure& failure);

}  // namespace halvo
