/*
 * Exercises the plan that folds a device's own vault into a joined one, without performing any
 * writes. A fixture gathers the contents of both sides and asks for the plan, which sorts each own
 * item into a write, a repeat, a set-aside entry or a mere count. Items clash by id, by content or
 * by deletion, and a clash that cannot be merged moves to an id derived from the own vault and the
 * old id. The tests go from codes through set-aside entries to logins, whose links must follow
 * their codes to the new ids.
 */
#include <gtest/gtest.h>

#include "vault/VaultBytes.hpp"
#include "vault/VaultFoldPlan.hpp"
#include "platform/BytesOrder.hpp"

using namespace halvo;
using Kind = VaultFoldWrite::Kind;
using Reason = VaultSetAsideItem::Reason;

namespace {

// Sixteen equal bytes, so ids made from small numbers sort in the order of those numbers.
Bytes id(std::uint8_t n) { return Bytes(16, n); }

// Equal arguments give equal items, which the repeat tests rely on. The wall time of 100 is the
// change time that the deletion tests compare with a tombstone's deletedAt.
VaultOTPItem code(std::string issuer, std::int64_t wall = 100, std::string secret = "JBFHX9CSUMMI2IFV") {
  VaultOTPDraft draft;
  draft.secret = std::move(secret);
  draft.period = 30;
  draft.issuer = std::move(issuer);
  return *VaultOTPItem::make(draft, 50, VaultHLCStamp{wall, 0, "AA"}, "m");
}

VaultOTPItem hotp(std::string issuer, std::int64_t counter) {
  VaultOTPDraft draft;
  draft.kind = VaultOTPKind::hotp;
  draft.secret = "JBFHX9CSUMMI2IFV";
  draft.counter = counter;
  draft.issuer = std::move(issuer);
  return *VaultOTPItem::make(draft, 50, VaultHLCStamp{100, 0, "AA"}, "m");
}

// The creation time goes into both createdAt and origin, and every field clock gets the same
// stamp, so a test can make one field newer by raising one clock.
PasswordsLoginItem login(std::string title, std::string password, std::int64_t created = 10) {
  PasswordsLoginItem l;
  l.createdAt = created;
  l.origin = VaultJSON::object({{"via", VaultJSON::text("manual")}, {"at", VaultJSON::integer(created)}});
  l.title = std::move(title);
  l.password = std::move(password);
  for (auto& c : l.clocks) c = VaultHLCStamp{100, 0, "AA"};
  return l;
}

VaultSetAsideItem aside(const Bytes& itemId) {
  VaultSetAsideItem entry;
  entry.itemId = itemId;
  entry.reason = Reason::gone;
  return entry;
}

template <class Content>
VaultLocalItem item(const Bytes& itemId, Content content) {
  return VaultLocalItem{itemId, 1, 1, VaultRowState::live, std::move(content)};
}

// The row state and the content type have to agree, so tombstones get their own helper instead of
// going through item, which marks rows live.
VaultLocalItem tombstone(const Bytes& itemId, std::int64_t deletedAt) {
  return VaultLocalItem{itemId, 2, 1, VaultRowState::tombstone, VaultTombstone::make(deletedAt, std::nullopt)};
}

// Holds the inputs of one plan: mine fills the own vault, theirs the joined one. Set-aside entries
// are put straight into the fields, and a test may change them between two calls of plan.
struct Fold {
  VaultOwnVault own;
  platform::BytesMap<VaultLocalItem> joined;
  platform::BytesMap<std::optional<VaultOTPItem>> joinedSetAsideCodes;
  platform::BytesMap<PasswordsLoginItem> joinedSetAsideLogins;

  Fold() {
    own.binding.account = "e1";
    // The vault id is fixed because derived ids depend on it, and derived uses the same one as the
    // plan.
    own.binding.vaultId = Bytes(16, 0xAB);
    own.binding.deviceId = Bytes(16, 0xCD);
  }
  void mine(VaultLocalItem i) { own.items.emplace(i.id, std::move(i)); }
  void theirs(VaultLocalItem i) { joined.emplace(i.id, std::move(i)); }
  Bytes derived(const Bytes& x) const { return vaultFoldId(own.binding.vaultId, x); }
  VaultFoldPlan plan() const {
    auto first = VaultFoldPlan::make(own, joined, joinedSetAsideCodes, joinedSetAsideLogins);
    // The plan is made twice from unchanged inputs, so every test here also checks that the result
    // does not vary between runs.
    auto second = VaultFoldPlan::make(own, joined, joinedSetAsideCodes, joinedSetAsideLogins);
    EXPECT_EQ(first, second);  // deterministic
    return first;
  }
};

}  // namespace

