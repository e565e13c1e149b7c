/*
 * Writes the JSON text of push bodies by hand and compares it byte for byte with what
 * buildPushBodies returns. Two helpers make ops from fixed bytes, so the expected text can stand
 * as literals with a known length. The tests cover how ops are split by the byte and count limits,
 * how two ops compare, and which ops are refused with which error.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vault/VaultStore.hpp"

using namespace halvo;

namespace {

VaultPushOp liveOp(std::uint64_t baseRevision = 1) {
  VaultPushOp op;
  op.itemId = Bytes(16, 0x11);
  op.baseRevision = baseRevision;
  op.blob = Bytes(4, 0x22);
  return op;
}

// The device id size and the delete time come from the caller so a test can spoil one at a time.
// The trash time stays absent.
VaultPushOp deleteOp(std::size_t deviceIdBytes, std::int64_t deletedAt) {
  auto op = liveOp();
  op.state = VaultRowState::tombstone;
  op.deleteAuth = VaultPushOp::DeleteAuth{Bytes(deviceIdBytes, 0x33), 2, std::nullopt, deletedAt, Bytes(64, 0x44)};
  return op;
}

// liveOp(revision)'s text: 83 bytes for a one-digit revision.
std::string liveOpText(int revision) {
  return R"({"itemId":"EREREREREREREREREREREQ","baseRevision":)" + std::to_string(revision) +
         R"(,"state":"live","blob":"IiIiIg"})";
}

// Indexes are positions in the ops list, and the op at index i is expected to carry revision i +
// 1, so {0, 1} gives revisions 1 and 2 with one comma between them.
VaultPushBody body(const std::string& opening, const std::vector<std::size_t>& indexes) {
  std::string text = opening;
  for (std::size_t i = 0; i < indexes.size(); ++i) text += (i ? "," : "") + liveOpText(static_cast<int>(indexes[i]) + 1);
  text += "]}";
  return {Bytes(text.begin(), text.end()), indexes};
}

}  // namespace

TEST(VaultPushBody, OpsArePackedIntoAsFewBodiesAsTheLimitsAllow) {
  const std::vector<VaultPushOp> ops = {liveOp(1), liveOp(2), liveOp(3)};
  const std::string plain = R"({"ops":[)", bulk = R"({"bulkConfirmed":true,"ops":[)";
  // The plain opening takes 8 bytes, each op 83, a comma 1 and the closing 2, so two ops need 177.
  // At 176 each op gets its own body, and so it does at 10, though a one-op body takes 93.
  const struct {
    const char* what;
    bool bulkConfirmed;
    std::size_t maxBytes, maxOps;
    std::vector<VaultPushBody> bodies;
  } cases[] = {
      {"all fit", false, 491520, 100, {body(plain, {0, 1, 2})}},
      {"bulk opening", true, 491520, 100, {body(bulk, {0, 1, 2})}},
      {"two ops are exactly the byte limit", false, 8 + 83 + 1 + 83 + 2, 100, {body(plain, {0, 1}), body(plain, {2})}},
      {"one byte below two ops", false, 8 + 83 + 1 + 83 + 2 - 1, 100,
       {body(plain, {0}), body(plain, {1}), body(plain, {2})}},
      {"an op larger than the limit goes alone", false, 10, 100,
       {body(plain, {0}), body(plain, {1}), body(plain, {2})}},
      {"op count limit", false, 491520, 2, {body(plain, {0, 1}), body(plain, {2})}},
  };
  for (const auto& c : cases) {
    const auto built = buildPushBodies(ops, c.bulkConfirmed, c.maxBytes, c.maxOps);
    ASSERT_TRUE(built) << c.what;
    EXPECT_EQ(*built, c.bodies) << c.what;
  }
  // No ops must give an empty list, not one body with an empty ops array, even with the bulk flag
  // set.
  const auto none = buildPushBodies({}, true, 491520, 100);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

TEST(VaultPushBody, OpsCompareFieldByField) {
  const auto a = deleteOp(16, 5);
  auto trashed = a;
  trashed.deleteAuth->trashedAt = 0;  // an absent trash time is not a time of 0
  auto reason = a;
  reason.deleteAuth->reason = 3;
  auto revision = a;
  revision.baseRevision = 2;
  EXPECT_EQ(a, deleteOp(16, 5));
  for (const auto& other : {trashed, reason, revision, liveOp()}) EXPECT_NE(a, other);
}

TEST(VaultPushBody, AnOpTheBodyCannotCarryIsRefusedWithWhatIsWrong) {
  constexpr std::uint64_t twoTo53 = 9007199254740992ULL;
  auto shortId = liveOp();
  shortId.itemId.pop_back();
  // A time error holds its value unsigned, so -1 is kept as 2^64 - 1 and the description must read
  // it back as signed.
  const struct {
    VaultPushOp op;
    VaultPushOpError error;
    const char* description;
  } cases[] = {
      {shortId, {VaultPushOpError::Kind::itemIdSize}, "op item id"},
      {liveOp(twoTo53), {VaultPushOpError::Kind::baseRevisionTooLarge, twoTo53},
       "base revision 9007199254740992 beyond 2^53 - 1"},
      {deleteOp(15, 1), {VaultPushOpError::Kind::deleteAuthSize}, "op deleteAuth"},
      {deleteOp(16, static_cast<std::int64_t>(twoTo53)), {VaultPushOpError::Kind::timeOutOfRange, twoTo53},
       "time 9007199254740992 outside 0...2^53-1"},
      {deleteOp(16, -1), {VaultPushOpError::Kind::timeOutOfRange, static_cast<std::uint64_t>(-1)},
       "time -1 outside 0...2^53-1"},
  };
  for (const auto& c : cases) {
    // The bad op is refused wherever it stands among good ones.
    const auto built = buildPushBodies({liveOp(), c.op}, false, 491520, 100);
    ASSERT_FALSE(built) << c.description;
    EXPECT_EQ(built.error(), c.error);
    EXPECT_EQ(built.error().description(), c.description);
  }
  // The largest revision and time the body can carry still go.
  EXPECT_TRUE(buildPushBodies({liveOp(twoTo53 - 1), deleteOp(16, static_cast<std::int64_t>(twoTo53 - 1))}, false,
                              491520, 100));
}
