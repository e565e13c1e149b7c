/*
 * Pins down the three things a CodesFailure offers: message(), the sentence a person reads;
 * logLine(), the line for the log; and action(), the button that goes with it. Factory functions
 * build the values, and tables compare their output word for word, so a changed sentence has to be
 * changed here too. Other tests check properties across many kinds, such as which have a button
 * and which pairs must read differently. The last two cover codesFailure(), which turns a C++
 * exception into a failure of kind unexpected.
 */
#include "codes/CodesFailure.hpp"

#include <gtest/gtest.h>

#include <new>
#include <set>
#include <stdexcept>

namespace halvo {
namespace {

using F = CodesFailure;

// One value of every case, to check properties that hold across the table.
std::vector<CodesFailure> everyCase() {
  // This list is kept by hand, and ButtonsAndTitles loops over it. A new kind gets no button check
  // until a value of it is added here.
  return {
      F::storeUnreadable("checksum mismatch", "cache-ab.unreadable-20260101-000000.bin"),
      F::otherAccount("a***@x.com", "e12345"),
      F::itemDamaged("ab12cd34", "invalid secret"),
      F::limitReached(5000),
      F::notACode(F::NotACode::webLink),
      F::notACode(F::NotACode::otherQR),
      F::notACode(F::NotACode::pastedWebPage),
      F::notACode(F::NotACode::pastedText),
      F::batchIncomplete(3, {2}, "ab12cd34"),
      F::needsPassword(F::Backup::twoFAS),
      F::wrongPassword(F::Backup::halvo),
      F::qrNotFound(F::Picture::screen),
      F::qrNotFound(F::Picture::image),
      F::newerSchema("ab12cd34", 2, 1),
      F::stateMismatch("ab12cd34", "trashed to live"),
      F::deleteRefused("ab12cd34", "bad signature"),
      F::clockAtEnd(9007199254740991, 9007199254740991),
      F::alreadyAdded("GitHub"),
      F::unsupportedFile("pdf"),
      F::fileTooLarge(20000000),
      F::damagedImport("2FAS backup", "unreadable 2fas"),
      F::fileUnreadable("NSCocoaErrorDomain 260"),
      F::captureFailed("no window"),
      F::exportNotWritten("EACCES"),
      F::unlockRefused("cancelled"),
      F::unexpected("pin", "busy"),
      F::of(F::Kind::keychainLocked),
      F::of(F::Kind::notSignedForKeychain),
      F::of(F::Kind::keysMissing),
      F::of(F::Kind::notSignedIn),
      F::of(F::Kind::encryptedAegis),
      F::of(F::Kind::screenRecordingOff),
      F::of(F::Kind::copyRefused),
      F::of(F::Kind::invalidSetupKey),
      F::of(F::Kind::missingName),
      F::of(F::Kind::emptyImport),
      F::of(F::Kind::noVault),
      F::importTooManyCodes(5000),
      F::textTooLong(4097),
      F::newerExport("2FAS backup"),
      F::newerExport("Halvo backup"),
      F::imageUnreadable("zbar failed"),
      F::passphraseTooShort(12),
  };
}

TEST(CodesFailure, SentencesWithValues) {
  // What the owner check answered follows the refusal's own sentence; a bare refusal keeps it alone.
  EXPECT_EQ(F::unlockRefused("PAM error 7", "PAM refused the halvo service without asking for a password.").message(),
            "Touch ID didn't unlock your codes, so they stay hidden. PAM refused the halvo service without asking for a password.");
  EXPECT_EQ(F::unlockRefused("LAError -1").message(), "Touch ID didn't unlock your codes, so they stay hidden.");
  // The second argument is meant for the reader: it extends the sentence above but stays out of
  // the log line, which keeps the short cause.
  EXPECT_EQ(F::unlockRefused("PAM error 7", "PAM answered.").logLine(), "Halvo Codes: unlock refused (PAM error 7)");
  struct Case {
    CodesFailure failure;
    std::string message;
  };
  // The four batch rows walk through the ways to list missing parts: none known gives "every
  // part", one gives "part 2", two are joined by "and", and three take a comma first and "and"
  // before the last. The batch id "x" appears in none of the sentences.
  const Case cases[] = {
      {F::batchIncomplete(3, {}, "x"), "This Google Authenticator export has 3 parts. Scan every part too."},
      {F::batchIncomplete(3, {2}, "x"), "This Google Authenticator export has 3 parts. Scan part 2 too."},
      {F::batchIncomplete(4, {1, 3, 4}, "x"), "This Google Authenticator export has 4 parts. Scan parts 1, 3 and 4 too."},
      {F::batchIncomplete(5, {2, 5}, "x"), "This Google Authenticator export has 5 parts. Scan parts 2 and 5 too."},
      {F::limitReached(5000), "You've reached 5,000 codes, the most one account holds."},
      {F::needsPassword(F::Backup::twoFAS), "This is an encrypted 2FAS backup. Enter its password."},
      {F::wrongPassword(F::Backup::halvo), "Wrong password for this Halvo backup."},
      {F::otherAccount("j***@x.com", "e1"), "This Mac holds codes for another Halvo account (j***@x.com)."},
      {F::alreadyAdded("GitHub"), "This code is already in Halvo, as GitHub."},
      {F::damagedImport("Aegis backup", "unreadable aegis"), "This Aegis backup is damaged, so Halvo can't read it."},
      {F::notACode(F::NotACode::pastedWebPage),
       "That's a web page, not a setup link. A setup link starts with otpauth:// and sits under the QR code, often "
       "behind \xE2\x80\x9C" "Can't scan?\xE2\x80\x9D."},
  };
  // The locale is fixed because the thousands separator depends on it; with the machine's own
  // locale, "5,000" could come out differently.
  for (const auto& c : cases) EXPECT_EQ(c.failure.message("en_US"), c.message);
  // The locale changes just the number's grouping, 5.000 in place of 5,000. The sentence itself
  // stays English.
  EXPECT_EQ(F::limitReached(5000).message("de_DE"), "You've reached 5.000 codes, the most one account holds.");
  // The address is taken from codesDownloadSiteAddress(), so this check follows a change of
  // address without an edit.
  EXPECT_NE(F::of(F::Kind::noVault).message().find(std::string(codesDownloadSiteAddress())), std::string::npos);
}

TEST(CodesFailure, LogLines) {
  struct Case {
    CodesFailure failure;
    std::string line;
  };
  // These lines carry details the sentences leave out, such as batch ids, schema numbers and clock
  // values. An empty file extension is written as ".none", so the log doesn't end in a bare dot.
  // In the clock row -1 and 7 show which argument is the wall time and which the logical count.
  const Case cases[] = {
      {F::unsupportedFile(""), "Halvo Codes: import rejected (unknown format .none)"},
      {F::unsupportedFile("pdf"), "Halvo Codes: import rejected (unknown format .pdf)"},
      {F::qrNotFound(F::Picture::image), "Halvo Codes: image qr not found (dropped or opened image)"},
      {F::qrNotFound(F::Picture::screen), "Halvo Codes: screen qr not found (picker window)"},
      {F::batchIncomplete(3, {2}, "ab12cd34"), "Halvo Codes: import waiting (batch ab12cd34 2/3)"},
      {F::unexpected("pin", "store busy"), "Halvo Codes: pin (store busy)"},
      {F::limitReached(5000), "Halvo Codes: add refused (limit_items 5000)"},
      {F::needsPassword(F::Backup::twoFAS), "Halvo Codes: import locked (2fas pbkdf2)"},
      {F::wrongPassword(F::Backup::halvo), "Halvo Codes: import password wrong (halvo backup tag)"},
      {F::storeUnreadable("truncated", "cache-01.unreadable-20260101-000000.bin"),
       "Halvo Codes: cache unreadable (truncated; set aside as cache-01.unreadable-20260101-000000.bin, nothing "
       "deleted)"},
      {F::newerSchema("ab12cd34", 2, 1), "Halvo Codes: item ab12cd34 schema too new (schema 2, this build reads 1)"},
      {F::clockAtEnd(-1, 7),
       "Halvo Codes: edit refused (codes clock at its end (wall -1, logical 7), no next stamp; nothing changed)"},
      {F::newerExport("Halvo backup"), "Halvo Codes: import rejected (newer format: halvo backup)"},
      {F::passphraseTooShort(12), "Halvo Codes: export not written (passphrase shorter than 12 characters)"},
      {F::of(F::Kind::invalidSetupKey), "Halvo Codes: add rejected (setup key not base32)"},
      {F::of(F::Kind::missingName), "Halvo Codes: add rejected (no name)"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.failure.logLine(), c.line);
}

TEST(CodesFailure, ButtonsAndTitles) {
  for (const auto& f : everyCase()) {
    // The comparison works both ways: a button on one of these two kinds fails the test just as a
    // missing button on another kind does.
    bool none = f.kind == F::Kind::limitReached || f.kind == F::Kind::keychainLocked;
    EXPECT_EQ(f.action().has_value(), !none) << f.logLine();
  }
  // Each action is dereferenced without a check, which needs it to be present. These three kinds
  // are among those the loop above expects to have one.
  EXPECT_EQ(title(*F::of(F::Kind::keysMissing).action()), "Set up this Mac");
  EXPECT_EQ(title(*F::clockAtEnd(1, 1).action()), "Fix in Date & Time");
  EXPECT_EQ(title(*F::needsPassword(F::Backup::aegis).action()), "Enter password");
}

// Every cause reads its own sentence: a too-big import never claims the account limit,
// a long QR text never claims the 10 MB file limit, and so on.
TEST(CodesFailure, CausesDoNotShareSentences) {
  // Where both sides take a number or a detail, they get the same one, as with 5000 and 5000 or
  // 4097 and 4097. A difference can then come from the wording alone, not from the value put into
  // it. The exception is the pair of newer exports, which must differ by the name of the backup.
  const std::pair<CodesFailure, CodesFailure> mustDiffer[] = {
      {F::importTooManyCodes(5000), F::limitReached(5000)},
      {F::textTooLong(4097), F::fileTooLarge(4097)},
      {F::newerExport("2FAS backup"), F::unsupportedFile("")},
      {F::newerExport("2FAS backup"), F::newerExport("Halvo backup")},
      {F::imageUnreadable("x"), F::captureFailed("x")},
      {F::of(F::Kind::invalidSetupKey), F::notACode(F::NotACode::pastedText)},
      {F::passphraseTooShort(12), F::exportNotWritten("x")},
  };
  for (const auto& [a, b] : mustDiffer) EXPECT_NE(a.message("en_US"), b.message("en_US")) << a.logLine();
  EXPECT_NE(F::importTooManyCodes(5000).message("en_US").find("5,000"), std::string::npos);
  // Twelve has no thousands separator, so unlike the 5,000 above this check needs no fixed locale.
  EXPECT_NE(F::passphraseTooShort(12).message().find("12"), std::string::npos);
}

// Both overloads are covered, one taking the exception itself and one an exception_ptr. The log
// gets the exception's type name; its what() text, "boom", is left out.
TEST(CodesFailure, AnExceptionBecomesAnUnexpectedFailure) {
  auto other = codesFailure(std::runtime_error("boom"));
  EXPECT_EQ(other.kind, F::Kind::unexpected);
  EXPECT_EQ(other.logKind(), "a step failed");
  EXPECT_EQ(other.logText(), "std::runtime_error");
  EXPECT_EQ(codesFailure(std::make_exception_ptr(std::runtime_error("boom"))).logText(), "std::runtime_error");
}

// Memory running out is one more failed step: unexpected, named by the exception's type,
// with what failed as the caller says it (an export's own "export failed").
TEST(CodesFailure, AnAllocationFailureIsUnexpectedLikeAnyOther) {
  struct Case {
    const char* name;
    CodesFailure failure;
    const char* logLine;
  };
  // The second argument replaces the default "a step failed", so an export's failure says "export
  // failed" while its kind stays unexpected. make_exception_ptr(7) holds a plain int, which has no
  // what() and doesn't derive from std::exception; the log must still name its type.
  // codesFailureOfBadAlloc() gives the same result without an exception in hand.
  const Case cases[] = {
      {"thrown", codesFailure(std::bad_alloc()), "Halvo Codes: a step failed (std::bad_alloc)"},
      {"caught", codesFailure(std::make_exception_ptr(std::bad_alloc())), "Halvo Codes: a step failed (std::bad_alloc)"},
      {"made", codesFailureOfBadAlloc(), "Halvo Codes: a step failed (std::bad_alloc)"},
      {"an export's", codesFailure(std::make_exception_ptr(std::bad_alloc()), kCodesExportFailed),
       "Halvo Codes: export failed (std::bad_alloc)"},
      {"an export's fault", codesFailure(std::make_exception_ptr(std::logic_error("x")), kCodesExportFailed),
       "Halvo Codes: export failed (std::logic_error)"},
      {"not an exception", codesFailure(std::make_exception_ptr(7)), "Halvo Codes: a step failed (int)"},
  };
  for (const auto& c : cases) {
    // The rows share one loop and several have the same log line, so the trace tells which of them
    // failed.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.failure.kind, F::Kind::unexpected);
    // The sentence is the same for all the rows: the type name goes to the log and isn't shown to
    // the reader.
    EXPECT_EQ(c.failure.message(), "Halvo couldn't finish that. Your codes are unchanged.");
    EXPECT_EQ(c.failure.logLine(), c.logLine);
    EXPECT_EQ(c.failure.action(), F::Action::tryAgain);
  }
}

}  // namespace
}  // namespace halvo
