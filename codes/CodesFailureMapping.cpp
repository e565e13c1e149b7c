#include "codes/CodesFailureMapping.hpp"

#include "codes/GoogleMigration.hpp"
#include "platform/UnicodeText.hpp"

namespace halvo {

using F = CodesFailure;

std::string_view importFormatName(CodesImport::Format format) {
  switch (format) {
    case CodesImport::Format::otpauthList: return "setup link";
    case CodesImport::Format::google: return "Google Authenticator export";
    case CodesImport::Format::twoFAS: return "2FAS backup";
    case CodesImport::Format::aegis: return "Aegis backup";
    case CodesImport::Format::twoStable: return "2Stable backup";
    case CodesImport::Format::halvoBackup: return "Halvo backup";
  }
  return "setup link";
}

namespace {
F::Backup backupOf(const std::optional<CodesImport::Format>& format) {
  if (format == CodesImport::Format::aegis) return F::Backup::aegis;
  if (format == CodesImport::Format::twoFAS) return F::Backup::twoFAS;
  return F::Backup::halvo;
}
}  // namespace

CodesFailure importFailure(const CodesImport::Failure& failure, CodesImportSourceKind source, std::string_view ext) {
  using ImportKind = CodesImport::Failure::Kind;
  switch (failure.kind) {
    case ImportKind::tooLarge:
      return source == CodesImportSourceKind::file ? F::fileTooLarge(failure.bytes) : F::textTooLong(failure.bytes);
    case ImportKind::notACode:
      switch (source) {
        case CodesImportSourceKind::image:
          return F::notACode(failure.webAddress ? F::NotACode::webLink : F::NotACode::otherQR);
        case CodesImportSourceKind::screenText:
          return F::notACode(failure.webAddress ? F::NotACode::pastedWebPage : F::NotACode::pastedText);
        case CodesImportSourceKind::file: return F::unsupportedFile(std::string(ext));
      }
      break;
    case ImportKind::unreadable:
      if (!failure.format) return F::unsupportedFile(std::string(ext));
      return F::damagedImport(std::string(importFormatName(*failure.format)),
                              "unreadable " + std::string(CodesImport::toString(*failure.format)));
    case ImportKind::passwordNeeded: return F::needsPassword(backupOf(failure.format));
    case ImportKind::wrongPassword: return F::wrongPassword(backupOf(failure.format));
    case ImportKind::newerFormat:
      return F::newerExport(std::string(importFormatName(failure.format.value_or(CodesImport::Format::halvoBackup))));
    case ImportKind::googleBatchIncomplete:
      return F::batchIncomplete(failure.total, GoogleMigrationAssembler::missingParts(failure.received, failure.total),
                                "");
    case ImportKind::tooManyCodes: return F::importTooManyCodes(static_cast<std::int64_t>(CodesImport::maxCodes));
    case ImportKind::aegisEncrypted: return F::of(F::Kind::encryptedAegis);
    case ImportKind::outOfMemory: return F::notEnoughMemory("reading the file");
  }
  return F::unexpected("import failed", "CodesImport::Failure");
}

CodesFailure qrDecoderFailure(const CodesQRDecoder::Failure& failure, CodesImportSourceKind source) {
  if (failure.kind == CodesQRDecoder::Failure::Kind::noneFound)
    return F::qrNotFound(source == CodesImportSourceKind::image ? F::Picture::image : F::Picture::screen);
  // Only a picture of the screen is a capture; an image that will not read is the image's.
  return source == CodesImportSourceKind::image ? F::imageUnreadable(failure.what) : F::captureFailed(failure.what);
}

CodesFailure pastedLinkFailure(std::string_view pasted) {
  return F::notACode(platform::asciiLowered(pasted.substr(0, 4)).starts_with("http") ? F::NotACode::pastedWebPage
                                                                           : F::NotACode::pastedText);
}

CodesFailure exportFailure(const HalvoBackup::Failure& failure) {
  if (failure.kind == HalvoBackup::Failure::Kind::passphraseTooShort)
    return F::passphraseTooShort(static_cast<std::int64_t>(HalvoBackup::minPassphraseCharacters));
  return F::exportNotWritten(HalvoBackup::describe(failure));
}

}  // namespace halvo
