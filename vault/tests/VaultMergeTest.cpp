/*
 * Checks how two copies of a vault item are merged into one. Most tests start from two equal
 * codes, change fields and their clock stamps on either side, and look at the merged item, the
 * fields held back or the name of the field that refused the merge. A field's value and its stamp
 * have to be set together, since the stamps decide which side's value is kept. The last test makes
 * random concurrent edits and checks that merging in either direction gives the same code.
 */
#include <gtest/gtest.h>

#include <random>

#include "vault/VaultMerge.hpp"

using namespace halvo;

namespace {

// Two calls give equal codes, so a test's copies differ only in what the test itself sets.
VaultOTPItem baseCode() {
  VaultOTPDraft draft;
  draft.secret = "JBFHX9CSUMMI2IFV";
  draft.period = 30;
  draft.issuer = "Base";
  return *VaultOTPItem::make(draft, 1000, VaultHLCStamp{1000, 0, "AAAA"}, "m");
}

// EXPECT_EQ doesn't stop the test, so an outcome without a code gives an empty item here instead
// of a null dereference.
VaultOTPItem mergedCode(const VaultMergeOutcome& outcome) {
  EXPECT_EQ(outcome.kind, VaultMergeOutcome::Case::merged);
  return outcome.item.otp() ? *outcome.item.otp() : VaultOTPItem{};
}

// Merge time in milliseconds. Stamps up to now + vaultOneDayMs are accepted, so small ones such as
// 10 or 5000 are never held.
constexpr std::int64_t now = 2000000;

}  // namespace

TEST(VaultMerge, NewerStampWinsEachField) {
  VaultOTPItem local = baseCode(), incoming = baseCode();
  // Each field is judged by its own stamp: the issuer by 12 against 10, the note by 5000 against
  // 4000.
  local.issuer = "Local";
  local.clock(VaultField::issuer) = VaultHLCStamp{10, 0, "A"};
  incoming.issuer = "Incoming";
  incoming.clock(VaultField::issuer) = VaultHLCStamp{12, 0, "B"};
  incoming.note = "from incoming";
  incoming.clock(VaultField::note) = VaultHLCStamp{5000, 0, "B"};
  local.note = "older";
  local.clock(VaultField::note) = VaultHLCStamp{4000, 0, "A"};
  auto m = mergedCode(VaultMerge::mergeCodes(local, incoming, now));
  EXPECT_EQ(m.issuer, "Incoming");
  EXPECT_EQ(m.note, "from incoming");

  // Swaps the stamps but not the values, so the local issuer now carries 12 and wins together with
  // its stamp.
  std::swap(local.clock(VaultField::issuer), incoming.clock(VaultField::issuer));
  m = mergedCode(VaultMerge::mergeCodes(local, incoming, now));
  EXPECT_EQ(m.issuer, "Local");
  EXPECT_EQ(m.clock(VaultField::issuer), (VaultHLCStamp{12, 0, "B"}));
  EXPECT_EQ(m.note, "from incoming");  // everything else from the incoming copy

  // A field without a stamp loses even to a stamp of 1, whichever side it is on.
  local.clock(VaultField::icon).reset();
  incoming.icon = "star";
  incoming.clock(VaultField::icon) = VaultHLCStamp{1, 0, "B"};
  EXPECT_EQ(mergedCode(VaultMerge::mergeCodes(local, incoming, now)).icon, "star");
  EXPECT_EQ(mergedCode(VaultMerge::mergeCodes(incoming, local, now)).icon, "star");
}

TEST(VaultMerge, FarAheadChangesAreHeld) {
  VaultOTPItem local = baseCode(), incoming = baseCode();
  incoming.note = "ahead";
  // One millisecond past the limit. The merge still succeeds, but the note keeps its local value
  // and stamp, and the incoming stamp is reported as held.
  incoming.clock(VaultField::note) = VaultHLCStamp{now + vaultOneDayMs + 1, 0, "B"};
  auto outcome = VaultMerge::mergeCodes(local, incoming, now);
  EXPECT_EQ(mergedCode(outcome).note, "");
  EXPECT_EQ(mergedCode(outcome).clock(VaultField::note), local.clock(VaultField::note));
  EXPECT_EQ(outcome.held, (std::vector<VaultHeldField>{{VaultField::note, *incoming.clock(VaultField::note)}}));

  // Exactly one day ahead is still accepted, so the limit is inclusive.
  incoming.clock(VaultField::note)->wall = now + vaultOneDayMs;
  outcome = VaultMerge::mergeCodes(local, incoming, now);
  EXPECT_EQ(mergedCode(outcome).note, "ahead");
  EXPECT_TRUE(outcome.held.empty());

  incoming.note = local.note;  // same value, far ahead: local clock stays, nothing held
  incoming.clock(VaultField::note)->wall = now + vaultOneDayMs + 1;
  outcome = VaultMerge::mergeCodes(local, incoming, now);
  EXPECT_EQ(mergedCode(outcome).clock(VaultField::note), local.clock(VaultField::note));
  EXPECT_TRUE(outcome.held.empty());
  // A reference time so low that the difference overflows counts as far ahead.
  EXPECT_TRUE(isTooFarAhead(VaultHLCStamp{VaultJSON::maxInteger, 0, ""}, INT64_MIN));
}

