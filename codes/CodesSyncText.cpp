#include "codes/CodesSyncText.hpp"

#include <cstdint>

#include "codes/CodesMath.hpp"
#include "vault/VaultBytes.hpp"

namespace halvo {

namespace {

// The length of the UTF-8 sequence that starts at s[i], one for a byte that starts none:
// a damaged byte is one character kept as it came.
std::size_t sequenceLength(std::string_view s, std::size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
  if (i + n > s.size()) return 1;
  for (std::size_t k = 1; k < n; ++k)
    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 1;
  return n;
}

}  // namespace

std::string normalizedRecoveryKeyText(std::string_view typed) {
  std::string out;
  out.reserve(typed.size());
  for (std::size_t i = 0; i < typed.size();) {
    const std::size_t n = sequenceLength(typed, i);
    const std::string_view ch = typed.substr(i, n);
    i += n;
    if (ch == "\t" || ch == "\n" || ch == "\r" || ch == " " || ch == "-" || ch == "\xC2\xA0") continue;
    if (n == 1) {
      char c = ch[0];
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      if (c == 'O') c = '0';
      if (c == 'I' || c == 'L') c = '1';
      out.push_back(c);
    } else {
      out.append(ch);
    }
  }
  return out;
}

std::array<std::string, 7> recoveryKeyGroups(std::string_view typed) {
  const std::string normal = normalizedRecoveryKeyText(typed);
  std::array<std::string, 7> groups;
  std::size_t character = 0;
  for (std::size_t i = 0; i < normal.size(); ++character) {
    const std::size_t n = sequenceLength(normal, i);
    groups[std::min<std::size_t>(character / 4, 6)].append(normal, i, n);
    i += n;
  }
  return groups;
}

platform::Result<RecoveryKey, RecoveryKey::ParseError> parseTypedRecoveryKey(std::string_view typed) {
  return RecoveryKey::parse(normalizedRecoveryKeyText(typed));
}

std::string codesSyncLogHash(std::string_view id) {
  if (auto bytes = codesSyncScreenId(id)) return shortHashHex(*bytes);
  return CodesMath::shortHash(id);
}

std::optional<platform::Bytes> codesSyncScreenId(std::string_view text) {
  if (text.size() != 32) return std::nullopt;
  auto bytes = dataFromHex(text);
  if (!bytes || bytes->size() != 16) return std::nullopt;
  return bytes;
}

}  // namespace halvo
