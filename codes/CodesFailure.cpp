/*
 * Turns each failure of the two-factor codes feature into the sentence shown, a log line and a
 * suggested recovery button. The static constructors pack a case's facts into a few generic fields
 * through one helper, and the mappings later read those fields back by kind, so a constructor and
 * the branches for its kind must agree on which slot holds what. The mappings are const and change
 * nothing, so they can be called in any order. The last functions work in the other direction:
 * they turn a thrown exception into such a failure, even when memory has run out.
 */
#include "codes/CodesFailure.hpp"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <new>
#include <typeinfo>

#include "platform/LocaleFormat.hpp"

#ifndef HALVO_DOWNLOAD_SITE
// A build can define this macro beforehand to name another site. The value has to be a string
// literal, or something else a string_view can be made from, because codesDownloadSiteAddress
// returns it as one.
#define HALVO_DOWNLOAD_SITE "halvo.app/download"
#endif

namespace halvo {

using K = CodesFailure::Kind;

// The view points at a literal with static storage, so callers may keep it for as long as they
// like.
std::string_view codesDownloadSiteAddress() { return HALVO_DOWNLOAD_SITE; }

// These names go straight into the sentences of needsPassword and wrongPassword, so changing one
// changes what people read there.
std::string_view toString(CodesFailure::Backup backup) {
  switch (backup) {
    case CodesFailure::Backup::aegis: return "Aegis";
    case CodesFailure::Backup::twoFAS: return "2FAS";
    case CodesFailure::Backup::halvo: return "Halvo";
  }
  // Reached only when the value is none of the enumerators. Leaving out a default label lets the
  // compiler warn when a new enumerator has no case, and the other switches here follow the same
  // pattern.
  return "Halvo";
}

// Button labels for every Action, which is a wider set than action() returns: merge, keepBoth,
// useThatChange, keepMine and addAnyway are never its answer, so code wanting those buttons has to
// pick them itself.
std::string_view title(CodesFailure::Action action) {
  using A = CodesFailure::Action;
  switch (action) {
    case A::showFile: return "Show the file";
    case A::openDownloadPage: return "Open the download page";
    case A::setUpThisMac: return "Set up this Mac";
    case A::signIn: return "Sign in to it";
    case A::showDetails: return "Show details";
    case A::update: return "Update";
    case A::tryAnother: return "Try another";
    case A::enterPassword: return "Enter password";
    case A::scanNext: return "Scan next";
    case A::tryAgain: return "Try again";
    case A::edit: return "Edit";
    case A::showIt: return "Show it";
    case A::chooseAnotherPlace: return "Choose another place";
    case A::openSystemSettings: return "Open System Settings";
    case A::merge: return "Merge";
    case A::keepBoth: return "Keep both";
    case A::useThatChange: return "Use that change";
    case A::keepMine: return "Keep mine";
    case A::addAnyway: return "Add anyway";
    case A::fixDateAndTime: return "Fix in Date & Time";
  }
  // An empty label stands for a value outside the enum.
  return "";
}

namespace {

// Shared base of the named constructors. Whatever a case doesn't pass stays at its default, which
// matters because the defaulted operator== compares every field: two failures of one kind are
// equal only if their unused slots match too. Strings come in by value and are moved on, so a
// caller that moves its argument pays for no copy.
CodesFailure with(K kind, std::string first = {}, std::string second = {}, std::int64_t number = 0,
                  std::int64_t number2 = 0) {
  CodesFailure f;
  f.kind = kind;
  f.first = std::move(first);
  f.second = std::move(second);
  f.number = number;
  f.number2 = number2;
  return f;
}

// Formats a number for a sentence with the locale's digit grouping, for example 1000 as "1,000" in
// US English. If the formatter gives no value, the plain digits are used, so the sentence still
// has its number.
std::string grouped(std::int64_t value, std::string_view locale) {
  return platform::formatNumber(value, platform::NumberStyle{}.grouped(true), locale).value_or(std::to_string(value));
}

// Matches the whole display name exactly, including case. A name that isn't listed comes back
// unchanged, so a reworded display name still gets logged, only in its long form. Only the log
// uses these; message() shows the name as it was given.
std::string shortImportName(std::string_view name) {
  // The short names of the readers' formats, for log texts.
  if (name == "setup link") return "otpauth";
  if (name == "Google Authenticator export") return "google";
  if (name == "2FAS backup") return "2fas";
  if (name == "Aegis backup") return "aegis";
  if (name == "2Stable backup") return "2stable";
  if (name == "Halvo backup") return "halvo backup";
  return std::string(name);
}


}  // namespace

// Unlike most cases with a why, the reason sits in first here, because second holds the name the
// file was set aside under. logText() relies on that order.
CodesFailure CodesFailure::storeUnreadable(std::string why, std::string setAsideAs) {
  return with(K::storeUnreadable, std::move(why), std::move(setAsideAs));
}
// The two texts have different audiences: message() shows the masked email, while logText() writes
// only the hash, so the email stays out of the log line.
CodesFailure CodesFailure::otherAccount(std::string maskedEmail, std::string accountHash) {
  return with(K::otherAccount, std::move(maskedEmail), std::move(accountHash));
}
// The hash goes in first because logKind() builds "item <hash> failed to open" from it; the detail
// in second becomes the text in parentheses. stateMismatch and deleteRefused use the same layout.
CodesFailure CodesFailure::itemDamaged(std::string itemHash, std::string detail) {
  return with(K::itemDamaged, std::move(itemHash), std::move(detail));
}
CodesFailure CodesFailure::limitReached(std::int64_t limit) { return with(K::limitReached, {}, {}, limit); }
CodesFailure CodesFailure::notACode(NotACode what) {
  CodesFailure f = with(K::notACode);
  f.notACodeKind = what;
  return f;
}
// total is the number of parts in the whole export, not the number still to scan. logText()
// subtracts the size of missing from it to get the parts already read, so missing should list each
// absent part once.
CodesFailure CodesFailure::batchIncomplete(std::int64_t total, std::vector<std::int64_t> missing,
                                           std::string batchHash) {
  CodesFailure f = with(K::batchIncomplete, {}, std::move(batchHash), total);
  f.missing = std::move(missing);
  return f;
}
CodesFailure CodesFailure::needsPassword(Backup backup) {
  CodesFailure f = with(K::needsPassword);
  f.backup = backup;
  return f;
}
CodesFailure CodesFailure::wrongPassword(Backup backup) {
  CodesFailure f = with(K::wrongPassword);
  f.backup = backup;
  return f;
}
CodesFailure CodesFailure::qrNotFound(Picture picture) {
  CodesFailure f = with(K::qrNotFound);
  f.picture = picture;
  return f;
}
// The order of the two numbers matters: the item's schema first, then the one this build reads.
// With 4 and 3 the log says "schema 4, this build reads 3".
CodesFailure CodesFailure::newerSchema(std::string itemHash, std::int64_t schema, std::int64_t reads) {
  return with(K::newerSchema, std::move(itemHash), {}, schema, reads);
}
CodesFailure CodesFailure::stateMismatch(std::string itemHash, std::string detail) {
  return with(K::stateMismatch, std::move(itemHash), std::move(detail));
}
CodesFailure CodesFailure::deleteRefused(std::string itemHash, std::string detail) {
  return with(K::deleteRefused, std::move(itemHash), std::move(detail));
}
CodesFailure CodesFailure::clockAtEnd(std::int64_t wall, std::int64_t logical) {
  return with(K::clockAtEnd, {}, {}, wall, logical);
}
CodesFailure CodesFailure::alreadyAdded(std::string issuer) { return with(K::alreadyAdded, std::move(issuer)); }
CodesFailure CodesFailure::unsupportedFile(std::string ext) { return with(K::unsupportedFile, std::move(ext)); }
CodesFailure CodesFailure::fileTooLarge(std::int64_t bytes) { return with(K::fileTooLarge, {}, {}, bytes); }
CodesFailure CodesFailure::damagedImport(std::string name, std::string why) {
  return with(K::damagedImport, std::move(name), std::move(why));
}
// The reason goes in second and first stays empty, since logText() returns second for this kind.
// The sentence shown doesn't include the reason. captureFailed, exportNotWritten and
// imageUnreadable work the same way.
CodesFailure CodesFailure::fileUnreadable(std::string why) { return with(K::fileUnreadable, {}, std::move(why)); }
CodesFailure CodesFailure::captureFailed(std::string why) { return with(K::captureFailed, {}, std::move(why)); }
CodesFailure CodesFailure::exportNotWritten(std::string why) { return with(K::exportNotWritten, {}, std::move(why)); }
// The arguments are stored in swapped order: said goes to first, which message() appends to its
// sentence, and why goes to second, which logText() returns. Storing them in parameter order would
// show the internal reason to the person and log the answer instead.
CodesFailure CodesFailure::unlockRefused(std::string why, std::string said) {
  return with(K::unlockRefused, std::move(said), std::move(why));
}
CodesFailure CodesFailure::unexpected(std::string what, std::string why) {
  return with(K::unexpected, std::move(what), std::move(why));
}
// Meant for kinds whose texts are fixed. A kind that carries values would be built with empty
// strings and zeros, so limitReached made this way would speak of 0 codes.
CodesFailure CodesFailure::of(Kind kind) { return with(kind); }
CodesFailure CodesFailure::importTooManyCodes(std::int64_t limit) { return with(K::importTooManyCodes, {}, {}, limit); }
CodesFailure CodesFailure::textTooLong(std::int64_t bytes) { return with(K::textTooLong, {}, {}, bytes); }
CodesFailure CodesFailure::newerExport(std::string name) { return with(K::newerExport, std::move(name)); }
CodesFailure CodesFailure::imageUnreadable(std::string why) { return with(K::imageUnreadable, {}, std::move(why)); }
// Both texts end up in the sentence shown, which adds its own full stop: "The <what> settings
// didn't open: <why>." So why should be a short phrase without closing punctuation. panelNotShown
// also shows its why, inside parentheses.
CodesFailure CodesFailure::settingsNotOpened(std::string what, std::string why) {
  return with(K::settingsNotOpened, std::move(what), std::move(why));
}
CodesFailure CodesFailure::panelNotShown(std::string why) { return with(K::panelNotShown, {}, std::move(why)); }
CodesFailure CodesFailure::notPrinted() { return with(K::notPrinted, {}, "the printing system did not take the page"); }
// The step named here appears only in the log, as the subject of "<what> ran out of memory", so it
// should read as a noun phrase.
CodesFailure CodesFailure::notEnoughMemory(std::string what) { return with(K::notEnoughMemory, std::move(what)); }

CodesFailure CodesFailure::passphraseTooShort(std::int64_t minimum) {
  return with(K::passphraseTooShort, {}, {}, minimum);
}

// Joins the numbers in the order given, without sorting or removing duplicates. {3} gives "part
// 3", {2, 4} gives "parts 2 and 4", and {1, 2, 4} gives "parts 1, 2 and 4". An empty list reads
// "every part".
std::string CodesFailure::missingPartsPhrase(const std::vector<std::int64_t>& missing) {
  if (missing.empty()) return "every part";
  if (missing.size() == 1) return "part " + std::to_string(missing[0]);
  std::string text = "parts ";
  // Stops one short of the end, because the last number is joined with "and" instead of a comma.
  // The separator goes before each number except the first.
  for (std::size_t i = 0; i + 1 < missing.size(); ++i) text += (i ? ", " : "") + std::to_string(missing[i]);
  return text + " and " + std::to_string(missing.back());
}

// Chooses the sentence by kind. The locale affects only the grouped numbers of limitReached,
// importTooManyCodes and textTooLong; the wording is English throughout, and part counts and
// password lengths are plain digits. Technical details mostly stay out: second is shown only for
// settingsNotOpened and panelNotShown.
std::string CodesFailure::message(std::string_view locale) const {
  // Worked out for every kind, though only the two password cases use it. That does no harm
  // elsewhere, because backup always has a default value.
  const std::string backupName(toString(backup));
  const std::string site(codesDownloadSiteAddress());
  switch (kind) {
    case K::storeUnreadable:
      return "Halvo couldn't read the codes saved on this Mac. Halvo set the file aside, so nothing was deleted.";
    case K::otherAccount: return "This Mac holds codes for another Halvo account (" + first + ").";
    case K::itemDamaged: return "One code couldn't be opened. Your other codes are fine.";
    case K::limitReached: return "You've reached " + grouped(number, locale) + " codes, the most one account holds.";
    case K::notACode:
      switch (notACodeKind) {
        case NotACode::webLink: return "This QR code is a web link, not a 2FA code.";
        case NotACode::otherQR: return "This QR code isn't a 2FA code.";
        case NotACode::pastedWebPage:
          // The curly quotes are written as UTF-8 bytes, and the literal is split right after the
          // opening one. A hex escape takes in every hex digit that follows, so without the split
          // the C of "Can't" would become part of the last escape.
          return "That's a web page, not a setup link. A setup link starts with otpauth:// and sits under the QR "
                 "code, often behind \xE2\x80\x9C" "Can't scan?\xE2\x80\x9D.";
        case NotACode::pastedText: return "That isn't a setup link. A setup link starts with otpauth://.";
      }
      // Reached only if notACodeKind holds no listed value. Control then leaves the outer switch
      // and ends at the general sentence at the bottom.
      break;
    case K::batchIncomplete:
      return "This Google Authenticator export has " + std::to_string(number) + " parts. Scan " +
             missingPartsPhrase(missing) + " too.";
    case K::needsPassword: return "This is an encrypted " + backupName + " backup. Enter its password.";
    case K::wrongPassword: return "Wrong password for this " + backupName + " backup.";
    case K::qrNotFound:
      return picture == Picture::screen ? "No QR code in the area you picked. Include the whole code and try again."
                                        : "No QR code in this image. Use a picture that shows the whole code.";
    case K::newerSchema: return "Update Halvo to read this code.";
    case K::stateMismatch: return "One code arrived in a state Halvo doesn't accept, so Halvo kept your copy.";
    case K::deleteRefused: return "A delete of one code arrived without a valid signature, so Halvo kept the code.";
    case K::clockAtEnd:
      return "Halvo can't save changes to your codes because a date far in the future was used. Check this Mac's "
             "date and time. Your codes are unchanged.";
    case K::alreadyAdded: return "This code is already in Halvo, as " + first + ".";
    case K::unsupportedFile:
      return "Halvo can't read this file. It reads exports from Google Authenticator, 2FAS, Aegis and 2Stable, and "
             "files of otpauth:// links.";
    case K::fileTooLarge: return "This file is too big to be a codes backup (the limit is 10 MB).";
    case K::damagedImport: return "This " + first + " is damaged, so Halvo can't read it.";
    case K::fileUnreadable: return "Halvo couldn't open that file. Check it's still there, then try again.";
    case K::captureFailed:
      return "Halvo couldn't take a picture of that window. Try again, or use an image of the QR code.";
    case K::exportNotWritten: return "Halvo couldn't save the export there. Pick another folder.";
    case K::unlockRefused:
      return "Touch ID didn't unlock your codes, so they stay hidden." + (first.empty() ? std::string() : " " + first);
    // Neither the step nor the exception's type is shown; they appear only in the log line,
    // through first and second.
    case K::unexpected: return "Halvo couldn't finish that. Your codes are unchanged.";
    case K::keychainLocked: return "Your Mac's keychain is locked, so Halvo can't open your codes yet.";
    case K::notSignedForKeychain:
      return "This copy of Halvo isn't signed for the secure keychain, so Authenticator is off. Install Halvo from " +
             site + ".";
    case K::keysMissing:
      return "This Mac's keys for your codes are gone (the keychain may have been reset). Set it up again.";
    case K::notSignedIn:
      return "Authenticator needs you signed in to your Halvo account to set up. Sign in, then try again.";
    case K::encryptedAegis:
      return "This Aegis backup is encrypted, which Halvo can't open. In Aegis, export again without encryption, "
             "then import that file.";
    case K::screenRecordingOff: return "Screen Recording is off for Halvo, so it can't look for the QR code.";
    case K::copyRefused: return "Couldn't copy: macOS refused the clipboard.";
    case K::invalidSetupKey:
      return "That setup key has a character Halvo can't read. Setup keys use the letters A to Z and the digits 2 "
             "to 7.";
    case K::missingName: return "Give the code a name, so you can find it.";
    case K::emptyImport: return "There are no codes in this backup.";
    case K::noVault: return "Authenticator is off in this build of Halvo. Install Halvo from " + site + ".";
    case K::importTooManyCodes:
      return "This holds more than " + grouped(number, locale) + " codes, the most Halvo imports at once.";
    case K::textTooLong:
      return "This is too long to be a 2FA code (the limit is " + grouped(number, locale) + " bytes).";
    case K::newerExport:
      return "This " + first + " comes from a newer version than Halvo reads. Update Halvo, then try again.";
    case K::imageUnreadable: return "Halvo couldn't read that image. Try another picture of the QR code.";
    case K::passphraseTooShort:
      return "Use a password of at least " + std::to_string(number) + " characters for the backup.";
    case K::settingsNotOpened: return "The " + first + " settings didn't open: " + second + ".";
    case K::panelNotShown: return "The save panel didn't open (" + second + "), so nothing was saved.";
    case K::notPrinted:
      return "Nothing was printed: no printer took the page (printing needs lp, Debian package cups-client, and a "
             "printer). Copy the key or save it as a file instead.";
    case K::notEnoughMemory:
      return "There wasn't enough memory to finish that. Close some apps, then try again. Your codes are unchanged.";
  }
  // Same wording as the unexpected case, so a kind outside the enum still gives a complete
  // sentence.
  return "Halvo couldn't finish that. Your codes are unchanged.";
}

// The short class of a failure, placed before the parentheses in logLine(). Several kinds may
// share one class, and logText() then has to tell them apart. For damaged, too new, mismatched and
// delete-refused items the class also carries the item hash from first.
std::string CodesFailure::logKind() const {
  switch (kind) {
    case K::storeUnreadable: return "cache unreadable";
    case K::otherAccount: return "dormant vault";
    case K::itemDamaged: return "item " + first + " failed to open";
    case K::limitReached: return "add refused";
    // These eight kinds all log as "import rejected", so only the text in parentheses says what
    // was wrong with the import. A new kind added to the group needs a logText() branch that tells
    // it from the others.
    case K::notACode:
    case K::unsupportedFile:
    case K::fileTooLarge:
    case K::damagedImport:
    case K::emptyImport:
    case K::importTooManyCodes:
    case K::textTooLong:
    case K::newerExport: return "import rejected";
    case K::batchIncomplete: return "import waiting";
    case K::needsPassword:
    case K::encryptedAegis: return "import locked";
    case K::wrongPassword: return "import password wrong";
    case K::qrNotFound: return picture == Picture::screen ? "screen qr not found" : "image qr not found";
    case K::newerSchema: return "item " + first + " schema too new";
    case K::stateMismatch: return "item " + first + " state mismatch";
    case K::deleteRefused: return "item " + first + " delete refused";
    case K::clockAtEnd: return "edit refused";
    case K::alreadyAdded: return "add skipped";
    case K::fileUnreadable: return "import file unreadable";
    case K::captureFailed: return "screen capture failed";
    case K::exportNotWritten:
    case K::passphraseTooShort: return "export not written";
    case K::unlockRefused: return "unlock refused";
    // The class is the step that failed, as passed to codesFailure. With the default step and a
    // std::bad_alloc, logLine() gives "Halvo Codes: a step failed (std::bad_alloc)".
    case K::unexpected: return first;
    case K::keychainLocked:
    case K::notSignedForKeychain: return "keychain refused";
    case K::keysMissing: return "keys missing";
    case K::notSignedIn: return "setup refused";
    case K::screenRecordingOff: return "QR scan stopped";
    case K::copyRefused: return "copy failed";
    case K::invalidSetupKey:
    case K::missingName: return "add rejected";
    case K::noVault: return "no vault";
    case K::imageUnreadable: return "image unreadable";
    case K::settingsNotOpened: return "settings not opened";
    case K::panelNotShown: return "save panel not shown";
    case K::notPrinted: return "recovery key not printed";
    case K::notEnoughMemory: return "out of memory";
  }
  return first;
}

// The detail inside the parentheses of logLine(). Numbers are written as plain digits, without
// locale grouping, so log lines look the same on every machine. Some facts the sentence shows are
// left out here, such as the issuer of alreadyAdded and the name of damagedImport.
std::string CodesFailure::logText() const {
  // Picks one of three texts by backup. The last one also covers any value other than the first
  // two, so a new Backup enumerator would silently log as the third until this is extended.
  auto byBackup = [&](const char* aegis, const char* twoFAS, const char* halvo) -> std::string {
    return backup == Backup::aegis ? aegis : backup == Backup::twoFAS ? twoFAS : halvo;
  };
  switch (kind) {
    case K::storeUnreadable: return first + "; set aside as " + second + ", nothing deleted";
    case K::otherAccount: return "account uid " + second;
    case K::itemDamaged:
    case K::stateMismatch:
    case K::deleteRefused: return second;
    case K::limitReached: return "limit_items " + std::to_string(number);
    case K::notACode:
      switch (notACodeKind) {
        case NotACode::webLink: return "not otpauth: a web link";
        case NotACode::otherQR: return "not otpauth";
        case NotACode::pastedWebPage: return "pasted text is a web address, not otpauth";
        case NotACode::pastedText: return "pasted text is not otpauth";
      }
      break;
    // Logs parts read out of the total: with number 5 and missing {2, 4} it gives "3/5". The cast
    // makes the size signed before the subtraction, so the arithmetic stays in std::int64_t
    // instead of mixing in an unsigned operand.
    case K::batchIncomplete:
      return "batch " + second + " " + std::to_string(number - static_cast<std::int64_t>(missing.size())) + "/" +
             std::to_string(number);
    case K::needsPassword: return byBackup("aegis scrypt", "2fas pbkdf2", "halvo backup");
    case K::wrongPassword: return byBackup("aegis slot", "2fas reference", "halvo backup tag");
    case K::qrNotFound: return picture == Picture::screen ? "picker window" : "dropped or opened image";
    case K::newerSchema:
      return "schema " + std::to_string(number) + ", this build reads " + std::to_string(number2);
    case K::clockAtEnd:
      return "codes clock at its end (wall " + std::to_string(number) + ", logical " + std::to_string(number2) +
             "), no next stamp; nothing changed";
    case K::alreadyAdded: return "duplicate of a code already here";
    // The extension is expected without its dot, which is added here: "zip" logs as ".zip". A file
    // with no extension logs as ".none".
    case K::unsupportedFile: return "unknown format ." + (first.empty() ? std::string("none") : first);
    case K::fileTooLarge: return "file too large: " + std::to_string(number) + " bytes";
    case K::damagedImport: return second;
    case K::unexpected: return second;
    case K::fileUnreadable:
    case K::captureFailed:
    case K::exportNotWritten:
    case K::unlockRefused:
    case K::imageUnreadable: return second;
    // Fixed text naming the Keychain status for this kind. It isn't taken from the call that
    // failed, since the kind carries no values.
    case K::keychainLocked: return "errSecInteractionNotAllowed -25308";
    case K::notSignedForKeychain: return "errSecMissingEntitlement -34018";
    case K::keysMissing: return "cache present, keychain items gone";
    case K::notSignedIn: return "no Halvo account signed in";
    case K::encryptedAegis: return "aegis scrypt, Halvo reads unencrypted Aegis exports only";
    case K::screenRecordingOff: return "Screen Recording not allowed for Halvo";
    case K::copyRefused: return "pasteboard writeObjects false";
    case K::invalidSetupKey: return "setup key not base32";
    case K::missingName: return "no name";
    case K::emptyImport: return "no codes in the backup";
    case K::noVault: return "this build has no codes store";
    case K::importTooManyCodes: return "more than " + std::to_string(number) + " codes in one import";
    case K::textTooLong: return "text too long: " + std::to_string(number) + " bytes";
    case K::newerExport: return "newer format: " + shortImportName(first);
    case K::passphraseTooShort: return "passphrase shorter than " + std::to_string(number) + " characters";
    case K::settingsNotOpened: return first + ": " + second;
    case K::panelNotShown:
    case K::notPrinted: return second;
    case K::notEnoughMemory: return first + " ran out of memory";
  }
  // Reached for a notACode with an unlisted notACodeKind, or a kind outside the enum. second may
  // be empty, which leaves empty parentheses in the log line.
  return second;
}

std::string CodesFailure::logLine() const { return "Halvo Codes: " + logKind() + " (" + logText() + ")"; }

// The button to offer with the sentence, or nullopt where there is none to offer. The answer
// depends on kind alone, never on the texts or numbers. Use title() for the label, and keep the
// two in step with message(): a sentence that tells people to update should come with the update
// button.
std::optional<CodesFailure::Action> CodesFailure::action() const {
  switch (kind) {
    case K::storeUnreadable: return Action::showFile;
    case K::otherAccount: return Action::signIn;
    case K::itemDamaged:
    case K::stateMismatch:
    case K::deleteRefused: return Action::showDetails;
    case K::limitReached: return std::nullopt;
    case K::notACode: return Action::tryAnother;
    case K::batchIncomplete: return Action::scanNext;
    case K::needsPassword:
    case K::wrongPassword: return Action::enterPassword;
    case K::qrNotFound: return Action::tryAgain;
    case K::newerSchema: return Action::update;
    case K::clockAtEnd: return Action::fixDateAndTime;
    case K::alreadyAdded: return Action::showIt;
    case K::unsupportedFile:
    case K::fileTooLarge:
    case K::damagedImport: return Action::tryAnother;
    case K::fileUnreadable:
    case K::captureFailed:
    case K::unlockRefused:
    case K::unexpected: return Action::tryAgain;
    case K::exportNotWritten: return Action::chooseAnotherPlace;
    // No button here: the sentence only reports that the keychain is locked.
    case K::keychainLocked: return std::nullopt;
    case K::notSignedForKeychain:
    case K::noVault: return Action::openDownloadPage;
    case K::keysMissing: return Action::setUpThisMac;
    case K::notSignedIn: return Action::signIn;
    case K::encryptedAegis:
    case K::emptyImport: return Action::tryAnother;
    case K::screenRecordingOff: return Action::openSystemSettings;
    case K::copyRefused: return Action::tryAgain;
    case K::invalidSetupKey:
    case K::missingName: return Action::edit;
    case K::importTooManyCodes:
    case K::textTooLong:
    case K::imageUnreadable: return Action::tryAnother;
    case K::newerExport: return Action::update;
    case K::passphraseTooShort: return Action::edit;
    case K::settingsNotOpened:
    case K::panelNotShown:
    case K::notPrinted: return std::nullopt;
    case K::notEnoughMemory: return Action::tryAgain;
  }
  return std::nullopt;
}

namespace {
// Readable name of a type, for the log: "St9bad_alloc" becomes "std::bad_alloc". If demangling
// fails, the raw name is returned, so the result still identifies the type.
std::string typeName(const std::type_info& type) {
  int status = 0;
  // __cxa_demangle returns a buffer from malloc that the caller owns, so it must be released with
  // free, not delete. The unique_ptr does this even if copying the name into a string throws, and
  // does nothing when the pointer is null.
  std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
  return status == 0 && name ? std::string(name.get()) : std::string(type.name());
}
}  // namespace

// typeid on a reference to a polymorphic class gives the dynamic type, so a std::runtime_error
// passed as std::exception is named as std::runtime_error. The exception's own what() text isn't
// kept.
CodesFailure codesFailure(const std::exception& error, std::string_view what) {
  return CodesFailure::unexpected(std::string(what), typeName(typeid(error)));
}

// The type name is written out so that no demangling, and no buffer for it, is needed. It matches
// what typeName gives for std::bad_alloc, so both routes produce equal failures for the same step.
CodesFailure codesFailureOfBadAlloc(std::string_view what) {
  return CodesFailure::unexpected(std::string(what), "std::bad_alloc");
}

namespace {
// Rethrows the stored exception to find out its type, since an exception_ptr can't be inspected
// directly. The handlers themselves build strings and may throw; such an exception leaves this
// function and is dealt with by the caller.
CodesFailure failureOfThrown(std::exception_ptr error, std::string_view what) {
  try {
    // Rethrowing a null exception_ptr is undefined behaviour, so null skips the throw and ends at
    // the last return, as an unexpected failure of type "unknown".
    if (error) std::rethrow_exception(error);
  } catch (const CodesFailure& failure) {
    // A failure that was thrown as such keeps its own kind and facts, and what is ignored.
    return failure;
  } catch (const std::exception& e) {
    return codesFailure(e, what);
  } catch (...) {
    // A thrown value of any type is named by its type, as an exception is.
    const std::type_info* type = abi::__cxa_current_exception_type();
    // The runtime can report the current type only while a handler is active, so this lookup has
    // to stay inside the catch block. A thrown int is logged as "int". The pointer is null for an
    // exception from another language's runtime, which gives "unknown".
    return CodesFailure::unexpected(std::string(what), type ? typeName(*type) : "unknown");
  }
  return CodesFailure::unexpected(std::string(what), "unknown");
}
}  // namespace

// Entry point for a catch (...) block that has only std::current_exception() to pass on. A
// CodesFailure comes back as it was thrown; anything else becomes unexpected, with what as the
// step.
CodesFailure codesFailure(std::exception_ptr error, std::string_view what) {
  // With memory gone even building the failure may fail: then it is the allocation failure.
  try {
    return failureOfThrown(std::move(error), what);
  } catch (const std::bad_alloc&) {
    // This bad_alloc comes from building the failure, not from the original error, whose type is
    // lost at this point. Only bad_alloc is caught, so any other exception thrown while building
    // would reach the caller.
    return codesFailureOfBadAlloc(what);
  }
}

}  // namespace halvo
