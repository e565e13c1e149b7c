#include "codes/OtherAuthenticators.hpp"

#include <gtest/gtest.h>

#include "platform/crypto/Aead.hpp"
#include "platform/crypto/Base64.hpp"
#include "platform/crypto/Kdf.hpp"

namespace halvo {
namespace {

using nlohmann::json;
using platform::Bytes;
using platform::bytesOf;
using CF = CodesImport::Failure;
using RK = OTPImportSkip::Reason::Kind;

// RFC 4226's secret in base32: its codes are known.
constexpr const char* otherRfcSecret = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";

// A 2FAS encrypted text made by the format's rules: base64(ct ‖ tag):base64(salt):base64(nonce).
std::string twoFASSeal(const std::string& plaintext, const std::string& password, Bytes salt = Bytes(16, 3)) {
  auto key = platform::pbkdf2Sha256(bytesOf(password), salt, 10000, 32);
  Bytes nonce(12, 9);
  auto box = platform::Aead::sealWithNonce(platform::AeadAlgorithm::aes256Gcm, *key, nonce, bytesOf(plaintext));
  Bytes ctTag(box->begin() + 12, box->end());
  return platform::base64Encode(ctTag) + ":" + platform::base64Encode(salt) + ":" + platform::base64Encode(nonce);
}

json twoFASService(json otp, const std::string& name = "GitHub", const std::string& secret = otherRfcSecret) {
  json s = {{"name", name}, {"secret", secret}};
  if (!otp.is_null()) s["otp"] = otp;
  return s;
}

TEST(TwoFAS, PlainExport) {
  json file = {{"schemaVersion", 4},
               {"servicesEncrypted", ""},
               {"services",
                {twoFASService(nullptr),
                 twoFASService({{"issuer", "Fallback"}, {"account", "me"}, {"tokenType", "hotp"}}, ""),
                 twoFASService({{"tokenType", "HOTP"}, {"counter", -4}}, "Neg"),
                 twoFASService({{"tokenType", "STEAM"}, {"digits", 8}, {"period", 60}}, "Steam"),
                 twoFASService({{"algorithm", "Sha-256"}, {"digits", 8}, {"period", 60}}, "Sha"),
                 twoFASService({{"algorithm", "MD5"}}, "Md"),
                 twoFASService({{"tokenType", "mOTP"}}, "Mobile"),
                 twoFASService({{"digits", "8"}}, "TextDigits"),
                 json("not an object")}}};
  ASSERT_TRUE(CodesImport::looksLikeTwoFAS(file));
  auto read = CodesImport::readTwoFAS(file, std::nullopt);
  ASSERT_TRUE(read) << CodesImport::describe(read.error());
  EXPECT_EQ(read->origin, OTPOrigin::twoFAS);
  ASSERT_EQ(read->codes.size(), 6u);
  EXPECT_EQ(read->codes[0].issuer, "GitHub");
  EXPECT_EQ(read->codes[0].kind, OTPKind::totp);
  EXPECT_EQ(read->codes[0].digits, 6);
  EXPECT_EQ(read->codes[0].period, 30);
  EXPECT_EQ(read->codes[0].code(59.0), "287082");
  EXPECT_EQ(read->codes[1].issuer, "Fallback");
  EXPECT_EQ(read->codes[1].counter, 0u);
  EXPECT_EQ(read->codes[1].code(0.0), "755224");
  EXPECT_EQ(read->codes[2].counter, 0u);
  EXPECT_EQ(read->codes[3].kind, OTPKind::steam);
  EXPECT_EQ(read->codes[3].digits, 5);
  EXPECT_EQ(read->codes[3].period, 30);
  EXPECT_EQ(read->codes[4].algorithm, OTPAlgorithm::sha256);
  EXPECT_EQ(read->codes[5].digits, 6);  // digits written as text count as absent
  ASSERT_EQ(read->skipped.size(), 3u);
  EXPECT_EQ(read->skipped[0], (OTPImportSkip{"Md", OTPImportSkip::Reason::of(RK::unsupportedAlgorithm)}));
  EXPECT_EQ(read->skipped[1], (OTPImportSkip{"Mobile", OTPImportSkip::Reason::unsupportedKind("mOTP")}));
  EXPECT_EQ(read->skipped[2], (OTPImportSkip{"", OTPImportSkip::Reason::of(RK::invalid)}));  // no secret
}

TEST(TwoFAS, EncryptedExport) {
  json services = json::array({twoFASService({{"account", "me"}})});
  json file = {{"schemaVersion", 4},
               {"servicesEncrypted", twoFASSeal(services.dump(), "pa:ss") + ":extra"},
               {"reference", twoFASSeal("tasty reference", "pa:ss")},
               {"services", json::array()}};
  EXPECT_EQ(CodesImport::readTwoFAS(file, std::nullopt).error(), CF::passwordNeeded(CodesImport::Format::twoFAS));
  EXPECT_EQ(CodesImport::readTwoFAS(file, std::string("wrong")).error(), CF::wrongPassword(CodesImport::Format::twoFAS));
  auto read = CodesImport::readTwoFAS(file, std::string("pa:ss"));
  ASSERT_TRUE(read) << CodesImport::describe(read.error());
  ASSERT_EQ(read->codes.size(), 1u);
  EXPECT_EQ(read->codes[0].account, "me");

  // The reference is checked first: a wrong password fails there even when the list is intact.
  json badReference = file;
  badReference["reference"] = twoFASSeal("x", "other");
  EXPECT_EQ(CodesImport::readTwoFAS(badReference, std::string("pa:ss")).error(),
            CF::wrongPassword(CodesImport::Format::twoFAS));
  // An altered services text fails to open as a wrong password, with or without a reference
  // that opens; one that opens to something that is not a list is unreadable.
  const auto damagedServices = CF::unreadable(CodesImport::Format::twoFAS, "servicesEncrypted");
  json badServices = file;
  std::string sealed = twoFASSeal(services.dump(), "pa:ss");
  sealed[2] = sealed[2] == 'A' ? 'B' : 'A';
  badServices["servicesEncrypted"] = sealed;
  EXPECT_EQ(CodesImport::readTwoFAS(badServices, std::string("pa:ss")).error(),
            CF::wrongPassword(CodesImport::Format::twoFAS));
  badServices["servicesEncrypted"] = twoFASSeal("[{", "pa:ss");
  EXPECT_EQ(CodesImport::readTwoFAS(badServices, std::string("pa:ss")).error(), damagedServices);
  EXPECT_EQ(CodesImport::describe(damagedServices), "unreadable 2fas (servicesEncrypted)");
  badServices.erase("reference");
  badServices["servicesEncrypted"] = sealed;
  EXPECT_EQ(CodesImport::readTwoFAS(badServices, std::string("pa:ss")).error(),
            CF::wrongPassword(CodesImport::Format::twoFAS));
  // A newer schema is refused before any password question.
  json newer = file;
  newer["schemaVersion"] = 5;
  EXPECT_EQ(CodesImport::readTwoFAS(newer, std::nullopt).error(), CF::newerFormat(CodesImport::Format::twoFAS));
  // A decrypted list that is not an array.
  json notList = {{"servicesEncrypted", twoFASSeal("{}", "pw")}};
  EXPECT_EQ(CodesImport::readTwoFAS(notList, std::string("pw")).error(),
            CF::unreadable(CodesImport::Format::twoFAS, "servicesEncrypted"));
}

TEST(TwoFAS, EncryptedTextShapes) {
  const auto unreadable = CF::unreadable(CodesImport::Format::twoFAS);
  std::string good = twoFASSeal("[]", "pw");
  EXPECT_TRUE(CodesImport::decryptTwoFAS(good, "pw"));
  std::string withNoise = good;
  withNoise.insert(4, "\n\t*");
  EXPECT_TRUE(CodesImport::decryptTwoFAS(withNoise, "pw"));  // characters outside the alphabet are ignored
  const std::string nonce = platform::base64Encode(Bytes(12, 1));
  const std::string salt = platform::base64Encode(Bytes(16, 1));
  for (const std::string& text : {std::string("a:b"), "A:" + salt + ":" + nonce,                       // box under 16 bytes
                                  platform::base64Encode(Bytes(20, 1)) + "::" + nonce,                 // empty salt
                                  platform::base64Encode(Bytes(20, 1)) + ":" + platform::base64Encode(Bytes(1025, 1)) +
                                      ":" + nonce,
                                  platform::base64Encode(Bytes(20, 1)) + ":" + salt + ":" + platform::base64Encode(Bytes(11, 1)),
                                  "AAAAA:" + salt + ":" + nonce})
    EXPECT_EQ(CodesImport::decryptTwoFAS(text, "pw").error(), unreadable) << text;
  std::string tampered = good;
  tampered[0] = tampered[0] == 'A' ? 'B' : 'A';
  EXPECT_EQ(CodesImport::decryptTwoFAS(tampered, "pw").error(), CF::wrongPassword(CodesImport::Format::twoFAS));
}

TEST(TwoFAS, Recognition) {
  EXPECT_TRUE(CodesImport::looksLikeTwoFAS({{"servicesEncrypted", nullptr}}));
  EXPECT_FALSE(CodesImport::looksLikeTwoFAS({{"services", json::array()}}));
  EXPECT_EQ(CodesImport::readTwoFAS({{"schemaVersion", 1}}, std::nullopt).error(),
            CF::unreadable(CodesImport::Format::twoFAS));
  json many = {{"schemaVersion", 4}, {"services", json::array()}};
  for (int i = 0; i < 5001; ++i) many["services"].push_back(twoFASService(nullptr));
  EXPECT_EQ(CodesImport::readTwoFAS(many, std::nullopt).error(), CF::tooManyCodes());
  many["services"].erase(0);
  EXPECT_EQ(CodesImport::readTwoFAS(many, std::nullopt)->codes.size(), 5000u);
}

json aegisEntry(json fields, json info) {
  json e = {{"type", "totp"}, {"issuer", "Iss"}, {"name", "acc"}, {"note", "n"}};
  for (auto& [k, v] : fields.items()) {
    if (v.is_null()) e.erase(k);
    else e[k] = v;
  }
  json i = {{"secret", otherRfcSecret}, {"algo", "SHA1"}, {"digits", 6}, {"period", 30}};
  for (auto& [k, v] : info.items()) {
    if (v.is_null()) i.erase(k);
    else i[k] = v;
  }
  e["info"] = i;
  return e;
}

TEST(Aegis, PlainVault) {
  json file = {{"version", 1},
               {"header", {{"slots", nullptr}, {"params", nullptr}}},
               {"db",
                {{"version", 3},
                 {"entries",
                  {aegisEntry({}, json::object()), aegisEntry({{"type", "HOTP"}}, {{"counter", 7}}),
                   aegisEntry({{"type", "hotp"}}, json::object()), aegisEntry({{"type", "hotp"}}, {{"counter", -1}}),
                   aegisEntry({{"type", nullptr}}, json::object()), aegisEntry({{"type", "yandex"}}, json::object()),
                   aegisEntry({{"type", "steam"}}, {{"algo", "SHA256"}})}}}}};
  auto read = CodesImport::readAegis(file);
  ASSERT_TRUE(read) << CodesImport::describe(read.error());
  EXPECT_EQ(read->origin, OTPOrigin::aegis);
  ASSERT_EQ(read->codes.size(), 2u);
  EXPECT_EQ(read->codes[0].note, "n");
  EXPECT_EQ(read->codes[0].account, "acc");
  EXPECT_EQ(read->codes[1].counter, 7u);
  EXPECT_EQ(read->codes[1].code(0.0), "162583");
  ASSERT_EQ(read->skipped.size(), 5u);
  EXPECT_EQ(read->skipped[0].reason.kind, RK::invalid);  // HOTP without a counter
  EXPECT_EQ(read->skipped[1].reason.kind, RK::invalid);  // negative counter
  EXPECT_EQ(read->skipped[2].reason, OTPImportSkip::Reason::unsupportedKind("unknown"));
  EXPECT_EQ(read->skipped[3].reason, OTPImportSkip::Reason::unsupportedKind("Yandex"));
  EXPECT_EQ(read->skipped[4], (OTPImportSkip{"Iss (acc)", OTPImportSkip::Reason::of(RK::invalid)}));
}

// A kind the codes cannot be made from is named by its text lower-cased in any script,
// with the few known names given their display form.
TEST(Aegis, AnUnknownKindIsNamedByItsLowerCasedText) {
  struct Case {
    const char* type;
    const char* named;
  };
  const Case cases[] = {
      {"\xC3\x84OTP", "\xC3\xA4otp"},  // ÄOTP
      {"\xC3\x89T\xC3\x89", "\xC3\xA9t\xC3\xA9"},  // ÉTÉ
      {"\xD0\x9F\xD0\x98\xD0\x9D", "\xD0\xBF\xD0\xB8\xD0\xBD"},  // ПИН
      {"XOTP", "xotp"},
      {"MOTP", "mOTP"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    json file = {{"version", 1},
                 {"header", {{"slots", nullptr}, {"params", nullptr}}},
                 {"db", {{"version", 3}, {"entries", {aegisEntry({{"type", c.type}}, json::object())}}}}};
    auto read = CodesImport::readAegis(file);
    ASSERT_TRUE(read) << CodesImport::describe(read.error());
    ASSERT_EQ(read->skipped.size(), 1u);
    EXPECT_EQ(read->skipped[0].reason, OTPImportSkip::Reason::unsupportedKind(c.named));
  }
}

TEST(Aegis, Refusals) {
  json plainDb = {{"version", 3}, {"entries", json::array()}};
  struct Case {
    json file;
    CF failure;
  };
  const Case cases[] = {
      {{{"version", 2}, {"header", json::object()}, {"db", plainDb}}, CF::newerFormat(CodesImport::Format::aegis)},
      {{{"version", 1}, {"header", json::object()}, {"db", "c2VhbGVk"}}, CF::aegisEncrypted()},
      {{{"version", 1}, {"header", {{"slots", json::array()}}}, {"db", plainDb}}, CF::aegisEncrypted()},
      {{{"version", 1}, {"header", json::object()}, {"db", {{"version", 4}, {"entries", json::array()}}}},
       CF::newerFormat(CodesImport::Format::aegis)},
      {{{"version", 1}, {"header", json::object()}, {"db", {{"version", 3}}}}, CF::unreadable(CodesImport::Format::aegis)},
      {{{"header", json::object()}, {"db", 5}}, CF::unreadable(CodesImport::Format::aegis)},
  };
  for (const auto& c : cases) EXPECT_EQ(CodesImport::readAegis(c.file).error(), c.failure) << c.file.dump();
}

Bytes mixedBytes(std::size_t n) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 37 + 11);
  return b;
}

TEST(TwoStable, ItemsAndSecrets) {
  // "JBSWY3DPEHPK3PXP" is 16 base32 characters, so also valid base64: 2Stable's own encoding wins.
  json file = {{"items",
                {{{"issuer", "  Bank \n"}, {"account", " me "}, {"secret", "JBSWY3DPEHPK3PXP"}},
                 {{"issuer", ""}, {"account", "solo"}, {"secret", platform::base64Encode(bytesOf("12345678901234567890"))},
                  {"notes", " kept "}},
                 {{"issuer", "Low"}, {"secret", "jbswy3dpehpk3pxp"}},
                 {{"issuer", "Kind"}, {"kind", "HOTP"}, {"secret", otherRfcSecret}},
                 {{"issuer", "Big"}, {"secret", platform::base64Encode(mixedBytes(129))}},
                 {{"issuer", "Bad"}, {"secret", "!!!"}},
                 {{"issuer", "Alg"}, {"secret", otherRfcSecret}, {"algorithm", "whirlpool"}}}}};
  ASSERT_TRUE(CodesImport::looksLikeTwoStable(file));
  auto read = CodesImport::readTwoStable(file);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->origin, OTPOrigin::twoStable);
  ASSERT_EQ(read->codes.size(), 4u);
  EXPECT_EQ(read->codes[0].issuer, "Bank");
  EXPECT_EQ(read->codes[0].account, "me");
  EXPECT_EQ(read->codes[0].secret, bytesOf("\x24\x14\x96\x63\x70\xCF\x10\x73\xCA\xDC\xF5\xCF"));
  EXPECT_EQ(read->codes[1].issuer, "solo");
  EXPECT_EQ(read->codes[1].account, "");
  EXPECT_EQ(read->codes[1].note, " kept ");
  EXPECT_EQ(read->codes[1].code(59.0), "287082");
  EXPECT_EQ(read->codes[2].secret, bytesOf("\x8D\xBB\x30\xCB\x77\x69\x7A\x1A\x64\xDE\x9C\x69"));
  EXPECT_EQ(read->codes[3].kind, OTPKind::hotp);
  EXPECT_EQ(read->codes[3].counter, 0u);
  ASSERT_EQ(read->skipped.size(), 3u);
  EXPECT_EQ(read->skipped[0], (OTPImportSkip{"Big", OTPImportSkip::Reason::of(RK::invalid)}));
  EXPECT_EQ(read->skipped[1].reason.kind, RK::invalid);
  EXPECT_EQ(read->skipped[2].reason.kind, RK::unsupportedAlgorithm);
}

