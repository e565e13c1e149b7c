/*
 * Reads a vault's log from the service page by page and folds it onto a state the caller already
 * holds. streamServerLog decodes each entry, tests it against the running state and buffers it
 * until a group is whole, then hands the group to the sink. Stream carries that running state, so
 * a stop inside a group can be rolled back to the last group handed over. readWholeLog runs the
 * loop from an empty state into a list, while firstLogEntry bypasses it and reads one page.
 */
#include "vault/sync/SyncLogStream.hpp"

#include <climits>

#include "vault/VaultBytes.hpp"

namespace halvo {

using platform::Bytes;

namespace {

// One hand-off to the stage: the group written on the store's lane, then back.
platform::Task<std::optional<SyncLogStoreError>> handOffToStage(SyncLogStore& store, SyncLogStage& stage,
                                                                std::vector<SyncLogEntry> entries) {
  auto appending = store.appendEntries(std::move(entries), stage);
  auto appended = co_await std::move(appending);
  if (!appended) co_return appended.error();
  co_return std::nullopt;
}

platform::Task<std::optional<SyncLogStoreError>> handOffToList(std::vector<SyncLogEntry>& into,
                                                               std::vector<SyncLogEntry> entries) {
  into.insert(into.end(), entries.begin(), entries.end());
  co_return std::nullopt;
}

}  // namespace

// The task refers to store and stage, so both must outlive it. The lambda calls a coroutine
// instead of being one: its captures are passed as arguments, and the task does not depend on the
// lambda staying alive.
SyncLogSink syncLogStageSink(SyncLogStore& store, SyncLogStage& stage) {
  return [&store, &stage](std::vector<SyncLogEntry> entries) { return handOffToStage(store, stage, std::move(entries)); };
}

SyncLogSink syncLogListSink(std::vector<SyncLogEntry>& into) {
  return [&into](std::vector<SyncLogEntry> entries) { return handOffToList(into, std::move(entries)); };
}

namespace {

struct Stream {
  SyncLogState start;
  SyncLogState cur;
  SyncLogUndo undo;
  std::vector<SyncLogEntry> pending;
  bool pinnedSeen;
  // Newest entry accepted, the pinned one included; rollBack leaves it alone, so receivedTo can
  // lie beyond the head of the returned state.
  std::optional<SyncLogEntry> last;
  std::int64_t count = 0;

  // Members initialise in declaration order, so start is copied before s0 is moved into cur.
  // Without a pin there is no entry to wait for and pinnedSeen begins as true.
  explicit Stream(SyncLogState s0) : start(s0), cur(std::move(s0)), pinnedSeen(!start.headSeq) {}

