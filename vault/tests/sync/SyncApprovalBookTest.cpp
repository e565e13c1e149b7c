/*
 * Checks the stored book of approval entries from the smallest piece outwards: equality of entries
 * and views, the problem() check, the put, entry and pruned rules, and the trip through JSON and
 * the key store. The helpers build one entry that passes problem(), and the tests change a copy of
 * it so that a failure points at that change. The last suite writes a book through storeApprovals
 * into a store that forwards to an in-memory one but interferes at create, which makes the lost
 * race happen the same way on each run.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>

#include "vault/InMemoryKeyStore.hpp"
#include "vault/VaultBytes.hpp"
#include "vault/sync/SyncApproval.hpp"
#include "vault/sync/SyncApprovalBook.hpp"
#include "vault/sync/SyncEnrollment.hpp"
#include "vault/sync/SyncPending.hpp"
#include "vault/sync/SyncSession.hpp"
#include "vault/tests/KeyStoreAnswer.hpp"

namespace halvo {
namespace {

using Step = SyncApprovalEntry::Step;

// The path and the device auth flag vary because the problem() rows below test those two; the
// other fields are fixed filler.
SyncStoredRequest post(std::string path, bool auth) {
  return SyncStoredRequest{Bytes(16, 0x0b), "POST", std::move(path), Bytes{'{', '}'}, auth};
}

// An entry at accepted with its whole acceptance record.
SyncApprovalEntry accepted(std::uint8_t id, std::int64_t madeAt = 0) {
  // The id byte fills the whole request id, so accepted(1) and accepted(2) differ just in
  // requestId and the accept path built from it. Unchanged, the entry has no problem(), which the
  // "sound" row confirms.
  SyncApprovalEntry e;
  e.requestId = Bytes(16, id);
  e.commit = Bytes(32, 2);
  e.platform = 1;
  e.model = "MacBook Air";
  e.step = Step::accepted;
  e.nonceA = Bytes(32, 3);
  e.headSeq = 4;
  e.headHash = Bytes(32, 5);
  // The path must carry this entry's own id, or problem() reports the accept endpoint. Changing
  // requestId afterwards leaves the path naming the old id.
  e.acceptRequest = post("/v1/enroll/" + base64URLEncode(e.requestId) + "/accept", true);
  e.madeAt = madeAt;
  return e;
}

// Texts compare by canonical equivalence: a model typed as "é" or as "e" with a combining
// accent is the same model; everything else compares exactly, books in entry order.
TEST(SyncApprovalEquality, TextsByCanonicalEquivalenceTheRestExactly) {
  // Both spell the same word in UTF-8, as U+00E9 in two bytes or as e plus U+0301 in three, so a
  // plain byte comparison would call them different. The space after each escape matters: a hex
  // escape swallows any hex digits that follow it.
  const std::string composed = "Caf\xc3\xa9 Mac", decomposed = "Cafe\xcc\x81 Mac";
  struct Case {
    const char* name;
    std::function<void(SyncApprovalEntry&)> change;
    bool equal;
  };
  // Equivalence does not mean ignoring accents: the plain "Cafe Mac" has to stay a different
  // model.
  const std::vector<Case> cases{
      {"the model decomposed", [&](SyncApprovalEntry& e) { e.model = decomposed; }, true},
      {"another model", [](SyncApprovalEntry& e) { e.model = "Cafe Mac"; }, false},
      {"a decision time", [](SyncApprovalEntry& e) { e.decidedAt = 7; }, false},
      {"another head seq", [](SyncApprovalEntry& e) { e.headSeq = 5; }, false},
  };
  SyncApprovalEntry base = accepted(1);
  base.model = composed;
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    SyncApprovalEntry other = base;
    test.change(other);
    EXPECT_EQ(other == base, test.equal);
    // The second entry is the same on both sides, so the result for the book can come from the
    // changed entry alone.
    EXPECT_EQ((SyncApprovalBook{{base, accepted(2)}} == SyncApprovalBook{{other, accepted(2)}}), test.equal);
  }
  EXPECT_NE((SyncApprovalBook{{base, accepted(2)}}), (SyncApprovalBook{{accepted(2), base}}));

  SyncListedRequest listed{Bytes(16, 1), Bytes(32, 2), 1, composed, 0, "open", std::nullopt, std::nullopt};
  SyncListedRequest listedOther = listed;
  listedOther.model = decomposed;
  EXPECT_EQ(listed, listedOther);
  listedOther.state = "opened";
  EXPECT_NE(listed, listedOther);

  SyncApprovalView view{Bytes(16, 1), composed, 1, 0, SyncApprovalView::Step::compared, {composed, "b", "c", "d"}, 0};
  SyncApprovalView viewOther = view;
  viewOther.model = decomposed;
  viewOther.words[0] = decomposed;
  EXPECT_EQ(view, viewOther);
  // Leaves three words against four. A comparison that stopped at the end of the shorter list
  // would still call these equal.
  viewOther.words.pop_back();
  EXPECT_NE(view, viewOther);

  SyncEnrollmentView enrollment{Bytes(16, 1), SyncEnrollmentView::Step::revealed, {composed, "b"}, 900'000};
  SyncEnrollmentView enrollmentOther = enrollment;
  enrollmentOther.words[0] = decomposed;
  EXPECT_EQ(enrollment, enrollmentOther);
  // Canonical equivalence does not fold case, so "B" is another word than "b".
  enrollmentOther.words[1] = "B";
  EXPECT_NE(enrollment, enrollmentOther);
}

TEST(SyncApprovalBookCheck, TheFirstProblemOfEachKind) {
  // Applies one change to a sound entry and puts it alone in a book, which is why the expected
  // messages name entry 0.
  auto withEntry = [](auto change) {
    SyncApprovalBook book;
    auto e = accepted(1);
    change(e);
    book.entries.push_back(e);
    return book;
  };
  // Clears the four acceptance fields together and sets the step, to reach steps that may exist
  // before or without an acceptance.
  auto bare = [](SyncApprovalEntry& e, Step step) {
    e.step = step;
    e.nonceA.reset();
    e.headSeq.reset();
    e.headHash.reset();
    e.acceptRequest.reset();
  };
  // A problem of nullopt means the book is sound. Expected endpoint messages show :id where the
  // path holds the encoded id, so an accept for another request reads just like the right path in
  // the message.
  struct Row {
    const char* name;
    SyncApprovalBook book;
    std::optional<std::string> problem;
  } rows[] = {
      {"empty", SyncApprovalBook{}, std::nullopt},
      {"sound", withEntry([](auto&) {}), std::nullopt},
      {"short id", withEntry([](auto& e) { e.requestId = Bytes(15, 1); }), "entry 0 ids"},
      {"no head seq", withEntry([](auto& e) { e.headSeq.reset(); }), "entry 0 acceptance record"},
      {"short head hash", withEntry([](auto& e) { e.headHash = Bytes(16, 5); }), "entry 0 acceptance record"},
      {"reviewing without nonce", withEntry([&](auto& e) { bare(e, Step::reviewing); }),
       "entry 0 reviewing without a nonce"},
      {"denied without nonce", withEntry([&](auto& e) { bare(e, Step::denied); }), std::nullopt},
      {"denied with accept", withEntry([&](auto& e) {
         bare(e, Step::denied);
         e.acceptRequest = post("/v1/enroll/" + base64URLEncode(e.requestId) + "/accept", true);
       }),
       "entry 0 denied without a nonce"},
      {"compared without record", withEntry([](auto& e) {
         e.step = Step::compared;
         e.nonceN = Bytes(32, 6);
       }),
       "entry 0 compared without the revealed values"},
      {"approved without revealed values", withEntry([](auto& e) { e.step = Step::approved; }), std::nullopt},
      {"accept for another request", withEntry([](auto& e) {
         e.acceptRequest = post("/v1/enroll/" + base64URLEncode(Bytes(16, 9)) + "/accept", true);
       }),
       "entry 0 accept: endpoint /v1/enroll/:id/accept"},
      {"accept at deny", withEntry([](auto& e) {
         e.acceptRequest = post("/v1/enroll/" + base64URLEncode(e.requestId) + "/deny", true);
       }),
       "entry 0 accept: endpoint /v1/enroll/:id/deny"},
      {"log without device auth", withEntry([](auto& e) { e.logRequest = post("/v1/log", false); }),
       "entry 0 log: device auth for /v1/log"},
      {"deny off path", withEntry([](auto& e) { e.denyRequest = post("/v1/enroll/QUJD/deny", true); }),
       "entry 0 deny: endpoint /v1/enroll/:id/deny"},
  };
  // Three rows are easy to break. A denied entry may lack the nonce, but not once it keeps an
  // accept request. A compared entry needs more than nonceN. An approved entry passes without the
  // revealed values that compared demands.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.book.problem(), row.problem);
  }
  SyncApprovalBook twice;
  // The duplicate is reported at its second appearance, index 1, with the same "ids" message that
  // a request id of the wrong length gets.
  twice.entries = {accepted(1), accepted(1)};
  EXPECT_EQ(twice.problem(), "entry 1 ids");
  SyncApprovalBook big;
  // One more than the 256 entries pruned() keeps. The answer gives the count and names no entry,
  // so the size has to be checked before the entries are walked.
  for (int i = 0; i < 257; ++i) big.entries.push_back(SyncApprovalEntry{});  // never looked at
  EXPECT_EQ(big.problem(), "257 entries");
}

TEST(SyncApprovalBookRules, PutPruneAndFind) {
  SyncApprovalBook book;
  book.put(accepted(1));
  book.put(accepted(2));
  auto changed = accepted(1);
  changed.step = Step::approved;
  // Matching goes by request id, so a changed entry takes over the slot of the old one and the
  // book stays at two.
  book.put(changed);
  ASSERT_EQ(book.entries.size(), 2u);
  EXPECT_EQ(book.entries[0].step, Step::approved);  // replaced at its place
  EXPECT_EQ(book.entry(Bytes(16, 2))->requestId, Bytes(16, 2));
  EXPECT_EQ(book.entry(Bytes(16, 3)), nullptr);

  const std::int64_t now = 1'000'000'000'000;
  SyncApprovalBook aging;
  // An entry stays while its age is below the keep time: one millisecond short stays, exactly the
  // keep time goes. A time in the future stays too. The smallest int64 is there because now minus
  // it overflows, so the age cannot be found by a plain subtraction.
  aging.entries = {accepted(1, now - kSyncApprovalKeepMs + 1), accepted(2, now - kSyncApprovalKeepMs),
                   accepted(3, now + 5), accepted(4, std::numeric_limits<std::int64_t>::min())};
  auto kept = aging.pruned(now);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].requestId, Bytes(16, 1));
  EXPECT_EQ(kept[1].requestId, Bytes(16, 3));

  SyncApprovalBook full;
  for (int i = 0; i < 300; ++i) {
    auto e = accepted(0);
    e.requestId[0] = std::uint8_t(i);
    // The second byte keeps the ids apart past 255: without it, entries 0 and 256 would share an
    // id.
    e.requestId[1] = std::uint8_t(i >> 8);
    // 7919 shares no factor with 300, so the remainders hit each age from 0 to 299 once, out of
    // order: 0, 119, 238, 57 and so on.
    e.madeAt = now - (i * 7919 % 300);  // shuffled ages
    full.entries.push_back(e);
  }
  auto newest = full.pruned(now);
  ASSERT_EQ(newest.size(), 256u);
  EXPECT_TRUE(std::ranges::is_sorted(newest, {}, &SyncApprovalEntry::madeAt));
  // The 256 newest have ages 0 to 255 and come back oldest first, so the front is 255 ms old and
  // the 44 older entries are gone.
  EXPECT_EQ(newest.front().madeAt, now - 255);
}

TEST(SyncApprovalBookRecord, RoundTripsThroughTheKeyStoreAndRefusesBrokenEntries) {
  SyncApprovalBook book;
  auto e = accepted(1, 42);
  e.decidedAt = 99;
  e.record = Bytes(70, 7);
  book.put(e);
  book.put(accepted(2));
  auto parsed = SyncApprovalBook::fromRecordJSON(*book.recordJSON());
  ASSERT_TRUE(parsed);
  EXPECT_EQ(*parsed, book);
  // The second entry was never decided. A missing time has to come back as missing, not as 0.
  EXPECT_FALSE(parsed->entries[1].decidedAt);

  InMemoryKeyStore store;
  SyncPendingContext context{store, {}};
  const auto name = syncApprovalBookName("a@example.com", Bytes(16, 1), Bytes(16, 2));
  // The store is still empty, so the callback supplies the book that gets written, and the read
  // below must find that same book.
  auto opened = keyAnswer(openPending<SyncApprovalBook>(context, name, "approval records", [&] { return book; }));
  ASSERT_TRUE(opened);
  auto read = keyAnswer(readPending<SyncApprovalBook>(context, name, "approval records"));
  ASSERT_TRUE(read && read->pending);
  EXPECT_EQ(read->pending->record, book);

  // The records fail for one reason each: no madeAt, a platform past 255, a step in the wrong
  // case, base64 without its padding, and no entries key.
  for (const std::string broken : {
           R"({"entries":[{"requestId":"AQ==","commit":"Ag==","platform":1,"model":"m","step":"reviewing"}]})",
           R"({"entries":[{"requestId":"AQ==","commit":"Ag==","platform":256,"model":"m","step":"reviewing","madeAt":1}]})",
           R"({"entries":[{"requestId":"AQ==","commit":"Ag==","platform":1,"model":"m","step":"Reviewing","madeAt":1}]})",
           R"({"entries":[{"requestId":"AQ","commit":"Ag==","platform":1,"model":"m","step":"reviewing","madeAt":1}]})",
           R"({"other":[]})",
       }) {
    SCOPED_TRACE(broken);
    EXPECT_FALSE(SyncApprovalBook::fromRecordJSON(broken));
  }
  // A null optional reads as nothing; unknown keys are ignored.
  auto tolerant = SyncApprovalBook::fromRecordJSON(
      R"({"entries":[{"requestId":"AQ==","commit":"Ag==","platform":1,"model":"m","step":"denied","madeAt":1,"decidedAt":null,"x":1}]})");
  // This request id decodes to a single byte and is still read. Parsing does not judge lengths;
  // problem() does that.
  ASSERT_TRUE(tolerant);
  EXPECT_FALSE(tolerant->entries[0].decidedAt);
}

}  // namespace

// The first write of a book, when another writer gets there first: the stored book is put
// ahead of this one, with a line saying so, and a damaged or vanishing copy says what it is.
namespace {
// Stands in for a second writer. Calls go straight through to inner except create, the call a
// first write is decided by.
struct ApprovalBookRacingStore final : CodesKeyStore {
  InMemoryKeyStore inner;
  std::optional<Bytes> storedFirst;  // put in place just before the create
  bool vanishing = false;            // every create reports a conflict with nothing there
  Task<KeyStoreResult<Bytes>> read(const KeyStoreName& n) override { return inner.read(n); }
  Task<KeyStoreWriteResult> write(ByteView b, const KeyStoreName& n) override { return inner.write(b, n); }
  Task<KeyStoreWriteResult> deleteItem(const KeyStoreName& n) override { return inner.deleteItem(n); }
  Task<KeyStoreResult<KeyStoreItems>> list(KeyStoreName::Kind k) override { return inner.list(k); }
  Task<KeyStoreCASResult> create(ByteView b, const KeyStoreName& n) override {
    // Nothing is written here, so a reader finds no copy to resume and a retry meets the same
    // conflict. A writer has to stop trying at some point.
    if (vanishing) return keyAnswerReady(KeyStoreCASResult::conflict(std::nullopt));
    // The exchange empties storedFirst, so the other writer gets in once. The create that follows
    // then meets an existing item.
    if (storedFirst) inner.put(n, *std::exchange(storedFirst, std::nullopt));
    return inner.create(b, n);
  }
  Task<KeyStoreCASResult> replace(ByteView b, const KeyStoreName& n, ByteView e) override { return inner.replace(b, n, e); }
  Task<KeyStoreCASResult> deleteIf(const KeyStoreName& n, ByteView e) override { return inner.deleteIf(n, e); }
};
}  // namespace

TEST(SyncApprovalBookStore, AFirstWriteThatLosesTheRace) {
  const auto name = syncApprovalBookName("a@example.com", Bytes(16, 1), Bytes(16, 2));
  // The two books hold different request ids, so theirs cannot be mistaken for a copy of mine.
  SyncApprovalBook mine, theirs;
  mine.put(accepted(1, 42));
  theirs.put(accepted(2, 43));
  const std::string raced = "Halvo Codes: pending approval records created elsewhere first, resuming it";
  struct Case {
    const char* what;
    std::optional<Bytes> storedFirst;
    bool vanishing;
    std::string failure;  // empty: the stored book is returned
    std::vector<std::string> lines;
  };
  const Bytes garbage{'n', 'o', 'p', 'e'};
  // Finding the same book counts as success, a different one as busy. The race line is logged
  // before the copy is decoded, so the damaged case expects both lines in that order, while a
  // vanishing copy logs nothing.
  const std::vector<Case> cases = {
      {"the same book", syncRecordCoding::encode(*mine.recordJSON(), 0), false, "", {raced}},
      {"another book", syncRecordCoding::encode(*theirs.recordJSON(), 0), false,
       "pending approval records busy (a flight is running), start again refused", {raced}},
      {"a damaged copy", garbage, false,
       "pending approval records unreadable (undecodable), nothing sent, kept as is",
       {raced, "Halvo Codes: pending approval records unreadable (undecodable), nothing sent, kept as is"}},
      {"a copy that keeps vanishing", std::nullopt, true,
       "keychain refused (OSStatus -25299, approval records: record kept changing)", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ApprovalBookRacingStore store;
    store.storedFirst = c.storedFirst;
    store.vanishing = c.vanishing;
    std::vector<std::string> lines;
    SyncSession session;
    session.keyStore = &store;
    session.log = [&](const std::string& line) { lines.push_back(line); };
    // The nullopt says that no stored book was read before, which sends the write through create.
    // Tests that update an existing book pass the loaded copy here.
    auto stored = keyAnswer(storeApprovals(session, mine.entries, std::nullopt, name));
    EXPECT_EQ(lines, c.lines);
    if (c.failure.empty()) {
      ASSERT_TRUE(stored) << stored.error().description();
      EXPECT_EQ(stored->record, mine);
      EXPECT_EQ(stored->raw, *c.storedFirst);
      continue;
    }
    ASSERT_FALSE(stored);
    EXPECT_EQ(stored.error().what + " (" + stored.error().why + ")" + stored.error().tail, c.failure);
    // The vanishing case has no stored copy to compare, so it skips this check.
    if (c.storedFirst) {
      EXPECT_EQ(keyAnswer(store.inner.read(name)).value, *c.storedFirst);  // never overwritten
    }
  }
}

}  // namespace halvo
