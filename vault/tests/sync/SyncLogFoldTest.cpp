// Signed log entries byte for byte, and the fold of chains of them: genesis, approvals,
// removals with their rotations, recovery changes, a recovery join's group, a reset,
// every refusal's text, and the undo of an open group.
#include <gtest/gtest.h>

#include "vault/VaultBytes.hpp"
#include "vault/sync/SyncLogState.hpp"

using namespace halvo;

namespace {

// A test device: its 16-byte id and the keys it signs with. The id is what the log's entries name,
// and keys.signing is what dev() points to.
struct Mac {
  Bytes id;
  SyncDeviceKeys keys;
};

// Everything derives from n, so a device comes out identical on every run. Ids are n repeated 16
// times, so they sort by n, which the expected lists rely on: A (1) before B (2) before C (3)
// before N (9).
Mac mac(std::uint8_t n) { return {Bytes(16, n), *makeSyncDeviceKeys(Bytes(32, n), Bytes(32, n + 100))}; }

// Grows a log one entry at a time. next() builds a body on the current head, by() signs it, and
// fold() either applies it to state or returns the refusal's text. The helpers read state when
// called, so an entry has to be built after the entries it follows were folded.
class SyncLogFoldTest : public ::testing::Test {
 protected:
  Bytes vault = Bytes(16, 0xaa);
  Mac A = mac(1), B = mac(2), C = mac(3), N = mac(9);
  // rk and rsk are the recovery pair that genesis() records; rk2 and rsk2 are the pair that
  // recovery changes bring in. Fixed bytes keep each run the same.
  platform::X25519PrivateKey rk = *platform::X25519PrivateKey::fromRaw(Bytes(32, 0x51));
  platform::Ed25519PrivateKey rsk = *platform::Ed25519PrivateKey::fromSeed(Bytes(32, 0x52));
  platform::X25519PrivateKey rk2 = *platform::X25519PrivateKey::fromRaw(Bytes(32, 0x53));
  platform::Ed25519PrivateKey rsk2 = *platform::Ed25519PrivateKey::fromSeed(Bytes(32, 0x54));
  SyncLogState state{vault};
  // Holds what is needed to take back the entries applied since the last group boundary; fold()
  // fills and empties it.
  SyncLogUndo undo;
  std::uint32_t epoch = 1;

  static Bytes raw(ByteView v) { return Bytes(v.begin(), v.end()); }
  SyncDeviceRecord record(const Mac& m) { return *proofOfPossession(m.keys, vault, m.id); }
  // The key of epoch e is e's low byte repeated 32 times, so a test can compute the expected check
  // again for an epoch instead of keeping the key.
  Bytes kc(std::uint32_t e) { return VaultKey::make(e, Bytes(32, static_cast<std::uint8_t>(e)))->keyCheck(vault); }

  // The sequence number is one past the head, or 0 while the log is empty: after genesis headSeq
  // is 0, so the next body gets 1. A refused entry leaves the head alone, so several candidates
  // can be built for one position.
  SyncEntryBody next(SyncPayload payload) {
    return SyncEntryBody::make(vault, state.headSeq ? *state.headSeq + 1 : 0, state.headHash, std::move(payload), 1000);
  }
  // Signatures come out in the order of signers, and that order counts: a genesis with its two
  // swapped is refused.
  SyncLogEntry by(SyncEntryBody body, std::vector<std::pair<SyncParty, const platform::Ed25519PrivateKey*>> signers) {
    return SyncLogEntry::signed_(std::move(body), signers);
  }
  // The pair holds a pointer into m, so the Mac has to outlive the signing.
  std::pair<SyncParty, const platform::Ed25519PrivateKey*> dev(const Mac& m) {
    return {SyncParty::device(m.id), &m.keys.signing};
  }
  // The recovery party carries no id, so the key is passed separately. This lets a test sign as
  // recovery with the wrong key and reach the signature check.
  std::pair<SyncParty, const platform::Ed25519PrivateKey*> rec(const platform::Ed25519PrivateKey& k) {
    return {SyncParty::recovery(), &k};
  }
  // Takes two signatures, the first device's and then the recovery key's. It must be built while
  // the log is empty, since next() gives sequence 0 only then.
  SyncLogEntry genesis() {
    return by(next(SyncPayload::genesis(1, raw(rk.publicKey().raw()), raw(rsk.publicKey().raw()), record(A), 1, kc(1))),
              {dev(A), rec(rsk)});
  }
  // Moves to the epoch after the current one. An empty devices argument stands for the current
  // trusted set, so a list that is really empty has to be built through SyncPayload::rotate
  // directly.
  SyncLogEntry rotate(const Mac& signer, std::uint8_t reason, std::vector<Bytes> devices = {}) {
    if (devices.empty()) {
      // The fold compares the list in sorted order, so the ids are taken already sorted.
      auto ids = state.sortedTrustedIds();
      devices = ids;
    }
    return by(next(SyncPayload::rotate(state.epoch + 1, 1, kc(state.epoch + 1), reason, devices)), {dev(signer)});
  }

