/*
 * Checks how a file key travels from one Mac to another: it is wrapped for a single recipient Mac,
 * signed by the sender, and opened against a signed list of the sender's Macs. A few helpers build
 * the devices, lists and headers that the fixtures and tests share. The refusal tests start from
 * good input, spoil it in one way and compare the exact error, which also pins which check answers
 * first where two could. The last test takes the whole path with a file on disk: seal, wrap, read
 * the lists, open the wrap, write the file and compare.
 */
#include <gtest/gtest.h>

#include <random>

#include "drop/crypto/DropChunks.hpp"
#include "drop/crypto/DropDeviceList.hpp"
#include "drop/crypto/DropWrap.hpp"
#include "vault/VaultBytes.hpp"
#include "vault/sync/SyncDeviceKeys.hpp"

namespace halvo {
namespace {

using Case = DropCryptoError::Case;

// A test device together with its private keys. entry() copies out only the id and the two public
// halves, agreement key before signing key, which is what a device list holds about a Mac.
struct Mac {
  Bytes id;
  SyncDeviceKeys keys;
  DropDeviceList::Entry entry() const {
    return {id, Bytes(keys.agreement.publicKey().raw().begin(), keys.agreement.publicKey().raw().end()),
            Bytes(keys.signing.publicKey().raw().begin(), keys.signing.publicKey().raw().end())};
  }
};

// The id is one byte repeated 16 times, so that byte decides the Mac's place in a sorted list. The
// keys are new on each call: makeMac(2) called twice gives one device id with two sets of keys,
// which the pinned-list test uses as a rekeyed Mac.
Mac makeMac(std::uint8_t id) {
  return {Bytes(16, id), {platform::X25519PrivateKey::generate(), platform::Ed25519PrivateKey::generate()}};
}

// Meant for lists that sign() accepts: signer must be among macs, no Mac may appear twice, and
// there may be one to ten of them. The pointers need to last only for the call, because entry()
// copies what goes into the list.
DropDeviceList listOf(const std::string& pid, std::uint32_t version, const std::vector<const Mac*>& macs, const Mac& signer) {
  std::vector<DropDeviceList::Entry> entries;
  for (const Mac* mac : macs) entries.push_back(mac->entry());
  auto list = DropDeviceList::sign(pid, version, entries, signer.id, signer.keys);
  EXPECT_TRUE(list) << list.error().description();
  return *list;
}

// The id byte fills the 16-byte file id used to derive the keys; it is not a device id. A test
// flips byte 100 of the result, so the header has to stay longer than that.
Bytes headerFor(const Bytes& fileKey, std::uint8_t id) {
  DropKeys keys = *DropKeys::derive(fileKey, Bytes(16, id));
  DropMeta meta;
  meta.name = "a.txt";
  meta.size = 3;
  meta.from = {"Ada", 1, std::nullopt};
  return *sealHeader(meta, keys, Bytes(12, 1));
}

// Members are initialised in the order written: senderList needs senderMac and header needs
// fileKey, so neither pair can be swapped. googletest builds a new fixture for each test, so keys
// are never shared between tests.
struct DropWrapTest : ::testing::Test {
  Mac senderMac = makeMac(1), macA = makeMac(2), macB = makeMac(3), stranger = makeMac(4);
  DropDeviceList senderList = listOf("sender", 1, {&senderMac}, senderMac);
  Bytes fileKey = Bytes(32, 0x42);
  Bytes header = headerFor(fileKey, 9);
  DropWrap wrapFor(const Mac& to) {
    return *DropWrap::seal(fileKey, header, senderMac.id, senderMac.keys, to.id, to.entry().DK);
  }
};

// The untouched wrap is opened first, so each later refusal can be put down to the one thing that
// was changed.
TEST_F(DropWrapTest, OpensOnlyForItsMacFromAListedSenderForItsHeader) {
  DropWrap wrap = wrapFor(macA);
  EXPECT_EQ(wrap.bytes().size(), kDropWrapBytes);
  // Pins the encoded length: three 16-byte ids make 48 bytes, and the remaining 34 are added by
  // info() itself.
  EXPECT_EQ(DropWrap::info(Bytes(16, 1), Bytes(16, 2), Bytes(16, 3)).size(), 82u);
  // The six parts add up to 16 + 16 + 16 + 32 + 48 + 32 = 160 bytes, so signedMessage() adds 50 of
  // its own. A change in either length means that the encoding has changed.
  EXPECT_EQ(DropWrap::signedMessage(Bytes(16), Bytes(16), Bytes(16), Bytes(32), Bytes(48), Bytes(32)).size(), 210u);
  EXPECT_EQ(*DropWrap::parse(wrap.bytes()), wrap);
  EXPECT_EQ(*wrap.open(header, macA.id, macA.keys, senderList), fileKey);
  // Sealing the same key for the same Mac again must not repeat itself: enc differs, and the
  // signature differs with it.
  DropWrap again = wrapFor(macA);
  EXPECT_NE(again.enc, wrap.enc);
  EXPECT_NE(again.sig, wrap.sig);

  EXPECT_EQ(wrap.open(header, macB.id, macB.keys, senderList).error(), DropCryptoError::make(Case::wrapNotForThisMac));
  // Same account name and a higher version, but the list holds only stranger. The wrap's signature
  // is still good; it is refused because its sender id is not in the list.
  DropDeviceList otherList = listOf("sender", 2, {&stranger}, stranger);
  EXPECT_EQ(wrap.open(header, macA.id, macA.keys, otherList).error(), DropCryptoError::make(Case::wrapUnknownSender));

  // The signature covers the header, so a wrap cannot be moved to another header. The error is the
  // signature's, not the later key check's.
  Bytes flippedHeader = header;
  flippedHeader[100] ^= 1;
  EXPECT_EQ(wrap.open(flippedHeader, macA.id, macA.keys, senderList).error(),
            DropCryptoError::make(Case::wrapSignature, "equation"));
  // With the recipient field rewritten to macB, the check that refused macB above now passes. The
  // signature still covers the old recipient, so it is what stops the wrap.
  DropWrap redirected = wrapFor(macA);
  redirected.recipient = macB.id;
  EXPECT_EQ(redirected.open(header, macB.id, macB.keys, senderList).error(),
            DropCryptoError::make(Case::wrapSignature, "equation"));
  // One flipped bit at each of these offsets leaves the length and the version byte intact, so
  // parse() accepts the bytes and open() has to refuse them.
  for (std::size_t at : {std::size_t(40), std::size_t(70), std::size_t(150)}) {
    Bytes raw = wrap.bytes();
    raw[at] ^= 1;
    EXPECT_EQ(DropWrap::parse(raw)->open(header, macA.id, macA.keys, senderList).error(),
              DropCryptoError::make(Case::wrapSignature, "equation"))
        << at;
  }
  // A sender's mistake: a valid signature over another file's key.
  Bytes otherKey(32, 0x43);
  // The header was sealed under keys derived from the 0x42 key while this wrap carries the 0x43
  // key. Recipient, sender and signature all pass, and only the key check against the header can
  // tell.
  DropWrap wrongKey = *DropWrap::seal(otherKey, header, senderMac.id, senderMac.keys, macA.id, macA.entry().DK);
  EXPECT_EQ(wrongKey.open(header, macA.id, macA.keys, senderList).error(), DropCryptoError::make(Case::wrongKey, "key check differs"));
}

// Each seal row changes one argument of a call that otherwise succeeds. The results are computed
// while the table is built; the loop only compares them.
TEST_F(DropWrapTest, SealingAndParsingRefusals) {
  Bytes zeroKey(32, 0);
  // A nonzero key that is refused like the zero one, so comparing with zero alone would not be
  // enough.
  Bytes orderEightHigh = *platform::fromHex("e0eb7a7c3b41b8ae1656e3faf19fc46ada098deb9c32b1fd866205165f49b880");
  struct Row {
    DropCryptoResult<DropWrap> result;
    DropCryptoError error;
  };
  // Braces give a one-byte buffer holding 1 or 2, while parentheses give 176 or 178 bytes of value
  // 1, one byte either side of a full wrap. The byte 2 alone is reported as an unknown version and
  // the byte 1 alone as a wrong length, so the version is checked before the length.
  Bytes one{1}, two{2}, short176(176, 1), long178(178, 1);
  std::vector<Row> rows = {
      {DropWrap::seal(Bytes(31), header, senderMac.id, senderMac.keys, macA.id, macA.entry().DK),
       DropCryptoError::make(Case::wrapFailed, "key of 31 bytes")},
      {DropWrap::seal(fileKey, header, Bytes(15), senderMac.keys, macA.id, macA.entry().DK),
       DropCryptoError::make(Case::wrapFailed, "device id size")},
      {DropWrap::seal(fileKey, header, senderMac.id, senderMac.keys, macA.id, zeroKey),
       DropCryptoError::make(Case::wrapFailed, "the recipient's key fails the key check")},
      {DropWrap::seal(fileKey, header, senderMac.id, senderMac.keys, macA.id, orderEightHigh),
       DropCryptoError::make(Case::wrapFailed, "the recipient's key fails the key check")},
      {DropWrap::seal(fileKey, Bytes{}, senderMac.id, senderMac.keys, macA.id, macA.entry().DK),
       DropCryptoError::make(Case::headerMalformed, "empty header")},
      {DropWrap::parse({}), DropCryptoError::make(Case::wrapFailed, "empty wrap")},
      {DropWrap::parse(two), DropCryptoError::make(Case::unsupportedVersion, "wrap version 2")},
      {DropWrap::parse(one), DropCryptoError::make(Case::wrapFailed, "wrap of 1 bytes")},
      {DropWrap::parse(short176), DropCryptoError::make(Case::wrapFailed, "wrap of 176 bytes")},
      {DropWrap::parse(long178), DropCryptoError::make(Case::wrapFailed, "wrap of 178 bytes")},
  };
  for (const Row& row : rows) {
    // ASSERT stops the test here, before error() is read from a result that holds a value.
    ASSERT_FALSE(row.result);
    EXPECT_EQ(row.result.error(), row.error) << row.result.error().description();
  }
}

TEST(SyncDeviceKeyCheck, SmallOrderPointsRefused) {
  // Each entry is 32 bytes long, so it is refused for its value and not its length. A small-order
  // public key makes the X25519 shared secret zero whatever the private key is.
  std::vector<std::string> bad = {
      "0000000000000000000000000000000000000000000000000000000000000000",
      "0100000000000000000000000000000000000000000000000000000000000080",
      "5f9c95bca3508c24b1d0b1559c83ef5b04445cc4581c8e86d8224eddd09f1157",
      "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
      "edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",
      "eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
  };
  for (const auto& hex : bad) EXPECT_FALSE(x25519KeyPassesCheck(*platform::fromHex(hex))) << hex;
  // Guards against a check that refuses everything.
  EXPECT_TRUE(x25519KeyPassesCheck(platform::X25519PrivateKey::generate().publicKey().raw()));
  EXPECT_FALSE(x25519KeyPassesCheck(Bytes(31, 9)));
  // Read from the top in 11-bit groups, these six bytes give 1, 2, 3 and 4, with the last 4 of the
  // 48 bits left over.
  EXPECT_EQ(fourWordsFromDigest(*platform::fromHex("002008018040")), (std::vector<std::string>{"ability", "able", "about", "above"}));
  // Four words need 44 bits and five bytes hold 40, so the answer is empty and not a shorter list
  // of words.
  EXPECT_TRUE(fourWordsFromDigest(Bytes(5, 1)).empty());
}

// The ids rise from m1 to m3, so that is also their order in a sorted list.
struct DropDeviceListTest : ::testing::Test {
  Mac m1 = makeMac(1), m2 = makeMac(2), m3 = makeMac(3);
};

TEST_F(DropDeviceListTest, SignReadAndSizes) {
  DropDeviceList list = listOf("pid-a", 7, {&m2, &m1}, m1);
  EXPECT_EQ(list.entries[0].deviceId, m1.id);  // sorted
  // 90 bytes are fixed, the pid "pid-a" takes 5, and each entry takes 80: a 16-byte id and two
  // 32-byte keys. The one-Mac list below follows the same sum, 90 + 1 + 80 = 171.
  EXPECT_EQ(list.bytes.size(), 90u + 5 + 160);
  auto read = DropDeviceList::read(list.bytes, "pid-a");
  ASSERT_TRUE(read) << read.error().description();
  EXPECT_EQ(*read, list);
  EXPECT_EQ(DropDeviceList::read(list.bytes, "pid-b").error(), DropCryptoError::make(Case::deviceListWrongAccount));
  EXPECT_EQ(listOf("p", 1, {&m1}, m1).bytes.size(), 171u);

  std::vector<Mac> ten;
  std::vector<DropDeviceList::Entry> entries;
  // Eleven Macs, one over the limit. Dropping the last one below leaves ten, with the signer
  // ten[0] still among them.
  for (int i = 0; i < 11; ++i) {
    ten.push_back(makeMac(static_cast<std::uint8_t>(10 + i)));
    entries.push_back(ten.back().entry());
  }
  std::string pid64(64, 'p');
  auto eleven = DropDeviceList::sign(pid64, 1, entries, ten[0].id, ten[0].keys);
  EXPECT_EQ(eleven.error(), DropCryptoError::make(Case::deviceListMalformed, "11 Macs"));
  entries.pop_back();
  auto full = DropDeviceList::sign(pid64, 1, entries, ten[0].id, ten[0].keys);
  ASSERT_TRUE(full);
  // The largest list there can be: 90 + 64 for the longest pid + 10 * 80 = 954 bytes.
  EXPECT_EQ(full->bytes.size(), 954u);
  EXPECT_TRUE(DropDeviceList::read(full->bytes, pid64));
}

TEST_F(DropDeviceListTest, ShapeAndSigningRefusals) {
  auto entry = [](const Mac& m) { return m.entry(); };
  // Each of these copies starts from m2's good entry and has one field spoiled. m2 sorts after m1,
  // which is why the errors name entry 1, counting from 0.
  DropDeviceList::Entry zeroDK = entry(m2);
  zeroDK.DK = Bytes(32, 0);
  DropDeviceList::Entry smallDS = entry(m2);
  smallDS.DS = *platform::fromHex("0100000000000000000000000000000000000000000000000000000000000000");
  DropDeviceList::Entry shortId = entry(m2);
  shortId.deviceId.pop_back();
  struct Row {
    std::string pid;
    std::vector<DropDeviceList::Entry> entries;
    Bytes signer;
    const Mac* keys;
    DropCryptoError error;
  };
  // sign() sorts its entries, so here the sorting error can only come from the repeated Mac. In
  // the last row the signer's id is listed but the keys are m2's: that is refused at signing,
  // before a list exists that no reader could verify.
  std::vector<Row> rows = {
      {"", {entry(m1)}, m1.id, &m1, DropCryptoError::make(Case::deviceListMalformed, "pid")},
      {std::string(65, 'p'), {entry(m1)}, m1.id, &m1, DropCryptoError::make(Case::deviceListMalformed, "pid")},
      {"p", {}, m1.id, &m1, DropCryptoError::make(Case::deviceListMalformed, "0 Macs")},
      {"p", {entry(m1), zeroDK}, m1.id, &m1, DropCryptoError::make(Case::deviceListMalformed, "entry 1 key check")},
      {"p", {entry(m1), smallDS}, m1.id, &m1, DropCryptoError::make(Case::deviceListMalformed, "entry 1 key check")},
      {"p", {entry(m1), shortId}, m1.id, &m1, DropCryptoError::make(Case::deviceListMalformed, "entry 1 sizes")},
      {"p", {entry(m1), entry(m1)}, m1.id, &m1, DropCryptoError::make(Case::deviceListMalformed, "entries not sorted, or a Mac twice")},
      {"p", {entry(m1)}, m3.id, &m3, DropCryptoError::make(Case::deviceListMalformed, "signer not in the list")},
      {"p", {entry(m1)}, m1.id, &m2, DropCryptoError::make(Case::deviceListSignature, "signer keys are not the signer's entry")},
  };
  for (const Row& row : rows) {
    auto signed_ = DropDeviceList::sign(row.pid, 1, row.entries, row.signer, row.keys->keys);
    ASSERT_FALSE(signed_);
    EXPECT_EQ(signed_.error(), row.error) << signed_.error().description();
  }
}

TEST_F(DropDeviceListTest, ReadRefusals) {
  DropDeviceList list = listOf("pid-a", 7, {&m1, &m2, &m3}, m1);
  Bytes trailing = list.bytes;
  trailing.push_back(0);
  // Ten bytes of fixed fields, the 5-byte pid, two whole entries and 20 bytes of the third, which
  // the error counts as entry 2.
  Bytes cut(list.bytes.begin(), list.bytes.begin() + 10 + 5 + 160 + 20);
  Bytes versionTwo = list.bytes;
  versionTwo[0] = 2;
  // Announces a pid of 65 bytes and then ends. The error is about the bound and not about missing
  // bytes, so the length is checked before anything is read by it.
  Bytes pidTooLong = {1, 0, 0, 0, 65};
  Bytes flippedVersion = list.bytes;
  // Index 12 lies in the list version, which starts at 10 after the format byte, the 4-byte length
  // and the pid. Any version has a valid shape, so only the signature can notice.
  flippedVersion[1 + 4 + 5 + 2] ^= 1;
  Bytes flippedEntry = list.bytes;
  // Entries start at 15, so the second starts at 95 and index 98 is the fourth byte of its id. The
  // id still begins with 2, between m1 and m3, and the sorting check passes.
  flippedEntry[15 + 80 + 3] ^= 1;  // a device id byte: still sorted
  Bytes flippedPid = list.bytes;
  // Index 6 is the second letter of the pid. This spoils the signature too, but the account is
  // compared first and gives the error.
  flippedPid[6] ^= 1;
  // sign() would put the entries in order, so the body is built with signedBody(), which keeps the
  // order given, and signed by hand over the label and the body.
  Bytes unsorted = DropDeviceList::signedBody("pid-a", 7, {m2.entry(), m1.entry()}, m1.id);
  Bytes sig = m1.keys.signing.sign([&] {
    Bytes message = lengthPrefixedUTF8("halvo-drop/v1/device-list");
    message.insert(message.end(), unsorted.begin(), unsorted.end());
    return message;
  }());
  unsorted.insert(unsorted.end(), sig.begin(), sig.end());
  struct Row {
    Bytes bytes;
    DropCryptoError error;
  };
  std::vector<Row> rows = {
      {{}, DropCryptoError::make(Case::deviceListMalformed, "version byte truncated")},
      {versionTwo, DropCryptoError::make(Case::unsupportedVersion, "device list version 2")},
      {pidTooLong, DropCryptoError::make(Case::deviceListMalformed, "pid of 65 bytes, over its bound")},
      {Bytes{1, 0, 0}, DropCryptoError::make(Case::deviceListMalformed, "pid truncated")},
      {trailing, DropCryptoError::make(Case::deviceListMalformed, "1 trailing bytes")},
      {cut, DropCryptoError::make(Case::deviceListMalformed, "entry 2 truncated")},
      {flippedVersion, DropCryptoError::make(Case::deviceListSignature, "equation")},
      {flippedEntry, DropCryptoError::make(Case::deviceListSignature, "equation")},
      {flippedPid, DropCryptoError::make(Case::deviceListWrongAccount)},
      {unsorted, DropCryptoError::make(Case::deviceListMalformed, "entries not sorted, or a Mac twice")},
  };
  for (const Row& row : rows) {
    auto read = DropDeviceList::read(row.bytes, "pid-a");
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), row.error) << read.error().description();
  }
}

