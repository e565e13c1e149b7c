// Several Macs of one account, each with its own store, key store, disk folder and engine,
// against the stand-in service under random schedules from fixed seeds: codes added and
// deleted, passes, relaunches (engine and store dropped and read again from disk), key
// rotations, new Macs asking to join (approved or denied by a trusted one), a Mac removing
// another, and network faults. Once the faults stop and every Mac has run passes until
// nothing is left to send, every Mac the final log trusts holds the same codes, revisions,
// epoch and log head, and every code added and not deleted is there; a removed Mac keeps
// no copy unless it holds changes that never went up, and a denied one stays outside. At
// every pass a Mac's pinned log head is an entry of the service's log.
//
// HALVO_SYNC_PROPERTY_SCHEDULES=<n> runs n schedules from the fixed list (CTest runs the
// whole list in shards; without it only its first 13 run);
// HALVO_SYNC_PROPERTY_SEEDS=<n> runs n more schedules of each size from fresh seeds;
// HALVO_SYNC_PROPERTY_SEED=<count>:<seed> runs one printed schedule again.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <set>
#include <sstream>

#include "vault/VaultKeyring.hpp"
#include "vault/sync/SyncLogAppend.hpp"
#include "vault/sync/SyncLogDisk.hpp"
#include "vault/sync/SyncVaultCreation.hpp"
#include "vault/sync/VaultSyncEngine.hpp"
#include "vault/tests/VaultStoreFixture.hpp"
#include "vault/tests/sync/SyncSessionFixture.hpp"
#include "vault/tests/sync/SyncStandIn.hpp"
#include "platform/BytesOrder.hpp"
#include "vault/tests/KeyStoreAnswer.hpp"

namespace halvo {
namespace {

using testing::StoreMac;
using testing::SyncStandIn;

constexpr std::int64_t kStepsPerSchedule = 36;
constexpr int kQuietRounds = 6;

// New Macs that may ask to join in one schedule.
constexpr int kJoinsPerSchedule = 2;
// Tries of one step of a join road before it gives up (a fault spoils one request).
constexpr int kStepTries = 3;

struct Mac {
  // member: in the vault (or approved into it); leaving: another Mac was asked to remove
  // it, so it changes nothing more; outside: its request was denied or never made.
  enum class Role { member, leaving, outside };
  std::unique_ptr<StoreMac> disk = std::make_unique<StoreMac>();
  std::shared_ptr<VaultSyncEngine> engine;
  std::vector<std::string> lines;
  Role role = Role::member;
};

class SyncManyMacsTest : public testing::VaultStoreTest {
 protected:
  SyncStandIn standIn;
  std::vector<Mac> macs;
  std::vector<std::string> events;  // what the schedule did, printed when it fails
  Bytes vaultId;

  // g++ 12 at -O3 reads the aggregate's strings before they are built (a false -Wmaybe-uninitialized).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
  std::shared_ptr<VaultSyncEngine> engineFor(Mac& m) {
    VaultSyncEnvironment env;
    env.keyStore = m.disk->keys;
    env.transport = &standIn;
    env.config = SyncConfig{{"https", "sync.example", std::nullopt}, "macos/1.2.0 (5)", std::chrono::seconds(30)};
    env.session = syncSessionAtHand([] { return std::optional<std::string>("session"); });
    env.logRoot = m.disk->folder / "Codes";
    env.logDisk = std::make_shared<PosixSyncLogDisk>();
    env.now = [this] {
      return std::chrono::duration_cast<std::chrono::milliseconds>(clock.wallNow().time_since_epoch()).count();
    };
    env.random = [](std::size_t n) { return randomData(n); };
    env.unit = [] { return 0.5; };
    env.log = [&m](const std::string& l) { m.lines.push_back(l); };
    env.account = account;
    return VaultSyncEngine::make(loop, std::move(env), m.disk->store);
  }
#pragma GCC diagnostic pop

