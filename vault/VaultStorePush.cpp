// The outbox's side of pushes: choosing and storing a push, letting it go, putting
// writes back, rewriting an item's waiting writes, and applying the server's answer.
#include <algorithm>

#include "vault/VaultStore.hpp"
#include "vault/VaultStoreRoles.hpp"
#include "vault/VaultStoreSupport.hpp"
#include "platform/BytesOrder.hpp"
#include "platform/Result.hpp"

namespace halvo {

using namespace vaultstore;
using E = VaultStoreError;

// The word goes into letPushGo's log line and into the put-back reason it hands to putBackSentOp.
// The return after the switch covers a value outside the enum, which would read as "rebuild".
std::string_view toString(VaultLetGoReason reason) {
  switch (reason) {
    case VaultLetGoReason::bulkUnconfirmed: return "bulk_unconfirmed";
    case VaultLetGoReason::rebuild: return "rebuild";
    case VaultLetGoReason::outcomeLost: return "outcome_lost";
  }
  return "rebuild";
}

// settlePushAnswers puts this text in brackets at the end of its "push op refused" line, so it has
// to read as a short remark there.
std::string_view toString(VaultRefusalOutcome outcome) {
  switch (outcome) {
    case VaultRefusalOutcome::restored: return "the copy before it restored";
    case VaultRefusalOutcome::createSetAside: return "a create, set aside";
    case VaultRefusalOutcome::laterWriteInFlight: return "kept, a later write is in flight";
  }
  return "the copy before it restored";
}

// ---- the push body ----

namespace {
// Below 2^53 a double holds whole numbers exactly, so a JSON reader that parses numbers as doubles
// gets revisions and times back unchanged. opJSON refuses values from here up.
constexpr std::uint64_t twoTo53 = 9007199254740992ULL;
// 480 * 1024 bytes. preparePush uses it twice: to cut new bodies and to decide whether a stored
// body can still be sent.
constexpr std::size_t maxBodyBytes = 491520;
constexpr std::size_t maxOps = 100;

// Builds one op's JSON by joining strings. Ids, blobs and signatures go in as base64url, whose
// alphabet needs no JSON escaping. Sizes and ranges are checked before the value concerned is
// written, and a failure returns the kind of problem instead of partial text.
platform::Result<std::string, VaultPushOpError> opJSON(const VaultPushOp& op) {
  using Kind = VaultPushOpError::Kind;
  if (op.itemId.size() != 16) return std::unexpected(VaultPushOpError{Kind::itemIdSize});
  if (op.baseRevision >= twoTo53) return std::unexpected(VaultPushOpError{Kind::baseRevisionTooLarge, op.baseRevision});
  std::string out = "{\"itemId\":\"" + base64URLEncode(op.itemId) + "\",\"baseRevision\":" +
                    std::to_string(op.baseRevision) + ",\"state\":\"" + stateText(op.state) + "\",\"blob\":\"" +
                    base64URLEncode(op.blob) + "\"";
  if (op.deleteAuth) {
    const auto& d = *op.deleteAuth;
    if (d.deviceId.size() != 16 || d.sig.size() != 64) return std::unexpected(VaultPushOpError{Kind::deleteAuthSize});
    // A missing trashedAt is checked as 0, which passes, and is then written as null rather than
    // 0.
    for (auto t : {d.trashedAt.value_or(0), d.deletedAt}) {
      // The cast to unsigned lets one comparison cover both ends: -1 becomes 2^64 - 1, far above
      // 2^53, so a negative time is refused like one that is too large.
      if (static_cast<std::uint64_t>(t) >= twoTo53)
        return std::unexpected(VaultPushOpError{Kind::timeOutOfRange, static_cast<std::uint64_t>(t)});
    }
    out += ",\"deleteAuth\":{\"deviceId\":\"" + base64URLEncode(d.deviceId) + "\",\"reason\":" +
           std::to_string(d.reason) + ",\"trashedAt\":" + (d.trashedAt ? std::to_string(*d.trashedAt) : "null") +
           ",\"deletedAt\":" + std::to_string(d.deletedAt) + ",\"sig\":\"" + base64URLEncode(d.sig) + "\"}";
  }
  return out + "}";
}
}  // namespace

// The text ends up in preparePush's refusal after "push op: ". Size errors carry no number, so
// value is read just for the revision and time kinds.
std::string VaultPushOpError::description() const {
  switch (kind) {
    case Kind::itemIdSize: return "op item id";
    case Kind::baseRevisionTooLarge: return "base revision " + std::to_string(value) + " beyond 2^53 - 1";
    case Kind::deleteAuthSize: return "op deleteAuth";
    // A time is signed: one before 1970 is named as it was given.
    case Kind::timeOutOfRange: return "time " + std::to_string(static_cast<std::int64_t>(value)) + " outside 0...2^53-1";
  }
  return "op item id";
}

namespace {
// A push body's frame around its ops, the same for every body.
constexpr std::string_view kPushBodyOpening = "{\"ops\":[";
constexpr std::string_view kPushBodyOpeningBulk = "{\"bulkConfirmed\":true,\"ops\":[";
constexpr std::string_view kPushBodyClosing = "]}";
}  // namespace

// Packs ops greedily in their given order, opening a new body when the next op would pass a limit.
// With opLimit 100 and 250 small ops the bodies hold 100, 100 and 50. opIndexes are positions in
// ops, which lets the caller find its own records again. One op that cannot be written fails the
// whole build, and empty input gives an empty list.
platform::Result<std::vector<VaultPushBody>, VaultPushOpError> buildPushBodies(const std::vector<VaultPushOp>& ops,
                                                                       bool bulkConfirmed, std::size_t byteLimit,
                                                                       std::size_t opLimit) {
  const std::string_view opening = bulkConfirmed ? kPushBodyOpeningBulk : kPushBodyOpening;
  std::vector<VaultPushBody> bodies;
  std::string current;
  VaultPushBody body;
  // Finishes the body being filled. body has been moved from and current still holds the old text,
  // so both are reset before the next op; the empty opIndexes is what tells the loop to write a
  // new opening.
  auto close = [&] {
    current += kPushBodyClosing;
    body.body = Bytes(current.begin(), current.end());
    bodies.push_back(std::move(body));
    body = {};
    current.clear();
  };
  for (std::size_t i = 0; i < ops.size(); ++i) {
    auto json = opJSON(ops[i]);
    if (!json) return std::unexpected(json.error());
    // The limits are tested just for a body that already has an op. An op too large on its own
    // therefore still gets a body to itself, instead of being lost or closing empty bodies.
    if (!body.opIndexes.empty()) {
      // The sum counts the comma before the op and the closing that is still to come. With 30
      // bytes so far, an op of 20 and a limit of 52, 30 + 1 + 20 + 2 = 53 is too many, so the op
      // starts the next body.
      bool full = body.opIndexes.size() >= opLimit ||
                  current.size() + 1 + json->size() + kPushBodyClosing.size() > byteLimit;
      if (full) close();
    }
    if (body.opIndexes.empty()) {
      current.assign(opening);
      current += *json;
    } else {
      current += ',';
      current += *json;
    }
    body.opIndexes.push_back(i);
  }
  // The loop closes a body when a further op does not fit, so the last one is still open here.
  // With no ops there is nothing to close.
  if (!body.opIndexes.empty()) close();
  return bodies;
}

// ---- preparing a push ----

bool VaultOutbox::deleteAuthPasses(const VaultOutboxOp& op, std::optional<VaultDeleteAuth>& auth,
                                  std::int64_t& deletedAt) const {
  // Opens the delete's own blob and checks the authorization inside it, so that preparePush can
  // copy its fields into the push op. auth and deletedAt are written after the last check has
  // passed; on false they keep what the caller gave.
  if (!store_.key_ || !store_.binding_) return false;
  auto key = store_.keyOrCurrent(op.epoch);
  // The blob is opened, and the signature checked, against the revision this write will hold and
  // not the one it is based on. settlePushAnswers expects the same number back in an ok answer.
  auto revision = nextRevisionHeld(op.baseRevision);
  auto bytes = openItemBlob(op.blob, key, store_.binding_->vaultId, op.itemId, revision, VaultRowState::tombstone, op.epoch);
  if (!bytes) return false;
  auto plaintext = VaultItemPlaintext::read(*bytes);
  if (!plaintext || !plaintext->tombstone() || !plaintext->tombstone()->del) return false;
  const auto& tomb = *plaintext->tombstone();
  if (!tomb.del->verify(store_.binding_->vaultId, op.itemId, revision, tomb.deletedAt, store_.signerLookup())) return false;
  // A signature can verify and still come from another device that signerLookup knows. This Mac
  // sends just the deletes it authorized itself.
  if (tomb.del->by != store_.binding_->deviceId) return false;
  auth = tomb.del;
  deletedAt = tomb.deletedAt;
  return true;
}

// Returns the stored push if there is one that can still be sent, otherwise chooses waiting writes
// and stores a new one. An empty optional means there is nothing to send now, which is no error. A
// push returned from here is already stored, with its writes marked sent, so the caller must end
// it through applyPushAnswer or letPushGo.
Result<std::optional<VaultPendingPush>> VaultOutbox::preparePush() {
  const std::string op = "prepare a push";
  if (auto ready = store_.requireReady(op); !ready) return std::unexpected(ready.error());
  if (!store_.cache_ || store_.cache_->resync) return std::optional<VaultPendingPush>();
  // A stored push comes first and goes out again with the same body and request id. New writes
  // wait until it is answered or let go, so there is one push under way at a time.
  if (store_.cache_->pendingPush) {
    auto stored = *store_.cache_->pendingPush;
    // A write counts as still sent if it is in the outbox with sentAt set; a pull may have settled
    // some meanwhile. One such write is enough to send the whole stored body again.
    std::vector<Bytes> stillSent;
    for (const auto& id : stored.opIds) {
      auto it = std::find_if(store_.cache_->outbox.begin(), store_.cache_->outbox.end(),
                             [&](const auto& o) { return o.opId == id && o.sentAt; });
      if (it != store_.cache_->outbox.end()) stillSent.push_back(id);
    }
    bool usable = stored.requestOpId.size() == 16 && !stored.body.empty() && stored.body.size() <= maxBodyBytes &&
                  !stillSent.empty();
    if (usable) return std::optional<VaultPendingPush>(stored);
    auto reason = stillSent.empty() ? std::string("all its writes settled by a pull")
                                    : "stored push unusable (op id " + std::to_string(stored.requestOpId.size()) +
                                          " bytes, body " + std::to_string(stored.body.size()) + " bytes)";
    // Writes are put back in the same change that clears the push. A write left marked sent
    // without a push would be passed over by the selection below. If a pull settled them all, the
    // loop has nothing to do and the push is simply cleared.
    auto dropped = store_.mutate("drop a settled push", [&](Stage& stage) -> Result<> {
      for (const auto& id : stillSent) {
        if (auto back = putBackSentOp(stage, id, "put back after an unusable stored push"); !back) return back;
      }
      stage.cache.pendingPush.reset();
      stage.lines.push_back("Halvo Codes: stored push " + shortHashHex(stored.requestOpId) + " let go (" + reason + ")");
      return {};
    });
    if (!dropped) return std::unexpected(dropped.error());
  }
  if (!store_.binding_) return std::optional<VaultPendingPush>();

  // Forget deletes that never reached the service.
  std::vector<Bytes> candidates;
  for (const auto& o : store_.cache_->outbox) {
    // Base revision 0 and no row mean the item is not known to exist on the server, so its delete
    // has nothing to remove there. The find keeps an item with several such writes from being
    // listed twice.
    if (!o.sentAt && o.baseRevision == 0 && o.state == VaultRowState::tombstone && !rowOf(store_.cache_->rows, o.itemId) &&
        std::find(candidates.begin(), candidates.end(), o.itemId) == candidates.end()) {
      candidates.push_back(o.itemId);
    }
  }
  if (!candidates.empty()) {
    auto forgot = store_.mutate("forget codes deleted before they synced", [&](Stage& stage) -> Result<> {
      for (const auto& id : candidates) {
        auto& outbox = stage.cache.outbox;
        // An earlier write of the same item may be in flight and could still create the row. The
        // item then keeps its delete, which will be needed once that create is answered.
        if (std::any_of(outbox.begin(), outbox.end(), [&](const auto& o) { return o.itemId == id && o.sentAt; })) continue;
        // The item's writes, held changes and local copy go together. A create left behind in the
        // outbox would otherwise be sent and bring the deleted item back.
        eraseIf(outbox, [&](const auto& o) { return o.itemId == id; });
        auto& held = stage.cache.heldChanges;
        held.erase(std::remove_if(held.begin(), held.end(), [&](const auto& h) { return h.itemId == id; }), held.end());
        stage.erase(id);
        stage.lines.push_back("Halvo Codes: item " + shortHashHex(id) +
                              " deleted for good before it ever synced; forgotten here, nothing about it was sent");
      }
      return {};
    });
    if (!forgot) return std::unexpected(forgot.error());
  }

  std::vector<VaultPushOp> selected;
  // Runs in step with selected: entry i of both is the same write. The pointers, like those in
  // rowsById, lead into the cache, so the op ids are copied into push before the mutate below
  // changes it.
  std::vector<const VaultOutboxOp*> selectedOps;
  int trashMoves = 0, deletes = 0;
  platform::BytesMap<const VaultRow*> rowsById;
  for (const auto& r : store_.cache_->rows) rowsById.emplace(r.itemId, &r);
  for (const auto& o : store_.cache_->outbox) {
    if (o.sentAt) continue;
    auto it = store_.items_.find(o.itemId);
    // rewriteWaitingChain shows an item as damaged when none of its writes could be opened. Its
    // writes stay in the outbox and are passed over here.
    if (it != store_.items_.end() && std::holds_alternative<VaultDamagedItem>(it->second->content)) continue;
    // Writes held back by the pause stay unsent and are looked at again on the next call after
    // setLoginSyncPaused(false).
    if (store_.loginSyncPaused_ && store_.isLoginOp(o)) continue;
    auto rowIt = rowsById.find(o.itemId);
    const VaultRow* row = rowIt == rowsById.end() ? nullptr : rowIt->second;
    // An item made and moved to trash before it had a row is not created on the server just to sit
    // in its trash. The write waits in the outbox.
    if (!row && o.baseRevision == 0 && o.state == VaultRowState::trashed) continue;
    VaultPushOp pushOp{o.itemId, o.baseRevision, o.state, o.blob, std::nullopt};
    std::optional<VaultDeleteAuth> auth;
    // A delete must carry its authorization when the known row is missing or not yet a tombstone.
    // A write over a row that is already a tombstone goes without one.
    if (o.state == VaultRowState::tombstone && (!row || row->state != VaultRowState::tombstone)) {
      std::int64_t deletedAt = 0;
      // A delete that fails the check does not stop the others. It stays unsent in the outbox and
      // is checked again on the next call, which logs the line again if it still fails.
      if (!deleteAuthPasses(o, auth, deletedAt)) {
        store_.log("Halvo Codes: item " + shortHashHex(o.itemId) +
            " delete not sent (its delete authorization did not open as this Mac's); kept waiting");
        continue;
      }
      pushOp.deleteAuth = VaultPushOp::DeleteAuth{auth->by, static_cast<std::uint8_t>(auth->reason), auth->trashedAt,
                                                  deletedAt, auth->sig};
    }
    // Writes without a bulk confirmation are capped per push at 10 moves from live to trash and,
    // counted apart, 10 confirmed deletes of items with a row. With 14 such trash moves, 10 are
    // chosen and 4 stay unsent for a later push. Edits, and writes the person confirmed in bulk,
    // are not counted.
    if (!o.bulkConfirmed) {
      if (o.state == VaultRowState::trashed && row && row->state == VaultRowState::live) {
        if (trashMoves == 10) continue;
        ++trashMoves;
      }
      if (auth && auth->reason == VaultDeleteAuth::Reason::confirmed && row) {
        if (deletes == 10) continue;
        ++deletes;
      }
    }
    selected.push_back(std::move(pushOp));
    selectedOps.push_back(&o);
  }
  if (selected.empty()) return std::optional<VaultPendingPush>();
  auto builderError = [&](const VaultPushOpError& e) {
    return std::unexpected(store_.refuse(op, E::invalid(VaultItemError::invalid("push op: " + e.description()))));
  };
  // The first build goes without the bulk flag, because whether it is needed depends on which
  // writes land in the first body. Just that body is stored; writes in the others remain unsent
  // and are chosen again later.
  auto bodies = buildPushBodies(selected, false, maxBodyBytes, maxOps);
  if (!bodies) return builderError(bodies.error());
  auto chosen = bodies->front();
  std::vector<std::size_t> indexes = chosen.opIndexes;
  bool bulk = std::any_of(indexes.begin(), indexes.end(), [&](auto i) { return selectedOps[i]->bulkConfirmed; });
  // One bulk-confirmed write is enough to flag the whole body. The flagged opening is 21 bytes
  // longer, so a body close to the limit may no longer hold its last write. Hence the full rebuild
  // instead of swapping the opening.
  if (bulk) {
    std::vector<VaultPushOp> again;
    for (auto i : indexes) again.push_back(selected[i]);
    auto rebuilt = buildPushBodies(again, true, maxBodyBytes, maxOps);
    if (!rebuilt) return builderError(rebuilt.error());
    // The rebuilt indexes count positions in again, not in selected. Going through indexes turns
    // them back, so the op ids taken below match the writes that are really in the body.
    std::vector<std::size_t> mapped;
    for (auto j : rebuilt->front().opIndexes) mapped.push_back(indexes[j]);
    chosen = VaultPushBody{rebuilt->front().body, mapped};
  }
  VaultPendingPush push;
  for (auto i : chosen.opIndexes) push.opIds.push_back(selectedOps[i]->opId);
  push.body = chosen.body;
  // The id names this push from now on: letPushGo and applyPushAnswer compare it with the stored
  // one to tell a late call from a current one. The reuse check above expects 16 bytes.
  push.requestOpId = store_.deps_.random(16);
  push.madeAt = store_.nowMs();
  // The marks and the push are stored in one change because each needs the other. Marks without a
  // push would leave the writes passed over, and a push without marks would look settled on the
  // next call and be dropped.
  auto stored = store_.mutate(op, [&](Stage& stage) -> Result<> {
    auto now = store_.nowMs();
    for (auto& o : stage.cache.outbox) {
      if (std::find(push.opIds.begin(), push.opIds.end(), o.opId) != push.opIds.end()) o.sentAt = now;
    }
    stage.cache.pendingPush = push;
    stage.lines.push_back("Halvo Codes: push " + shortHashHex(push.requestOpId) + " stored (" + std::to_string(push.opIds.size()) +
                          " changes, " + std::to_string(push.body.size()) + " bytes, " +
                          std::to_string(stage.unsentCount()) + " still waiting)");
    return {};
  });
  if (!stored) return std::unexpected(stored.error());
  return std::optional<VaultPendingPush>(push);
}

// ---- putting writes back ----

Result<> VaultOutbox::putBackSentOp(Stage& stage, const Bytes& opId, const std::string& why) {
  // Returns one sent write to waiting. If it is the item's last write, clearing sentAt is enough.
  // If unsent writes of the item follow, the whole chain is rewritten as one. If a later one is
  // also sent, nothing changes. An id that is gone or already waiting counts as success, so
  // callers may pass ids that were settled in the meantime.
  auto& outbox = stage.cache.outbox;
  auto it = std::find_if(outbox.begin(), outbox.end(), [&](const auto& o) { return o.opId == opId; });
  if (it == outbox.end() || !it->sentAt) return {};
  std::vector<VaultOutboxOp> chain{*it};
  bool laterSent = false;
  // Relies on outbox order: a later write of an item stands after the earlier one. Entries of
  // other items in between are passed over.
  for (auto later = std::next(it); later != outbox.end(); ++later) {
    if (later->itemId != it->itemId) continue;
    chain.push_back(*later);
    if (later->sentAt) laterSent = true;
  }
  if (chain.size() == 1) {
    it->sentAt.reset();
    return {};
  }
  // Rewriting would erase a write whose answer is still to come, and that answer would then find
  // nothing to settle.
  if (laterSent) {
    stage.lines.push_back("Halvo Codes: item " + shortHashHex(it->itemId) +
                          " kept sent (a later write is in flight); settled by a pull");
    return {};
  }
  return rewriteWaitingChain(stage, chain.front().itemId, chain, chain.front().baseRevision, why);
}

// Replaces an item's chain of writes with one new write of its present local content on top of
// base. With base 4 and three writes in the chain, the three are erased and the item is written
// once from revision 4. The intermediate states are not kept. No write in the chain may still be
// awaiting an answer that matters.
Result<> VaultOutbox::rewriteWaitingChain(Stage& stage, const Bytes& itemId, const std::vector<VaultOutboxOp>& chain,
                                         std::uint64_t base, const std::string& why) {
  const VaultLocalItem* local = stage.item(itemId);
  std::optional<VaultLocalItem> recovered;
  if (!local) {
    // No local item to write again: take the content of the newest write that opens,
    // so the chain is not left marked sent once its push is gone.
    for (auto op = chain.rbegin(); op != chain.rend() && !recovered; ++op) {
      if (!store_.binding_ || !store_.key_) break;
      auto content = store_.restoredContent(itemId, op->blob, nextRevisionHeld(op->baseRevision), op->epoch, op->state);
      if (store_.plaintextOf(content)) recovered = VaultLocalItem{itemId, base, op->epoch, op->state, content};
    }
    // Nothing could be opened, so the writes are kept as they are and just lose their sent marks.
    // The damaged item put in place makes preparePush pass them over, and the person sees that
    // something is wrong with it.
    if (!recovered) {
      for (auto& o : stage.cache.outbox) {
        if (std::any_of(chain.begin(), chain.end(), [&](const auto& c) { return c.opId == o.opId; })) o.sentAt.reset();
      }
      const auto& last = chain.back();
      stage.put(VaultLocalItem{itemId, nextRevisionHeld(last.baseRevision), last.epoch, last.state,
                               VaultDamagedItem{VaultRecordProblem::severalUnsent().description()}});
      stage.lines.push_back("Halvo Codes: item " + shortHashHex(itemId) + " could not be written again (" + why +
                            "); its writes wait, shown as damaged");
      return {};
    }
    stage.put(*recovered);
    local = stage.item(itemId);
  }
  // Both confirmations are read before the chain is erased, since the new write would otherwise
  // not know of them.
  bool person = std::any_of(chain.begin(), chain.end(), [](const auto& o) { return o.personConfirmed; });
  bool bulk = std::any_of(chain.begin(), chain.end(), [](const auto& o) { return o.bulkConfirmed; });
  eraseIf(stage.cache.outbox, [&](const auto& o) {
    return std::any_of(chain.begin(), chain.end(), [&](const auto& c) { return c.opId == o.opId; });
  });
  // A copy, because put below may replace the entry that local points to. The revision goes back
  // to base first, as the revisions of the erased writes no longer stand.
  auto item = *local;
  item.revision = base;
  stage.put(item);
  Result<> written;
  // A delete's signature is checked against its revision, so the old authorization cannot simply
  // be carried to a new base. writeTombstone makes the write with the same reason and trash time;
  // other content goes through writeItem.
  if (auto* tomb = item.tombstone(); tomb && tomb->del) {
    written = store_.writeTombstone(stage, itemId, tomb->del->reason, tomb->del->trashedAt, why);
  } else {
    written = store_.writeItem(stage, itemId, item.content, person, why);
  }
  // On failure the chain is already gone from this stage, so callers hand the error straight back
  // instead of carrying on with it.
  if (!written) return written;
  // The last outbox entry is taken as the new write only if it belongs to this item, in case the
  // writer added none. bulkConfirmed is set outright, so a confirmation given for one write in the
  // chain holds for the single write that replaces it.
  if (!stage.cache.outbox.empty() && stage.cache.outbox.back().itemId == itemId) {
    auto& last = stage.cache.outbox.back();
    last.personConfirmed = last.personConfirmed || person;
    last.bulkConfirmed = bulk;
  }
  return {};
}

// Gives up the stored push and returns its writes to waiting, so that the next preparePush builds
// a fresh one with a new request id. A push that is no longer the stored one changes nothing and
// returns 0, which makes a repeated call harmless.
Result<std::int64_t> VaultOutbox::letPushGo(const VaultPendingPush& push, VaultLetGoReason reason) {
  const std::string op = "let a push go";
  if (auto ready = store_.requireReady(op); !ready) return std::unexpected(ready.error());
  if (!store_.cache_ || !store_.cache_->pendingPush || store_.cache_->pendingPush->requestOpId != push.requestOpId) return 0;
  auto word = std::string(toString(reason));
  return store_.mutateReturning<std::int64_t>(op, [&](Stage& stage) -> Result<std::int64_t> {
    std::int64_t count = 0;
    for (const auto& id : push.opIds) {
      auto& outbox = stage.cache.outbox;
      // Looked up anew for each id, because putBackSentOp may have erased and added outbox entries
      // in the round before. A write already settled is neither put back nor counted.
      auto it = std::find_if(outbox.begin(), outbox.end(), [&](const auto& o) { return o.opId == id && o.sentAt; });
      if (it == outbox.end()) continue;
      if (auto back = putBackSentOp(stage, id, "put back (" + word + ")"); !back) return std::unexpected(back.error());
      ++count;
    }
    stage.cache.pendingPush.reset();
    stage.lines.push_back("Halvo Codes: push " + shortHashHex(push.requestOpId) + " let go (" + word + ", " +
                          std::to_string(count) + " changes back to waiting)");
    return count;
  });
}

// Sets a flag that preparePush reads when it chooses writes; the outbox itself is not touched.
// Login writes in a push already stored still go out, because that push is returned before the
// flag is looked at. Setting the value it already has does nothing, with no log line and no change
// signal.
Result<> VaultOutbox::setLoginSyncPaused(bool paused) {
  const std::string op = "pause login sync";
  // Refused while a change is being staged, or when called from inside a log hook, since the lines
  // logged here would run the hooks again.
  if (store_.staging_) return std::unexpected(store_.busyError(op, "another codes change is being prepared"));
  if (store_.delivering_) return std::unexpected(store_.busyError(op, "attempted from a log line; log hooks never change the codes"));
  if (paused == store_.loginSyncPaused_) return {};
  store_.loginSyncPaused_ = paused;
  std::int64_t n = 0;
  if (store_.cache_) {
    for (const auto& o : store_.cache_->outbox) {
      if (!o.sentAt && store_.isLoginOp(o)) ++n;
    }
  }
  if (paused) {
    store_.log("Halvo Passwords: sync of logins paused by the server (passwords_sync off); " + std::to_string(n) +
        " login change(s) wait on this Mac, codes keep syncing");
  } else {
    store_.log("Halvo Passwords: sync of logins on again (passwords_sync on); " + std::to_string(n) +
        " login change(s) go with the next sync");
  }
  store_.changes_.emit();
  return {};
}

// ---- applying the answer ----

void VaultOutbox::commitSentOp(Stage& stage, const VaultOutboxOp& op, std::uint64_t revision) {
  // Turns a sent write into the server row it has become and takes just that write out of the
  // outbox. Later writes of the same item stay and can go next.
  VaultRow row{op.itemId, revision, op.epoch, op.blob, op.state, std::nullopt};
  if (auto* existing = rowOf(stage.cache.rows, op.itemId)) {
    // The row may only move forward. If a pull has already brought revision 7 and this write
    // settles at 6, the row stays at 7 and the write still leaves the outbox.
    if (existing->revision < revision) putRow(stage.cache.rows, std::move(row));
  } else {
    stage.cache.rows.push_back(std::move(row));
  }
  raiseSeen(stage.cache, op.itemId, revision);
  eraseIf(stage.cache.outbox, [&](const auto& o) { return o.opId == op.opId; });
}

// The content need not be readable: rewriteWaitingChain tests it with plaintextOf before using it,
// while dropRefusedChange shows whatever came back.
VaultLocalItem::Content VaultStore::restoredContent(const Bytes& id, ByteView blob, std::uint64_t revision,
                                                    std::uint32_t epoch, VaultRowState state) const {
  auto opened = openVersion(id, blob, revision, epoch, state);
  return opened.item.content;
}

// Undoes a write the server refused. Waiting later writes are rewritten without it as their base;
// otherwise the item goes back to the earlier write it was built on, then to the server row, and
// if neither exists it was a create and is set aside. A write no longer in the outbox counts as
// restored.
Result<VaultRefusalOutcome> VaultOutbox::dropRefusedChange(Stage& stage, const VaultOutboxOp& refused,
                                                          const std::string& reason) {
  auto& outbox = stage.cache.outbox;
  auto it = std::find_if(outbox.begin(), outbox.end(), [&](const auto& o) { return o.opId == refused.opId; });
  if (it == outbox.end()) return VaultRefusalOutcome::restored;
  std::vector<VaultOutboxOp> later;
  for (auto l = std::next(it); l != outbox.end(); ++l) {
    if (l->itemId == refused.itemId) later.push_back(*l);
  }
  if (!later.empty()) {
    // The later write's answer is still to come, so the refused one is left in the outbox for now
    // and nothing is changed.
    if (std::any_of(later.begin(), later.end(), [](const auto& o) { return o.sentAt.has_value(); })) {
      return VaultRefusalOutcome::laterWriteInFlight;
    }
    // The person's later edits are not thrown away with the refused one. The chain becomes one new
    // write of the present content, based where the refused write was.
    std::vector<VaultOutboxOp> chain{*it};
    chain.insert(chain.end(), later.begin(), later.end());
    if (auto r = rewriteWaitingChain(stage, refused.itemId, chain, refused.baseRevision,
                                     "re-based after a refused change (" + reason + ")");
        !r) {
      return std::unexpected(r.error());
    }
    return VaultRefusalOutcome::restored;
  }
  if (!store_.binding_ || !store_.key_) {
    auto error = E::notReady(store_.status_);
    store_.log("Halvo Codes: drop a refused change refused (" + error.description() + ")");
    return std::unexpected(error);
  }
  auto restoreFrom = [&](ByteView blob, std::uint64_t revision, std::uint32_t epoch, VaultRowState state) {
    auto content = store_.restoredContent(refused.itemId, blob, revision, epoch, state);
    stage.put(VaultLocalItem{refused.itemId, revision, epoch, state, std::move(content)});
  };
  for (auto o = outbox.rbegin(); o != outbox.rend(); ++o) {
    // The write before the refused one is recognized by its revision: the one it will hold must
    // equal the refused write's base. The search runs from the newest entry.
    if (o->itemId == refused.itemId && o->opId != refused.opId &&
        nextRevisionHeld(o->baseRevision) == refused.baseRevision) {
      // Copied before eraseIf, which shifts the outbox and leaves o unusable.
      auto before = *o;
      eraseIf(outbox, [&](const auto& x) { return x.opId == refused.opId; });
      restoreFrom(before.blob, nextRevisionHeld(before.baseRevision), before.epoch, before.state);
      return VaultRefusalOutcome::restored;
    }
  }
  if (auto* row = rowOf(stage.cache.rows, refused.itemId)) {
    auto before = *row;
    eraseIf(outbox, [&](const auto& x) { return x.opId == refused.opId; });
    restoreFrom(before.blob, before.revision, before.epoch, before.state);
    return VaultRefusalOutcome::restored;
  }
  store_.setItemAside(stage, refused.itemId, VaultSetAsideItem::Reason::createRefused);
  return VaultRefusalOutcome::createSetAside;
}

// Settles each write of the push against its answer, inside one staged change. Writes whose
// outcome stays unclear are left marked sent and set needsPull, so a pull can decide them.
// opsByItem holds copies from before the merges, which is why the outbox is checked again first.
Result<> VaultOutbox::settlePushAnswers(Stage& stage, const platform::BytesMap<VaultOutboxOp>& opsByItem,
                                       const platform::BytesSet& mergedItems,
                                       const platform::BytesMap<VaultPushAnswer>& answers, VaultPushReport& report,
                                       const VaultPendingPush& push) {
  using A = VaultPushAnswer::Case;
  for (const auto& [itemId, op] : opsByItem) {
    auto hash = shortHashHex(itemId);
    auto line = [&](const std::string& rest) { stage.lines.push_back("Halvo Codes: item " + hash + rest); };
    // A write that left the outbox before this point is already settled and is passed over. Merged
    // items go on, as their old write may still have to be removed below.
    bool inOutbox = std::any_of(stage.cache.outbox.begin(), stage.cache.outbox.end(),
                                [&](const auto& o) { return o.opId == op.opId; });
    if (!inOutbox && !mergedItems.contains(itemId)) continue;
    auto found = answers.find(itemId);
    if (found == answers.end()) {
      report.needsPull = true;
      line(" missing from the push answer; settled by the next pull");
      continue;
    }
    const auto& answer = found->second;
    switch (answer.kind) {
      case A::ok: {
        auto expected = nextRevisionHeld(op.baseRevision);
        // Just the exact revision this write was sealed for counts as done. Another number means
        // the server's row differs from what this Mac would record, so a pull has to tell.
        if (answer.revision == expected) {
          commitSentOp(stage, op, expected);
          ++report.done;
        } else {
          report.needsPull = true;
          line(" push answered revision " + std::to_string(answer.revision) + ", sent " + std::to_string(expected) +
               "; settled by the next pull");
        }
        break;
      }
      case A::conflict:
        if (!answer.current) {
          // The server already holds the same blob, as happens when an earlier try got through but
          // its answer was lost. The write is recorded at the server's revision and not merged
          // with itself.
          report.needsPull = true;
        } else if (answer.current->blob == op.blob) {
          commitSentOp(stage, op, answer.current->revision);
          ++report.done;
          line(" conflict carried this Mac's own write (committed earlier); done");
        } else if (mergedItems.contains(itemId)) {
          // Erased by op id, so whatever the merge wrote for this item stays in the outbox.
          eraseIf(stage.cache.outbox, [&](const auto& o) { return o.opId == op.opId; });
        }
        break;
      case A::refused: {
        const auto& reason = answer.reason;
        if (reason == "exists") {
          report.needsPull = true;
          line(" create answered exists; settled by the next pull");
        } else if (reason == "epoch_old" && store_.key_ && store_.key_->epoch() > op.epoch) {
          // With the key now at epoch 4 and the write sealed at 3, the refused write and the
          // item's waiting writes are replaced by one sealed with the current key. It goes out
          // with a later push.
          std::vector<VaultOutboxOp> chain{op};
          for (const auto& o : stage.cache.outbox) {
            if (o.itemId == itemId && o.opId != op.opId && !o.sentAt) chain.push_back(o);
          }
          if (auto r = rewriteWaitingChain(stage, itemId, chain, op.baseRevision, "sealed again at the current epoch");
              !r) {
            return r;
          }
          line(" refused epoch_old (epoch " + std::to_string(op.epoch) + "); sealed again at epoch " +
               std::to_string(store_.key_->epoch()));
        } else if (reason == "epoch_old") {
          // The vault moved to a key this Mac does not hold yet: the change waits, and is
          // sealed again when the key is adopted.
          if (auto r = putBackSentOp(stage, op.opId, "waiting for the new key (epoch_old)"); !r) return r;
          report.needsPull = true;
          line(" refused epoch_old (epoch " + std::to_string(op.epoch) + "); waits for the vault's new key");
        } else if (reason == "limit_items" || reason == "limit_rows") {
          // A full vault does not undo the change. It returns to waiting and is reported so the
          // person can make room; rowsFreeAt is named for limit_rows alone.
          if (auto r = putBackSentOp(stage, op.opId, "waiting for room (" + reason + ")"); !r) return r;
          report.waitingForRoom.push_back({itemId, reason});
          std::string free;
          if (reason == "limit_rows") {
            free = ", rowsFreeAt " + (report.rowsFreeAt ? std::to_string(*report.rowsFreeAt) : std::string("unknown"));
          }
          stage.lines.push_back("Halvo Codes: push refused (" + reason + free + "); item " + hash + " waits");
        } else {
          auto outcome = dropRefusedChange(stage, op, reason);
          if (!outcome) return std::unexpected(outcome.error());
          if (*outcome == VaultRefusalOutcome::createSetAside) report.setAside.push_back(itemId);
          // The copy before the purge is back in place, so this is no lost change and does not go
          // into report.dropped.
          if (reason == "delete_too_soon") {
            line(" purge refused (delete_too_soon by the server's clock); stays in Recently deleted, tried again later");
          } else {
            report.dropped.push_back({itemId, reason});
            stage.lines.push_back("Halvo Codes: push op refused (" + reason + "; item " + hash + ") (" +
                                  std::string(toString(*outcome)) + ")");
          }
        }
        break;
      }
      case A::gone:
        // Deleting something the server has already purged is what was wanted, so the item's
        // writes, rows and local copy go. For other states the person's copy is set aside, not
        // erased with the server's.
        if (op.state == VaultRowState::tombstone) {
          eraseIf(stage.cache.outbox, [&](const auto& o) { return o.itemId == itemId; });
          eraseRows(stage.cache.rows, itemId);
          stage.erase(itemId);
          ++report.done;
          line(" tombstone write answered gone (purged); done");
        } else {
          store_.setItemAside(stage, itemId, VaultSetAsideItem::Reason::gone);
          report.setAside.push_back(itemId);
          stage.lines.push_back("Halvo Codes: push op gone (item " + hash + " purged), set aside");
        }
        break;
    }
  }
  // While a pull is needed the push stays stored. preparePush then sends it again, or drops it
  // once the pull has settled its writes.
  if (!report.needsPull) stage.cache.pendingPush.reset();
  stage.lines.push_back("Halvo Codes: push " + shortHashHex(push.requestOpId) + " answered (" + std::to_string(report.done) +
                        " done, " + std::to_string(report.merged) + " merged, " +
                        std::to_string(report.setAside.size()) + " set aside, " + std::to_string(report.dropped.size()) +
                        " refused, " + std::to_string(report.waitingForRoom.size()) + " waiting for room" +
                        (report.needsPull ? ", pull needed" : "") + ")");
  return {};
}

// Works in two steps: conflicts are merged first through applyServerCopy, then settlePushAnswers
// goes through the answers in one change. An answer to a push that is no longer stored is ignored
// and reported as stale, so a late reply cannot settle newer writes.
Result<VaultPushReport> VaultOutbox::applyPushAnswer(const platform::BytesMap<VaultPushAnswer>& answers,
                                                    const VaultPendingPush& push,
                                                    std::optional<std::int64_t> rowsFreeAt) {
  const std::string op = "apply a push answer";
  if (auto ready = store_.requireReady(op); !ready) return std::unexpected(ready.error());
  VaultPushReport report;
  report.rowsFreeAt = rowsFreeAt;
  if (!store_.cache_ || !store_.cache_->pendingPush || store_.cache_->pendingPush->requestOpId != push.requestOpId) {
    store_.log("Halvo Codes: push " + shortHashHex(push.requestOpId) + " answer ignored (no longer the stored push)");
    report.stale = true;
    return report;
  }
  // Copies, because the merges below change the outbox that these writes come from.
  platform::BytesMap<VaultOutboxOp> opsByItem;
  for (const auto& o : store_.cache_->outbox) {
    if (std::find(push.opIds.begin(), push.opIds.end(), o.opId) != push.opIds.end()) opsByItem[o.itemId] = o;
  }
  platform::BytesSet merged;
  for (const auto& [itemId, o] : opsByItem) {
    auto found = answers.find(itemId);
    if (found == answers.end() || found->second.kind != VaultPushAnswer::Case::conflict) continue;
    const auto& current = found->second.current;
    // A conflict without a copy, or with this Mac's own blob, needs no merge; settlePushAnswers
    // handles both.
    if (!current || current->blob == o.blob) continue;
    auto applied = store_.incoming_->applyServerCopy(*current);
    if (!applied) return std::unexpected(applied.error());
    using C = VaultIncomingResult::Case;
    if (applied->kind == C::applied || applied->kind == C::appliedHoldingBack ||
        applied->kind == C::setAsideOverDeletion) {
      ++report.merged;
      merged.insert(itemId);
      if (applied->kind == C::setAsideOverDeletion) report.setAsideOverDeletion.push_back(itemId);
    } else {
      // The server's copy was not taken, so the item is not counted as merged. The result is kept
      // with the copy's revision and epoch to show which copy was refused.
      report.conflictRefused[itemId] = VaultRefusedCopy{*applied, current->revision, current->epoch};
    }
  }
  auto settled = store_.mutate(op, [&](Stage& stage) {
    return settlePushAnswers(stage, opsByItem, merged, answers, report, push);
  });
  if (!settled) return std::unexpected(settled.error());
  return report;
}

}  // namespace halvo
