#pragma once
// The vault's whole local state as its cache file stores it: sealed rows, the outbox of
// unanswered writes, the pull cursor and clock, and the bookkeeping of held changes,
// set-aside items, a full resync and a key rotation. The rows, the outbox and the seen
// revisions are shared between copies, so a copy per change costs pointers, not rows.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Bytes.hpp"
#include "vault/VaultHLC.hpp"
#include "vault/VaultRecordProblem.hpp"
#include "vault/VaultRowState.hpp"
#include "vault/VaultSharedMap.hpp"
#include "vault/VaultSharedVector.hpp"
#include "platform/Result.hpp"

namespace halvo {


struct VaultRow {
  platform::Bytes itemId;
  std::uint64_t revision = 1;
  std::uint32_t epoch = 1;
  platform::Bytes blob;
  VaultRowState state = VaultRowState::live;
  std::optional<std::int64_t> writtenAt;

  platform::Result<void, VaultRecordProblem> validate() const;
  bool operator==(const VaultRow&) const = default;
};

// A row's key in the row list: its item id.
struct VaultRowKey {
  std::string_view operator()(const VaultRow& row) const {
    return {reinterpret_cast<const char*>(row.itemId.data()), row.itemId.size()};
  }
};
using VaultRowList = VaultSharedVector<VaultRow, 64, VaultRowKey>;

struct VaultOutboxOp {
  platform::Bytes opId;
  platform::Bytes itemId;
  std::uint64_t baseRevision = 0;
  std::uint32_t epoch = 1;
  platform::Bytes blob;
  VaultRowState state = VaultRowState::live;
  bool personConfirmed = false;
  bool bulkConfirmed = false;
  std::int64_t madeAt = 0;
  std::optional<std::int64_t> sentAt;

  platform::Result<void, VaultRecordProblem> validate() const;
  bool operator==(const VaultOutboxOp&) const = default;
};

struct VaultHeldChange {
  platform::Bytes itemId;
  std::string field;
  VaultRow row;
  std::int64_t heldAt = 0;
  bool operator==(const VaultHeldChange&) const = default;
};

struct VaultPendingPush {
  platform::Bytes requestOpId;
  platform::Bytes body;
  std::vector<platform::Bytes> opIds;
  std::int64_t madeAt = 0;
  bool operator==(const VaultPendingPush&) const = default;
};

struct VaultSetAsideItem {
  enum class Reason { absentAfterResync, gone, createRefused };
  static constexpr std::array allReasons{Reason::absentAfterResync, Reason::gone, Reason::createRefused};
  platform::Bytes itemId;
  std::uint64_t revision = 1;
  std::uint32_t epoch = 1;
  VaultRowState state = VaultRowState::live;
  platform::Bytes blob;
  Reason reason = Reason::gone;
  std::int64_t setAsideAt = 0;
  bool operator==(const VaultSetAsideItem&) const = default;
};
std::string_view toString(VaultSetAsideItem::Reason reason);
std::optional<VaultSetAsideItem::Reason> setAsideReasonFromString(std::string_view text);

struct VaultResyncState {
  std::uint64_t cursor = 0;
  std::set<std::string> listed;  // item ids, 32 lower-case hex digits each
  std::uint64_t horizon = 0;
  std::int64_t startedAt = 0;
  bool operator==(const VaultResyncState&) const = default;
};

struct VaultRotationState {
  std::uint32_t targetEpoch = 1;
  std::int64_t startedAt = 0;
  std::int64_t total = 0;
  std::vector<platform::Bytes> damaged;
  std::optional<std::map<std::string, std::uint64_t>> damagedRevisions;
  std::map<std::string, std::int64_t> attempts;
  std::int64_t runs = 0;
  bool operator==(const VaultRotationState&) const = default;
};

struct VaultCacheContents {
  static constexpr std::int64_t currentFormat = 2;

  std::int64_t format = currentFormat;
  platform::Bytes vaultId;
  std::uint32_t epoch = 0;
  platform::Bytes keyCheck;
  std::uint64_t cursor = 0;
  VaultRowList rows;
  VaultSharedVector<VaultOutboxOp> outbox;
  VaultHLC hlc;
  VaultSharedMap<std::string, std::uint64_t> highestSeen;  // by item id in 32 lower-case hex digits
  std::vector<VaultHeldChange> heldChanges;
  std::vector<std::string> dismissedDuplicates;
  std::optional<VaultPendingPush> pendingPush;
  std::optional<std::vector<VaultSetAsideItem>> setAside;
  std::optional<VaultResyncState> resync;
  std::optional<VaultRotationState> rotation;

  // A vault just set up: nothing stored, clock at zero, no work under way.
  static VaultCacheContents fresh(platform::Bytes vaultId, std::uint32_t epoch, platform::Bytes keyCheck);
  bool operator==(const VaultCacheContents&) const = default;
};

// What reading a cache file gave.
struct VaultCacheRead {
  enum class Kind { contents, newerFormat, unreadable, missing };
  Kind kind = Kind::missing;
  VaultCacheContents contents;  // contents
  std::int64_t format = 0;      // newerFormat
  std::string reason;           // unreadable

  static VaultCacheRead of(VaultCacheContents c);
  static VaultCacheRead newer(std::int64_t format);
  static VaultCacheRead unreadable(std::string reason);
  static VaultCacheRead missing() { return {}; }
  bool operator==(const VaultCacheRead&) const = default;
};

}  // namespace halvo