  // Folds one entry; its refusal's text, or "" when applied.
  std::string fold(const SyncLogEntry& e) {
    // delta() only judges the entry; nothing changes until apply(). That split is why a refusal
    // leaves state as it was.
    auto d = state.delta(e);
    if (!d) return d.error().description();
    state.apply(*d, undo);
    // Entries of a finished group are never taken back, so the undo starts afresh at each
    // boundary. While a group is open the steps pile up and reach back to the entry that opened
    // it.
    if (state.atGroupBoundary()) undo.steps.clear();
    return "";
  }
  // An approval has method 1 and one signature, the approver's. A failed ASSERT here leaves only
  // this helper, not the test that called it.
  void approve(const Mac& by_, const Mac& added) {
    ASSERT_EQ(fold(by(next(SyncPayload::addDevice(record(added), 1, Bytes(16, 7))), {dev(by_)})), "");
  }
};

}  // namespace

TEST_F(SyncLogFoldTest, EntrySizesAndTheSignedMessage) {
  Bytes h(32, 1);
  auto size = [&](SyncPayload p) { return SyncEntryBody::make(vault, 1, h, std::move(p), 0).bytes.size(); };
  // A reset has no payload, so 99 is the fixed cost of any body: 86 bytes up to the type, 1 for
  // the type, 4 for the payload length and 8 at the end. The sizes below are 99 plus their
  // payload; a removal adds 4 + 16 for the id and 1 for the reason, giving 120.
  EXPECT_EQ(size(SyncPayload::reset()), 99u);
  EXPECT_EQ(size(SyncPayload::removeDevice(B.id, 1)), 120u);
  EXPECT_EQ(size(SyncPayload::recoveryChange(Bytes(32, 1), Bytes(32, 2))), 171u);
  EXPECT_EQ(size(SyncPayload::addDevice(record(B), 1, Bytes(16, 1))), 286u);
  EXPECT_EQ(size(SyncPayload::genesis(1, Bytes(32, 1), Bytes(32, 2), record(A), 1, Bytes(32, 3))), 378u);
  // Each listed device costs 20 bytes, a 4-byte length and its 16-byte id, so the longest list
  // allowed, 20 devices, gives 145 + 400 = 545.
  for (std::size_t n : {0u, 1u, 20u})
    EXPECT_EQ(size(SyncPayload::rotate(2, 1, Bytes(32, 1), 1, std::vector<Bytes>(n, Bytes(16, 1)))), 145u + 20u * n);
  auto message = syncLogSignedMessage(h);
  EXPECT_EQ(message.size(), 52u);
  // The message opens with a big-endian length of 16 for the bytes that follow it. 4 + 16 leaves
  // 32 of the 52, the size of the hash passed in.
  EXPECT_EQ(Bytes(message.begin(), message.begin() + 4), (Bytes{0, 0, 0, 16}));
}

TEST_F(SyncLogFoldTest, EntriesTravelAsJSONKeepingTheirBytes) {
  auto g = genesis();
  // The first entry has no predecessor, so its previous hash is 32 zero bytes.
  EXPECT_EQ(g.body.prevHash, Bytes(32, 0));
  // Goes through the encoded text, not just the JSON value, so that writing and parsing are both
  // covered.
  auto back = SyncLogEntry::fromJSON(*VaultJSON::parse(g.json().encodedString()));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, g);
  EXPECT_EQ(base64URLDecode(*back->json().member("body")->asString()), g.body.bytes);
  // The order of signatures is part of an entry's identity: swapping two changes both equality and
  // the canonical bytes.
  auto swapped = g;
  std::swap(swapped.signatures[0], swapped.signatures[1]);
  EXPECT_NE(swapped, g);
  EXPECT_NE(swapped.canonicalBytes(), g.canonicalBytes());
}

