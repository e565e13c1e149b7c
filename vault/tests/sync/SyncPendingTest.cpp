/*
 * Drives the pending-record functions against an in-memory key store and the flight gate on a
 * manually stepped run loop. The first half checks how stored JSON decodes and how a record is
 * opened, advanced, cleared and refused, comparing raw stored bytes and exact log lines. The
 * second half adds coroutine bodies that stay suspended until a test answers them, so joins,
 * refusals and cancellation happen in a fixed order. Those tests spawn work, drain the loop,
 * answer a held completion and drain again before they look at results. Both halves share one
 * store, one record name and one list of log lines, all rebuilt for each test.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/Clock.hpp"
#include "platform/RunLoop.hpp"
#include "vault/InMemoryKeyStore.hpp"
#include "vault/sync/SyncFlightGate.hpp"
#include "vault/sync/SyncPending.hpp"
#include "vault/tests/KeyStoreAnswer.hpp"

namespace halvo {
namespace {

// A record with a check: an empty op id is refused.
struct ClaimRecord {
  // The expected log lines carry this label even where the call passes another step text, such as
  // "store token claim" giving "pending token claim changed elsewhere". Changing it breaks those
  // string comparisons.
  static constexpr std::string_view kindLabel = "token claim";
  std::string op;
  std::int64_t step = 0;

  // nlohmann::json keeps object keys sorted, so op comes before step whatever the order here.
  // dump() leaves slashes alone, so the escaped slashes expected of encodePending do not come from
  // this method. This never returns nullopt, but dump() throws if op is not valid UTF-8.
  std::optional<std::string> recordJSON() const { return nlohmann::json{{"op", op}, {"step", step}}.dump(); }
  static std::optional<ClaimRecord> fromRecordJSON(std::string_view text) {
    // With exceptions off, malformed text gives a discarded value, which is not an object, so "not
    // json" and "[1,2]" both fail the check below.
    auto json = nlohmann::json::parse(text, nullptr, false);
    // Presence and type are tested before the values are taken, because get() throws on a type
    // mismatch and operator[] on a mutable object would insert a missing key. Extra keys are
    // ignored; a step of 1.5 is turned down.
    if (!json.is_object() || !json.contains("op") || !json["op"].is_string() || !json.contains("step") ||
        !json["step"].is_number_integer())
      return std::nullopt;
    // An empty op gets through here, since only the shape is judged. problem() turns it down
    // later, which is why the table below expects "invalid" for an empty op but "undecodable" for
    // a missing step.
    return ClaimRecord{json["op"].get<std::string>(), json["step"].get<std::int64_t>()};
  }
  // The returned text becomes part of the damage text: "op id length 0" shows up as "invalid op id
  // length 0". nullopt means the record is sound.
  std::optional<std::string> problem() const {
    if (op.empty()) return "op id length 0";
    return std::nullopt;
  }
  bool operator==(const ClaimRecord&) const = default;
};

Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Lets another writer act between a read and a write, or makes creates report a
// conflict with nothing there (the item vanishing again).
struct RacingKeyStore final : CodesKeyStore {
  // Tests use inner directly to plant or inspect items, which bypasses the hooks and leaves the
  // reads count alone.
  InMemoryKeyStore inner;
  std::function<void()> beforeCreate;
  bool vanishing = false;
  int reads = 0;
  Task<KeyStoreResult<Bytes>> read(const KeyStoreName& n) override {
    ++reads;
    return inner.read(n);
  }
  Task<KeyStoreWriteResult> write(ByteView b, const KeyStoreName& n) override { return inner.write(b, n); }
  Task<KeyStoreWriteResult> deleteItem(const KeyStoreName& n) override { return inner.deleteItem(n); }
  Task<KeyStoreResult<KeyStoreItems>> list(KeyStoreName::Kind k) override { return inner.list(k); }
  Task<KeyStoreCASResult> create(ByteView b, const KeyStoreName& n) override {
    // Comes before the hook and stores nothing, so a following read still finds no item and the
    // opener goes round again.
    if (vanishing) return keyAnswerReady(KeyStoreCASResult::conflict(std::nullopt));
    // The hook is emptied before it runs, so it fires for one create only and cannot re-enter
    // itself. Whatever it puts in inner is already there when the real create below is tried,
    // which then conflicts.
    if (beforeCreate) std::exchange(beforeCreate, {})();
    return inner.create(b, n);
  }
  Task<KeyStoreCASResult> replace(ByteView b, const KeyStoreName& n, ByteView e) override { return inner.replace(b, n, e); }
  Task<KeyStoreCASResult> deleteIf(const KeyStoreName& n, ByteView e) override { return inner.deleteIf(n, e); }
};

struct SyncPendingTest : ::testing::Test {
  // Declared ahead of context because members are initialised in declaration order and context is
  // built from it.
  RacingKeyStore store;
  std::vector<std::string> lines;
  SyncPendingContext context{store, [this](const std::string& l) { lines.push_back(l); }};
  // The slot is spelled with a hyphen, unlike the label in the log lines. damagedCopyName builds
  // on the slot, so the copy of this record lives under another name and does not overwrite it.
  KeyStoreName name{KeyStoreName::Kind::pendingRequest, "a@example.com", Bytes(16, 1), Bytes(16, 2), std::nullopt,
                    std::string("token-claim")};

  // Only for records that pass problem(): encodePending returns an empty optional for an unsound
  // one, and it is dereferenced here unchecked.
  Bytes envelope(const ClaimRecord& r, std::uint64_t rev) { return *encodePending(r, rev); }
  // op matters only when nothing is stored yet; otherwise the stored record comes back and the
  // lambda's record is not used. A failure is recorded with EXPECT, as ASSERT cannot be used in a
  // function that returns a value, and the caller gets a default value to carry on with.
  SyncPending<ClaimRecord> open(const std::string& op = "op-1") {
    auto opened = keyAnswer(openPending<ClaimRecord>(context, name, "token claim", [&] { return ClaimRecord{op, 0}; }));
    EXPECT_TRUE(opened) << (opened ? "" : opened.error().description());
    return opened ? *opened : SyncPending<ClaimRecord>{};
  }
};

// The rows also fix the order of the checks. {"v":9} has no record yet reads as a newer version,
// so the version is judged before the record. A missing or null rev counts as 0, while a negative
// one makes the whole item undecodable. A bare record goes through the same soundness check as an
// enveloped one.
TEST(SyncRecordCodingVerdicts, EachStoredShapeReadsAsItsVerdict) {
  using C = SyncStoredRead<ClaimRecord>::Case;
  using D = SyncRecordDamage::Case;
  // rev is compared only for found rows. damage is dereferenced for the others, so a new damaged
  // row must fill it in.
  struct Row {
    std::string stored;
    C kind;
    std::uint64_t rev;
    std::optional<D> damage;
    std::string damageText;
  } rows[] = {
      {R"({"record":{"op":"x","step":1},"rev":7,"v":1})", C::found, 7, std::nullopt, ""},
      {R"({"record":{"op":"x","step":1},"v":1})", C::found, 0, std::nullopt, ""},
      {R"({"record":{"op":"x","step":1},"rev":null,"v":1})", C::found, 0, std::nullopt, ""},
      {R"({"record":{"op":"a\/b","step":1},"rev":2,"v":1})", C::found, 2, std::nullopt, ""},
      {R"({"op":"x","step":1})", C::found, 0, std::nullopt, ""},  // a record written before the envelope
      {R"({"record":{"op":"x","step":1},"rev":1,"v":"1"})", C::damaged, 0, D::undecodable, "undecodable"},
      {R"({"record":{"op":"x","step":1},"rev":1,"v":2})", C::damaged, 0, D::newerVersion,
       "written by a newer Halvo (version 2)"},
      {R"({"v":9})", C::damaged, 0, D::newerVersion, "written by a newer Halvo (version 9)"},
      {R"({"record":{"op":"x","step":1},"v":0})", C::damaged, 0, D::undecodable, "undecodable"},
      {R"({"record":{"op":"x","step":1},"rev":-1,"v":1})", C::damaged, 0, D::undecodable, "undecodable"},
      {R"({"record":{"op":"x"},"v":1})", C::damaged, 0, D::undecodable, "undecodable"},
      {R"({"record":{"op":"","step":1},"v":1})", C::damaged, 0, D::invalid, "invalid op id length 0"},
      {R"({"op":"","step":1})", C::damaged, 0, D::invalid, "invalid op id length 0"},
      {R"({"op":"x"})", C::damaged, 0, D::undecodable, "undecodable"},
      {"not json", C::damaged, 0, D::undecodable, "undecodable"},
      {"[1,2]", C::damaged, 0, D::undecodable, "undecodable"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.stored);
    auto read = decodePending<ClaimRecord>(text(row.stored));
    EXPECT_EQ(read.kind, row.kind);
    if (row.kind == C::found) {
      EXPECT_EQ(read.pending->rev, row.rev);
      // raw must be the stored bytes as they were, not a re-encoding. The rows without a rev would
      // come out different if written again, and a later compare-and-swap against such bytes would
      // not match the store.
      EXPECT_EQ(read.pending->raw, text(row.stored));
    } else {
      EXPECT_EQ(read.damage->kind, *row.damage);
      EXPECT_EQ(read.damage->text(), row.damageText);
    }
  }
  // Written with sorted keys and nothing else.
  EXPECT_EQ(*encodePending(ClaimRecord{"x", 1}, 3), text(R"({"record":{"op":"x","step":1},"rev":3,"v":1})"));
  // Slashes inside texts go out escaped and read back the same.
  auto slashed = *encodePending(ClaimRecord{"a/b/", 1}, 0);
  // In JSON "\/" is just another spelling of "/", so the decoder gives back "a/b/" without any
  // unescaping step of its own.
  EXPECT_EQ(slashed, text(R"({"record":{"op":"a\/b\/","step":1},"rev":0,"v":1})"));
  EXPECT_EQ(decodePending<ClaimRecord>(slashed).pending->record, (ClaimRecord{"a/b/", 1}));
  // The soundness check applies to writing as well as reading: an unsound record yields no bytes
  // at all.
  EXPECT_FALSE(encodePending(ClaimRecord{"", 1}, 0));
}

// An existing slot gets the prefix "damaged-"; a name without a slot falls back to
// "damaged-record", so the copy has a slot in either case.
TEST(SyncRecordCodingVerdicts, TheDamagedCopyName) {
  KeyStoreName withSlot{KeyStoreName::Kind::pendingJoin, "a", Bytes(16, 1), Bytes(16, 0), std::nullopt,
                        std::string("enroll")};
  EXPECT_EQ(damagedCopyName(withSlot).slot, "damaged-enroll");
  withSlot.slot.reset();
  EXPECT_EQ(damagedCopyName(withSlot).slot, "damaged-record");
}

TEST_F(SyncPendingTest, OpenCreatesAtRevZeroThenResumesTheSameBytes) {
  auto first = open("op-1");
  EXPECT_EQ(first.rev, 0u);
  EXPECT_EQ(first.raw, keyAnswer(store.inner.read(name)).value);
  // This call offers a different op id, so equality with the first result shows that the stored
  // record won and nothing was rewritten. Neither creating nor resuming logs a line.
  auto again = open("op-other");
  EXPECT_EQ(again, first);  // resumed: the same op id, not a new one
  EXPECT_TRUE(lines.empty());
}

// The opener reads nothing, then its create runs the hook, which plants the winner, and so
// conflicts. It must return the winner's op id and exact bytes: had it kept "op-loser", two op ids
// would be in use for one record.
TEST_F(SyncPendingTest, TheOpenerThatLosesTheRaceResumesTheWinnersRecord) {
  const Bytes winner = envelope(ClaimRecord{"op-winner", 0}, 0);
  store.beforeCreate = [&] { store.inner.put(name, winner); };
  auto opened = open("op-loser");
  EXPECT_EQ(opened.record.op, "op-winner");
  EXPECT_EQ(opened.raw, winner);
  EXPECT_EQ(lines, std::vector<std::string>{"Halvo Codes: pending token claim created elsewhere first, resuming it"});
}

// Each round reads nothing and then gets a conflict that carries no bytes, so there is no winner
// to resume and the only way on is to read again. The limit of three reads keeps this from looping
// for ever.
TEST_F(SyncPendingTest, AnItemThatKeepsVanishingGivesUpAfterThreeReads) {
  store.vanishing = true;
  auto opened = keyAnswer(openPending<ClaimRecord>(context, name, "token claim", [] { return ClaimRecord{"op", 0}; }));
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().why, "OSStatus -25299, token claim: record kept changing");
  EXPECT_EQ(store.reads, 3);
}

TEST_F(SyncPendingTest, DamagedOrRefusedRecordsAreNeverWrittenOrSent) {
  // A damaged stored record: the failure, its log line, the bytes untouched, make never called.
  for (auto [stored, action, tail] : {std::tuple{std::string(R"({"record":{},"v":2})"), SyncAction::update,
                                                 std::string(", nothing sent")},
                                      std::tuple{std::string("garbage"), SyncAction::startAgain,
                                                 std::string(", nothing sent, kept as is")}}) {
    // put replaces what the previous round left, and the log is cleared so that the check below
    // proves exactly one line per round.
    store.inner.put(name, text(stored));
    lines.clear();
    bool made = false;
    auto opened = keyAnswer(openPending<ClaimRecord>(context, name, "token claim", [&] {
      made = true;
      return ClaimRecord{"op", 0};
    }));
    ASSERT_FALSE(opened);
    // make stays uncalled because a damaged item is not the same as no item. Creating a record
    // here would bring in a new op id while the old bytes may still matter.
    EXPECT_FALSE(made);
    EXPECT_EQ(opened.error().row, 65);
    // The two cases differ in what the user can do. {"record":{},"v":2} comes from a newer
    // version, so the action is to update; garbage cannot be read at all, so the action is to
    // start again.
    EXPECT_EQ(opened.error().action, action);
    EXPECT_EQ(opened.error().tail, tail);
    EXPECT_EQ(opened.error().pendingKind, "token claim");
    EXPECT_EQ(lines, std::vector<std::string>{opened.error().logLine()});
    EXPECT_EQ(keyAnswer(store.inner.read(name)).value, text(stored));
  }
  // A new record that fails its check is not stored.
  keyAnswer(store.inner.deleteItem(name));
  // The item was deleted just before, since the garbage from the loop would otherwise stop the
  // call before it reached make. The empty op id then fails the check, and the store must still be
  // empty afterwards.
  auto refused = keyAnswer(openPending<ClaimRecord>(context, name, "token claim", [] { return ClaimRecord{"", 0}; }));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().why, "OSStatus -50, token claim");
  EXPECT_EQ(keyAnswer(store.inner.read(name)).kind, KeyStoreResult<Bytes>::Case::notFound);
  // A locked key store.
  store.inner.setMode(InMemoryKeyStore::Mode::locked());
  // The locked mode stays on the store, so this case comes last in the test.
  auto locked = keyAnswer(openPending<ClaimRecord>(context, name, "token claim", [] { return ClaimRecord{"op", 0}; }));
  ASSERT_FALSE(locked);
  EXPECT_EQ(locked.error(), SyncFailure::keychainLocked("token claim"));
}

// storePending answers on two levels. The outer result is a failure when the write could not be
// tried or was refused; the inner optional is empty when the call went well but another writer had
// already moved the record on. Callers have to test both before using the new record.
TEST_F(SyncPendingTest, StoreAdvancesByOneAndAStaleWriterWritesNothing) {
  auto first = open();
  auto stored = keyAnswer(storePending(context, first, ClaimRecord{"op-1", 1}, name, "store token claim"));
  ASSERT_TRUE(stored && *stored);
  EXPECT_EQ((*stored)->rev, 1u);
  EXPECT_EQ(keyAnswer(store.inner.read(name)).value, (*stored)->raw);

  // first still stands at rev 0 while the store holds rev 1, so step 9 is dropped and the stored
  // bytes stay. The rev 0 in the log line below is the stale writer's, not the stored one.
  auto stale = keyAnswer(storePending(context, first, ClaimRecord{"op-1", 9}, name, "store token claim"));
  ASSERT_TRUE(stale);
  EXPECT_FALSE(*stale);
  EXPECT_EQ(keyAnswer(store.inner.read(name)).value, (*stored)->raw);
  EXPECT_EQ(lines.back(), "Halvo Codes: pending token claim changed elsewhere (rev 0), resuming the stored one");

  auto top = **stored;
  // One more than the largest rev would wrap to 0, the rev of a newly created record, so the write
  // is refused. top keeps the current raw bytes, so the refusal is due to the rev and not to a
  // stale copy.
  top.rev = std::numeric_limits<std::uint64_t>::max();
  auto overflow = keyAnswer(storePending(context, top, ClaimRecord{"op-1", 2}, name, "store token claim"));
  ASSERT_FALSE(overflow);
  EXPECT_EQ(overflow.error().why, "OSStatus -50, store token claim");
  auto unsound = keyAnswer(storePending(context, **stored, ClaimRecord{"", 2}, name, "store token claim"));
  ASSERT_FALSE(unsound);
  EXPECT_EQ(unsound.error().why, "OSStatus -50, store token claim");
}

// Clearing counts as success in all three situations: a newer record is left in place with a log
// line, the matching record is deleted, and an item already gone is passed over without a line. A
// caller may therefore repeat a clear.
TEST_F(SyncPendingTest, ClearLeavesANewerRecordAndIgnoresAGoneOne) {
  auto first = open();
  auto newer = keyAnswer(storePending(context, first, ClaimRecord{"op-1", 1}, name, "store token claim"));
  ASSERT_TRUE(newer && *newer);
  lines.clear();
  ASSERT_TRUE(keyAnswer(clearPending(context, first, name, "clear token claim")));
  EXPECT_EQ(keyAnswer(store.inner.read(name)).value, (*newer)->raw);
  EXPECT_EQ(lines, std::vector<std::string>{"Halvo Codes: pending token claim not cleared (another flight owns it now)"});

  ASSERT_TRUE(keyAnswer(clearPending(context, **newer, name, "clear token claim")));
  EXPECT_EQ(keyAnswer(store.inner.read(name)).kind, KeyStoreResult<Bytes>::Case::notFound);
  lines.clear();
  ASSERT_TRUE(keyAnswer(clearPending(context, **newer, name, "clear token claim")));
  EXPECT_TRUE(lines.empty());
}

// ---- flights and starting again

struct SyncFlightTest : SyncPendingTest {
  // Time moves only when a test calls advance, so the one-second sleep costs no real time. loop is
  // built from clock and must follow it.
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  SyncFlightGate gate;
  int bodies = 0;
  // Completions in the order their bodies started, so held[1] belongs to the second body unless
  // the vector was cleared in between. Calling one gives its body a result; destroying it
  // unanswered ends the waiting task without one.
  std::vector<platform::Completion<platform::Result<int, SyncFailure>>> held;

  // A body that waits until the test answers it.
  static platform::Task<platform::Result<int, SyncFailure>> heldBody(SyncFlightTest& t) {
    // Counted when the body first runs, not when heldBody is called. Joining callers also build a
    // task, and the tests rely on that task never adding to the count.
    ++t.bodies;
    // The stop token is ignored, so this function never answers on cancellation by itself; the
    // completion is in the test's hands once it is in held.
    auto start = [&t](platform::Completion<platform::Result<int, SyncFailure>> done, std::stop_token) {
      t.held.push_back(std::move(done));
    };
    auto r = co_await platform::awaitCompletion<platform::Result<int, SyncFailure>>(std::move(start));
    co_return r;
  }
  static platform::Task<platform::Result<std::string, SyncFailure>> otherBody() { co_return std::string("other"); }
  // A body that waits a second, or fails as soon as its task is cancelled.
  static platform::Task<platform::Result<int, SyncFailure>> sleepy(SyncFlightTest& t) {
    ++t.bodies;
    const bool slept = co_await platform::sleepFor(t.loop, std::chrono::seconds(1));
    // A cancelled sleep ends as a failure instead of 42, which lets a test tell a cancelled flight
    // from one that ran to its end.
    if (!slept) co_return std::unexpected(SyncFailure::offline(-999));
    co_return 42;
  }

  template <class T>
  void spawnRun(std::string step, platform::Task<platform::Result<T, SyncFailure>> body,
                std::optional<platform::Result<T, SyncFailure>>& out) {
    // All runs use the fixture's one name, so they meet in the gate, and the step text and T
    // decide whether a caller joins or is refused. out is captured by reference and must outlive
    // the loop's work; while it is empty, the caller has heard nothing.
    platform::spawn(loop, gate.run<T>(name, std::move(step), std::move(body)), [&out](auto r) { out = std::move(r); });
  }
  // fresh is the record to put in place of the damaged one; nullopt only sets the damaged one
  // aside. One drain is enough even while another flight is held, since a refusal does not wait
  // for that flight.
  platform::Result<std::monostate, SyncFailure> restart(std::optional<ClaimRecord> fresh) {
    std::optional<platform::Result<std::monostate, SyncFailure>> out;
    platform::spawn(loop, restartPending<ClaimRecord>(gate, context, name, "restart token claim", std::move(fresh)),
                    [&out](auto r) { out = std::move(r); });
    loop.runUntilIdle();
    EXPECT_TRUE(out);
    return out.value_or(std::unexpected(SyncFailure{}));
  }
};

TEST_F(SyncFlightTest, ASameStepCallerJoinsAndTheBodyRunsOnce) {
  std::optional<platform::Result<int, SyncFailure>> a, b;
  spawnRun<int>("accept r1", heldBody(*this), a);
  spawnRun<int>("accept r1", heldBody(*this), b);
  loop.runUntilIdle();
  EXPECT_EQ(bodies, 1);
  EXPECT_EQ(gate.joins(), 1);
  ASSERT_EQ(held.size(), 1u);
  // Only one completion exists for two callers, so this single answer has to reach both.
  held[0](platform::Result<int, SyncFailure>(std::unexpected(SyncFailure::offline(-1009))));
  loop.runUntilIdle();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(*a, *b);  // the joiner gets the flight's failure as its own
  EXPECT_FALSE(gate.isRunning(name));

  // The next caller starts a flight of its own.
  std::optional<platform::Result<int, SyncFailure>> c;
  spawnRun<int>("accept r1", heldBody(*this), c);
  loop.runUntilIdle();
  EXPECT_EQ(bodies, 2);
  held[1](platform::Result<int, SyncFailure>(5));
  loop.runUntilIdle();
  ASSERT_TRUE(c && *c);
  EXPECT_EQ(**c, 5);
}

// The name stays in flight until the caller that started it has its value: a call that comes
// after the body ended, before then, joins and gets the same value.
TEST_F(SyncFlightTest, ACallerBetweenTheBodysEndAndItsOwnersValueJoins) {
  std::optional<platform::Result<int, SyncFailure>> first, late;
  spawnRun<int>("accept r1", heldBody(*this), first);
  loop.runUntilIdle();
  ASSERT_EQ(held.size(), 1u);
  // Answering only queues the body's wake-up; the body itself goes on in the next drain. That gap
  // is what lets the late caller be placed behind it.
  held[0](platform::Result<int, SyncFailure>(7));
  // Queued right behind the body's wake-up: it runs once the body has ended, before the
  // first caller is woken with the value.
  spawnRun<int>("accept r1", heldBody(*this), late);
  loop.runUntilIdle();
  // If the name were freed as soon as the body ended, the late caller would start a second body:
  // the count would be 2 and late would stay empty, as nobody answers held[1].
  EXPECT_EQ(bodies, 1) << "the step ran again";
  EXPECT_EQ(gate.joins(), 1);
  ASSERT_TRUE(first && late);
  EXPECT_EQ(*first, 7);
  EXPECT_EQ(*late, 7);
  EXPECT_FALSE(gate.isRunning(name));
}

// The flight is a task of its own: the caller that started it going away stops nobody else's result.
TEST_F(SyncFlightTest, CancellingTheCallerThatStartedAFlightDoesNotCancelItForTheOthers) {
  std::optional<platform::Result<int, SyncFailure>> first, joined;
  // Spawned directly instead of through spawnRun because the test needs the stop source that spawn
  // returns.
  std::stop_source stop = platform::spawn(loop, gate.run<int>(name, "accept r1", sleepy(*this)),
                                          [&first](auto r) { first = std::move(r); });
  spawnRun<int>("accept r1", sleepy(*this), joined);
  loop.runUntilIdle();
  // Requested after a drain, so the body is already asleep and the second caller has joined. Were
  // the body tied to its first caller, it would wake here with the -999 failure and the joiner
  // would get that instead of 42.
  stop.request_stop();
  loop.runUntilIdle();
  clock.advance(std::chrono::seconds(1));
  loop.runUntilIdle();
  EXPECT_EQ(bodies, 1);
  ASSERT_TRUE(joined);
  EXPECT_EQ(*joined, 42);
  EXPECT_FALSE(gate.isRunning(name));
}

// A flight's name stays while its body runs and leaves once its outcome is in; a body
// whose task goes without an outcome takes its callers along and frees the name, so the
// next call runs the step again instead of waiting on nothing for good.
TEST_F(SyncFlightTest, AFlightWhoseTaskGoesWithoutAnOutcomeFreesItsName) {
  std::optional<platform::Result<int, SyncFailure>> first, joined;
  spawnRun<int>("accept r1", heldBody(*this), first);
  spawnRun<int>("accept r1", heldBody(*this), joined);
  loop.runUntilIdle();
  ASSERT_EQ(held.size(), 1u);
  EXPECT_TRUE(gate.isRunning(name));
  held.clear();  // the body's wake-up can no longer come: its task goes
  loop.runUntilIdle();
  EXPECT_FALSE(first || joined) << "a caller heard an outcome that never came";
  EXPECT_FALSE(gate.isRunning(name));
  std::optional<platform::Result<int, SyncFailure>> again;
  spawnRun<int>("accept r1", heldBody(*this), again);
  loop.runUntilIdle();
  // One again, because the vector was emptied above: index 0 now belongs to the second body, while
  // bodies, which is never reset, is 2.
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(bodies, 2);
  held[0](platform::Result<int, SyncFailure>(3));
  loop.runUntilIdle();
  ASSERT_TRUE(again && *again);
  EXPECT_EQ(**again, 3);
  EXPECT_FALSE(gate.isRunning(name));
}

TEST_F(SyncFlightTest, AnotherStepOrResultKindOnABusyRecordIsRefusedBusy) {
  std::optional<platform::Result<int, SyncFailure>> accept, deny, otherRequest;
  std::optional<platform::Result<std::string, SyncFailure>> otherKind;
  // Drained on its own first, so that this flight holds the name before the other three callers
  // arrive.
  spawnRun<int>("accept r1", heldBody(*this), accept);
  loop.runUntilIdle();
  // A deny during an accept of the same record never receives the accept's result.
  spawnRun<int>("deny r1", heldBody(*this), deny);
  spawnRun<int>("accept r2", heldBody(*this), otherRequest);
  // Same step text but a string result: matching steps are not enough to join, since the running
  // flight has only an int to give.
  spawnRun<std::string>("accept r1", otherBody(), otherKind);
  loop.runUntilIdle();
  EXPECT_EQ(bodies, 1);
  EXPECT_EQ(gate.joins(), 0);
  for (const SyncFailure* f : {&deny->error(), &otherRequest->error(), &otherKind->error()}) {
    EXPECT_EQ(f->row, 68);
    // run takes no label, so the message names the kind of the key store name, "pending-request".
    // The start and restart tests below expect "token claim" in the same place.
    EXPECT_EQ(f->logLine(), "Halvo Codes: pending pending-request busy (a flight is running), start again refused");
  }
  held[0](platform::Result<int, SyncFailure>(1));
  loop.runUntilIdle();
  ASSERT_TRUE(accept && *accept);
  EXPECT_EQ(**accept, 1);
}

TEST_F(SyncFlightTest, AFreshStartIsRefusedBesideAnyFlightOfItsNameAndRunsOtherwise) {
  std::vector<std::string> logged;
  auto log = [&logged](const std::string& l) { logged.push_back(l); };
  std::optional<platform::Result<int, SyncFailure>> resumed, started;
  spawnRun<int>("accept r1", heldBody(*this), resumed);
  loop.runUntilIdle();
  // Even the same step: a fresh start never joins a running one.
  platform::spawn(loop, gate.start<int>("token claim", name, "accept r1", heldBody(*this), log),
                  [&](auto r) { started = std::move(r); });
  loop.runUntilIdle();
  ASSERT_TRUE(started);
  ASSERT_FALSE(*started);
  EXPECT_EQ(started->error(), SyncFailure::flightBusy("token claim"));
  EXPECT_EQ(logged, std::vector<std::string>{"Halvo Codes: pending token claim busy (a flight is running), start again refused"});
  EXPECT_EQ(gate.joins(), 0);
  held[0](platform::Result<int, SyncFailure>(1));
  loop.runUntilIdle();

  // Emptied so that the check further down can only see the outcome of the second start.
  started.reset();
  platform::spawn(loop, gate.start<int>("token claim", name, "accept r1", heldBody(*this), log),
                  [&](auto r) { started = std::move(r); });
  loop.runUntilIdle();
  // Two, not three: the refused start never ran its body, so the only addition is the one that
  // began after the first flight had left the name.
  ASSERT_EQ(held.size(), 2u);
  held[1](platform::Result<int, SyncFailure>(7));
  loop.runUntilIdle();
  ASSERT_TRUE(started && *started);
  EXPECT_EQ(**started, 7);
}

// The planted record parses but has an empty op id, so it counts as damaged. Its replacement
// begins at rev 0 instead of continuing from the old rev 4, and the damaged bytes are kept
// unchanged under the copy's name.
TEST_F(SyncFlightTest, StartAgainKeepsTheDamagedCopyAndReplacesOnlyDamage) {
  const Bytes damaged = text(R"({"record":{"op":"","step":3},"rev":4,"v":1})");
  store.inner.put(name, damaged);
  ASSERT_TRUE(restart(ClaimRecord{"op-new", 0}));
  EXPECT_EQ(keyAnswer(store.inner.read(damagedCopyName(name))).value, damaged);
  auto now = keyAnswer(readPending<ClaimRecord>(context, name, "token claim"));
  ASSERT_TRUE(now && now->pending);
  EXPECT_EQ(now->pending->record.op, "op-new");
  EXPECT_EQ(now->pending->rev, 0u);
  EXPECT_EQ(lines.back(), "Halvo Codes: pending token claim restarted (invalid op id length 0), damaged copy kept");

  // A sound record is never replaced.
  auto sound = restart(ClaimRecord{"op-newer", 0});
  // The previous restart left a sound "op-new" in the store, so this one is refused even though it
  // brings a fresh record.
  ASSERT_FALSE(sound);
  EXPECT_EQ(sound.error().why, "OSStatus -25299, restart token claim: record is not damaged");

  // Without a fresh record the damaged one is set aside.
  store.inner.put(name, text("garbage"));
  ASSERT_TRUE(restart(std::nullopt));
  EXPECT_EQ(keyAnswer(store.inner.read(name)).kind, KeyStoreResult<Bytes>::Case::notFound);
  // There is one copy per name: the garbage has replaced the damaged bytes kept earlier in this
  // test.
  EXPECT_EQ(keyAnswer(store.inner.read(damagedCopyName(name))).value, text("garbage"));
  EXPECT_EQ(lines.back(),
            "Halvo Codes: pending token claim set aside (undecodable), damaged copy kept, the step starts from the "
            "beginning");
  // Nothing stored and a fresh record: it is created.
  ASSERT_TRUE(restart(ClaimRecord{"op-3", 0}));
  EXPECT_EQ(keyAnswer(readPending<ClaimRecord>(context, name, "token claim"))->pending->record.op, "op-3");
}

// A record kept from before the envelope reads well: starting it again is refused and
// neither it nor a damaged copy changes.
TEST_F(SyncFlightTest, StartAgainRefusesARecordStoredWithoutItsEnvelope) {
  // Valid without "record", "rev" or "v", so it reads as found at rev 0. Treating the missing
  // envelope as damage would throw away op id "op-old" and the progress at step 2.
  const Bytes bare = text(R"({"op":"op-old","step":2})");
  store.inner.put(name, bare);
  auto refused = restart(ClaimRecord{"op-new", 0});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), SyncFailure::keychainRefused("restart token claim: record is not damaged", -25299));
  EXPECT_EQ(keyAnswer(store.inner.read(name)).value, bare);
  EXPECT_EQ(keyAnswer(store.inner.read(damagedCopyName(name))).kind, KeyStoreResult<Bytes>::Case::notFound);
  auto read = keyAnswer(readPending<ClaimRecord>(context, name, "token claim"));
  ASSERT_TRUE(read && read->pending);
  EXPECT_EQ(read->pending->record, (ClaimRecord{"op-old", 2}));
  EXPECT_EQ(read->pending->rev, 0u);
}

TEST_F(SyncFlightTest, StartAgainWhileTheFlightRunsIsRefusedAndChangesNothing) {
  store.inner.put(name, text("garbage"));
  std::optional<platform::Result<int, SyncFailure>> running;
  spawnRun<int>("claim", heldBody(*this), running);
  loop.runUntilIdle();
  // The restart goes through the same gate and name, so it is refused before it touches the store:
  // the garbage is still there and no copy was made, although the item really is damaged.
  auto refused = restart(ClaimRecord{"op-new", 0});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), SyncFailure::flightBusy("token claim"));
  EXPECT_EQ(lines.back(), "Halvo Codes: pending token claim busy (a flight is running), start again refused");
  EXPECT_EQ(keyAnswer(store.inner.read(name)).value, text("garbage"));
  EXPECT_EQ(keyAnswer(store.inner.read(damagedCopyName(name))).kind, KeyStoreResult<Bytes>::Case::notFound);
  // Lets the held body finish before the fixture is torn down.
  held[0](platform::Result<int, SyncFailure>(0));
  loop.runUntilIdle();
}

}  // namespace
}  // namespace halvo
