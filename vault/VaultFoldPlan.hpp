#pragma once
// The plan that brings this Mac's own vault into the account's vault when the Mac joins:
// what to write, what to move to Recently deleted, what to set aside, and how many items
// were left alone and why. Pure and deterministic: equal inputs give equal plans.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Bytes.hpp"
#include "platform/BytesOrder.hpp"
#include "vault/PasswordsLoginItem.hpp"
#include "vault/VaultBinding.hpp"
#include "vault/VaultCacheContents.hpp"
#include "vault/VaultItemPlaintext.hpp"
#include "vault/VaultLocalItem.hpp"

namespace halvo {

using platform::Bytes;
using platform::ByteView;

// The own vault as the store read it from this Mac.
struct VaultOwnVault {
  VaultBinding binding;
  platform::BytesMap<VaultLocalItem> items;
  std::vector<std::pair<VaultSetAsideItem, std::optional<VaultOTPItem>>> setAside;
  std::vector<std::pair<VaultSetAsideItem, PasswordsLoginItem>> setAsideLogins;
};

struct VaultFoldWrite {
  enum class Kind { merged, added, renamed, counter };
  Bytes id;
  VaultOTPItem code;
  Kind kind = Kind::added;
  bool operator==(const VaultFoldWrite& o) const { return id == o.id && code == o.code && kind == o.kind; }
};
inline constexpr std::array kAllVaultFoldWriteKinds{VaultFoldWrite::Kind::merged, VaultFoldWrite::Kind::added,
                                                     VaultFoldWrite::Kind::renamed, VaultFoldWrite::Kind::counter};
std::string_view toString(VaultFoldWrite::Kind kind);
// The kind whose text is exactly this one, or none.
std::optional<VaultFoldWrite::Kind> vaultFoldWriteKindFromString(std::string_view text);

struct VaultFoldSetAside {
  Bytes id;
  VaultOTPItem code;
  VaultSetAsideItem::Reason reason = VaultSetAsideItem::Reason::absentAfterResync;
  bool isNew = false;
  bool operator==(const VaultFoldSetAside& o) const {
    return id == o.id && code == o.code && reason == o.reason && isNew == o.isNew;
  }
};

struct VaultFoldLoginWrite {
  Bytes id;
  PasswordsLoginItem login;
  VaultFoldWrite::Kind kind = VaultFoldWrite::Kind::added;
  bool operator==(const VaultFoldLoginWrite& o) const { return id == o.id && login == o.login && kind == o.kind; }
};

struct VaultFoldLoginSetAside {
  Bytes id;
  PasswordsLoginItem login;
  VaultSetAsideItem::Reason reason = VaultSetAsideItem::Reason::absentAfterResync;
  bool isNew = false;
  bool operator==(const VaultFoldLoginSetAside& o) const {
    return id == o.id && login == o.login && reason == o.reason && isNew == o.isNew;
  }
};

struct VaultFoldPlan {
  std::vector<VaultFoldWrite> writes;
  std::vector<Bytes> trash;
  std::vector<VaultFoldSetAside> setAside;
  std::int64_t repeats = 0;
  std::int64_t keptDeleted = 0;
  std::int64_t keptChanged = 0;
  std::int64_t notCarried = 0;
  std::int64_t unplaced = 0;
  std::vector<VaultFoldLoginWrite> loginWrites;
  std::vector<VaultFoldLoginSetAside> loginSetAside;
  std::int64_t loginRepeats = 0;

  // setAsideCodes: every entry of the joined vault's set-aside list, with the code it opens
  // to or none; an entry without a code still holds its id.
  static VaultFoldPlan make(const VaultOwnVault& own, const platform::BytesMap<VaultLocalItem>& items,
                            const platform::BytesMap<std::optional<VaultOTPItem>>& setAsideCodes,
                            const platform::BytesMap<PasswordsLoginItem>& setAsideLogins);

  std::int64_t newSetAsideCount() const;
  bool isEmpty() const {
    return writes.empty() && trash.empty() && setAside.empty() && loginWrites.empty() && loginSetAside.empty();
  }
  bool operator==(const VaultFoldPlan& o) const = default;
};

// The first 16 bytes of SHA-256("halvo-fold-v1" ‖ vault id ‖ item id).
Bytes vaultFoldId(ByteView vaultId, ByteView itemId);

}  // namespace halvo
