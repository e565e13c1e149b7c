// Bringing this Mac's own codes and logins into the joined vault as one change.
#include <algorithm>

#include "vault/VaultStore.hpp"
#include "vault/VaultStoreRoles.hpp"
#include "vault/VaultStoreSupport.hpp"
#include "platform/BytesOrder.hpp"

namespace halvo {

using namespace vaultstore;
using E = VaultStoreError;

namespace {

// Every listed case returns, so the last line is reached only by a value outside the four, and it
// then reads like a plain addition.
std::string codeNote(VaultFoldWrite::Kind kind) {
  switch (kind) {
    case VaultFoldWrite::Kind::merged: return "merged with this Mac's own copy";
    case VaultFoldWrite::Kind::added: return "brought in from this Mac's own codes";
    case VaultFoldWrite::Kind::renamed:
      return "brought in from this Mac's own codes under a new id (another code had its id)";
    case VaultFoldWrite::Kind::counter: return "took the larger counter of this Mac's exact repeat";
  }
  return "brought in from this Mac's own codes";
}

// Only added and renamed have wording of their own for logins; merged and counter fall through to
// codeNote, so both kinds share that text.
std::string loginNote(VaultFoldWrite::Kind kind) {
  switch (kind) {
    case VaultFoldWrite::Kind::added: return "brought in from this Mac's own logins";
    case VaultFoldWrite::Kind::renamed:
      return "brought in from this Mac's own logins under a new id (another code had its id)";
    default: return codeNote(kind);
  }
}

// Raises hlc to the largest stamp in the set and leaves it alone when none is larger. Empty stamps
// are skipped, and so is a stamp whose wall lies more than oneDayMs past now, so one badly set
// clock can't drag this Mac's clock ahead with it.
template <class Clocks>
void observeAll(VaultHLC& hlc, const Clocks& clocks, std::int64_t now) {
  for (const auto& stamp : clocks) {
    // Widened before the subtraction, so a wall near the 64-bit limit can't overflow and slip past
    // the test.
    if (!stamp || static_cast<__int128>(stamp->wall) - now > oneDayMs) continue;
    // Wall decides first and logical breaks ties: from (500, 3), a stamp (500, 7) raises the
    // clock, while (499, 9) does not.
    if (std::pair(stamp->wall, stamp->logical) > std::pair(hlc.wall, hlc.logical)) {
      hlc.wall = stamp->wall;
      hlc.logical = stamp->logical;
    }
  }
}

}  // namespace

// Works in two steps: the plan is made from copies of the current state, then everything in it is
// carried out inside one mutate. An error from any step leaves the lambda at once and comes back
// in place of the plan.
Result<VaultFoldPlan> VaultOpening::bringCodesIn(const VaultOwnVault& own) {
  const std::string op = "bring this Mac's codes in";
  if (auto ready = store_.requireReady(op); !ready) return std::unexpected(ready.error());
  // Both vaults having the same id means the joined vault is not the one open here, and folding it
  // would bring a vault into itself.
  if (!store_.binding_ || !store_.key_ || own.binding.vaultId == store_.binding_->vaultId) {
    return std::unexpected(store_.refuse(op, E::notReady(store_.status_), "this store does not hold the joined vault"));
  }
  // Every set-aside entry holds its id, also one that opens to no code: a code of this Mac's
  // never lands on it.
  platform::BytesMap<std::optional<VaultOTPItem>> setAsideCodes;
  // Holds only entries that open to a login. Such an entry is also in setAsideCodes, with no code,
  // so its id counts as taken there too.
  platform::BytesMap<PasswordsLoginItem> setAsideLogins;
  if (store_.cache_ && store_.cache_->setAside) {
    for (const auto& entry : *store_.cache_->setAside) {
      auto opened = store_.setAsideItem(entry.itemId);
      const auto* otp = opened ? opened->otp() : nullptr;
      setAsideCodes.emplace(entry.itemId, otp ? std::optional(*otp) : std::nullopt);
      if (const auto* login = opened ? opened->login() : nullptr) setAsideLogins.emplace(entry.itemId, *login);
    }
  }
  platform::BytesMap<VaultLocalItem> joined;
  for (const auto& [id, item] : store_.items_) joined.emplace(id, *item);
  auto plan = VaultFoldPlan::make(own, joined, setAsideCodes, setAsideLogins);
  auto ownHash = shortHashHex(own.binding.vaultId);
  // An empty plan returns before mutate, so a repeated call with nothing new makes no change and
  // only logs the counts.
  if (plan.isEmpty()) {
    store_.log("Halvo Codes: this Mac's codes from vault " + ownHash + " were already in (" + std::to_string(plan.repeats) +
        " exact repeat(s), " + std::to_string(plan.keptDeleted) + " stayed deleted, " + std::to_string(plan.notCarried) +
        " never opened here); nothing written");
    return plan;
  }
  auto key = *store_.key_;
  auto vaultId = store_.binding_->vaultId;
  auto applied = store_.mutate(op, [&](Stage& stage) -> Result<> {
    auto now = store_.nowMs();
    std::map<VaultFoldWrite::Kind, int> kinds;
    for (const auto& w : plan.writes) {
      // Clocks are observed in both write loops before the trash loop asks for its first stamp, so
      // those stamps are drawn from a stage that already knows the clocks brought in.
      observeAll(stage.cache.hlc, w.code.clocks, now);
      if (auto r = store_.writeItem(stage, w.id, w.code, false, codeNote(w.kind)); !r) return r;
      ++kinds[w.kind];
    }
    for (const auto& w : plan.loginWrites) {
      observeAll(stage.cache.hlc, w.login.clocks, now);
      if (auto r = store_.writeItem(stage, w.id, w.login, false, loginNote(w.kind)); !r) return r;
    }
    for (const auto& id : plan.trash) {
      const auto* item = stage.item(id);
      // An id in the trash list may have no item in the stage; it is passed over and the others
      // still go.
      if (!item) continue;
      // An item already in Recently deleted keeps its earlier time and uses up no stamp.
      if (auto* otp = item->otp(); otp && !otp->trashedAt) {
        auto stamp = store_.nextStamp(stage, op);
        if (!stamp) return std::unexpected(stamp.error());
        auto code = *otp;
        // The field's clock changes together with its value, on a copy, because the staged item is
        // read through a const pointer and only writeItem replaces it.
        code.clock(VaultField::trashedAt) = *stamp;
        code.trashedAt = now;
        if (auto r = store_.writeItem(stage, id, code, false, "moved to Recently deleted (deleted on this Mac before its codes came in)"); !r) {
          return r;
        }
      } else if (auto* login = item->login(); login && !login->trashedAt) {
        auto stamp = store_.nextStamp(stage, op);
        if (!stamp) return std::unexpected(stamp.error());
        auto changed = *login;
        changed.clock(PasswordsLoginField::trashedAt) = *stamp;
        changed.trashedAt = now;
        if (auto r = store_.writeItem(stage, id, changed, false,
                               "moved to Recently deleted (deleted on this Mac before its logins came in)");
            !r) {
          return r;
        }
      }
    }
    // Seals one plaintext and keeps it as the only set-aside entry for its id: an older entry with
    // the same id is removed before the new one is added. The list itself is created on first use.
    auto setAside = [&](const Bytes& id, const VaultItemPlaintext& plaintext,
                        VaultSetAsideItem::Reason reason) -> Result<> {
      // The revision sealed here, 1, must equal the one stored in the entry below, as must the
      // key's epoch, because setAsideItem opens the blob with the values it finds in the entry.
      auto sealed = store_.deps_.seal(plaintext, key, vaultId, id, 1);
      if (!sealed) {
        return std::unexpected(
            store_.refuse(op, E::sealFailed(VaultStore::description(sealed.error())), "item " + shortHashHex(id) + "; nothing written"));
      }
      auto& list = stage.cache.setAside ? *stage.cache.setAside : stage.cache.setAside.emplace();
      list.erase(std::remove_if(list.begin(), list.end(), [&](const auto& e) { return e.itemId == id; }), list.end());
      list.push_back(VaultSetAsideItem{id, 1, key.epoch(), sealed->state, std::move(sealed->blob), reason, now});
      return {};
    };
    for (const auto& s : plan.setAside) {
      if (auto r = setAside(s.id, VaultItemPlaintext{s.code}, s.reason); !r) return r;
    }
    for (const auto& s : plan.loginSetAside) {
      if (auto r = setAside(s.id, VaultItemPlaintext{s.login}, s.reason); !r) return r;
    }
    using K = VaultFoldWrite::Kind;
    // The kinds map was filled by the code loop alone, so logins don't show in these numbers. A
    // kind that did not occur reads as 0.
    stage.lines.push_back("Halvo Codes: this Mac's codes from vault " + ownHash + " brought in (" +
                          std::to_string(kinds[K::merged]) + " merged, " + std::to_string(kinds[K::added]) + " added, " +
                          std::to_string(kinds[K::renamed]) + " under a new id, " + std::to_string(kinds[K::counter]) +
                          " counter(s) raised, " + std::to_string(plan.repeats) + " exact repeat(s) kept once, " +
                          std::to_string(plan.trash.size()) + " moved to Recently deleted, " +
                          std::to_string(plan.newSetAsideCount()) + " set aside, " + std::to_string(plan.keptDeleted) +
                          " stayed deleted, " + std::to_string(plan.keptChanged) + " kept as changed in the account, " +
                          std::to_string(plan.notCarried) + " never opened here and not carried)");
    // Logins get a line only if one was written, set aside or found to be a repeat.
    if (!plan.loginWrites.empty() || !plan.loginSetAside.empty() || plan.loginRepeats >= 1) {
      stage.lines.push_back("Halvo Passwords: this Mac's logins from vault " + ownHash + " brought in (" +
                            std::to_string(plan.loginWrites.size()) + " written, " + std::to_string(plan.loginRepeats) +
                            " exact repeat(s) kept once, " + std::to_string(plan.loginSetAside.size()) + " set aside)");
    }
    return {};
  });
  if (!applied) return std::unexpected(applied.error());
  return plan;
}

}  // namespace halvo
