#include "codes/OTPCode.hpp"

#include "codes/OTPCodeGenerator.hpp"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <unordered_set>

namespace halvo {
namespace {

using platform::Bytes;
using platform::bytesOf;
using InvalidKind = OTPCode::Invalid::Kind;

OTPCode make(OTPKind kind, Bytes secret, OTPAlgorithm algorithm, std::int64_t digits,
             std::optional<std::int64_t> period = std::nullopt, std::optional<std::uint64_t> counter = std::nullopt) {
  auto code = OTPCode::make(kind, std::move(secret), algorithm, digits, period, counter, "", "", "");
  EXPECT_TRUE(code) << (code ? "" : describe(code.error()));
  return code.value_or(OTPCode{});
}

// RFC 4226 Appendix D.
TEST(OTPCode, HotpMatchesRfc4226) {
  const char* expected[] = {"755224", "287082", "359152", "969429", "338314",
                            "254676", "287922", "162583", "399871", "520489"};
  for (std::uint64_t counter = 0; counter < 10; ++counter) {
    auto code = make(OTPKind::hotp, bytesOf("12345678901234567890"), OTPAlgorithm::sha1, 6, std::nullopt, counter);
    EXPECT_EQ(code.code(0.0), expected[counter]) << counter;
  }
}

// RFC 6238 Appendix B: the seed differs per hash.
TEST(OTPCode, TotpMatchesRfc6238) {
  struct Case {
    double time;
    const char* sha1;
    const char* sha256;
    const char* sha512;
  };
  const Case cases[] = {
      {59, "94287082", "46119246", "90693936"},
      {1111111109, "07081804", "68084774", "25091201"},
      {1111111111, "14050471", "67062674", "99943326"},
      {1234567890, "89005924", "91819424", "93441116"},
      {2000000000, "69279037", "90698825", "38618901"},
      {20000000000, "65353130", "77737706", "47863826"},
  };
  auto sha1 = make(OTPKind::totp, bytesOf("12345678901234567890"), OTPAlgorithm::sha1, 8, 30);
  auto sha256 = make(OTPKind::totp, bytesOf("12345678901234567890123456789012"), OTPAlgorithm::sha256, 8, 30);
  auto sha512 = make(OTPKind::totp,
                     bytesOf("1234567890123456789012345678901234567890123456789012345678901234"),
                     OTPAlgorithm::sha512, 8, 30);
  for (const auto& c : cases) {
    EXPECT_EQ(sha1.code(c.time), c.sha1) << c.time;
    EXPECT_EQ(sha256.code(c.time), c.sha256) << c.time;
    EXPECT_EQ(sha512.code(c.time), c.sha512) << c.time;
  }
  // The time-point form reads the same instant.
  EXPECT_EQ(sha1.code(std::chrono::system_clock::time_point(std::chrono::seconds(1111111109))), "07081804");
}

// Values computed with oathtool 2.6.7 for random secrets, periods and digit counts.
TEST(OTPCode, MatchesOathtool) {
  struct Case {
    OTPKind kind;
    OTPAlgorithm algorithm;
    const char* hexKey;
    std::int64_t digits;
    std::int64_t period;
    long long timeOrCounter;
    const char* expected;
  };
  const Case cases[] = {
      {OTPKind::totp, OTPAlgorithm::sha1, "a54dca182530bb1d6d132cded6237b2ed91e3f72", 8, 3600, 265695473LL, "89266521"},
      {OTPKind::totp, OTPAlgorithm::sha256, "cb1971174494d6493c9d5c3460be31201e69fedaa0eee8b9997f5c7c2999fdaf", 8, 60, 1236683272LL, "74503779"},
      {OTPKind::totp, OTPAlgorithm::sha512, "253cd654af4dfad71427a0aeb3fee9232f8af2211f9ee491c5b10becb5563bfc1e6f93427ecbc8fe2955e5cd8e46dc8ed4b7c2764d2a5a4d767706f85d869002", 6, 60, 2296050689LL, "070763"},
      {OTPKind::totp, OTPAlgorithm::sha1, "bda3401be9c8cbccc935", 7, 60, 267352360LL, "7893833"},
      {OTPKind::totp, OTPAlgorithm::sha256, "61226ae15338ae1a34004d33ba0d246a", 8, 60, 638019485LL, "76499139"},
      {OTPKind::totp, OTPAlgorithm::sha512, "81b1baf23e3bf9eef5f79f2b4934af87f5520b69b94b0d982e85bb55b672a872637acd7466", 8, 60, 1527129486LL, "59825473"},
      {OTPKind::totp, OTPAlgorithm::sha1, "0e0e8ff18463b0e4b2ba29703474f064ac68f700f5b02b3dc666f45bdeaa2ccaedcd2b5157410e4dee4af2b34f430a073447de636c0e806c957ba684d6431fb5ead7424d09e15d024c5848f23d1fa6f7361d7f618d1532e70e20e2a6668de7f47e8467e546d53ec8e2a1257bdb256c9b3e4fbb498146ef7030cbf9537252dcce", 7, 60, 840716950LL, "4605369"},
      {OTPKind::totp, OTPAlgorithm::sha256, "b6", 7, 1, 3101614209LL, "3503448"},
      {OTPKind::hotp, OTPAlgorithm::sha1, "bb09adeae109c4a997203975352b878b145c8a42", 8, 0, 931233852499LL, "00229521"},
      {OTPKind::hotp, OTPAlgorithm::sha1, "cf4cfda72d8e1d5dd92589082d852a7122873ee805add58942167a385286195c67", 8, 0, 686903769956LL, "37840289"},
  };
  for (const auto& c : cases) {
    Bytes key = *platform::fromHex(c.hexKey);
    if (c.kind == OTPKind::totp) {
      auto code = make(c.kind, key, c.algorithm, c.digits, c.period);
      EXPECT_EQ(code.code(static_cast<double>(c.timeOrCounter)), c.expected) << c.hexKey;
    } else {
      auto code = make(c.kind, key, c.algorithm, c.digits, std::nullopt, static_cast<std::uint64_t>(c.timeOrCounter));
      EXPECT_EQ(code.code(0.0), c.expected) << c.hexKey;
    }
  }
}

TEST(OTPCode, TimeStepEdges) {
  EXPECT_EQ(OTPCode::timeStep(59.9, 30), 1u);
  EXPECT_EQ(OTPCode::timeStep(-1, 30), 0u);
  EXPECT_EQ(OTPCode::timeStep(-0.0, 30), 0u);
  EXPECT_EQ(OTPCode::timeStep(std::numeric_limits<double>::quiet_NaN(), 30), 0u);
  EXPECT_EQ(OTPCode::timeStep(std::numeric_limits<double>::infinity(), 30), 0u);
  EXPECT_EQ(OTPCode::timeStep(100, 0), 0u);
  EXPECT_EQ(OTPCode::timeStep(1e19, 30), 614891469123651720u);
  // Before 1970 the code is that of counter 0.
  auto totp = make(OTPKind::totp, bytesOf("12345678901234567890"), OTPAlgorithm::sha1, 6, 30);
  EXPECT_EQ(totp.code(-5000.0), "755224");
}

TEST(OTPCode, TenDigitsShowTheWholeValueZeroFilled) {
  // Counter 0 of the RFC 4226 secret has the 31-bit value 1284755224.
  auto code = make(OTPKind::hotp, bytesOf("12345678901234567890"), OTPAlgorithm::sha1, 10, std::nullopt, 0);
  EXPECT_EQ(code.code(0.0), "1284755224");
  // Find a counter whose value is small, to see the left fill.
  auto four = make(OTPKind::hotp, bytesOf("12345678901234567890"), OTPAlgorithm::sha1, 4, std::nullopt, 0);
  EXPECT_EQ(four.code(0.0), "5224");
}

TEST(OTPCode, SteamCodesAreFiveCharactersOfItsAlphabet) {
  auto steam = make(OTPKind::steam, bytesOf("12345678901234567890"), OTPAlgorithm::sha1, 8);
  EXPECT_EQ(steam.digits, 5);
  EXPECT_EQ(steam.period, 30);
  for (double t : {0.0, 59.0, 1111111109.0, 2000000000.0}) {
    std::string text = steam.code(t);
    ASSERT_EQ(text.size(), 5u);
    EXPECT_EQ(text.find_first_not_of("23456789BCDFGHJKMNPQRTVWXY"), std::string::npos) << text;
  }
  // Known answers for the time steps 0 to 15, which between them use all 26 characters of
  // the alphabet. Each value is the HOTP value of the RFC 4226 secret at that counter:
  //   printf '%016x' <step> | xxd -r -p | openssl dgst -sha1 -mac HMAC -macopt key:12345678901234567890
  // truncated dynamically (RFC 4226 §5.3; steps 0-9 are the RFC's own table), then written
  // as five base-26 digits, the lowest first, over "23456789BCDFGHJKMNPQRTVWXY".
  struct Known {
    int step;
    std::uint32_t value;
    const char* code;
  };
  const Known known[] = {
      {0, 1284755224, "GG5F5"},  {1, 1094287082, "PV9M4"},  {2, 137359152, "B26KJ"},   {3, 1726969429, "5H85C"},
      {4, 1640338314, "6Y9J3"},  {5, 868254676, "MD224"},   {6, 1918287922, "P2GRF"},  {7, 82162583, "C9PRW"},
      {8, 673399871, "3NKKN"},   {9, 645520489, "5YCKB"},   {10, 1872403154, "X5TCK"}, {11, 1243481090, "R3T4N"},
      {12, 1347868912, "2X2JF"}, {13, 133736127, "7H2N8"},  {14, 1335229903, "96XVC"}, {15, 1523436521, "CB4Q7"},
  };
  for (const auto& k : known) {
    SCOPED_TRACE(k.step);
    EXPECT_EQ(OTPCode::hotpValue(bytesOf("12345678901234567890"), k.step, OTPAlgorithm::sha1), k.value);
    EXPECT_EQ(steam.code(k.step * 30.0 + 10.0), k.code);
    EXPECT_EQ(OTPCode::steamCode(bytesOf("12345678901234567890"), k.step * 30.0 + 29.0), k.code);
  }
  // A stored Steam code with other digits still gives five characters.
  OTPCode odd = steam;
  odd.digits = 8;
  EXPECT_EQ(odd.code(10.0).size(), 5u);
}

TEST(OTPCode, ConstructorChecksInOrder) {
  struct Case {
    OTPKind kind;
    std::size_t secretBytes;
    OTPAlgorithm algorithm;
    std::int64_t digits;
    std::optional<std::int64_t> period;
    std::optional<std::uint64_t> counter;
    std::optional<OTPCode::Invalid> expected;  // none: accepted
  };
  const auto sha1 = OTPAlgorithm::sha1;
  const Case cases[] = {
      {OTPKind::totp, 0, sha1, 3, 0, {}, OTPCode::Invalid::ofSecret(CodesBase32::Failure::empty())},
      {OTPKind::totp, 129, sha1, 6, {}, {}, OTPCode::Invalid::ofSecret(CodesBase32::Failure::badLength(129))},
      {OTPKind::totp, 128, sha1, 6, {}, {}, {}},
      {OTPKind::totp, 10, sha1, 6, 0, {}, OTPCode::Invalid::ofPeriod(0)},
      {OTPKind::totp, 10, sha1, 6, 3601, {}, OTPCode::Invalid::ofPeriod(3601)},
      {OTPKind::totp, 10, sha1, 6, 1, {}, {}},
      {OTPKind::totp, 10, sha1, 6, 3600, {}, {}},
      {OTPKind::totp, 10, sha1, 3, 0, {}, OTPCode::Invalid::ofDigits(3)},
      {OTPKind::hotp, 10, sha1, 11, {}, 1, OTPCode::Invalid::ofDigits(11)},
      {OTPKind::hotp, 10, sha1, 6, {}, {}, OTPCode::Invalid::of(InvalidKind::missingCounter)},
      {OTPKind::hotp, 10, sha1, 6, {}, 9007199254740992ULL, OTPCode::Invalid::ofCounter(9007199254740992ULL)},
      {OTPKind::hotp, 10, sha1, 6, {}, 9007199254740991ULL, {}},
      {OTPKind::steam, 10, OTPAlgorithm::sha256, 5, {}, {}, OTPCode::Invalid::of(InvalidKind::steamShape)},
      {OTPKind::steam, 10, sha1, 5, 60, {}, OTPCode::Invalid::of(InvalidKind::steamShape)},
      {OTPKind::steam, 10, sha1, 99, {}, {}, {}},
  };
  for (const auto& c : cases) {
    auto made = OTPCode::make(c.kind, Bytes(c.secretBytes, 7), c.algorithm, c.digits, c.period, c.counter, "", "", "");
    if (c.expected) {
      ASSERT_FALSE(made) << describe(*c.expected);
      EXPECT_EQ(made.error(), *c.expected) << describe(made.error());
    } else {
      EXPECT_TRUE(made) << describe(made.error());
    }
  }
}

TEST(OTPCode, ConstructorNormalisesPerKind) {
  auto totp = make(OTPKind::totp, Bytes(10, 1), OTPAlgorithm::sha256, 8, std::nullopt, 42);
  EXPECT_EQ(totp.period, 30);
  EXPECT_EQ(totp.counter, std::nullopt);
  auto hotp = make(OTPKind::hotp, Bytes(10, 1), OTPAlgorithm::sha512, 7, 60, 3);
  EXPECT_EQ(hotp.period, std::nullopt);
  EXPECT_EQ(hotp.counter, 3u);
  auto steam = make(OTPKind::steam, Bytes(10, 1), OTPAlgorithm::sha1, 8, std::nullopt, 3);
  EXPECT_EQ(steam.digits, 5);
  EXPECT_EQ(steam.period, 30);
  EXPECT_EQ(steam.counter, std::nullopt);
}

TEST(OTPCode, LabelsClipAtCharacterBoundaries) {
  EXPECT_EQ(clipUTF8(std::string(300, 'x'), 256).size(), 256u);
  std::string threeByte;
  for (int i = 0; i < 100; ++i) threeByte += "\xE2\x82\xAC";  // €
  EXPECT_EQ(clipUTF8(threeByte, 256).size(), 255u);
  // A flag is one character of 8 bytes: never cut in the middle.
  std::string flags = std::string(250, 'a') + "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA";
  EXPECT_EQ(clipUTF8(flags, 256), std::string(250, 'a'));
  EXPECT_EQ(clipUTF8("short", 256), "short");

  std::string longNote(2000, 'n');
  auto code = OTPCode::make(OTPKind::totp, Bytes(10, 1), OTPAlgorithm::sha1, 6, {}, {}, std::string(300, 'i'),
                            threeByte, longNote);
  ASSERT_TRUE(code);
  EXPECT_EQ(code->issuer.size(), 256u);
  EXPECT_EQ(code->account.size(), 255u);
  EXPECT_EQ(code->note.size(), 1024u);
}

TEST(OTPCode, DescriptionHidesSecretsAndLabels) {
  auto totp = OTPCode::make(OTPKind::totp, bytesOf("SECRETSECRET"), OTPAlgorithm::sha1, 6, {}, {}, "Bank", "me@x",
                            "pin 1234");
  ASSERT_TRUE(totp);
  EXPECT_EQ(totp->description(), "OTPCode(totp, SHA1, 6 digits, 30 s)");
  std::ostringstream printed;
  printed << *totp;
  EXPECT_EQ(printed.str().find("Bank"), std::string::npos);
  EXPECT_EQ(printed.str().find("SECRET"), std::string::npos);
  EXPECT_EQ(make(OTPKind::hotp, Bytes(3, 1), OTPAlgorithm::sha256, 8, {}, 1).description(),
            "OTPCode(hotp, SHA256, 8 digits)");
  EXPECT_EQ(make(OTPKind::steam, Bytes(3, 1), OTPAlgorithm::sha1, 5).description(), "OTPCode(steam)");
}

TEST(OTPCode, DuplicateKeyIgnoresLabelsAndCounter) {
  auto a = *OTPCode::make(OTPKind::hotp, Bytes(10, 1), OTPAlgorithm::sha1, 6, {}, 1, "A", "a", "");
  auto b = *OTPCode::make(OTPKind::hotp, Bytes(10, 1), OTPAlgorithm::sha1, 6, {}, 9, "B", "b", "note");
  auto c = *OTPCode::make(OTPKind::hotp, Bytes(10, 2), OTPAlgorithm::sha1, 6, {}, 1, "A", "a", "");
  EXPECT_NE(a, b);
  EXPECT_EQ(a.duplicateKey(), b.duplicateKey());
  std::unordered_set<OTPCode::DuplicateKey> keys{a.duplicateKey(), b.duplicateKey(), c.duplicateKey()};
  EXPECT_EQ(keys.size(), 2u);
  std::unordered_set<OTPCode> codes{a, b, c, a};
  EXPECT_EQ(codes.size(), 3u);
}

// The texts compare as Unicode strings: one name in two normal forms is one code, and
// hashes alike.
TEST(OTPCode, LabelsInAnotherNormalFormAreTheSameCode) {
  auto nfc = *OTPCode::make(OTPKind::totp, Bytes(10, 1), OTPAlgorithm::sha1, 6, 30, {}, "Caf\u00e9", "\u00e9mile", "n\u00e9");
  auto nfd = *OTPCode::make(OTPKind::totp, Bytes(10, 1), OTPAlgorithm::sha1, 6, 30, {}, "Cafe\u0301", "e\u0301mile", "ne\u0301");
  EXPECT_EQ(nfc, nfd);
  EXPECT_EQ(std::hash<OTPCode>{}(nfc), std::hash<OTPCode>{}(nfd));
  auto other = *OTPCode::make(OTPKind::totp, Bytes(10, 1), OTPAlgorithm::sha1, 6, 30, {}, "Cafe", "\u00e9mile", "n\u00e9");
  EXPECT_NE(nfc, other);
  std::unordered_set<OTPCode> codes{nfc, nfd, other};
  EXPECT_EQ(codes.size(), 2u);
}

TEST(OTPCode, EnumerationTexts) {
  EXPECT_EQ(toString(OTPOrigin::qrScreen), "qr-screen");
  EXPECT_EQ(toString(OTPOrigin::twoStable), "2stable");
  EXPECT_EQ(otpAlgorithmFromString("SHA512"), OTPAlgorithm::sha512);
  EXPECT_EQ(otpAlgorithmFromString("sha512"), std::nullopt);
  EXPECT_EQ(otpKindFromString("steam"), OTPKind::steam);
}

TEST(OTPCodeGenerator, KeptPadsGiveTheSameCodes) {
  // Keys shorter than, equal to and longer than the hash's block (64 bytes for SHA-1 and
  // SHA-256, 128 for SHA-512), every kind, many moments.
  for (std::size_t length : {1u, 20u, 64u, 65u, 100u, 128u}) {
    Bytes secret(length);
    for (std::size_t i = 0; i < length; ++i) secret[i] = static_cast<std::uint8_t>(i * 13 + length);
    for (auto algorithm : {OTPAlgorithm::sha1, OTPAlgorithm::sha256, OTPAlgorithm::sha512}) {
      for (auto kind : {OTPKind::totp, OTPKind::hotp, OTPKind::steam}) {
        auto made = OTPCode::make(kind, secret, kind == OTPKind::steam ? OTPAlgorithm::sha1 : algorithm, 8, 30,
                                  kind == OTPKind::hotp ? std::optional<std::uint64_t>(length * 1000) : std::nullopt,
                                  "", "", "");
        ASSERT_TRUE(made);
        OTPCodeGenerator generator(*made);
        for (double t : {0.0, 59.0, 1111111109.0, 20000000000.0})
          EXPECT_EQ(generator.code(t), made->code(t)) << length << " " << toString(algorithm) << " " << toString(kind);
      }
    }
  }
  OTPCodeGenerator rfc(make(OTPKind::totp, bytesOf("12345678901234567890"), OTPAlgorithm::sha1, 8, 30));
  EXPECT_EQ(rfc.code(1111111109.0), "07081804");
}

}  // namespace
}  // namespace halvo