TEST(TwoStable, SecretRules) {
  struct Case {
    std::string text;
    std::optional<Bytes> secret;
  };
  const Case cases[] = {
      // Valid as both: strict base64 is tried first, so it reads as base64.
      {"JBSWY3DPEHPK3PXP", bytesOf("\x24\x14\x96\x63\x70\xCF\x10\x73\xCA\xDC\xF5\xCF")},
      {"\n mzxw6ytb\t", bytesOf("\x9B\x3C\x70\xEB\x2B\x5B")},        // trimmed first, then base64
      {" JBSW Y3DP EHPK 3PXP ", bytesOf("Hello!\xDE\xAD\xBE\xEF")},      // inner spaces: not base64, so base32
      {"MZXW6YTBOI======", bytesOf("foobar")},
      {"Zm9vYmFy", bytesOf("foobar")},                                   // mixed case: base64
      {"Zm9vYg==", bytesOf("foob")},
      {"MZXW6YQ", bytesOf("foob")},                                       // not base64 (length 7): base32
      {"=AAA", std::nullopt},
      // Strict base64 of more than 128 bytes has no secret: base32 is not tried then.
      {std::string(171, 'A') + "=", Bytes(128, 0)},
      {std::string(172, 'A'), std::nullopt},  // 129 bytes
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(CodesImport::twoStableSecret(c.text), c.secret) << c.text;
}

TEST(TwoStable, Recognition) {
  EXPECT_TRUE(CodesImport::looksLikeTwoStable({{"items", json::array()}}));
  EXPECT_FALSE(CodesImport::looksLikeTwoStable({{"items", json::array()}, {"format", "halvo-backup"}}));
  EXPECT_FALSE(CodesImport::looksLikeTwoStable({{"items", {{{"secret", 5}}}}}));
  EXPECT_FALSE(CodesImport::looksLikeTwoStable({{"items", "x"}}));
  json many = {{"items", json::array()}};
  for (int i = 0; i < 5001; ++i) many["items"].push_back({{"secret", otherRfcSecret}});
  EXPECT_EQ(CodesImport::readTwoStable(many).error(), CF::tooManyCodes());
}

}  // namespace
}  // namespace halvo
