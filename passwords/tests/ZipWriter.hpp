/*
 * Writes local headers and bodies into one buffer and central headers into a second, then appends
 * the second and an end record to the first. Two buffers are needed because the directory follows
 * all the bodies yet is built entry by entry. Numbers go through put16 and put32, and bodies with
 * method 8 through rawDeflate. Sizes and flags are written as told, so headers can contradict the
 * data.
 */
#pragma once
// Small ZIP archives built in memory for the readers' tests, stored or deflated, with
// the knobs the damaged cases need.
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Bytes.hpp"

namespace halvo::testing {

// Tests fill this by position, as in {"export.data", "short", 8, 0, 9}, so the order of the fields
// matters.
struct ZipEntry {
  std::string name;
  std::string data;
  // Any other value is written to the headers as it is, over a body left uncompressed.
  std::uint16_t method = 8;  // 0 stored, 8 deflated
  std::uint16_t flags = 0;
  std::int64_t declaredSize = -1;  // -1: the data's size
};

// Low byte first, as ZIP wants; bits above the sixteenth are dropped.
inline void put16(platform::Bytes& b, std::uint32_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
// The low half goes first, so 0x04034b50 comes out as 50 4B 03 04.
inline void put32(platform::Bytes& b, std::uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}

inline platform::Bytes rawDeflate(const std::string& data) {
  z_stream z{};
  // The negative window bits make zlib leave out its own header and trailer, since a ZIP entry
  // holds the bare DEFLATE stream.
  deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  // deflateBound leaves room for the whole stream, so the single Z_FINISH call can complete it.
  platform::Bytes out(deflateBound(&z, data.size()) + 16);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

inline platform::Bytes zipArchive(const std::vector<ZipEntry>& entries, const std::string& comment = {}) {
  platform::Bytes out, central;
  for (const auto& e : entries) {
    // Taken over the plain data, not the compressed body, as the format defines it.
    auto crc = static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(e.data.data()),
                                               static_cast<uInt>(e.data.size())));
    platform::Bytes body = e.method == 8 ? rawDeflate(e.data) : platform::Bytes(e.data.begin(), e.data.end());
    // Changes only the uncompressed size field; the compressed size stays that of the real body.
    auto size = static_cast<std::uint32_t>(e.declaredSize >= 0 ? e.declaredSize : static_cast<std::int64_t>(e.data.size()));
    // Taken before the local header is written, because the central header must point at its first
    // byte.
    auto offset = static_cast<std::uint32_t>(out.size());
    put32(out, 0x04034b50);
    put16(out, 20);
    put16(out, e.flags);
    put16(out, e.method);
    put16(out, 0);
    put16(out, 0);
    put32(out, crc);
    put32(out, static_cast<std::uint32_t>(body.size()));
    put32(out, size);
    put16(out, static_cast<std::uint32_t>(e.name.size()));
    put16(out, 0);
    out.insert(out.end(), e.name.begin(), e.name.end());
    out.insert(out.end(), body.begin(), body.end());
    put32(central, 0x02014b50);
    put16(central, 20);
    put16(central, 20);
    put16(central, e.flags);
    put16(central, e.method);
    put16(central, 0);
    put16(central, 0);
    put32(central, crc);
    put32(central, static_cast<std::uint32_t>(body.size()));
    put32(central, size);
    put16(central, static_cast<std::uint32_t>(e.name.size()));
    put16(central, 0);
    put16(central, 0);
    put16(central, 0);
    put16(central, 0);
    put32(central, 0);
    put32(central, offset);
    central.insert(central.end(), e.name.begin(), e.name.end());
  }
  auto centralOffset = static_cast<std::uint32_t>(out.size());
  out.insert(out.end(), central.begin(), central.end());
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  put16(out, static_cast<std::uint32_t>(entries.size()));
  put16(out, static_cast<std::uint32_t>(entries.size()));
  put32(out, static_cast<std::uint32_t>(central.size()));
  put32(out, centralOffset);
  // The length field has 16 bits, so a comment may have at most 65535 bytes.
  put16(out, static_cast<std::uint32_t>(comment.size()));
  out.insert(out.end(), comment.begin(), comment.end());
  return out;
}

}  // namespace halvo::testing
