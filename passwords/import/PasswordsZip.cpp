#include "passwords/import/PasswordsZip.hpp"

#include <zlib.h>

#include <cstring>
#include <limits>

#include "platform/UnicodeText.hpp"

namespace halvo {

namespace {

using Failure = PasswordsZip::Failure;

Failure zipFailure(Failure::Case kind, std::string text = {}, std::int64_t bytes = 0) {
  Failure f;
  f.kind = kind;
  f.text = std::move(text);
  f.bytes = bytes;
  return f;
}
Failure damaged(std::string reason) { return zipFailure(Failure::Case::damaged, std::move(reason)); }

constexpr std::size_t kEndRecordBytes = 22;
constexpr std::size_t kCentralHeaderBytes = 46;
constexpr std::size_t kLocalHeaderBytes = 30;
constexpr std::size_t kLongestCommentBytes = 65'535;

std::uint32_t zipRead16(platform::ByteView b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8;
}
std::uint32_t zipRead32(platform::ByteView b, std::size_t at) { return zipRead16(b, at) | zipRead16(b, at + 2) << 16; }
bool zipSignatureAt(platform::ByteView b, std::size_t at, std::uint8_t kind, std::uint8_t next) {
  return b[at] == 0x50 && b[at + 1] == 0x4B && b[at + 2] == kind && b[at + 3] == next;
}

}  // namespace

platform::Result<std::vector<PasswordsZip::Entry>, Failure> PasswordsZip::entries(platform::ByteView archive) {
  const std::size_t length = archive.size();
  if (length < kEndRecordBytes || !zipSignatureAt(archive, 0, 0x03, 0x04)) return std::unexpected(zipFailure(Failure::Case::notAZip));
  // The end record, searched from the end back over the longest comment it may carry.
  const std::size_t lowest = length > kEndRecordBytes + kLongestCommentBytes ? length - kEndRecordBytes - kLongestCommentBytes : 0;
  std::optional<std::size_t> end;
  for (std::size_t p = length - kEndRecordBytes + 1; p-- > lowest;)
    if (zipSignatureAt(archive, p, 0x05, 0x06)) {
      end = p;
      break;
    }
  if (!end) return std::unexpected(damaged("no end of central directory"));
  const std::uint32_t count = zipRead16(archive, *end + 10);
  const std::uint32_t size = zipRead32(archive, *end + 12), offset = zipRead32(archive, *end + 16);
  constexpr std::uint32_t kAllSet = std::numeric_limits<std::uint32_t>::max();
  if (count == 0xFFFF || size == kAllSet || offset == kAllSet) return std::unexpected(zipFailure(Failure::Case::unsupported, "zip64"));
  if (std::uint64_t{offset} + size > *end) return std::unexpected(damaged("central directory out of range"));
  std::vector<Entry> out;
  std::size_t q = offset;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (q + kCentralHeaderBytes > length || !zipSignatureAt(archive, q, 0x01, 0x02)) return std::unexpected(damaged("bad central header"));
    const std::size_t n = zipRead16(archive, q + 28), m = zipRead16(archive, q + 30), k = zipRead16(archive, q + 32);
    if (q + kCentralHeaderBytes + n > length) return std::unexpected(damaged("name out of range"));
    Entry e;
    e.name = platform::withEachBadByteReplaced(platform::stringOf(archive.subspan(q + kCentralHeaderBytes, n)));
    e.method = static_cast<std::uint16_t>(zipRead16(archive, q + 10));
    e.flags = static_cast<std::uint16_t>(zipRead16(archive, q + 8));
    e.crc32 = zipRead32(archive, q + 16);
    e.compressedSize = zipRead32(archive, q + 20);
    e.uncompressedSize = zipRead32(archive, q + 24);
    e.localHeaderOffset = zipRead32(archive, q + 42);
    out.push_back(std::move(e));
    q += kCentralHeaderBytes + n + m + k;
  }
  return out;
}

platform::Result<platform::Bytes, Failure> PasswordsZip::inflate(platform::ByteView raw, std::int64_t expected) {
  if (expected <= 0) return platform::Bytes{};
  platform::Bytes out(static_cast<std::size_t>(expected), 0);
  z_stream z{};
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return std::unexpected(damaged("deflate stream"));
  // zlib counts in 32 bits: the input goes in pieces; the output is never past the 32-bit
  // sizes an entry can declare.
  std::size_t fed = 0;
  int rc = Z_OK;
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  while (rc == Z_OK && z.avail_out > 0) {
    if (z.avail_in == 0 && fed < raw.size()) {
      const std::size_t piece = std::min<std::size_t>(raw.size() - fed, std::numeric_limits<uInt>::max());
      z.next_in = const_cast<Bytef*>(raw.data() + fed);
      z.avail_in = static_cast<uInt>(piece);
      fed += piece;
    }
    rc = ::inflate(&z, Z_NO_FLUSH);
    if (rc == Z_BUF_ERROR && z.avail_in == 0 && fed == raw.size()) break;  // the input ran out
  }
  const std::size_t written = out.size() - z.avail_out;
  inflateEnd(&z);
  // What was decoded before a fault counts, as the decoder reports it; nothing is a fault.
  if (written == 0) return std::unexpected(damaged("deflate stream"));
  out.resize(written);
  return out;
}

platform::Result<platform::Bytes, Failure> PasswordsZip::readEntry(std::string_view name, platform::ByteView archive,
                                                                std::int64_t limit) {
  auto listed = entries(archive);
  if (!listed) return std::unexpected(listed.error());
  const Entry* entry = nullptr;
  for (const Entry& e : *listed)
    if (e.name == name) {
      entry = &e;
      break;
    }
  if (!entry) return std::unexpected(zipFailure(Failure::Case::missing, std::string(name)));
  if (entry->flags & 1u) return std::unexpected(zipFailure(Failure::Case::unsupported, "encrypted entry"));
  if (entry->uncompressedSize > limit) return std::unexpected(zipFailure(Failure::Case::tooLarge, {}, entry->uncompressedSize));
  const auto h = static_cast<std::size_t>(entry->localHeaderOffset);
  if (h + kLocalHeaderBytes > archive.size() || !zipSignatureAt(archive, h, 0x03, 0x04)) return std::unexpected(damaged("bad local header"));
  const std::size_t start = h + kLocalHeaderBytes + zipRead16(archive, h + 26) + zipRead16(archive, h + 28);
  if (start + static_cast<std::size_t>(entry->compressedSize) > archive.size()) return std::unexpected(damaged("entry out of range"));
  const platform::ByteView data = archive.subspan(start, static_cast<std::size_t>(entry->compressedSize));
  platform::Bytes out;
  if (entry->method == 8) {
    auto inflated = inflate(data, entry->uncompressedSize);
    if (!inflated) return std::unexpected(inflated.error());
    if (static_cast<std::int64_t>(inflated->size()) != entry->uncompressedSize) return std::unexpected(damaged("inflated size mismatch"));
    out = std::move(*inflated);
  } else if (entry->method == 0) {
    if (static_cast<std::int64_t>(data.size()) != entry->uncompressedSize) return std::unexpected(damaged("stored size mismatch"));
    out.assign(data.begin(), data.end());
  } else {
    return std::unexpected(zipFailure(Failure::Case::unsupported, "method " + std::to_string(entry->method)));
  }
  // The archive's own check of the contents: a byte changed in the file would otherwise be
  // imported as a login's text without a word.
  if (crc32(0, out.data(), static_cast<uInt>(out.size())) != entry->crc32) return std::unexpected(damaged("checksum mismatch"));
  return out;
}

}  // namespace halvo
