/*
 * Pins how a signed delete authorization is laid out in bytes, checked, and carried as JSON inside
 * a tombstone. A fixture signs authorizations with a fresh key and offers a lookup that knows one
 * device, so a test can change one input and see which rule answers. The rule tests depend on
 * order: an input that breaks several rules must report the earliest one. The last two tests go
 * through JSON in both directions, first for the authorization by itself and then for the
 * tombstone that holds it.
 */
#include <gtest/gtest.h>

#include "platform/crypto/Curve25519.hpp"
#include "vault/VaultBytes.hpp"
#include "vault/VaultDeleteAuth.hpp"
#include "platform/Result.hpp"

using namespace halvo;
using E = VaultDeleteAuthError;

namespace {

// The three ids have different bytes, so mixing two of them up changes what is signed. The key is
// generated per instance, so an authorization made by one Signed does not verify through the
// lookup of another.
struct Signed {
  const Bytes vault = Bytes(16, 0xA1);
  const Bytes item = Bytes(16, 0xB2);
  const Bytes device = Bytes(16, 0xC3);
  platform::Ed25519PrivateKey signer = platform::Ed25519PrivateKey::generate();

  VaultDeleteAuth make(VaultDeleteAuth::Reason reason, std::optional<std::int64_t> trashedAt, std::uint64_t rev,
                       std::int64_t deletedAt) const {
    // The signature starts empty and is filled in afterwards, since signedBytes does not cover it.
    // Vault, item and deletedAt are signed but not stored in the authorization, so verify has to
    // be given the same three values again.
    VaultDeleteAuth auth{reason, trashedAt, rev, device, {}};
    auth.sig = signer.sign(auth.signedBytes(vault, item, deletedAt));
    return auth;
  }
  VaultDeleteAuth::SignerLookup lookup() const {
    // Key and device id are copied into the closure, so the lookup does not depend on the lifetime
    // of this Signed.
    Bytes pub(signer.publicKey().raw().begin(), signer.publicKey().raw().end());
    Bytes dev = device;
    return [pub, dev](ByteView id) -> std::optional<Bytes> {
      // The four-iterator form compares lengths too, so an id that is a mere prefix of the device
      // id stays unknown.
      if (std::equal(id.begin(), id.end(), dev.begin(), dev.end())) return pub;
      return std::nullopt;
    };
  }
  platform::Result<void, E> verify(const VaultDeleteAuth& a, std::uint64_t row, std::int64_t deletedAt) const {
    return a.verify(vault, item, row, deletedAt, lookup());
  }
};

constexpr std::int64_t day30 = VaultDeleteAuth::thirtyDaysMs;

}  // namespace

TEST(VaultDeleteAuth, SignedBytesLayout) {
  VaultDeleteAuth auth{VaultDeleteAuth::Reason::purged, 0x0102, 5, Bytes(16, 0xDD), Bytes(64)};
  Bytes expected = lengthPrefixedUTF8("halvo/v1/delete-auth");
  Bytes vault{1, 2}, item{3};
  for (auto* part : {&vault, &item}) {
    auto framed = lengthPrefixedData(*part);
    expected.insert(expected.end(), framed.begin(), framed.end());
  }
  // Big-endian fields without length prefixes: eight bytes of rev (5), one of reason (1 for
  // purged), eight of trashedAt (0x0102 gives 1, 2 at the end) and eight of deletedAt (9).
  for (std::uint8_t b : {0, 0, 0, 0, 0, 0, 0, 5, 1, 0, 0, 0, 0, 0, 0, 1, 2, 0, 0, 0, 0, 0, 0, 0, 9})
    expected.push_back(b);
  auto by = lengthPrefixedData(Bytes(16, 0xDD));
  expected.insert(expected.end(), by.begin(), by.end());
  EXPECT_EQ(auth.signedBytes(vault, item, 9), expected);
  // The label is 20 bytes plus a 4-byte length, the ids 2 + 4 and 1 + 4, the signer 16 + 4; the
  // total of 80 leaves no room for the 64-byte signature.
  EXPECT_EQ(expected.size(), 24u + 6 + 5 + 8 + 1 + 8 + 8 + 20);
}

