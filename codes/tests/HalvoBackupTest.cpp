/*
 * Tests the encrypted backup file by writing it, reading it back and damaging it layer by layer. A
 * file is a 45-byte header (magic, version, iteration count, salt), then a 12-byte nonce, the
 * encrypted payload and a 16-byte tag; the payload is JSON padded to a multiple of 256 bytes.
 * Reading peels these in turn, and the failure tells how far it got: unreadable for a bad shape,
 * wrongPassword when the tag doesn't match, and a skip for a single bad item. sealPayload builds
 * files by hand, so that payloads the writer would never make still reach the inner checks.
 */
#include "codes/HalvoBackup.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <span>

#include <nlohmann/json.hpp>

#include "platform/crypto/Aead.hpp"
#include "platform/crypto/Kdf.hpp"

namespace halvo {
namespace {

using nlohmann::json;
using platform::Bytes;
using platform::bytesOf;
using CF = CodesImport::Failure;
using RK = OTPImportSkip::Reason::Kind;

constexpr const char* passphrase = "correct horse battery";
// The odd 123 milliseconds show that the export time isn't rounded to seconds.
const auto exportedAt = std::chrono::system_clock::time_point(std::chrono::milliseconds(1767225600123));

// The secret is 20 bytes. No period is given, so a time-based code takes 30, as the payload test
// shows.
OTPCode code(OTPKind kind, const std::string& issuer, std::optional<std::uint64_t> counter = std::nullopt) {
  return *OTPCode::make(kind, bytesOf("12345678901234567890"), OTPAlgorithm::sha1, 6, std::nullopt, counter, issuer,
                        "me@example.com", "a note");
}

// Seals any payload text with the file's own rules, for payloads the writer never makes.
Bytes sealPayload(const std::string& payload, bool padded = true, std::uint32_t iterations = 2,
                  const std::string& pass = passphrase) {
  // Eight bytes of magic, then format version 2.
  Bytes header = bytesOf("HALVOBK1");
  header.push_back(2);
  // The iteration count follows as four big-endian bytes: 2 is written as 0, 0, 0, 2.
  for (int s = 24; s >= 0; s -= 8) header.push_back(static_cast<std::uint8_t>(iterations >> s));
  header.insert(header.end(), 32, 0x11);
  // The associated data is the label, led by its length of 15 as four big-endian bytes, and then
  // the whole header. Changing a header byte therefore breaks the tag.
  Bytes aad = {0, 0, 0, 15};
  for (char c : std::string("halvo/v1/backup")) aad.push_back(static_cast<std::uint8_t>(c));
  aad.insert(aad.end(), header.begin(), header.end());
  auto key = platform::pbkdf2Sha256(bytesOf(pass), Bytes(32, 0x11), iterations, 32);
  auto sealed = platform::Aead::sealWithNonce(platform::AeadAlgorithm::chaCha20Poly1305, *key, Bytes(12, 0x22),
                                              padded ? HalvoBackup::pad(bytesOf(payload)) : bytesOf(payload), aad);
  // The sealed bytes already begin with the nonce, so they go straight after the header.
  header.insert(header.end(), sealed->begin(), sealed->end());
  return header;
}

// The version is a json value, so that a test can pass a string or a fraction as well as a whole
// number.
std::string payloadWith(const json& items, const json& version = 1) {
  json p = {{"format", "halvo-backup"}, {"version", version}, {"exportedAt", 0}, {"items", items}};
  return p.dump();
}

// A valid item with the given fields laid over it. It has no digits or period, so those take their
// defaults on reading.
json item(json fields) {
  json base = {{"schema", 1}, {"type", "otp"}, {"kind", "totp"}, {"secret", "GEZDGNBVGY3TQOJQ"}, {"algorithm", "SHA1"},
               {"issuer", "Iss"}, {"account", "acc"}};
  for (auto& [k, v] : fields.items()) {
    // A null removes the field, which is how a test asks for a missing one.
    if (v.is_null()) base.erase(k);
    else base[k] = v;
  }
  return base;
}

TEST(HalvoBackup, WritesAndReadsBackTheSameCodes) {
  std::vector<HalvoBackup::Item> items = {{code(OTPKind::totp, "Bank"), "bank"},
                                          {code(OTPKind::hotp, "Mail", 42), std::nullopt},
                                          {code(OTPKind::steam, "Steam"), "steam"}};
  auto file = HalvoBackup::write(items, exportedAt, passphrase, 3, Bytes(32, 1), Bytes(12, 2));
  ASSERT_TRUE(file);
  EXPECT_EQ(Bytes(file->begin(), file->begin() + 9), (Bytes{'H', 'A', 'L', 'V', 'O', 'B', 'K', '1', 2}));
  // Header, nonce and tag make 73 bytes, and the padded payload adds nothing to the remainder.
  EXPECT_EQ(file->size() % 256, (45u + 12 + 16) % 256);
  // With salt and nonce given, the output depends on the arguments alone, so the bytes repeat.
  EXPECT_EQ(HalvoBackup::write(items, exportedAt, passphrase, 3, Bytes(32, 1), Bytes(12, 2)), file);
  EXPECT_NE(HalvoBackup::write(items, exportedAt, passphrase, 3), file);  // fresh salt and nonce

  auto read = HalvoBackup::read(*file, passphrase);
  ASSERT_TRUE(read) << CodesImport::describe(read.error());
  EXPECT_EQ(read->origin, OTPOrigin::halvoBackup);
  ASSERT_EQ(read->codes.size(), 3u);
  // The codes come back in the order written; the icons beside them aren't compared.
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(read->codes[i], items[i].code);
  EXPECT_TRUE(read->skipped.empty());

  // A backup without codes is valid and reads back as empty, not as a failure.
  auto empty = HalvoBackup::write({}, exportedAt, passphrase, 1);
  EXPECT_EQ(HalvoBackup::read(*empty, passphrase)->codes.size(), 0u);
}

TEST(HalvoBackup, PayloadIsSortedCompactJson) {
  // Open the writer's output with the format's rules and look at the payload itself.
  auto file = *HalvoBackup::write({{code(OTPKind::totp, "A/B"), std::nullopt}}, exportedAt, passphrase, 1,
                                  Bytes(32, 1), Bytes(12, 2));
  // Rebuilt by hand instead of through read, so that a change made to writer and reader alike
  // still shows here.
  Bytes aad = {0, 0, 0, 15};
  for (char c : std::string("halvo/v1/backup")) aad.push_back(static_cast<std::uint8_t>(c));
  aad.insert(aad.end(), file.begin(), file.begin() + 45);
  auto key = platform::pbkdf2Sha256(bytesOf(passphrase), Bytes(32, 1), 1, 32);
  auto padded = platform::Aead::open(platform::AeadAlgorithm::chaCha20Poly1305, *key,
                                     platform::ByteView(file).subspan(45), aad);
  ASSERT_TRUE(padded);
  std::string text = platform::stringOf(*HalvoBackup::unpad(*padded));
  // An absent icon is written as null, but a time-based code has no counter key at all. The slash
  // in "A/B" isn't escaped.
  EXPECT_EQ(text,
            "{\"exportedAt\":1767225600123,\"format\":\"halvo-backup\",\"items\":[{\"account\":\"me@example.com\","
            "\"algorithm\":\"SHA1\",\"digits\":6,\"icon\":null,\"issuer\":\"A/B\",\"kind\":\"totp\",\"note\":\"a note\","
            "\"period\":30,\"schema\":1,\"secret\":\"GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ\",\"type\":\"otp\"}],"
            "\"version\":1}");
}

TEST(HalvoBackup, PassphraseRules) {
  // Eleven characters are one short of the minimum of twelve.
  EXPECT_EQ(HalvoBackup::write({}, exportedAt, "elevenchars", 1).error().kind,
            HalvoBackup::Failure::Kind::passphraseTooShort);
  std::string emoji;
  for (int i = 0; i < 12; ++i) emoji += "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD";  // thumbs up, skin tone: one character
  EXPECT_TRUE(HalvoBackup::write({}, exportedAt, emoji, 1));
  // A salt that isn't 32 bytes, or an iteration count of zero, ends in the same failure as a
  // crypto error.
  EXPECT_EQ(HalvoBackup::write({}, exportedAt, passphrase, 1, Bytes(31, 0)).error().kind,
            HalvoBackup::Failure::Kind::cryptoUnavailable);
  EXPECT_EQ(HalvoBackup::write({}, exportedAt, passphrase, 0).error().kind,
            HalvoBackup::Failure::Kind::cryptoUnavailable);

  // Decomposed and precomposed spellings open each other's files.
  std::string precomposed = "caf\xC3\xA9 au lait pour moi";
  std::string decomposed = "cafe\xCC\x81 au lait pour moi";
  // The key must come from one normalised spelling: C3 A9 and 65 CC 81 look alike, but as raw
  // bytes they would derive different keys.
  auto file = HalvoBackup::write({{code(OTPKind::totp, "x"), {}}}, exportedAt, precomposed, 1);
  EXPECT_TRUE(HalvoBackup::read(*file, decomposed));
  auto back = HalvoBackup::write({{code(OTPKind::totp, "x"), {}}}, exportedAt, decomposed, 1);
  EXPECT_TRUE(HalvoBackup::read(*back, precomposed));
}

// The salt and the nonce come from the generator given; one that fails ends the write as
// cryptoUnavailable instead of stopping the program.
TEST(HalvoBackup, AFailedRandomDrawIsCryptoUnavailable) {
  struct Case {
    const char* name;
    std::optional<Bytes> salt;
    std::optional<Bytes> nonce;
    // Draws count from 1, the salt before the nonce. A value passed in takes no draw, so beside a
    // given salt the nonce is draw 1.
    int failingDraw;  // 0: none fails
  } cases[] = {
      {"salt draw fails", std::nullopt, std::nullopt, 1},
      {"nonce draw fails", std::nullopt, std::nullopt, 2},
      {"nonce draw fails beside a given salt", Bytes(32, 1), std::nullopt, 1},
      {"salt draw fails beside a given nonce", std::nullopt, Bytes(12, 2), 1},
      {"both drawn", std::nullopt, std::nullopt, 0},
  };
  for (const auto& c : cases) {
    int draws = 0;
    auto random = [&](std::span<std::uint8_t> out) {
      if (++draws == c.failingDraw) return false;
      // A constant fill makes the drawn bytes easy to find in the file.
      std::fill(out.begin(), out.end(), std::uint8_t{7});
      return true;
    };
    auto file = HalvoBackup::write({{code(OTPKind::totp, "x"), {}}}, exportedAt, passphrase, 1, c.salt, c.nonce, random);
    if (c.failingDraw) {
      ASSERT_FALSE(file) << c.name;
      EXPECT_EQ(file.error().kind, HalvoBackup::Failure::Kind::cryptoUnavailable) << c.name;
    } else {
      ASSERT_TRUE(file) << c.name;
      EXPECT_EQ(Bytes(file->begin() + 13, file->begin() + 45), Bytes(32, 7)) << c.name;  // the drawn salt
      EXPECT_EQ(Bytes(file->begin() + 45, file->begin() + 57), Bytes(12, 7)) << c.name;  // the drawn nonce
      EXPECT_TRUE(HalvoBackup::read(*file, passphrase)) << c.name;
    }
  }
}

TEST(HalvoBackup, ContainerRefusals) {
  // The short JSON pads to 256 bytes: 45 + 12 + 256 + 16 = 329. The offsets used below rely on
  // this layout.
  Bytes good = *HalvoBackup::write({}, exportedAt, passphrase, 5, Bytes(32, 1), Bytes(12, 2));
  ASSERT_EQ(good.size(), 329u);
  EXPECT_TRUE(HalvoBackup::read(good, passphrase));
  auto failureOf = [](const Bytes& file, const std::string& pass = passphrase) {
    auto r = HalvoBackup::read(file, pass);
    EXPECT_FALSE(r);
    return r ? CF::unreadable() : r.error();
  };
  const auto unreadable = CF::unreadable(CodesImport::Format::halvoBackup);
  const auto newer = CF::newerFormat(CodesImport::Format::halvoBackup);
  const auto wrong = CF::wrongPassword(CodesImport::Format::halvoBackup);
  auto with = [&](std::size_t at, std::uint8_t value) {
    Bytes b = good;
    b[at] = value;
    return b;
  };
  // One missing byte leaves an encrypted part that isn't a multiple of 256, so this is unreadable
  // and not wrongPassword.
  EXPECT_EQ(failureOf(Bytes(good.begin(), good.end() - 1)), unreadable);
  EXPECT_EQ(failureOf(Bytes(good.begin(), good.begin() + 8)), unreadable);
  EXPECT_EQ(failureOf(Bytes(good.begin(), good.begin() + 10)), unreadable);
  EXPECT_EQ(failureOf(with(0, 'X')), unreadable);
  // A version byte on either side of 2 gives newerFormat.
  EXPECT_EQ(failureOf(with(8, 1)), newer);
  EXPECT_EQ(failureOf(with(8, 3)), newer);
  Bytes zero = good;
  std::fill(zero.begin() + 9, zero.begin() + 13, 0);
  EXPECT_EQ(failureOf(zero), unreadable);
  Bytes tooMany = good;  // 10,000,001
  // 10,000,000 is 0x00989680, so the last byte 0x81 is one more. The count comes from the file and
  // sets how long key derivation runs, so it is bounded.
  tooMany[9] = 0x00, tooMany[10] = 0x98, tooMany[11] = 0x96, tooMany[12] = 0x81;
  EXPECT_EQ(failureOf(tooMany), unreadable);
  EXPECT_EQ(failureOf(with(12, 6)), wrong);      // iteration count 6: the header is authenticated
  EXPECT_EQ(failureOf(with(20, 0xEE)), wrong);   // the salt
  // Offset 300 lies in the encrypted payload, which runs from 57 to 312. A failed tag can't tell
  // damage from a wrong passphrase, so both report wrongPassword.
  EXPECT_EQ(failureOf(with(300, good[300] ^ 1)), wrong);
  EXPECT_EQ(failureOf(good, "another passphrase"), wrong);
  EXPECT_EQ(failureOf(Bytes(10485761, 0)), unreadable);
}

TEST(HalvoBackup, Padding) {
  // Padding adds at least one byte, the marker: 255 bytes grow to 256, but a full 256 need another
  // block.
  EXPECT_EQ(HalvoBackup::pad(Bytes(255, 1)).size(), 256u);
  EXPECT_EQ(HalvoBackup::pad(Bytes(256, 1)).size(), 512u);
  EXPECT_EQ(*HalvoBackup::unpad(HalvoBackup::pad(Bytes(256, 1))), Bytes(256, 1));
  // Removing the padding skips zeros from the end until the marker; here it meets 0x7f instead.
  Bytes notMarked(256, 0);
  notMarked[10] = 0x7f;
  EXPECT_FALSE(HalvoBackup::unpad(notMarked));
  EXPECT_FALSE(HalvoBackup::unpad(Bytes(256, 0)));
  // Refused for its length, which isn't a multiple of 256.
  EXPECT_FALSE(HalvoBackup::unpad(Bytes(255, 0x80)));
  EXPECT_FALSE(HalvoBackup::unpad({}));
  // Data that opens but is badly padded is unreadable, not a wrong password.
  EXPECT_EQ(HalvoBackup::read(sealPayload(std::string(256, '\0'), false), passphrase).error(),
            CF::unreadable(CodesImport::Format::halvoBackup));
  // The text is exactly 256 long, so it gets past the length check and fails at the padding.
  EXPECT_EQ(HalvoBackup::read(sealPayload(std::string(256, 'x'), false), passphrase).error(),
            CF::unreadable(CodesImport::Format::halvoBackup));
}

TEST(HalvoBackup, PayloadRefusals) {
  struct Case {
    std::string payload;
    std::optional<CF> failure;  // none: read
  };
  const auto unreadable = CF::unreadable(CodesImport::Format::halvoBackup);
  // The version is compared as a number: 0 and 1.0 read, 2 is newer, and the string "1" is
  // unreadable. In the last row the item is an array, which doesn't stop the file from being read.
  const Case cases[] = {
      {payloadWith(json::array(), 2), CF::newerFormat(CodesImport::Format::halvoBackup)},
      {payloadWith(json::array(), "1"), unreadable},
      {payloadWith(json::array(), 0), std::nullopt},
      {payloadWith(json::array(), 1.0), std::nullopt},
      {"{\"format\":\"halvo-backup\",\"items\":[]}", unreadable},
      {"{\"format\":\"other\",\"version\":1,\"items\":[]}", unreadable},
      {"{\"format\":\"halvo-backup\",\"version\":1,\"items\":{}}", unreadable},
      {"[1]", unreadable},
      {"not json", unreadable},
      {std::string(65, '[') + std::string(65, ']'), unreadable},
      {payloadWith(json::array({json::array({json::array()})})), std::nullopt},
  };
  for (const auto& c : cases) {
    auto read = HalvoBackup::read(sealPayload(c.payload), passphrase);
    if (c.failure) {
      ASSERT_FALSE(read) << c.payload;
      EXPECT_EQ(read.error(), *c.failure) << c.payload;
    } else {
      EXPECT_TRUE(read) << c.payload;
    }
  }
}

TEST(HalvoBackup, ItemCountLimit) {
  json items = json::array();
  // The items are identical and all 5000 come back, so reading doesn't drop duplicates.
  for (int i = 0; i < 5000; ++i) items.push_back(item({}));
  auto read = HalvoBackup::read(sealPayload(payloadWith(items)), passphrase);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->codes.size(), 5000u);
  // One item too many refuses the whole file; the list isn't cut to the limit.
  items.push_back(item({}));
  EXPECT_EQ(HalvoBackup::read(sealPayload(payloadWith(items)), passphrase).error(), CF::tooManyCodes());
}

TEST(HalvoBackup, BadItemsAreSkippedOthersRead) {
  struct Case {
    json element;
    std::optional<RK> skip;  // none: a code
    std::string label = "Iss (acc)";
  };
  // Names are matched by exact case, so "TOTP" and "sha1" are invalid. A counter may reach
  // 9007199254740991, which is 2^53 - 1, the largest range a double holds exactly. The label is
  // built from whatever can be read: without an issuer it is "acc", and an issuer that isn't text,
  // with an empty account, leaves it empty.
  const Case cases[] = {
      {item({{"schema", 2}}), RK::newerSchema},
      {item({{"schema", nullptr}}), RK::invalid},
      {item({{"type", "login"}}), RK::invalid},
      {item({{"kind", "TOTP"}}), RK::invalid},
      {item({{"algorithm", "sha1"}}), RK::invalid},
      {item({{"secret", "not base32!"}}), RK::invalid},
      {item({{"kind", "steam"}, {"algorithm", "SHA256"}}), RK::invalid},
      {item({{"kind", "hotp"}}), RK::invalid},
      {item({{"kind", "hotp"}, {"counter", -1}}), RK::invalid},
      {item({{"kind", "hotp"}, {"counter", 9007199254740991LL}}), std::nullopt},
      {item({{"digits", 11}}), RK::invalid},
      {item({{"period", 0}}), RK::invalid},
      {item({{"issuer", nullptr}, {"type", "note"}}), RK::invalid, "acc"},
      {item({{"issuer", 5}, {"account", ""}, {"kind", "x"}}), RK::invalid, ""},
      {json(7), RK::invalid, ""},
      {item({}), std::nullopt},
  };
  // The rows share one file, so a bad item is also shown not to disturb its neighbours.
  json items = json::array();
  for (const auto& c : cases) items.push_back(c.element);
  auto read = HalvoBackup::read(sealPayload(payloadWith(items)), passphrase);
  ASSERT_TRUE(read);
  // Skips come in file order, so this index moves on only at rows that expect one.
  std::size_t skipIndex = 0;
  for (const auto& c : cases) {
    if (!c.skip) continue;
    ASSERT_LT(skipIndex, read->skipped.size());
    EXPECT_EQ(read->skipped[skipIndex].reason.kind, *c.skip) << c.element.dump();
    EXPECT_EQ(read->skipped[skipIndex].label, c.label) << c.element.dump();
    ++skipIndex;
  }
  // No skips may be left over beyond those expected.
  EXPECT_EQ(skipIndex, read->skipped.size());
  ASSERT_EQ(read->codes.size(), 2u);
  EXPECT_EQ(read->codes[0].counter, 9007199254740991ULL);
  EXPECT_EQ(read->codes[1].period, 30);  // no "period": 30
  EXPECT_EQ(read->codes[1].digits, 6);
}

TEST(HalvoBackup, PlainText) {
  EXPECT_EQ(HalvoBackup::plainText({}), "");
  std::string text = HalvoBackup::plainText({code(OTPKind::totp, "A"), code(OTPKind::hotp, "B", 3)});
  // One link to a line, the last line ended too. The at sign is escaped as %40, a counter takes
  // the place of the period for a counter-based code, and the note is left out.
  EXPECT_EQ(text,
            "otpauth://totp/A:me%40example.com?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ&issuer=A&algorithm=SHA1&digits=6"
            "&period=30\n"
            "otpauth://hotp/B:me%40example.com?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ&issuer=B&algorithm=SHA1&digits=6"
            "&counter=3\n");
}

}  // namespace
}  // namespace halvo
