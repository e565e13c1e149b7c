/*
 * Runs the item half of a sync: sends local changes in pages, then pulls rows from the server into
 * the store. push() alternates sending and pulling, and pull() can also be entered from the middle
 * of a page's answer. All steps share one SyncItemsResult: setting its stopped field ends the run,
 * while entries in problems are reported without ending it. The store holds the cursor and the
 * pending page, so each step asks it again after an await.
 */
#include "vault/sync/SyncItems.hpp"

#include <algorithm>
#include <climits>

#include "vault/VaultBytes.hpp"

namespace halvo {

namespace {

// The callback is optional; an empty one is skipped.
void report(const SyncItems::Progress& progress, SyncItemsProgress value) {
  if (progress) progress(value);
}

}  // namespace

// The line is written before failure is moved into the result. Callers pass writeLine false where
// this class adds no line of its own, as for store failures. This doesn't end the caller, which
// must return after it.
void SyncItems::stop(SyncItemsResult& result, SyncFailure failure, bool writeLine) const {
  if (writeLine) session_.write(failure);
  result.stopped = std::move(failure);
}

// During a full resync its own cursor counts, not the ordinary one. With no cache, pulling starts
// at 0.
std::uint64_t SyncItems::since() const {
  const auto& cache = store_->cache();
  if (!cache) return 0;
  return cache->resync ? cache->resync->cursor : cache->cursor;
}

// ---- push ----

platform::Task<SyncItemsResult> SyncItems::push(Progress progress) {
  SyncItemsResult result;
  if (loginSwitch) {
    bool on = co_await loginSwitch();
    (void)store_->setLoginSyncPaused(!on);  // a failure here does not stop the push
  }
  // Passed by reference to both sending phases, so they draw on one budget: pages used before the
  // pull aren't available after it.
  int pages = 0;
  co_await sendingPhase(result, progress, pages);
  // Taken before the pull: a push that awaits confirmation, or that the server had no room for,
  // must not be retried in this run by the second phase.
  bool holdBack = result.needsBulkConfirmation.has_value() ||
                  std::ranges::any_of(result.pushes, [](const VaultPushReport& r) { return !r.waitingForRoom.empty(); });
  if (!result.stopped) co_await pull(result, progress);
  // Changes still unsent once the pull has been applied get a second chance here.
  if (!result.stopped && !holdBack && store_->unsentChangeCount() > 0 && pages < kSyncPushPagesPerRun)
    co_await sendingPhase(result, progress, pages);
  co_return result;
}

platform::Task<bool> SyncItems::sendingPhase(SyncItemsResult& result, Progress progress, int& pages) {
  while (!result.stopped && !result.needsBulkConfirmation && pages < kSyncPushPagesPerRun) {
    bool goOn = co_await pushPage(result, progress);
    // Counted even when pushPage found nothing to send or failed, so each attempt costs one page.
    ++pages;
    if (!goOn) break;
  }
  co_return true;
}

platform::Task<bool> SyncItems::pushPage(SyncItemsResult& result, Progress progress) {
  auto prepared = store_->preparePush();
  if (!prepared) {
    stop(result, SyncFailure::storeFailure(prepared.error(), "push"), false);
    co_return false;
  }
  // Nothing is pending: the phase ends without a failure.
  if (!*prepared) co_return false;
  VaultPendingPush page = std::move(**prepared);
  // The callback holds its own shared_ptr, so the store lives until the save has reported,
  // whatever happens to this object's member.
  std::shared_ptr<VaultStore> store = store_;
  auto start = [store](platform::Completion<VaultStore::Result<>> done, std::stop_token) {
    store->requireSaved("send a push", [done](VaultStore::Result<> r) { done(std::move(r)); });
  };
  // Nothing is posted until the store reports the page saved; a failed save returns before the
  // request exists.
  VaultStore::Result<> saved = co_await platform::awaitCompletion<VaultStore::Result<>>(std::move(start));
  if (!saved) {
    stop(result, SyncFailure::storeFailure(saved.error(), "push"), false);
    co_return false;
  }
  report(progress, {SyncItemsProgress::Case::sending, static_cast<std::int64_t>(page.opIds.size()), std::nullopt});
  SyncStoredRequest request;
  // The request reuses the page's id, the one quoted later if the server answers that it was
  // already used.
  request.opId = page.requestOpId;
  request.method = "POST";
  request.path = "/v1/items";
  request.body = page.body;
  request.deviceAuth = true;
  SyncCallResult call = co_await session_.post(std::move(request));
  bool goOn = co_await handleAnswer(std::move(call), std::move(page), result, progress);
  co_return goOn;
}

platform::Task<bool> SyncItems::handleAnswer(SyncCallResult call, VaultPendingPush page, SyncItemsResult& result,
                                             Progress progress) {
  // Gives the page back to the store and returns the store's count. On nullopt stop() has already
  // run, so callers just return false.
  auto letGo = [&](VaultLetGoReason reason) -> std::optional<std::int64_t> {
    auto n = store_->letPushGo(page, reason);
    if (!n) {
      stop(result, SyncFailure::storeFailure(n.error(), "push"), false);
      return std::nullopt;
    }
    return *n;
  };
  if (call.kind == SyncCallResult::Case::ok) {
    SyncPushAnswers read = readPushAnswers(call.body);
    if (read.kind == SyncPushAnswers::Case::malformed) {
      stop(result,
           session_.failure(SyncCallResult::bad(200, "push answer " + read.malformed), "push failed",
                            kSyncRetrySeconds),
           true);
      co_return false;
    }
    // The server no longer knows how this request ended. The pull must come before letGo, so that
    // the store judges the page against fresh rows. With 5 ops and 2 handed back, the log says 3
    // settled and 2 sent again. Returning true lets the next page carry them.
    if (read.kind == SyncPushAnswers::Case::outcomeLost) {
      co_await pull(result, progress);
      if (result.stopped) co_return false;
      auto back = letGo(VaultLetGoReason::outcomeLost);
      if (!back) co_return false;
      auto settled = static_cast<std::int64_t>(page.opIds.size()) - *back;
      session_.log("Halvo Codes: replay outcome lost (op " + shortHashHex(page.requestOpId) + "), verified by pull: " +
                   std::to_string(settled) + " settled, " + std::to_string(*back) + " sent again");
      co_return true;
    }
    auto applied = store_->applyPushAnswer(read.answers, page, read.rowsFreeAt);
    if (!applied) {
      stop(result, SyncFailure::storeFailure(applied.error(), "push"), false);
      co_return false;
    }
    VaultPushReport pushed = std::move(*applied);
    // Copied, not moved, since pushed is still read below.
    result.pushes.push_back(pushed);
    for (auto& p : problems(pushed)) result.problems.push_back(std::move(p));
    // Same order as above: pull first, then let the page go, and only if the pull didn't stop.
    if (pushed.needsPull) {
      co_await pull(result, progress);
      if (result.stopped) co_return false;
      if (!letGo(VaultLetGoReason::outcomeLost)) co_return false;
    }
    // Ops that wait for room end the phase, since the next page would meet the same limit.
    co_return pushed.waitingForRoom.empty();
  }
  // Not a stop: the page is let go and needsBulkConfirmation ends the sending, but push() still
  // pulls. A missing or mistyped kind or count falls back to "trash" and 0.
  if (call.isRefused(SyncServerErrorCode::bulk_unconfirmed)) {
    if (!letGo(VaultLetGoReason::bulkUnconfirmed)) co_return false;
    const VaultJSON* kindMember = call.server.fields.body.member("kind");
    const VaultJSON* countMember = call.server.fields.body.member("count");
    std::string kind = kindMember && kindMember->asString() ? *kindMember->asString() : "trash";
    std::int64_t count = countMember && countMember->asInt() ? *countMember->asInt() : 0;
    session_.log("Halvo Codes: push refused (422 bulk_unconfirmed, " + kind + " " + std::to_string(count) +
                 "); waiting for the person to confirm");
    result.needsBulkConfirmation = SyncBulkConfirmation{kind, count};
    co_return false;
  }
  // The page is let go before the stop, so it is freed for rebuilding even though this run ends.
  if (call.isRefused(SyncServerErrorCode::too_large) || call.isRefused(SyncServerErrorCode::invalid)) {
    if (!letGo(VaultLetGoReason::rebuild)) co_return false;
    stop(result, SyncFailure::changeRefused(call.server, "push refused"), true);
    co_return false;
  }
  if (call.isRefused(SyncServerErrorCode::op_reused)) {
    if (!letGo(VaultLetGoReason::rebuild)) co_return false;
    stop(result, SyncFailure::opReused(page.requestOpId, "/v1/items"), false);  // the post wrote its line
    co_return false;
  }
  // For any other failure letPushGo isn't called, so the store keeps the page as pending.
  stop(result, pushFailure(call), true);
  co_return false;
}

SyncFailure SyncItems::pushFailure(const SyncCallResult& result) const {
  return session_.failure(result, "push failed", kSyncRetrySeconds);
}

// Flattens one push report into failures for the result. Conflict refusals whose verdict needs no
// notice yield nothing.
std::vector<SyncFailure> SyncItems::problems(const VaultPushReport& report) const {
  std::vector<SyncFailure> out;
  for (const auto& [id, refused] : report.conflictRefused)  // a byte-ordered map
    if (auto f = failure(id, refused)) out.push_back(std::move(*f));
  for (const auto& d : report.dropped) out.push_back(SyncFailure::pushOpRefused(d.reason, d.itemId));
  for (const auto& id : report.setAside) out.push_back(SyncFailure::pushOpGone(id));
  for (const auto& id : report.setAsideOverDeletion) out.push_back(SyncFailure::changeSetAside(id, std::nullopt));
  for (const auto& w : report.waitingForRoom)
    out.push_back(w.reason == "limit_rows" ? SyncFailure::rowLimit(report.rowsFreeAt, session_.words)
                                           : SyncFailure::codesLimit());
  return out;
}

// ---- refused rows ----

std::optional<SyncFailure> SyncItems::failure(platform::ByteView itemId, const VaultRefusedCopy& refused) const {
  using Case = VaultIncomingResult::Case;
  const auto& verdict = refused.result;
  const std::string tag = shortHashHex(itemId);
  const std::string rev = std::to_string(refused.revision);
  // Shared by invalidRow and damaged, which differ only in the reason. The row number set here is
  // what pull() tests to fill result.unopened.
  auto unopened = [&](const std::string& first) {
    SyncFailure f;
    f.row = kSyncUnopenedRowFailure;
    f.sentence = "One code couldn't be opened (it may be damaged on the server). Your other codes are fine.";
    f.action = SyncAction::showDetails;
    f.what = "item " + tag + " failed to open";
    f.why = first + ", epoch " + std::to_string(refused.epoch) + ", rev " + rev;
    return f;
  };
  switch (verdict.kind) {
    case Case::appliedHoldingBack:
    case Case::applied:
    case Case::setAsideOverDeletion: return std::nullopt;
    case Case::stateMismatch: {
      SyncFailure f;
      f.row = 44;
      f.sentence = "One code arrived in a state Halvo doesn't accept, so Halvo kept your copy.";
      f.action = SyncAction::showDetails;
      f.what = "item " + tag + " state mismatch";
      f.why = "row " + std::string(syncRowStateName(verdict.authenticated)) + ", plaintext " + verdict.text + ", rev " + rev +
              " refused";
      return f;
    }
    case Case::deleteRefused: return SyncFailure::deleteRefused(itemId, verdict.text, refused.revision);
    case Case::invalidRow: return unopened(verdict.problem.description());
    case Case::damaged: return unopened(verdict.text);
    case Case::rollback: return SyncFailure::itemRollback(itemId, verdict.seen, verdict.offered);
    case Case::refusedFixedChange: {
      // The item may be absent from the store; its own revision is then given as 0.
      auto own = store_->item(itemId);
      return SyncFailure::fixedFieldChanged(itemId, refused.revision, own ? own->revision : 0);
    }
  }
  return std::nullopt;
}

// ---- pull ----

bool SyncItems::startFullResync(const SyncCallResult& refused, std::uint64_t since, SyncItemsResult& result) {
  // Starting over from 0 can't help a request that already asked from 0, so this counts as a bad
  // answer; otherwise pull() would repeat it until its budget ran out.
  if (since == 0) {
    stop(result,
         session_.failure(SyncCallResult::bad(refused.server.status, "resync_required at cursor 0"), "pull failed",
                          kSyncRetrySeconds),
         true);
    return false;
  }
  // Clamped before the cast to unsigned, where -1 would become the largest 64-bit value. A missing
  // horizon also gives 0.
  std::int64_t horizon = std::max<std::int64_t>(0, refused.server.fields.horizonSeq().value_or(0));
  if (auto ready = store_->requireReady("start a full resync"); !ready) {
    stop(result, SyncFailure::storeFailure(ready.error(), "full resync"), false);
    return false;
  }
  const auto& cache = store_->cache();
  if (cache && cache->resync && cache->resync->cursor == 0) return true;
  if (auto started = store_->startFullResync(static_cast<std::uint64_t>(horizon)); !started) {
    stop(result, SyncFailure::storeFailure(started.error(), "full resync"), false);
    return false;
  }
  return true;
}

platform::Task<void> SyncItems::pull(SyncItemsResult& result, Progress progress) {
  bool resyncLine = false;
  // Every request uses up a turn, including one refused with resync_required. If the turns run
  // out, the method returns with no stop and without setting pulledToEnd.
  for (int index = 0; index < kSyncPullRequestsPerCall; ++index) {
    // Read anew each turn, because applying a page or starting a resync changes it.
    std::uint64_t after = since();
    const auto& cache = store_->cache();
    if (cache && cache->resync) {
      const auto& resync = *cache->resync;
      auto done = static_cast<std::int64_t>(resync.listed.size());
      auto horizon = static_cast<std::int64_t>(std::min<std::uint64_t>(resync.horizon, INT64_MAX));
      // One log line per pull, though progress is reported for each page.
      if (!resyncLine) {
        session_.write(SyncFailure::fullResync(resync.cursor, horizon, done, resyncTotalHint()));
        resyncLine = true;
      }
      report(progress, {SyncItemsProgress::Case::resyncing, done, resyncTotalHint()});
    } else {
      report(progress, {SyncItemsProgress::Case::receiving, result.pulledRows, std::nullopt});
    }
    const SyncOrigin& origin = session_.http->config().origin;
    SyncCallResult call;
    // An incomplete origin sends nothing; the made-up result takes the ordinary failure path
    // below.
    if (origin.host.empty() || origin.scheme.empty()) {
      call = SyncCallResult::bad(0, "bad url");
    } else {
      SyncRequest request;
      request.method = "GET";
      request.url = origin.url() + "/v1/items?since=" + std::to_string(after) + "&limit=" + std::to_string(kSyncPullPageRows);
      request.deviceAuth = true;
      request.flatBody = true;
      call = co_await session_.http->call(std::move(request));
    }
    if (call.isRefused(SyncServerErrorCode::resync_required)) {
      if (!startFullResync(call, after, result)) co_return;
      continue;
    }
    if (call.kind != SyncCallResult::Case::ok) {
      stop(result, session_.failure(call, "pull failed", kSyncRetrySeconds), true);
      co_return;
    }
    auto page = call.flat ? readItemsPage(call.flat->view->root(), after) : readItemsPage(call.body, after);
    if (!page) {
      stop(result, session_.failure(SyncCallResult::bad(200, "items page " + page.error().sentence()), "pull failed",
                                    kSyncRetrySeconds),
           true);
      co_return;
    }
    auto pageRows = page->takeVaultRows();
    // Rows sealed under a key newer than the one this Mac holds would be refused and the
    // cursor would pass them for good: the page waits until the log has brought the key.
    const std::uint32_t held = store_->key() ? store_->key()->epoch() : 0;
    // One newer row holds back the whole page. With epoch 3 held, rows of epochs 2, 3 and 4 all
    // wait and the cursor stays put. With no key, held is 0 and any higher epoch stops the pull.
    const auto newer = std::find_if(pageRows.begin(), pageRows.end(), [held](const VaultRow& r) { return r.epoch > held; });
    if (newer != pageRows.end()) {
      stop(result, SyncFailure::pullWaitsForKey(newer->epoch, held), true);
      co_return;
    }
    // Rows and cursor go to the store in one call, so the next turn's since() follows what was
    // applied.
    auto applied = store_->applyPulledRows(pageRows, page->cursor);
    if (!applied) {
      stop(result, SyncFailure::storeFailure(applied.error(), "pull"), false);
      co_return;
    }
    result.pulledRows += applied->applied;
    for (const auto& [id, refused] : applied->refused)  // a byte-ordered map
      if (auto f = failure(id, refused)) {
        // Copied into unopened first, because the next line moves the failure away.
        if (f->row == kSyncUnopenedRowFailure) result.unopened.push_back({id, refused.revision, *f});
        result.problems.push_back(std::move(*f));
      }
    for (const auto& id : applied->setAsideOverDeletion)
      result.problems.push_back(SyncFailure::changeSetAside(id, std::nullopt));
    // Checked after the refused rows have been collected, so their problems still reach the
    // result.
    if (applied->rollback) {
      stop(result, SyncFailure::itemRollback(applied->rollback->itemId, applied->rollback->seen, applied->rollback->offered),
           false);
      co_return;
    }
    // A resync is finished only at the last page, once every page has been applied; changes it
    // sets aside add one summary problem.
    if (!page->more) {
      if (store_->cache() && store_->cache()->resync) {
        auto finished = store_->finishFullResync();
        if (!finished) {
          stop(result, SyncFailure::storeFailure(finished.error(), "full resync"), false);
          co_return;
        }
        result.setAsideByResync += *finished;
        if (*finished > 0) result.problems.push_back(SyncFailure::fullResyncSetAside(*finished));
      }
      result.pulledToEnd = true;
      co_return;
    }
  }
}

}  // namespace halvo