  // Brings cur back to the last group the sink accepted; without this the state of an incomplete
  // result would contain entries its count leaves out.
  void rollBack() {
    if (!undo.steps.empty()) cur.undo(undo);
    undo.steps.clear();
    pending.clear();
  }
  std::optional<std::uint64_t> lastSeq() const {
    return last ? std::optional(last->body.seq) : std::nullopt;
  }
  SyncLogStreamOutcome incomplete(std::optional<std::uint64_t> head) {
    rollBack();
    SyncLogStreamResult r;
    r.kind = SyncLogStreamResult::Case::incomplete;
    r.state = cur;
    r.count = count;
    r.receivedTo = lastSeq();
    r.head = head;
    return {r};
  }
  SyncLogStreamOutcome tampered(std::string detail, std::optional<std::uint64_t> served) const {
    SyncLogStreamResult r;
    r.kind = SyncLogStreamResult::Case::tampered;
    r.detail = std::move(detail);
    r.pinnedSeq = start.headSeq;
    r.servedSeq = served;
    return {r};
  }
  static SyncLogStreamOutcome updateRequired(std::string detail) {
    SyncLogStreamResult r;
    r.kind = SyncLogStreamResult::Case::updateRequired;
    r.detail = std::move(detail);
    return {r};
  }
};

}  // namespace

platform::Task<SyncLogStreamOutcome> streamServerLog(SyncLogState from, SyncLogReader reader, SyncLogSink sink) {
  Stream s(std::move(from));
  if (reader.maxPages <= 0) co_return s.incomplete(std::nullopt);
  // The request names the pinned seq itself, not the one after it, so that the service has to show
  // that entry again. With a pin at 41 the first request asks from 41, and later ones from the
  // last entry received plus one.
  std::uint64_t next = s.start.headSeq.value_or(0);
  int pages = 0;
  for (;;) {
    std::stop_token stop = co_await platform::currentStopToken();
    if (stop.stop_requested()) co_return s.incomplete(std::nullopt);
    std::optional<SyncLogPage> page = co_await reader.fetch(next);
    if (!page) co_return s.incomplete(std::nullopt);
    if (s.start.headSeq && page->head.seq < *s.start.headSeq)
      co_return s.tampered("server head " + std::to_string(page->head.seq) + " is older than the pin " +
                               std::to_string(*s.start.headSeq),
                           page->head.seq);
    for (const auto& json : page->entries) {
      auto entry = SyncLogEntry::fromJSON(json);
      if (!entry) {
        if (entry.error().kind == SyncProtocolRefusal::Case::updateRequired)
          co_return Stream::updateRequired(entry.error().detail);
        // The entry failed to decode, so its seq is read from the raw JSON for the report. A
        // negative value is clamped, -3 giving 0, as the cast to unsigned would make it a huge
        // number.
        const VaultJSON* seq = json.member("seq");
        auto served = seq ? seq->asInt() : std::nullopt;
        co_return s.tampered(entry.error().detail,
                             served ? std::optional(static_cast<std::uint64_t>(std::max<std::int64_t>(*served, 0)))
                                    : std::nullopt);
      }
      // The first entry after a pin is compared by seq and hash but not folded, since the starting
      // state already contains it. It also stays out of pending and count, so a log with nothing
      // new completes with count 0.
      if (!s.pinnedSeen) {
        std::uint64_t p = *s.start.headSeq;
        if (entry->body.seq != p) co_return s.tampered("the pinned entry differs or is missing", entry->body.seq);
        if (entry->body.hash != s.start.headHash) co_return s.tampered("the pinned entry differs or is missing", p);
        s.last = *entry;
        s.pinnedSeen = true;
        continue;
      }
      auto delta = s.cur.delta(*entry);
      if (!delta) {
        if (delta.error().kind == SyncProtocolRefusal::Case::updateRequired)
          co_return Stream::updateRequired(delta.error().detail);
        co_return s.tampered(delta.error().detail, entry->body.seq);
      }
      s.cur.apply(*delta, s.undo);
      s.pending.push_back(*entry);
      s.last = *entry;
      // If entries 5 to 7 form one group, 5 and 6 wait in pending and all three go to the sink
      // after 7, raising count by 3.
      if (s.cur.atGroupBoundary()) {
        s.undo.steps.clear();
        auto handing = sink(s.pending);
        std::optional<SyncLogStoreError> failed = co_await std::move(handing);
        if (failed) {
          SyncLogStreamResult r;
          r.kind = SyncLogStreamResult::Case::sinkFailed;
          r.error = *failed;
          co_return SyncLogStreamOutcome{r};
        }
        s.count += static_cast<std::int64_t>(s.pending.size());
        s.pending.clear();
      }
    }
    if (!page->more) {
      if (!s.pinnedSeen) co_return s.incomplete(page->head.seq);
      // Completion needs the last entry to carry both the seq and the hash of the head named on
      // this page. Stopping short of the head is merely incomplete; a hash that disagrees is
      // tampering, and so is a group left open at the head.
      if (s.last && s.last->body.seq == page->head.seq) {
        if (s.last->body.hash != page->head.hash)
          co_return s.tampered("the head the server names differs from the entry it sent", page->head.seq);
        if (!s.pending.empty()) co_return s.tampered("a complete log ends inside a transaction group", s.last->body.seq);
        SyncLogStreamResult r;
        r.kind = SyncLogStreamResult::Case::complete;
        r.state = s.cur;
        r.count = s.count;
        co_return SyncLogStreamOutcome{r};
      }
      co_return s.incomplete(page->head.seq);
    }
    // More was promised but nothing arrived; asking again would repeat the same request.
    if (!s.last || page->entries.empty()) co_return s.incomplete(page->head.seq);
    // Adding one to this seq would wrap to 0 and start the log over.
    if (s.last->body.seq == UINT64_MAX) co_return s.tampered("seq at its maximum", s.last->body.seq);
    // Pages are counted only when another is needed: with maxPages 64 a log ending on page 64
    // completes, while one with more to come stops as incomplete and keeps its finished groups.
    if (++pages == reader.maxPages) co_return s.incomplete(std::nullopt);
    next = s.last->body.seq + 1;
  }
}

namespace {

std::optional<std::string> logURL(const SyncSession& session, const Bytes& vaultId, std::uint64_t since) {
  const SyncOrigin& origin = session.http->config().origin;
  if (origin.host.empty() || origin.scheme.empty()) return std::nullopt;
  return origin.url() + "/v1/log?vault=" + base64URLEncode(vaultId) + "&since=" + std::to_string(since);
}

platform::Task<SyncCallResult> getLog(SyncSession session, Bytes vaultId, std::uint64_t since) {
  auto url = logURL(session, vaultId, since);
  if (!url) co_return SyncCallResult::bad(0, "bad url");
  SyncRequest request;
  request.method = "GET";
  request.url = *url;
  SyncCallResult result = co_await session.http->call(std::move(request));
  co_return result;
}

}  // namespace

platform::Task<std::optional<SyncLogPage>> readLogPage(SyncSession session, Bytes vaultId, std::uint64_t since) {
  SyncCallResult result = co_await getLog(session, vaultId, since);
  if (result.kind == SyncCallResult::Case::ok) {
    const VaultJSON* entries = result.body.member("entries");
    const VaultJSON* head = result.body.member("head");
    const VaultJSON* more = result.body.member("more");
    auto headValue = head ? SyncHead::fromJSON(*head) : std::nullopt;
    auto moreValue = more ? more->asBool() : std::nullopt;
    // Only the outer shape is tested here; the entries stay raw JSON for the stream to decode, and
    // an empty array passes.
    if (entries && entries->asArray() && headValue && moreValue)
      co_return SyncLogPage{*entries->asArray(), *headValue, *moreValue};
    result = SyncCallResult::bad(200, "log page shape");
  }
  session.write(session.failure(result, "log read failed", kSyncRetrySecondsForLog));
  co_return std::nullopt;
}

// Looks at entry 0 alone and ignores the page's head and more. A failure travels back in the
// result and is not passed to session.write here, unlike in readLogPage.
platform::Task<SyncFirstEntry> firstLogEntry(SyncSession session, Bytes vaultId) {
  SyncCallResult result = co_await getLog(session, vaultId, 0);
  auto failed = [&](SyncCallResult r) {
    SyncFirstEntry f;
    f.kind = SyncFirstEntry::Case::failed;
    f.failure = session.failure(r, "log read failed", kSyncRetrySecondsForLog);
    return f;
  };
  if (result.isRefused(SyncServerErrorCode::not_found) || result.isRefused(SyncServerErrorCode::no_vault))
    co_return SyncFirstEntry{};
  if (result.kind != SyncCallResult::Case::ok) co_return failed(result);
  const VaultJSON* entries = result.body.member("entries");
  if (!entries || !entries->asArray()) co_return failed(SyncCallResult::bad(200, "log page without entries"));
  if (entries->asArray()->empty()) co_return SyncFirstEntry{};
  auto entry = SyncLogEntry::fromJSON(entries->asArray()->front());
  if (!entry || entry->body.seq != 0) co_return failed(SyncCallResult::bad(200, "log page entry 0 malformed"));
  SyncFirstEntry f;
  f.kind = SyncFirstEntry::Case::entry;
  f.entry = std::move(*entry);
  co_return f;
}

namespace {
platform::Task<std::optional<SyncLogPage>> fetchPage(SyncSession session, Bytes vaultId, std::uint64_t since) {
  auto page = co_await readLogPage(std::move(session), std::move(vaultId), since);
  co_return page;
}
}  // namespace

SyncLogReader syncLogReader(SyncSession session, Bytes vaultId, int maxPages) {
  SyncLogReader reader;
  reader.fetch = [session, vaultId](std::uint64_t since) { return fetchPage(session, vaultId, since); };
  reader.maxPages = maxPages;
  return reader;
}

// The list sink writes into this coroutine's own entries, which live until the stream has been
// awaited. Groups gathered before a failure are dropped.
platform::Task<platform::Result<SyncWholeLog, SyncFailure>> readWholeLog(SyncSession session, Bytes vaultId,
                                                                         std::string op) {
  std::vector<SyncLogEntry> entries;
  SyncLogReader reader = syncLogReader(session, vaultId, kSyncLogPagesPerRead);
  SyncLogStreamOutcome outcome = co_await streamServerLog(SyncLogState(vaultId), reader, syncLogListSink(entries));
  const SyncLogStreamResult& r = outcome.result;
  std::optional<SyncFailure> failed;
  switch (r.kind) {
    case SyncLogStreamResult::Case::complete: co_return SyncWholeLog{*r.state, std::move(entries)};
    case SyncLogStreamResult::Case::tampered:
      failed = SyncFailure::logMismatch(r.pinnedSeq, r.servedSeq, op + ": " + r.detail);
      break;
    case SyncLogStreamResult::Case::updateRequired: failed = SyncFailure::updateRequired(op + ": " + r.detail); break;
    case SyncLogStreamResult::Case::incomplete:
    case SyncLogStreamResult::Case::sinkFailed: failed = SyncFailure::logIncomplete(op); break;
  }
  // After a failed page fetch this is a further line in the log, since readLogPage has already
  // written its own.
  session.write(*failed);
  co_return std::unexpected(std::move(*failed));
}

}  // namespace halvo
