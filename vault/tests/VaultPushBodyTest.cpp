#include <gtest/gtest.h>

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

VaultPushOp deleteOp(std::size_t deviceIdBytes, std::int64_t deletedAt) {
  auto op = liveOp();
  op.state = VaultRowState::tombstone;
  op.deleteAuth = VaultPushOp::DeleteAuth{Bytes(deviceIdBytes, 0x33), 2, std::nullopt, deletedAt, Bytes(64, 0x44)};
  return op;
}

}  // namespace

TEST(VaultPushBody, AnOpTheBodyCannotCarryIsRefusedWithWhatIsWrong) {
  constexpr std::uint64_t twoTo53 = 9007199254740992ULL;
  auto shortId = liveOp();
  shortId.itemId.pop_back();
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
