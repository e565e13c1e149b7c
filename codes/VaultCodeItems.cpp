#include "codes/VaultCodeItems.hpp"

#include <cctype>
#include <tuple>

#include "codes/CodesBase32.hpp"
#include "codes/CodesFailureMapping.hpp"
#include "codes/OTPAuthURI.hpp"
#include "vault/VaultBytes.hpp"
#include "platform/EnumText.hpp"
#include "platform/Result.hpp"
#include "platform/UnicodeText.hpp"

namespace halvo {

std::string_view toString(CodesItemKind kind) {
  switch (kind) {
    case CodesItemKind::totp: return "totp";
    case CodesItemKind::hotp: return "hotp";
    case CodesItemKind::steam: return "steam";
  }
  return "totp";
}

std::string_view toString(CodesManualEntry::Algorithm algorithm) {
  using A = CodesManualEntry::Algorithm;
  switch (algorithm) {
    case A::sha1: return "SHA-1";
    case A::sha256: return "SHA-256";
    case A::sha512: return "SHA-512";
  }
  return "SHA-1";
}

std::optional<CodesItemKind> codesItemKindFromString(std::string_view text) {
  return platform::enumFromText(text, kAllCodesItemKinds, [](CodesItemKind k) { return toString(k); });
}

std::optional<CodesManualEntry::Algorithm> manualEntryAlgorithmFromString(std::string_view text) {
  return platform::enumFromText(text, kAllManualEntryAlgorithms,
                                [](CodesManualEntry::Algorithm a) { return toString(a); });
}

namespace {

using CodesBase32::maxSecretBytes;

OTPAlgorithm toOTP(VaultOTPAlgorithm a) {
  switch (a) {
    case VaultOTPAlgorithm::sha1: return OTPAlgorithm::sha1;
    case VaultOTPAlgorithm::sha256: return OTPAlgorithm::sha256;
    case VaultOTPAlgorithm::sha512: return OTPAlgorithm::sha512;
  }
  return OTPAlgorithm::sha1;
}

VaultOTPAlgorithm toVault(OTPAlgorithm a) {
  switch (a) {
    case OTPAlgorithm::sha1: return VaultOTPAlgorithm::sha1;
    case OTPAlgorithm::sha256: return VaultOTPAlgorithm::sha256;
    case OTPAlgorithm::sha512: return VaultOTPAlgorithm::sha512;
  }
  return VaultOTPAlgorithm::sha1;
}

VaultOTPKind toVault(OTPKind k) {
  switch (k) {
    case OTPKind::totp: return VaultOTPKind::totp;
    case OTPKind::hotp: return VaultOTPKind::hotp;
    case OTPKind::steam: return VaultOTPKind::steam;
  }
  return VaultOTPKind::totp;
}

bool digitsInRange(std::int64_t d) { return d >= 4 && d <= 10; }

}  // namespace

std::pair<std::string, std::string> displayLabels(const std::string& issuer, const std::string& account) {
  if (platform::isBlank(issuer)) return {account, ""};
  return {issuer, account};
}

std::optional<OTPCode> otpCode(const VaultOTPItem& item) {
  auto secret = CodesBase32::decode(item.secret);
  if (!secret || secret->empty() || secret->size() > maxSecretBytes) return std::nullopt;
  const auto issuer = clipUTF8(item.issuer, maxLabelBytes);
  const auto account = clipUTF8(item.account, maxLabelBytes);
  const auto note = clipUTF8(item.note, maxNoteBytes);
  platform::Result<OTPCode, OTPCode::Invalid> code = std::unexpected(OTPCode::Invalid::of(OTPCode::Invalid::Kind::secret));
  switch (item.kind) {
    case VaultOTPKind::totp: {
      const std::int64_t period = item.period.value_or(30);
      if (!digitsInRange(item.digits) || period < 1 || period > 3600) return std::nullopt;
      code = OTPCode::make(OTPKind::totp, std::move(*secret), toOTP(item.algorithm), item.digits, period,
                           std::nullopt, issuer, account, note);
      break;
    }
    case VaultOTPKind::hotp: {
      if (!digitsInRange(item.digits) || !item.counter || *item.counter < 0 ||
          static_cast<std::uint64_t>(*item.counter) > maxOTPCounter)
        return std::nullopt;
      code = OTPCode::make(OTPKind::hotp, std::move(*secret), toOTP(item.algorithm), item.digits, std::nullopt,
                           static_cast<std::uint64_t>(*item.counter), issuer, account, note);
      break;
    }
    case VaultOTPKind::steam: {
      if (item.algorithm != VaultOTPAlgorithm::sha1 || (item.period && *item.period != 30)) return std::nullopt;
      code = OTPCode::make(OTPKind::steam, std::move(*secret), OTPAlgorithm::sha1, 5, 30, std::nullopt, issuer,
                           account, note);
      break;
    }
  }
  if (!code) return std::nullopt;
  return std::move(*code);
}

platform::Result<std::pair<OTPCode, VaultOrigin>, CodesFailure> otpCodeFromDraft(const CodesDraft& draft) {
  using Result = std::pair<OTPCode, VaultOrigin>;
  if (const auto* link = std::get_if<std::string>(&draft.value)) {
    auto parsed = OTPAuthURI::parse(platform::trimmed(*link));
    if (!parsed) return std::unexpected(pastedLinkFailure(*link));
    return Result{std::move(*parsed), VaultOrigin::otpauth};
  }
  const auto& e = std::get<CodesManualEntry>(draft.value);
  if (platform::trimmedOfSpacesAndTabs(e.issuer).empty()) return std::unexpected(CodesFailure::of(CodesFailure::Kind::missingName));
  const auto invalidKey = std::unexpected(CodesFailure::of(CodesFailure::Kind::invalidSetupKey));
  auto secret = CodesBase32::decode(e.secret);
  if (!secret || secret->empty() || secret->size() > maxSecretBytes) return invalidKey;
  OTPAlgorithm algorithm = OTPAlgorithm::sha1;
  switch (e.algorithm) {
    case CodesManualEntry::Algorithm::sha1: algorithm = OTPAlgorithm::sha1; break;
    case CodesManualEntry::Algorithm::sha256: algorithm = OTPAlgorithm::sha256; break;
    case CodesManualEntry::Algorithm::sha512: algorithm = OTPAlgorithm::sha512; break;
  }
  platform::Result<OTPCode, OTPCode::Invalid> code = std::unexpected(OTPCode::Invalid::of(OTPCode::Invalid::Kind::secret));
  switch (e.kind) {
    case CodesItemKind::totp:
      if (!digitsInRange(e.digits) || e.period < 1 || e.period > 3600) return invalidKey;
      code = OTPCode::make(OTPKind::totp, std::move(*secret), algorithm, e.digits, e.period, std::nullopt, e.issuer,
                           e.account, "");
      break;
    case CodesItemKind::hotp:
      if (!digitsInRange(e.digits)) return invalidKey;
      code = OTPCode::make(OTPKind::hotp, std::move(*secret), algorithm, e.digits, std::nullopt, std::uint64_t{0},
                           e.issuer, e.account, "");
      break;
    case CodesItemKind::steam:
      if (algorithm != OTPAlgorithm::sha1 || e.period != 30) return invalidKey;
      code = OTPCode::make(OTPKind::steam, std::move(*secret), OTPAlgorithm::sha1, 5, 30, std::nullopt, e.issuer,
                           e.account, "");
      break;
  }
  if (!code) return invalidKey;
  return Result{std::move(*code), VaultOrigin::manual};
}

namespace {

std::chrono::system_clock::time_point fromMs(std::int64_t ms) {
  return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
      std::chrono::milliseconds(ms)));
}