TEST_F(SyncLogFoldTest, EntryReadersRefuseWithTheirTexts) {
  auto g = genesis().json();
  // Copies the good entry and replaces one member, so each case has a single defect. A key that is
  // not present changes nothing.
  auto with = [&](const std::string& key, VaultJSON value) {
    auto members = *g.asObject();
    for (auto& [k, v] : members)
      if (k == key) v = value;
    return VaultJSON::object(members);
  };
  auto sig = [&](Bytes signer, Bytes s) {
    return VaultJSON::object({{"signer", VaultJSON::text(base64URLEncode(signer))}, {"sig", VaultJSON::text(base64URLEncode(s))}});
  };
  // A leading 0x01 with only 15 bytes after it, one too few for a 16-byte device id.
  Bytes shortDevice(16, 0);
  shortDevice[0] = 0x01;
  auto bodyOf = [&](Bytes bytes) { return with("body", VaultJSON::text(base64URLEncode(bytes))); };
  // Sequence 0 matches the outer "seq" of the genesis JSON it is put into, so the variants below
  // get past that comparison and fail on their own defect.
  Bytes reset = SyncEntryBody::make(vault, 0, Bytes(32, 0), SyncPayload::reset(), 0).bytes;
  Bytes resetWithByte = reset;
  // The body has 99 bytes, so this is index 90, the low byte of the big-endian payload length at
  // 87 to 90. With the byte inserted before the last 8, length and content agree, and only the
  // reset's own payload reading finds something left over.
  resetWithByte[resetWithByte.size() - 9] = 1;  // payload length 1 ...
  resetWithByte.insert(resetWithByte.end() - 8, 0x00);  // ... and its byte
  auto typed = [&](std::uint8_t type) {
    Bytes b = reset;
    // The sum skips the label with its length (4 + 18), the vault id (4 + 16), the sequence (8)
    // and the previous hash (4 + 32), landing on the type at offset 86.
    b[4 + 18 + 4 + 16 + 8 + 4 + 32] = type;
    return b;
  };
  Bytes badLabel = reset;
  // Offset 10 lies inside the label, which fills bytes 4 to 21. Its length prefix stays right, so
  // the comparison of the text is what fails.
  badLabel[10] ^= 1;
  // Two defects at once, an unknown type and an extra byte. The case below expects the trailing
  // byte to be reported, so a damaged body is not mistaken for one that needs an update.
  Bytes typeAndTrailing = typed(7);
  typeAndTrailing.push_back(0);
  struct Case {
    VaultJSON json;
    std::string text;
  };
  for (const auto& c : std::vector<Case>{
           {with("seq", VaultJSON::integer(-1)), "tampered: entry seq"},
           {with("seq", VaultJSON::text("0")), "tampered: entry seq"},
           {with("body", VaultJSON::text(base64URLEncode(Bytes(3, 1)) + "=")), "tampered: entry body encoding"},
           {with("sigs", VaultJSON::array({})), "tampered: entry signatures"},
           {with("sigs", VaultJSON::array(VaultJSON::Array(5, sig(Bytes{2}, Bytes(64, 1))))), "tampered: entry signatures"},
           {with("sigs", VaultJSON::array({sig(shortDevice, Bytes(64, 1))})), "tampered: entry signature"},
           {with("sigs", VaultJSON::array({sig(Bytes{2, 0}, Bytes(64, 1))})), "tampered: entry signature"},
           {with("sigs", VaultJSON::array({sig(Bytes{2}, Bytes(63, 1))})), "tampered: entry signature"},
           {with("seq", VaultJSON::integer(5)), "tampered: entry seq 5 differs from its body's 0"},
           {bodyOf(Bytes(8193, 0)), "tampered: entry body of 8193 bytes"},
           {bodyOf(badLabel), "tampered: entry body label is not halvo/v1/log-entry"},
           {bodyOf(typed(0)), "update required: entry type 0"},
           {bodyOf(typed(7)), "update required: entry type 7"},
           {bodyOf(typeAndTrailing), "tampered: entry body 1 trailing bytes"},
           {bodyOf(resetWithByte), "tampered: payload 1 trailing bytes"},
       }) {
    auto got = SyncLogEntry::fromJSON(c.json);
    // Has to be fatal, since the next line reads an error that exists only on refusal.
    ASSERT_FALSE(got) << c.text;
    EXPECT_EQ(got.error().description(), c.text);
  }
  // Four signatures are accepted where five were refused. They share one signer and are not real
  // signatures, so reading checks only count and shape; who signed, and whether it verifies, is
  // left to the fold.
  EXPECT_TRUE(SyncLogEntry::fromJSON(with("sigs", VaultJSON::array(VaultJSON::Array(4, sig(Bytes{2}, Bytes(64, 1)))))));
}