TEST_F(DropDeviceListTest, ChangesAgainstThePinnedList) {
  DropDeviceList pinned = listOf("pid-a", 7, {&m1, &m2}, m1);
  // With nothing pinned yet, each Mac in the list counts as added.
  EXPECT_EQ(pinned.change(std::nullopt)->added, (std::vector<Bytes>{m1.id, m2.id}));
  EXPECT_EQ(*pinned.change(pinned), DropDeviceList::Change{});
  // OpenSSL signs deterministically: a changed body under the same version is a rollback.
  DropDeviceList sameVersion = listOf("pid-a", 7, {&m1}, m1);
  EXPECT_EQ(sameVersion.change(pinned).error(), DropCryptoError::make(Case::deviceListRollback, "version 7, pinned 7"));
  EXPECT_EQ(listOf("pid-a", 6, {&m1, &m2}, m1).change(pinned).error(),
            DropCryptoError::make(Case::deviceListRollback, "version 6, pinned 7"));
  // The version is higher than the pinned one, but a list of another account cannot follow it.
  EXPECT_EQ(listOf("pid-b", 8, {&m1}, m1).change(pinned).error(), DropCryptoError::make(Case::deviceListWrongAccount));
  // m2 was already pinned, so its signature on an unchanged set of Macs is no change at all, and
  // signedByNewMac stays false.
  EXPECT_EQ(*listOf("pid-a", 8, {&m1, &m2}, m2).change(pinned), DropDeviceList::Change{});
  DropDeviceList::Change added = *listOf("pid-a", 8, {&m1, &m2, &m3}, m3).change(pinned);
  EXPECT_EQ(added.added, std::vector<Bytes>{m3.id});
  EXPECT_TRUE(added.removed.empty());
  EXPECT_TRUE(added.signedByNewMac);
  // Same device id as m2 but new keys, so it is reported as both removed and added, and as a new
  // signer although its id was pinned. The step from version 7 to 9 also shows that versions may
  // skip.
  Mac rekeyed = makeMac(2);
  DropDeviceList::Change replaced = *listOf("pid-a", 9, {&m1, &rekeyed}, rekeyed).change(pinned);
  EXPECT_EQ(replaced.added, std::vector<Bytes>{m2.id});
  EXPECT_EQ(replaced.removed, std::vector<Bytes>{m2.id});
  EXPECT_TRUE(replaced.signedByNewMac);
}

