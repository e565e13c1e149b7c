/*
 * Turns the bytes of a sync record into typed fields and words the errors that decoding can give.
 * SyncReader holds one cursor that its reads move forward, so fields must be read in wire order. A
 * read checks remaining() before it touches the bytes, and finish() closes a record by refusing
 * leftovers. SyncParty encodes to and from the tagged form those records carry.
 */
#include "vault/sync/SyncFormatError.hpp"

#include "vault/VaultBytes.hpp"

namespace halvo {

std::string SyncFormatError::description() const {
  switch (kind) {
    case Case::truncated: return name + " truncated";
    case Case::length:
      return name + " of " + std::to_string(found) + " bytes, expected " + std::to_string(expected);
    // The bound can't be printed, because readLengthPrefixed leaves expected at 0 for this case.
    case Case::tooLong: return name + " of " + std::to_string(found) + " bytes, over its bound";
    case Case::trailing: return std::to_string(found) + " trailing bytes";
    case Case::label: return "label is not " + name;
    case Case::value: return "bad " + name;
  }
  return {};
}

namespace {
std::unexpected<SyncFormatError> truncated(const std::string& name) {
  return std::unexpected(SyncFormatError{SyncFormatError::Case::truncated, name, 0, 0});
}
}  // namespace

SyncFormatResult<std::uint32_t> SyncReader::readU32(const std::string& name) {
  if (remaining() < 4) return truncated(name);
  std::uint32_t value = 0;
  // Big-endian: the bytes 00 00 01 02 give 258.
  for (int i = 0; i < 4; ++i) value = (value << 8) | bytes_[cursor_ + static_cast<std::size_t>(i)];
  cursor_ += 4;
  return value;
}

SyncFormatResult<std::uint8_t> SyncReader::readByte(const std::string& name) {
  if (remaining() < 1) return truncated(name);
  return bytes_[cursor_++];
}

SyncFormatResult<platform::Bytes> SyncReader::readExact(const std::string& name, std::size_t count) {
  // Comparing with remaining() keeps a huge count from wrapping cursor_ + count below.
  if (remaining() < count) return truncated(name);
  platform::Bytes out(bytes_.begin() + static_cast<std::ptrdiff_t>(cursor_),
                      bytes_.begin() + static_cast<std::ptrdiff_t>(cursor_ + count));
  cursor_ += count;
  return out;
}

SyncFormatResult<platform::Bytes> SyncReader::readLengthPrefixed(const std::string& name, std::optional<std::uint32_t> exact,
                                                                 std::optional<std::uint32_t> max) {
  // The prefix is consumed even when a later check fails, so after an error the cursor may stand
  // past it.
  auto length = readU32(name);
  if (!length) return std::unexpected(length.error());
  // Both checks run before readExact, so a wrong length is reported as such even when the bytes
  // are missing too, and nothing is copied for it.
  if (exact && *length != *exact)
    return std::unexpected(SyncFormatError{SyncFormatError::Case::length, name, *exact, *length});
  if (max && *length > *max) return std::unexpected(SyncFormatError{SyncFormatError::Case::tooLong, name, 0, *length});
  return readExact(name, *length);
}

SyncFormatResult<std::uint64_t> SyncReader::readUInt64(const std::string& name) {
  if (remaining() < 8) return truncated(name);
  std::uint64_t value = 0;
  for (int i = 0; i < 8; ++i) value = (value << 8) | bytes_[cursor_ + static_cast<std::size_t>(i)];
  cursor_ += 8;
  return value;
}

SyncFormatResult<void> SyncReader::readLabel(std::string_view label) {
  // A label field over the bound fails here as tooLong; Case::label means it was read whole but
  // differs.
  auto got = readField("label", std::nullopt, kSyncLabelBoundBytes);
  if (!got) return std::unexpected(got.error());
  if (std::string_view(reinterpret_cast<const char*>(got->data()), got->size()) != label)
    return std::unexpected(SyncFormatError{SyncFormatError::Case::label, std::string(label), 0, 0});
  return {};
}

platform::Bytes SyncParty::bytes() const {
  // The id's length isn't checked here, yet fromBytes takes back only a 16-byte one.
  if (kind == Case::recovery) return {0x02};
  platform::Bytes out{0x01};
  out.insert(out.end(), deviceId.begin(), deviceId.end());
  return out;
}

SyncFormatResult<SyncParty> SyncParty::fromBytes(platform::ByteView bytes) {
  // Sizes must match exactly: 0x02 followed by another byte is refused, not cut short.
  if (bytes.size() == 1 && bytes[0] == 0x02) return recovery();
  if (bytes.size() == 17 && bytes[0] == 0x01) return device(platform::Bytes(bytes.begin() + 1, bytes.end()));
  return std::unexpected(SyncFormatError{SyncFormatError::Case::value, "party", 0, 0});
}

std::string SyncParty::description() const {
  return kind == Case::recovery ? "the recovery key" : "device " + shortHashHex(deviceId);
}

std::string SyncProtocolRefusal::description() const {
  return (kind == Case::tampered ? "tampered: " : "update required: ") + detail;
}

SyncFormatResult<void> SyncReader::finish() const {
  if (remaining() != 0)
    return std::unexpected(SyncFormatError{SyncFormatError::Case::trailing, "", 0, static_cast<std::int64_t>(remaining())});
  return {};
}

}  // namespace halvo
