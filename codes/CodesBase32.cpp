#include "codes/CodesBase32.hpp"

#include "platform/crypto/Base32.hpp"
#include "platform/Result.hpp"

namespace halvo::CodesBase32 {

namespace {

constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

int valueOf(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a';
  if (c >= '2' && c <= '7') return c - '2' + 26;
  return -1;
}

}  // namespace

std::string describe(const Failure& failure) {
  switch (failure.kind) {
    case Failure::Kind::invalidCharacter:
      return "invalid character at " + std::to_string(failure.value);
    case Failure::Kind::badLength:
      return "bad length " + std::to_string(failure.value);
    case Failure::Kind::empty:
      return "empty";
  }
  return "empty";
}

platform::Result<platform::Bytes, Failure> decode(std::string_view text) {
  if (text.size() > maxTextBytes) {
    return std::unexpected(Failure::badLength(static_cast<std::int64_t>(text.size() * 5 / 8)));
  }
  std::string cleaned;
  cleaned.reserve(text.size());
  for (char c : text) {
    if (c != ' ' && c != '-') cleaned.push_back(c);
  }
  while (!cleaned.empty() && cleaned.back() == '=') cleaned.pop_back();
  if (cleaned.empty()) return std::unexpected(Failure::empty());

  // Validate and upper-case here, so the positions and the lenient rules are ours;
  // the strict codec does the bit work once the text is canonical.
  for (std::size_t i = 0; i < cleaned.size(); ++i) {
    int v = valueOf(static_cast<unsigned char>(cleaned[i]));
    if (v < 0) return std::unexpected(Failure::invalidCharacter(static_cast<std::int64_t>(i)));
    cleaned[i] = alphabet[static_cast<std::size_t>(v)];
  }
  const std::size_t byteCount = cleaned.size() * 5 / 8;
  if (byteCount == 0 || byteCount > maxSecretBytes) {
    return std::unexpected(Failure::badLength(static_cast<std::int64_t>(byteCount)));
  }
  // Characters past the last whole byte carry only leftover bits: drop them, and clear the
  // leftover bits of the last character kept, which the strict codec would refuse.
  const std::size_t used = (byteCount * 8 + 4) / 5;
  cleaned.resize(used);
  const std::size_t spare = used * 5 - byteCount * 8;
  int last = valueOf(static_cast<unsigned char>(cleaned.back()));
  cleaned.back() = alphabet[static_cast<std::size_t>(last & ~((1 << spare) - 1))];
  auto bytes = platform::base32Decode(cleaned, platform::Base32Padding::unpadded);
  if (!bytes) return std::unexpected(Failure::badLength(static_cast<std::int64_t>(byteCount)));
  return std::move(*bytes);
}

std::string encode(platform::ByteView bytes) {
  return platform::base32Encode(bytes, platform::Base32Padding::unpadded);
}

}  // namespace halvo::CodesBase32
