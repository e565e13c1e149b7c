#pragma once
// The small texts the codes sync screens and their model share: a typed recovery key's
// normal form and its seven groups, the short hash that stands for an id in log texts,
// and the reading of an id handed back by a screen.
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Bytes.hpp"
#include "platform/Result.hpp"
#include "vault/RecoveryKey.hpp"

namespace halvo {

// Blanks, hyphens and no-break spaces dropped, a-z upper-cased, O read as 0 and I and L as
// 1; every other character (accented letters too) kept as typed, and a byte that starts
// no well-formed UTF-8 sequence read as U+FFFD.
std::string normalizedRecoveryKeyText(std::string_view typed);
// The normal form in groups of four characters, the seventh holding the rest.
std::array<std::string, 7> recoveryKeyGroups(std::string_view typed);
// A typed key through its normal form into the key format's reader.
platform::Result<RecoveryKey, RecoveryKey::ParseError> parseTypedRecoveryKey(std::string_view typed);

// 32 hex digits: the 8-hex SHA-256 prefix of their 16 bytes; any other text: the FNV-1a tag.
std::string codesSyncLogHash(std::string_view id);

// An id a screen hands back (a Mac, a request): exactly 16 bytes of hex, else none.
std::optional<platform::Bytes> codesSyncScreenId(std::string_view text);

}  // namespace halvo