CodesItem placeholder(const VaultLocalItem& row, CodesItem::Problem problem) {
  CodesItem item;
  item.id = hexString(platform::view(row.id));
  item.problem = problem;
  return item;
}

}  // namespace

CodesItem CodesItem::of(const VaultLocalItem& row) {
  const auto* otp = row.otp();
  if (!otp) {
    const bool newer = std::holds_alternative<VaultUnsupportedItem>(row.content) ||
                       std::holds_alternative<VaultNewerBlobVersion>(row.content);
    return placeholder(row, newer ? Problem::newerSchema : Problem::damaged);
  }
  CodesItem item;
  item.id = hexString(platform::view(row.id));
  std::tie(item.issuer, item.account) = displayLabels(otp->issuer, otp->account);
  switch (otp->kind) {
    case VaultOTPKind::totp: item.kind = CodesItemKind::totp; break;
    case VaultOTPKind::hotp: item.kind = CodesItemKind::hotp; break;
    case VaultOTPKind::steam: item.kind = CodesItemKind::steam; break;
  }
  item.digits = otp->digits;
  item.period = otp->kind == VaultOTPKind::hotp ? std::nullopt : otp->period;
  item.pinned = otp->sortKey == "a";
  item.addedAt = fromMs(otp->createdAt);
  if (otp->trashedAt) item.trashedAt = fromMs(*otp->trashedAt);
  return item;
}

std::vector<CodesItem> codesItems(const std::vector<VaultLocalItem>& rows) {
  std::vector<CodesItem> out;
  for (const auto& row : rows) {
    if (std::holds_alternative<PasswordsLoginItem>(row.content) || std::holds_alternative<CloudKey>(row.content))
      continue;
    if (const auto* u = std::get_if<VaultUnsupportedItem>(&row.content);
        u && u->type && (*u->type == "login" || *u->type == "cloud.key"))
      continue;
    out.push_back(CodesItem::of(row));
  }
  return out;
}

std::string importFileKind(CodesImportSourceKind source, const std::filesystem::path& file) {
  if (source != CodesImportSourceKind::file) return "";
  std::string ext = file.extension().string();
  if (ext.empty() || ext == ".") return "";
  ext.erase(0, 1);
  if (ext.size() > 12) return "other";
  for (char c : ext) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x80 || !std::isalnum(u)) return "other";
  }
  return platform::asciiLowered(ext);
}

std::vector<HalvoBackup::Item> backupItems(const std::vector<VaultOTPItem>& items, const std::vector<OTPCode>& codes) {
  std::vector<HalvoBackup::Item> out;
  for (std::size_t i = 0; i < items.size() && i < codes.size(); ++i) out.push_back({codes[i], items[i].icon});
  return out;
}

VaultOTPDraft vaultDraft(const OTPCode& code, VaultOrigin via) {
  VaultOTPDraft d;
  d.kind = toVault(code.kind);
  d.secret = CodesBase32::encode(platform::view(code.secret));
  d.algorithm = toVault(code.algorithm);
  d.digits = code.digits;
  d.period = code.period;
  d.issuer = code.issuer;
  d.account = code.account;
  d.note = code.note;
  d.via = via;
  switch (code.kind) {
    case OTPKind::hotp:
      d.period = std::nullopt;
      d.counter = static_cast<std::int64_t>(code.counter.value_or(0));
      break;
    case OTPKind::totp:
      d.counter = std::nullopt;
      break;
    case OTPKind::steam:
      d.counter = std::nullopt;
      d.algorithm = VaultOTPAlgorithm::sha1;
      d.digits = 5;
      d.period = 30;
      break;
  }
  return d;
}

}  // namespace halvo