TEST(VaultFoldPlan, FoldIdIsTheDocumentedDigest) {
  // SHA-256("halvo-fold-v1" ‖ 16×0xAB ‖ 16×0x01), first 16 bytes, computed with
  //   (printf 'halvo-fold-v1'; printf 'ab%.0s' {1..16} | xxd -r -p; printf '01%.0s' {1..16} | xxd -r -p) |
  //     openssl dgst -sha256
  //   = e8086c5b7e77738b4629e2d9b45de482 f9b2087648c59544ca50475217056dbc
  // and one step further down the chain, from that id:
  //   (printf 'halvo-fold-v1'; 16×ab; e8086c5b7e77738b4629e2d9b45de482) | openssl dgst -sha256
  Bytes d = vaultFoldId(Bytes(16, 0xAB), Bytes(16, 0x01));
  EXPECT_EQ(hexString(d), "e8086c5b7e77738b4629e2d9b45de482");
  EXPECT_EQ(hexString(vaultFoldId(Bytes(16, 0xAB), d)), "c6a3c22f2a8f30e9c1a9ac1977ed8443");
  // Both inputs count: another item id or another vault id gives another result.
  EXPECT_NE(d, vaultFoldId(Bytes(16, 0xAB), Bytes(16, 0x02)));
  EXPECT_NE(d, vaultFoldId(Bytes(16, 0xAC), Bytes(16, 0x01)));
}

TEST(VaultFoldPlan, EmptyAndIntoAnEmptyVault) {
  Fold f;
  EXPECT_EQ(f.plan(), VaultFoldPlan{});
  f.mine(item(id(1), code("a")));
  f.mine(item(id(2), code("b")));
  // An own deletion of an item the joined vault does not hold leaves nothing to do and adds no
  // write.
  f.mine(tombstone(id(3), 500));
  f.own.setAside.push_back({aside(id(4)), code("c")});
  // A set-aside entry without a readable code cannot be carried over, so it shows up just in the
  // notCarried count.
  f.own.setAside.push_back({aside(id(5)), std::nullopt});
  auto p = f.plan();
  ASSERT_EQ(p.writes.size(), 2u);
  EXPECT_EQ(p.writes[0], (VaultFoldWrite{id(1), code("a"), Kind::added}));
  EXPECT_EQ(p.writes[1].id, id(2));
  EXPECT_TRUE(p.trash.empty());
  ASSERT_EQ(p.setAside.size(), 1u);
  EXPECT_EQ(p.setAside[0], (VaultFoldSetAside{id(4), code("c"), Reason::gone, false}));
  EXPECT_EQ(p.notCarried, 1);
  // The entry at id 4 was already set aside before the fold, so it does not count as new.
  EXPECT_EQ(p.newSetAsideCount(), 0);
}

TEST(VaultFoldPlan, RepeatsAndTrash) {
  Fold f;
  f.theirs(item(id(9), code("same")));
  f.mine(item(id(1), code("same")));
  // The same content under another id counts as a repeat: id 1 is not written, as id 9 already
  // holds it.
  auto p = f.plan();
  EXPECT_TRUE(p.writes.empty());
  EXPECT_EQ(p.repeats, 1);

  Fold trashedRepeat;
  auto trashed = code("same");
  trashed.trashedAt = 5;
  trashedRepeat.theirs(item(id(9), trashed));
  trashedRepeat.mine(item(id(1), code("same")));  // live: the trashed copy does not count
  EXPECT_EQ(trashedRepeat.plan().writes.size(), 1u);
  trashedRepeat.own.items.clear();
  trashedRepeat.mine(item(id(1), trashed));  // trashed: any copy counts
  EXPECT_EQ(trashedRepeat.plan().repeats, 1);
}

TEST(VaultFoldPlan, CountersOfRepeatsAreRaised) {
  Fold f;
  f.theirs(item(id(9), hotp("h", 3)));
  f.mine(item(id(1), hotp("h", 7)));
  f.mine(item(id(2), hotp("h", 5)));
  // Of the counters 3, 7 and 5 the highest wins, so both repeats lead to a single write that
  // raises id 9 to 7. A lower counter would hand out codes already used.
  auto p = f.plan();
  ASSERT_EQ(p.writes.size(), 1u);
  EXPECT_EQ(p.writes[0].id, id(9));
  EXPECT_EQ(p.writes[0].kind, Kind::counter);
  EXPECT_EQ(p.writes[0].code.counter, 7);
  EXPECT_EQ(p.repeats, 2);

  Fold lower;
  // An equal counter needs no write.
  lower.theirs(item(id(9), hotp("h", 8)));
  lower.mine(item(id(1), hotp("h", 8)));
  EXPECT_TRUE(lower.plan().writes.empty());
}

