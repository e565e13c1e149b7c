#include "codes/CodesSyncText.hpp"

#include <algorithm>
#include <cstdint>

#include "codes/CodesMath.hpp"
#include "platform/UnicodeText.hpp"
#include "vault/VaultBytes.hpp"

namespace halvo {

namespace {

// The length of the well-formed UTF-8 sequence that starts at s[i], 0 for a byte that
// starts none. Such a byte reads as U+FFFD, as a decoder would: kept raw, two stray bytes
// could meet once a blank between them is dropped and read differently a second time.
std::size_t sequenceLength(std::string_view s, std::size_t i) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data()) + i;
  return *p < 0x80 ? 1 : platform::wellFormedUTF8SequenceLength(p, s.size() - i);
}

}  // namespace

std::string normalizedRecoveryKeyText(std::string_view typed) {
  const std::string text = platform::withEachBadByteReplaced(typed);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = sequenceLength(text, i);
    const std::string_view ch = std::string_view(text).substr(i, n);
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
  // By user-perceived character: a letter with its accent or a joined emoji stays in one box.
  std::size_t character = 0;
  for (std::string_view c : platform::characters(normal)) groups[std::min<std::size_t>(character++ / 4, 6)].append(c);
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
