/*
 * Supplies the limits, item tests and list lookups that the store's roles use while they build a
 * change. The item tests go by an item's content first and use the row state only where the
 * content carries no trash time. The outbox and row helpers find entries by item id; those that
 * return a pointer point into the list itself, so the pointer must not be kept across a change to
 * that list.
 */
#pragma once
// Small helpers the vault store's files share.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "vault/VaultBytes.hpp"
#include "vault/VaultLocalItem.hpp"
#include "vault/VaultStore.hpp"

namespace halvo::vaultstore {

template <class T = void>
using Result = VaultStore::Result<T>;

constexpr std::uint64_t lastRevision = std::numeric_limits<std::uint64_t>::max() - 1;  // 2^64 − 2
constexpr std::uint64_t maxU64 = std::numeric_limits<std::uint64_t>::max();
// 30 × 86,400,000 ms; the product does not fit a signed 32-bit integer.
constexpr std::int64_t thirtyDaysMs = 2592000000;
constexpr std::int64_t oneDayMs = 86400000;

// Stops at the maximum instead of wrapping to 0: 7 gives 8, and 2^64 − 1 stays as it is.
inline std::uint64_t nextRevisionHeld(std::uint64_t base) { return base == maxU64 ? maxU64 : base + 1; }


inline std::string stateText(VaultRowState s) {
  switch (s) {
    case VaultRowState::live: return "live";
    case VaultRowState::trashed: return "trashed";
    case VaultRowState::tombstone: return "tombstone";
  }
  return "live";
}

// None means either that the item is not in the trash or that its content has no trash time, as
// with a tombstone or a damaged item.
inline std::optional<std::int64_t> trashTimeOf(const VaultLocalItem::Content& c) {
  if (auto* otp = std::get_if<VaultOTPItem>(&c)) return otp->trashedAt;
  if (auto* login = std::get_if<PasswordsLoginItem>(&c)) return login->trashedAt;
  return std::nullopt;
}

// Codes and logins are judged by their trash time. Items that cannot be read have none, so they
// count as live unless their row is a tombstone, even when the row says trashed.
inline bool isShownLive(const VaultLocalItem& item) {
  if (std::holds_alternative<VaultOTPItem>(item.content) || std::holds_alternative<PasswordsLoginItem>(item.content)) {
    return !trashTimeOf(item.content);
  }
  if (std::holds_alternative<VaultUnsupportedItem>(item.content) ||
      std::holds_alternative<VaultNewerBlobVersion>(item.content) ||
      std::holds_alternative<VaultDamagedItem>(item.content)) {
    return item.state != VaultRowState::tombstone;
  }
  return false;
}

inline std::int64_t countNonTombstones(const VaultStore::ItemTable& items) {
  return std::count_if(items.begin(), items.end(),
                       [](const auto& e) { return !std::holds_alternative<VaultTombstone>(e.second->content); });
}

// Pointer equality first: a change shares every item it did not write.
inline bool sameItems(const VaultStore::ItemTable& a, const VaultStore::ItemTable& b) {
  return a.equalBy(b, [](const VaultStore::Item& x, const VaultStore::Item& y) { return x == y || *x == *y; });
}

// Searches from the back, where new operations are appended; null when the item has no write.
inline const VaultOutboxOp* newestOp(const VaultSharedVector<VaultOutboxOp>& outbox, ByteView itemId) {
  for (auto it = outbox.rbegin(); it != outbox.rend(); ++it) {
    if (std::equal(it->itemId.begin(), it->itemId.end(), itemId.begin(), itemId.end())) return &*it;
  }
  return nullptr;
}

inline const VaultRow* rowOf(const VaultRowList& rows, ByteView itemId) {
  // The key is the raw bytes of the id, not its hex form.
  return rows.findByKey({reinterpret_cast<const char*>(itemId.data()), itemId.size()});
}

// Replaces the item's row, or adds it.
inline void putRow(VaultRowList& rows, VaultRow row) {
  if (!rows.replaceByKey(std::move(row))) rows.push_back(std::move(row));  // moved from only when replaced
}

inline void eraseRows(VaultRowList& rows, ByteView itemId) {
  rows.eraseIf([&](const VaultRow& r) {
    return std::equal(r.itemId.begin(), r.itemId.end(), itemId.begin(), itemId.end());
  });
}

inline void raiseSeen(VaultCacheContents& cache, ByteView itemId, std::uint64_t revision) {
  // An id not seen before starts at 0, and the mark never falls: with 9 recorded, a revision of 4
  // leaves 9.
  auto& seen = cache.highestSeen[hexString(itemId)];
  seen = std::max(seen, revision);
}

template <class Pred>
void eraseIf(VaultSharedVector<VaultOutboxOp>& ops, Pred pred) {
  ops.eraseIf(pred);
}

}  // namespace halvo::vaultstore
