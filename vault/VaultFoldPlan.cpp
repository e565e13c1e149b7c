/*
 * Plans how the codes and logins of one vault are folded into the items of another, without
 * writing anything itself. The planner indexes the joined codes, then places each own code at its
 * id, at a derived id or as a repeat of a joined one, and notes in idMap_ where it ended up.
 * Logins must come after that, because their codeId is rewritten through idMap_, and after the
 * set-aside codes, whose ids they may not take. Results gather in maps keyed by id and move into
 * the plan's lists at the end.
 */
#include "vault/VaultFoldPlan.hpp"

#include <algorithm>
#include <set>
#include <unordered_map>

#include "platform/EnumText.hpp"
#include "platform/UnicodeText.hpp"
#include "vault/VaultBytes.hpp"
#include "vault/VaultMerge.hpp"
#include "platform/BytesOrder.hpp"

namespace halvo {

namespace {

constexpr std::int64_t foldNow = VaultJSON::maxInteger;  // nothing is held back while folding
using Reason = VaultSetAsideItem::Reason;
using FoldKind = VaultFoldWrite::Kind;

// The newest wall time among the item's stamps, or 0 when it has none. It is weighed against a
// tombstone's deletedAt.
template <class Item>
std::int64_t lastChange(const Item& item) {
  std::int64_t latest = 0;
  for (const auto& c : item.clocks)
    if (c) latest = std::max(latest, c->wall);
  return latest;
}

// The zero after each text keeps the borders apart: without it, title "ab" with username "c" would
// share a key with title "a" and username "bc". The key only narrows the search; isLoginRepeat
// decides.
std::string loginIndexKey(const PasswordsLoginItem& l) {
  std::string key;
  for (const auto* text : {&l.title, &l.username, &l.password, &l.notes}) {
    key += platform::canonicalForm(*text);
    key.push_back('\0');
  }
  return key;
}

std::set<std::string> canonicalPasswords(const PasswordsLoginItem& l) {
  std::set<std::string> out;
  for (const auto& p : l.allPasswords()) out.insert(platform::canonicalForm(p));
  return out;
}

// Whether joined login j repeats own login l.
bool isLoginRepeat(const PasswordsLoginItem& j, const PasswordsLoginItem& l) {
  using F = PasswordsLoginField;
  for (F f : {F::title, F::username, F::password, F::notes, F::urls, F::codeId})
    if (!j.sameValue(f, l)) return false;
  // Both must be trashed or both live; the times of trashing may differ.
  if (j.trashedAt.has_value() != l.trashedAt.has_value()) return false;
  auto known = canonicalPasswords(j);
  // One-way test: the joined login may know more passwords, but an own password it lacks would be
  // lost if this counted as a repeat.
  for (const auto& p : canonicalPasswords(l))
    if (!known.contains(p)) return false;
  return true;
}

// Holds the state of a single run: the inputs are kept by reference and must outlive it, and run
// moves plan_ out at the end.
class Planner {
 public:
  Planner(const VaultOwnVault& own, const platform::BytesMap<VaultLocalItem>& items,
          const platform::BytesMap<std::optional<VaultOTPItem>>& setAsideCodes,
          const platform::BytesMap<PasswordsLoginItem>& setAsideLogins)
      : own_(own), items_(items), joinedSetAsideCodes_(setAsideCodes), joinedSetAsideLogins_(setAsideLogins) {}

  VaultFoldPlan run() {
    indexJoinedCodes();
    // Logins pass through this loop uncounted; foldLogins takes them once idMap_ is complete.
    for (const auto& [id, item] : own_.items) {
      if (const auto* code = item.otp()) {
        placeCode(*code, id);
      } else if (const auto* tomb = item.tombstone()) {
        ownTombstone(*tomb, id);
      } else if (std::holds_alternative<VaultUnsupportedItem>(item.content) ||
                 std::holds_alternative<VaultNewerBlobVersion>(item.content) ||
                 std::holds_alternative<VaultDamagedItem>(item.content)) {
        ++plan_.notCarried;
      }
    }
    // Must follow the loop above, since any later repeat could still raise a high-water mark.
    raiseCounters();
    auto ownSetAside = own_.setAside;
    // When two entries compete for an id, the earlier one gets it, so sorting settles who wins.
    // Entries with equal ids keep their input order.
    std::stable_sort(ownSetAside.begin(), ownSetAside.end(),
                     [](const auto& a, const auto& b) { return a.first.itemId < b.first.itemId; });
    for (const auto& [entry, code] : ownSetAside) {
      if (!code)
        ++plan_.notCarried;
      else
        setAsideCode(*code, entry.itemId, entry.reason, false);
    }
    foldLogins();
    for (auto& [id, w] : writes_) plan_.writes.push_back(std::move(w));
    for (auto& [id, s] : setAsideCodes_) plan_.setAside.push_back(std::move(s));
    plan_.trash.assign(trash_.begin(), trash_.end());
    for (auto& [id, w] : loginWrites_) plan_.loginWrites.push_back(std::move(w));
    for (auto& [id, s] : setAsideLogins_) plan_.loginSetAside.push_back(std::move(s));
    return std::move(plan_);
  }

