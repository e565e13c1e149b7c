#include "codes/CodesImport.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "codes/CodesFailureMapping.hpp"
#include "codes/HalvoBackup.hpp"
#include "codes/tests/ProtobufWriter.hpp"

namespace halvo {
namespace {

using platform::Bytes;
using platform::bytesOf;
using CF = CodesImport::Failure;
using RK = OTPImportSkip::Reason::Kind;

const std::string totpLink = "otpauth://totp/Bank:me?secret=GEZDGNBVGY3TQOJQ&issuer=Bank";

std::string googlePart(std::uint64_t index, std::uint64_t size, const std::string& account) {
  return testing::googleLink(testing::googlePayload(
      {testing::googleCode(bytesOf("secret-" + account), "G:" + account, "")}, size, index, 4242));
}

Bytes fileOf(const std::string& text) { return bytesOf(text); }

TEST(CodesImport, ScannedTexts) {
  GoogleMigrationAssembler batch;
  auto screen = CodesImport::readText("\n " + totpLink + " \n", OTPOrigin::qrScreen, batch);
  ASSERT_TRUE(screen);
  const auto& result = std::get<OTPImportResult>(*screen);
  EXPECT_EQ(result.origin, OTPOrigin::qrScreen);
  ASSERT_EQ(result.codes.size(), 1u);
  EXPECT_EQ(result.codes[0].issuer, "Bank");

  struct Case {
    std::string text;
    CF failure;
  };
  const Case cases[] = {
      {"https://example.com", CF::notACode(true)},
      {"hello", CF::notACode(false)},
      {"", CF::notACode(false)},
      {"otpauth://totp/x?secret=1", CF::unreadable(CodesImport::Format::otpauthList)},
      {"otpauth-migration://offline?data=%%%", CF::unreadable(CodesImport::Format::google)},
      {std::string(4097, ' '), CF::tooLarge(4097)},
  };
  for (const auto& c : cases) EXPECT_EQ(CodesImport::readText(c.text, OTPOrigin::qrImage, batch).error(), c.failure);

  auto motp = std::get<OTPImportResult>(*CodesImport::readText("otpauth://motp/x?secret=AB", OTPOrigin::qrImage, batch));
  EXPECT_EQ(motp.skipped, (std::vector<OTPImportSkip>{{"", OTPImportSkip::Reason::unsupportedKind("mOTP")}}));
  auto md5 = std::get<OTPImportResult>(
      *CodesImport::readText("otpauth://totp/x?secret=GEZDGNBV&algorithm=md5", OTPOrigin::qrImage, batch));
  EXPECT_EQ(md5.skipped[0].reason.kind, RK::unsupportedAlgorithm);
}

TEST(CodesImport, GoogleBatchAcrossScans) {
  GoogleMigrationAssembler batch;
  auto first = CodesImport::readText(googlePart(0, 2, "one"), OTPOrigin::qrScreen, batch);
  ASSERT_TRUE(first);
  auto waiting = std::get<GoogleMigrationAssembler::Waiting>(*first);
  EXPECT_EQ(waiting.received, (std::vector<std::int64_t>{1}));
  EXPECT_EQ(waiting.total, 2);
  auto second = CodesImport::readText(googlePart(1, 2, "two"), OTPOrigin::qrScreen, batch);
  const auto& result = std::get<OTPImportResult>(*second);
  EXPECT_EQ(result.origin, OTPOrigin::google);
  ASSERT_EQ(result.codes.size(), 2u);
  EXPECT_EQ(result.codes[0].account, "one");
  EXPECT_EQ(result.codes[1].account, "two");
  EXPECT_TRUE(batch.empty());
}

TEST(CodesImport, Lists) {
  auto list = CodesImport::readList(totpLink + "\r\n\r\n\totpauth://motp/x?secret=AB\x0b https://x\n");
  ASSERT_TRUE(list);
  EXPECT_EQ(list->origin, OTPOrigin::otpauth);
  EXPECT_EQ(list->codes.size(), 1u);
  ASSERT_EQ(list->skipped.size(), 2u);
  EXPECT_EQ(list->skipped[0].reason, OTPImportSkip::Reason::unsupportedKind("mOTP"));
  EXPECT_EQ(list->skipped[1].reason.kind, RK::invalid);

  // Spaces and tabs only are trimmed from a line: a link behind a no-break space is none.
  auto spaced = CodesImport::readList(" \t" + totpLink + "\t \n\u00A0" + totpLink);
  ASSERT_TRUE(spaced);
  EXPECT_EQ(spaced->codes.size(), 1u);
  ASSERT_EQ(spaced->skipped.size(), 1u);
  EXPECT_EQ(spaced->skipped[0].reason.kind, RK::invalid);

  EXPECT_EQ(CodesImport::readList("https://example.com\nhello").error(), CF::notACode(true));
  EXPECT_EQ(CodesImport::readList("hello\nhttps://example.com").error(), CF::notACode(false));
  EXPECT_EQ(CodesImport::readList(googlePart(0, 2, "a")).error(), CF::googleBatchIncomplete({1}, 2));

  auto both = CodesImport::readList(googlePart(0, 2, "a") + "\n" + googlePart(1, 2, "b"));
  ASSERT_TRUE(both);
  EXPECT_EQ(both->origin, OTPOrigin::google);
  EXPECT_EQ(both->codes.size(), 2u);
  // A migration link with one damaged byte is skipped as an invalid entry; the others stay.
  // (0x0f: field 1 of wire type 7, which no message has.)
  const std::string damaged = "otpauth-migration://offline?data=Dw%3D%3D";
  auto lost = CodesImport::readList(totpLink + "\n" + damaged);
  ASSERT_TRUE(lost);
  EXPECT_EQ(lost->codes.size(), 1u);
  ASSERT_EQ(lost->skipped.size(), 1u);
  EXPECT_EQ(lost->skipped[0], (OTPImportSkip{"", OTPImportSkip::Reason::of(RK::invalid)}));
  auto mixed = CodesImport::readList(googlePart(0, 2, "a") + "\nnote to self\n" + googlePart(1, 2, "b"));
  EXPECT_EQ(mixed->origin, OTPOrigin::otpauth);
  EXPECT_EQ(mixed->codes.size(), 2u);
  EXPECT_EQ(mixed->skipped.size(), 1u);

  // Line breaks of every kind; 5,000 lines with blanks between them are read.
  std::string many;
  for (int i = 0; i < 5000; ++i) many += totpLink + (i % 3 == 0 ? "\n\n" : i % 3 == 1 ? "\xE2\x80\xA8" : "\xC2\x85");
  auto limit = CodesImport::readList(many);
  ASSERT_TRUE(limit);
  EXPECT_EQ(limit->codes.size(), 5000u);
  EXPECT_EQ(CodesImport::readList(many + "x").error(), CF::tooManyCodes());
}

TEST(CodesImport, Files) {
  auto withBom = CodesImport::readFile(fileOf("\xEF\xBB\xBF" + totpLink + "\n"), std::nullopt);
  ASSERT_TRUE(withBom);
  EXPECT_EQ(withBom->codes.size(), 1u);

  Bytes backup = *HalvoBackup::write({{withBom->codes[0], std::nullopt}}, std::chrono::system_clock::now(),
                                     "twelve chars!", 1);
  EXPECT_EQ(CodesImport::readFile(backup, std::nullopt).error(), CF::passwordNeeded(CodesImport::Format::halvoBackup));
  EXPECT_EQ(CodesImport::readFile(backup, std::string("")).error(), CF::wrongPassword(CodesImport::Format::halvoBackup));
  auto restored = CodesImport::readFile(backup, std::string("twelve chars!"));
  ASSERT_TRUE(restored);
  EXPECT_EQ(restored->origin, OTPOrigin::halvoBackup);

  nlohmann::json twoFAS = {{"schemaVersion", 4}, {"services", {{{"name", "N"}, {"secret", "GEZDGNBV"}}}}};
  EXPECT_EQ(CodesImport::readFile(fileOf(twoFAS.dump()), std::nullopt)->origin, OTPOrigin::twoFAS);
  nlohmann::json aegis = {{"version", 1}, {"header", {{"slots", nullptr}}}, {"db", {{"version", 2}, {"entries", nlohmann::json::array()}}}};
  EXPECT_EQ(CodesImport::readFile(fileOf(aegis.dump()), std::nullopt)->origin, OTPOrigin::aegis);
  nlohmann::json twoStable = {{"items", {{{"issuer", "S"}, {"secret", "GEZDGNBV"}}}}};
  EXPECT_EQ(CodesImport::readFile(fileOf(twoStable.dump()), std::nullopt)->origin, OTPOrigin::twoStable);

  struct Case {
    Bytes bytes;
    CF failure;
  };
  // g++ 12 at -O3 takes "text" + a fresh string for overlapping copies (a false -Wrestrict).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
  const Case cases[] = {
      {Bytes{0xFF, 0xFE, 'o', 0, 't', 0}, CF::unreadable()},  // UTF-16
      {fileOf(" \n\t"), CF::unreadable()},
      {fileOf("{\"something\":1}"), CF::unreadable()},
      {fileOf("{" + std::string(64, '[') + std::string(64, ']') + "}"), CF::unreadable()},
      {fileOf("{\"a\":"), CF::unreadable()},
      {fileOf("[\"otp\"]"), CF::notACode(false)},
      {Bytes(10485761, ' '), CF::tooLarge(10485761)},
  };
#pragma GCC diagnostic pop
  for (const auto& c : cases) EXPECT_EQ(CodesImport::readFile(c.bytes, std::nullopt).error(), c.failure);

  // JSON that does not parse as an object is unreadable with no format, whatever it opens with.
  const std::string twoFASText =
      R"({"services":[{"name":"N","secret":"GEZDGNBV"}],"groups":[],"updatedAt":1,"schemaVersion":4})";
  ASSERT_EQ(CodesImport::readFile(fileOf(twoFASText), std::nullopt)->origin, OTPOrigin::twoFAS);
  const std::string aegisText = aegis.dump();
  const struct {
    const char* name;
    std::string text;
  } broken[] = {
      {"2FAS cut inside its services", twoFASText.substr(0, 20)},
      {"2FAS cut before its end", twoFASText.substr(0, twoFASText.size() - 1)},
      {"encrypted 2FAS cut", "{\"servicesEncrypted\":\"abc"},
      {"2FAS with a stray comma", "{\"schemaVersion\":4,,}"},
      {"Aegis cut", aegisText.substr(0, aegisText.size() / 2)},
      {"Aegis too deep", "{\"version\":1,\"header\":" + std::string(200, '[') + std::string(200, ']') + "}"},
      {"nothing known", "{\"a\":"},
  };
  for (const auto& b : broken) {
    SCOPED_TRACE(b.name);
    auto read = CodesImport::readFile(fileOf(b.text), std::nullopt);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), CF::unreadable());
  }
  auto links = Bytes(10485760, ' ');
  std::copy(totpLink.begin(), totpLink.end(), links.begin());
  EXPECT_EQ(CodesImport::readFile(links, std::nullopt)->codes.size(), 1u);
}

}  // namespace
}  // namespace halvo
