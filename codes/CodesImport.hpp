#pragma once
// What an imported text or file is, handed to the right reader: an otpauth:// link, a
// Google export link, a list of links, the application's backup, or a 2FAS, Aegis or
// 2Stable export. Enforces the size and count limits of imports.
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "codes/GoogleMigration.hpp"
#include "codes/OTPImportResult.hpp"
#include "platform/Result.hpp"

namespace halvo::CodesImport {

// A scanned or pasted text: codes, or an unfinished Google export batch.
using TextRead = std::variant<OTPImportResult, GoogleMigrationAssembler::Waiting>;

// origin is recorded for an otpauth:// link (the caller passes qrScreen or qrImage); the
// batch assembler is the caller's and keeps parts between scans.
platform::Result<TextRead, Failure> readText(std::string_view text, OTPOrigin origin, GoogleMigrationAssembler& batch);
// The lines of a text at LF, VT, FF, CR, NEL, LS and PS (CR LF is one break), empty
// lines dropped.
std::vector<std::string_view> splitLines(std::string_view text);
// One link per line.
platform::Result<OTPImportResult, Failure> readList(std::string_view text);
// An empty password counts as a password.
platform::Result<OTPImportResult, Failure> readFile(platform::ByteView bytes, const std::optional<std::string>& password);

}  // namespace halvo::CodesImport