TEST(VaultFoldPlan, SameIdMergesOrMovesToTheDerivedId) {
  Fold f;
  auto theirs = code("t");
  auto mine = code("t");
  mine.note = "newer here";
  // The newer clock, 200 against 100, lets the own note win the merge at id 1.
  mine.clock(VaultField::note) = VaultHLCStamp{200, 0, "BB"};
  f.theirs(item(id(1), theirs));
  f.mine(item(id(1), mine));
  f.theirs(item(id(2), code("x")));
  f.mine(item(id(2), code("x")));  // identical: nothing
  f.theirs(item(id(3), code("y")));
  f.mine(item(id(3), code("y", 100, "GEZDGNBVGY3TQOJQ")));  // another secret
  f.theirs(item(id(4), login("l", "p")));
  f.mine(item(id(4), code("z")));  // id held by a login
  auto p = f.plan();
  ASSERT_EQ(p.writes.size(), 3u);
  // Looked up by id, because where a derived id falls among the sorted writes depends on its
  // digest.
  platform::BytesMap<VaultFoldWrite> byId;
  for (const auto& w : p.writes) byId.emplace(w.id, w);
  EXPECT_EQ(byId.at(id(1)).kind, Kind::merged);
  EXPECT_EQ(byId.at(id(1)).code.note, "newer here");
  EXPECT_EQ(byId.at(f.derived(id(3))).kind, Kind::renamed);
  EXPECT_EQ(byId.at(f.derived(id(4))).kind, Kind::renamed);
  EXPECT_TRUE(std::is_sorted(p.writes.begin(), p.writes.end(), [](auto& a, auto& b) { return a.id < b.id; }));
}

TEST(VaultFoldPlan, DeletionsOnEitherSide) {
  Fold f;
  f.theirs(tombstone(id(1), 150));
  // Changed at 200, after the deletion at 150, so the item is set aside as new instead of being
  // lost.
  f.mine(item(id(1), code("changed after", 200)));
  f.theirs(tombstone(id(2), 150));
  // Last changed at 100, before the deletion at 150, so the deletion stands and is just counted.
  f.mine(item(id(2), code("untouched", 100)));
  f.theirs(item(id(3), code("live there", 100)));
  f.mine(tombstone(id(3), 100));  // deleted here at or after their last change
  f.theirs(item(id(4), code("changed there", 300)));
  // The mirrored case: their change at 300 is later than the own deletion at 200, so the joined
  // item stays.
  f.mine(tombstone(id(4), 200));
  auto p = f.plan();
  ASSERT_EQ(p.setAside.size(), 1u);
  EXPECT_EQ(p.setAside[0], (VaultFoldSetAside{id(1), code("changed after", 200), Reason::absentAfterResync, true}));
  EXPECT_EQ(p.keptDeleted, 1);
  // At id 3 both times are 100, and a tie goes to the deletion.
  EXPECT_EQ(p.trash, std::vector<Bytes>{id(3)});
  EXPECT_EQ(p.keptChanged, 1);
  EXPECT_EQ(p.newSetAsideCount(), 1);
}

TEST(VaultFoldPlan, SetAsidePlacementWalksFourCandidates) {
  Fold f;
  auto c = code("aside");
  f.own.setAside.push_back({aside(id(1)), c});
  f.joinedSetAsideCodes[id(1)] = c;  // already there: nothing added
  EXPECT_TRUE(f.plan().setAside.empty());

  f.joinedSetAsideCodes[id(1)] = code("other");
  auto p = f.plan();
  ASSERT_EQ(p.setAside.size(), 1u);
  // Id 1 holds a different code, so the entry moves one step along the chain of derived ids.
  EXPECT_EQ(p.setAside[0].id, f.derived(id(1)));

  // An entry of the joined vault that opens to no code still holds its id.
  f.joinedSetAsideCodes[id(1)] = std::nullopt;
  p = f.plan();
  ASSERT_EQ(p.setAside.size(), 1u);
  EXPECT_EQ(p.setAside[0].id, f.derived(id(1)));
  f.joinedSetAsideCodes[id(1)] = code("other");

  Bytes x = f.derived(id(1));
  // Fills the first, second and third derived ids. Together with id 1 all four candidates are then
  // taken, and the entry is counted as unplaced instead of overwriting one.
  for (int k = 0; k < 3; ++k, x = f.derived(x)) f.joinedSetAsideCodes[x] = code("other");
  p = f.plan();
  EXPECT_TRUE(p.setAside.empty());
  EXPECT_EQ(p.unplaced, 1);
}

