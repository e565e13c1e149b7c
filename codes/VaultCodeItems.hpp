#pragma once
// Pure conversions between the vault's stored code items and the codes feature's values.
#include <array>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "codes/CodesFailure.hpp"
#include "codes/CodesFailureMapping.hpp"
#include "codes/HalvoBackup.hpp"
#include "codes/OTPCode.hpp"
#include "platform/Bytes.hpp"
#include "vault/VaultItemPlaintext.hpp"
#include "vault/VaultLocalItem.hpp"
#include "platform/Result.hpp"

namespace halvo {

// An issuer of only white space shows the account in its place.
std::pair<std::string, std::string> displayLabels(const std::string& issuer, const std::string& account);

// The code a stored item makes, or none when it breaks a bound of a code.
std::optional<OTPCode> otpCode(const VaultOTPItem& item);

enum class CodesItemKind { totp, hotp, steam };
inline constexpr std::array kAllCodesItemKinds{CodesItemKind::totp, CodesItemKind::hotp, CodesItemKind::steam};
// The kind's raw value, the vault schema's kind name ("totp", "hotp", "steam"), and back;
// only the exact text makes a kind.
std::string_view toString(CodesItemKind kind);
std::optional<CodesItemKind> codesItemKindFromString(std::string_view text);

// One stored row as the code lists show it; a row that is no readable code shows as a
// placeholder with its problem.
struct CodesItem {
  enum class Problem { damaged, newerSchema };
  std::string id;  // the row id as lower-case hex
  std::string issuer, account;
  CodesItemKind kind = CodesItemKind::totp;
  std::int64_t digits = 6;
  std::optional<std::int64_t> period = 30;
  bool pinned = false;
  std::chrono::system_clock::time_point addedAt{};
  std::optional<std::chrono::system_clock::time_point> trashedAt;
  std::optional<Problem> problem;
  std::optional<int> mark;  // the colour mark 0-9; only the codes model sets one
  bool operator==(const CodesItem&) const = default;

  static CodesItem of(const VaultLocalItem& row);
};

// Logins and cloud keys (also unknown rows that name those types) are left out.
std::vector<CodesItem> codesItems(const std::vector<VaultLocalItem>& rows);

// The file kind named in import log lines: the lower-cased extension of a file, "other"
// for a long or non-alphanumeric one, empty for anything but a file.
std::string importFileKind(CodesImportSourceKind source, const std::filesystem::path& file);

// Stored items paired in order with the codes read from them, for a backup.
std::vector<HalvoBackup::Item> backupItems(const std::vector<VaultOTPItem>& items, const std::vector<OTPCode>& codes);

// What the add flow hands over: a pasted or scanned setup link, or a typed entry.
struct CodesManualEntry {
  enum class Algorithm { sha1, sha256, sha512 };
  std::string issuer, account, secret;
  CodesItemKind kind = CodesItemKind::totp;
  std::int64_t digits = 6;
  std::int64_t period = 30;
  Algorithm algorithm = Algorithm::sha1;
  bool operator==(const CodesManualEntry&) const = default;
};
inline constexpr std::array kAllManualEntryAlgorithms{CodesManualEntry::Algorithm::sha1, CodesManualEntry::Algorithm::sha256,
                                                     CodesManualEntry::Algorithm::sha512};
// "SHA-1", "SHA-256", "SHA-512", and back from exactly those texts.
std::string_view toString(CodesManualEntry::Algorithm algorithm);
std::optional<CodesManualEntry::Algorithm> manualEntryAlgorithmFromString(std::string_view text);

struct CodesDraft {
  std::variant<std::string, CodesManualEntry> value;  // the link text, or the entry
  static CodesDraft link(std::string text) { return {std::move(text)}; }
  static CodesDraft manual(CodesManualEntry entry) { return {std::move(entry)}; }
  bool operator==(const CodesDraft&) const = default;
};

// The code of a draft and where it came from, or the failure the person sees; checks run
// blank name, then setup key, then the bounds of the kind.
platform::Result<std::pair<OTPCode, VaultOrigin>, CodesFailure> otpCodeFromDraft(const CodesDraft& draft);

// What the store is handed to keep a code.
VaultOTPDraft vaultDraft(const OTPCode& code, VaultOrigin via);

}  // namespace halvo
