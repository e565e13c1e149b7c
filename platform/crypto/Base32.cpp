/*
 * Converts between bytes and Base32 text through a small bit accumulator: the encoder shifts in 8
 * bits and takes out 5, the strict decoder shifts in 5 and takes out 8. The lenient reader decodes
 * nothing itself. It rewrites typed text into the one spelling the strict decoder accepts and
 * hands it over, and both judge characters by the same lookup.
 */
#include "platform/crypto/Base32.hpp"

#include "platform/CannotHappen.hpp"

namespace halvo::platform {

namespace {

constexpr std::string_view kBase32Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

int valueOf(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= '2' && c <= '7') return c - '2' + 26;
  return -1;
}

// Characters in a final group of 8 that carry data, by the number of bytes in it.
constexpr int charactersFor[6] = {0, 2, 4, 5, 7, 8};

}  // namespace

std::string base32Encode(ByteView bytes, Base32Padding padding) {
  std::string out;
  out.reserve((bytes.size() + 4) / 5 * 8);
  std::uint32_t acc = 0;
  int bits = 0;
  for (std::uint8_t b : bytes) {
    acc = acc << 8 | b;
    bits += 8;
    while (bits >= 5) {
      bits -= 5;
      out.push_back(kBase32Alphabet[acc >> bits & 31]);
    }
    // Only bits not yet written stay, at most 4, so acc never holds more than 12 bits.
    acc &= (1u << bits) - 1;
  }
  // The leftover bits become the high end of a last character, with zeros below. The single byte
  // 0xFF writes 31 ('7'), leaves the bits 111, and these give 11100 = 28 ('4').
  if (bits > 0) out.push_back(kBase32Alphabet[acc << (5 - bits) & 31]);
  if (padding == Base32Padding::padded)
    while (out.size() % 8 != 0) out.push_back('=');
  return out;
}

std::optional<Bytes> base32Decode(std::string_view text, Base32Padding padding) {
  std::size_t dataLength = text.size();
  if (padding == Base32Padding::padded) {
    if (text.size() % 8 != 0) return std::nullopt;
    while (dataLength > 0 && text[dataLength - 1] == '=') --dataLength;
    // The padding must be exactly what the data length calls for.
    if (text.size() - dataLength >= 8) return std::nullopt;
  }
  // In padded text fewer than 8 "=" were stripped from a multiple of 8, so a valid tail also
  // proves their count. Unpadded text keeps its "=", which valueOf then refuses.
  const std::size_t tail = dataLength % 8;
  bool tailValid = false;
  // Tails of 1, 3 and 6 match no entry: 3 characters carry 15 bits, one byte and 7 spare, so the
  // third would be superfluous.
  for (int c : charactersFor) tailValid = tailValid || static_cast<std::size_t>(c) == tail;
  if (!tailValid) return std::nullopt;

  Bytes out;
  out.reserve(dataLength * 5 / 8);
  std::uint32_t acc = 0;
  int bits = 0;
  for (std::size_t i = 0; i < dataLength; ++i) {
    int v = valueOf(text[i]);
    if (v < 0) return std::nullopt;
    acc = acc << 5 | static_cast<std::uint32_t>(v);
    bits += 5;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>(acc >> bits));
      // The check after the loop relies on this: acc must hold nothing but the unused bits by
      // then.
      acc &= (1u << bits) - 1;
    }
  }
  if (acc != 0) return std::nullopt;  // unused low bits must be zero
  return out;
}

std::string describe(const Base32LenientFailure& failure) {
  using Kind = Base32LenientFailure::Kind;
  switch (failure.kind) {
    case Kind::invalidCharacter: return "invalid character at " + std::to_string(failure.value);
    case Kind::badLength: return "bad length " + std::to_string(failure.value);
    case Kind::empty: return "empty";
  }
  return "empty";
}

Result<Bytes, Base32LenientFailure> base32DecodeLenient(std::string_view text) {
  using Failure = Base32LenientFailure;
  // Tested before anything is copied. The count reported comes from the raw length, separators
  // included: 4097 characters give 4097 * 5 / 8 = 2560.
  if (text.size() > kMaxLenientBase32TextBytes)
    return std::unexpected(Failure::badLength(static_cast<std::int64_t>(text.size() * 5 / 8)));
  std::string cleaned;
  cleaned.reserve(text.size());
  for (char c : text)
    if (c != ' ' && c != '-') cleaned.push_back(c);
  while (!cleaned.empty() && cleaned.back() == '=') cleaned.pop_back();
  // Text made up of nothing but spaces, dashes and "=" ends here too.
  if (cleaned.empty()) return std::unexpected(Failure::empty());

  for (std::size_t i = 0; i < cleaned.size(); ++i) {
    char c = cleaned[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (valueOf(c) < 0) return std::unexpected(Failure::invalidCharacter(static_cast<std::int64_t>(i)));
    cleaned[i] = c;
  }
  const std::size_t byteCount = cleaned.size() * 5 / 8;
  // A lone character gives 5 / 8 = 0 bytes and is refused as a bad length, not as empty.
  if (byteCount == 0 || byteCount > kMaxLenientBase32Bytes)
    return std::unexpected(Failure::badLength(static_cast<std::int64_t>(byteCount)));
  // Characters past the last whole byte carry only leftover bits: drop them, and clear the
  // leftover bits of the last character kept, which the strict decoder would refuse.
  const std::size_t used = (byteCount * 8 + 4) / 5;
  cleaned.resize(used);
  // For three characters, 15 bits, byteCount is 1, used is (8 + 4) / 5 = 2 and spare is 10 - 8 =
  // 2: the third character goes and the second loses its low two bits.
  const std::size_t spare = used * 5 - byteCount * 8;
  const int last = valueOf(cleaned.back());
  cleaned.back() = kBase32Alphabet[static_cast<std::size_t>(last & ~((1 << spare) - 1))];
  auto bytes = base32Decode(cleaned, Base32Padding::unpadded);
  // The text now has alphabet characters only, a valid tail and zero spare bits, so a refusal
  // would mean that the cleaning and the strict decoder disagree.
  if (!bytes) cannotHappen("base32DecodeLenient: the cleaned text did not decode");
  return std::move(*bytes);
}

}  // namespace halvo::platform
