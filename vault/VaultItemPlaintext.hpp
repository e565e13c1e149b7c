#pragma once
// The plaintext of one vault item before sealing: a two-factor code, a login, a device
// label, a Cloud key, a tombstone, or an item from a newer version kept unread.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/Bytes.hpp"
#include "vault/CloudKey.hpp"
#include "vault/PasswordsLoginItem.hpp"
#include "vault/VaultDeleteAuth.hpp"
#include "vault/VaultHLC.hpp"
#include "vault/VaultItemError.hpp"
#include "vault/VaultJSON.hpp"
#include "platform/Result.hpp"

namespace halvo {

enum class VaultOTPKind { totp, hotp, steam };
enum class VaultOTPAlgorithm { sha1, sha256, sha512 };
enum class VaultOrigin { manual, otpauth, qrScreen, qrImage, google, twoFAS, aegis, halvoBackup };
enum class VaultField { issuer, account, note, icon, sortKey, trashedAt };
inline constexpr std::array kAllVaultOTPKinds{VaultOTPKind::totp, VaultOTPKind::hotp, VaultOTPKind::steam};
inline constexpr std::array kAllVaultOTPAlgorithms{VaultOTPAlgorithm::sha1, VaultOTPAlgorithm::sha256,
                                                   VaultOTPAlgorithm::sha512};
inline constexpr std::array kAllVaultOrigins{VaultOrigin::manual, VaultOrigin::otpauth, VaultOrigin::qrScreen,
                                             VaultOrigin::qrImage, VaultOrigin::google, VaultOrigin::twoFAS,
                                             VaultOrigin::aegis,  VaultOrigin::halvoBackup};
inline constexpr std::array kAllVaultFields{VaultField::issuer, VaultField::account, VaultField::note,
                                            VaultField::icon,   VaultField::sortKey, VaultField::trashedAt};
constexpr std::size_t vaultFieldCount = kAllVaultFields.size();

inline constexpr std::size_t kMaxSortKeyBytes = 64;  // ASCII bytes of an item's sort key

// What a code's members may hold, checked when it is read and when it is made.
inline constexpr std::size_t kMaxCodeIssuerBytes = 256;        // UTF-8 bytes of a code's issuer
inline constexpr std::size_t kMaxCodeAccountBytes = 256;       // UTF-8 bytes of its account name
inline constexpr std::size_t kMaxCodeNoteBytes = 1024;         // UTF-8 bytes of its note
inline constexpr std::size_t kMaxCodeIconBytes = 64;           // bytes of its icon's name
inline constexpr std::int64_t kMinCodeDigits = 4;              // digits a TOTP or HOTP code shows
inline constexpr std::int64_t kMaxCodeDigits = 10;
inline constexpr std::int64_t kMaxCodePeriodSeconds = 3600;    // seconds a TOTP code lasts, from 1

std::string_view toString(VaultOTPKind v);
std::string_view toString(VaultOTPAlgorithm v);
std::string_view toString(VaultOrigin v);
std::string_view toString(VaultField v);
std::optional<VaultOTPKind> vaultOTPKindFromString(std::string_view text);
std::optional<VaultOTPAlgorithm> vaultOTPAlgorithmFromString(std::string_view text);
std::optional<VaultOrigin> vaultOriginFromString(std::string_view text);
std::optional<VaultField> vaultFieldFromString(std::string_view text);

struct VaultOTPDraft {
  VaultOTPKind kind = VaultOTPKind::totp;
  std::string secret;  // base32 as typed or imported
  VaultOTPAlgorithm algorithm = VaultOTPAlgorithm::sha1;
  std::int64_t digits = 6;
  std::optional<std::int64_t> period;
  std::optional<std::int64_t> counter;
  std::string issuer, account, note;
  std::optional<std::string> icon;
  VaultOrigin via = VaultOrigin::manual;
  bool operator==(const VaultOTPDraft& o) const = default;
};

// What makes two codes give the same numbers.
struct VaultOTPIdentity {
  VaultOTPKind kind;
  std::string secret;
  VaultOTPAlgorithm algorithm;
  std::int64_t digits;
  std::optional<std::int64_t> period;
  bool operator==(const VaultOTPIdentity& o) const;
};

// What makes two codes the same entry for a person.
struct VaultOTPRepeat {
  VaultOTPIdentity identity;
  std::string issuer, account;
  bool operator==(const VaultOTPRepeat& o) const;
};

struct VaultOTPItem {
  VaultOTPKind kind = VaultOTPKind::totp;
  std::string secret;
  VaultOTPAlgorithm algorithm = VaultOTPAlgorithm::sha1;
  std::int64_t digits = 6;
  std::optional<std::int64_t> period;
  std::int64_t createdAt = 0;
  VaultJSON origin;
  std::optional<std::int64_t> counter;
  std::string issuer, account, note;
  std::optional<std::string> icon;
  std::string sortKey;
  std::optional<std::int64_t> trashedAt;
  std::array<std::optional<VaultHLCStamp>, vaultFieldCount> clocks;
  VaultJSON::Object unknownFields;
  VaultJSON::Object unknownClocks;

