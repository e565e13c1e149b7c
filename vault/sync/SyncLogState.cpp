/*
 * Decides whether a log entry may follow the state built so far, and moves that state forward or
 * back. delta checks an entry's place in the chain, its signers and signatures, the open group and
 * the rules of its kind, and returns the changes without making them. apply makes them and records
 * the former values; undo puts those back. apply checks nothing itself, so it must be given a
 * delta computed from the very state it is called on, one entry at a time.
 */
#include "vault/sync/SyncLogState.hpp"

#include <climits>

#include "vault/VaultBytes.hpp"
#include "vault/VaultEd25519.hpp"

namespace halvo {

using platform::Bytes;
using PayloadCase = SyncPayload::Case;

namespace {

std::unexpected<SyncProtocolRefusal> tampered(std::string detail) {
  return std::unexpected(SyncProtocolRefusal::tampered(std::move(detail)));
}
std::string at(std::uint64_t seq) { return " (seq " + std::to_string(seq) + ")"; }

const char* kindName(PayloadCase kind) {
  switch (kind) {
    case PayloadCase::genesis: return "genesis";
    case PayloadCase::addDevice: return "add_device";
    case PayloadCase::removeDevice: return "remove_device";
    case PayloadCase::rotate: return "rotate";
    case PayloadCase::recoveryChange: return "recovery_change";
    case PayloadCase::reset: return "reset";
  }
  return "";
}

// Suite 1 is accepted. 2 and 3 ask for an update, while any other value, such as 0 or 4, counts as
// tampering.
platform::Result<void, SyncProtocolRefusal> checkSuite(std::uint8_t suite) {
  if (suite == 2 || suite == 3)
    return std::unexpected(SyncProtocolRefusal::updateRequired("envelope suite " + std::to_string(suite)));
  if (suite != 1) return tampered("envelope suite " + std::to_string(suite));
  return {};
}

}  // namespace

SyncLogState::SyncLogState(Bytes id) : vaultId(std::move(id)) {}

// The ids come in the iteration order of trusted. Rotate lists and the removals of a recovery are
// compared with this order, so changing it would make existing logs fail.
std::vector<Bytes> SyncLogState::sortedTrustedIds() const {
  std::vector<Bytes> ids;
  for (const auto& [id, device] : trusted) ids.push_back(id);
  return ids;
}

// Empty until a genesis has been applied.
std::optional<SyncHead> SyncLogState::head() const {
  if (!headSeq) return std::nullopt;
  return SyncHead{*headSeq, headHash};
}

// Works out by kind which key must have made the signature at each position; delta then verifies
// them. Every accepted case returns exactly as many items as the entry has signatures, and delta
// relies on that when it indexes them.
platform::Result<std::vector<SyncLogState::Required>, SyncProtocolRefusal> SyncLogState::requiredSigners(
    const SyncLogEntry& entry) const {
  const auto& payload = entry.body.payload;
  const auto& sigs = entry.signatures;
  const std::uint64_t seq = entry.body.seq;
  // The key comes from the stored record, never from the entry. A removed device fails here
  // because apply erases it from trusted.
  auto trustedSigner = [&](const SyncParty& party) -> platform::Result<Required, SyncProtocolRefusal> {
    if (party.kind != SyncParty::Case::device) return tampered("signer is not a device" + at(seq));
    auto it = trusted.find(party.deviceId);
    if (it == trusted.end()) return tampered("signer not trusted" + at(seq));
    return Required{it->second.record.DS, party.deviceId, true};
  };
  // The caller chooses the key: the current RSK when a device is added by recovery, the payload's
  // new one for a recovery change.
  auto recoverySigner = [&](const SyncParty& party,
                            const std::optional<Bytes>& key) -> platform::Result<Required, SyncProtocolRefusal> {
    if (party.kind != SyncParty::Case::recovery || !key) return tampered("recovery signature missing" + at(seq));
    return Required{*key, std::nullopt, false};
  };
  std::vector<Required> out;
  switch (payload.kind) {
    case PayloadCase::genesis: {
      // No state exists yet, so both keys come from the payload itself. The size and the record
      // are tested first because the later terms index and dereference them.
      if (sigs.size() != 2 || !payload.record || sigs[0].signer != SyncParty::device(payload.record->deviceId) ||
          sigs[1].signer.kind != SyncParty::Case::recovery)
        return tampered("genesis signers");
      out.push_back({payload.record->DS, payload.record->deviceId, true});
      out.push_back({payload.RSK, std::nullopt, false});
      return out;
    }
    case PayloadCase::addDevice: {
      if (payload.method == 1) {
        if (sigs.size() != 1) return tampered("add_device signers" + at(seq));
        // Tested ahead of the trust lookup so that the refusal names this case.
        if (payload.record && sigs[0].signer == SyncParty::device(payload.record->deviceId))
          return tampered("a device approving itself" + at(seq));
        auto signer = trustedSigner(sigs[0].signer);
        if (!signer) return std::unexpected(signer.error());
        out.push_back(*signer);
        return out;
      }
      // The recovery form: the current recovery key signs first, the new device second. The new
      // device is not marked as trusted, so delta finds no signer for this entry.
      if (sigs.size() != 2 || !payload.record || sigs[1].signer != SyncParty::device(payload.record->deviceId))
        return tampered("recovery add_device signers" + at(seq));
      auto recovery = recoverySigner(sigs[0].signer, RSK);
      if (!recovery) return std::unexpected(recovery.error());
      out.push_back(*recovery);
      out.push_back({payload.record->DS, payload.record->deviceId, false});
      return out;
    }
    case PayloadCase::removeDevice:
    case PayloadCase::rotate:
    case PayloadCase::reset: {
      if (sigs.size() != 1) return tampered("signers" + at(seq));
      auto signer = trustedSigner(sigs[0].signer);
      if (!signer) return std::unexpected(signer.error());
      out.push_back(*signer);
      return out;
    }
    case PayloadCase::recoveryChange: {
      if (sigs.size() != 2) return tampered("recovery_change signers" + at(seq));
      auto signer = trustedSigner(sigs[0].signer);
      if (!signer) return std::unexpected(signer.error());
      // The second signature is made with the new key the entry introduces, which shows that its
      // private half is held. The replaced key is not asked for.
      auto recovery = recoverySigner(sigs[1].signer, payload.RSK);
      if (!recovery) return std::unexpected(recovery.error());
      out.push_back(*signer);
      out.push_back(*recovery);
      return out;
    }
  }
  return out;
}

// Returns at the first rule broken. The chain position is checked before the signatures, and these
// before the group and kind rules, which may therefore rely on the signer being verified.
platform::Result<SyncLogDelta, SyncProtocolRefusal> SyncLogState::delta(const SyncLogEntry& entry) const {
  const auto& body = entry.body;
  const auto& payload = body.payload;
  const std::uint64_t seq = body.seq;
  if (closed) return tampered("entry after a reset");
  if (body.vaultId != vaultId) return tampered("vault id");
  // Adding 1 to the largest seq would wrap to 0 and make a second genesis look expected.
  if (headSeq && *headSeq == UINT64_MAX) return tampered("seq " + std::to_string(seq) + ", expected none");
  // An empty log expects 0; after head 7 it expects 8. A repeated or skipped entry is refused
  // alike.
  std::uint64_t expected = headSeq ? *headSeq + 1 : 0;
  if (seq != expected) return tampered("seq " + std::to_string(seq) + ", expected " + std::to_string(expected));
  if (body.prevHash != headHash) return tampered("prev hash at seq " + std::to_string(seq));
  auto required = requiredSigners(entry);
  if (!required) return std::unexpected(required.error());
  Bytes message = syncLogSignedMessage(body.hash);
  // Signature i is checked against required key i, so the right signatures in the wrong order
  // fail. A value from check is a refusal.
  for (std::size_t i = 0; i < required->size(); ++i) {
    if (auto refusal = VaultEd25519::check(entry.signatures[i].sig, message, (*required)[i].key))
      return tampered("signature " + std::to_string(i) + " at seq " + std::to_string(seq) + ": " +
                      std::string(VaultEd25519::toString(*refusal)));
  }
  std::optional<Bytes> signer;
  // The trusted device that signed, if any: the founding device for a genesis, nobody for an add
  // by recovery.
  for (const auto& r : *required)
    if (r.isTrustedDevice) {
      signer = r.id;
      break;
    }

  SyncLogDelta d;
  d.seq = seq;
  d.hash = body.hash;
  // Starts from the present group because apply overwrites openGroup every time; an entry that
  // leaves it alone must carry it over.
  d.openGroup = openGroup;

  // Transaction groups.
  if (!openGroup) {
    // Reason 4 belongs to the steps of a recovery, so with no group open it is refused.
    if ((payload.kind == PayloadCase::rotate && payload.reason == 4) ||
        (payload.kind == PayloadCase::removeDevice && payload.reason == 4))
      return tampered("reason 4 outside a recovery sequence" + at(seq));
  } else if (openGroup->kind == SyncOpenGroup::Case::removal) {
    // After one device removes another, the next entry must be a rotate signed by the remover.
    // Everything else, a reset included, is refused until then.
    if (payload.kind != PayloadCase::rotate || signer != openGroup->by)
      return tampered("a removal of another device not followed by its remover's rotate" + at(seq));
  } else if (openGroup->kind == SyncOpenGroup::Case::recoveryChange) {
    if (payload.kind != PayloadCase::rotate || signer != openGroup->by)
      return tampered("a recovery change not followed by its signer's rotate" + at(seq));
  } else {
    // A recovery must run in a fixed order, all signed by the new device. With A and B trusted and
    // C joining by recovery, the log continues: remove A, remove B, recovery change, rotate to C
    // alone.
    const auto& g = *openGroup;
    if (!signer || *signer != g.by) return tampered("recovery sequence signed by another device" + at(seq));
    SyncOpenGroup next = g;
    switch (g.stage) {
      case SyncOpenGroup::Stage::remove:
        // The bound on next is tested before the list is indexed.
        if (payload.kind != PayloadCase::removeDevice || payload.reason != 4 || g.next >= g.removals.size() ||
            payload.deviceId != g.removals[g.next])
          return tampered("recovery sequence removal out of order" + at(seq));
        next.next = g.next + 1;
        // With two removals, next goes from 0 to 1 and the stage stays at remove; at 2 it moves on
        // to change.
        next.stage = next.next == g.removals.size() ? SyncOpenGroup::Stage::change : SyncOpenGroup::Stage::remove;
        d.openGroup = next;
        break;
      case SyncOpenGroup::Stage::change:
        if (payload.kind != PayloadCase::recoveryChange)
          return tampered("recovery sequence without its recovery change" + at(seq));
        next.stage = SyncOpenGroup::Stage::rotate;
        d.openGroup = next;
        break;
      case SyncOpenGroup::Stage::rotate:
        // The earlier stages removed every device that was trusted before, so the new one is alone
        // in the list.
        if (payload.kind != PayloadCase::rotate || payload.reason != 4 || payload.devices != std::vector<Bytes>{g.by})
          return tampered("recovery sequence rotate" + at(seq));
        d.openGroup.reset();
        break;
    }
  }

  // The kind's own rules.
  if (payload.kind != PayloadCase::genesis && seq == 0) return tampered(std::string(kindName(payload.kind)) + " at seq 0");
  const std::int64_t createdMs = static_cast<std::int64_t>(std::min<std::uint64_t>(body.createdMs, INT64_MAX));
  (void)createdMs;
  switch (payload.kind) {
    case PayloadCase::genesis: {
      // Together with the seq check above, this allows a genesis as the first entry and nowhere
      // else.
      if (seq != 0) return tampered("genesis at seq " + std::to_string(seq));
      if (auto suite = checkSuite(payload.envelopeSuite); !suite) return std::unexpected(suite.error());
      if (payload.epoch != 1) return tampered("genesis epoch " + std::to_string(payload.epoch));
      // The two tests read in opposite senses: the X25519 check is true for a good key, while
      // checkPublicKey yields a value for a bad one.
      if (!x25519KeyPassesCheck(payload.RK) || VaultEd25519::checkPublicKey(payload.RSK))
        return tampered("recovery key check");
      // requiredSigners has already refused a genesis without a record.
      if (auto ok = payload.record->verify(vaultId); !ok) return std::unexpected(ok.error());
      // The founding device is stored with seq 0 and method 0, apart from the 1 and 2 of added
      // devices.
      d.setTrusted = SyncTrustedDevice{*payload.record, 0, 0, body.createdMs};
      d.setEverTrusted = *payload.record;
      d.recoveryKeys = std::pair(payload.RK, payload.RSK);
      d.newEpoch = SyncLogDelta::NewEpoch{1, payload.KC, 0};
      break;
    }
    case PayloadCase::addDevice: {
      const auto& id = payload.record->deviceId;
      // An id is used once. apply never takes it out of everTrusted, so a device that was removed
      // has to come back under a new id.
      if (trusted.contains(id) || removals.contains(id) || everTrusted.contains(id))
        return tampered("device id used before" + at(seq));
      // The limit does not bind an add by recovery, since the removal of all the older devices
      // must follow it.
      if (payload.method == 1 && trusted.size() >= kSyncMaxTrustedDevices)
        return tampered("a 21st trusted device" + at(seq));
      if (auto ok = payload.record->verify(vaultId); !ok) return std::unexpected(ok.error());
      if (payload.method == 2) {
        SyncOpenGroup g;
        g.kind = SyncOpenGroup::Case::recovery;
        g.by = id;
        // Taken before the new device joins, so it lists the old devices alone. If the last one
        // had removed itself, the list is empty and the sequence starts at the recovery change.
        g.removals = sortedTrustedIds();
        g.next = 0;
        g.stage = g.removals.empty() ? SyncOpenGroup::Stage::change : SyncOpenGroup::Stage::remove;
        d.openGroup = g;
      }
      d.setTrusted = SyncTrustedDevice{*payload.record, seq, payload.method, body.createdMs};
      d.setEverTrusted = *payload.record;
      break;
    }
    case PayloadCase::removeDevice: {
      if (!trusted.contains(payload.deviceId) || !signer) return tampered("removal of a device not trusted" + at(seq));
      if (payload.reason != 4) {
        bool self = *signer == payload.deviceId;
        // Reason 2 must be signed by the removed device, and reasons 1 and 3 by another one.
        // Reason 4 skips this, as the recovery stage has checked its signer and target.
        bool wantsSelf = payload.reason == 2;
        if (self != wantsSelf)
          return tampered("removal reason " + std::to_string(payload.reason) + " signed by " +
                          (self ? "the removed device" : "another device") + at(seq));
        // A device that removes itself is no longer trusted and could not sign the rotate, so no
        // group is opened. awaitingRotation stays set until a remaining device rotates.
        if (!self) {
          SyncOpenGroup g;
          g.kind = SyncOpenGroup::Case::removal;
          g.by = *signer;
          d.openGroup = g;
        }
      }
      d.removed = std::pair(payload.deviceId, SyncRemoval{seq, payload.reason, *signer, body.createdMs});
      d.awaitingRotation = true;
      break;
    }
    case PayloadCase::rotate: {
      if (auto suite = checkSuite(payload.envelopeSuite); !suite) return std::unexpected(suite.error());
      // Keeps epoch + 1 below from wrapping to 0.
      if (epoch == UINT32_MAX) return tampered("epoch at its maximum");
      if (payload.epoch != epoch + 1)
        return tampered("rotate to epoch " + std::to_string(payload.epoch) + " from " + std::to_string(epoch));
      // Both members and order must match. A removal has been applied by now, so a list that still
      // names the removed device is refused.
      if (payload.devices != sortedTrustedIds()) return tampered("rotate list is not the trusted set" + at(seq));
      // Reason 2 goes with a recovery change and nothing else: required right after one, refused
      // after a removal or with no group open. A rotate within a recovery was held to reason 4
      // above.
      if (!openGroup || openGroup->kind == SyncOpenGroup::Case::removal) {
        if (payload.reason == 2) return tampered("rotate reason 2 without a recovery change" + at(seq));
      } else if (openGroup->kind == SyncOpenGroup::Case::recoveryChange) {
        if (payload.reason != 2)
          return tampered("rotate after a recovery change with reason " + std::to_string(payload.reason));
      }
      // The new epoch starts at the seq of this rotate.
      d.newEpoch = SyncLogDelta::NewEpoch{payload.epoch, payload.KC, seq};
      d.awaitingRotation = false;
      // A rotate ends whichever group was open; the recovery case has already cleared it above.
      if (!d.openGroup || d.openGroup->kind != SyncOpenGroup::Case::recovery) d.openGroup.reset();
      break;
    }
    case PayloadCase::recoveryChange: {
      if (!x25519KeyPassesCheck(payload.RK) || VaultEd25519::checkPublicKey(payload.RSK))
        return tampered("new recovery key check");
      d.recoveryKeys = std::pair(payload.RK, payload.RSK);
      // RSK is still the old key here, since delta writes nothing to the state.
      if (RSK) d.replaced = SyncReplacedRecoveryKey{*RSK, seq, body.createdMs};
      // Outside a recovery this opens a group that only the signer's rotate can close. Within one,
      // the stage has already moved on to rotate.
      if (!d.openGroup || d.openGroup->kind != SyncOpenGroup::Case::recovery) {
        SyncOpenGroup g;
        g.kind = SyncOpenGroup::Case::recoveryChange;
        g.by = signer.value_or(Bytes());
        d.openGroup = g;
      }
      break;
    }
    // Recorded with reason 0, which no removal entry can carry. apply then sets closed, and delta
    // refuses whatever follows.
    case PayloadCase::reset: d.reset = SyncRemoval{seq, 0, signer.value_or(Bytes()), body.createdMs}; break;
  }
  return d;
}

// First saves every value the delta will touch, then writes. Steps are added to the undo record
// and none are cleared, so one record can span several entries.
void SyncLogState::apply(const SyncLogDelta& d, SyncLogUndo& undo) {
  // The plain fields are saved whole each time, whether or not this delta changes them.
  undo.steps.push_back(SyncLogUndo::Scalars{headSeq, headHash, RK, RSK, epoch, awaitingRotation, closed, reset, openGroup});
  // An empty value means the id was not in the map, which tells undo to erase it.
  auto savedTrusted = [&](const Bytes& id) {
    auto it = trusted.find(id);
    return SyncLogUndo::Trusted{id, it == trusted.end() ? std::nullopt : std::optional(it->second)};
  };
  if (d.setTrusted) undo.steps.push_back(savedTrusted(d.setTrusted->record.deviceId));
  if (d.setEverTrusted) {
    auto it = everTrusted.find(d.setEverTrusted->deviceId);
    undo.steps.push_back(SyncLogUndo::EverTrusted{d.setEverTrusted->deviceId,
                                                  it == everTrusted.end() ? std::nullopt : std::optional(it->second)});
  }
  if (d.removed) {
    undo.steps.push_back(savedTrusted(d.removed->first));
    auto it = removals.find(d.removed->first);
    undo.steps.push_back(
        SyncLogUndo::Removal{d.removed->first, it == removals.end() ? std::nullopt : std::optional(it->second)});
  }
  // The list grows at its end alone, so its length is enough to go back.
  if (d.replaced) undo.steps.push_back(SyncLogUndo::ReplacedCount{replacedRecoveryKeys.size()});
  if (d.newEpoch) {
    auto kc = keyChecks.find(d.newEpoch->epoch);
    auto start = epochStartSeq.find(d.newEpoch->epoch);
    undo.steps.push_back(SyncLogUndo::EpochMaps{d.newEpoch->epoch,
                                                kc == keyChecks.end() ? std::nullopt : std::optional(kc->second),
                                                start == epochStartSeq.end() ? std::nullopt : std::optional(start->second)});
  }
  // From here on the state changes; a save placed below this point would record the new value.
  if (d.setTrusted) trusted[d.setTrusted->record.deviceId] = *d.setTrusted;
  if (d.setEverTrusted) everTrusted[d.setEverTrusted->deviceId] = *d.setEverTrusted;
  if (d.removed) {
    trusted.erase(d.removed->first);
    removals[d.removed->first] = d.removed->second;
  }
  if (d.recoveryKeys) {
    RK = d.recoveryKeys->first;
    RSK = d.recoveryKeys->second;
  }
  if (d.replaced) replacedRecoveryKeys.push_back(*d.replaced);
  if (d.newEpoch) {
    // epoch is set first because it is the key for the two maps.
    epoch = d.newEpoch->epoch;
    keyChecks[epoch] = d.newEpoch->KC;
    epochStartSeq[epoch] = d.newEpoch->startSeq;
  }
  // An empty value leaves the flag as it was; removals set it and rotates clear it.
  if (d.awaitingRotation) awaitingRotation = *d.awaitingRotation;
  if (d.reset) {
    reset = d.reset;
    closed = true;
  }
  openGroup = d.openGroup;
  headSeq = d.seq;
  headHash = d.hash;
}

// Walks the steps backwards, so that the oldest value wins when several entries share the record.
// If a device was added at seq 5 and removed at seq 6, it is first put back and then erased.
void SyncLogState::undo(const SyncLogUndo& record) {
  auto restore = [](auto& map, const auto& key, const auto& was) {
    if (was) map[key] = *was;
    else map.erase(key);
  };
  for (auto step = record.steps.rbegin(); step != record.steps.rend(); ++step) {
    std::visit(
        [&](const auto& s) {
          using S = std::decay_t<decltype(s)>;
          if constexpr (std::is_same_v<S, SyncLogUndo::Scalars>) {
            headSeq = s.headSeq;
            headHash = s.headHash;
            RK = s.RK;
            RSK = s.RSK;
            epoch = s.epoch;
            awaitingRotation = s.awaitingRotation;
            closed = s.closed;
            reset = s.reset;
            openGroup = s.openGroup;
          } else if constexpr (std::is_same_v<S, SyncLogUndo::Trusted>) {
            restore(trusted, s.id, s.was);
          } else if constexpr (std::is_same_v<S, SyncLogUndo::EverTrusted>) {
            restore(everTrusted, s.id, s.was);
          } else if constexpr (std::is_same_v<S, SyncLogUndo::Removal>) {
            restore(removals, s.id, s.was);
          } else if constexpr (std::is_same_v<S, SyncLogUndo::ReplacedCount>) {
            // The min means this can shorten the list but never lengthen it.
            replacedRecoveryKeys.resize(std::min(replacedRecoveryKeys.size(), s.count));
          } else {
            // The last branch takes whatever the tests above did not name, which is EpochMaps. A
            // new kind of step needs its own branch ahead of this one.
            restore(keyChecks, s.epoch, s.keyCheck);
            restore(epochStartSeq, s.epoch, s.startSeq);
          }
        },
        *step);
  }
}

}  // namespace halvo
