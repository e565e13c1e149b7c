/*
 * Checks how a file's header is keyed, sealed, opened and refused, and how the metadata inside it
 * is read and limited. Small builders make repeatable keys, nonces and metas, so a failing row
 * gives the same bytes on the next run. Ordinary cases travel from a DropMeta through sealHeader
 * to openHeader and must come back equal. For plaintexts that the encoder would not produce,
 * sealRaw seals hand-built bytes instead. Refusals are mostly tables of an input beside its exact
 * error, and some inputs break two rules at once to pin down which check answers first. Errors
 * compare by kind and detail, so rewording a detail text fails these tests.
 */
#include <gtest/gtest.h>

#include "drop/crypto/DropKeys.hpp"
#include "vault/VaultBytes.hpp"
#include "vault/VaultJSON.hpp"

namespace halvo {
namespace {

using Case = DropCryptoError::Case;

// The round brackets matter: they ask for n copies of value, while braces would list the elements
// themselves, as Bytes{2} does further down for a single byte.
Bytes filled(std::size_t n, std::uint8_t value) { return Bytes(n, value); }

// Sets just the members a valid meta needs. Packing, realSize, modified and thumb stay unset, so a
// test can add one of them and know that it alone caused the outcome.
DropMeta sampleMeta() {
  DropMeta meta;
  meta.name = "Report.pdf";
  meta.size = 1234;
  meta.type = "application/pdf";
  meta.from = {"Ada", 42, "blue"};
  return meta;
}

// Dereferences the result unchecked, which holds because 32 and 16 bytes are the sizes derive
// accepts. Changing one argument gives keys that differ in the key alone or in the file id alone.
DropKeys keysFor(std::uint8_t key = 7, std::uint8_t id = 9) {
  return *DropKeys::derive(filled(32, key), filled(16, id));
}

// A meta whose compact JSON is exactly `length` bytes.
DropMeta metaWithJsonBytes(std::size_t length) {
  DropMeta meta = sampleMeta();
  meta.type.clear();
  meta.name = "n";
  // With the name "n" and an empty type the JSON takes 80 bytes, so a length of 252 leaves 172 to
  // add. The subtraction is unsigned, so length must not be below this base.
  std::size_t base = meta.json().encoded().size();
  std::size_t grow = length - base;
  // A control byte is written as \u00XX: six JSON bytes for one name byte.
  std::size_t controls = std::min<std::size_t>(grow / 6, 200);
  // For 252 the 172 spare bytes give 28 control characters, worth 168 bytes, and the 4 left over
  // become plain letters. Escapes let a name reach a long JSON form while staying within its own
  // byte limit.
  meta.name += std::string(controls, '\x01');
  grow -= controls * 6;
  // Together with the leading "n" the name stops at 255 bytes, the most that validation accepts: 1
  // + 200 + 54 when the name is filled up.
  std::size_t toName = std::min<std::size_t>(grow, 254 - controls);
  meta.name += std::string(toName, 'a');
  grow -= toName;
  std::size_t toType = std::min<std::size_t>(grow, 127);
  meta.type = std::string(toType, 't');
  grow -= toType;
  if (grow > 0) {
    std::string prefix = "data:image/png;base64,";
    // Adding a thumb costs its empty member (11 bytes) and the prefix (22) before the first data
    // character. What is left must therefore be zero or at least 33, or the count below wraps
    // around. For a length of 2812 it is 1351, which gives 1318 letters.
    std::size_t member = std::string(",\"thumb\":\"\"").size();
    meta.thumb = prefix + std::string(grow - member - prefix.size(), 'A');
  }
  // Confirms the arithmetic above, so that a change in the encoder shows up here and not as a
  // puzzling frame size in the calling test.
  EXPECT_EQ(meta.json().encoded().size(), length);
  return meta;
}

TEST(DropCryptoError, CodesDescriptionsAndEquality) {
  EXPECT_EQ(DropCryptoError::make(Case::wrongKey, "key check differs").description(), "wrong_key: key check differs");
  // An empty detail still prints the colon and space for this case, while cases such as
  // wrapUnknownSender print their code alone and headerTampered brings a fixed detail.
  EXPECT_EQ(DropCryptoError::make(Case::wrongKey).description(), "wrong_key: ");
  EXPECT_EQ(DropCryptoError::make(Case::headerTampered).description(), "header_tampered: header tag");
  EXPECT_EQ(DropCryptoError::make(Case::headerTampered).code(), "header_tampered");
  EXPECT_EQ(DropCryptoError::make(Case::wrapUnknownSender).description(), "wrap_unknown_sender");
  EXPECT_EQ(DropCryptoError::make(Case::deviceListWrongAccount).description(), "device_list_wrong_account");
  // Equality covers both parts: the same kind with another detail differs, and so does the same
  // detail under another kind.
  EXPECT_NE(DropCryptoError::make(Case::chunkTampered, "a"), DropCryptoError::make(Case::chunkTampered, "b"));
  EXPECT_NE(DropCryptoError::make(Case::chunkTampered, "a"), DropCryptoError::make(Case::truncated, "a"));
  EXPECT_EQ(DropCryptoError::make(Case::file).numericCode(), 12);
  EXPECT_EQ(DropCryptoError::make(Case::headerTampered).numericCode(), 13);
  EXPECT_EQ(DropCryptoError::make(Case::deviceListWrongAccount).numericCode(), 16);
}

TEST(DropKeys, DerivationChecksSizesInOrder) {
  // Both inputs are one byte short, and the key is the one reported, so its size is checked before
  // the size of the file id.
  auto shortKey = DropKeys::derive(filled(31, 1), filled(15, 1));
  ASSERT_FALSE(shortKey);
  EXPECT_EQ(shortKey.error(), DropCryptoError::make(Case::wrongKey, "key of 31 bytes"));
  auto shortId = DropKeys::derive(filled(32, 1), filled(15, 1));
  ASSERT_FALSE(shortId);
  EXPECT_EQ(shortId.error(), DropCryptoError::make(Case::recordMismatch, "file id of 15 bytes"));
  DropKeys a = keysFor(1), b = keysFor(1), c = keysFor(2);
  EXPECT_EQ(a.keyCheck, b.keyCheck);
  EXPECT_EQ(a.keyCheck.size(), 16u);
  EXPECT_NE(a.keyCheck, c.keyCheck);
  // The derived keys must differ from one another, so that bytes made for one purpose cannot serve
  // another.
  EXPECT_NE(a.headerKey, a.chunkKey);
  EXPECT_NE(a.chunkKey, a.nonceKey);
  EXPECT_EQ(headerAssociatedData(a.fileId, a.keyCheck).size(), 61u);
}

// The plaintext is a 4-byte length and the JSON, padded with zeros to a multiple of 256, and the
// frame adds 61 bytes. JSON of 252 bytes fills 256 exactly and gives 317, while 253 needs a second
// block and gives 573. At 2812 the plaintext is 2816 bytes, the largest allowed, so 2813 is
// refused.
TEST(DropHeader, FrameSizesFollowTheJsonLength) {
  struct Row {
    std::size_t json;
    std::optional<std::size_t> frame;
  };
  for (Row row : {Row{252, 317}, Row{253, 573}, Row{508, 573}, Row{509, 829}, Row{2812, 2877}, Row{2813, std::nullopt}}) {
    SCOPED_TRACE(row.json);
    DropMeta meta = metaWithJsonBytes(row.json);
    DropKeys keys = keysFor();
    auto frame = sealHeader(meta, keys, filled(12, 3));
    if (!row.frame) {
      ASSERT_FALSE(frame);
      EXPECT_EQ(frame.error(), DropCryptoError::make(Case::headerMalformed, "header of 2817 bytes, over 2816"));
      continue;
    }
    ASSERT_TRUE(frame) << frame.error().description();
    EXPECT_EQ(frame->size(), *row.frame);
    auto opened = openHeader(*frame, keys);
    ASSERT_TRUE(opened) << opened.error().description();
    EXPECT_EQ(*opened, meta);
  }
}

TEST(DropHeader, ParseRefusesShapesInOrder) {
  struct Row {
    Bytes frame;
    DropCryptoError error;
  };
  // This frame has a wrong size as well as a wrong version. The version error is expected, so the
  // version byte is read before the length is judged.
  Bytes v2(318, 0);
  v2[0] = 2;
  // 318 is 61 + 257, one byte more than a whole block.
  Bytes odd(318, 0);
  odd[0] = 1;
  // 61 bytes would be a frame without any block of plaintext, and at least one is required.
  Bytes tiny(61, 0);
  tiny[0] = 1;
  // 3133 is 61 + 12 × 256: a whole number of blocks, but one block past the largest frame.
  Bytes huge(2877 + 256, 0);
  huge[0] = 1;
  std::vector<Row> rows = {
      {{}, DropCryptoError::make(Case::headerMalformed, "empty header")},
      {v2, DropCryptoError::make(Case::unsupportedVersion, "header version 2")},
      {Bytes{2}, DropCryptoError::make(Case::unsupportedVersion, "header version 2")},
      {odd, DropCryptoError::make(Case::headerMalformed, "header of 318 bytes")},
      {tiny, DropCryptoError::make(Case::headerMalformed, "header of 61 bytes")},
      {huge, DropCryptoError::make(Case::headerMalformed, "header of 3133 bytes")},
  };
  for (const Row& row : rows) {
    auto parsed = DropHeaderFrame::parse(row.frame);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error(), row.error) << parsed.error().description();
  }
}

TEST(DropHeader, OpeningTellsWrongKeysFromTampering) {
  DropKeys keys = keysFor();
  Bytes frame = *sealHeader(sampleMeta(), keys, filled(12, 5));
  // The first keys differ from the sealing keys in the file id alone, the second in the key alone,
  // and each has a detail of its own.
  EXPECT_EQ(openHeader(frame, keysFor(7, 10)).error(), DropCryptoError::make(Case::wrongKey, "keys for another file id"));
  EXPECT_EQ(openHeader(frame, keysFor(8, 9)).error(), DropCryptoError::make(Case::wrongKey, "key check differs"));
  // Offset 0 is the version, and the next 32 bytes hold the file id and the key check. A flipped
  // bit there looks the same as holding other keys, so it is reported as a wrong key and not as
  // tampering.
  for (std::size_t at : {std::size_t(1), std::size_t(20)}) {
    Bytes flipped = frame;
    flipped[at] ^= 1;
    EXPECT_EQ(openHeader(flipped, keys).error().kind, Case::wrongKey) << at;
  }
  // These offsets are the first and last nonce byte, the first and last ciphertext byte, and the
  // last byte of the 16-byte tag. A change at any of them fails the tag check.
  for (std::size_t at : {std::size_t(33), std::size_t(44), std::size_t(45), frame.size() - 17, frame.size() - 1}) {
    Bytes flipped = frame;
    flipped[at] ^= 0x80;
    EXPECT_EQ(openHeader(flipped, keys).error(), DropCryptoError::make(Case::headerTampered)) << at;
  }
}

// Seals a plaintext the encoder would never write, to reach the reader's later checks.
Bytes sealRaw(const std::string& json, std::size_t padded, const DropKeys& keys, std::uint32_t declared = 0) {
  Bytes plaintext;
  // A declared length of 0 stands for the true JSON length. Other values let a row lie about where
  // the JSON ends.
  appendBigEndian32(plaintext, declared ? declared : static_cast<std::uint32_t>(json.size()));
  plaintext.insert(plaintext.end(), json.begin(), json.end());
  // Fills up with zeros. The padded size must leave room for the 4 length bytes and the JSON,
  // since resize would otherwise cut the end off.
  plaintext.resize(padded, 0);
  return *sealHeaderFrame(plaintext, keys, filled(12, 1));
}

TEST(DropHeader, OpeningRefusesAllButTheOneCompactSpelling) {
  DropKeys keys = keysFor();
  std::string good = sampleMeta().json().encodedString();
  // Member order is free: this text has another order than sampleMeta writes but is compact, so it
  // opens to an equal meta. The rows below show that spacing and escapes are not free.
  std::string reordered = R"({"size":1234,"name":"Report.pdf","from":{"tag":42,"name":"Ada","color":"blue"},"type":"application/pdf"})";
  auto accepted = openHeader(sealRaw(reordered, 256, keys), keys);
  ASSERT_TRUE(accepted) << accepted.error().description();
  EXPECT_EQ(*accepted, sampleMeta());

  struct Row {
    std::string json;
    std::size_t padded;
    std::string detail;
    std::uint32_t declared = 0;
  };
  std::string spaced = good;
  spaced.insert(spaced.find(':') + 1, " ");
  std::string solidus = R"({"name":"a\/b","size":1,"type":"","from":{"name":"Ada","tag":1}})";
  std::string escapedLetter = R"({"name":"\u0061","size":1,"type":"","from":{"name":"Ada","tag":1}})";
  // The sample JSON takes 104 bytes, 108 with its length, so 256 is its right size and 512 is
  // over-padded. In the row with "x" the declared length ends before that letter, which then
  // counts as non-zero padding. A declared 300 cannot fit in 256.
  std::vector<Row> rows = {
      {spaced, 256, "not in its one compact spelling"},
      {solidus, 256, "not in its one compact spelling"},
      {escapedLetter, 256, "not in its one compact spelling"},
      {good, 512, "over-padded"},
      {good + "x", 256, "padding is not zeros", static_cast<std::uint32_t>(good.size())},
      {good, 256, "json of 300 bytes in 256", 300},
      {"[1]", 256, "not an object"},
  };
  for (const Row& row : rows) {
    auto opened = openHeader(sealRaw(row.json, row.padded, keys, row.declared), keys);
    ASSERT_FALSE(opened) << row.json;
    EXPECT_EQ(opened.error(), DropCryptoError::make(Case::headerMalformed, row.detail)) << opened.error().description();
  }
  auto notJson = openHeader(sealRaw("{nope", 256, keys), keys);
  ASSERT_FALSE(notJson);
  // Compares just the beginning, because the text in the brackets depends on what the parser
  // reports.
  EXPECT_TRUE(notJson.error().detail.starts_with("not JSON (")) << notJson.error().detail;
}

TEST(DropHeader, LinkKeyFragment) {
  // 0xFB repeated encodes to the values 62, 63, 47 and 59, so both characters in which URL-safe
  // Base64 differs from the standard alphabet occur. Unpadded, 32 bytes become 43 characters, and
  // "#k=" makes 46.
  auto fragment = linkKeyFragment(filled(32, 0xFB));
  ASSERT_TRUE(fragment);
  EXPECT_EQ(fragment->size(), 46u);
  EXPECT_TRUE(fragment->starts_with("#k="));
  EXPECT_EQ(fragment->find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_", 3), std::string::npos);
  EXPECT_EQ(linkKeyFragment(filled(16, 1)).error(), DropCryptoError::make(Case::badLinkKey, "key size"));
}

TEST(DropMeta, ReadingAndValidationNameTheFirstBrokenMember) {
  struct Row {
    std::string json;
    std::optional<std::string> detail;  // none: accepted
  };
  const std::string from = R"("from":{"name":"Ada","tag":1})";
  // Builds a valid object and changes one place: extra goes in after the sender, and a non-empty
  // sender replaces the usual one.
  auto obj = [&](std::string extra, std::string sender = "") {
    return R"({"name":"a.txt","size":1,"type":"",)" + (sender.empty() ? from : sender) + extra + "}";
  };
  // An explicit null is not the same as a missing member, and an unknown member is accepted. The
  // row with size -1 and the bad color "x" expects "size", so the outer size is judged before the
  // sender's color. 9007199254740991 is 2^53 - 1, the largest integer up to which a double holds
  // each one exactly.
  std::vector<Row> rows = {
      {obj(""), std::nullopt},
      {obj(R"(,"extra":1)"), std::nullopt},
      {obj(R"(,"thumb":null)"), "thumb"},
      {obj("", R"("from":{"name":"Ada","tag":1,"color":""})"), "from.color"},
      {obj("", R"("from":{"name":"Ada","tag":1,"color":"Blue"})"), "from.color"},
      {obj("", R"("from":{"name":"Ada","tag":10000})"), "from.tag"},
      {obj("", R"("from":{"name":"Ada","tag":-1})"), "from.tag"},
      {obj("", R"("from":{"name":"Ada","tag":9999})"), std::nullopt},
      {obj("", R"("from":{"name":"","tag":1})"), "from.name"},
      {obj("", R"("from":{"tag":1})"), "from.name"},
      {R"({"name":"a","size":9007199254740991,"type":"",)" + from + "}", std::nullopt},
      {R"({"name":"a","size":-1,"type":"","from":{"name":"Ada","tag":1,"color":"x"}})", "size"},
      {R"({"name":"","size":1,"type":"",)" + from + "}", "name"},
      {R"({"name":"a","type":"",)" + from + "}", "size"},
      {R"({"name":"a","size":1,)" + from + "}", "type"},
      {R"({"name":"a","size":1,"type":""})", "from"},
      {obj(R"(,"packing":"deflate-raw")"), "packing without realSize"},
      {obj(R"(,"realSize":5)"), "realSize without packing"},
      {obj(R"(,"packing":"gzip","realSize":5)"), "packing"},
      {obj(R"(,"packing":"deflate-raw","realSize":5)"), std::nullopt},
      {obj(R"(,"modified":-5)"), "modified"},
      {obj(R"(,"thumb":"data:image/png;base64,")"), "thumb"},
      {obj(R"(,"thumb":"data:image/png;base64,==")"), "thumb"},
      {obj(R"(,"thumb":"data:image/gif;base64,AAAA")"), "thumb"},
      {obj(R"(,"thumb":"data:image/jpeg;base64,abc=")"), std::nullopt},
      {obj(R"(,"thumb":"data:image/jpeg;base64,a b")"), "thumb"},
  };
  for (const Row& row : rows) {
    auto json = VaultJSON::parse(row.json);
    ASSERT_TRUE(json) << row.json;
    auto meta = DropMeta::fromJSON(*json);
    if (!row.detail) {
      ASSERT_TRUE(meta) << row.json << ": " << meta.error().description();
      // An accepted unknown member is dropped, so it does not return when the meta is written
      // again.
      EXPECT_EQ(meta->json().encodedString().find("extra"), std::string::npos);
    } else {
      ASSERT_FALSE(meta) << row.json;
      EXPECT_EQ(meta.error(), DropCryptoError::make(Case::headerMalformed, *row.detail)) << row.json;
    }
  }
}

TEST(DropMeta, ByteLimitsAndNonUtf8Texts) {
  DropMeta meta = sampleMeta();
  meta.name = std::string(255, 'a');
  EXPECT_TRUE(meta.validate());
  meta.name = std::string(256, 'a');
  EXPECT_EQ(meta.validate().error().detail, "name");
  meta.name.clear();
  // One hundred two-byte characters make 200 bytes, still under the limit of 255.
  for (int i = 0; i < 100; ++i) meta.name += "\xC3\xA9";
  EXPECT_TRUE(meta.validate());
  // The explicit count keeps the NUL and the "b" after it; without it the literal would end at
  // "a".
  meta.name = std::string("a\0b", 3);
  EXPECT_EQ(meta.validate().error().detail, "name");
  // Linux file names may hold bytes that are not UTF-8: refused before sealing.
  meta.name = "caf\xE9.txt";
  EXPECT_EQ(meta.validate().error().detail, "name");
  EXPECT_EQ(sealHeader(meta, keysFor(), filled(12, 1)).error().detail, "name");
  meta = sampleMeta();
  meta.type = std::string(127, 't');
  EXPECT_TRUE(meta.validate());
  meta.type += "t";
  EXPECT_EQ(meta.validate().error().detail, "type");
  meta = sampleMeta();
  // The prefix is 22 bytes long, so the whole thumb has 2049, one more than is allowed.
  meta.thumb = "data:image/png;base64," + std::string(2049 - 22, 'A');
  EXPECT_EQ(meta.validate().error().detail, "thumb");
  meta.packing = "deflate-raw";
  DropMeta noReal = sampleMeta();
  noReal.packing = "deflate-raw";
  // Packing is written only together with realSize, so a half-set pair does not reach the JSON.
  EXPECT_EQ(noReal.json().encodedString().find("packing"), std::string::npos);
}

}  // namespace
}  // namespace halvo