  // Mac 0 made the account's vault; each other Mac was approved by mac 0 and holds its token.
  void setUpMacs(int count) {
    standIn.now = [this] {
      return std::chrono::duration_cast<std::chrono::milliseconds>(clock.wallNow().time_since_epoch()).count();
    };
    // Engines log into their Mac's lines by reference: the Macs never move.
    macs.reserve(static_cast<std::size_t>(count + kJoinsPerSchedule));
    macs.resize(static_cast<std::size_t>(count));
    setUpVault(*macs[0].disk);
    for (std::size_t i = 1; i < macs.size(); ++i) joinSecondMac(*macs[0].disk, *macs[i].disk);
    for (auto& m : macs) m.engine = engineFor(m);
    const VaultBinding a = *macs[0].disk->store->binding();
    vaultId = a.vaultId;
    const auto keysA = *keyAnswer(syncDeviceKeysOf(*macs[0].disk->keys, a));
    const RecoveryKey key = *RecoveryKey::fromSecret(Bytes(16, 0x5e));
    auto created = testing::runSync(
        loop, createVault(macs[0].engine->session(a), a.vaultId, a.deviceId, keysA, *macs[0].disk->store->key(),
                          *SyncRecoveryMaterial::fromRecoveryKey(key),
                          syncVaultCreationName(a.account, a.vaultId, a.deviceId),
                          syncDeviceTokenName(a.account, a.vaultId, a.deviceId)));
    ASSERT_TRUE(created) << created.error().description();
    for (std::size_t i = 1; i < macs.size(); ++i) {
      const VaultBinding b = *macs[i].disk->store->binding();
      const auto keysB = *keyAnswer(syncDeviceKeysOf(*macs[i].disk->keys, b));
      auto last = *SyncLogEntry::fromJSON(standIn.logEntries(a.vaultId).back());
      SyncEntryBody body = SyncEntryBody::make(
          a.vaultId, last.body.seq + 1, last.body.hash,
          SyncPayload::addDevice(*proofOfPossession(keysB, a.vaultId, b.deviceId), 1, Bytes(16, 0x77)), 1000);
      standIn.seedVault(a.vaultId,
                        SyncLogEntry::signed_(std::move(body), {{SyncParty::device(a.deviceId), &keysA.signing}}).json());
      const Bytes token = randomData(32);
      standIn.giveToken(b.vaultId, b.deviceId, token);
      ASSERT_EQ(keyAnswer(macs[i].disk->keys->write(token, syncDeviceTokenName(b.account, b.vaultId, b.deviceId))).kind,
                KeyStoreWriteResult::Case::done);
    }
  }

  std::string linesOf(std::size_t i) const {
    std::string out = "log of mac " + std::to_string(i) + ":\n";
    for (const auto& l : macs[i].lines) out += "    " + l + "\n";
    return out;
  }
  // Each Mac's role, standing and codes (revision and epoch here and on the service), and its log.
  std::string standings(const platform::BytesSet& trusted) const {
    std::ostringstream out;
    for (std::size_t i = 0; i < macs.size(); ++i) {
      const auto& st = *macs[i].disk->store;
      out << "mac " << i << " role " << int(macs[i].role) << " inVault " << inVault(macs[i]) << " trusted "
          << (st.binding() && trusted.contains(st.binding()->deviceId)) << " phase " << toString(macs[i].engine->phase())
          << " unsent " << st.unsentChangeCount() << ":";
      for (const auto& [id, item] : st.items()) {
        auto row = standIn.row(id);
        out << " " << shortHashHex(id) << "=" << (item->otp() ? item->otp()->issuer : "?") << (item->otp() && item->otp()->trashedAt ? "(t)" : "")
            << "/e" << item->epoch << "r" << item->revision
            << (row ? "[e" + std::to_string(row->epoch) + "r" + std::to_string(row->revision) + "]" : "[none]");
      }
      out << "\n" << linesOf(i);
    }
    return out.str();
  }
  std::string trail() const {
    std::ostringstream out;
    for (const auto& e : events) out << "  " << e << "\n";
    return out.str();
  }