TEST(VaultMerge, FixedFieldsRefuseAndCountersTakeTheLarger) {
  VaultOTPItem a = baseCode(), b = baseCode();
  b.digits = 8;
  EXPECT_EQ(VaultMerge::mergeCodes(a, b, now), VaultMergeOutcome::refused("digits"));
  // Secret and digits both differ now, and the refusal names the secret, so that is compared
  // first.
  b.secret = "JBJSF1KNJFDB6CCI";
  EXPECT_EQ(VaultMerge::mergeCodes(a, b, now), VaultMergeOutcome::refused("secret"));
  VaultOTPItem c = baseCode();
  c.origin = VaultJSON::object({{"via", VaultJSON::text("manual")}, {"at", VaultJSON::integer(1000)},
                                {"x", VaultJSON::integer(1)}});
  // Only the origin differs from the base code here, and that alone refuses the merge.
  EXPECT_EQ(VaultMerge::mergeCodes(a, c, now), VaultMergeOutcome::refused("origin"));

  VaultOTPItem h1 = baseCode(), h2 = baseCode();
  // Both copies become counter codes, which have a counter in place of a period.
  for (auto* h : {&h1, &h2}) {
    h->kind = VaultOTPKind::hotp;
    h->period.reset();
  }
  // The counter has no stamp in this test; the larger value is taken, 7 over 5.
  h1.counter = 7;
  h2.counter = 5;
  EXPECT_EQ(mergedCode(VaultMerge::mergeCodes(h1, h2, now)).counter, 7);
  h2.counter.reset();
  // With the counter missing on one side, the result has none, rather than the 7 of the other.
  EXPECT_EQ(mergedCode(VaultMerge::mergeCodes(h1, h2, now)).counter, std::nullopt);
}

TEST(VaultMerge, KindsDeletionsAndDeviceLabels) {
  VaultItemPlaintext code{baseCode()};
  VaultItemPlaintext tomb{VaultTombstone::make(5, std::nullopt)};
  VaultItemPlaintext newer{VaultUnsupportedItem{2, "otp"}};
  // A deletion wins from either side, so an older copy arriving later can't bring the code back.
  EXPECT_EQ(VaultMerge::merge(code, tomb, now), VaultMergeOutcome::merged(tomb));
  EXPECT_EQ(VaultMerge::merge(tomb, code, now), VaultMergeOutcome::merged(tomb));
  // With no deletion involved, two items of different kinds can't be merged field by field; the
  // incoming one is taken whole, in both directions.
  EXPECT_EQ(VaultMerge::merge(code, newer, now), VaultMergeOutcome::merged(newer));
  EXPECT_EQ(VaultMerge::merge(newer, code, now), VaultMergeOutcome::merged(code));

  auto label = [](std::int64_t wall, const char* name) {
    return *VaultJSON::parse(std::string("{\"schema\":1,\"type\":\"device-label\",\"label\":\"") + name +
                             "\",\"clock\":{\"name\":[" + std::to_string(wall) + ",0,\"d\"]}}");
  };
  // Stamps that tie at 5 give the incoming label here, a local 6 beats 5, and an incoming stamp
  // one millisecond past the day limit loses despite being larger.
  EXPECT_EQ(VaultMerge::mergeDeviceLabels(label(5, "a"), label(5, "b"), now), label(5, "b"));
  EXPECT_EQ(VaultMerge::mergeDeviceLabels(label(6, "a"), label(5, "b"), now), label(6, "a"));
  EXPECT_EQ(VaultMerge::mergeDeviceLabels(label(5, "a"), label(now + vaultOneDayMs + 1, "b"), now), label(5, "a"));
}

