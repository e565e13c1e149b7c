// The one write path of the vault store (stamp, seal, outbox) and the changes of codes
// and logins that a person asks for.
#include <algorithm>
#include <set>
#include <unordered_set>

#include "vault/VaultBytes.hpp"
#include "vault/VaultStore.hpp"
#include "vault/VaultStoreRoles.hpp"
#include "vault/VaultStoreSupport.hpp"

namespace halvo {

using namespace vaultstore;
using E = VaultStoreError;

// Edits run in a Stage handed out by store_.mutate or mutateReturning: the code or login is read
// from store_.items_, a copy is changed, and writeItem seals the copy and queues it as an outbox
// op together with the staged item. Checks that need no stage come first, so a refused edit or an
// edit with nothing to change mostly returns before a stage is opened. Permanent deletes go
// through writeTombstone, which signs a delete authorisation that writeItem verifies again before
// sealing. The revision rule ties these together: a write takes its base revision plus one, and an
// op not yet sent is replaced rather than stacked on.
Result<VaultHLCStamp> VaultLocalEdits::nextStamp(Stage& stage, const std::string& note) {
  auto stamp = stage.cache.hlc.tick(store_.nowMs(), store_.deviceText());
  // The refusal carries the clock's wall and logical parts, so an exhausted clock can be told from
  // other failures. Callers pass this error on as it is, because it has already been through
  // refuse.
  if (!stamp) return std::unexpected(store_.refuse(note, E::clockExhausted(stage.cache.hlc.wall, stage.cache.hlc.logical)));
  return *stamp;
}

// The revision, the sealed blob, the outbox op and the staged item must all agree, so they are
// made here in one place. Content goes in by value and is moved into the stage at the very end,
// after sealing has used it.
Result<> VaultLocalEdits::writeItem(Stage& stage, const Bytes& id, VaultLocalItem::Content content, bool personConfirmed,
                               const std::string& note) {
  auto fail = [&](E error) { return std::unexpected(store_.refuse(note, std::move(error))); };
  if (!store_.binding_ || !store_.key_) return fail(E::notReady(store_.status_));
  auto hash = shortHashHex(id);
  // Content this build cannot read in full is refused before anything is sealed, so a placeholder
  // for a newer or damaged item never replaces the real one.
  if (auto* u = std::get_if<VaultUnsupportedItem>(&content)) return fail(E::newerSchema(hash, u->schema));
  if (auto* n = std::get_if<VaultNewerBlobVersion>(&content)) return fail(E::newerBlobVersion(hash, n->version));
  if (auto* d = std::get_if<VaultDamagedItem>(&content)) return fail(E::damaged(hash, d->detail));

  // An id with no op waiting and no staged item keeps base 0, so its first write is revision 1.
  std::uint64_t base = 0;
  std::optional<Bytes> replaced;
  // An unsent op is superseded by the new write, which takes over its base. With an unsent op on
  // base 4, the staged item is already at revision 5, and the new write is again 4 + 1 = 5, not 6.
  // Once the op has sentAt it is left in the outbox and the new write builds on the staged
  // revision instead.
  if (auto* newest = newestOp(stage.cache.outbox, id); newest && !newest->sentAt) {
    base = newest->baseRevision;
    replaced = newest->opId;
    // A confirmation given for the replaced op must survive the replacement, so the flag can be
    // turned on here but not off.
    personConfirmed = personConfirmed || newest->personConfirmed;
  } else if (auto* current = stage.item(id)) {
    base = current->revision;
  }
  // Checked before adding one, so the next revision cannot pass lastRevision or wrap round to 0.
  if (base >= lastRevision) return fail(E::revisionExhausted(hash, base));
  auto next = base + 1;

  if (auto* tomb = std::get_if<VaultTombstone>(&content)) {
    // A tombstone without an authorisation is refused either way; looking for "del" in its JSON
    // tells one that was present but unreadable from one that was absent.
    if (!tomb->del) {
      auto reason = tomb->json.member("del") ? VaultDeleteAuthError::malformed("del") : VaultDeleteAuthError::missing();
      return fail(E::sealFailed("tombstone not authorized: " + reason.description()));
    }
    // The signature is checked against this vault, item, revision and deletion time, so an
    // authorisation made for another item or an earlier revision cannot be queued here.
    if (auto ok = tomb->del->verify(store_.binding_->vaultId, id, next, tomb->deletedAt, store_.signerLookup()); !ok) {
      return fail(E::sealFailed("tombstone not authorized: " + ok.error().description()));
    }
    if (tomb->del->rev != next) return fail(E::sealFailed("tombstone signed for another revision"));
  }

  auto plaintext = store_.plaintextOf(content);
  // The blob is sealed for this vault, id and revision. The same next must go into the staged item
  // below, or the item and its blob would disagree about the revision.
  auto sealed = store_.deps_.seal(*plaintext, *store_.key_, store_.binding_->vaultId, id, next);
  if (!sealed) {
    if (auto* item = std::get_if<VaultItemError>(&sealed.error())) return fail(E::invalid(*item));
    return fail(E::sealFailed(VaultStore::description(sealed.error())));
  }
  // The superseded op is dropped after sealing has succeeded, so a failed seal leaves the earlier
  // unsent edit in the staged outbox. It is matched by opId, so an op already sent for the same
  // item stays.
  if (replaced) eraseIf(stage.cache.outbox, [&](const auto& op) { return op.opId == *replaced; });
  VaultOutboxOp op;
  op.opId = store_.deps_.random(16);
  op.itemId = id;
  op.baseRevision = base;
  op.epoch = store_.key_->epoch();
  op.blob = std::move(sealed->blob);
  op.state = sealed->state;
  op.personConfirmed = personConfirmed;
  op.bulkConfirmed = false;
  op.madeAt = store_.nowMs();
  stage.cache.outbox.push_back(std::move(op));
  stage.put(VaultLocalItem{id, next, store_.key_->epoch(), sealed->state, std::move(content)});
  stage.lines.push_back("Halvo Codes: item " + hash + " " + note + " (revision " + std::to_string(next) + ", " +
                        std::to_string(stage.unsentCount()) + " waiting)");
  return {};
}

// Draws random 16-byte ids until one is free in the stage, since writing under a taken id would
// count as an edit of that item. The id is returned so callers can link to the new code.
Result<Bytes> VaultLocalEdits::insertCode(Stage& stage, const VaultOTPItem& code, const std::string& note) {
  Bytes id = store_.deps_.random(16);
  while (stage.item(id)) id = store_.deps_.random(16);
  if (auto w = writeItem(stage, id, code, false, note); !w) return std::unexpected(w.error());
  return id;
}

// Builds and signs the authorisation, then leaves queueing to writeItem. The revision has to be
// known before signing, which is why the base is worked out here as well.
Result<> VaultLocalEdits::writeTombstone(Stage& stage, const Bytes& id, VaultDeleteAuth::Reason reason,
                                    std::optional<std::int64_t> trashedAt, const std::string& note) {
  if (!store_.binding_ || !store_.signingKey_) return std::unexpected(store_.refuse(note, E::notReady(store_.status_)));
  // Read once and used for both the signature and the tombstone; a second clock reading could
  // differ and make the verification in writeItem fail.
  auto deletedAt = store_.nowMs();
  std::uint64_t base = 0;
  // This choice of base must stay the same as the one in writeItem. If the two drift apart, the
  // signed rev no longer equals the revision being written and the delete is refused.
  if (auto* newest = newestOp(stage.cache.outbox, id); newest && !newest->sentAt) {
    base = newest->baseRevision;
  } else if (auto* current = stage.item(id)) {
    base = current->revision;
  }
  if (base >= lastRevision) return std::unexpected(store_.refuse(note, E::revisionExhausted(shortHashHex(id), base)));
  VaultDeleteAuth auth;
  auth.reason = reason;
  auth.trashedAt = trashedAt;
  auth.rev = base + 1;
  auth.by = store_.binding_->deviceId;
  // The reason, trash time, revision and signer are filled in before the bytes to sign are taken;
  // sig is set afterwards from the result.
  auto signature = store_.deps_.sign(*store_.signingKey_, auth.signedBytes(store_.binding_->vaultId, id, deletedAt));
  if (!signature) {
    return std::unexpected(store_.refuse(
        note, E::sealFailed("delete-auth signature: " + std::string(platform::toString(signature.error())))));
  }
  auth.sig = std::move(*signature);
  // A delete the person asked for marks the op as confirmed, while a purge passes false. The other
  // edits in this file pass false too.
  return writeItem(stage, id, VaultTombstone::make(deletedAt, auth), reason == VaultDeleteAuth::Reason::confirmed,
                   note);
}

namespace {
// The refusal for an item that is not of the kind asked for, or cannot be read.
VaultStoreError wrongKind(const VaultLocalItem::Content& content, const std::string& hash) {
  // Unreadable items say why they are unreadable. A readable item of another kind, such as a login
  // id given where a code is wanted, falls through to notFound.
  if (auto* u = std::get_if<VaultUnsupportedItem>(&content)) return E::newerSchema(hash, u->schema);
  if (auto* n = std::get_if<VaultNewerBlobVersion>(&content)) return E::newerBlobVersion(hash, n->version);
  if (auto* d = std::get_if<VaultDamagedItem>(&content)) return E::damaged(hash, d->detail);
  return E::notFound(hash);
}
}  // namespace

// Looks in the store's current items, not in a stage, and returns a copy that callers can change
// freely before writing it back.
Result<VaultOTPItem> VaultLocalEdits::otpItem(ByteView id, const std::string& op) {
  auto hash = shortHashHex(id);
  auto it = store_.items_.find(Bytes(id.begin(), id.end()));
  if (it == store_.items_.end()) return std::unexpected(store_.refuse(op, E::notFound(hash)));
  if (auto* otp = it->second->otp()) return *otp;
  return std::unexpected(store_.refuse(op, wrongKind(it->second->content, hash)));
}

// A trashed code counts as not found for ordinary edits, so it must be restored before it can be
// changed or pinned.
Result<VaultOTPItem> VaultLocalEdits::liveOTPItem(ByteView id, const std::string& op) {
  auto code = otpItem(id, op);
  if (code && code->trashedAt) return std::unexpected(store_.refuse(op, E::notFound(shortHashHex(id)), "in Recently deleted"));
  return code;
}

Result<VaultOTPItem> VaultLocalEdits::trashedOTPItem(ByteView id, const std::string& op) {
  auto code = otpItem(id, op);
  if (code && !code->trashedAt) return std::unexpected(store_.refuse(op, E::notInTrash(shortHashHex(id))));
  return code;
}

// ---- adding and importing ----

Result<Bytes> VaultLocalEdits::add(const VaultOTPDraft& draft, bool allowDuplicate) {
  const std::string op = "add";
  return store_.mutateReturning<Bytes>(op, [&](Stage& stage) -> Result<Bytes> {
    auto stamp = nextStamp(stage, op);
    if (!stamp) return std::unexpected(stamp.error());
    auto code = VaultOTPItem::make(draft, store_.nowMs(), *stamp, "m");
    if (!code) return std::unexpected(store_.refuse(op, E::invalid(code.error())));
    // Compares identity with codes outside the trash, so a trashed twin does not block adding. The
    // error carries the existing item's id, and allowDuplicate skips the search.
    if (!allowDuplicate) {
      auto identity = code->identity();
      for (const auto& [id, item] : store_.items_) {
        auto* otp = item->otp();
        if (!otp || otp->trashedAt || !(otp->identity() == identity)) continue;
        return std::unexpected(store_.refuse(op, E::duplicate(id, otp->issuer), "duplicate of item " + shortHashHex(id)));
      }
    }
    // One item is about to be added, so being at the limit already refuses: with a limit of 100,
    // 99 items pass and 100 do not. Tombstones do not use up room.
    if (countNonTombstones(stage.items) >= store_.deps_.itemLimit) {
      return std::unexpected(store_.refuse(op, E::limitReached(store_.deps_.itemLimit)));
    }
    return insertCode(stage, *code, "added");
  });
}

Result<VaultStore::ImportResult> VaultLocalEdits::importCodes(const std::vector<VaultOTPDraft>& drafts) {
  const std::string op = "import";
  return store_.mutateReturning<ImportResult>(op, [&](Stage& stage) -> Result<ImportResult> {
    // Two levels of sameness: an equal repeatKey skips the draft, while an equal identity alone
    // still imports it and counts it as a likely duplicate. Both sets start from the codes outside
    // the trash.
    std::unordered_set<VaultOTPRepeat> repeats;
    std::unordered_set<VaultOTPIdentity> identities;
    for (const auto& [id, item] : store_.items_) {
      auto* otp = item->otp();
      if (!otp || otp->trashedAt) continue;
      repeats.insert(otp->repeatKey());
      identities.insert(otp->identity());
    }
    ImportResult result;
    std::vector<std::pair<VaultOTPItem, bool>> plan;
    for (const auto& draft : drafts) {
      auto stamp = nextStamp(stage, op);
      if (!stamp) return std::unexpected(stamp.error());
      auto code = VaultOTPItem::make(draft, store_.nowMs(), *stamp, "m");
      // One invalid draft refuses the whole import. Nothing has been written at this point, as
      // items go into the stage after the full plan is made.
      if (!code) return std::unexpected(store_.refuse(op, E::invalid(code.error())));
      // Inserting while testing also catches repeats within the import. Given new drafts A, A
      // again, and B with A's identity but another repeatKey, the result is two added, one repeat
      // and one likely duplicate.
      if (!repeats.insert(code->repeatKey()).second) {
        ++result.repeats;
        continue;
      }
      bool likely = !identities.insert(code->identity()).second;
      plan.emplace_back(std::move(*code), likely);
    }
    auto existing = countNonTombstones(stage.items);
    // The limit is tested against the plan, so skipped repeats do not count. With a limit of 100
    // and 98 items here, two new codes fit and three refuse the import as a whole.
    if (existing + static_cast<std::int64_t>(plan.size()) > store_.deps_.itemLimit) {
      return std::unexpected(store_.refuse(op, E::limitReached(store_.deps_.itemLimit),
                                    std::to_string(plan.size()) + " to add, " + std::to_string(existing) + " here"));
    }
    for (const auto& [code, likely] : plan) {
      auto id = insertCode(stage, code, "imported");
      if (!id) return std::unexpected(id.error());
      result.ids.push_back(*id);
      if (likely) ++result.likelyDuplicates;
    }
    stage.lines.push_back("Halvo Codes: import of " + std::to_string(drafts.size()) + ": " +
                          std::to_string(result.ids.size()) + " added, " + std::to_string(result.repeats) +
                          " repeats skipped, " + std::to_string(result.likelyDuplicates) + " likely duplicates");
    return result;
  });
}

// ---- code edits and the trash ----

Result<std::int64_t> VaultLocalEdits::advanceCounter(const Bytes& id) {
  const std::string op = "advance counter";
  if (auto ready = store_.requireReady(op); !ready) return std::unexpected(ready.error());
  auto code = liveOTPItem(id, op);
  if (!code) return std::unexpected(code.error());
  if (!code->counter) return std::unexpected(store_.refuse(op, E::invalid(VaultItemError::invalid("counter")), "not an HOTP code"));
  // Stops at the largest integer VaultJSON allows, before the increment, so the stored counter
  // stays within what the item's JSON can hold.
  if (*code->counter >= VaultJSON::maxInteger) {
    return std::unexpected(store_.refuse(op, E::invalid(VaultItemError::invalid("counter")), "counter at its limit"));
  }
  auto advanced = *code;
  *advanced.counter += 1;
  // The new counter is returned after the mutation has succeeded: a stored 7 is written as 8 and 8
  // is returned, while a failed write returns the error and no number.
  auto r = store_.mutate(op, [&](Stage& stage) { return writeItem(stage, id, advanced, false, "counter advanced"); });
  if (!r) return std::unexpected(r.error());
  return *advanced.counter;
}

Result<> VaultLocalEdits::edit(const Bytes& id, const std::string& issuer, const std::string& account) {
  const std::string op = "edit";
  if (auto ready = store_.requireReady(op); !ready) return ready;
  auto code = liveOTPItem(id, op);
  if (!code) return std::unexpected(code.error());
  if (issuer.size() > 256) return std::unexpected(store_.refuse(op, E::invalid(VaultItemError::invalid("issuer"))));
  if (account.size() > 256) return std::unexpected(store_.refuse(op, E::invalid(VaultItemError::invalid("account"))));
  // Compared as VaultJSON text values rather than raw strings. When both fields match, the call
  // succeeds without using up a revision or a clock stamp.
  bool issuerSame = VaultJSON::text(issuer) == VaultJSON::text(code->issuer);
  bool accountSame = VaultJSON::text(account) == VaultJSON::text(code->account);
  if (issuerSame && accountSame) return {};
  return store_.mutate(op, [&](Stage& stage) -> Result<> {
    auto stamp = nextStamp(stage, op);
    if (!stamp) return std::unexpected(stamp.error());
    auto edited = *code;
    if (!issuerSame) {
      edited.issuer = issuer;
      // A field's clock moves only when that field changes, so renaming the issuer leaves the
      // account's clock at its older stamp. When both change they share one stamp.
      edited.clock(VaultField::issuer) = *stamp;
    }
    if (!accountSame) {
      edited.account = account;
      edited.clock(VaultField::account) = *stamp;
    }
    return writeItem(stage, id, edited, false, "edited");
  });
}

Result<> VaultLocalEdits::setPinned(const Bytes& id, bool pinned) {
  const std::string op = "pin";
  if (auto ready = store_.requireReady(op); !ready) return ready;
  auto code = liveOTPItem(id, op);
  if (!code) return std::unexpected(code.error());
  // Pinning is held in the sort key: "a" sorts ahead of the "m" that new codes get. Asking for the
  // state the code already has writes nothing.
  std::string target = pinned ? "a" : "m";
  if (code->sortKey == target) return {};
  return store_.mutate(op, [&](Stage& stage) -> Result<> {
    auto changed = *code;
    changed.sortKey = target;
    auto stamp = nextStamp(stage, op);
    if (!stamp) return std::unexpected(stamp.error());
    changed.clock(VaultField::sortKey) = *stamp;
    return writeItem(stage, id, changed, false, pinned ? "pinned" : "unpinned");
  });
}

Result<> VaultLocalEdits::moveToRecentlyDeleted(const Bytes& id) {
  const std::string op = "move to Recently deleted";
  if (auto ready = store_.requireReady(op); !ready) return ready;
  auto code = liveOTPItem(id, op);
  if (!code) return std::unexpected(code.error());
  return store_.mutate(op, [&](Stage& stage) -> Result<> {
    auto stamp = nextStamp(stage, op);
    if (!stamp) return std::unexpected(stamp.error());
    auto changed = *code;
    // The field's clock takes the stamp, while trashedAt takes wall time in milliseconds, which
    // purgeExpiredTrash later measures the 30 days from.
    changed.clock(VaultField::trashedAt) = *stamp;
    changed.trashedAt = store_.nowMs();
    return writeItem(stage, id, changed, false, "moved to Recently deleted");
  });
}

Result<> VaultLocalEdits::restore(const Bytes& id) {
  const std::string op = "restore";
  if (auto ready = store_.requireReady(op); !ready) return ready;
  auto code = trashedOTPItem(id, op);
  if (!code) return std::unexpected(code.error());
  return store_.mutate(op, [&](Stage& stage) -> Result<> {
    auto stamp = nextStamp(stage, op);
    if (!stamp) return std::unexpected(stamp.error());
    auto changed = *code;
    // Clearing trashedAt is a change like any other, so its clock moves forward even though the
    // field ends up empty.
    changed.clock(VaultField::trashedAt) = *stamp;
    changed.trashedAt.reset();
    return writeItem(stage, id, changed, false, "restored");
  });
}

Result<> VaultLocalEdits::deleteNow(const Bytes& id) {
  const std::string op = "delete now";
  if (auto ready = store_.requireReady(op); !ready) return ready;
  // Accepts codes already in Recently deleted; a live code is refused with notInTrash and must be
  // moved there first.
  auto code = trashedOTPItem(id, op);
  if (!code) return std::unexpected(code.error());
  return store_.mutate(op, [&](Stage& stage) {
    return writeTombstone(stage, id, VaultDeleteAuth::Reason::confirmed, code->trashedAt, "deleted for good");
  });
}

// Returns how many items were purged. A store that is not ready gives 0 rather than a refusal.
std::int64_t VaultLocalEdits::purgeExpiredTrash() {
  if (!store_.status_.is(VaultStoreStatus::Case::ready)) return 0;
  // Skips the scan while noTrashAt_ matches the current generation.
  if (store_.noTrashAt_ == store_.generation_) return 0;
  auto cutoff = store_.nowMs() - thirtyDaysMs;
  std::int64_t purged = 0;
  for (const auto& item : store_.trashedItems()) {
    auto trashedAt = trashTimeOf(item.content);
    // Items without a trash time are passed over. One trashed exactly thirtyDaysMs ago equals the
    // cutoff and is purged; one millisecond younger stays.
    if (!trashedAt || *trashedAt > cutoff) continue;
    // Each item gets its own mutation, so the ones purged before a failure still count. The first
    // failure ends the loop.
    auto r = store_.mutate("purge after 30 days", [&](Stage& stage) {
      return writeTombstone(stage, item.id, VaultDeleteAuth::Reason::purged, trashedAt, "purged after 30 days");
    });
    if (!r) break;
    ++purged;
  }
  return purged;
}

// ---- logins ----

Result<PasswordsLoginItem> VaultLocalEdits::loginItem(ByteView id, const std::string& op) {
  auto hash = shortHashHex(id);
  auto it = store_.items_.find(Bytes(id.begin(), id.end()));
  if (it == store_.items_.end()) return std::unexpected(store_.refuse(op, E::notFound(hash)));
  if (auto* login = it->second->login()) return *login;
  return std::unexpected(store_.refuse(op, wrongKind(it->second->content, hash)));
}

// Puts the login, and its new code if one is given, into the same stage. A new code takes
// precedence over draft.codeID, which is looked at only when no code is passed.
Result<VaultStore::SavedLogin> VaultLocalEdits::insertLogin(Stage& stage, const std::optional<VaultOTPDraft>& code,
                                                      const PasswordsLoginDraft& draft, const std::string& op) {
  // Room for both rows is checked up front: with a limit of 100 and 99 items here, a login alone
  // fits but a login with a new code is refused.
  std::int64_t rows = code ? 2 : 1;
  auto count = countNonTombstones(stage.items);
  if (count + rows > store_.deps_.itemLimit) {
    return std::unexpected(store_.refuse(op, E::limitReached(store_.deps_.itemLimit),
                                  std::to_string(rows) + " row(s) to add, " + std::to_string(count) + " here"));
  }
  SavedLogin saved;
  if (code) {
    auto stamp = nextStamp(stage, op);
    if (!stamp) return std::unexpected(stamp.error());
    auto made = VaultOTPItem::make(*code, store_.nowMs(), *stamp, "m");
    if (!made) return std::unexpected(store_.refuse(op, E::invalid(made.error())));
    auto id = insertCode(stage, *made, "added with a login");
    if (!id) return std::unexpected(id.error());
    saved.codeId = *id;
  } else if (draft.codeID) {
    auto id = dataFromHex(*draft.codeID);
    // The link is looked up in the stage and must name an OTP item; bad hex, an unknown id and
    // another kind of item are refused alike.
    const VaultLocalItem* linked = id ? stage.item(*id) : nullptr;
    if (!linked || !linked->otp()) {
      return std::unexpected(
          store_.refuse(op, E::invalid(VaultItemError::invalid("codeId")), "the code it names is not here"));
    }
    saved.codeId = *id;
  }
  auto stamp = nextStamp(stage, op);
  if (!stamp) return std::unexpected(stamp.error());
  auto now = store_.nowMs();
  if (auto checked = draft.check(); !checked) return std::unexpected(store_.refuse(op, E::invalid(checked.error())));

  PasswordsLoginItem login;
  login.createdAt = now;
  login.origin = PasswordsLoginItem::originJSON(draft.source, now);
  login.title = draft.title;
  login.urls = draft.websites;
  login.username = draft.username;
  login.password = draft.password;
  login.notes = draft.notes;
  login.codeId = saved.codeId;
  login.sortKey = "m";
  // All fields of a new login start from the same stamp; later changes move them on.
  for (auto& clock : login.clocks) clock = *stamp;
  auto fitted = fitLogin(login, op);
  if (!fitted) return std::unexpected(fitted.error());

  Bytes id = store_.deps_.random(16);
  while (stage.item(id)) id = store_.deps_.random(16);
  if (auto w = writeItem(stage, id, std::move(*fitted), false, "saved as a login"); !w) return std::unexpected(w.error());
  saved.loginId = std::move(id);
  return saved;
}

Result<PasswordsLoginItem> VaultLocalEdits::fitLogin(const PasswordsLoginItem& login, const std::string& op) {
  // Takes the fitted item, not the one passed in, so callers must write the returned value. When
  // it is still too large with History at 5, the change is refused with its size in bytes.
  auto fit = login.fitted(5);
  if (fit.fits) return fit.item;
  return std::unexpected(store_.refuse(op, E::invalid(VaultItemError::tooLarge(fit.bytes)), "History at its floor of 5"));
}

Result<> VaultLocalEdits::changeLogin(Stage& stage, const PasswordsLoginItem& login, const LoginChange& change,
                                 const std::string& op, const Bytes& id, const std::string& note) {
  // The change works on a copy and can refuse, in which case nothing is written. Fitting comes
  // after it, because the change may have made the login larger.
  auto copy = login;
  auto stamp = nextStamp(stage, op);
  if (!stamp) return std::unexpected(stamp.error());
  if (auto changed = change(copy, *stamp, store_.nowMs()); !changed) return changed;
  auto fitted = fitLogin(copy, op);
  if (!fitted) return std::unexpected(fitted.error());
  return writeItem(stage, id, std::move(*fitted), false, note);
}

Result<> VaultLocalEdits::deleteLoginNow(const Bytes& id) {
  const std::string op = "delete a login now";
  if (auto ready = store_.requireReady(op); !ready) return ready;
  auto login = loginItem(id, op);
  if (!login) return std::unexpected(login.error());
  // As with codes, a login must be in the trash before it can be deleted for good; its trash time
  // then goes into the signed authorisation.
  if (!login->trashedAt) return std::unexpected(store_.refuse(op, E::notInTrash(shortHashHex(id))));
  return store_.mutate(op, [&](Stage& stage) {
    return writeTombstone(stage, id, VaultDeleteAuth::Reason::confirmed, login->trashedAt, "deleted for good");
  });
}

}  // namespace halvo
