/*
 * Walks a protocol-buffers message front to back without copying. nextField reads a key, splits it
 * into field number and wire type, and uses readVarint or readBytes for the value, all moving the
 * shared position_. The position isn't rewound after a failure, so reading should stop there.
 */
#include "codes/ProtobufReader.hpp"
#include "platform/Result.hpp"

#include <string>

namespace halvo {

using F = ProtobufReader::Failure;

// Seven bits per byte, lowest group first: AC 02 gives 0x2C + (2 << 7) = 300.
platform::Result<std::uint64_t, F> ProtobufReader::readVarint() {
  std::uint64_t value = 0;
  for (int i = 0; i < 10; ++i) {
    if (position_ >= bytes_.size()) return std::unexpected(F::of(F::Kind::truncated));
    std::uint8_t b = bytes_[position_++];
    // The tenth byte is shifted by 63, so only its lowest bit fits into 64 bits.
    if (i == 9 && b > 1) return std::unexpected(F::of(F::Kind::varintTooLong));
    value |= static_cast<std::uint64_t>(b & 0x7f) << (7 * i);
    if (b < 0x80) return value;
  }
  return std::unexpected(F::of(F::Kind::varintTooLong));
}

platform::Result<platform::ByteView, F> ProtobufReader::readBytes(std::int64_t count) {
  // position_ never passes size(), so the subtraction can't wrap. The returned view borrows the
  // reader's bytes.
  if (count < 0 || static_cast<std::uint64_t>(count) > bytes_.size() - position_)
    return std::unexpected(F::of(F::Kind::truncated));
  auto out = bytes_.subspan(position_, static_cast<std::size_t>(count));
  position_ += static_cast<std::size_t>(count);
  return out;
}

platform::Result<std::optional<ProtobufReader::Field>, F> ProtobufReader::nextField() {
  if (position_ >= bytes_.size()) return std::optional<Field>();
  auto key = readVarint();
  if (!key) return std::unexpected(key.error());
  // A key below 8 means field number 0, which is not valid. Key 0x12 is field 2 with wire type 2.
  if (*key < 8 || *key > 4294967295ULL) return std::unexpected(F::of(F::Kind::badFieldNumber));
  auto number = static_cast<std::uint32_t>(*key >> 3);
  auto wire = static_cast<int>(*key & 7);
  auto fixed = [&](std::size_t size) -> platform::Result<std::uint64_t, F> {
    auto b = readBytes(static_cast<std::int64_t>(size));
    if (!b) return std::unexpected(b.error());
    std::uint64_t v = 0;
    // Fixed values are little-endian, so the bytes are folded in from the last to the first.
    for (std::size_t i = size; i-- > 0;) v = (v << 8) | (*b)[i];
    return v;
  };
  switch (wire) {
    case 0: {
      auto v = readVarint();
      if (!v) return std::unexpected(v.error());
      return Field{number, *v};
    }
    case 1: {
      auto v = fixed(8);
      if (!v) return std::unexpected(v.error());
      return Field{number, Fixed64{*v}};
    }
    case 2: {
      auto length = readVarint();
      if (!length) return std::unexpected(length.error());
      // Compared while still unsigned, since a huge length would turn negative in the cast below.
      if (*length > bytes_.size() - position_) return std::unexpected(F::of(F::Kind::truncated));
      auto b = readBytes(static_cast<std::int64_t>(*length));
      if (!b) return std::unexpected(b.error());
      return Field{number, *b};
    }
    case 5: {
      auto v = fixed(4);
      if (!v) return std::unexpected(v.error());
      return Field{number, Fixed32{static_cast<std::uint32_t>(*v)}};
    }
    default:
      return std::unexpected(F::badWire(wire));
  }
}

std::string describe(const ProtobufReader::Failure& f) {
  switch (f.kind) {
    case F::Kind::badWireType: return "bad wire type " + std::to_string(f.wireType);
    case F::Kind::truncated: return "truncated";
    case F::Kind::varintTooLong: return "varint too long";
    case F::Kind::badFieldNumber: return "bad field number";
  }
  return "truncated";
}

}  // namespace halvo
