#pragma once
// Pure conversions between the vault's stored code items and the codes feature's values.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "codes/CodesFailure.hpp"
#include "codes/OTPCode.hpp"
#include "platform/Bytes.hpp"
#include "vault/VaultItemPlaintext.hpp"

namespace halvo {

// An issuer of only white space shows the account in its place.
std::pair<std::string, std::string> displayLabels(const std::string& issuer, const std::string& account);

// The code a stored item makes, or none when it breaks a bound of a code.
std::optional<OTPCode> otpCode(const VaultOTPItem& item);

// What the add flow hands over: a pasted or scanned setup link, or a typed entry.
enum class CodesItemKind { totp, hotp, steam };
struct CodesManualEntry {
  enum class Algorithm { sha1, sha256, sha512 };
  std::string issuer, account, secret;
  CodesItemKind kind = CodesItemKind::totp;
  std::int64_t digits = 6;
  std::int64_t period = 30;
  Algorithm algorithm = Algorithm::sha1;
};
struct CodesDraft {
  std::variant<std::string, CodesManualEntry> value;  // the link text, or the entry
  static CodesDraft link(std::string text) { return {std::move(text)}; }
  static CodesDraft manual(CodesManualEntry entry) { return {std::move(entry)}; }
};

// The code of a draft and where it came from, or the failure the person sees; checks run
// blank name, then setup key, then the bounds of the kind.
std::expected<std::pair<OTPCode, VaultOrigin>, CodesFailure> otpCodeFromDraft(const CodesDraft& draft);

// What the store is handed to keep a code.
VaultOTPDraft vaultDraft(const OTPCode& code, VaultOrigin via);

}  // namespace halvo
