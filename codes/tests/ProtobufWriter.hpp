#pragma once
// Builds protocol-buffers messages for fixtures, from the wire format's own rules.
#include <cstdint>
#include <string>

#include "platform/Bytes.hpp"
#include "platform/crypto/Base64.hpp"

namespace halvo::testing {

struct ProtobufWriter {
  platform::Bytes bytes;

  ProtobufWriter& varint(std::uint64_t v) {
    do {
      std::uint8_t b = v & 0x7f;
      v >>= 7;
      bytes.push_back(static_cast<std::uint8_t>(b | (v ? 0x80 : 0)));
    } while (v);
    return *this;
  }
  ProtobufWriter& key(std::uint32_t field, int wire) { return varint((std::uint64_t{field} << 3) | wire); }
  ProtobufWriter& uint(std::uint32_t field, std::uint64_t v) { return key(field, 0).varint(v); }
  ProtobufWriter& data(std::uint32_t field, const platform::Bytes& b) {
    key(field, 2).varint(b.size());
    bytes.insert(bytes.end(), b.begin(), b.end());
    return *this;
  }
  ProtobufWriter& text(std::uint32_t field, const std::string& s) { return data(field, platform::bytesOf(s)); }
};

// One code of a Google Authenticator export.
inline platform::Bytes googleCode(const platform::Bytes& secret, const std::string& label, const std::string& issuer,
                                  std::uint64_t algorithm = 1, std::uint64_t digits = 1, std::uint64_t type = 2,
                                  std::uint64_t counter = 0) {
  ProtobufWriter w;
  w.data(1, secret).text(2, label);
  if (!issuer.empty()) w.text(3, issuer);
  w.uint(4, algorithm).uint(5, digits).uint(6, type);
  if (counter) w.uint(7, counter);
  return w.bytes;
}

inline platform::Bytes googlePayload(const std::vector<platform::Bytes>& codes, std::uint64_t size,
                                     std::uint64_t index, std::uint64_t batchId) {
  ProtobufWriter w;
  for (const auto& c : codes) w.data(1, c);
  w.uint(2, 1).uint(3, size).uint(4, index).uint(5, batchId);
  return w.bytes;
}

inline std::string googleLink(const platform::Bytes& payload) {
  std::string b64 = platform::base64Encode(payload);
  std::string escaped;
  for (char c : b64) {
    if (c == '+') escaped += "%2B";
    else if (c == '/') escaped += "%2F";
    else if (c == '=') escaped += "%3D";
    else escaped += c;
  }
  return "otpauth-migration://offline?data=" + escaped;
}

}  // namespace halvo::testing