  const std::optional<VaultHLCStamp>& clock(VaultField f) const { return clocks[static_cast<std::size_t>(f)]; }
  std::optional<VaultHLCStamp>& clock(VaultField f) { return clocks[static_cast<std::size_t>(f)]; }

  VaultJSON json() const;
  static platform::Result<VaultOTPItem, VaultItemError> read(const VaultJSON& object);
  static platform::Result<VaultOTPItem, VaultItemError> read(const VaultJSONView::Node& object);
  // The same into a new item, for a reader that builds it in its own place.
  static platform::Result<void, VaultItemError> readInto(const VaultJSONView::Node& object, VaultOTPItem& into);
  static platform::Result<VaultOTPItem, VaultItemError> make(const VaultOTPDraft& draft, std::int64_t createdAt,
                                                         const VaultHLCStamp& stamp, std::string sortKey);
  // Copies one field's value and clock from another copy (no clock there: none here).
  void set(VaultField field, const VaultOTPItem& from);
  bool sameValue(VaultField field, const VaultOTPItem& other) const;

  VaultOTPIdentity identity() const { return {kind, secret, algorithm, digits, period}; }
  VaultOTPRepeat repeatKey() const { return {identity(), issuer, account}; }

  // Live codes grouped by identity, oldest first; groups of two or more, by first id.
  static std::vector<std::vector<platform::Bytes>> duplicateGroups(
      const std::vector<std::pair<platform::Bytes, VaultOTPItem>>& items);

  // Equal exactly when the stored forms are equal (json() compared as vault JSON), without
  // building them.
  friend bool operator==(const VaultOTPItem& a, const VaultOTPItem& b);
};

struct VaultDeviceLabel {
  VaultJSON object;
  friend bool operator==(const VaultDeviceLabel& a, const VaultDeviceLabel& b) { return a.object == b.object; }
};

struct VaultUnsupportedItem {
  std::int64_t schema = 0;
  std::optional<std::string> type;
  bool operator==(const VaultUnsupportedItem& o) const = default;
};

struct VaultItemPlaintext {
  std::variant<VaultOTPItem, PasswordsLoginItem, VaultDeviceLabel, CloudKey, VaultTombstone, VaultUnsupportedItem>
      content;

  static constexpr std::size_t maxBytes = 4095;
  static platform::Result<VaultItemPlaintext, VaultItemError> read(platform::ByteView bytes);
  // The same through the full reader alone (read tries a flat view of plain texts first).
  static platform::Result<VaultItemPlaintext, VaultItemError> readFully(platform::ByteView bytes);
  // A code or a login in the plain form this build writes, read straight into `content`
  // (this type's or a stored item's) through the flat view. False for anything else,
  // refusals included, which read() answers for; `content` may then hold a part read here.
  template <class Content>
  static bool readPlainInto(platform::ByteView bytes, Content& content);
  platform::Result<platform::Bytes, VaultItemError> encoded() const;
  platform::Result<void, VaultItemError> checkState(VaultRowState state) const;
  std::optional<VaultRowState> rowState() const;  // none for an item from a newer version
  std::string kindText() const;

  const VaultOTPItem* otp() const { return std::get_if<VaultOTPItem>(&content); }
  const PasswordsLoginItem* login() const { return std::get_if<PasswordsLoginItem>(&content); }
  const VaultTombstone* tombstone() const { return std::get_if<VaultTombstone>(&content); }
  const VaultDeviceLabel* deviceLabel() const { return std::get_if<VaultDeviceLabel>(&content); }
  const VaultUnsupportedItem* unsupported() const { return std::get_if<VaultUnsupportedItem>(&content); }

  friend bool operator==(const VaultItemPlaintext& a, const VaultItemPlaintext& b) { return a.content == b.content; }
};

}  // namespace halvo

template <>
struct std::hash<halvo::VaultOTPIdentity> {
  std::size_t operator()(const halvo::VaultOTPIdentity& id) const noexcept;
};
template <>
struct std::hash<halvo::VaultOTPRepeat> {
  std::size_t operator()(const halvo::VaultOTPRepeat& key) const noexcept;
};
