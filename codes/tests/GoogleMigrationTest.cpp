/*
 * Tests the path of an export link into codes, from the lowest layer up. ProtobufReader splits
 * bytes into fields, GoogleMigration takes the link apart, decodes its base64 and builds a Part,
 * and GoogleMigrationAssembler joins the parts of a batch. An entry that can't be used becomes a
 * skip inside a successful Part, while a broken message or an impossible batch refuses the whole
 * part. The assembler is the one piece with state between calls, so the order of the add calls in
 * its test matters.
 */
#include "codes/GoogleMigration.hpp"

#include <gtest/gtest.h>

#include "codes/tests/ProtobufWriter.hpp"

namespace halvo {
namespace {

using platform::Bytes;
using platform::bytesOf;
using testing::googleCode;
using testing::googleLink;
using testing::googlePayload;
using testing::ProtobufWriter;
using F = GoogleMigration::Failure;
using PF = ProtobufReader::Failure;

// std::get throws when the entry holds the other alternative, so these two accessors also check
// that an entry is a code or a skip.
const OTPCode& codeOf(const OTPImportEntry& e) { return std::get<OTPCode>(e); }
const OTPImportSkip& skipOf(const OTPImportEntry& e) { return std::get<OTPImportSkip>(e); }

TEST(ProtobufReader, ReadsEveryWireTypeAndRefusesBadInput) {
  Bytes message = ProtobufWriter{}.uint(1, 300).bytes;
  // A key is the field number shifted left by three, plus the wire type: 2 * 8 + 1 = 0x11. The
  // value is little-endian, so the last byte, 0x80, sets the top bit.
  message.insert(message.end(), {0x11, 1, 0, 0, 0, 0, 0, 0, 0x80});  // field 2, fixed64
  message.insert(message.end(), {0x1d, 0x78, 0x56, 0x34, 0x12});     // field 3, fixed32
  // 536870911 is 2^29 - 1, the largest field number; its key still fits in 32 bits.
  Bytes tail = ProtobufWriter{}.text(536870911, "hi").bytes;
  message.insert(message.end(), tail.begin(), tail.end());
  ProtobufReader reader(message);
  auto f1 = reader.nextField();
  EXPECT_EQ(f1->value().first, 1u);
  EXPECT_EQ(std::get<std::uint64_t>(f1->value().second), 300u);
  EXPECT_EQ(std::get<ProtobufReader::Fixed64>(reader.nextField()->value().second).value, 0x8000000000000001ULL);
  EXPECT_EQ(std::get<ProtobufReader::Fixed32>(reader.nextField()->value().second).value, 0x12345678u);
  auto f4 = reader.nextField();
  EXPECT_EQ(f4->value().first, 536870911u);
  EXPECT_EQ(platform::stringOf(std::get<platform::ByteView>(f4->value().second)), "hi");
  // The end of the message is a success holding no field, which keeps it apart from a failure.
  EXPECT_FALSE(reader.nextField()->has_value());

  struct Case {
    Bytes bytes;
    PF expected;
  };
  // A varint has at most ten bytes, and the tenth may add just bit 63: 0x02 there would be bit 64,
  // so it is varintTooLong, as is an eleventh byte. A length of 2^64 - 1 must be truncated and not
  // wrap to a negative or small count. Field numbers are refused at both ends: key 0x00 gives
  // number 0, and key 2^32 gives 2^29, one past the largest.
  const Case cases[] = {
      {{0x08, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x02}, PF::of(PF::Kind::varintTooLong)},
      {{0x08, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01}, PF::of(PF::Kind::varintTooLong)},
      {{0x08, 0x80}, PF::of(PF::Kind::truncated)},
      {{0x0b}, PF::badWire(3)},
      {{0x0f}, PF::badWire(7)},
      {{0x0a, 0x05, 'a'}, PF::of(PF::Kind::truncated)},
      {{0x0a, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01}, PF::of(PF::Kind::truncated)},
      {{0x09, 1, 2, 3}, PF::of(PF::Kind::truncated)},
      {{0x0d, 1}, PF::of(PF::Kind::truncated)},
      {{0x00, 0x01}, PF::of(PF::Kind::badFieldNumber)},
      {{0x80, 0x80, 0x80, 0x80, 0x10}, PF::of(PF::Kind::badFieldNumber)},  // key 2^32
  };
  for (const auto& c : cases) {
    ProtobufReader r(c.bytes);
    auto f = r.nextField();
    ASSERT_FALSE(f) << platform::toHex(c.bytes);
    EXPECT_EQ(f.error(), c.expected) << platform::toHex(c.bytes);
  }
  ProtobufReader r(message);
  // The count is signed, so a negative one has to be refused as well as one byte more than the
  // message holds.
  EXPECT_FALSE(r.readBytes(-1));
  EXPECT_FALSE(r.readBytes(static_cast<std::int64_t>(message.size()) + 1));
}

TEST(GoogleMigration, ReadsAnExportLink) {
  // With an empty issuer field, the label is split at its colon and both halves are trimmed:
  // "Service: me " gives "Service" and "me". A label without a colon is the account alone.
  Bytes payload = googlePayload({googleCode(bytesOf("12345678901234567890"), "Example:alice", ""),
                                 googleCode(bytesOf("abc"), "Service: me ", "", 3, 2),
                                 googleCode(bytesOf("hot"), "bob", "Corp", 2, 1, 1),
                                 googleCode(bytesOf("x"), "Issuer:account", "", 4),
                                 googleCode(bytesOf("y"), "k", "", 1, 3)},
                                1, 0, 77);
  auto part = GoogleMigration::parse("  " + googleLink(payload) + "\n");
  ASSERT_TRUE(part) << GoogleMigration::describe(part.error());
  ASSERT_EQ(part->entries.size(), 5u);
  const auto& first = codeOf(part->entries[0]);
  EXPECT_EQ(first.kind, OTPKind::totp);
  EXPECT_EQ(first.period, 30);
  EXPECT_EQ(first.digits, 6);
  EXPECT_EQ(first.issuer, "Example");
  EXPECT_EQ(first.account, "alice");
  // Second 59 lies in the second 30-second step, counter 1, for which this secret has the
  // published test value 287082.
  EXPECT_EQ(first.code(59.0), "287082");
  const auto& second = codeOf(part->entries[1]);
  EXPECT_EQ(second.issuer, "Service");
  EXPECT_EQ(second.account, "me");
  EXPECT_EQ(second.digits, 8);
  EXPECT_EQ(second.algorithm, OTPAlgorithm::sha512);
  const auto& third = codeOf(part->entries[2]);
  EXPECT_EQ(third.kind, OTPKind::hotp);
  // The helper was given no counter here, and the code starts at 0. A counter-based code has no
  // period.
  EXPECT_EQ(third.counter, 0u);
  EXPECT_EQ(third.period, std::nullopt);
  EXPECT_EQ(third.issuer, "Corp");
  // Skips keep their place among the entries, and the label names the code the person has to add
  // by other means.
  EXPECT_EQ(skipOf(part->entries[3]), (OTPImportSkip{"Issuer (account)", OTPImportSkip::Reason::of(
                                                                             OTPImportSkip::Reason::Kind::unsupportedAlgorithm)}));
  EXPECT_EQ(skipOf(part->entries[4]).reason.kind, OTPImportSkip::Reason::Kind::invalid);
  EXPECT_EQ(part->batchId, 77);
}

// A label or issuer that is not well-formed UTF-8 reads each broken sequence as one
// replacement character, not one for each of its bytes.
TEST(GoogleMigration, EachBrokenSequenceInATextIsOneReplacement) {
  const std::string fffd = "\xEF\xBF\xBD";
  struct Case {
    std::string label, issuerField;
    std::string issuer, account;
  };
  // The bytes E2 82 start a three-byte character and stop short, so they make one replacement;
  // twice in a row they make two. FF and FE can't start a character, so each stands alone. In the
  // second row the colon ends the broken sequence and still separates issuer from account.
  const Case cases[] = {
      {"Bank:me\xE2\x82", "", "Bank", "me" + fffd},
      {"\xF0\x9F\x98:me", "", fffd, "me"},
      {"me", "Caf\xE2\x82\xE2\x82", "Caf" + fffd + fffd, "me"},
      {"me\xC3", "Shop\xF4\x8F\xBF", "Shop" + fffd, "me" + fffd},
      {"me\xFF\xFE", "", "", "me" + fffd + fffd},
  };
  for (const auto& c : cases) {
    // The inputs aren't valid UTF-8, so a failure names them in hex.
    SCOPED_TRACE(platform::toHex(bytesOf(c.label + "|" + c.issuerField)));
    auto part = GoogleMigration::parse(googleLink(googlePayload({googleCode(bytesOf("secret!"), c.label, c.issuerField)}, 1, 0, 1)));
    ASSERT_TRUE(part);
    ASSERT_EQ(part->entries.size(), 1u);
    const auto& code = codeOf(part->entries[0]);
    EXPECT_EQ(code.issuer, c.issuer);
    EXPECT_EQ(code.account, c.account);
  }
}

TEST(GoogleMigration, LinkShapesAndBase64) {
  Bytes payload = googlePayload({googleCode(bytesOf("secret!"), "a", "")}, 0, 0, 1);
  std::string b64 = platform::base64Encode(payload);
  // The URL-safe alphabet without padding, the first of the base64 spellings accepted.
  std::string url = b64;
  for (char& c : url) c = c == '+' ? '-' : c == '/' ? '_' : c;
  while (url.ends_with('=')) url.pop_back();
  // Query decoding often turns a plus into a space, so a space has to be read back as a plus.
  std::string spaced = b64;
  for (char& c : spaced) c = c == '+' ? ' ' : c;
  // Scheme, host and parameter name match in either case, and a parameter before data is passed
  // over.
  for (const std::string& link : {"OTPAUTH-MIGRATION://OFFLINE?DATA=" + url, "otpauth-migration://offline?x&data=" + spaced,
                                  "otpauth-migration://offline?data=" + b64})
    EXPECT_TRUE(GoogleMigration::parse(link)) << link;

  struct Case {
    std::string link;
    F::Kind expected;
  };
  // Five characters can't be base64, since the fifth alone carries six bits, less than a byte. The
  // 4100 letters would decode, so their length is what refuses them.
  const Case cases[] = {
      {"otpauth-migration://online?data=" + url, F::Kind::notMigration},
      {"otpauth-migration://offline", F::Kind::notMigration},
      {"otpauth-migration://offline?data=", F::Kind::notMigration},
      {"otpauth-migration://offline?datum=abc", F::Kind::notMigration},
      {"otpauth://totp/x?secret=A", F::Kind::notMigration},
      {"otpauth-migration://offline?data=abcde", F::Kind::badBase64},
      {"otpauth-migration://offline?data=ab!d", F::Kind::badBase64},
      {"otpauth-migration://offline?data=" + std::string(4100, 'A'), F::Kind::tooLong},
  };
  for (const auto& c : cases) {
    auto part = GoogleMigration::parse(c.link);
    ASSERT_FALSE(part) << c.link;
    EXPECT_EQ(part.error().kind, c.expected) << c.link;
  }

  // Padding alone strips to no bytes: an empty message, one part with no codes.
  for (const char* data : {"=", "===="}) {
    // Unlike the empty value above, which is notMigration, a lone "=" counts as data.
    auto bytes = GoogleMigration::base64Data(data);
    ASSERT_TRUE(bytes) << data;
    EXPECT_TRUE(bytes->empty()) << data;
    auto part = GoogleMigration::parse(std::string("otpauth-migration://offline?data=") + data);
    ASSERT_TRUE(part) << data;
    EXPECT_TRUE(part->entries.empty());
    EXPECT_EQ(part->batchSize, 1);
    EXPECT_EQ(part->batchIndex, 0);
  }
}

TEST(GoogleMigration, BatchAndMessageRefusals) {
  // Reads the error without checking for one, so it may be given only payloads that are refused.
  auto kindOf = [](const Bytes& payload) { return GoogleMigration::decodePayload(payload).error(); };
  // Indexes count from zero, so a batch of 3 ends at index 2.
  EXPECT_EQ(kindOf(googlePayload({}, 3, 3, 1)).kind, F::Kind::badBatch);
  EXPECT_EQ(kindOf(googlePayload({}, 1001, 0, 1)).kind, F::Kind::badBatch);
  std::vector<Bytes> many(5001, googleCode(bytesOf("k"), "a", ""));
  EXPECT_EQ(kindOf(googlePayload(many, 1, 0, 1)).kind, F::Kind::badBatch);
  many.pop_back();
  EXPECT_EQ(GoogleMigration::decodePayload(googlePayload(many, 1, 0, 1))->entries.size(), 5000u);
  EXPECT_EQ(kindOf({0x0b}), F::malformed(PF::badWire(3)));
  // The damage sits inside an entry, and the nested reader's failure comes out just as one from
  // the outer message does.
  Bytes badInner = ProtobufWriter{}.data(1, Bytes{0x08, 0x80}).bytes;
  EXPECT_EQ(kindOf(badInner), F::malformed(PF::of(PF::Kind::truncated)));
  // Fields beyond 2^31 - 1 read as 2^31 - 1; an unknown field and a wrong wire type are skipped.
  Bytes odd = ProtobufWriter{}.uint(2, 1ULL << 40).uint(9, 5).text(3, "x").uint(5, ~0ULL).bytes;
  auto part = GoogleMigration::decodePayload(odd);
  ASSERT_TRUE(part);
  EXPECT_EQ(part->version, 2147483647);
  // Field 3 came as text, so the size keeps its default of 1.
  EXPECT_EQ(part->batchSize, 1);
  // The varint is taken as signed before the limit applies: all 64 bits set is -1, not 2^31 - 1.
  EXPECT_EQ(part->batchId, -1);
}

TEST(GoogleMigrationAssembler, GathersABatchAcrossScans) {
  // The label doubles as the secret, so a part can be recognised by its account after joining.
  auto part = [](std::int64_t index, std::int64_t size, std::int64_t id, const std::string& label) {
    GoogleMigration::Part p;
    p.batchIndex = index;
    p.batchSize = size;
    p.batchId = id;
    p.entries.push_back(*GoogleMigration::decodeEntry(googleCode(bytesOf(label), label, "")));
    return p;
  };
  GoogleMigrationAssembler assembler;
  auto single = assembler.add(part(0, 1, 5, "one"));
  ASSERT_TRUE(std::holds_alternative<GoogleMigrationAssembler::Complete>(*single));
  EXPECT_TRUE(assembler.empty());

  // Part numbers are reported from 1, while the index in the part starts at 0.
  auto w1 = std::get<GoogleMigrationAssembler::Waiting>(*assembler.add(part(0, 3, 9, "p1")));
  EXPECT_EQ(w1.received, (std::vector<std::int64_t>{1}));
  EXPECT_EQ(w1.batchTag.size(), 8u);
  // A second batch is gathered beside the first; the id keeps them apart.
  auto other = std::get<GoogleMigrationAssembler::Waiting>(*assembler.add(part(1, 2, 10, "q2")));
  EXPECT_EQ(other.received, (std::vector<std::int64_t>{2}));
  EXPECT_NE(other.batchTag, w1.batchTag);
  // Id 9 was first seen with 3 parts, so a part claiming 4 is refused. Nothing of it stays: the
  // total is still 3 below, and the third entry ends up as "p3".
  EXPECT_EQ(assembler.add(part(2, 4, 9, "bad")).error(), GoogleMigrationAssembler::Failure::inconsistentBatch);
  auto w3 = std::get<GoogleMigrationAssembler::Waiting>(*assembler.add(part(2, 3, 9, "p3")));
  EXPECT_EQ(w3.received, (std::vector<std::int64_t>{1, 3}));
  EXPECT_EQ(w3.total, 3);
  EXPECT_EQ(GoogleMigrationAssembler::missingParts(w3.received, w3.total), (std::vector<std::int64_t>{2}));
  // Scanning the same part again changes nothing, and its codes aren't added twice.
  auto again = std::get<GoogleMigrationAssembler::Waiting>(*assembler.add(part(2, 3, 9, "p3")));
  EXPECT_EQ(again.received, (std::vector<std::int64_t>{1, 3}));
  // The parts came as 1, 3, 2, yet the entries follow the index. Completing this batch leaves the
  // other one waiting.
  auto done = std::get<GoogleMigrationAssembler::Complete>(*assembler.add(part(1, 3, 9, "p2")));
  ASSERT_EQ(done.entries.size(), 3u);
  EXPECT_EQ(codeOf(done.entries[0]).account, "p1");
  EXPECT_EQ(codeOf(done.entries[1]).account, "p2");
  EXPECT_EQ(codeOf(done.entries[2]).account, "p3");
  auto otherDone = std::get<GoogleMigrationAssembler::Complete>(*assembler.add(part(0, 2, 10, "q1")));
  EXPECT_EQ(codeOf(otherDone.entries[0]).account, "q1");
  EXPECT_TRUE(assembler.empty());
  // A total of 0 is treated as one part, so part 1 is missing.
  EXPECT_EQ(GoogleMigrationAssembler::missingParts({}, 0), (std::vector<std::int64_t>{1}));
}

}  // namespace
}  // namespace halvo