  // The pin a Mac keeps is an entry of the service's log, never one a corrupt answer made up.
  void expectPinOnTheServersLog(std::size_t i) {
    const auto& m = macs[i];
    const auto& bound = m.disk->store->binding();
    if (!bound || bound->vaultId != vaultId) return;  // outside the vault, or its copy cleared
    auto stored = keyAnswer(m.disk->keys->read(VaultKeyring::nameFor(KeyStoreName::Kind::binding, *bound)));
    auto binding = VaultBinding::fromData(stored.value);
    ASSERT_TRUE(binding) << "mac " << i << ", phase " << toString(m.engine->phase()) << ", store "
                         << m.disk->store->status().description() << "\n"
                         << trail() << linesOf(i);
    if (!binding->pinnedHead) return;
    const auto entries = standIn.logEntries(vaultId);
    ASSERT_LT(binding->pinnedHead->seq, entries.size()) << "mac " << i << "\n" << trail();
    auto entry = SyncLogEntry::fromJSON(entries[binding->pinnedHead->seq]);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->body.hash, binding->pinnedHead->hash) << "mac " << i << "\n" << trail();
  }

  void pass(std::size_t i) {
    (void)testing::runSync(loop, macs[i].engine->cycle());
    expectPinOnTheServersLog(i);
  }

  // Engine and store dropped; both read again from what this Mac keeps on disk.
  void relaunch(std::size_t i) {
    Mac& m = macs[i];
    m.engine.reset();
    m.disk->store.reset();
    makeStore(*m.disk);
    load(*m.disk);
    m.engine = engineFor(m);
  }

  // Mac i appends a bare key rotation to the log it verified last.
  void rotate(std::size_t i) {
    Mac& m = macs[i];
    if (!m.disk->store->binding() || m.disk->store->binding()->vaultId != vaultId) return;
    const VaultBinding b = *m.disk->store->binding();
    SyncLogState state(b.vaultId);
    for (const auto& json : standIn.logEntries(b.vaultId)) {
      SyncLogUndo undo;
      auto delta = state.delta(*SyncLogEntry::fromJSON(json));
      if (!delta) return;
      state.apply(*delta, undo);
    }
    auto keys = keyAnswer(syncDeviceKeysOf(*m.disk->keys, b));
    if (!keys) return;
    (void)testing::runSync(loop, appendToLog(m.engine->session(b), syncLogAppendName(b.account, b.vaultId, b.deviceId),
                                             b.vaultId, b.deviceId, *keys, state, std::nullopt, 1));
  }

  // A step of a join road tried until it succeeds, a few times at most.
  template <class Step>
  auto tried(Step step) {
    auto result = step();
    for (int n = 1; !result && n < kStepTries; ++n) result = step();
    return result;
  }

  // A new Mac asks to join; trusted Mac i lists the request, accepts it, both show the words,
  // and i approves or denies. A road that gives up part way leaves the new Mac outside.
  void join(std::size_t i, bool approve) {
    const std::size_t k = macs.size();
    macs.emplace_back();
    Mac& n = macs.back();
    makeStore(*n.disk);
    load(*n.disk);
    n.engine = engineFor(n);
    n.role = Mac::Role::outside;
    auto& a = macs[i].engine;
    auto asked = tried([&] { return testing::runSync(loop, n.engine->askToJoin()); });
    if (!asked) return;
    const Bytes rid = asked->value().requestId;
    auto listed = [&] {
      return std::any_of(a->approvals().begin(), a->approvals().end(),
                         [&](const SyncApprovalView& v) { return v.requestId == rid; });
    };
    for (int t = 0; t < kStepTries && !listed(); ++t) pass(i);
    std::optional<std::vector<std::string>> words;
    for (int t = 0; t < kStepTries && !words; ++t) {
      auto reviewed = testing::runSync(loop, a->reviewApproval(rid));
      if (reviewed && *reviewed) words = **reviewed;
      if (reviewed && !*reviewed) (void)tried([&] { return testing::runSync(loop, n.engine->checkJoin()); });
    }
    if (!words) {
      (void)testing::runSync(loop, n.engine->cancelJoin());
      events.push_back("  mac " + std::to_string(k) + " gave up before the words");
      return;
    }
    if (!approve) {
      (void)tried([&] { return testing::runSync(loop, a->deny(rid)); });
      pass(k);
      events.push_back("  mac " + std::to_string(k) + " denied");
      return;
    }
    if (!tried([&] { return testing::runSync(loop, n.engine->confirmJoinWords()); }) ||
        !tried([&] { return testing::runSync(loop, a->approve(rid)); })) {
      // Approved or not, the service decides; the quiet passes store an approved join.
      events.push_back("  mac " + std::to_string(k) + " road broke off after the words");
    }
    n.role = Mac::Role::member;
    pass(k);
  }