 private:
  Bytes derived(const Bytes& id) const { return vaultFoldId(own_.binding.vaultId, id); }

  static std::string_view keyOf(const Bytes& id) {
    return std::string_view(reinterpret_cast<const char*>(id.data()), id.size());
  }

  const VaultLocalItem* joined(const Bytes& id) const {
    auto it = joinedById_.find(keyOf(id));
    return it == joinedById_.end() ? nullptr : it->second;
  }

  void indexJoinedCodes() {
    joinedById_.reserve(items_.size());
    for (const auto& [id, item] : items_) joinedById_.emplace(keyOf(id), &item);
    for (const auto& [id, item] : items_) {
      const auto* code = item.otp();
      if (code == nullptr) continue;
      auto key = code->repeatKey();
      // The first joined id met for a repeat key stays the target for that key; later ones do not
      // replace it.
      allCodes_.try_emplace(key, id);
      if (!code->trashedAt) liveCodes_.try_emplace(key, id);
    }
  }

  // The merge at a joined code; false when it refuses.
  bool mergeAt(const VaultOTPItem& c, const Bytes& ownId, const Bytes& at, const VaultOTPItem& there) {
    auto outcome = VaultMerge::mergeCodes(c, there, foldNow);
    if (outcome.kind != VaultMergeOutcome::Case::merged || outcome.item.otp() == nullptr) return false;
    const VaultOTPItem& result = *outcome.item.otp();
    // A merge that changes nothing needs no write, but the id is still mapped so that logins can
    // follow the code.
    if (!(result == there)) writes_[at] = VaultFoldWrite{at, result, FoldKind::merged};
    idMap_[ownId] = at;
    return true;
  }

  // Tries the code's own id, then the one derived from it. A free id goes to freshCode, a code
  // found there is merged, and a tombstone settles the matter by time. Only a refused merge or
  // another kind of item at the first id leads on to the derived one; if that is blocked too, the
  // code is set aside.
  void placeCode(const VaultOTPItem& c, const Bytes& i) {
    const VaultLocalItem* there = joined(i);
    if (there == nullptr) return freshCode(c, i, i, FoldKind::added);
    if (const auto* code = there->otp()) {
      if (mergeAt(c, i, i, *code)) return;
    } else if (const auto* tomb = there->tombstone()) {
      // A tie counts as deleted: with deletedAt 500, a code last changed at 501 is set aside,
      // while one changed at 500 only raises keptDeleted.
      if (lastChange(c) > tomb->deletedAt)
        setAsideCode(c, i, Reason::absentAfterResync, true);
      else
        ++plan_.keptDeleted;
      return;
    }
    // The derived id depends only on the two ids hashed, so folding the same vault again looks in
    // the same place and can merge with a copy written there earlier.
    Bytes d = derived(i);
    const VaultLocalItem* atDerived = joined(d);
    if (atDerived == nullptr) return freshCode(c, i, d, FoldKind::renamed);
    if (const auto* code = atDerived->otp()) {
      if (!mergeAt(c, i, d, *code)) setAsideCode(c, d, Reason::absentAfterResync, true);
    } else if (const auto* tomb = atDerived->tombstone()) {
      if (lastChange(c) > tomb->deletedAt)
        setAsideCode(c, d, Reason::absentAfterResync, true);
      else
        ++plan_.keptDeleted;
    } else {
      setAsideCode(c, d, Reason::absentAfterResync, true);
    }
  }

  void freshCode(const VaultOTPItem& c, const Bytes& i, const Bytes& x, FoldKind kind) {
    // A trashed own code may repeat any joined code, a live one only a live one. Otherwise a code
    // in use would be dropped because the joined vault has it in the trash.
    const auto& index = c.trashedAt ? allCodes_ : liveCodes_;
    if (auto it = index.find(c.repeatKey()); it != index.end()) {
      const Bytes& r = it->second;
      ++plan_.repeats;
      // The repeat is dropped but its counter must survive: repeats of r with counters 7 and 12
      // leave 12 for raiseCounters.
      if (c.counter) {
        auto [slot, fresh] = highWater_.try_emplace(r, *c.counter);
        if (!fresh) slot->second = std::max(slot->second, *c.counter);
      }
      idMap_[i] = r;
      return;
    }
    writes_[x] = VaultFoldWrite{x, c, kind};
    idMap_[i] = x;
  }