TEST_F(DropDeviceListTest, PairWordsAreSymmetricAndFollowTheMacs) {
  DropDeviceList a = listOf("pid-a", 1, {&m1}, m1);
  DropDeviceList b = listOf("pid-b", 1, {&m2, &m3}, m2);
  auto words = pairWords(a, b);
  EXPECT_EQ(words.size(), 4u);
  EXPECT_EQ(words, pairWords(b, a));
  // A later version signed by another listed Mac keeps the words, so people need not compare them
  // again until the Macs change. The digests below do change with the set of Macs and with the
  // pid.
  EXPECT_EQ(words, pairWords(a, listOf("pid-b", 5, {&m2, &m3}, m3)));
  EXPECT_NE(b.macWordsDigest(), listOf("pid-b", 2, {&m2}, m2).macWordsDigest());
  EXPECT_NE(listOf("pid-x", 1, {&m1}, m1).macWordsDigest(), a.macWordsDigest());
  EXPECT_EQ(pairWords(a, a).size(), 4u);
}

// The road of a file: sealed on one Mac, wrapped for two Macs of the recipient, opened
// on Mac B with the sender's list, byte for byte.
TEST(DropRoad, TwentyMegabytesSealedWrappedAndOpenedOnMacB) {
  Mac sender = makeMac(1), macA = makeMac(2), macB = makeMac(3);
  DropDeviceList senderList = listOf("ada", 3, {&sender}, sender);
  // The entries are sorted by id, so macB is entry 1 and its wrap is wraps[1] further down.
  DropDeviceList recipientList = listOf("bob", 5, {&macA, &macB}, macA);
  auto recipientRead = DropDeviceList::read(recipientList.bytes, "bob");
  ASSERT_TRUE(recipientRead);

  const std::int64_t size = 20'000'000;
  Bytes content(static_cast<std::size_t>(size));
  // The fixed seed gives the same content on each run; the file key and file id below are random.
  std::mt19937 random(7);
  for (auto& b : content) b = static_cast<std::uint8_t>(random());
  // mkdtemp() writes the folder's final name over the X's, so this has to be a writable array.
  char templ[] = "/tmp/halvo-road-XXXXXX";
  std::filesystem::path folder = mkdtemp(templ);
  std::filesystem::path source = folder / "source.bin";
  {
    FILE* f = fopen(source.c_str(), "wb");
    fwrite(content.data(), 1, content.size(), f);
    fclose(f);
  }
  Bytes fileKey = randomData(32), fileId = randomData(16);
  DropMeta meta;
  meta.name = "movie.mov";
  meta.size = size;
  meta.type = "video/quicktime";
  meta.from = {"Ada", 7, "teal"};
  DropSealer sealer = *DropSealer::make(*DropKeys::derive(fileKey, fileId), meta, randomData(12));
  std::vector<Bytes> chunks;
  for (std::int64_t i = 0; i < chunkCount(size); ++i) chunks.push_back(*sealer.openFileForSealing(source, i));
  ASSERT_EQ(chunks.size(), 3u);
  std::vector<Bytes> wraps;
  for (const auto& entry : recipientRead->entries)
    wraps.push_back(DropWrap::seal(fileKey, sealer.header, sender.id, sender.keys, entry.deviceId, entry.DK)->bytes());

  auto senderRead = DropDeviceList::read(senderList.bytes, "ada");
  ASSERT_TRUE(senderRead);
  // From here on the recipient uses the key that came out of the wrap, not the sender's fileKey.
  auto key = DropWrap::parse(wraps[1])->open(sealer.header, macB.id, macB.keys, *senderRead);
  ASSERT_TRUE(key) << key.error().description();
  // The record counts sealed bytes: 28 more for each of the 3 chunks, 20,000,084 in all.
  DropRecord record{dropIdForm(fileId), size + 28 * 3, 3, kDropSealedChunkBytes};
  auto reader = DropReader::open(*key, sealer.header, record);
  ASSERT_TRUE(reader) << reader.error().description();
  EXPECT_EQ(reader->meta, meta);
  auto written = reader->write({folder / "movie.mov", false, {}},
                               [&](std::int64_t i) -> DropFetchResult { return chunks[static_cast<std::size_t>(i)]; });
  ASSERT_TRUE(written) << describe(written.error());
  FILE* f = fopen(written->c_str(), "rb");
  // One byte more than expected, so a file that is too long reads as too long and fails the
  // comparison.
  Bytes back(content.size() + 1);
  std::size_t got = fread(back.data(), 1, back.size(), f);
  fclose(f);
  back.resize(got);
  EXPECT_TRUE(back == content);

  // Chunk 0 is good and chunk 1 is not, so the write fails partway. The destination must not exist
  // afterwards, not even with the good first chunk in it.
  Bytes flippedChunk = chunks[1];
  flippedChunk[5000] ^= 1;
  auto tampered = reader->write({folder / "other.mov", false, {}}, [&](std::int64_t i) -> DropFetchResult {
    return i == 1 ? flippedChunk : chunks[static_cast<std::size_t>(i)];
  });
  ASSERT_FALSE(tampered);
  EXPECT_EQ(std::get<DropCryptoError>(tampered.error()).kind, Case::chunkTampered);
  EXPECT_FALSE(std::filesystem::exists(folder / "other.mov"));
  Bytes flippedHeader = sealer.header;
  flippedHeader[200] ^= 1;
  // The key is the right one and no wrap is involved, so the header has to reveal the change by
  // itself.
  EXPECT_EQ(DropReader::open(*key, flippedHeader, {}).error(), DropCryptoError::make(Case::headerTampered));
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace halvo
