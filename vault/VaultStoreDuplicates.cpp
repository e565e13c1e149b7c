// Duplicate codes and the changes held back by the clock rule.
#include <algorithm>
#include <limits>
#include <numeric>

#include "vault/VaultStore.hpp"
#include "vault/VaultStoreRoles.hpp"
#include "vault/VaultStoreSupport.hpp"

namespace halvo {

using namespace vaultstore;
using E = VaultStoreError;

// The ids come in by value and are sorted before hashing, so {A, B} and {B, A} give the same id.
// The result is the first 16 bytes of the digest as 32 hex digits. duplicateGroups uses it for
// whole groups and for pairs, and keepBoth stores the pair form in the cache, so a change to the
// prefix or the order would stop stored dismissals from matching.
std::string duplicateGroupID(std::vector<Bytes> ids) {
  std::sort(ids.begin(), ids.end(), platform::BytesLess{});
  auto input = lengthPrefixedUTF8("halvo/local/duplicate-group");
  for (const auto& id : ids) input.insert(input.end(), id.begin(), id.end());
  auto digest = sha256(input);
  return hexString(ByteView(digest.data(), 16));
}

// Counts started days, never fewer than 1: a difference of exactly oneDayMs gives 1, and one more
// than that gives 2.
std::int64_t vaultDaysAhead(std::int64_t wall, std::int64_t reference) {
  // A difference beyond 64 bits saturates: the largest whole day count when the reference
  // is before 1970 (the wall is far ahead), one day when the wall is far behind.
  std::int64_t d = 0;
  if (__builtin_sub_overflow(wall, reference, &d)) {
    return reference < 0 ? std::numeric_limits<std::int64_t>::max() / oneDayMs : 1;
  }
  // Zero and negative differences end here, so the division below sees only positive values.
  if (d < 1) return 1;
  // The remainder is tested on its own because adding oneDayMs - 1 before dividing could overflow
  // for a very large difference.
  return d / oneDayMs + (d % oneDayMs != 0 ? 1 : 0);
}

std::string VaultClockConflict::id() const { return hexString(itemId) + "." + std::string(toString(field)); }

std::int64_t VaultClockConflict::daysAhead() const { return vaultDaysAhead(incomingWall, writtenAt); }

std::string VaultClockConflict::sentence() const {
  // Indexed by the numeric value of VaultField, so the labels must keep the order of that enum. A
  // further field needs a label here, or the lookup reads past the array.
  static const char* labels[] = {"name", "account", "note", "icon", "pin", "place in Recently deleted"};
  auto n = daysAhead();
  return "Another device changed this code's " + std::string(labels[static_cast<int>(field)]) + " with its clock " +
         std::to_string(n) + (n >= 2 ? " days" : " day") + " ahead.";
}

// Names the item by its short hash and leaves out both field values, so account names and note
// text stay out of this line.
std::string VaultClockConflict::logLine() const {
  return "Halvo Codes: item " + shortHashHex(itemId) + " field " + std::string(toString(field)) + " clock +" +
         std::to_string(daysAhead()) + " d quarantined (rev " + std::to_string(revision) + ", writtenAt " +
         std::to_string(writtenAt) + ")";
}

// ---- duplicates ----

std::vector<VaultDuplicateGroup> VaultLocalEdits::duplicateGroups() const {
  std::vector<std::pair<Bytes, VaultOTPItem>> codes;
  for (const auto& item : store_.liveItems()) {
    if (auto* otp = item.otp()) codes.emplace_back(item.id, *otp);
  }
  // Holds the pair ids that keepBoth stored. It stays empty without a cache, and then every pair
  // counts as undecided.
  std::set<std::string> declared;
  if (store_.cache_) declared.insert(store_.cache_->dismissedDuplicates.begin(), store_.cache_->dismissedDuplicates.end());
  std::vector<VaultDuplicateGroup> groups;
  // Each identity group is split into connected components, where two codes are linked unless
  // their pair was dismissed. With A, B and C and only A-B dismissed, C still links to both and
  // all three stay together. With A-C and B-C dismissed, C drops out and A-B remains.
  for (const auto& identityGroup : VaultOTPItem::duplicateGroups(codes)) {
    std::vector<std::size_t> parent(identityGroup.size());
    std::iota(parent.begin(), parent.end(), 0);
    auto root = [&](std::size_t i) {
      while (parent[i] != i) i = parent[i];
      return i;
    };
    for (std::size_t i = 0; i < identityGroup.size(); ++i) {
      for (std::size_t j = i + 1; j < identityGroup.size(); ++j) {
        if (declared.contains(duplicateGroupID({identityGroup[i], identityGroup[j]}))) continue;
        // Both roots are looked up again for each pair, since an earlier link in this loop may
        // have changed them.
        auto rj = root(j), ri = root(i);
        if (ri != rj) parent[rj] = ri;
      }
    }
    std::map<std::size_t, std::vector<Bytes>> components;
    // Walking the indexes upwards keeps the ids of a component in the order of the identity group.
    // mergeDuplicates compares id lists element by element, so this order matters to it.
    for (std::size_t i = 0; i < identityGroup.size(); ++i) components[root(i)].push_back(identityGroup[i]);
    for (auto& [r, ids] : components) {
      if (ids.size() < 2) continue;
      groups.push_back(VaultDuplicateGroup{duplicateGroupID(ids), ids});
    }
  }
  // Reading itemIds[0] is valid because components with fewer than two ids were skipped above.
  std::sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) { return a.itemIds[0] < b.itemIds[0]; });
  return groups;
}