TEST_F(SyncLogFoldTest, PayloadValueRefusals) {
  // make() writes whatever values it is given and parse() does the refusing, so a bad value can be
  // carried into bytes and read back. An empty result means the body parsed.
  auto refusal = [&](SyncPayload p) {
    auto body = SyncEntryBody::make(vault, 1, Bytes(32, 0), std::move(p), 0);
    auto got = SyncEntryBody::parse(body.bytes);
    return got ? std::string() : got.error().description();
  };
  // 0 and 3 are the neighbours of the methods in use, 1 for an approval and 2 for a recovery join.
  // The reasons below are tried at 0 and 5 in the same way, around 1 to 4.
  EXPECT_EQ(refusal(SyncPayload::addDevice(record(B), 0, Bytes(16, 1))), "tampered: add method 0");
  EXPECT_EQ(refusal(SyncPayload::addDevice(record(B), 3, Bytes(16, 1))), "tampered: add method 3");
  EXPECT_EQ(refusal(SyncPayload::removeDevice(B.id, 0)), "tampered: removal reason 0");
  EXPECT_EQ(refusal(SyncPayload::removeDevice(B.id, 5)), "tampered: removal reason 5");
  EXPECT_EQ(refusal(SyncPayload::rotate(2, 1, Bytes(32, 1), 5, {})), "tampered: rotation reason 5");
  EXPECT_EQ(refusal(SyncPayload::rotate(2, 1, Bytes(32, 1), 1, std::vector<Bytes>(21, Bytes(16, 1)))),
            "tampered: rotate list of 21");
  // The longest list that still parses, next to the refused 21.
  EXPECT_EQ(refusal(SyncPayload::rotate(2, 1, Bytes(32, 1), 1, std::vector<Bytes>(20, Bytes(16, 1)))), "");
  EXPECT_EQ(refusal(SyncPayload::recoveryChange(Bytes(31, 1), Bytes(32, 2))), "tampered: payload RK of 31 bytes, expected 32");
  auto bad = record(B);
  // Changes the key suite inside an otherwise good record. An unknown suite asks for an update
  // instead of reporting tampering.
  bad.bytes[21] = 2;
  EXPECT_EQ(refusal(SyncPayload::addDevice(bad, 1, Bytes(16, 1))), "update required: key suite 2");
}