TEST(VaultMerge, UnknownMembersFollowTheirClocks) {
  VaultOTPItem local = baseCode(), incoming = baseCode();
  local.unknownFields = {{"extra", VaultJSON::integer(1)}};
  EXPECT_TRUE(mergedCode(VaultMerge::mergeCodes(local, incoming, now)).unknownFields.empty());
  // A local stamp alone doesn't keep the member: the incoming copy has neither the member nor a
  // stamp for it, so it is still dropped.
  local.unknownClocks = {{"extra", VaultHLCStamp{5, 0, "A"}.json()}};
  EXPECT_TRUE(mergedCode(VaultMerge::mergeCodes(local, incoming, now)).unknownFields.empty());
  // Once both sides have a stamp, the larger wins: the incoming 6 beats 5 and gives 2, while the 4
  // set below loses and gives the local 1.
  incoming.unknownFields = {{"extra", VaultJSON::integer(2)}};
  incoming.unknownClocks = {{"extra", VaultHLCStamp{6, 0, "B"}.json()}};
  auto m = mergedCode(VaultMerge::mergeCodes(local, incoming, now));
  EXPECT_EQ(m.unknownFields, (VaultJSON::Object{{"extra", VaultJSON::integer(2)}}));
  incoming.unknownClocks = {{"extra", VaultHLCStamp{4, 0, "B"}.json()}};
  m = mergedCode(VaultMerge::mergeCodes(local, incoming, now));
  EXPECT_EQ(m.unknownFields, (VaultJSON::Object{{"extra", VaultJSON::integer(1)}}));
}

// Two Macs edit the same code concurrently, each with its own clock; whichever way round
// they merge, both end with the same code.
TEST(VaultMerge, ConcurrentReplicasConverge) {
  // A fixed seed repeats the same edits on each run, so a failing round can be reproduced by its
  // number.
  std::mt19937 random(20260101);
  // The last two words look the same but differ in bytes, composed and decomposed, so a merge that
  // treated them as equal could end differently on the two sides.
  const std::vector<std::string> words = {"", "a", "bank", "mail", "e\xCC\x81", "\xC3\xA9"};
  for (int round = 0; round < 300; ++round) {
    VaultOTPItem base = baseCode();
    base.kind = VaultOTPKind::hotp;
    base.period.reset();
    base.counter = 3;
    VaultOTPItem replicas[2] = {base, base};
    VaultHLC clocks[2] = {{1000, 0}, {1000, 0}};
    // The device is part of each stamp, so stamps from the two replicas differ even when their
    // time and count agree.
    const char* devices[2] = {"AQ", "Ag"};
    std::int64_t wall = 1000;
    int edits = 1 + static_cast<int>(random() % 12);
    for (int e = 0; e < edits; ++e) {
      int who = static_cast<int>(random() % 2);
      wall += static_cast<std::int64_t>(random() % 3);  // clocks often stand still
      // The time passed in may lie one behind the shared wall, so a replica can see time stand
      // still or go back: the first edit may pass 999 to a clock that starts at 1000.
      auto stamp = *clocks[who].tick(wall - static_cast<std::int64_t>(random() % 2), devices[who]);
      VaultOTPItem& r = replicas[who];
      auto field = static_cast<VaultField>(random() % vaultFieldCount);
      const std::string& word = words[random() % words.size()];
      switch (field) {
        case VaultField::issuer: r.issuer = word; break;
        case VaultField::account: r.account = word; break;
        case VaultField::note: r.note = word; break;
        case VaultField::icon: r.icon = word.empty() ? std::nullopt : std::optional(word); break;
        // Of the words only "a" is one byte long, so the sort key is "a" or "m".
        case VaultField::sortKey: r.sortKey = word.size() == 1 ? word : "m"; break;
        case VaultField::trashedAt: r.trashedAt = (random() % 2) ? std::optional<std::int64_t>(wall) : std::nullopt; break;
      }
      // The stamp goes with the value just written; without it the merge would judge the edit by
      // the field's earlier stamp.
      r.clock(field) = stamp;
      // Counters move without a stamp, which also tests the rule that the larger one wins.
      if (random() % 3 == 0) *r.counter += 1;
    }
    // Twelve edits add at most 24 to the wall, so stamps stay near 1024, far below 1 << 30, and no
    // field is held.
    auto ab = mergedCode(VaultMerge::mergeCodes(replicas[0], replicas[1], 1 << 30));
    auto ba = mergedCode(VaultMerge::mergeCodes(replicas[1], replicas[0], 1 << 30));
    // Comparing the encoded text also catches differences in stamps and member order.
    ASSERT_EQ(ab.json().encodedString(), ba.json().encodedString()) << "round " << round;
    // Merging the result again with either replica changes nothing.
    EXPECT_EQ(mergedCode(VaultMerge::mergeCodes(replicas[0], ab, 1 << 30)), ab);
    EXPECT_EQ(mergedCode(VaultMerge::mergeCodes(ab, replicas[1], 1 << 30)), ab);
  }
}
