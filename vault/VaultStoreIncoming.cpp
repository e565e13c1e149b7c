// Copies that come from the sync server: one row at a time, pulled pages, the full
// resync, and the items set aside in "Not in your account".
#include <algorithm>

#include "vault/VaultStore.hpp"
#include "vault/VaultStoreRoles.hpp"
#include "vault/VaultStoreSupport.hpp"

namespace halvo {

using namespace vaultstore;
using E = VaultStoreError;
using IncomingR = VaultIncomingResult;

namespace {

// Both deletion branches of applyServerCopy check this first, then dereference the result of
// newestClockWall for the same content.
bool isCodeOrLogin(const VaultLocalItem::Content& c) {
  return std::holds_alternative<VaultOTPItem>(c) || std::holds_alternative<PasswordsLoginItem>(c);
}

// For log lines and refusals; content that yields no plaintext gets a word of its own, so callers
// need no check.
std::string kindWord(const VaultLocalItem::Content& c) {
  auto plaintext = VaultStore::plaintextOf(c);
  return plaintext ? plaintext->kindText() : "unreadable";
}

}  // namespace

// Raises the stage's clock from the field stamps of a code or login that came from the server. A
// stamp must pass two limits, one against the time the row was written and one against this Mac's
// time. Content of other kinds changes nothing.
void VaultIncoming::observeClocks(Stage& stage, const VaultLocalItem::Content& content, std::int64_t writtenAt) {
  auto now = store_.nowMs();
  auto observe = [&](const std::optional<VaultHLCStamp>& stamp) {
    if (!stamp) return;
    // Measured against the writing time, so a stamp too far ahead when written stays out even once
    // this Mac has caught up. With writtenAt at day 10 and now at day 20, a stamp from day 12 is
    // skipped.
    if (static_cast<__int128>(stamp->wall) - writtenAt > oneDayMs) return;
    // Covers a writtenAt that is itself far ahead: with writtenAt at day 30 and now at day 20, a
    // stamp from day 30 passes the first test and is stopped here.
    if (static_cast<__int128>(stamp->wall) - now > oneDayMs) return;
    auto& hlc = stage.cache.hlc;
    if (std::pair(stamp->wall, stamp->logical) > std::pair(hlc.wall, hlc.logical)) {
      hlc.wall = stamp->wall;
      hlc.logical = stamp->logical;
    }
  };
  if (auto* otp = std::get_if<VaultOTPItem>(&content)) {
    for (const auto& c : otp->clocks) observe(c);
  } else if (auto* login = std::get_if<PasswordsLoginItem>(&content)) {
    for (const auto& c : login->clocks) observe(c);
  }
}

// Stores the row and drops the sent operations it has overtaken. A row at revision 8 removes a
// sent operation based on 7, but keeps a sent one based on 8 and any that is still unsent; callers
// deal with the unsent ones themselves.
void VaultIncoming::storeServerRow(Stage& stage, const VaultRow& row) {
  putRow(stage.cache.rows, row);
  eraseIf(stage.cache.outbox,
          [&](const auto& op) { return op.itemId == row.itemId && op.sentAt && op.baseRevision < row.revision; });
}

// Moves an item out of the vault into the set-aside list, then clears its operations, rows, held
// changes and staged item. Callers that want a server copy in its place must add the row and the
// item afterwards, or this would remove them again.
void VaultIncoming::setItemAside(Stage& stage, const Bytes& id, VaultSetAsideItem::Reason reason) {
  std::optional<VaultSetAsideItem> entry;
  // The newest operation is preferred to the stored row because it carries this Mac's latest
  // change, which the row lacks.
  if (auto* op = newestOp(stage.cache.outbox, id)) {
    // An operation records the revision it builds on, while its blob belongs to the following one.
    // The entry needs the latter, since setAsideItem opens the blob with the entry's revision.
    entry = VaultSetAsideItem{id, nextRevisionHeld(op->baseRevision), op->epoch, op->state, op->blob, reason, store_.nowMs()};
  } else if (auto* row = rowOf(stage.cache.rows, id)) {
    entry = VaultSetAsideItem{id, row->revision, row->epoch, row->state, row->blob, reason, store_.nowMs()};
  }
  // With neither an operation nor a row there is no sealed blob to keep, so the list stays as it
  // is and only the clearing below takes place.
  if (entry) {
    auto& list = stage.cache.setAside ? *stage.cache.setAside : stage.cache.setAside.emplace();
    list.erase(std::remove_if(list.begin(), list.end(), [&](const auto& e) { return e.itemId == id; }), list.end());
    list.push_back(std::move(*entry));
  }
  // Clearing comes last because op and row above point into these very lists; the entry has its
  // own copy of the blob by now.
  eraseIf(stage.cache.outbox, [&](const auto& op) { return op.itemId == id; });
  eraseRows(stage.cache.rows, id);
  auto& held = stage.cache.heldChanges;
  held.erase(std::remove_if(held.begin(), held.end(), [&](const auto& h) { return h.itemId == id; }), held.end());
  stage.erase(id);
  stage.lines.push_back("Halvo Codes: item " + shortHashHex(id) + " set aside (" + std::string(toString(reason)) + ")");
}

// Takes in a readable server copy that no deletion rule has caught. Without a merge the copy
// simply replaces what is here; with one, the merged item is kept and, if it differs from the
// server's, queued as a new change on top of the row.
Result<VaultIncomingResult> VaultIncoming::acceptServerCopy(Stage& stage, const VaultRow& row,
                                                         const VaultItemPlaintext& incoming,
                                                         const std::optional<VaultMergeOutcome>& merge,
                                                         std::int64_t writtenAt) {
  // Raised before the merge result is looked at, so even a refused copy counts as seen and an
  // older revision offered later is recognised as a rollback.
  raiseSeen(stage.cache, row.itemId, row.revision);
  auto hash = [&row] { return shortHashHex(row.itemId); };  // for log lines only: made when one is written
  // Finds the newest unsent operation by walking the outbox from its end. The id is copied, not
  // pointed to, because storeServerRow erases from the outbox before it is used.
  std::optional<Bytes> unsent;
  for (auto it = stage.cache.outbox.rbegin(); !unsent && it != stage.cache.outbox.rend(); ++it) {
    if (it->itemId == row.itemId && !it->sentAt) unsent = it->opId;
  }
  if (!merge) {
    storeServerRow(stage, row);
    auto content = VaultLocalItem::contentOf(incoming);
    // The clocks are read before the next line moves the content away.
    observeClocks(stage, content, writtenAt);
    stage.put(VaultLocalItem{row.itemId, row.revision, row.epoch, row.state, std::move(content)});
    return IncomingR::applied();
  }
  // The row is not stored and the unsent operation stays; apart from the highest revision seen and
  // the log line, the stage is as it was.
  if (merge->kind == VaultMergeOutcome::Case::refusedFixedChange) {
    stage.lines.push_back("Halvo Codes: item " + hash() + " from the server changes " + merge->field +
                          ", which never changes; local copy kept");
    return IncomingR::of(IncomingR::Case::refusedFixedChange, merge->field);
  }
  storeServerRow(stage, row);
  // The merge already contains what this operation would have sent, on an older base. If the
  // result differs from the server's copy, writeItem below queues it afresh.
  if (unsent) eraseIf(stage.cache.outbox, [&](const auto& op) { return op.opId == *unsent; });
  auto& held = stage.cache.heldChanges;
  // Held changes describe the latest merge only: the item's old ones go, and a field that is still
  // too far ahead is added again just below.
  held.erase(std::remove_if(held.begin(), held.end(), [&](const auto& h) { return h.itemId == row.itemId; }),
             held.end());
  auto heldAt = store_.nowMs();
  // The whole row is kept with each field held back, so the value it brought remains available
  // although the merged item doesn't show it.
  for (const auto& h : merge->held) held.push_back(VaultHeldChange{row.itemId, std::string(toString(h.field)), row, heldAt});
  auto mergedContent = VaultLocalItem::contentOf(merge->item);
  // The merged item goes in at the server's revision before writeItem runs, so the change written
  // below builds on the copy the account has now.
  stage.put(VaultLocalItem{row.itemId, row.revision, row.epoch, row.state, mergedContent});
  observeClocks(stage, mergedContent, writtenAt);
  std::vector<VaultField> fields;
  for (const auto& h : merge->held) {
    fields.push_back(h.field);
    stage.lines.push_back("Halvo Codes: item " + hash() + " field " + std::string(toString(h.field)) + " clock +" +
                          std::to_string(vaultDaysAhead(h.incoming.wall, writtenAt)) + " d quarantined (rev " +
                          std::to_string(row.revision) + ", writtenAt " + std::to_string(writtenAt) + ")");
  }
  // A result equal to the server's copy needs no write: the account already holds it, and sending
  // it again would only use up a revision.
  if (!(merge->item == incoming)) {
    auto note = fields.empty() ? std::string("merged with the server's copy")
                               : "merged with the server's copy, holding back " + std::to_string(fields.size()) +
                                     " field(s)";
    if (auto w = store_.writeItem(stage, row.itemId, mergedContent, false, note); !w) return std::unexpected(w.error());
  }
  if (!fields.empty()) return IncomingR::holdingBack(std::move(fields));
  return IncomingR::applied();
}

// The counterpart of acceptServerCopy for a login held on both sides. The merge has been worked
// out by the caller; this stores its result, or keeps one side when the two can't be joined.
Result<VaultIncomingResult> VaultIncoming::mergeServerLogin(Stage& stage, const VaultRow& row,
                                                         const PasswordsLoginItem& server,
                                                         const PasswordsHistory::Outcome& outcome,
                                                         std::int64_t writtenAt) {
  raiseSeen(stage.cache, row.itemId, row.revision);
  auto hash = [&row] { return shortHashHex(row.itemId); };  // for log lines only: made when one is written
  using O = PasswordsHistory::Outcome::Case;
  // As with codes, the revision is noted as seen, but neither the row nor this Mac's copy is
  // touched.
  if (outcome.kind == O::refusedFixedChange) {
    stage.lines.push_back("Halvo Passwords: login " + hash() + " from the server changes " + outcome.field +
                          ", which never changes; this Mac's copy kept");
    return IncomingR::of(IncomingR::Case::refusedFixedChange, outcome.field);
  }
  if (outcome.kind == O::wouldNotFit) {
    // Must run before the row and the server's login are stored, because it clears everything held
    // under this id. This Mac's version survives as the set-aside entry.
    setItemAside(stage, row.itemId, VaultSetAsideItem::Reason::absentAfterResync);
    // Added directly, with no search for an older row, since setItemAside has just removed the
    // item's rows.
    stage.cache.rows.push_back(row);
    stage.put(VaultLocalItem{row.itemId, row.revision, row.epoch, row.state, server});
    observeClocks(stage, server, writtenAt);
    stage.lines.push_back("Halvo Passwords: login " + hash() + " and the account's copy would not fit 4,095 bytes together (" +
                          std::to_string(outcome.bytes) + " bytes); the account's copy kept, this Mac's set aside in " +
                          "Not in your account (rev " + std::to_string(row.revision) + ")");
    return IncomingR::applied();
  }
  std::optional<Bytes> unsent;
  for (auto it = stage.cache.outbox.rbegin(); it != stage.cache.outbox.rend(); ++it) {
    if (it->itemId == row.itemId && !it->sentAt) {
      unsent = it->opId;
      break;
    }
  }
  storeServerRow(stage, row);
  // What this operation carried is part of the merged login, which is written again below if it
  // differs from the server's.
  if (unsent) eraseIf(stage.cache.outbox, [&](const auto& op) { return op.opId == *unsent; });
  auto& held = stage.cache.heldChanges;
  held.erase(std::remove_if(held.begin(), held.end(), [&](const auto& h) { return h.itemId == row.itemId; }),
             held.end());
  observeClocks(stage, outcome.item, writtenAt);
  // Puts the server's login and not the merged one: if they are equal nothing more is needed, and
  // otherwise writeItem replaces it with the merged login, on top of the server's revision.
  stage.put(VaultLocalItem{row.itemId, row.revision, row.epoch, row.state, server});
  const auto& report = outcome.report;
  if (!report.held.empty()) {
    std::string fields;
    for (auto f : report.held) fields += (fields.empty() ? "" : ", ") + std::string(toString(f));
    stage.lines.push_back("Halvo Passwords: login " + hash() + " field(s) " + fields +
                          " from a device with a clock over a day ahead not applied (rev " +
                          std::to_string(row.revision) + ", writtenAt " + std::to_string(writtenAt) +
                          "); a password held back is kept in History");
  }
  if (report.conflict) {
    stage.lines.push_back("Halvo Passwords: login " + hash() +
                          " merged a conflict (the password changed on two devices; the other one kept in History)");
  }
  if (report.trimmed >= 1) {
    stage.lines.push_back("Halvo Passwords: login " + hash() + " merge dropped " + std::to_string(report.trimmed) +
                          " older password(s) to fit 4,095 bytes");
  }
  // Checked after the report lines, so a held field, a conflict or dropped passwords are logged
  // even when nothing has to be written back.
  if (outcome.item == server) return IncomingR::applied();
  if (auto w = store_.writeItem(stage, row.itemId, outcome.item, false, "merged with the server's copy"); !w) {
    return std::unexpected(w.error());
  }
  return IncomingR::applied();
}

// Applies one row as a change of its own. The blob is opened before the change starts and the
// result handed to the staged overload, which does the actual deciding and doesn't open it a
// second time.
Result<VaultIncomingResult> VaultIncoming::applyServerCopy(const VaultRow& row) {
  // Ready first, by this operation's name; then opened: a copy that does not open and is
  // new here is kept by a change of its own.
  std::string op = "apply a server copy";
  if (auto ready = store_.requireReady(op); !ready) return std::unexpected(ready.error());
  if (!store_.cache_ || !store_.binding_ || !store_.key_) return std::unexpected(store_.refuse(op, E::notReady(store_.status_)));
  std::optional<OpenedServerRow> opened;
  // A row that fails validation is not opened at all; the staged overload gets a null pointer,
  // repeats the check, then logs and refuses the row.
  if (row.validate()) {
    opened = openServerRow(row);
    if (damagedNewCopy(*store_.cache_, store_.items_, row, *opened)) op = "keep a damaged server copy";
  }
  return store_.mutateReturning<IncomingR>(
      op, [&](Stage& stage) { return applyServerCopy(stage, row, opened ? &*opened : nullptr); });
}

// Fills exactly one of the three results: plaintext when everything holds, incoming for a blob
// version this build doesn't know, or failure with the first check that did not pass. It changes
// nothing, but the store must have a binding.
VaultIncoming::OpenedServerRow VaultIncoming::openServerRow(const VaultRow& row) const {
  // Open and read as one attempt.
  OpenedServerRow out;
  auto key = store_.keyOrCurrent(row.epoch);
  auto bytes = openItemBlob(row.blob, key, store_.binding_->vaultId, row.itemId, row.revision, row.state, row.epoch);
  if (!bytes) {
    // An unknown version is not treated as damage. It becomes content of its own, so the row can
    // be stored as it came and isn't refused.
    if (bytes.error().kind == VaultBlobError::Kind::unknownVersion) {
      out.incoming = VaultNewerBlobVersion{bytes.error().version};
    } else {
      out.failure = bytes.error();
    }
  } else if (auto read = VaultItemPlaintext::read(*bytes); !read) {
    out.failure = read.error();
  } else if (auto state = read->checkState(row.state); !state) {
    // The state inside the sealed plaintext must agree with the one the row states openly, so a
    // live item can't be passed off as deleted by changing the row alone, nor the reverse.
    out.failure = state.error();
  } else if (auto* tomb = read->tombstone(); tomb && !tomb->del) {
    // Tells a del member that is present but could not be read from one that is absent; the text
    // ends up in the refusal.
    out.failure = tomb->json.member("del") ? VaultDeleteAuthError::malformed("del") : VaultDeleteAuthError::missing();
  } else if (tomb) {
    // The authorization is checked against this vault, item, revision and deletion time, so one
    // made for another revision of the same item doesn't serve here.
    if (auto ok = tomb->del->verify(store_.binding_->vaultId, row.itemId, row.revision, tomb->deletedAt, store_.signerLookup());
        !ok) {
      out.failure = ok.error();
    } else {
      out.plaintext = std::move(*read);
    }
  } else {
    out.plaintext = std::move(*read);
  }
  return out;
}

// Gives the reason text when a failed row should be kept as a damaged item, and nothing otherwise.
// That takes a valid row, not older than what was seen, whose content is at fault, for an item
// this Mac has no trace of.
std::optional<std::string> VaultIncoming::damagedNewCopy(const VaultCacheContents& cache, const ItemTable& items,
                                                         const VaultRow& row, const OpenedServerRow& opened) {
  if (!opened.failure || !row.validate()) return std::nullopt;
  // An older revision is left for the rollback answer. With 6 already seen, a row at 5 stops here
  // and one at 6 goes on.
  if (auto seen = cache.highestSeen.find(hexString(row.itemId)); seen != cache.highestSeen.end() && row.revision < seen->second)
    return std::nullopt;
  const auto& failure = *opened.failure;
  // Refused deletions and state mismatches have answers of their own in applyServerCopy, so
  // neither may turn into a damaged item.
  if (std::holds_alternative<VaultDeleteAuthError>(failure)) return std::nullopt;
  if (const auto* item = std::get_if<VaultItemError>(&failure); item && item->kind == VaultItemError::Kind::stateMismatch)
    return std::nullopt;
  // Deletion errors have returned above, so a failure that isn't an item error is taken to be a
  // blob error by std::get. Of those only badPadding qualifies; other blob errors leave the row
  // refused and not stored.
  const bool readable = std::holds_alternative<VaultItemError>(failure) ||
                        std::get<VaultBlobError>(failure).kind == VaultBlobError::Kind::badPadding;
  // An item, a stored row or an operation each counts as a trace, since a damaged placeholder
  // would otherwise take the place of something that may still open.
  const bool known =
      items.find(row.itemId) != items.end() || rowOf(cache.rows, row.itemId) || newestOp(cache.outbox, row.itemId);
  if (!readable || known) return std::nullopt;
  return vaultErrorText(failure);
}

// Call only after damagedNewCopy has given a reason: it adds the row without looking for an older
// one and puts the placeholder without checking for a local item. The sealed row is kept
// unchanged; only the reason is shown as the item's content.
Result<VaultIncomingResult> VaultIncoming::keepDamagedServerCopy(Stage& stage, const VaultRow& row, const std::string& why) {
  raiseSeen(stage.cache, row.itemId, row.revision);
  stage.cache.rows.push_back(row);
  stage.put(VaultLocalItem{row.itemId, row.revision, row.epoch, row.state, VaultDamagedItem{why}});
  stage.lines.push_back("Halvo Codes: item " + shortHashHex(row.itemId) + " from the server failed to open (" + why +
                        "); new here, kept sealed as it came, shown as damaged");
  return IncomingR::of(IncomingR::Case::damaged, why);
}

// Reads and writes the stage alone, so a page of rows goes in as one change.
Result<VaultIncomingResult> VaultIncoming::applyServerCopy(Stage& stage, const VaultRow& row,
                                                           const OpenedServerRow* opened) {
  auto hash = [&row] { return shortHashHex(row.itemId); };  // for log lines only: made when one is written
  auto rev = row.revision;
  auto revText = std::to_string(rev);
  // Comes before the rollback check and the opening, so the fields of a malformed row are not
  // compared or stored.
  if (auto ok = row.validate(); !ok) {
    stage.lines.push_back("Halvo Codes: item " + hash() + " from the server refused (" + ok.error().description() + "); nothing changed");
    return IncomingR::invalidRow(ok.error());
  }
  auto hex = hexString(row.itemId);
  // Only a strictly lower revision is a rollback. After 9 was seen, 8 is refused, while 9 may come
  // again, as it does when a page is repeated or listed anew.
  if (auto seen = stage.cache.highestSeen.find(hex); seen != stage.cache.highestSeen.end() && rev < seen->second) {
    stage.lines.push_back("Halvo Codes: item " + hash() + " offered at revision " + revText + ", already saw " +
        std::to_string(seen->second) + "; sync paused (rollback)");
    return IncomingR::rollback(seen->second, rev);
  }

  std::optional<OpenedServerRow> openedHere;
  // Rows from a page arrive unopened and are opened here. openedHere owns the result, so the
  // pointer and the references taken from it last until the function returns.
  if (!opened) opened = &openedHere.emplace(openServerRow(row));
  std::optional<VaultLocalItem::Content> incoming = opened->incoming;
  const std::optional<VaultItemPlaintext>& plaintext = opened->plaintext;
  if (const auto& failure = opened->failure) {
    // The order of the failure checks matters: mismatch and refused deletion first, then a damaged
    // copy that is new here, and last a damaged copy of a known item, for which the local one
    // stays.
    if (auto* item = std::get_if<VaultItemError>(&*failure); item && item->kind == VaultItemError::Kind::stateMismatch) {
      stage.lines.push_back("Halvo Codes: item " + hash() + " state mismatch (row " + stateText(item->state) + ", plaintext " + item->key +
          ", rev " + revText + " refused); local copy kept, nothing deleted");
      return IncomingR::stateMismatch(item->state, item->key);
    }
    if (auto* del = std::get_if<VaultDeleteAuthError>(&*failure)) {
      stage.lines.push_back("Halvo Codes: item " + hash() + " delete refused (delete-auth " + del->description() + ", rev " + revText +
          "); the code is kept");
      return IncomingR::of(IncomingR::Case::deleteRefused, del->description());
    }
    // Asks the stage and not the store, so an item added by an earlier row of the same page
    // already counts as known.
    if (auto why = damagedNewCopy(stage.cache, stage.items, row, *opened))
      return keepDamagedServerCopy(stage, row, *why);
    stage.lines.push_back("Halvo Codes: item " + hash() + " from the server failed to open (" + vaultErrorText(*failure) +
                          "); kept as it was");
    return IncomingR::of(IncomingR::Case::damaged, vaultErrorText(*failure));
  }
  // From here on incoming is set. plaintext is empty only for a blob of an unknown version, which
  // is why the branches below test it separately.
  if (!incoming) incoming = VaultLocalItem::contentOf(*plaintext);

  // local, lastOp and storedRow point into the stage. Each branch reads them before it changes
  // anything and copies what it needs later, because put and the erasing calls can leave them
  // dangling.
  const VaultLocalItem* local = stage.item(row.itemId);
  // A row without a writing time is judged by this Mac's present time, so the limits on clocks
  // still apply.
  auto writtenAt = row.writtenAt ? *row.writtenAt : store_.nowMs();
  const auto* lastOp = newestOp(stage.cache.outbox, row.itemId);
  const auto* storedRow = rowOf(stage.cache.rows, row.itemId);

  // A deletion here against a newer copy there.
  if (local && local->tombstone() && isCodeOrLogin(*incoming) &&
      !(storedRow && storedRow->state == VaultRowState::tombstone) && lastOp &&
      lastOp->state == VaultRowState::tombstone && lastOp->baseRevision < rev) {
    // Reached when this Mac's tombstone is still in the outbox on an older base, for example 5
    // while the row is at 6, and the account's stored row is not a tombstone. The tombstone is
    // copied because put replaces the local item.
    auto tomb = *local->tombstone();
    // Compares the deletion with the newest field clock of the server's copy. Deleted at 1,000 and
    // changed at 1,200, the change wins; with both at 1,000, the deletion counts as the newer one.
    bool changedAfter = tomb.deletedAt < *store_.newestClockWall(*incoming);
    auto content = *incoming;
    raiseSeen(stage.cache, row.itemId, rev);
    // Every operation for the item goes, sent or not, because all of them build on revisions the
    // account has left behind.
    eraseIf(stage.cache.outbox, [&](const auto& o) { return o.itemId == row.itemId; });
    auto& held = stage.cache.heldChanges;
    held.erase(std::remove_if(held.begin(), held.end(), [&](const auto& h) { return h.itemId == row.itemId; }),
               held.end());
    putRow(stage.cache.rows, row);
    // The server's copy goes in even if the deletion will be repeated, so that the new tombstone
    // is written on top of revision rev. A new one is needed because an authorization is checked
    // against its revision.
    stage.put(VaultLocalItem{row.itemId, rev, row.epoch, row.state, content});
    observeClocks(stage, content, writtenAt);
    if (changedAfter) {
      stage.lines.push_back("Halvo Codes: item " + hash() + " deleted on this Mac, changed on another device after (rev " +
                            revText + "); the change stands, the deletion was dropped");
    } else if (!tomb.del) {
      // Without an authorization there is no reason or trash time to hand to writeTombstone, so
      // the deletion can't be repeated and the server's copy remains.
      stage.lines.push_back("Halvo Codes: item " + hash() + " deletion here had no delete authorization; the account's copy (rev " +
                            revText + ") stands");
    } else if (auto again = store_.writeTombstone(stage, row.itemId, tomb.del->reason, tomb.del->trashedAt,
                                           "deleted again on top of the account's newer copy (rev " + revText +
                                               "), the deletion being newer");
               !again) {
      return std::unexpected(again.error());
    }
    return IncomingR::applied();
  }

  // A deletion there against a newer change here.
  bool known = storedRow || std::any_of(stage.cache.outbox.begin(), stage.cache.outbox.end(),
                                        [&](const auto& o) { return o.itemId == row.itemId && o.sentAt; });
  // Here known means a stored row or a sent operation. The local change must rest on an older
  // revision and be later than the deletion: an operation based on 6 with a clock at 1,500,
  // against a tombstone at revision 7 from 1,000, qualifies. A change no newer than the deletion
  // goes on to the ordinary path.
  if (local && isCodeOrLogin(local->content) && plaintext && plaintext->tombstone() && known && lastOp &&
      lastOp->state != VaultRowState::tombstone && lastOp->baseRevision < rev &&
      plaintext->tombstone()->deletedAt < *store_.newestClockWall(local->content)) {
    auto tomb = *plaintext->tombstone();
    raiseSeen(stage.cache, row.itemId, rev);
    // Saves this Mac's change to the set-aside list and clears the id; only then can the row and
    // the tombstone be put in its place.
    setItemAside(stage, row.itemId, VaultSetAsideItem::Reason::gone);
    stage.cache.rows.push_back(row);
    stage.put(VaultLocalItem{row.itemId, rev, row.epoch, row.state, tomb});
    stage.lines.push_back("Halvo Codes: change set aside (item " + hash() + " deleted in the account (rev " + revText +
                          ") before this Mac's change), the deletion stands");
    // Has a result of its own so that applyPulledRows can name the item in its report while still
    // counting the row as applied.
    return IncomingR::of(IncomingR::Case::setAsideOverDeletion);
  }

  // Deleted stays deleted.
  if (local && local->tombstone() && !std::holds_alternative<VaultTombstone>(*incoming)) {
    // Catches what the first deletion branch did not take, such as live content arriving after the
    // account itself has stored the tombstone. The revision is not noted as seen and the stage
    // gains only a log line.
    auto kind = kindWord(*incoming);
    stage.lines.push_back("Halvo Codes: item " + hash() + " state mismatch (row " + stateText(row.state) + ", plaintext " + kind +
        " after a tombstone, rev " + revText + " refused); it stays deleted");
    return IncomingR::stateMismatch(row.state, kind);
  }

  // Logins on both sides merge through PasswordsHistory and not VaultMerge, which can keep a
  // losing password in the login's history.
  if (local && local->login() && plaintext && plaintext->login()) {
    const auto& server = *plaintext->login();
    auto outcome = PasswordsHistory::merge(*local->login(), server, writtenAt);
    // A merged login that differs from the server's has to be written at the next revision, and at
    // lastRevision there is none. Refusing before mergeServerLogin runs keeps the stage free of a
    // half-applied merge; a result equal to the server's copy still passes.
    if (rev >= lastRevision && outcome.kind == PasswordsHistory::Outcome::Case::merged &&
        !(outcome.item == server)) {
      stage.lines.push_back("Halvo Passwords: login " + hash() + " from the server refused (base revision " + revText +
          " leaves no next revision, a merge must be written on top); nothing changed");
      return IncomingR::invalidRow(VaultRecordProblem::baseRevision(rev));
    }
    return mergeServerLogin(stage, row, server, outcome, writtenAt);
  }

  std::optional<VaultMergeOutcome> merge;
  // Local content without a plaintext, such as a damaged placeholder, may leave merge empty;
  // acceptServerCopy then takes the server's copy as it is.
  std::optional<VaultItemPlaintext> localPlain = local ? store_.plaintextOf(local->content) : std::nullopt;
  if (localPlain && plaintext) merge = VaultMerge::merge(*localPlain, *plaintext, writtenAt);
  // The same limit as for logins. Refusals and results equal to the incoming copy go through,
  // since neither needs a further revision.
  if (rev >= lastRevision && merge && merge->kind == VaultMergeOutcome::Case::merged && !(merge->item == *plaintext)) {
    stage.lines.push_back("Halvo Codes: item " + hash() + " from the server refused (base revision " + revText +
        " leaves no next revision, a merge must be written on top); nothing changed");
    return IncomingR::invalidRow(VaultRecordProblem::baseRevision(rev));
  }
  if (!plaintext) {
    // A row of a newer blob format: kept as it came, in place of this Mac's copy.
    auto content = *incoming;
    raiseSeen(stage.cache, row.itemId, rev);
    storeServerRow(stage, row);
    // No clocks are observed on this path, because the content can't be read.
    stage.put(VaultLocalItem{row.itemId, rev, row.epoch, row.state, content});
    return IncomingR::applied();
  }
  return acceptServerCopy(stage, row, *plaintext, merge, writtenAt);
}

// Applies a page of rows in order and moves the cursor in the same change, so the saved cursor
// can't run ahead of the rows it stands for. Refused rows don't stop the page; they are listed in
// the report. Only a rollback or a failed write ends it early.
Result<VaultPullReport> VaultIncoming::applyPulledRows(const std::vector<VaultRow>& rows, std::uint64_t cursor) {
  const std::string op = "apply pulled rows";
  if (auto ready = store_.requireReady(op); !ready) return std::unexpected(ready.error());
  if (!store_.cache_ || !store_.binding_ || !store_.key_) return std::unexpected(store_.refuse(op, E::notReady(store_.status_)));
  // The whole page is one change: one save and one notice, however many rows it holds.
  VaultPullReport report;
  // Tells a row that could not be applied from a failure of the change as a whole. Only the first
  // is worth trying again row by row.
  bool rowFailed = false;
  auto applied = store_.mutate(op, [&](Stage& stage) -> Result<> {
    for (const auto& row : rows) {
      auto result = applyServerCopy(stage, row);
      if (!result) {
        rowFailed = true;
        return std::unexpected(result.error());
      }
      // Returns success, not an error, so mutate keeps the earlier rows and the caller learns of
      // the rollback from the report.
      if (result->kind == IncomingR::Case::rollback) {
        report.rollback = VaultPullReport::Rollback{row.itemId, result->seen, result->offered};
        return {};  // what came before it stays; the cursor does not move
      }
      if (result->countsAsApplied()) {
        ++report.applied;
        if (result->kind == IncomingR::Case::setAsideOverDeletion) report.setAsideOverDeletion.push_back(row.itemId);
      } else {
        // Keyed by item, so if a page refuses two copies of the same item the later one is what
        // the report shows.
        report.refused[row.itemId] = VaultRefusedCopy{*result, row.revision, row.epoch};
      }
    }
    auto& cache = stage.cache;
    if (!cache.resync) {
      // The cursor doesn't move backwards here: at 120, a page that ends at 115 leaves it at 120.
      cache.cursor = std::max(cache.cursor, cursor);
      if (!rows.empty()) {
        stage.lines.push_back("Halvo Codes: pulled " + std::to_string(rows.size()) + " rows (" +
                              std::to_string(report.applied) + " applied, " + std::to_string(report.refused.size()) +
                              " refused, cursor " + std::to_string(cache.cursor) + ")");
      }
    } else {
      // Refused rows are listed too. The server does have those items, and finishFullResync would
      // otherwise set them aside as absent.
      for (const auto& row : rows) cache.resync->listed.insert(hexString(row.itemId));
      // The listing advances a cursor of its own; the ordinary one is left alone until the resync
      // finishes.
      cache.resync->cursor = std::max(cache.resync->cursor, cursor);
      stage.lines.push_back("Halvo Codes: full resync page (" + std::to_string(rows.size()) + " rows, " +
                            std::to_string(cache.resync->listed.size()) + " listed, cursor " +
                            std::to_string(cache.resync->cursor) + ")");
    }
    return {};
  });
  if (applied) return report;
  if (!rowFailed) return std::unexpected(applied.error());
  // A row failed to write: the rows before it go in one by one, as they would have alone,
  // and the failure is handed back with the cursor where it was.
  for (const auto& row : rows) {
    // Each call is now its own change, so rows before the failing one are saved. The failing row
    // normally fails again and ends the loop there.
    auto result = applyServerCopy(row);
    if (!result) return std::unexpected(result.error());
    if (result->kind == IncomingR::Case::rollback) break;
  }
  // Reached after a rollback, or if every row went in this time. The first error is still
  // returned, because the page's cursor was not saved and the page must be pulled again.
  return std::unexpected(applied.error());
}

// Begins listing the account from 0, with a cursor and a set of ids apart from the ordinary ones.
// Items stay where they are until finishFullResync compares them with that set.
Result<> VaultIncoming::startFullResync(std::uint64_t horizon) {
  auto startedAt = store_.nowMs();
  return store_.mutate("start a full resync", [&](Stage& stage) -> Result<> {
    auto& cache = stage.cache;
    // A resync already under way is restarted: what it had listed is thrown away below, since only
    // one complete listing can show that an item is absent.
    if (cache.resync) {
      stage.lines.push_back("Halvo Codes: full resync cursor " + std::to_string(cache.resync->cursor) +
                            " below horizon " + std::to_string(horizon) + "; listing again from 0");
    } else {
      stage.lines.push_back("Halvo Codes: full resync started (cursor " + std::to_string(cache.cursor) +
                            " below horizon " + std::to_string(horizon) + "); outbox held");
    }
    cache.resync = VaultResyncState{0, {}, horizon, startedAt};
    return {};
  });
}

// Compares the local items with the finished listing and returns how many were set aside. The
// caller must have applied every page first, as an item from a missing page would look absent.
Result<std::int64_t> VaultIncoming::finishFullResync() {
  const std::string op = "finish a full resync";
  if (auto ready = store_.requireReady(op); !ready) return std::unexpected(ready.error());
  // With no resync running there is nothing to compare, so a second call returns 0 and makes no
  // change.
  if (!store_.cache_ || !store_.cache_->resync) return 0;
  // A copy, because the stage's resync state is reset inside the change while its cursor and count
  // are still needed for the log line.
  auto resync = *store_.cache_->resync;
  return store_.mutateReturning<std::int64_t>(op, [&](Stage& stage) -> Result<std::int64_t> {
    std::int64_t count = 0;
    // The ids are gathered first because the loop below erases items, which would disturb a walk
    // over the table itself.
    std::vector<Bytes> ids;
    for (const auto& [id, item] : stage.items) ids.push_back(id);
    for (const auto& id : ids) {
      if (resync.listed.contains(hexString(id))) continue;
      // first is the item's oldest operation, which shows whether the item began on this Mac.
      const VaultOutboxOp* first = nullptr;
      bool hasOps = false;
      for (const auto& o : stage.cache.outbox) {
        if (o.itemId != id) continue;
        if (!first) first = &o;
        hasOps = true;
      }
      bool hasRow = rowOf(stage.cache.rows, id) != nullptr;
      // No row and a first operation based on 0 mean the item has yet to reach the account, so its
      // absence is expected and it stays queued. An item with a row at 3 and an operation based on
      // 3 was there before and is set aside.
      if (!hasRow && first && first->baseRevision == 0) continue;
      // A deletion with nothing left to send has no content worth keeping, so it is removed
      // outright and not counted.
      if (stage.item(id)->tombstone() && !hasOps) {
        eraseRows(stage.cache.rows, id);
        stage.erase(id);
        continue;
      }
      setItemAside(stage, id, VaultSetAsideItem::Reason::absentAfterResync);
      ++count;
    }
    // The fate of a push still pending is open after a resync, so its sent operations are put back
    // to be sent again. This follows the loop above, so operations of items just set aside are
    // already gone and are skipped.
    if (stage.cache.pendingPush) {
      auto push = *stage.cache.pendingPush;
      for (const auto& opId : push.opIds) {
        auto it = std::find_if(stage.cache.outbox.begin(), stage.cache.outbox.end(),
                               [&](const auto& o) { return o.opId == opId && o.sentAt; });
        if (it == stage.cache.outbox.end()) continue;
        if (auto back = store_.putBackSentOp(stage, opId, "put back after a full resync"); !back) {
          return std::unexpected(back.error());
        }
      }
      stage.cache.pendingPush.reset();
    }
    // Assigned directly and not through max as in applyPulledRows: the new listing replaces the
    // old position, whichever is larger.
    stage.cache.cursor = resync.cursor;
    stage.cache.resync.reset();
    if (count == 0) {
      stage.lines.push_back("Halvo Codes: full resync finished (" + std::to_string(resync.listed.size()) +
                            " listed, nothing set aside, cursor " + std::to_string(resync.cursor) + ")");
    } else {
      stage.lines.push_back("Halvo Codes: full resync set aside " + std::to_string(count) +
                            " local items (absent on server)");
    }
    return count;
  });
}

// Opens one set-aside entry and returns it as an item, or nothing if the id is not there or a
// check fails. It makes the same checks as openServerRow, but doesn't say which one failed. The
// first entry with the id decides; the code that adds entries removes an older one first.
std::optional<VaultLocalItem> VaultIncoming::setAsideItem(ByteView id) const {
  if (!store_.cache_ || !store_.cache_->setAside || !store_.binding_ || !store_.key_) return std::nullopt;
  for (const auto& entry : *store_.cache_->setAside) {
    if (!std::equal(entry.itemId.begin(), entry.itemId.end(), id.begin(), id.end())) continue;
    // Without the entry's epoch key the current one is tried, and the blob fails on its epoch.
    auto key = store_.keyOrCurrent(entry.epoch);
    auto bytes =
        openItemBlob(entry.blob, key, store_.binding_->vaultId, entry.itemId, entry.revision, entry.state, entry.epoch);
    if (!bytes) {
      // A blob of an unknown version is still returned as an item, so it can be told apart from
      // one that won't open. addBack refuses it, as it is neither code nor login.
      if (bytes.error().kind != VaultBlobError::Kind::unknownVersion) return std::nullopt;
      return VaultLocalItem{entry.itemId, entry.revision, entry.epoch, entry.state,
                            VaultNewerBlobVersion{bytes.error().version}};
    }
    auto plaintext = VaultItemPlaintext::read(*bytes);
    if (!plaintext || !plaintext->checkState(entry.state)) return std::nullopt;
    // A tombstone opens only with a delete authorisation that holds for this entry.
    if (auto* tomb = plaintext->tombstone()) {
      if (!tomb->del) return std::nullopt;
      if (!tomb->del->verify(store_.binding_->vaultId, entry.itemId, entry.revision, tomb->deletedAt,
                             store_.signerLookup()))
        return std::nullopt;
    }
    return VaultLocalItem{entry.itemId, entry.revision, entry.epoch, entry.state,
                          VaultLocalItem::contentOf(std::move(*plaintext))};
  }
  return std::nullopt;
}

// Puts a set-aside code or login back into the vault as a new item and returns the id it got.
// Opening is done before the change; the limit check, the write and the removal from the list
// happen within it.
Result<Bytes> VaultIncoming::addBack(const Bytes& id) {
  const std::string op = "add back";
  if (auto ready = store_.requireReady(op); !ready) return std::unexpected(ready.error());
  auto opened = setAsideItem(id);
  // Tombstones and blobs of unknown versions open without being a code or a login, so they get the
  // same refusal as a missing entry.
  if (!opened || (!opened->otp() && !opened->login())) {
    return std::unexpected(store_.refuse(op, E::notFound(shortHashHex(id)), "not set aside, or won't open"));
  }
  auto content = opened->content;
  auto note = "added back from Not in your account (was item " + shortHashHex(id) + ")";
  return store_.mutateReturning<Bytes>(op, [&](Stage& stage) -> Result<Bytes> {
    // Tombstones don't count towards the limit. The check comes first, so a full vault refuses
    // before a stamp or an id is drawn.
    if (countNonTombstones(stage.items) >= store_.deps_.itemLimit) {
      return std::unexpected(store_.refuse(op, E::limitReached(store_.deps_.itemLimit)));
    }
    // It comes back outside Recently deleted.
    if (trashTimeOf(content)) {
      // Clearing the trash time is a change to that field, so it takes a fresh stamp; with the old
      // one it would look no newer than the move to the trash. Content outside the trash keeps its
      // clocks as they are.
      auto stamp = store_.nextStamp(stage, op);
      if (!stamp) return std::unexpected(stamp.error());
      if (auto* otp = std::get_if<VaultOTPItem>(&content)) {
        otp->clock(VaultField::trashedAt) = *stamp;
        otp->trashedAt.reset();
      } else if (auto* login = std::get_if<PasswordsLoginItem>(&content)) {
        login->clock(PasswordsLoginField::trashedAt) = *stamp;
        login->trashedAt.reset();
      }
    }
    Result<Bytes> newId;
    if (auto* otp = std::get_if<VaultOTPItem>(&content)) {
      newId = store_.insertCode(stage, *otp, note);
    } else {
      // Drawn again until no staged item has the id. Tombstones are staged items as well, so a
      // deleted item's id isn't used again.
      Bytes drawn = store_.deps_.random(16);
      while (stage.item(drawn)) drawn = store_.deps_.random(16);
      auto w = store_.writeItem(stage, drawn, content, false, note);
      newId = w ? Result<Bytes>(drawn) : std::unexpected(w.error());
    }
    // Leaves before the list is touched, so an entry whose write failed remains set aside.
    if (!newId) return newId;
    auto& list = *stage.cache.setAside;
    list.erase(std::remove_if(list.begin(), list.end(), [&](const auto& e) { return e.itemId == id; }), list.end());
    return newId;
  });
}

// Drops an entry for good. It isn't opened first, so one that can't be read can be discarded too.
Result<> VaultIncoming::discardSetAside(const Bytes& id) {
  const std::string op = "discard";
  if (auto ready = store_.requireReady(op); !ready) return ready;
  // Checked before the change starts, so an unknown id is refused without a save, and the lambda
  // can dereference the list without a test of its own.
  bool present = store_.cache_ && store_.cache_->setAside &&
                 std::any_of(store_.cache_->setAside->begin(), store_.cache_->setAside->end(), [&](const auto& e) { return e.itemId == id; });
  if (!present) return std::unexpected(store_.refuse(op, E::notFound(shortHashHex(id))));
  return store_.mutate(op, [&](Stage& stage) -> Result<> {
    auto& list = *stage.cache.setAside;
    list.erase(std::remove_if(list.begin(), list.end(), [&](const auto& e) { return e.itemId == id; }), list.end());
    stage.lines.push_back("Halvo Codes: set-aside item " + shortHashHex(id) + " discarded by the person");
    return {};
  });
}

}  // namespace halvo