TEST_F(SyncLogFoldTest, ALogFromGenesisThroughApprovalRemovalAndRotation) {
  ASSERT_EQ(fold(genesis()), "");
  EXPECT_EQ(state.epoch, 1u);
  EXPECT_EQ(state.keyChecks.at(1), kc(1));
  // Method 0 marks the device that genesis brought in. It is not a value an add entry may carry.
  EXPECT_EQ(state.trusted.at(A.id).method, 0);
  approve(A, B);
  approve(B, C);
  EXPECT_EQ(state.sortedTrustedIds(), (std::vector<Bytes>{A.id, B.id, C.id}));
  // A removes C: its group holds until A's own rotation.
  ASSERT_EQ(fold(by(next(SyncPayload::removeDevice(C.id, 1)), {dev(A)})), "");
  EXPECT_TRUE(state.awaitingRotation);
  EXPECT_FALSE(state.atGroupBoundary());
  // Being trusted is not enough here: the rotation has to come from A, who signed the removal.
  // Genesis is 0, the approvals 1 and 2 and the removal 3, hence seq 4.
  EXPECT_EQ(fold(rotate(B, 1)), "tampered: a removal of another device not followed by its remover's rotate (seq 4)");
  // The right two devices in the wrong order. The list must equal the sorted trusted set, not
  // merely hold the same members.
  EXPECT_EQ(fold(rotate(A, 1, {B.id, A.id})), "tampered: rotate list is not the trusted set (seq 4)");
  ASSERT_EQ(fold(rotate(A, 1)), "");
  EXPECT_TRUE(state.atGroupBoundary());
  EXPECT_FALSE(state.awaitingRotation);
  EXPECT_EQ(state.epoch, 2u);
  // The epoch starts at the entry that rotated to it, the fifth one, at sequence 4.
  EXPECT_EQ(state.epochStartSeq.at(2), 4u);
  EXPECT_TRUE(state.removals.contains(C.id));
  EXPECT_TRUE(state.everTrusted.contains(C.id));
  // B leaves by itself: no group.
  ASSERT_EQ(fold(by(next(SyncPayload::removeDevice(B.id, 2)), {dev(B)})), "");
  // A rotation is still owed, but no particular device has to sign it next, so the log may end
  // here or go on with another entry.
  EXPECT_TRUE(state.atGroupBoundary());
  EXPECT_TRUE(state.awaitingRotation);
  // A recovery change, then its signer's rotation with reason 2.
  ASSERT_EQ(fold(by(next(SyncPayload::recoveryChange(raw(rk2.publicKey().raw()), raw(rsk2.publicKey().raw()))),
                    {dev(A), rec(rsk2)})),
            "");
  // Inside this group the signer is right and only the reason is wrong; after a recovery change it
  // has to be 2.
  EXPECT_EQ(fold(rotate(A, 1)), "tampered: rotate after a recovery change with reason 1");
  ASSERT_EQ(fold(rotate(A, 2)), "");
  ASSERT_EQ(state.replacedRecoveryKeys.size(), 1u);
  // The list keeps the key that went out, the one from genesis, with the sequence of the change
  // that replaced it: B's leaving was 5, so the change is 6.
  EXPECT_EQ(state.replacedRecoveryKeys[0].RSK, raw(rsk.publicKey().raw()));
  EXPECT_EQ(state.replacedRecoveryKeys[0].replacedAtSeq, 6u);
  // A reset closes the log.
  ASSERT_EQ(fold(by(next(SyncPayload::reset()), {dev(A)})), "");
  EXPECT_EQ(state.reset->by, A.id);
  EXPECT_EQ(state.reset->reason, 0);
  EXPECT_EQ(fold(rotate(A, 1)), "tampered: entry after a reset");
}