  // The device ids the service's log trusts now.
  platform::BytesSet trustedByTheLog() const {
    SyncLogState state(vaultId);
    for (const auto& json : standIn.logEntries(vaultId)) {
      SyncLogUndo undo;
      auto delta = state.delta(*SyncLogEntry::fromJSON(json));
      if (!delta) break;
      state.apply(*delta, undo);
    }
    platform::BytesSet out;
    for (const auto& [id, device] : state.trusted) out.insert(id);
    return out;
  }
  bool inVault(const Mac& m) const {
    const auto& b = m.disk->store->binding();
    return b && b->vaultId == vaultId;
  }

  struct Item {
    std::uint64_t revision;
    std::string issuer;
    bool trashed;
    bool operator==(const Item&) const = default;
  };
  static std::string text(const platform::BytesMap<Item>& items) {  // issuer@revision
    std::string out;
    for (const auto& [id, item] : items)
      out += item.issuer + "@" + std::to_string(item.revision) + (item.trashed ? "(deleted) " : " ");
    return out;
  }
  // The codes of a store the service knows; a code deleted before it ever went up stays
  // in this Mac's Recently deleted only and is never sent.
  platform::BytesMap<Item> itemsOf(const VaultStore& store) const {
    platform::BytesMap<Item> out;
    for (const auto& [id, item] : store.items())
      if (item->otp() && standIn.row(id))
        out[id] = Item{item->revision, item->otp()->issuer, item->otp()->trashedAt.has_value()};
    return out;
  }
  std::int64_t neverSent(const VaultStore& store) const {
    std::int64_t n = 0;
    for (const auto& [id, item] : store.items())
      if (item->otp() && item->otp()->trashedAt && !standIn.row(id)) ++n;
    return n;
  }

