#include "codes/OTPAuthURI.hpp"

#include <gtest/gtest.h>

#include "codes/OTPImportResult.hpp"

namespace halvo {
namespace {

using platform::bytesOf;
using R = OTPAuthURI::Reason::Kind;
using F = OTPAuthURI::Failure;

constexpr const char* uriSecret = "MZXW6YTBOI";  // "foobar"

OTPCode read(const std::string& text) {
  auto code = OTPAuthURI::parse(text);
  EXPECT_TRUE(code) << text << ": " << (code ? "" : OTPAuthURI::describe(code.error()));
  return code.value_or(OTPCode{});
}

TEST(OTPAuthURI, ReadsLinksForgivingCaseAndSpacing) {
  auto code = read("\n  OTPAUTH://TOTP/Example:alice@example.com?Secret=mzxw6ytboi&issuer=Example&ALGORITHM=sha-256"
                   "&digits= 8&period=45 \n");
  EXPECT_EQ(code.kind, OTPKind::totp);
  EXPECT_EQ(code.secret, bytesOf("foobar"));
  EXPECT_EQ(code.algorithm, OTPAlgorithm::sha256);
  EXPECT_EQ(code.digits, 8);
  EXPECT_EQ(code.period, 45);
  EXPECT_EQ(code.issuer, "Example");
  EXPECT_EQ(code.account, "alice@example.com");

  auto bare = read(std::string("otpauth://totp?secret=") + uriSecret);
  EXPECT_EQ(bare.issuer, "");
  EXPECT_EQ(bare.account, "");
  EXPECT_EQ(bare.period, 30);
  EXPECT_EQ(bare.digits, 6);

  EXPECT_EQ(read("otpauth://totp/x?secret=MZXW6YTBOI&secret=GEZDGNBV").secret, bytesOf("foobar"));
  EXPECT_EQ(read("otpauth://totp/x?secret=MZXW+6YTB+OI").secret, bytesOf("foobar"));  // "+" is a space
  EXPECT_EQ(read("otpauth://totp/x?secret=MZXW6YTBOI&issuer=A#x").issuer, "A");
  EXPECT_EQ(read("otpauth://totp/x?secret=MZXW6YTBOI&algorithm=sha256").algorithm, OTPAlgorithm::sha256);
}

TEST(OTPAuthURI, KindsAndCounters) {
  auto hotp = read("otpauth://hotp/x?secret=MZXW6YTBOI&counter=5&period=99");
  EXPECT_EQ(hotp.kind, OTPKind::hotp);
  EXPECT_EQ(hotp.counter, 5u);
  EXPECT_EQ(hotp.period, std::nullopt);

  auto steam = read("otpauth://totp/x?secret=MZXW6YTBOI&encoder=Steam&digits=8");
  EXPECT_EQ(steam.kind, OTPKind::steam);
  EXPECT_EQ(steam.digits, 5);
  EXPECT_EQ(steam.period, 30);
  EXPECT_EQ(read("otpauth://steam/x?secret=MZXW6YTBOI").kind, OTPKind::steam);
}

TEST(OTPAuthURI, Refusals) {
  struct Case {
    std::string text;
    F expected;
  };
  auto invalid = [](R r) { return F::invalid(OTPAuthURI::Reason::of(r)); };
  const Case cases[] = {
      {"https://example.com/otpauth", F::notOTPAuth(true)},
      {"HTTP://x", F::notOTPAuth(true)},
      {"hello", F::notOTPAuth(false)},
      {"otpauth:totp/x?secret=MZXW6YTBOI", F::notOTPAuth(false)},
      {"otpauth://" + std::string(4090, 'a'), F::tooLong(4100)},
      {"otpauth://motp/x?secret=MZXW6YTBOI", F::unsupportedKind("mOTP")},
      {"otpauth://yaotp/x?secret=MZXW6YTBOI", F::unsupportedKind("Yandex")},
      {"otpauth://YANDEX/x", F::unsupportedKind("Yandex")},
      {"otpauth://xotp/x?secret=MZXW6YTBOI", invalid(R::unknownType)},
      {"otpauth:///x?secret=MZXW6YTBOI", invalid(R::unknownType)},
      {"otpauth://totp/x?issuer=A", invalid(R::missingSecret)},
      {"otpauth://totp/x?secret=", invalid(R::missingSecret)},
      {"otpauth://totp/x?secret=MZ1W", F::invalid(OTPAuthURI::Reason::ofSecret(CodesBase32::Failure::invalidCharacter(2)))},
      {"otpauth://totp/x?secret=A", F::invalid(OTPAuthURI::Reason::ofSecret(CodesBase32::Failure::badLength(0)))},
      {"otpauth://totp/x?secret=MZXW6YTBOI&algorithm=MD5", invalid(R::algorithm)},
      {"otpauth://totp/x?secret=MZXW6YTBOI&digits=8.0", invalid(R::digits)},
      {"otpauth://totp/x?secret=MZXW6YTBOI&digits=", invalid(R::digits)},
      {"otpauth://totp/x?secret=MZXW6YTBOI&period=99999999999999999999", invalid(R::period)},
      {"otpauth://hotp/x?secret=MZXW6YTBOI", invalid(R::counter)},
      {"otpauth://hotp/x?secret=MZXW6YTBOI&counter=-1", invalid(R::counter)},
      // Parameters are read for every kind, even when the kind ignores them.
      {"otpauth://totp/x?secret=MZXW6YTBOI&counter=abc", invalid(R::counter)},
      {"otpauth://steam/x?secret=MZXW6YTBOI&digits=x", invalid(R::digits)},
      {"otpauth://totp/x?secret=MZXW6YTBOI&digits=12",
       F::invalid(OTPAuthURI::Reason::ofCode(OTPCode::Invalid::ofDigits(12)))},
      {"otpauth://totp/x?secret=MZXW6YTBOI&encoder=steam&period=60",
       F::invalid(OTPAuthURI::Reason::ofCode(OTPCode::Invalid::of(OTPCode::Invalid::Kind::steamShape)))},
  };
  for (const auto& c : cases) {
    auto code = OTPAuthURI::parse(c.text);
    ASSERT_FALSE(code) << c.text;
    EXPECT_EQ(code.error(), c.expected) << c.text << ": " << OTPAuthURI::describe(code.error());
  }
}

TEST(OTPAuthURI, Labels) {
  struct Case {
    std::string label;
    std::string issuerParam;
    std::string issuer;
    std::string account;
  };
  const Case cases[] = {
      {"Serv%3Aice:me", "", "Serv:ice", "me"},  // a literal colon wins over an encoded one
      {"Service%3Ame", "", "Service", "me"},
      {"Service%3A%20me%20", "", "Service", "me"},
      {" Bank : me ", "", "Bank", "me"},
      {"a+b", "", "", "a+b"},  // a "+" in the label stays
      {"only", "", "", "only"},
      {"Old:me", "New", "New", "me"},
      {"Old:me", "%20%20", "Old", "me"},
      {"bad%zzescape", "", "", "bad%zzescape"},
      // Spaces and tabs only are trimmed: a no-break or ideographic space stays.
      {"%C2%A0Bank%09:%E3%80%80me", "", "\u00A0Bank", "\u3000me"},
      {"%09Bank%C2%A0", "", "", "Bank\u00A0"},
      {"Old:me", "%09New%E3%80%80", "New\u3000", "me"},
  };
  for (const auto& c : cases) {
    std::string text = "otpauth://totp/" + c.label + "?secret=MZXW6YTBOI";
    if (!c.issuerParam.empty()) text += "&issuer=" + c.issuerParam;
    auto code = read(text);
    EXPECT_EQ(code.issuer, c.issuer) << c.label;
    EXPECT_EQ(code.account, c.account) << c.label;
  }
}

TEST(OTPAuthURI, WrittenLinksReadBack) {
  auto totp = *OTPCode::make(OTPKind::totp, bytesOf("foobar"), OTPAlgorithm::sha512, 8, 60, {}, "Ex:am%ple+&",
                             "j\xC3\xB6rg:a@b", "note");
  EXPECT_EQ(OTPAuthURI::link(totp),
            "otpauth://totp/Ex%3Aam%25ple%2B%26:j%C3%B6rg%3Aa%40b?secret=MZXW6YTBOI&issuer=Ex%3Aam%25ple%2B%26"
            "&algorithm=SHA512&digits=8&period=60");
  const OTPCode codes[] = {
      totp,
      *OTPCode::make(OTPKind::hotp, bytesOf("12345678901234567890"), OTPAlgorithm::sha1, 6, {}, 9007199254740991ULL,
                     "", "acc:with colon", ""),
      *OTPCode::make(OTPKind::steam, bytesOf("steam!"), OTPAlgorithm::sha1, 5, {}, {}, "Steam", "gamer", ""),
      *OTPCode::make(OTPKind::totp, bytesOf("x"), OTPAlgorithm::sha256, 4, 1, {}, "", "", ""),
  };
  for (const auto& code : codes) {
    std::string text = OTPAuthURI::link(code);
    auto back = OTPAuthURI::parse(text);
    ASSERT_TRUE(back) << text;
    OTPCode expected = code;
    expected.note.clear();
    EXPECT_EQ(*back, expected) << text;
  }
  // An account with a colon and no issuer keeps its colon.
  EXPECT_NE(OTPAuthURI::link(codes[1]).find("/:acc%3Awith%20colon?"), std::string::npos);
}

TEST(CodesImportNames, SkipLabelsAndKindNames) {
  EXPECT_EQ(CodesImport::skipLabel("Service", "me"), "Service (me)");
  EXPECT_EQ(CodesImport::skipLabel("", "me"), "me");
  EXPECT_EQ(CodesImport::skipLabel("Service", ""), "Service");
  EXPECT_EQ(CodesImport::skipLabel("", ""), "");
  EXPECT_EQ(CodesImport::kindName("MOTP"), "mOTP");
  EXPECT_EQ(CodesImport::kindName("YaOTP"), "Yandex");
  EXPECT_EQ(CodesImport::kindName("yandex"), "Yandex");
  EXPECT_EQ(CodesImport::kindName(""), "unknown");
  EXPECT_EQ(CodesImport::kindName("XOTP"), "XOTP");
}

}  // namespace
}  // namespace halvo