TEST_F(SyncLogFoldTest, RefusalsOfTheChain) {
  // All entries of the table are built while the log is empty. They stay valid candidates for
  // sequence 0 because no refusal moves the head.
  auto g = genesis();
  auto badPrev = by(SyncEntryBody::make(vault, 0, Bytes(32, 1), g.body.payload, 0), {dev(A), rec(rsk)});
  auto seq1 = by(SyncEntryBody::make(vault, 1, Bytes(32, 0), g.body.payload, 0), {dev(A), rec(rsk)});
  auto swapped = g;
  std::swap(swapped.signatures[0], swapped.signatures[1]);
  auto third = g;
  third.signatures.push_back(g.signatures[0]);
  auto otherDevice = by(g.body, {dev(B), rec(rsk)});
  // The parties are right, so the signer check passes, and it is the verification of the second
  // signature, index 1, that fails.
  auto badRecovery = by(g.body, {dev(A), rec(rsk2)});
  auto suite3 = by(next(SyncPayload::genesis(3, raw(rk.publicKey().raw()), raw(rsk.publicKey().raw()), record(A), 1, kc(1))),
                   {dev(A), rec(rsk)});
  // Suite 0 counts as tampering, while suite 3 above asks for an update.
  auto suite0 = by(next(SyncPayload::genesis(0, raw(rk.publicKey().raw()), raw(rsk.publicKey().raw()), record(A), 1, kc(1))),
                   {dev(A), rec(rsk)});
  auto epoch2 = by(next(SyncPayload::genesis(1, raw(rk.publicKey().raw()), raw(rsk.publicKey().raw()), record(A), 2, kc(1))),
                   {dev(A), rec(rsk)});
  auto otherVault = by(SyncEntryBody::make(Bytes(16, 1), 0, Bytes(32, 0), g.body.payload, 0), {dev(A), rec(rsk)});
  struct Case {
    SyncLogEntry entry;
    std::string text;
  };
  for (const auto& c : std::vector<Case>{
           {otherVault, "tampered: vault id"},
           {badPrev, "tampered: prev hash at seq 0"},
           {seq1, "tampered: seq 1, expected 0"},
           {swapped, "tampered: genesis signers"},
           {third, "tampered: genesis signers"},
           {otherDevice, "tampered: genesis signers"},
           {badRecovery, "tampered: signature 1 at seq 0: equation"},
           {suite3, "update required: envelope suite 3"},
           {suite0, "tampered: envelope suite 0"},
           {epoch2, "tampered: genesis epoch 2"},
           {by(next(SyncPayload::reset()), {dev(A)}), "tampered: signer not trusted (seq 0)"},
       }) {
    EXPECT_EQ(fold(c.entry), c.text);
    EXPECT_FALSE(state.headSeq);
  }
  ASSERT_EQ(fold(g), "");
  approve(A, B);
  // Built by hand because next() cannot leave a gap. The head is 1 after genesis and one approval,
  // so 2 is expected.
  auto skip = by(SyncEntryBody::make(vault, 3, state.headHash, SyncPayload::reset(), 0), {dev(A)});
  EXPECT_EQ(fold(skip), "tampered: seq 3, expected 2");
  EXPECT_EQ(fold(by(next(SyncPayload::addDevice(record(C), 1, Bytes(16, 1))), {dev(C)})),
            "tampered: a device approving itself (seq 2)");
  EXPECT_EQ(fold(by(next(SyncPayload::addDevice(record(B), 1, Bytes(16, 1))), {dev(A)})),
            "tampered: device id used before (seq 2)");
  EXPECT_EQ(fold(by(next(SyncPayload::addDevice(record(C), 1, Bytes(16, 1))), {{SyncParty::recovery(), &rsk}})),
            "tampered: signer is not a device (seq 2)");
  // Reason 2 is for a device leaving by itself and reason 1 for removal by another, so each is
  // refused when signed by the other kind of signer.
  EXPECT_EQ(fold(by(next(SyncPayload::removeDevice(B.id, 2)), {dev(A)})),
            "tampered: removal reason 2 signed by another device (seq 2)");
  EXPECT_EQ(fold(by(next(SyncPayload::removeDevice(B.id, 1)), {dev(B)})),
            "tampered: removal reason 1 signed by the removed device (seq 2)");
  EXPECT_EQ(fold(by(next(SyncPayload::removeDevice(C.id, 1)), {dev(A)})), "tampered: removal of a device not trusted (seq 2)");
  EXPECT_EQ(fold(by(next(SyncPayload::removeDevice(B.id, 4)), {dev(A)})),
            "tampered: reason 4 outside a recovery sequence (seq 2)");
  EXPECT_EQ(fold(rotate(A, 2)), "tampered: rotate reason 2 without a recovery change (seq 2)");
  // Also built by hand, since rotate() always takes the following epoch, here 2.
  EXPECT_EQ(fold(by(next(SyncPayload::rotate(3, 1, kc(3), 1, state.sortedTrustedIds())), {dev(A)})),
            "tampered: rotate to epoch 3 from 1");
  EXPECT_EQ(fold(by(next(SyncPayload::rotate(2, 2, kc(2), 1, state.sortedTrustedIds())), {dev(A)})),
            "update required: envelope suite 2");
  auto forged = rotate(A, 1);
  // Flipping a bit after signing leaves a body that is acceptable in every respect, so only the
  // signature check can refuse the entry.
  forged.signatures[0].sig[5] ^= 1;
  EXPECT_EQ(fold(forged), "tampered: signature 0 at seq 2: equation");
  EXPECT_EQ(*state.headSeq, 1u);  // every refusal left the state as it was
}

TEST_F(SyncLogFoldTest, TwentyTrustedMacsAndNoMoreByApproval) {
  ASSERT_EQ(fold(genesis()), "");
  // The numbers 20 to 37 keep clear of the fixture's own devices, as an id may be used only once.
  // With A these make 19.
  for (std::uint8_t i = 0; i < 18; ++i) approve(A, mac(static_cast<std::uint8_t>(20 + i)));
  approve(A, B);  // the 20th
  EXPECT_EQ(state.trusted.size(), 20u);
  // Genesis and 19 approvals fill sequences 0 to 19, so this one stands at 20.
  EXPECT_EQ(fold(by(next(SyncPayload::addDevice(record(C), 1, Bytes(16, 1))), {dev(A)})),
            "tampered: a 21st trusted device (seq 20)");
}