  // Tries start and then three ids, each derived from the one before. Meeting an equal code ends
  // the search with nothing added, and a different one moves it on. When all four are taken, the
  // code is only counted in unplaced.
  void setAsideCode(const VaultOTPItem& c, const Bytes& start, Reason reason, bool isNew) {
    Bytes x = start;
    for (int attempt = 0; attempt < 4; ++attempt, x = derived(x)) {
      if (auto it = setAsideCodes_.find(x); it != setAsideCodes_.end()) {
        if (it->second.code == c) return;
        continue;
      }
      if (auto it = joinedSetAsideCodes_.find(x); it != joinedSetAsideCodes_.end()) {
        if (it->second && *it->second == c) return;
        continue;  // taken, by another code or an entry that opens to none
      }
      setAsideCodes_.emplace(x, VaultFoldSetAside{x, c, reason, isNew});
      return;
    }
    ++plan_.unplaced;
  }

  // Carries an own deletion over to the joined item of the same id; with no such item there is
  // nothing to delete.
  void ownTombstone(const VaultTombstone& tomb, const Bytes& i) {
    const VaultLocalItem* there = joined(i);
    if (there == nullptr) return;
    std::optional<std::int64_t> changed;
    // Only a live code or login sets changed, so items already in the trash and other kinds are
    // left alone.
    if (const auto* code = there->otp(); code && !code->trashedAt) changed = lastChange(*code);
    if (const auto* login = there->login(); login && !login->trashedAt) changed = lastChange(*login);
    if (!changed) return;
    // Here too a tie goes to the deletion: deletedAt 500 trashes an item last changed at 500, but
    // a change at 501 keeps it.
    if (tomb.deletedAt >= *changed)
      trash_.insert(i);
    else
      ++plan_.keptChanged;
  }

  void raiseCounters() {
    for (const auto& [r, high] : highWater_) {
      auto planned = writes_.find(r);
      const VaultOTPItem* base = nullptr;
      // A write already planned for r must be the base; starting from the joined item would
      // discard what was merged into it.
      if (planned != writes_.end()) {
        base = &planned->second.code;
      } else if (const VaultLocalItem* there = joined(r)) {
        base = there->otp();
      }
      if (base == nullptr || !base->counter || *base->counter >= high) continue;
      VaultOTPItem raised = *base;
      raised.counter = high;
      // A planned write keeps its kind; counter marks a write made only for the number. A joined
      // code at 5 with a mark of 12 is written with 12, and one already at 12 was skipped above.
      FoldKind kind = planned != writes_.end() ? planned->second.kind : FoldKind::counter;
      writes_[r] = VaultFoldWrite{r, std::move(raised), kind};
    }
  }

  // ---- logins ----

  PasswordsLoginItem remapCodeId(PasswordsLoginItem login) const {
    if (login.codeId) {
      // Codes that were set aside or lost to a tombstone have no entry in idMap_, so a login
      // naming one keeps its codeId.
      if (auto it = idMap_.find(*login.codeId); it != idMap_.end()) login.codeId = it->second;
    }
    return login;
  }

  void foldLogins() {
    for (const auto& [id, item] : items_)
      if (const auto* login = item.login()) joinedLogins_[loginIndexKey(*login)].push_back(&id);
    for (const auto& [id, item] : own_.items)
      if (const auto* login = item.login()) placeLogin(remapCodeId(*login), id, true);
    auto ownSetAside = own_.setAsideLogins;
    std::stable_sort(ownSetAside.begin(), ownSetAside.end(),
                     [](const auto& a, const auto& b) { return a.first.itemId < b.first.itemId; });
    for (const auto& [entry, login] : ownSetAside)
      setAsideLogin(remapCodeId(login), entry.itemId, entry.reason, false);
  }

  // rename is true on the first try, at the login's own id, and false at the derived id, which
  // limits the recursion to one step.
  void placeLogin(const PasswordsLoginItem& l, const Bytes& x, bool rename) {
    const VaultLocalItem* there = joined(x);
    if (there == nullptr) {
      if (auto it = joinedLogins_.find(loginIndexKey(l)); it != joinedLogins_.end()) {
        for (const Bytes* id : it->second) {
          // login() cannot be null here, because joinedLogins_ lists only ids of items that hold a
          // login.
          if (isLoginRepeat(*joined(*id)->login(), l)) {
            ++plan_.loginRepeats;
            return;
          }
        }
      }
      // rename still being true means the login keeps its own id, hence added; false means it took
      // the derived one.
      loginWrites_[x] = VaultFoldLoginWrite{x, l, rename ? FoldKind::added : FoldKind::renamed};
      return;
    }
    if (const auto* tomb = there->tombstone()) {
      if (lastChange(l) > tomb->deletedAt)
        setAsideLogin(l, x, Reason::absentAfterResync, true);
      else
        ++plan_.keptDeleted;
      return;
    }
    if (const auto* login = there->login()) {
      auto outcome = PasswordsHistory::merge(l, *login, foldNow);
      if (outcome.kind == PasswordsHistory::Outcome::Case::merged) {
        if (!(outcome.item == *login))
          loginWrites_[x] = VaultFoldLoginWrite{x, std::move(outcome.item), FoldKind::merged};
        return;
      }
    }
    // Reached when the merge is refused or the id holds neither a login nor a tombstone.
    if (rename)
      placeLogin(l, derived(x), false);
    else
      setAsideLogin(l, x, Reason::absentAfterResync, true);
  }

