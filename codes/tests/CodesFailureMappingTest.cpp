/*
 * Checks the functions that translate failures from the import, picture, link and export layers
 * into the CodesFailure values a person reads. Most checks build a lower-level failure, pass it
 * through the mapping and compare the result with the expected CodesFailure using ==. The source
 * travels beside the failure because one cause can need another sentence depending on where the
 * input came from. Where wording is the point, the test compares message() texts instead.
 */
#include "codes/CodesFailureMapping.hpp"

#include <gtest/gtest.h>

#include "codes/OTPAuthURI.hpp"

namespace halvo {
namespace {

using CF = CodesImport::Failure;
using F = CodesFailure;
using S = CodesImportSourceKind;
using Fmt = CodesImport::Format;

TEST(CodesFailureMapping, ImportFailures) {
  struct Case {
    CF failure;
    S source;
    F expected;
  };
  // Equal causes split by source here: 4097 from screen text or an image is a text that is too
  // long, while 20000000 from a file is a file size. The Google row turns the parts already read
  // into the parts still missing: {1, 3} of 4 becomes {2, 4}.
  const Case cases[] = {
      {CF::tooLarge(20000000), S::file, F::fileTooLarge(20000000)},
      {CF::tooLarge(4097), S::screenText, F::textTooLong(4097)},
      {CF::tooLarge(4097), S::image, F::textTooLong(4097)},
      {CF::notACode(true), S::image, F::notACode(F::NotACode::webLink)},
      {CF::notACode(false), S::image, F::notACode(F::NotACode::otherQR)},
      {CF::notACode(true), S::screenText, F::notACode(F::NotACode::pastedWebPage)},
      {CF::notACode(false), S::file, F::unsupportedFile("json")},
      {CF::unreadable(), S::file, F::unsupportedFile("json")},
      {CF::unreadable(Fmt::twoFAS), S::file, F::damagedImport("2FAS backup", "unreadable 2fas")},
      {CF::unreadable(Fmt::halvoBackup), S::file, F::damagedImport("Halvo backup", "unreadable halvo backup")},
      // The damaged part stays in the reader's own log text, not the failure's.
      {CF::unreadable(Fmt::aegis, "db"), S::file, F::damagedImport("Aegis backup", "unreadable aegis")},
      {CF::passwordNeeded(Fmt::twoFAS), S::file, F::needsPassword(F::Backup::twoFAS)},
      {CF::wrongPassword(Fmt::halvoBackup), S::file, F::wrongPassword(F::Backup::halvo)},
      {CF::newerFormat(Fmt::twoFAS), S::file, F::newerExport("2FAS backup")},
      {CF::newerFormat(Fmt::aegis), S::file, F::newerExport("Aegis backup")},
      {CF::newerFormat(Fmt::halvoBackup), S::file, F::newerExport("Halvo backup")},
      {CF::googleBatchIncomplete({1, 3}, 4), S::file, F::batchIncomplete(4, {2, 4}, "")},
      {CF::tooManyCodes(), S::file, F::importTooManyCodes(5000)},
      {CF::aegisEncrypted(), S::file, F::of(F::Kind::encryptedAegis)},
  };
  // "json" goes in for each row, but it shows up just in the results that expect
  // unsupportedFile("json").
  for (const auto& c : cases) EXPECT_EQ(importFailure(c.failure, c.source, "json"), c.expected) << c.expected.logLine();
  // The causes that used to borrow other sentences read their own.
  EXPECT_NE(importFailure(CF::tooManyCodes(), S::file, "").message("en_US"), F::limitReached(5000).message("en_US"));
  EXPECT_NE(importFailure(CF::newerFormat(Fmt::twoFAS), S::file, "").message().find("2FAS"), std::string::npos);
}

TEST(CodesFailureMapping, PicturesLinksAndExports) {
  using QF = CodesQRDecoder::Failure;
  EXPECT_EQ(qrDecoderFailure({QF::Kind::noneFound, {}}, S::image), F::qrNotFound(F::Picture::image));
  EXPECT_EQ(qrDecoderFailure({QF::Kind::noneFound, {}}, S::screenText), F::qrNotFound(F::Picture::screen));
  // The decoder's detail is kept for the log, while the source picks between an unreadable image
  // and a failed capture.
  EXPECT_EQ(qrDecoderFailure({QF::Kind::visionFailed, "zbar_scan_image"}, S::image), F::imageUnreadable("zbar_scan_image"));
  EXPECT_EQ(qrDecoderFailure({QF::Kind::visionFailed, "x"}, S::screenText), F::captureFailed("x"));

  // Whatever the link reader refused, a pasted text is no code; only a web address says so.
  struct Case {
    std::string link;
    F expected;
  };
  // In the MZ1W row the digit 1 lies outside the base32 alphabet. The upper-case HTTP row needs
  // the scheme compared without regard to case.
  const Case cases[] = {
      {"https://example.com", F::notACode(F::NotACode::pastedWebPage)},
      {"HTTP://example.com", F::notACode(F::NotACode::pastedWebPage)},
      {"hello", F::notACode(F::NotACode::pastedText)},
      {"otpauth://totp/x?secret=MZ1W", F::notACode(F::NotACode::pastedText)},
      {"otpauth://totp/x?secret=MZXW6YTBOI&digits=12", F::notACode(F::NotACode::pastedText)},
      {"otpauth://motp/x?secret=MZXW6YTBOI", F::notACode(F::NotACode::pastedText)},
      {"otpauth://totp/" + std::string(4100, 'x'), F::notACode(F::NotACode::pastedText)},
  };
  for (const auto& c : cases) {
    // A row the parser accepted would not be a refused link, so the test stops there.
    ASSERT_FALSE(OTPAuthURI::parse(c.link)) << c.link;
    EXPECT_EQ(pastedLinkFailure(c.link), c.expected) << c.link;
  }

  // The export failure carries no number; the mapping supplies the 12.
  EXPECT_EQ(exportFailure({HalvoBackup::Failure::Kind::passphraseTooShort, {}}), F::passphraseTooShort(12));
  EXPECT_EQ(exportFailure({HalvoBackup::Failure::Kind::cryptoUnavailable, {}}), F::exportNotWritten("cryptoUnavailable"));
}

}  // namespace
}  // namespace halvo
