/*
 * Decodes base64 in three degrees of strictness that share one last step. The two outer readers
 * filter or check the text, then hand it to base64AllowingSpareBits, which zeroes the unused bits
 * of the last character so that the strict platform codec takes it.
 */
#include "codes/ImportBase64.hpp"

#include "platform/crypto/Base64.hpp"

namespace halvo {

namespace {
constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}

std::optional<platform::Bytes> base64AllowingSpareBits(std::string text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t pad = 0;
  while (pad < text.size() && pad < 3 && text[text.size() - 1 - pad] == '=') ++pad;
  if ((pad == 1 || pad == 2) && text.size() > pad) {
    char& last = text[text.size() - 1 - pad];
    std::size_t v = alphabet.find(last);
    if (v == std::string_view::npos) return std::nullopt;
    // Three characters carry 18 bits for two bytes, two carry 12 for one, leaving 2 or 4 spare.
    // "QR==" ends in R, 17; clearing four bits gives 16, so "QQ==" is decoded.
    std::size_t unused = pad == 1 ? 2 : 4;
    last = alphabet[v & ~((std::size_t{1} << unused) - 1)];
  }
  return platform::base64Decode(text);
}

std::optional<platform::Bytes> base64IgnoringOtherCharacters(std::string_view input) {
  std::string text;
  for (char c : input)
    if (alphabet.find(c) != std::string_view::npos) text.push_back(c);
  // One leftover character holds six bits, too few for a byte.
  if (text.size() % 4 == 1) return std::nullopt;
  while (text.size() % 4 != 0) text.push_back('=');
  return base64AllowingSpareBits(std::move(text));
}

std::optional<platform::Bytes> strictBase64(std::string_view text) {
  if (text.empty() || text.front() == '=' || text.size() % 4 != 0) return std::nullopt;
  std::size_t firstPad = text.find('=');
  if (firstPad != std::string_view::npos) {
    if (text.size() - firstPad > 2) return std::nullopt;
    if (text.find_first_not_of('=', firstPad) != std::string_view::npos) return std::nullopt;
  }
  for (char c : text.substr(0, firstPad))
    if (alphabet.find(c) == std::string_view::npos) return std::nullopt;
  return base64AllowingSpareBits(std::string(text));
}

}  // namespace halvo