  void setAsideLogin(const PasswordsLoginItem& l, const Bytes& start, Reason reason, bool isNew) {
    Bytes x = start;
    for (int attempt = 0; attempt < 4; ++attempt, x = derived(x)) {
      if (auto it = setAsideLogins_.find(x); it != setAsideLogins_.end()) {
        if (it->second.login == l) return;
        continue;
      }
      if (auto it = joinedSetAsideLogins_.find(x); it != joinedSetAsideLogins_.end()) {
        if (it->second == l) return;
        continue;
      }
      // A login may not take an id held by a set-aside code of either vault. This relies on run
      // placing the set-aside codes before it calls foldLogins.
      if (setAsideCodes_.contains(x) || joinedSetAsideCodes_.contains(x)) continue;
      setAsideLogins_.emplace(x, VaultFoldLoginSetAside{x, l, reason, isNew});
      return;
    }
    ++plan_.unplaced;
  }

  const VaultOwnVault& own_;
  const platform::BytesMap<VaultLocalItem>& items_;
  const platform::BytesMap<std::optional<VaultOTPItem>>& joinedSetAsideCodes_;
  const platform::BytesMap<PasswordsLoginItem>& joinedSetAsideLogins_;

  VaultFoldPlan plan_;
  // The joined items by id, hashed; the keys view the caller's ids, which outlive the run.
  std::unordered_map<std::string_view, const VaultLocalItem*> joinedById_;
  // Joined codes by repeat key: all of them, and those not in the trash.
  std::unordered_map<VaultOTPRepeat, Bytes> allCodes_, liveCodes_;
  platform::BytesMap<VaultFoldWrite> writes_;
  platform::BytesMap<VaultFoldSetAside> setAsideCodes_;
  platform::BytesSet trash_;
  // The largest counter among own codes dropped as repeats, by the id of the joined code they
  // repeat.
  platform::BytesMap<std::int64_t> highWater_;
  // From an own code's id to the id that stands for it after the fold.
  platform::BytesMap<Bytes> idMap_;
  std::unordered_map<std::string, std::vector<const Bytes*>> joinedLogins_;
  platform::BytesMap<VaultFoldLoginWrite> loginWrites_;
  platform::BytesMap<VaultFoldLoginSetAside> setAsideLogins_;
};

}  // namespace

std::string_view toString(VaultFoldWrite::Kind kind) {
  switch (kind) {
    case FoldKind::merged: return "merged";
    case FoldKind::added: return "added";
    case FoldKind::renamed: return "renamed";
    case FoldKind::counter: return "counter";
  }
  return "added";
}

std::optional<VaultFoldWrite::Kind> vaultFoldWriteKindFromString(std::string_view text) {
  return platform::enumFromText(text, kAllVaultFoldWriteKinds, [](VaultFoldWrite::Kind k) { return toString(k); });
}

Bytes vaultFoldId(ByteView vaultId, ByteView itemId) {
  Bytes input{'h', 'a', 'l', 'v', 'o', '-', 'f', 'o', 'l', 'd', '-', 'v', '1'};
  input.insert(input.end(), vaultId.begin(), vaultId.end());
  input.insert(input.end(), itemId.begin(), itemId.end());
  Bytes digest = sha256(input);
  digest.resize(16);
  return digest;
}

VaultFoldPlan VaultFoldPlan::make(const VaultOwnVault& own, const platform::BytesMap<VaultLocalItem>& items,
                                  const platform::BytesMap<std::optional<VaultOTPItem>>& setAsideCodes,
                                  const platform::BytesMap<PasswordsLoginItem>& setAsideLogins) {
  return Planner(own, items, setAsideCodes, setAsideLogins).run();
}

std::int64_t VaultFoldPlan::newSetAsideCount() const {
  std::int64_t n = 0;
  // isNew adds 1 or 0; entries the own vault had already set aside carry false and are not
  // counted.
  for (const auto& s : setAside) n += s.isNew;
  for (const auto& s : loginSetAside) n += s.isNew;
  return n;
}

}  // namespace halvo