Result<std::int64_t> VaultLocalEdits::mergeDuplicates(const Bytes& keptId, const std::string& groupId,
                                                 const std::vector<Bytes>& itemIds) {
  const std::string op = "merge duplicates";
  if (auto ready = store_.requireReady(op); !ready) return std::unexpected(ready.error());
  // The groups are computed afresh, so a list that was shown before an item changed or a pair was
  // dismissed is refused. The ids must match a current group in full and in the same order, and
  // keptId must be among them. groupId only feeds the refusal text.
  auto groups = duplicateGroups();
  bool current = std::find(itemIds.begin(), itemIds.end(), keptId) != itemIds.end() &&
                 std::any_of(groups.begin(), groups.end(), [&](const auto& g) { return g.itemIds == itemIds; });
  if (!current) {
    return std::unexpected(
        store_.refuse(op, E::make(E::Case::notDuplicates), "group " + groupId.substr(0, 8) + " is not current"));
  }
  auto kept = liveOTPItem(keptId, op);
  if (!kept) return std::unexpected(kept.error());
  std::vector<std::pair<Bytes, VaultOTPItem>> others;
  // Every other code is read and checked before the mutation starts, so a missing or already
  // trashed one refuses the merge before anything is staged.
  for (const auto& id : itemIds) {
    if (id == keptId) continue;
    auto code = otpItem(id, op);
    if (!code) return std::unexpected(code.error());
    if (code->trashedAt) return std::unexpected(store_.refuse(op, E::notFound(shortHashHex(id)), "in Recently deleted"));
    others.emplace_back(id, *code);
  }
  return store_.mutateReturning<std::int64_t>(op, [&](Stage& stage) -> Result<std::int64_t> {
    // The kept code must not fall behind a counter that one of its duplicates has reached. Kept at
    // 3 with others at 7 and 5, it is raised to 7; kept at 9, it is not written at all. Codes
    // without a counter are ignored.
    if (kept->counter) {
      std::optional<std::int64_t> largest;
      for (const auto& [id, code] : others) {
        if (code.counter) largest = std::max(largest.value_or(std::numeric_limits<std::int64_t>::min()), *code.counter);
      }
      if (largest && *largest > *kept->counter) {
        auto raised = *kept;
        raised.counter = *largest;
        if (auto w = writeItem(stage, keptId, raised, false,
                               "took the larger counter of the duplicates it was merged with");
            !w) {
          return std::unexpected(w.error());
        }
      }
    }
    // Read once, so all codes trashed by this merge carry the same deletion time.
    auto now = store_.nowMs();
    for (const auto& [id, code] : others) {
      // Each trashed code takes its own stamp, and the field's clock is set together with its
      // value.
      auto stamp = nextStamp(stage, op);
      if (!stamp) return std::unexpected(stamp.error());
      auto trashed = code;
      trashed.clock(VaultField::trashedAt) = *stamp;
      trashed.trashedAt = now;
      if (auto w = writeItem(stage, id, trashed, false, "moved to Recently deleted, merged into its duplicate by the person");
          !w) {
        return std::unexpected(w.error());
      }
    }
    // The count covers the codes moved to Recently deleted, not the kept one.
    return static_cast<std::int64_t>(others.size());
  });
}

void VaultLocalEdits::keepBoth(const VaultDuplicateGroup& group) {
  if (!store_.status_.is(VaultStoreStatus::Case::ready) || !store_.cache_) return;
  (void)store_.mutate("keep both", [&](Stage& stage) -> Result<> {
    auto& dismissed = stage.cache.dismissedDuplicates;
    int added = 0;
    // Stores one key per pair instead of one for the group. Three codes give three keys, and a
    // later fourth duplicate has no dismissed pairs, so it links all four into a group again.
    for (std::size_t i = 0; i < group.itemIds.size(); ++i) {
      for (std::size_t j = i + 1; j < group.itemIds.size(); ++j) {
        auto key = duplicateGroupID({group.itemIds[i], group.itemIds[j]});
        // Pairs already dismissed are passed over, so repeating the call adds no keys and no log
        // line.
        if (std::find(dismissed.begin(), dismissed.end(), key) != dismissed.end()) continue;
        dismissed.push_back(key);
        ++added;
      }
    }
    // The count is the group's size, as the body of this change writes it.
    if (added > 0) {
      stage.lines.push_back("Halvo Codes: duplicate group " + group.id.substr(0, 8) + " of " +
                            std::to_string(group.itemIds.size()) + " kept as different codes");
    }
    return {};
  });
}

// ---- held changes ----