TEST(VaultFoldPlan, LoginsFollowTheirCodesAndRepeat) {
  Fold f;
  f.theirs(item(id(9), code("site")));
  f.mine(item(id(1), code("site")));  // repeat: own id 1 → joined id 9
  auto theirs = login("Site", "pw");
  theirs.codeId = id(9);
  f.theirs(item(id(20), theirs));
  auto mine = login("Site", "pw", 11);
  // The links differ, 1 against 9, and so do the creation times, 11 against 10. The logins still
  // count as repeats, because the link is translated to the joined id before comparing.
  mine.codeId = id(1);
  f.mine(item(id(21), mine));
  auto p = f.plan();
  EXPECT_EQ(p.loginRepeats, 1);
  EXPECT_TRUE(p.loginWrites.empty());

  // The own login knows a password the joined one never had: not a repeat.
  mine.history.push_back(PasswordsLoginPast{"old", 5, std::nullopt, {}});
  f.own.items.at(id(21)).content = mine;
  p = f.plan();
  ASSERT_EQ(p.loginWrites.size(), 1u);
  EXPECT_EQ(p.loginWrites[0].kind, Kind::added);
  // The written login points to id 9, since its code was not written under the own id 1.
  EXPECT_EQ(p.loginWrites[0].login.codeId, id(9));

  // Trashed on one side only: not a repeat either.
  Fold t;
  auto trashed = login("T", "pw");
  trashed.trashedAt = 3;
  t.theirs(item(id(30), trashed));
  t.mine(item(id(31), login("T", "pw")));
  ASSERT_EQ(t.plan().loginWrites.size(), 1u);
}

TEST(VaultFoldPlan, LoginsAtTheSameId) {
  Fold f;
  f.theirs(item(id(1), login("A", "pw")));
  auto newer = login("A renamed", "pw");
  // Just the title clock is raised, so the merge takes the own title at id 1.
  newer.clock(PasswordsLoginField::title) = VaultHLCStamp{200, 0, "BB"};
  f.mine(item(id(1), newer));
  f.theirs(item(id(2), login("B", "pw")));
  f.mine(item(id(2), login("B", "pw")));           // identical
  f.theirs(item(id(3), login("C", "pw", 10)));
  f.mine(item(id(3), login("C2", "pw2", 99)));      // other creation time → derived id
  f.theirs(item(id(4), code("code here")));
  f.mine(item(id(4), login("D", "pw")));            // id held by a code
  auto p = f.plan();
  platform::BytesMap<VaultFoldLoginWrite> byId;
  for (const auto& w : p.loginWrites) byId.emplace(w.id, w);
  ASSERT_EQ(byId.size(), 3u);
  EXPECT_EQ(byId.at(id(1)).kind, Kind::merged);
  EXPECT_EQ(byId.at(id(1)).login.title, "A renamed");
  EXPECT_EQ(byId.at(f.derived(id(3))).kind, Kind::renamed);
  EXPECT_EQ(byId.at(f.derived(id(4))).kind, Kind::renamed);

  // The derived id holds a login that refuses too: set aside there.
  f.theirs(item(f.derived(id(3)), login("E", "pw", 77)));
  p = f.plan();
  ASSERT_EQ(p.loginSetAside.size(), 1u);
  EXPECT_EQ(p.loginSetAside[0].id, f.derived(id(3)));
  EXPECT_TRUE(p.loginSetAside[0].isNew);
}

TEST(VaultFoldPlan, OwnSetAsideLoginsAvoidSetAsideCodes) {
  Fold f;
  f.own.setAside.push_back({aside(id(1)), code("c")});
  f.own.setAsideLogins.push_back({aside(id(1)), login("L", "p")});
  auto p = f.plan();
  ASSERT_EQ(p.setAside.size(), 1u);
  ASSERT_EQ(p.loginSetAside.size(), 1u);
  // The code takes id 1 first, so the login with the same id moves to the derived one. It was set
  // aside before the fold and is therefore not new.
  EXPECT_EQ(p.loginSetAside[0].id, f.derived(id(1)));
  EXPECT_FALSE(p.loginSetAside[0].isNew);
}
