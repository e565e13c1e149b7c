/*
 * Moves a vault's items from older key epochs to the current one. fetchEnvelopes opens the keys
 * addressed to this Mac. Separately, run asks oldItemsPage for rows below the current epoch,
 * brings the local copies up to date, seals them again, pushes them and asks anew until only
 * damaged items remain. Those sit in a map from item id to the epoch they are sealed under, 0 for
 * unknown, which decides the old keys kept at the finish. Failures come back as values: stopped
 * ends a run, while problems are gathered beside it.
 */
#include "vault/sync/SyncRotation.hpp"

#include <algorithm>
#include <map>
#include <set>

#include "vault/SyncHTTP.hpp"
#include "vault/VaultBytes.hpp"
#include "vault/VaultStore.hpp"
#include "vault/sync/SyncDeviceRecord.hpp"
#include "vault/sync/SyncItems.hpp"
#include "vault/sync/SyncItemsPage.hpp"
#include "platform/BytesOrder.hpp"

namespace halvo {

namespace {

// Logs the failure and hands it back, so a return statement can do both in one expression.
SyncFailure syncRotationLogged(const SyncSession& session, SyncFailure f) {
  session.write(f);
  return f;
}

}  // namespace

// session, keys and state are references used after the await, so the caller must keep them alive
// until the task ends. One bad envelope refuses the whole list, and the keys opened before it are
// dropped. An empty list is no failure and gives no keys.
platform::Task<platform::Result<std::vector<VaultKey>, SyncFailure>> fetchEnvelopes(const SyncSession& session,
                                                                                   Bytes vaultId, Bytes deviceId,
                                                                                   const SyncDeviceKeys& keys,
                                                                                   const SyncLogState& state) {
  auto callTask = session.get("/v1/envelopes", true);
  SyncCallResult result = co_await std::move(callTask);
  const VaultJSON* list = result.kind == SyncCallResult::Case::ok ? result.body.member("envelopes") : nullptr;
  if (!list || !list->asArray()) {
    co_return std::unexpected(syncRotationLogged(session, session.failure(result, "envelopes refused", 120)));
  }
  const SyncLogTrust trust = state.trust();
  auto refuse = [&](const SyncEnvelopeError& e) {
    return std::unexpected(
        syncRotationLogged(session, SyncFailure::logMismatch(state.headSeq, state.headSeq, "envelope refused (" + e.description() + ")")));
  };
  std::vector<VaultKey> out;
  for (const auto& json : *list->asArray()) {
    auto envelope = SyncEnvelope::fromJSON(json);
    if (!envelope) co_return refuse(envelope.error());
    if (envelope->recipient != SyncParty::device(deviceId))
      co_return refuse(SyncEnvelopeError{SyncEnvelopeError::Case::malformed, 0, "recipient"});
    auto key = envelope->open(vaultId, keys.agreement, trust);
    if (!key) co_return refuse(key.error());
    out.push_back(std::move(*key));
  }
  // Stable, so two keys of the same epoch stay in the order the service listed them.
  std::stable_sort(out.begin(), out.end(), [](const VaultKey& a, const VaultKey& b) { return a.epoch() > b.epoch(); });
  co_return out;
}

platform::Task<platform::Result<SyncOldItemsPage, SyncFailure>> oldItemsPage(const SyncSession& session,
                                                                            std::uint32_t below,
                                                                            std::optional<Bytes> after,
                                                                            std::int64_t limit) {
  std::string query = "/v1/items/old?below=" + std::to_string(below) + "&limit=" + std::to_string(limit);
  if (after) query += "&after=" + base64URLEncode(*after);
  auto callTask = session.get(query, true);
  SyncCallResult result = co_await std::move(callTask);
  auto failed = [&](const SyncCallResult& r) {
    return std::unexpected(syncRotationLogged(session, session.failure(r, "rotation scan failed", 120)));
  };
  if (result.kind != SyncCallResult::Case::ok) co_return failed(result);
  const VaultJSON* items = result.body.member("items");
  const VaultJSON* total = result.body.member("total");
  const VaultJSON* more = result.body.member("more");
  // An ok answer with a missing or mistyped member is turned into a bad one with status 200, so it
  // takes the same failure path as a refused call.
  if (!items || !items->asArray() || !total || !total->asInt() || !more || !more->asBool())
    co_return failed(SyncCallResult::bad(200, "old items page shape"));
  SyncOldItemsPage page;
  std::string previous;
  for (std::size_t i = 0; i < items->asArray()->size(); ++i) {
    auto row = SyncItemRow::fromJSON((*items->asArray())[i]);
    // Strictly below: when asked for 5, a row at 4 passes and a row at 5 fails the whole page,
    // since run would take it for work still to do.
    if (!row || row->row.epoch >= below)
      co_return failed(SyncCallResult::bad(
          200, "old items row " + std::to_string(i) + " malformed or not below " + std::to_string(below)));
    std::string id = base64URLEncode(row->row.itemId);
    // Strictly ascending, which also rules out a repeated id. run uses the last row's id as its
    // cursor, so a page out of order could make it skip rows. The base64url text is compared,
    // whose order differs from that of the raw bytes.
    if (i > 0 && !(previous < id))
      co_return failed(SyncCallResult::bad(200, "old items not ordered by id at row " + std::to_string(i)));
    previous = std::move(id);
    page.rows.push_back(std::move(row->row));
  }
  // A negative total is read as 0, because run subtracts this number to get its progress.
  page.total = std::max<std::int64_t>(*total->asInt(), 0);
  page.more = *more->asBool();
  co_return page;
}

// this and the store are used across the suspensions, so the SyncRotationRun must outlive its
// task. When the store has no key, the default result comes back: not finished, but not stopped
// either.
platform::Task<SyncRotationResult> SyncRotationRun::run() {
  SyncRotationResult r;
  VaultStore& store = *store_;
  if (!store.key()) co_return r;
  const std::uint32_t E = store.key()->epoch();
  platform::BytesMap<std::uint32_t> damaged;
  // Records a local failure as the reason the run stopped and returns a copy of the result so far.
  auto held = [&](const std::string& why) {
    SyncFailure f = SyncFailure::localSaveFailed("rotation held", why, "");
    session_.write(f);
    r.stopped = std::move(f);
    return r;
  };
  auto report = [&] {
    if (progress) progress(SyncRotationProgress{r.done, r.total});
  };

  // Fetched before the store is told anything: startReencryption needs its total, and a failed
  // fetch ends the run with the store's rotation state untouched.
  auto first = co_await oldItemsPage(session_, E, std::nullopt, kSyncOldItemsPageRows);
  if (!first) {
    r.stopped = first.error();
    co_return r;
  }
  auto started = store.startReencryption(first->total);
  if (!started) co_return held(started.error().description());
  // The larger total carries progress over from an earlier run: with 250 from the store and 100
  // from the service, total is 250 and done starts at 150 below.
  r.total = std::max(first->total, started->total);
  for (const auto& id : started->damaged) {
    // Replaced since by a newer copy at this epoch: the store drops the mark at the finish.
    const auto now = store.item(id);
    // The mark is passed over only when the local item is readable, is at epoch E or later and has
    // a revision above the one recorded with the mark. Without a recorded revision the item stays
    // damaged.
    const auto* recorded = store.cache() && store.cache()->rotation ? &store.cache()->rotation->damagedRevisions : nullptr;
    if (now && now->epoch >= E && !std::holds_alternative<VaultDamagedItem>(now->content) && recorded && *recorded &&
        (*recorded)->contains(hexString(id)) && now->revision > (*recorded)->at(hexString(id)))
      continue;
    // The page's epoch comes first, then the local copy's. 0 remains when neither has the item,
    // and the finish then keeps every key.
    std::uint32_t epoch = 0;
    auto row = std::find_if(first->rows.begin(), first->rows.end(), [&](const VaultRow& v) { return v.itemId == id; });
    if (row != first->rows.end()) {
      epoch = row->epoch;
    } else if (auto local = store.item(id)) {
      epoch = local->epoch;
    }
    damaged.emplace(id, epoch);
  }
  r.done = std::max<std::int64_t>(r.total - first->total, 0);
  session_.write(SyncFailure::rotationResumed(E, r.done, r.total));
  if (maxPages <= 0) co_return r;

  SyncOldItemsPage page = std::move(*first);
  int pageIndex = 0;
  for (;;) {
    // More old items may have turned up since the start, making page.total larger than r.total, so
    // done is held at 0 or above.
    r.done = std::max<std::int64_t>(r.total - page.total, 0);
    report();
    std::vector<VaultRow> work;
    // Damaged items can't be sealed again and so stay in the service's listing; without this
    // filter the same ones would be tried on every page.
    for (const auto& row : page.rows)
      if (!damaged.contains(row.itemId)) work.push_back(row);
    std::optional<platform::Result<SyncOldItemsPage, SyncFailure>> next;
    if (work.empty()) {
      if (page.more) {
        std::optional<Bytes> cursor;
        // Nothing on this page will change, so asking from the start would bring the same rows
        // again; the cursor moves past them.
        if (!page.rows.empty()) cursor = page.rows.back().itemId;
        next = co_await oldItemsPage(session_, E, cursor, kSyncOldItemsPageRows);
      } else {
        // Only damaged items left, or nothing: the final check.
        auto check = co_await oldItemsPage(session_, E, std::nullopt, 1);
        if (!check) {
          r.stopped = check.error();
          co_return r;
        }
        if (check->total > static_cast<std::int64_t>(damaged.size())) {
          next = co_await oldItemsPage(session_, E, std::nullopt, kSyncOldItemsPageRows);
        } else {
          std::set<std::uint32_t> keeping;
          bool unknown = false;
          for (const auto& [id, epoch] : damaged) {
            if (epoch == 0) unknown = true;
            keeping.insert(epoch);
          }
          // An item of unknown epoch could need any of the old keys, so all that the store holds
          // are kept.
          if (unknown) {
            keeping.clear();
            for (const auto& [epoch, key] : store.keysByEpoch()) keeping.insert(epoch);
          }
          if (damaged.empty()) keeping.clear();
          using Kept = VaultStore::Result<std::set<std::uint32_t>>;
          auto finishing = [&store, keeping](platform::Completion<Kept> done, std::stop_token) {
            store.finishReencryption(keeping, [done](Kept k) { done(std::move(k)); });
          };
          Kept finished = co_await platform::awaitCompletion<Kept>(std::move(finishing));
          if (!finished) co_return held(finished.error().description());
          std::vector<std::pair<std::string, std::pair<Bytes, std::uint32_t>>> ordered;
          for (const auto& [id, epoch] : damaged) ordered.push_back({base64URLEncode(id), {id, epoch}});
          std::sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
          for (const auto& [text, item] : ordered) r.problems.push_back(SyncFailure::rotationIncomplete(item.first, item.second));
          r.finished = damaged.empty();
          r.done = r.total - static_cast<std::int64_t>(damaged.size());
          report();
          co_return r;
        }
      }
    } else {
      for (const auto& row : work) {
        auto local = store.item(row.itemId);
        // A local copy of the same or a later revision is left alone, so the service's row can't
        // overwrite something newer.
        if (local && local->revision >= row.revision) continue;
        auto applied = store.applyServerCopy(row);
        if (!applied) co_return held(applied.error().description());
      }
      auto sealed = store.reencrypt(work);
      if (!sealed) co_return held(sealed.error().description());
      // Damage found while sealing joins the map, so the next page leaves the item out and the
      // finish keeps the key of its epoch.
      for (const auto& id : sealed->damaged) {
        auto row = std::find_if(work.begin(), work.end(), [&](const VaultRow& v) { return v.itemId == id; });
        damaged.emplace(id, row == work.end() ? 0 : row->epoch);
      }
      SyncItems items(session_, store_);
      SyncItemsResult pushed = co_await items.push();
      r.problems.insert(r.problems.end(), pushed.problems.begin(), pushed.problems.end());
      if (pushed.stopped) {
        r.stopped = pushed.stopped;
        std::vector<Bytes> ids;
        for (const auto& row : work) ids.push_back(row.itemId);
        using Counted = VaultStore::Result<std::vector<Bytes>>;
        // A stopped push counts as an attempt for each row of this page. The ids handed back are
        // the ones reported as deferred below.
        auto counting = [&store, ids](platform::Completion<Counted> done, std::stop_token) {
          store.countReencryptionAttempts(ids, [done](Counted c) { done(std::move(c)); });
        };
        Counted counted = co_await platform::awaitCompletion<Counted>(std::move(counting));
        if (!counted) {
          // held overwrites stopped, so the push's own failure is moved to the problems first.
          r.problems.push_back(*r.stopped);
          r.stopped.reset();
          co_return held("count re-encryption attempts: " + counted.error().description());
        }
        // The conditional yields a temporary copy of the rotation state, and the reference keeps
        // that copy alive to the end of the block.
        const auto& rotation = store.cache() ? store.cache()->rotation : std::nullopt;
        for (const auto& id : *counted) {
          std::int64_t attempts = kSyncRotationDeferAttempts;
          if (rotation)
            if (auto it = rotation->attempts.find(platform::toHex(id)); it != rotation->attempts.end()) attempts = it->second;
          auto row = std::find_if(work.begin(), work.end(), [&](const VaultRow& v) { return v.itemId == id; });
          const std::uint32_t from = row == work.end() ? 0 : row->epoch;
          SyncFailure f;
          f.row = 58;
          f.sentence =
              "Halvo finished the security key change except for 1 code it couldn't reach. It keeps trying once a day.";
          f.action = SyncAction::showDetails;
          f.what = "rotation item " + shortHashHex(id) + " deferred";
          f.why = std::to_string(attempts) + " attempts, epoch " + std::to_string(from) + " to " + std::to_string(E) +
                  ", last " + r.stopped->why;
          r.problems.push_back(std::move(f));
        }
        co_return r;
      }
      // No cursor here: rows that were moved have left the listing, so the first page now holds
      // the next ones.
      next = co_await oldItemsPage(session_, E, std::nullopt, kSyncOldItemsPageRows);
    }
    if (!*next) {
      r.stopped = next->error();
      co_return r;
    }
    // Counted after the next page was fetched: with maxPages at 1, one page is handled and the
    // second is fetched but not worked on. A failure of that fetch is still reported as stopped.
    if (++pageIndex == maxPages) co_return r;
    page = std::move(**next);
  }
}

}  // namespace halvo