TEST_F(SyncLogFoldTest, ARecoveryJoinRunsItsGroupInOrderAndAnOpenGroupUndoes) {
  ASSERT_EQ(fold(genesis()), "");
  // C is approved before B on purpose: the removals expected below follow the ids, not the order
  // of approval.
  approve(A, C);
  approve(A, B);
  auto before = state;
  // A recovery join has method 2 and two signatures, the current recovery key's and then the
  // joining device's. It opens a group that N must finish: every earlier device removed, then a
  // recovery change, then a rotation.
  ASSERT_EQ(fold(by(next(SyncPayload::addDevice(record(N), 2, Bytes(16, 3))), {rec(rsk), dev(N)})), "");
  ASSERT_TRUE(state.openGroup);
  EXPECT_EQ(state.openGroup->removals, (std::vector<Bytes>{A.id, B.id, C.id}));
  EXPECT_EQ(state.openGroup->stage, SyncOpenGroup::Stage::remove);
  EXPECT_EQ(fold(by(next(SyncPayload::removeDevice(B.id, 4)), {dev(N)})),
            "tampered: recovery sequence removal out of order (seq 4)");
  // A is the next device to be removed and still may not sign it; every entry of the group after
  // the join belongs to N.
  EXPECT_EQ(fold(by(next(SyncPayload::removeDevice(A.id, 4)), {dev(A)})),
            "tampered: recovery sequence signed by another device (seq 4)");
  // Sequences 4, 5 and 6, in the order of openGroup->removals. The last one moves the group on to
  // its change stage.
  for (const auto& id : {A.id, B.id, C.id}) ASSERT_EQ(fold(by(next(SyncPayload::removeDevice(id, 4)), {dev(N)})), "");
  EXPECT_EQ(state.openGroup->stage, SyncOpenGroup::Stage::change);
  EXPECT_EQ(fold(rotate(N, 4, {N.id})), "tampered: recovery sequence without its recovery change (seq 7)");
  // The second signature is made with the new recovery key, the one the entry itself brings in.
  ASSERT_EQ(fold(by(next(SyncPayload::recoveryChange(raw(rk2.publicKey().raw()), raw(rsk2.publicKey().raw()))),
                    {dev(N), rec(rsk2)})),
            "");
  EXPECT_EQ(state.openGroup->stage, SyncOpenGroup::Stage::rotate);

  // The log ends inside the group: the fold returns to the boundary before the join.
  auto inside = state;
  // fold() has not cleared the undo since the join, so this takes back five entries: the join,
  // three removals and the change.
  state.undo(undo);
  EXPECT_EQ(state, before);
  // Puts the open group back so the rest of the test can close it.
  state = inside;

  // Inside a recovery sequence the rotation's reason must be 4, though the signer and the list are
  // right.
  EXPECT_EQ(fold(rotate(N, 1, {N.id})), "tampered: recovery sequence rotate (seq 8)");
  ASSERT_EQ(fold(rotate(N, 4, {N.id})), "");
  EXPECT_TRUE(state.atGroupBoundary());
  EXPECT_EQ(state.sortedTrustedIds(), std::vector<Bytes>{N.id});
  EXPECT_EQ(state.trusted.at(N.id).method, 2);
  EXPECT_EQ(state.RSK, raw(rsk2.publicKey().raw()));
}

TEST_F(SyncLogFoldTest, ARecoveryJoinWithNoTrustedMacGoesStraightToTheChange) {
  ASSERT_EQ(fold(genesis()), "");
  ASSERT_EQ(fold(by(next(SyncPayload::removeDevice(A.id, 2)), {dev(A)})), "");
  EXPECT_TRUE(state.trusted.empty());
  ASSERT_EQ(fold(by(next(SyncPayload::addDevice(record(N), 2, Bytes(16, 3))), {rec(rsk), dev(N)})), "");
  // With nobody left to remove, the removal stage is skipped.
  EXPECT_EQ(state.openGroup->stage, SyncOpenGroup::Stage::change);
  // The second signer must be the device being added, but here C signs for B. The signers are what
  // gets reported, even though an open group would not take another join at this point.
  EXPECT_EQ(fold(by(next(SyncPayload::addDevice(record(B), 2, Bytes(16, 3))), {rec(rsk), dev(C)})),
            "tampered: recovery add_device signers (seq 3)");
}