std::optional<VaultOTPItem> VaultLocalEdits::openHeldChange(const VaultHeldChange& held) const {
  // Any failure below gives nullopt without a reason: clockConflicts then leaves the change out,
  // and resolve reports it as gone.
  if (!store_.binding_ || !store_.key_) return std::nullopt;
  const auto& row = held.row;
  // The row must belong to the item the change was held for, otherwise its value could be applied
  // to a different item.
  if (!row.validate() || row.itemId != held.itemId) return std::nullopt;
  // The key is chosen by the row's own epoch, which need not be the current one.
  auto key = store_.keyFor(row.epoch);
  if (!key) return std::nullopt;
  auto bytes = openItemBlob(row.blob, *key, store_.binding_->vaultId, row.itemId, row.revision, row.state, row.epoch);
  if (!bytes) return std::nullopt;
  auto plaintext = VaultItemPlaintext::read(*bytes);
  if (!plaintext || !plaintext->checkState(row.state) || !plaintext->otp()) return std::nullopt;
  return *plaintext->otp();
}

namespace {
VaultJSON fieldValue(const VaultOTPItem& code, VaultField field) {
  switch (field) {
    case VaultField::issuer: return VaultJSON::text(code.issuer);
    case VaultField::account: return VaultJSON::text(code.account);
    case VaultField::note: return VaultJSON::text(code.note);
    // An absent icon becomes JSON null, which keeps it distinct from an empty text.
    case VaultField::icon: return code.icon ? VaultJSON::text(*code.icon) : VaultJSON::null();
    case VaultField::sortKey: return VaultJSON::text(code.sortKey);
    case VaultField::trashedAt: return code.trashedAt ? VaultJSON::integer(*code.trashedAt) : VaultJSON::null();
  }
  return VaultJSON::null();
}
}  // namespace

// Builds the list anew from the cache on each call. A held change with an unknown field name, an
// unreadable row or no matching OTP item is left out of the list but stays in the cache.
std::vector<VaultClockConflict> VaultLocalEdits::clockConflicts() const {
  std::vector<VaultClockConflict> out;
  if (!store_.cache_) return out;
  for (const auto& held : store_.cache_->heldChanges) {
    auto field = vaultFieldFromString(held.field);
    if (!field) continue;
    auto incoming = openHeldChange(held);
    if (!incoming) continue;
    auto it = store_.items_.find(held.itemId);
    if (it == store_.items_.end() || !it->second->otp()) continue;
    const auto& kept = *it->second->otp();
    VaultClockConflict c;
    c.itemId = held.itemId;
    c.field = *field;
    // A missing stamp counts as wall 0, which daysAhead turns into 1 for any positive writtenAt.
    c.incomingWall = incoming->clock(*field) ? incoming->clock(*field)->wall : 0;
    c.writtenAt = held.row.writtenAt.value_or(held.heldAt);
    c.revision = held.row.revision;
    c.incomingValue = fieldValue(*incoming, *field);
    c.keptValue = fieldValue(kept, *field);
    c.heldAt = held.heldAt;
    out.push_back(std::move(c));
  }
  return out;
}

// Looks the held change up again by item and field, so the values stored in the conflict are not
// used. Keeping the local value also needs a held change that still opens.
Result<> VaultLocalEdits::resolve(const VaultClockConflict& conflict, bool useHeld) {
  const std::string op = useHeld ? "use a held change" : "keep this Mac's value";
  if (auto ready = store_.requireReady(op); !ready) return ready;
  auto fieldName = std::string(toString(conflict.field));
  std::optional<VaultOTPItem> incoming;
  const VaultOTPItem* current = nullptr;
  auto it = store_.items_.find(conflict.itemId);
  if (it != store_.items_.end()) current = it->second->otp();
  for (const auto& held : store_.cache_->heldChanges) {
    if (held.itemId == conflict.itemId && held.field == fieldName) {
      incoming = openHeldChange(held);
      break;
    }
  }
  if (!current || !incoming) {
    return std::unexpected(store_.refuse(op, E::heldChangeGone(shortHashHex(conflict.itemId), fieldName)));
  }
  // A copy is edited, so the item in the store is not altered directly.
  auto code = *current;
  return store_.mutate(op, [&](Stage& stage) -> Result<> {
    if (useHeld) code.set(conflict.field, *incoming);
    // Both choices take a new stamp and write the item, so keeping the local value is recorded as
    // an edit too.
    auto stamp = nextStamp(stage, op);
    if (!stamp) return std::unexpected(stamp.error());
    code.clock(conflict.field) = *stamp;
    auto& held = stage.cache.heldChanges;
    // Removes every held change for this item and field, in the same stage as the item write.
    held.erase(std::remove_if(held.begin(), held.end(),
                              [&](const auto& h) { return h.itemId == conflict.itemId && h.field == fieldName; }),
               held.end());
    return writeItem(stage, conflict.itemId, code, false,
                     useHeld ? "took the held change to " + fieldName : "kept this Mac's " + fieldName + " over a held change");
  });
}

}  // namespace halvo