TEST(VaultDeleteAuth, VerificationRulesInOrder) {
  Signed s;
  const std::int64_t trashed = 1000;
  using Rs = VaultDeleteAuth::Reason;
  // The limit is inclusive: exactly thirty days after trashing passes, and one millisecond less is
  // refused below.
  EXPECT_TRUE(s.verify(s.make(Rs::purged, trashed, 5, trashed + day30), 5, trashed + day30));
  // A confirmed deletion needs no trash time, and its rev may lie below the row's, here 2 against
  // 9.
  EXPECT_TRUE(s.verify(s.make(Rs::confirmed, std::nullopt, 2, 7), 9, 7));
  EXPECT_EQ(s.verify(s.make(Rs::purged, trashed, 5, trashed + day30 - 1), 5, trashed + day30 - 1).error(),
            E::notThirtyDays());
  EXPECT_EQ(s.verify(s.make(Rs::purged, std::nullopt, 5, day30 * 2), 5, day30 * 2).error().description(),
            "reason 1 before 30 days");
  // A trash time of 0 is refused like a missing one, although sixty days lie between 0 and
  // deletedAt.
  EXPECT_EQ(s.verify(s.make(Rs::purged, 0, 5, day30 * 2), 5, day30 * 2).error(), E::notThirtyDays());
  EXPECT_EQ(s.verify(s.make(Rs::confirmed, std::nullopt, 5, 7), 4, 7).error().description(), "rev 5 above row 4");
  // Rev 0 is refused with the same error even though 0 is not above 4, so the rule also sets a
  // lower bound of 1.
  EXPECT_EQ(s.verify(s.make(Rs::confirmed, std::nullopt, 0, 7), 4, 7).error(), E::revAboveRow(0, 4));
  const std::int64_t tooLate = VaultJSON::maxInteger + 1;
  EXPECT_EQ(s.verify(s.make(Rs::confirmed, std::nullopt, 1, tooLate), 1, tooLate).error(), E::malformed("deletedAt"));
  // Range checks before the 30-day rule, the 30-day rule before the signer.
  auto unknown = s.make(Rs::purged, -1, 1, 5);
  // Changing the signer after signing breaks the signature as well, yet each check below must stop
  // at an earlier rule.
  unknown.by = Bytes(16, 0xEE);
  EXPECT_EQ(unknown.verify(s.vault, s.item, 1, 5, s.lookup()).error(), E::malformed("trashedAt"));
  unknown.trashedAt = 4;
  EXPECT_EQ(unknown.verify(s.vault, s.item, 1, 5, s.lookup()).error(), E::notThirtyDays());
  // The thirty-day rule does not apply to a confirmed deletion, so the same input now gets as far
  // as the signer lookup. The error text shows a hash of the signer id, not the id itself.
  unknown.reason = Rs::confirmed;
  EXPECT_EQ(unknown.verify(s.vault, s.item, 1, 5, s.lookup()).error().description(),
            "signer " + sha256Hex(Bytes(16, 0xEE)) + " not trusted");

  auto good = s.make(Rs::confirmed, 3, 2, 50);
  // Row 9 is above the signed rev 2, so the rev rule passes and what fails is the signature.
  auto sigFail = [&](ByteView vault, ByteView item, std::int64_t deletedAt, const VaultDeleteAuth& a) {
    return a.verify(vault, item, 9, deletedAt, s.lookup()).error();
  };
  EXPECT_EQ(sigFail(Bytes(16, 0), s.item, 50, good), E::signature(VaultEd25519::Refusal::equation));
  EXPECT_EQ(sigFail(s.vault, Bytes(16, 0), 50, good), E::signature(VaultEd25519::Refusal::equation));
  EXPECT_EQ(sigFail(s.vault, s.item, 51, good).description(), "signature equation");
  auto otherReason = good;
  otherReason.reason = Rs::purged;
  // Trash time 1 and deletedAt 1 + day30 satisfy the thirty-day rule, which leaves the signature
  // to catch the changed reason.
  otherReason.trashedAt = 1;
  EXPECT_EQ(otherReason.verify(s.vault, s.item, 9, 1 + day30, s.lookup()).error(),
            E::signature(VaultEd25519::Refusal::equation));
}

