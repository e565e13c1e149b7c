/*
 * Carries a new device's request to join a vault from the server's list to a signed log entry,
 * keeping each request's progress as an entry in a key-store book. An entry moves from reviewing
 * to accepted to compared to approved, or ends as denied or abandoned. Accept, approve and deny
 * save the exact request in the entry before posting it, so a call cut short can be sent again
 * unchanged. Every later write of the book swaps it against the bytes it was read from, so a step
 * must load the book first and build on that copy. Accept, approve and deny run as flights on the
 * records' name, while listing and comparing rely on the swap alone.
 */
#include "vault/sync/SyncApproval.hpp"

#include <algorithm>
#include <limits>
#include <memory>

#include "platform/UnicodeText.hpp"
#include "platform/crypto/Hash.hpp"
#include "vault/CodesKeyStore.hpp"
#include "vault/SyncHTTP.hpp"
#include "vault/VaultBytes.hpp"
#include "vault/sync/SyncDeviceRecord.hpp"
#include "vault/sync/SyncEnrollment.hpp"
#include "vault/sync/SyncFlightGate.hpp"
#include "vault/sync/SyncLogEntry.hpp"
#include "vault/sync/SyncSession.hpp"

namespace halvo {

namespace {
// Words match by canonical equivalence, so an accented letter written as one code point equals the
// same letter written with a combining mark. Lists of different length are unequal.
bool sameWords(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  return std::ranges::equal(a, b, [](const std::string& x, const std::string& y) { return platform::canonicallyEqual(x, y); });
}
}  // namespace

// Only the model and state texts compare by canonical equivalence; ids, commitment, record and
// nonce must match byte for byte.
bool SyncListedRequest::operator==(const SyncListedRequest& o) const {
  return requestId == o.requestId && commit == o.commit && platform == o.platform && platform::canonicallyEqual(model, o.model) &&
         createdAt == o.createdAt && platform::canonicallyEqual(state, o.state) && record == o.record && nonceN == o.nonceN;
}

bool SyncApprovalView::operator==(const SyncApprovalView& o) const {
  return requestId == o.requestId && platform::canonicallyEqual(model, o.model) && platform == o.platform &&
         createdAt == o.createdAt && step == o.step && sameWords(words, o.words) && at == o.at;
}

namespace {

using Step = SyncApprovalEntry::Step;
using Done = platform::Result<std::monostate, SyncFailure>;

// Without a clock the time is 0. An entry made at a positive time then has a negative age, so
// performList does not abandon it.
std::int64_t nowOf(const SyncSession& session) { return session.now ? session.now() : 0; }

// Writes the failure and hands it back, so a caller can report and return it in one expression.
// Errors that come out of loadApprovals and storeApprovals are passed on without a second call to
// this.
SyncFailure logged(const SyncSession& session, SyncFailure f) {
  session.write(f);
  return f;
}

// Lends the vector to a temporary book so that SyncApprovalBook::put alone decides how an entry
// goes in. Pointers from find into this vector must not be used afterwards, which is why callers
// copy the entry first.
void upsert(std::vector<SyncApprovalEntry>& entries, SyncApprovalEntry entry) {
  SyncApprovalBook book{std::move(entries)};
  book.put(std::move(entry));
  entries = std::move(book.entries);
}

// Returns a pointer into the given vector, or null when no entry has the id. The sizes are
// compared first because std::equal reads as many bytes from requestId as the entry's id has.
const SyncApprovalEntry* find(const std::vector<SyncApprovalEntry>& entries, ByteView requestId) {
  for (const auto& e : entries)
    if (ByteView(e.requestId).size() == requestId.size() && std::equal(e.requestId.begin(), e.requestId.end(), requestId.begin()))
      return &e;
  return nullptr;
}

std::vector<SyncApprovalEntry> entriesOf(const std::optional<SyncApprovalPending>& p) {
  return p ? p->record.entries : std::vector<SyncApprovalEntry>{};
}

}  // namespace

// Reads one element of the server's list. A missing or malformed id, commitment, platform, model,
// time or state rejects the whole element, while record and nonceN may be absent because they are
// only revealed later.
std::optional<SyncListedRequest> SyncListedRequest::fromJSON(const VaultJSON& json) {
  if (!json.asObject()) return std::nullopt;
  // A missing member, a member that is not a string and text that does not decode all give
  // nullopt, so the checks below need only one test.
  auto bytes = [&](const char* key) -> std::optional<Bytes> {
    const VaultJSON* m = json.member(key);
    return m && m->asString() ? base64URLDecode(*m->asString()) : std::nullopt;
  };
  SyncListedRequest r;
  auto id = bytes("requestId"), commit = bytes("commit");
  if (!id || id->size() != 16 || !commit || commit->size() != 32) return std::nullopt;
  r.requestId = std::move(*id);
  r.commit = std::move(*commit);
  const VaultJSON* platform = json.member("platform");
  auto p = platform ? platform->asInt() : std::nullopt;
  // The range is checked before the cast to eight bits: 257 would otherwise be narrowed to 1 and
  // pass as a valid platform.
  if (!p || *p < 1 || *p > 4) return std::nullopt;
  r.platform = static_cast<std::uint8_t>(*p);
  const VaultJSON* model = json.member("model");
  // The limit counts characters, not bytes, so a model name outside ASCII may take more bytes than
  // the limit's number.
  if (!model || !model->asString() || platform::characterCount(*model->asString()) > kSyncModelMaxCharacters) return std::nullopt;
  r.model = *model->asString();
  const VaultJSON* created = json.member("createdAt");
  if (!created || !created->asInt()) return std::nullopt;
  r.createdAt = *created->asInt();
  const VaultJSON* state = json.member("state");
  if (!state || !state->asString()) return std::nullopt;
  r.state = *state->asString();
  r.record = bytes("record");
  // A nonce of another length is dropped rather than failing the element. performCompare then
  // treats it as not revealed and gives no words.
  if (auto n = bytes("nonceN"); n && n->size() == 32) r.nonceN = std::move(*n);
  return r;
}

// A book that was never stored is a success with an empty optional; only a failed read or a
// damaged copy is an error. The returned pending also carries the revision and raw bytes that
// storeApprovals needs for its swap.
platform::Task<platform::Result<std::optional<SyncApprovalPending>, SyncFailure>> loadApprovals(const SyncSession& session,
                                                                                const KeyStoreName& name) {
  SyncPendingContext context{*session.keyStore, session.log};
  auto read = co_await readPending<SyncApprovalBook>(context, name, "approval records");
  if (!read) co_return std::unexpected(read.error());
  using C = SyncStoredRead<SyncApprovalBook>::Case;
  if (read->kind == C::notFound) co_return std::optional<SyncApprovalPending>{};
  // Damage must not look like an empty book: the steps already decided would be forgotten and old
  // requests would appear new. restartApprovals is the way to replace such a book.
  if (read->kind == C::damaged) co_return std::unexpected(logged(session, pendingUnreadable<SyncApprovalBook>(*read->damage)));
  co_return std::optional(std::move(*read->pending));
}

// Stores the whole book, creating it when over is empty and swapping it otherwise. The entries
// must have been derived from over, since a successful swap replaces everything that over held.
platform::Task<platform::Result<SyncApprovalPending, SyncFailure>> storeApprovals(const SyncSession& session,
                                                                  std::vector<SyncApprovalEntry> entries,
                                                                  const std::optional<SyncApprovalPending>& over,
                                                                  const KeyStoreName& name) {
  const std::string what = "store approval records";
  SyncApprovalBook book{std::move(entries)};
  CodesKeyStore& store = *session.keyStore;
  if (!over) {
    // The first write is the get-or-create of every pending record: a lost race is
    // logged and resumes the stored book, a damaged copy is reported as unreadable.
    SyncPendingContext context{store, session.log};
    auto same = [&] { return book; };
    auto created = co_await openPending<SyncApprovalBook>(context, name, "approval records", same);
    if (!created) co_return std::unexpected(created.error());
    // The call may hand back a book that someone else stored first. Only a book equal to ours
    // counts as our write; otherwise the caller gets flightBusy and has to load again.
    if (created->record == book) co_return std::move(*created);
    co_return std::unexpected(SyncFailure::flightBusy("approval records"));
  }
  // At the largest revision, adding 1 would wrap to 0, so the write is refused instead.
  if (over->rev == std::numeric_limits<std::uint64_t>::max()) co_return std::unexpected(SyncFailure::keychainRefused(what, -50));
  auto bytes = encodePending(book, over->rev + 1);
  if (!bytes) co_return std::unexpected(SyncFailure::keychainRefused(what, -50));
  // The swap goes through only while the stored bytes are still over->raw. If over is at revision
  // 7, the new copy is written as revision 8, and a second writer still holding 7 gets a conflict.
  auto swapped = co_await store.replace(*bytes, name, over->raw);
  // The new revision and bytes are returned so that the caller can use them as the base of its
  // next write, as performAccept does.
  if (swapped.kind == KeyStoreCASResult::Case::done)
    co_return SyncApprovalPending{std::move(book), over->rev + 1, std::move(*bytes)};
  if (swapped.kind == KeyStoreCASResult::Case::conflict) {
    if (session.log)
      session.log("Halvo Codes: pending approval records changed elsewhere (rev " + std::to_string(over->rev) +
                  "), resuming the stored one");
    co_return std::unexpected(SyncFailure::flightBusy("approval records"));
  }
  co_return std::unexpected(syncKeyStoreFailure(swapped, what));
}

platform::Task<platform::Result<std::vector<SyncListedRequest>, SyncFailure>> listApprovalRequests(
    const SyncSession& session) {
  auto callTask = session.get("/v1/enroll", true);
  SyncCallResult result = co_await std::move(callTask);
  // An answer that is not ok gives a null list, so one test covers both a refusal and an ok answer
  // without the list.
  const VaultJSON* list = result.kind == SyncCallResult::Case::ok ? result.body.member("requests") : nullptr;
  // An ok answer without the list fails as the ok answer it is.
  if (!list || !list->asArray())
    co_return std::unexpected(logged(session, session.failure(result, "approval list refused", 120)));
  std::vector<SyncListedRequest> out;
  // Elements that do not parse are skipped, so one malformed request does not hide the others.
  for (const auto& element : *list->asArray())
    if (auto r = SyncListedRequest::fromJSON(element)) out.push_back(std::move(*r));
  co_return out;
}

// Gives an empty list until all four values are there: nonceA and headHash are set on accepting,
// record and nonceN on comparing. The head hash is the one stored at accept, so the words stay the
// same when the log grows later.
std::vector<std::string> approvalWords(const SyncApprovalEntry& entry, ByteView vaultId) {
  if (!entry.nonceA || !entry.headHash || !entry.record || !entry.nonceN) return {};
  return fourWordsFromDigest(
      syncComparisonDigest(vaultId, entry.requestId, *entry.headHash, *entry.record, *entry.nonceN, *entry.nonceA));
}

namespace {

// Joins the server's list with the stored book. Rows follow the server's order, and an entry whose
// request is no longer listed gives no row. The list is fetched first, so a failed call leaves the
// book untouched.
platform::Task<platform::Result<std::vector<SyncApprovalView>, SyncFailure>> performList(const SyncSession& session,
                                                                                        KeyStoreName name,
                                                                                        Bytes vaultId) {
  auto listed = co_await listApprovalRequests(session);
  if (!listed) co_return std::unexpected(listed.error());
  auto loadedWork = [&] { return loadApprovals(session, name); };
  auto loaded = co_await loadedWork();
  if (!loaded) co_return std::unexpected(loaded.error());
  std::vector<SyncApprovalEntry> entries;
  if (*loaded) {
    const auto& stored = (*loaded)->record.entries;
    entries = (*loaded)->record.pruned(nowOf(session));
    // Pruning is noticed by the number of entries alone; changed steps set the flag themselves in
    // the loop below.
    bool changed = entries.size() != stored.size();
    for (auto& e : entries) {
      // Only undecided entries age out; approved, denied and abandoned ones keep their step and
      // time.
      if (e.step != Step::reviewing && e.step != Step::accepted && e.step != Step::compared) continue;
      // The comparison is strict, so an entry whose age equals the lifetime exactly is abandoned
      // already.
      if (nowOf(session) - e.madeAt < kSyncApprovalLifetimeMs) continue;
      e.step = Step::abandoned;
      e.decidedAt = nowOf(session);
      if (session.log) session.log("Halvo Codes: approval abandoned (request " + shortHashHex(e.requestId) + ", 15 minutes passed)");
      changed = true;
    }
    // The book is written only when something changed, so a plain listing does not raise the
    // revision. If the write meets a newer book, the whole listing fails with flightBusy and
    // returns no rows.
    if (changed) {
      auto stored2Work = [&] { return storeApprovals(session, entries, *loaded, name); };
      auto stored2 = co_await stored2Work();
      if (!stored2) co_return std::unexpected(stored2.error());
    }
  }
  std::vector<SyncApprovalView> rows;
  for (const auto& r : *listed) {
    const SyncApprovalEntry* e = find(entries, r.requestId);
    SyncApprovalView v{r.requestId, r.model, r.platform, r.createdAt, SyncApprovalView::Step::listed, {}, 0};
    if (!e) {
      // A request without an entry is shown only while open, the one state in which performAccept
      // will start it.
      if (r.state == "open") rows.push_back(v);
      continue;
    }
    // The commitment is fixed when the entry is made. A different one under the same id is shown
    // as changed whatever the entry's step, and this row keeps the server's model and platform.
    if (e->commit != r.commit) {
      v.step = SyncApprovalView::Step::changed;
      logged(session, SyncFailure::approvalCommitChanged(r.requestId));
      rows.push_back(v);
      continue;
    }
    // From here the row shows the model and platform saved in the entry, so a later change in the
    // server's list does not alter what is displayed.
    v.model = e->model;
    v.platform = e->platform;
    switch (e->step) {
      case Step::approved:
      case Step::denied:
      case Step::abandoned:
        // A decided request is shown as already used only while the server still lists it in one
        // of these states. The continue moves on to the next listed request and drops the row.
        if (r.state != "open" && r.state != "accepted" && r.state != "revealed") continue;
        v.step = SyncApprovalView::Step::alreadyUsed;
        v.at = e->decidedAt.value_or(e->madeAt);
        break;
      case Step::reviewing:
      case Step::accepted: v.step = SyncApprovalView::Step::reviewing; break;
      case Step::compared:
        v.step = SyncApprovalView::Step::compared;
        v.words = approvalWords(*e, vaultId);
        break;
    }
    rows.push_back(std::move(v));
  }
  co_return rows;
}

}  // namespace

// The list and the comparison run beside any flight of the records' name: the book's
// compare-and-swap alone keeps their writes from overwriting a newer book.
platform::Task<platform::Result<std::vector<SyncApprovalView>, SyncFailure>> approvalViews(const SyncSession& session,
                                                                                          KeyStoreName name,
                                                                                          Bytes vaultId) {
  auto listing = performList(session, name, std::move(vaultId));
  auto views = co_await std::move(listing);
  co_return views;
}

namespace {

// Starts a review or finishes one that was cut short. A new request is saved as reviewing, posted,
// then settled; a reviewing entry with a saved request skips straight to the post.
platform::Task<Done> performAccept(const SyncSession& session, Bytes requestId, std::uint64_t headSeq, Bytes headHash,
                                   KeyStoreName name) {
  auto loadedWork = [&] { return loadApprovals(session, name); };
  auto loaded = co_await loadedWork();
  if (!loaded) co_return std::unexpected(loaded.error());
  std::vector<SyncApprovalEntry> entries = *loaded ? (*loaded)->record.pruned(nowOf(session)) : std::vector<SyncApprovalEntry>{};
  // The swap base stays the book as loaded, unpruned, because its raw bytes must match the stored
  // copy. The pruned entries disappear with the next write.
  std::optional<SyncApprovalPending> over = *loaded;
  SyncApprovalEntry entry;
  if (const SyncApprovalEntry* found = find(entries, requestId)) {
    entry = *found;
    if (entry.step == Step::approved || entry.step == Step::denied || entry.step == Step::abandoned)
      co_return std::unexpected(
          logged(session, SyncFailure::approvalAlreadyReviewed(requestId, entry.decidedAt.value_or(entry.madeAt))));
    // An entry that is already accepted or compared needs no further call, so accepting twice
    // succeeds without sending anything.
    if (entry.step != Step::reviewing || !entry.acceptRequest) co_return std::monostate{};
  } else {
    auto listed = co_await listApprovalRequests(session);
    if (!listed) co_return std::unexpected(listed.error());
    const SyncListedRequest* r = nullptr;
    for (const auto& l : *listed)
      if (l.requestId == requestId) {
        r = &l;
        break;
      }
    // Only an open request can be started; one that is missing from the list or in another state
    // is reported as expired.
    if (!r || r->state != "open") co_return std::unexpected(logged(session, SyncFailure::enrollmentExpired(requestId)));
    entry.requestId = requestId;
    entry.commit = r->commit;
    entry.platform = r->platform;
    entry.model = r->model;
    entry.step = Step::reviewing;
    // Drawn once and saved with the entry. The words depend on this nonce, so sending the request
    // again must not draw a new one.
    entry.nonceA = session.random(32);
    entry.headSeq = headSeq;
    entry.headHash = headHash;
    // The JSON integer is signed, so a sequence above INT64_MAX is capped instead of turning
    // negative. The entry itself keeps the uncapped number.
    const auto seq = static_cast<std::int64_t>(std::min<std::uint64_t>(headSeq, INT64_MAX));
    VaultJSON body = VaultJSON::object({{"nonceA", VaultJSON::text(base64URLEncode(*entry.nonceA))},
                                        {"headSeq", VaultJSON::integer(seq)},
                                        {"headHash", VaultJSON::text(base64URLEncode(headHash))}});
    entry.acceptRequest = SyncStoredRequest{session.random(16), "POST",
                                            "/v1/enroll/" + base64URLEncode(requestId) + "/accept", body.encoded(), true};
    entry.madeAt = nowOf(session);
    upsert(entries, entry);
    // Saved before the post: if the process stops in between, the next accept finds the reviewing
    // entry and sends the same request.
    auto storedWork = [&] { return storeApprovals(session, entries, over, name); };
    auto stored = co_await storedWork();
    if (!stored) co_return std::unexpected(stored.error());
    // The write above changed the stored bytes, so settle must swap against this newer copy; with
    // the old one it would meet a conflict.
    over = std::move(*stored);
  }
  SyncCallResult result = co_await session.post(*entry.acceptRequest);
  // Saves the outcome of the post. The decision time is set only when abandoning, since accepted
  // is not a final step.
  auto settle = [&](Step step) {
    entry.step = step;
    if (step == Step::abandoned) entry.decidedAt = nowOf(session);
    // From the pruned list, also when the stored call is only sent again.
    std::vector<SyncApprovalEntry> next = entries;
    upsert(next, entry);
    return storeApprovals(session, std::move(next), over, name);
  };
  if (result.kind == SyncCallResult::Case::ok) {
    // If this write fails, an error is returned although the server has accepted. The entry is
    // then still reviewing, and the next accept sends the stored request again.
    auto settling = settle(Step::accepted);
    auto s = co_await std::move(settling);
    if (!s) co_return std::unexpected(s.error());
    if (session.log) session.log("Halvo Codes: approval accepted (request " + shortHashHex(requestId) + ")");
    co_return std::monostate{};
  }
  if (result.isRefused(SyncServerErrorCode::request_expired)) {
    auto settling = settle(Step::abandoned);
    auto s = co_await std::move(settling);
    if (!s) co_return std::unexpected(s.error());
    co_return std::unexpected(logged(session, SyncFailure::enrollmentExpired(requestId)));
  }
  if (result.isRefused(SyncServerErrorCode::request_state)) {
    auto settling = settle(Step::abandoned);
    auto s = co_await std::move(settling);
    if (!s) co_return std::unexpected(s.error());
    co_return std::unexpected(logged(session, SyncFailure::approvalAlreadyReviewed(requestId, entry.madeAt)));
  }
  // Other failures leave the entry at reviewing with its saved request, so the person can try
  // again.
  co_return std::unexpected(logged(session, session.failure(result, "approval accept failed", 120)));
}

}  // namespace

platform::Task<Done> acceptApproval(const SyncSession& session, Bytes requestId, std::uint64_t headSeq, Bytes headHash,
                                    KeyStoreName name) {
  // The label is built first because requestId is moved into the inner task below.
  const std::string step = "accept " + shortHashHex(requestId);
  auto done = co_await runAsFlight<std::monostate>(session.gate, name, step,
                                                performAccept(session, std::move(requestId), headSeq, std::move(headHash), name));
  co_return done;
}

namespace {

// Checks what the joining device revealed and returns the words to compare. An empty optional
// means there is nothing to compare at this point, an error means a failed read, write or call or
// a refused request.
platform::Task<platform::Result<std::optional<std::vector<std::string>>, SyncFailure>> performCompare(
    const SyncSession& session, Bytes requestId, Bytes vaultId, SyncLogState state, KeyStoreName name) {
  using Words = std::optional<std::vector<std::string>>;
  auto loadedWork = [&] { return loadApprovals(session, name); };
  auto loaded = co_await loadedWork();
  if (!loaded) co_return std::unexpected(loaded.error());
  if (!*loaded) co_return Words{};
  const SyncApprovalEntry* found = find((*loaded)->record.entries, requestId);
  if (!found) co_return Words{};
  // Words that were already shown are computed again from the saved values, without asking the
  // server.
  if (found->step == Step::compared) co_return Words(approvalWords(*found, vaultId));
  if (found->step != Step::accepted) co_return Words{};
  SyncApprovalEntry entry = *found;
  auto listed = co_await listApprovalRequests(session);
  if (!listed) co_return std::unexpected(listed.error());
  const SyncListedRequest* r = nullptr;
  for (const auto& l : *listed)
    if (l.requestId == requestId) {
      r = &l;
      break;
    }
  // The other device has not revealed its values yet. Nothing is written, so the caller can ask
  // again later.
  if (!r || !r->record || !r->nonceN) co_return Words{};
  std::optional<std::string> refusal;
  const std::string t = shortHashHex(requestId);
  auto parsed = SyncDeviceRecord::parse(*r->record);
  // The revealed record and nonce are checked against the commitment saved at accept, not the one
  // listed now. The first failing check gives the refusal; as the second one catches a record that
  // did not parse, the later ones can use parsed.
  if (!constantTimeEquals(syncEnrollmentCommit(vaultId, requestId, *r->record, *r->nonceN), entry.commit)) {
    refusal = "the revealed values do not match the commitment, request " + t;
  } else if (!parsed || !parsed->verify(vaultId)) {
    refusal = "the revealed record or its pop failed, request " + t;
  } else if (parsed->platform != entry.platform) {
    refusal = "platform " + std::to_string(parsed->platform) + ", request said " + std::to_string(entry.platform) +
              ", request " + t;
  } else if (state.everTrusted.contains(parsed->deviceId)) {
    refusal = "the device id is not new, request " + t;
  }
  std::vector<SyncApprovalEntry> entries = (*loaded)->record.entries;
  if (refusal) {
    // The refusal is saved before it is returned, so comparing again gives no words and accepting
    // again is turned down. The four reasons share one error; only the log line tells them apart.
    entry.step = Step::abandoned;
    entry.decidedAt = nowOf(session);
    upsert(entries, entry);
    auto storedWork = [&] { return storeApprovals(session, std::move(entries), *loaded, name); };
    auto stored = co_await storedWork();
    if (!stored) co_return std::unexpected(stored.error());
    if (session.log) session.log("Halvo Codes: approval refused (" + *refusal + ")");
    co_return std::unexpected(SyncFailure::approvalCommitChanged(requestId));
  }
  // The checked record is saved together with the step. performApprove takes the device from here
  // instead of the server's list, so what gets approved is the record the words were made from.
  entry.record = *r->record;
  entry.nonceN = *r->nonceN;
  entry.step = Step::compared;
  upsert(entries, entry);
  auto storedWork = [&] { return storeApprovals(session, std::move(entries), *loaded, name); };
  auto stored = co_await storedWork();
  if (!stored) co_return std::unexpected(stored.error());
  if (session.log) session.log("Halvo Codes: approval compared (request " + t + "); words on screen");
  co_return Words(approvalWords(entry, vaultId));
}

}  // namespace

platform::Task<platform::Result<std::optional<std::vector<std::string>>, SyncFailure>> compareApproval(
    const SyncSession& session, Bytes requestId, Bytes vaultId, SyncLogState state, KeyStoreName name) {
  auto comparing = performCompare(session, std::move(requestId), std::move(vaultId), std::move(state), name);
  auto words = co_await std::move(comparing);
  co_return words;
}

namespace {

// Commits the compared device to the log with the vault keys sealed for it. A default outcome
// means the approval is not settled: the log head has moved, or the book was gone after the post.
platform::Task<platform::Result<SyncApproveOutcome, SyncFailure>> performApprove(
    const SyncSession& session, Bytes requestId, SyncLogState state, std::vector<std::uint32_t> epochs,
    std::map<std::uint32_t, VaultKey> vaultKeys, Bytes vaultId, Bytes deviceId, const SyncDeviceKeys& keys,
    KeyStoreName name) {
  using Outcome = SyncApproveOutcome;
  auto loadedWork = [&] { return loadApprovals(session, name); };
  auto loaded = co_await loadedWork();
  if (!loaded) co_return std::unexpected(loaded.error());
  const SyncApprovalEntry* found = *loaded ? find((*loaded)->record.entries, requestId) : nullptr;
  if (!found) co_return std::unexpected(logged(session, SyncFailure::enrollmentExpired(requestId)));
  SyncApprovalEntry entry = *found;
  const auto used = [&] {
    return logged(session, SyncFailure::approvalAlreadyReviewed(requestId, entry.decidedAt.value_or(entry.madeAt)));
  };
  // Already approved: success without a call, and therefore without a head to return.
  if (entry.step == Step::approved) co_return Outcome{Outcome::Case::approved, std::nullopt};
  if (entry.step != Step::compared || !entry.record) co_return std::unexpected(used());
  auto record = SyncDeviceRecord::parse(*entry.record);
  if (!record) co_return std::unexpected(used());
  // Puts the current entry into a copy of the given book, so other entries in that book are kept.
  // It reads entry by reference, so the step must be set before the call.
  auto write = [&](const std::optional<SyncApprovalPending>& over) {
    auto work = [&] {
      std::vector<SyncApprovalEntry> next = entriesOf(over);
      upsert(next, entry);
      return storeApprovals(session, std::move(next), over, name);
    };
    return work();
  };
  // The log already trusts this device, for example because an earlier post got through but its
  // answer was lost. Posting again would add it twice, so only the entry is updated.
  if (state.trusted.contains(record->deviceId)) {
    entry.step = Step::approved;
    entry.decidedAt = nowOf(session);
    auto writing = write(*loaded);
    auto stored = co_await std::move(writing);
    if (!stored) co_return std::unexpected(stored.error());
    if (session.log) session.log("Halvo Codes: approval found committed in the log (request " + shortHashHex(requestId) + ")");
    co_return Outcome{Outcome::Case::approved, state.head()};
  }
  if (!state.headSeq)
    co_return std::unexpected(SyncFailure::logMismatch(std::nullopt, std::nullopt, "approve without a verified log"));
  // A saved request is sent again only if it was built on the present verified head. Saved at
  // sequence 41 and still at 41, it is reused; with the log now at 43 it is built anew for
  // sequence 44.
  const SyncHead verified{*state.headSeq, state.headHash};
  bool reuse = false;
  if (entry.logRequest) {
    auto body = VaultJSON::parse(entry.logRequest->body);
    if (!body) {
      reuse = true;
    } else if (const VaultJSON* expected = body->member("expectedHead")) {
      reuse = SyncHead::fromJSON(*expected) == std::optional(verified);
    }
  }
  if (!reuse) {
    VaultJSON::Array envelopes;
    for (std::uint32_t epoch : epochs) {
      auto key = vaultKeys.find(epoch);
      // One missing epoch key stops the approval before anything is saved or posted, so the new
      // device is not added with only part of the keys.
      if (key == vaultKeys.end())
        co_return std::unexpected(
            logged(session, SyncFailure::keychainRefused("read vault key for epoch " + std::to_string(epoch), -25300)));
      auto sealed = SyncEnvelope::seal(vaultId, key->second, SyncParty::device(record->deviceId), record->DK, keys,
                                       deviceId, session.sign);
      if (!sealed) co_return std::unexpected(SyncFailure::keychainRefused("seal an envelope", -50));
      envelopes.push_back(sealed->json());
    }
    // The new entry follows the verified head directly, with the next sequence number and that
    // head's hash. A negative clock value is raised to 0.
    SyncEntryBody body = SyncEntryBody::make(vaultId, *state.headSeq + 1, state.headHash,
                                             SyncPayload::addDevice(*record, 1, requestId),
                                             std::max<std::int64_t>(nowOf(session), 0));
    auto signedEntry = SyncLogEntry::trySigned(std::move(body), {{SyncParty::device(deviceId), &keys.signing}}, session.sign);
    if (!signedEntry) co_return std::unexpected(SyncFailure::keychainRefused("sign add_device", -50));
    VaultJSON request = VaultJSON::object({{"expectedHead", verified.json()},
                                           {"entries", VaultJSON::array({signedEntry->json()})},
                                           {"envelopes", VaultJSON::array(std::move(envelopes))}});
    entry.logRequest = SyncStoredRequest{session.random(16), "POST", "/v1/log", request.encoded(), true};
    // The signed request is saved before the post, so a retry on the same head sends the same
    // bytes.
    auto writing = write(*loaded);
    auto stored = co_await std::move(writing);
    if (!stored) co_return std::unexpected(stored.error());
  }
  SyncCallResult result = co_await session.post(*entry.logRequest);
  // The book is read again because the write above, or a listing running alongside, may have
  // changed it. If it was loaded at revision 5 and the request saved as 6, the outcome must be
  // swapped over 6.
  auto againWork = [&] { return loadApprovals(session, name); };
  auto again = co_await againWork();
  if (!again) co_return std::unexpected(again.error());
  if (!*again) co_return Outcome{};
  if (result.kind == SyncCallResult::Case::ok) {
    entry.step = Step::approved;
    entry.decidedAt = nowOf(session);
    auto writing = write(*again);
    auto stored = co_await std::move(writing);
    if (!stored) co_return std::unexpected(stored.error());
    if (session.log)
      session.log("Halvo Codes: approval committed (request " + shortHashHex(requestId) + ", device " + shortHashHex(record->deviceId) + ")");
    const VaultJSON* head = result.body.member("head");
    // The head is taken from the answer when it has one; approval does not depend on it.
    co_return Outcome{Outcome::Case::approved, head ? SyncHead::fromJSON(*head) : std::nullopt};
  }
  if (result.isRefused(SyncServerErrorCode::request_expired) || result.isRefused(SyncServerErrorCode::request_state)) {
    const bool expired = result.isRefused(SyncServerErrorCode::request_expired);
    entry.step = Step::abandoned;
    entry.decidedAt = nowOf(session);
    auto writing = write(*again);
    auto stored = co_await std::move(writing);
    if (!stored) co_return std::unexpected(stored.error());
    co_return std::unexpected(logged(session, expired ? SyncFailure::enrollmentExpired(requestId)
                                                      : SyncFailure::approvalAlreadyReviewed(requestId, entry.madeAt)));
  }
  // Another entry reached the log first. This one stays compared, and calling again with a newer
  // verified state makes the head check above build a fresh request.
  if (result.isRefused(SyncServerErrorCode::head_mismatch)) {
    if (session.log)
      session.log("Halvo Codes: approval waits for the log (409 head_mismatch at seq " + std::to_string(*state.headSeq) + ")");
    co_return Outcome{};
  }
  co_return std::unexpected(logged(session, session.failure(result, "approval refused", 120)));
}

// Records the denial before telling the server, so a failed call still leaves the request denied
// here. Calling again sends the saved deny request.
platform::Task<Done> performDeny(const SyncSession& session, Bytes requestId, KeyStoreName name) {
  auto loadedWork = [&] { return loadApprovals(session, name); };
  auto loaded = co_await loadedWork();
  if (!loaded) co_return std::unexpected(loaded.error());
  const std::int64_t now = nowOf(session);
  std::vector<SyncApprovalEntry> entries = *loaded ? (*loaded)->record.pruned(now) : std::vector<SyncApprovalEntry>{};
  SyncApprovalEntry entry;
  if (const SyncApprovalEntry* found = find(entries, requestId)) {
    entry = *found;
    if (entry.step == Step::approved) co_return std::monostate{};
    entry.step = Step::denied;
    // An earlier decision time is kept, so denying an abandoned entry does not move its date.
    if (!entry.decidedAt) entry.decidedAt = nowOf(session);
  } else {
    auto listed = co_await listApprovalRequests(session);
    if (!listed) co_return std::unexpected(listed.error());
    const SyncListedRequest* r = nullptr;
    for (const auto& l : *listed)
      if (l.requestId == requestId) {
        r = &l;
        break;
      }
    // Neither the book nor the server knows the request, so there is nothing to deny and nothing
    // is written.
    if (!r) co_return std::monostate{};
    entry.requestId = requestId;
    entry.commit = r->commit;
    entry.platform = r->platform;
    entry.model = r->model;
    entry.step = Step::denied;
    entry.madeAt = now;  // as the book was read, before the listing
    entry.decidedAt = nowOf(session);
  }
  if (!entry.denyRequest)
    entry.denyRequest = SyncStoredRequest{session.random(16), "POST", "/v1/enroll/" + base64URLEncode(requestId) + "/deny",
                                          Bytes{'{', '}'}, true};
  upsert(entries, entry);
  auto storedWork = [&] { return storeApprovals(session, std::move(entries), *loaded, name); };
  auto stored = co_await storedWork();
  if (!stored) co_return std::unexpected(stored.error());
  SyncCallResult result = co_await session.post(*entry.denyRequest);
  if (result.kind == SyncCallResult::Case::ok) {
    if (session.log) session.log("Halvo Codes: approval denied by person (request " + shortHashHex(requestId) + ")");
    co_return std::monostate{};
  }
  // With these answers the server no longer has a request waiting to be denied, so the denial
  // already saved counts as done.
  if (result.isRefused(SyncServerErrorCode::not_found) || result.isRefused(SyncServerErrorCode::request_state) ||
      result.isRefused(SyncServerErrorCode::request_expired)) {
    if (session.log)
      session.log("Halvo Codes: approval denied by person (request " + shortHashHex(requestId) + ", server: " +
                  result.server.description() + ")");
    co_return std::monostate{};
  }
  co_return std::unexpected(logged(session, session.failure(result, "deny failed", 120)));
}

}  // namespace

// The session and keys are held by reference and must outlive the task; the other inputs are moved
// into it.
platform::Task<platform::Result<SyncApproveOutcome, SyncFailure>> approveApproval(
    const SyncSession& session, Bytes requestId, SyncLogState state, std::vector<std::uint32_t> epochs,
    std::map<std::uint32_t, VaultKey> vaultKeys, Bytes vaultId, Bytes deviceId, const SyncDeviceKeys& keys,
    KeyStoreName name) {
  const std::string step = "approve " + shortHashHex(requestId);
  auto outcome = co_await runAsFlight<SyncApproveOutcome>(
      session.gate, name, step,
      performApprove(session, std::move(requestId), std::move(state), std::move(epochs), std::move(vaultKeys),
                     std::move(vaultId), std::move(deviceId), keys, name));
  co_return outcome;
}

platform::Task<Done> denyApproval(const SyncSession& session, Bytes requestId, KeyStoreName name) {
  const std::string step = "deny " + shortHashHex(requestId);
  auto done = co_await runAsFlight<std::monostate>(session.gate, name, step, performDeny(session, std::move(requestId), name));
  co_return done;
}

// Replaces an unreadable book. The lost steps cannot be known, so every request entered is set to
// abandoned, which makes performAccept refuse it; the joining device has to ask again. Listing
// comes first, so a failed call leaves the old book in place.
platform::Task<Done> restartApprovals(const SyncSession& session, KeyStoreName name) {
  auto listed = co_await listApprovalRequests(session);
  if (!listed) co_return std::unexpected(listed.error());
  const std::int64_t now = nowOf(session);
  SyncApprovalBook book;
  for (const auto& r : *listed) {
    // Requests beyond the book's limit get no entry.
    if (book.entries.size() == kSyncApprovalBookMaxEntries) break;
    SyncApprovalEntry e;
    e.requestId = r.requestId;
    e.commit = r.commit;
    e.platform = r.platform;
    e.model = r.model;
    e.step = Step::abandoned;
    e.madeAt = now;
    e.decidedAt = now;
    book.entries.push_back(std::move(e));
  }
  SyncPendingContext context{*session.keyStore, session.log};
  Done restarted = std::monostate{};
  // With a gate the replacement goes through it, so it is coordinated with flights on the same
  // name; without one the book is replaced directly.
  if (session.gate) {
    restarted = co_await restartPending<SyncApprovalBook>(*session.gate, context, name, "restart approval records", book);
  } else {
    auto replacing = [&] { return replaceDamagedPending<SyncApprovalBook>(context, name, "restart approval records", book); };
    restarted = co_await replacing();
  }
  if (!restarted) co_return std::unexpected(restarted.error());
  if (session.log)
    session.log("Halvo Codes: approval records started again (" + std::to_string(book.entries.size()) +
                " open request(s) set to abandoned)");
  co_return std::monostate{};
}

}  // namespace halvo