  void runSchedule(int count, std::uint64_t seed) {
    setUpMacs(count);
    if (::testing::Test::HasFatalFailure()) return;
    std::mt19937_64 random(seed);
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    const std::vector<SyncStandIn::Fault> faults{SyncStandIn::Fault::stall,       SyncStandIn::Fault::dropBefore,
                                                 SyncStandIn::Fault::dropAfter,   SyncStandIn::Fault::reorder,
                                                 SyncStandIn::Fault::duplicate,   SyncStandIn::Fault::corruptByte,
                                                 SyncStandIn::Fault::corruptField};
    std::set<std::string> kept;  // codes added and not deleted
    int added = 0;
    int joins = 0;
    for (std::int64_t step = 0; step < kStepsPerSchedule; ++step) {
      const std::size_t i = pick(macs.size());
      VaultStore& store = *macs[i].disk->store;
      const bool member = macs[i].role == Mac::Role::member && inVault(macs[i]);
      std::vector<std::size_t> others;  // members Mac i could remove
      for (std::size_t k = 0; k < macs.size(); ++k)
        if (k != i && macs[k].role == Mac::Role::member && inVault(macs[k])) others.push_back(k);
      auto roll = pick(100);
      clock.advance(std::chrono::seconds(1 + static_cast<int>(pick(30))));
      // What only a member does, and a join or removal past its share, is a pass instead.
      if (!member && roll < 83 && !(roll >= 33 && roll < 68)) roll = 40;
      if (roll >= 79 && roll < 81 && joins >= kJoinsPerSchedule) roll = 40;
      if (roll >= 81 && roll < 83 && others.size() < 2) roll = 40;
      if (roll < 25) {
        const std::string issuer = "C" + std::to_string(added);
        if (store.add(draft(issuer, secretFor(added)), true)) kept.insert(issuer);
        ++added;
        events.push_back("mac " + std::to_string(i) + " adds " + issuer);
      } else if (roll < 33) {
        auto live = store.liveItems();
        if (live.empty() || !live.front().otp()) continue;
        const auto& victim = live[pick(live.size())];
        if (!victim.otp()) continue;
        const std::string issuer = victim.otp()->issuer;
        if (store.moveToRecentlyDeleted(victim.id)) kept.erase(issuer);
        events.push_back("mac " + std::to_string(i) + " deletes " + issuer + " " + shortHashHex(victim.id));
      } else if (roll < 68) {
        events.push_back("mac " + std::to_string(i) + " passes");
        pass(i);
      } else if (roll < 76) {
        events.push_back("mac " + std::to_string(i) + " relaunches");
        relaunch(i);
      } else if (roll < 79) {
        events.push_back("mac " + std::to_string(i) + " rotates the key");
        rotate(i);
      } else if (roll < 81) {
        const bool approve = pick(3) != 0;
        ++joins;
        events.push_back("mac " + std::to_string(macs.size()) + " asks to join, mac " + std::to_string(i) +
                         (approve ? " approves" : " denies"));
        join(i, approve);
      } else if (roll < 83) {
        const std::size_t j = others[pick(others.size())];
        events.push_back("mac " + std::to_string(i) + " removes mac " + std::to_string(j));
        macs[j].role = Mac::Role::leaving;
        (void)testing::runSync(loop, macs[i].engine->removeDevice(macs[j].disk->store->binding()->deviceId));
      } else {
        const auto f = pick(faults.size());
        events.push_back("fault " + std::to_string(f) + " on the next request");
        standIn.fault(faults[f]);
      }
      loop.runUntilIdle();
      if (::testing::Test::HasFatalFailure()) return;
    }
    // The faults stop (any left over are used up by these passes), then passes until quiet.
    for (int round = 0; round < kQuietRounds; ++round) {
      clock.advance(std::chrono::minutes(11));
      for (std::size_t i = 0; i < macs.size(); ++i) pass(i);
    }
    // The Macs the final log trusts are the ones holding the vault: none was left without it.
    const platform::BytesSet trusted = trustedByTheLog();
    std::vector<std::size_t> members;
    platform::BytesSet holding;
    for (std::size_t i = 0; i < macs.size(); ++i)
      if (inVault(macs[i]) && trusted.contains(macs[i].disk->store->binding()->deviceId)) {
        members.push_back(i);
        holding.insert(macs[i].disk->store->binding()->deviceId);
      }
    EXPECT_EQ(holding.size(), trusted.size()) << trail() << standings(trusted);
    ASSERT_FALSE(members.empty()) << trail();
    const VaultStore& first = *macs[members.front()].disk->store;
    // A removed Mac holds no copy unless changes in it never went up; what became of the
    // codes those changes touch is what the account holds.
    for (std::size_t i = 0; i < macs.size(); ++i) {
      if (std::find(members.begin(), members.end(), i) != members.end() || !inVault(macs[i])) continue;
      const VaultStore& removed = *macs[i].disk->store;
      SCOPED_TRACE("removed mac " + std::to_string(i));
      EXPECT_EQ(macs[i].engine->phase().kind, VaultSyncPhase::Case::removed) << trail() << linesOf(i);
      const std::int64_t waiting = removed.unsentChangeCount() +
                                   (removed.cache() && removed.cache()->pendingPush
                                        ? static_cast<std::int64_t>(removed.cache()->pendingPush->opIds.size())
                                        : 0);
      EXPECT_GT(waiting, 0) << trail() << linesOf(i);
      platform::BytesSet unsent;
      if (removed.cache())
        for (const auto& op : removed.cache()->outbox) unsent.insert(op.itemId);
      for (const auto& [id, item] : removed.items()) {
        if (!item->otp() || !unsent.contains(id)) continue;
        const auto there = first.items().find(id);
        const bool live = there != first.items().end() && there->second->otp() && !there->second->otp()->trashedAt;
        if (live) {
          kept.insert(item->otp()->issuer);
        } else {
          kept.erase(item->otp()->issuer);
        }
      }
    }
    std::set<std::string> live;
    for (const auto& item : first.liveItems())
      if (item.otp()) live.insert(item.otp()->issuer);
    EXPECT_EQ(live, kept) << trail() << standings(trusted);
    const auto head = standIn.logEntries(vaultId).size();
    for (const std::size_t i : members) {
      const VaultStore& store = *macs[i].disk->store;
      SCOPED_TRACE("mac " + std::to_string(i));
      EXPECT_EQ(store.unsentChangeCount(), neverSent(store)) << trail();
      EXPECT_EQ(macs[i].engine->phase().kind, VaultSyncPhase::Case::on) << trail();
      EXPECT_EQ(macs[i].engine->problem(), std::nullopt) << macs[i].engine->problem()->description() << "\n" << standings(trusted)
                                                          << trail() << linesOf(i);
      EXPECT_EQ(text(itemsOf(store)), text(itemsOf(first))) << trail() << linesOf(i) << linesOf(members.front());
      EXPECT_EQ(store.key()->epoch(), first.key()->epoch()) << trail();
      auto stored = keyAnswer(macs[i].disk->keys->read(VaultKeyring::nameFor(KeyStoreName::Kind::binding, *store.binding())));
      auto binding = VaultBinding::fromData(stored.value);
      ASSERT_TRUE(binding && binding->pinnedHead) << trail();
      EXPECT_EQ(binding->pinnedHead->seq + 1, head) << trail();
    }
    // What the service holds is what the Macs hold.
    for (const auto& [id, item] : itemsOf(first)) {
      auto row = standIn.row(id);
      ASSERT_TRUE(row) << trail();
      EXPECT_EQ(row->revision, item.revision) << trail();
    }
  }
};

std::vector<std::uint64_t> seedsFor(int count, std::vector<std::uint64_t> fixed) {
  if (const char* more = std::getenv("HALVO_SYNC_PROPERTY_SEEDS")) {
    std::random_device fresh;
    for (long n = std::strtol(more, nullptr, 10); n > 0; --n) fixed.push_back((std::uint64_t{fresh()} << 32) | fresh());
  }
  for (auto& s : fixed) s = s * 1000 + static_cast<std::uint64_t>(count);
  return fixed;
}

class SyncManyMacsSchedule : public SyncManyMacsTest, public ::testing::WithParamInterface<std::pair<int, std::uint64_t>> {};

TEST_P(SyncManyMacsSchedule, EveryMacEndsWithTheSameCodesLogAndKey) {
  const auto [count, seed] = GetParam();
  SCOPED_TRACE("seed " + std::to_string(seed) + ", " + std::to_string(count) + " Macs");
  runSchedule(count, seed);
}

std::vector<std::pair<int, std::uint64_t>> schedules() {
  std::vector<std::pair<int, std::uint64_t>> out;
  // HALVO_SYNC_PROPERTY_SEED=<count>:<seed> runs one printed schedule again.
  if (const char* one = std::getenv("HALVO_SYNC_PROPERTY_SEED")) {
    char* rest = nullptr;
    const long count = std::strtol(one, &rest, 10);
    if (rest && *rest == ':') return {{static_cast<int>(count), std::strtoull(rest + 1, nullptr, 10)}};
  }
  for (const auto& [count, seeds] : std::vector<std::pair<int, std::vector<std::uint64_t>>>{
           {2, {1, 2, 3, 4, 5, 6, 7, 8}}, {3, {11, 12, 13, 14}}, {10, {21}}})
    for (auto seed : seedsFor(count, seeds)) out.emplace_back(count, seed);
  // The rest of the fixed list: the same mix of sizes (8 of 2 Macs, 4 of 3, 1 of 10) on the
  // seeds after the hand-picked ones.
  if (const char* all = std::getenv("HALVO_SYNC_PROPERTY_SCHEDULES")) {
    const long wanted = std::strtol(all, nullptr, 10);
    for (std::uint64_t next = 100; static_cast<long>(out.size()) < wanted; ++next) {
      const auto slot = next % 13;
      const int count = slot < 8 ? 2 : slot < 12 ? 3 : 10;
      out.emplace_back(count, next * 1000 + static_cast<std::uint64_t>(count));
    }
  }
  return out;
}

INSTANTIATE_TEST_SUITE_P(Seeds, SyncManyMacsSchedule, ::testing::ValuesIn(schedules()));

}  // namespace
}  // namespace halvo
