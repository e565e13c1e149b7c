#pragma once
// The readers' refusals as the failures the person sees, each cause with its own
// sentence: a too-big import never claims the account limit, a long QR text never claims
// the 10 MB file limit, a newer 2FAS or Aegis export never says "newer Halvo backup",
// and an image that cannot be read never names a window.
#include <string>
#include <string_view>

#include "codes/CodesFailure.hpp"
#include "codes/CodesQRDecoder.hpp"
#include "codes/HalvoBackup.hpp"
#include "codes/OTPImportResult.hpp"

namespace halvo {

// Where an import came from: a QR text on the screen, an image, or a file.
enum class CodesImportSourceKind { screenText, image, file };

// ext: the file's kind (lower-cased extension, "other", or empty) for file sources.
CodesFailure importFailure(const CodesImport::Failure& failure, CodesImportSourceKind source, std::string_view ext);
CodesFailure qrDecoderFailure(const CodesQRDecoder::Failure& failure, CodesImportSourceKind source);
// A pasted or scanned text the link reader refused, whatever its reason: it is no code to add.
// pasted is the text as given, before trimming, so a leading space reads as text.
CodesFailure pastedLinkFailure(std::string_view pasted);
CodesFailure exportFailure(const HalvoBackup::Failure& failure);

// "Halvo backup", "2FAS backup", … for log texts; the short "halvo backup", "2fas", … are
// CodesImport::toString's.
std::string_view importFormatName(CodesImport::Format format);

}  // namespace halvo
