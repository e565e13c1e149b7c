#pragma once
// Small makers shared by the tests that compare a quick reader with the general one.
#include <random>
#include <span>
#include <string>

#include "platform/Bytes.hpp"
#include "platform/crypto/Hash.hpp"
#include "vault/VaultCacheFile.hpp"

namespace halvo {

// One random cut, insert (of one of `inserts`) or changed byte in a non-empty text.
inline void damageText(std::string& text, std::mt19937& random, std::span<const std::string> inserts) {
  std::size_t at = random() % text.size();
  switch (random() % 3) {
    case 0: text.erase(at, 1 + random() % 3); break;
    case 1: text.insert(at, inserts[random() % inserts.size()]); break;
    case 2: text[at] = static_cast<char>(random() % 128); break;
  }
}

// A cache file around the body, with the body's right checksum.
inline platform::Bytes cacheFileWithBody(const std::string& body) {
  platform::Bytes out = VaultCacheFile::magic();
  platform::Bytes digest = platform::sha256(platform::bytesOf(body));
  out.insert(out.end(), digest.begin(), digest.end());
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

}  // namespace halvo
