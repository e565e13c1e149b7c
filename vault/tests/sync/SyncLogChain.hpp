/*
 * Builds a valid signed log in memory, with each entry linked to the one before. Entries are made
 * from the current head, signed, then folded into the state, which moves the head for the next
 * one. Keys and device ids are fixed bytes, so two chains over one vault id can share a beginning
 * and fork later.
 */
#pragma once
// A valid signed log for tests: a genesis by Mac 1 and approvals of further Macs.
#include <vector>

#include "vault/sync/SyncLogState.hpp"

namespace halvo::testing {

class SyncLogChain {
 public:
  explicit SyncLogChain(Bytes vaultId) : vault_(std::move(vaultId)), state_(vault_) {}

  const Bytes& vaultId() const { return vault_; }
  const std::vector<SyncLogEntry>& entries() const { return entries_; }
  const SyncLogState& state() const { return state_; }
  // Needs at least one entry.
  SyncHead head() const { return *state_.head(); }

  // The creating Mac removes the Mac it approved last and rotates: one group of two.
  std::vector<SyncLogEntry> removeAndRotate() {
    // Needs an approved Mac besides the creator. After grow(3) the ids are 1, 2 and 3: Mac 3 is
    // removed at seq 3, and the rotate at seq 4 names 1 and 2.
    auto ids = state_.sortedTrustedIds();
    Bytes removed = ids.back();
    std::vector<SyncLogEntry> out;
    out.push_back(signedByCreator(next(SyncPayload::removeDevice(removed, 1))));
    // Folded before the rotate is made, because next() takes its seq and previous hash from the
    // state.
    fold(out.back());
    ids.pop_back();
    auto kc = VaultKey::make(state_.epoch + 1, Bytes(32, 3))->keyCheck(vault_);
    out.push_back(signedByCreator(next(SyncPayload::rotate(state_.epoch + 1, 1, kc, 1, ids))));
    fold(out.back());
    return out;
  }

  // Adds n entries: the genesis first, then approvals by the creating Mac.
  std::vector<SyncLogEntry> grow(int n) {
    std::vector<SyncLogEntry> out;
    for (int k = 0; k < n; ++k) {
      SyncLogEntry e = entries_.empty() ? genesis() : approval();
      fold(e);
      out.push_back(e);
    }
    return out;
  }

 private:
  // Keeps state_ and entries_ in step; the entry must be one the state accepts.
  void fold(const SyncLogEntry& e) {
    SyncLogUndo undo;
    state_.apply(*state_.delta(e), undo);
    entries_.push_back(e);
  }
  SyncLogEntry signedByCreator(SyncEntryBody body) {
    return SyncLogEntry::signed_(std::move(body), {{SyncParty::device(Bytes(16, 1)), &creator_.signing}});
  }
  static SyncDeviceKeys keys(std::uint8_t n) { return *makeSyncDeviceKeys(Bytes(32, n), Bytes(32, n + 100)); }
  SyncEntryBody next(SyncPayload p) {
    // An empty chain starts at seq 0.
    return SyncEntryBody::make(vault_, state_.headSeq ? *state_.headSeq + 1 : 0, state_.headHash, std::move(p), 1000);
  }
  SyncLogEntry genesis() {
    auto rk = *platform::X25519PrivateKey::fromRaw(Bytes(32, 0x51));
    auto record = *proofOfPossession(creator_, vault_, Bytes(16, 1));
    auto kc = VaultKey::make(1, Bytes(32, 1))->keyCheck(vault_);
    auto raw = [](ByteView v) { return Bytes(v.begin(), v.end()); };
    // The genesis carries two signatures, the creator's and the recovery key's.
    return SyncLogEntry::signed_(next(SyncPayload::genesis(1, raw(rk.publicKey().raw()), raw(recovery_.publicKey().raw()),
                                                           record, 1, kc)),
                                 {{SyncParty::device(Bytes(16, 1)), &creator_.signing}, {SyncParty::recovery(), &recovery_}});
  }
  SyncLogEntry approval() {
    // The second entry approves Mac 2. The number follows the entry count, so after a removal it
    // skips ahead and does not reuse the removed id.
    auto n = static_cast<std::uint8_t>(entries_.size() + 1);
    auto added = *proofOfPossession(keys(n), vault_, Bytes(16, n));
    return SyncLogEntry::signed_(next(SyncPayload::addDevice(added, 1, Bytes(16, 7))),
                                 {{SyncParty::device(Bytes(16, 1)), &creator_.signing}});
  }

  Bytes vault_;
  SyncLogState state_;
  SyncDeviceKeys creator_ = keys(1);
  platform::Ed25519PrivateKey recovery_ = *platform::Ed25519PrivateKey::fromSeed(Bytes(32, 0x52));
  std::vector<SyncLogEntry> entries_;
};

}  // namespace halvo::testing
