#pragma once
// One stored login as the vault keeps it: its record, the JSON form key by key, and the
// merge of two copies of one login. It sits beside the vault's own records because item
// plaintexts and the fold of a Mac's own vault read it.
#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Bytes.hpp"
#include "vault/VaultHLC.hpp"
#include "vault/VaultItemError.hpp"
#include "vault/VaultJSON.hpp"
#include "platform/Result.hpp"

namespace halvo {

enum class PasswordsLoginField { title, urls, username, password, notes, codeId, sortKey, trashedAt, lastUsed, conflict };
constexpr std::size_t passwordsLoginFieldCount = 10;

// What a login's members may hold, checked when it is read.
inline constexpr std::size_t kMaxLoginPasswordBytes = 1024;  // UTF-8 bytes of a password, past ones too
inline constexpr std::size_t kMaxLoginTitleBytes = 512;      // UTF-8 bytes of the title
inline constexpr std::size_t kMaxLoginUsernameBytes = 1024;  // UTF-8 bytes of the user name
inline constexpr std::size_t kMaxLoginNotesBytes = 4095;     // UTF-8 bytes of the notes
inline constexpr std::size_t kMaxLoginURLCount = 32;         // addresses a login lists
inline constexpr std::size_t kMaxLoginURLBytes = 2048;       // bytes of one address
inline constexpr std::size_t kMaxLoginBrowserBytes = 32;     // bytes of the last browser's name
std::string_view toString(PasswordsLoginField field);

struct PasswordsLoginPast {
  std::string password;
  std::int64_t replacedAt = 0;
  std::optional<std::string> by;
  VaultJSON::Object unknown;

  VaultJSON json() const;
  static bool historyOrder(const PasswordsLoginPast& a, const PasswordsLoginPast& b);
  friend bool operator==(const PasswordsLoginPast& a, const PasswordsLoginPast& b) { return a.json() == b.json(); }
};

struct PasswordsLoginUse {
  std::int64_t at = 0;
  std::string browser;
  bool operator==(const PasswordsLoginUse& o) const = default;
};

struct PasswordsLoginConflict {
  VaultHLCStamp kept, saved, at;
  std::string other;
  bool swapped = false;
  bool operator==(const PasswordsLoginConflict& o) const = default;
};

struct PasswordsSource;

struct PasswordsLoginItem {
  std::int64_t createdAt = 0;
  VaultJSON origin;
  std::string title;
  std::vector<std::string> urls;
  std::string username;
  std::string password;
  std::string notes;
  std::optional<platform::Bytes> codeId;
  std::string sortKey;
  std::optional<std::int64_t> trashedAt;
  std::optional<PasswordsLoginUse> lastUsed;
  std::optional<PasswordsLoginConflict> conflict;
  std::vector<PasswordsLoginPast> history;
  std::array<std::optional<VaultHLCStamp>, passwordsLoginFieldCount> clocks;
  VaultJSON::Object unknownFields;
  VaultJSON::Object unknownClocks;

  const std::optional<VaultHLCStamp>& clock(PasswordsLoginField f) const {
    return clocks[static_cast<std::size_t>(f)];
  }
  std::optional<VaultHLCStamp>& clock(PasswordsLoginField f) { return clocks[static_cast<std::size_t>(f)]; }

  VaultJSON vaultJSON() const;
  // vaultJSON().encoded().size(), counted without building either.
  std::size_t encodedSize() const;
  // The origin object a new login gets: how it came and when (in PasswordsLoginDraft.cpp).
  static VaultJSON originJSON(const PasswordsSource& source, std::int64_t nowMs);
  static platform::Result<PasswordsLoginItem, VaultItemError> fromVaultJSON(const VaultJSON& object);
  static platform::Result<PasswordsLoginItem, VaultItemError> fromVaultJSON(const VaultJSONView::Node& object);
  // The same into a new item, for a reader that builds it in its own place.
  static platform::Result<void, VaultItemError> readInto(const VaultJSONView::Node& object, PasswordsLoginItem& into);

  // How the login came to the vault, read from its origin (in PasswordsLoginDraft.cpp).
  PasswordsSource source() const;
  // A change of the password made on this Mac: the old one goes to the front of the
  // history, and a recorded conflict is settled by it.
  void changePassword(const std::string& to, const VaultHLCStamp& stamp, std::int64_t replacedAt);

  // The current password and every password of the history, each in its canonical form,
  // so differently normalised copies of one password count once.
  std::set<std::string> allPasswords() const;
  bool sameValue(PasswordsLoginField field, const PasswordsLoginItem& other) const;
  void copyField(PasswordsLoginField field, const PasswordsLoginItem& from);

  static std::vector<PasswordsLoginPast> normalisedHistory(const std::vector<PasswordsLoginPast>& history,
                                                           const std::string& current);
  struct Fitted;
  Fitted fitted(std::int64_t keepingAtLeast) const;

  // Equal exactly when the stored forms are equal, without building them.
  friend bool operator==(const PasswordsLoginItem& a, const PasswordsLoginItem& b);
};

struct PasswordsLoginItem::Fitted {
  PasswordsLoginItem item;
  bool fits = false;
  std::int64_t bytes = 0;
};

// The merge of two copies of one login: field by field by their clocks, never losing a
// password, fitted into the item limit.
namespace PasswordsHistory {

struct Report {
  std::vector<PasswordsLoginField> held;
  bool conflict = false;
  std::int64_t trimmed = 0;
  bool operator==(const Report& o) const = default;
};

struct Outcome {
  enum class Case { merged, refusedFixedChange, wouldNotFit };
  Case kind = Case::merged;
  PasswordsLoginItem item;  // merged
  Report report;            // merged
  std::string field;        // refusedFixedChange
  std::int64_t bytes = 0;   // wouldNotFit
};

Outcome merge(const PasswordsLoginItem& first, const PasswordsLoginItem& second, std::int64_t now);

}  // namespace PasswordsHistory

}  // namespace halvo