TEST(VaultDeleteAuth, JSONFormAndReading) {
  Signed s;
  auto auth = s.make(VaultDeleteAuth::Reason::confirmed, std::nullopt, 3, 9);
  VaultJSON json = auth.json();
  std::string text = json.encodedString();
  EXPECT_EQ(text.substr(0, 37), "{\"reason\":2,\"trashedAt\":null,\"rev\":3,");
  EXPECT_EQ(VaultDeleteAuth::fromJSON(json), auth);

  // Replaces the value of an existing member in a copy, so each case below differs from a valid
  // authorization in one place.
  auto withMember = [&](std::string_view key, VaultJSON value) {
    VaultJSON::Object o = *json.asObject();
    for (auto& m : o)
      if (m.first == key) m.second = value;
    return VaultDeleteAuth::fromJSON(VaultJSON::object(o));
  };
  EXPECT_EQ(withMember("reason", VaultJSON::text("1")).error(), E::malformed("reason"));
  // A reason of the wrong type is malformed, while an integer outside the known reasons gets its
  // own error carrying the number.
  EXPECT_EQ(withMember("reason", VaultJSON::integer(3)).error().description(), "reason 3");
  EXPECT_EQ(withMember("reason", VaultJSON::integer(-1)).error(), E::reason(-1));
  EXPECT_EQ(withMember("trashedAt", VaultJSON::integer(-1)).error(), E::malformed("trashedAt"));
  EXPECT_EQ(withMember("rev", VaultJSON::integer(0)).error(), E::malformed("rev"));
  EXPECT_EQ(withMember("by", VaultJSON::text(base64URLEncode(Bytes(15)))).error(), E::malformed("by"));
  EXPECT_EQ(withMember("by", VaultJSON::text(base64URLEncode(Bytes(17)))).error(), E::malformed("by"));
  // The 16 bytes are right, but the encoding must come without padding.
  EXPECT_EQ(withMember("by", VaultJSON::text(base64URLEncode(Bytes(16)) + "==")).error(), E::malformed("by"));
  EXPECT_EQ(withMember("sig", VaultJSON::text(base64URLEncode(Bytes(63)))).error(), E::malformed("sig"));
  EXPECT_EQ(VaultDeleteAuth::fromJSON(VaultJSON::integer(1)).error(), E::malformed("del"));

  VaultJSON::Object extra = *json.asObject();
  extra.emplace_back("note", VaultJSON::integer(1));
  auto read = VaultDeleteAuth::fromJSON(VaultJSON::object(extra));
  ASSERT_TRUE(read);
  // An unknown member does not stop reading, but it is dropped: writing again gives the five known
  // members.
  EXPECT_EQ(read->json().asObject()->size(), 5u);
}

TEST(VaultTombstone, BuildAndRead) {
  Signed s;
  auto auth = s.make(VaultDeleteAuth::Reason::confirmed, std::nullopt, 3, 9);
  EXPECT_EQ(VaultTombstone::make(9, std::nullopt).json.encodedString(),
            "{\"schema\":1,\"type\":\"tombstone\",\"deletedAt\":9}");
  auto withAuth = VaultTombstone::make(9, auth);
  ASSERT_EQ(withAuth.json.asObject()->size(), 4u);
  // The authorization is appended last, after the three members a plain tombstone has.
  EXPECT_EQ(withAuth.json.asObject()->back().first, "del");
  auto read = VaultTombstone::fromJSON(withAuth.json);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->del, auth);
  EXPECT_EQ(read->deletedAt, 9);

  auto parse = [](std::string_view text) { return VaultTombstone::fromJSON(*VaultJSON::parse(text)); };
  // A text where a number belongs counts as missing, whereas a number out of range counts as
  // invalid.
  EXPECT_EQ(parse("{\"schema\":1,\"type\":\"tombstone\",\"deletedAt\":\"9\"}").error(),
            VaultItemError::missing("deletedAt"));
  EXPECT_EQ(parse("{\"schema\":1,\"type\":\"tombstone\",\"deletedAt\":-1}").error(),
            VaultItemError::invalid("deletedAt"));
  // An unreadable authorization does not make the tombstone unreadable; del is just left empty.
  auto broken = parse("{\"schema\":1,\"type\":\"tombstone\",\"deletedAt\":9,\"del\":{\"reason\":7},\"x\":1}");
  ASSERT_TRUE(broken);
  EXPECT_FALSE(broken->del);
  EXPECT_NE(broken->json.member("del"), nullptr);  // kept whole for the store to tell apart
  EXPECT_NE(broken->json.member("x"), nullptr);
}