TEST(SyncHeadJSON, ReadsOnlyItsOwnShape) {
  SyncHead head{3, Bytes(32, 7)};
  std::vector<std::string> keys;
  auto json = head.json();
  for (const auto& [k, v] : *json.asObject()) keys.push_back(k);
  // The order of the members is checked too, not just their names.
  EXPECT_EQ(keys, (std::vector<std::string>{"seq", "hash"}));
  EXPECT_EQ(SyncHead::fromJSON(head.json()), head);
  auto parse = [](const std::string& text) { return SyncHead::fromJSON(*VaultJSON::parse(std::string_view(text))); };
  // In turn: a hash one byte short, a negative sequence, a base64url text with padding, and a
  // value that is not an object. The texts are all valid JSON, which the dereference in parse
  // needs, so the refusals come from SyncHead.
  EXPECT_FALSE(parse(R"({"seq":3,"hash":")" + base64URLEncode(Bytes(31, 7)) + R"("})"));
  EXPECT_FALSE(parse(R"({"seq":-1,"hash":")" + base64URLEncode(Bytes(32, 7)) + R"("})"));
  EXPECT_FALSE(parse(R"({"seq":3,"hash":")" + base64URLEncode(Bytes(32, 7)) + R"(="})"));
  EXPECT_FALSE(parse("[]"));
}

TEST_F(SyncLogFoldTest, RefusalsOfRecoveryEntriesAndTheLastEpoch) {
  ASSERT_EQ(fold(genesis()), "");
  approve(A, B);
  // Lets a case choose the new RK and the signers; the new RSK is always rsk2's, so rec(rsk2) is
  // the matching signature.
  auto change = [&](Bytes rkRaw, std::vector<std::pair<SyncParty, const platform::Ed25519PrivateKey*>> signers) {
    return by(next(SyncPayload::recoveryChange(std::move(rkRaw), raw(rsk2.publicKey().raw()))), std::move(signers));
  };
  auto newRK = raw(rk2.publicKey().raw());
  struct Case {
    SyncLogEntry entry;
    std::string text;
  };
  // A recovery change takes exactly two signatures, a device's and a recovery one. One or three
  // fail on the count, and two devices fail for lack of the recovery party.
  for (const auto& c : std::vector<Case>{
           {by(next(SyncPayload::addDevice(record(N), 2, Bytes(16, 3))), {dev(A), dev(N)}),
            "tampered: recovery signature missing (seq 2)"},
           {change(newRK, {dev(A)}), "tampered: recovery_change signers (seq 2)"},
           {change(newRK, {dev(A), rec(rsk2), rec(rsk2)}), "tampered: recovery_change signers (seq 2)"},
           {change(newRK, {dev(A), dev(B)}), "tampered: recovery signature missing (seq 2)"},
           {change(Bytes(32, 0), {dev(A), rec(rsk2)}), "tampered: new recovery key check"},
       }) {
    EXPECT_EQ(fold(c.entry), c.text);
    EXPECT_EQ(*state.headSeq, 1u);
  }

  // A recovery change opens a group only its signer's rotation closes.
  ASSERT_EQ(fold(change(newRK, {dev(A), rec(rsk2)})), "");
  // Reason and list are right, but A signed the change, so B cannot close the group.
  EXPECT_EQ(fold(rotate(B, 2)), "tampered: a recovery change not followed by its signer's rotate (seq 3)");
  EXPECT_EQ(fold(by(next(SyncPayload::addDevice(record(C), 1, Bytes(16, 1))), {dev(A)})),
            "tampered: a recovery change not followed by its signer's rotate (seq 3)");
  ASSERT_EQ(fold(rotate(A, 2)), "");

  // No epoch follows the last one.
  state.epoch = UINT32_MAX;
  EXPECT_EQ(fold(by(next(SyncPayload::rotate(1, 1, kc(1), 1, state.sortedTrustedIds())), {dev(A)})),
            "tampered: epoch at its maximum");
  // Genesis, B's approval, the change and A's rotation fill 0 to 3, and the refused rotation added
  // nothing.
  EXPECT_EQ(*state.headSeq, 3u);
}
