/*
 * Collects the outcome of an import and turns its parts into short texts. Each entry that a reader
 * produces goes through add, which sorts it into the codes or the skipped list. The CodesImport
 * functions are pure: toString names a format, describe builds on it to word a failure of the
 * whole input, and skipLabel and kindName word a single skipped entry.
 */
#include "codes/OTPImportResult.hpp"

#include "platform/UnicodeText.hpp"

namespace halvo {

// Takes the entry by value so that its contents can be moved out. Arrival order is kept within
// each list, but the order between codes and skips is lost.
void OTPImportResult::add(OTPImportEntry entry) {
  if (auto* code = std::get_if<OTPCode>(&entry)) {
    codes.push_back(std::move(*code));
  } else {
    skipped.push_back(std::move(std::get<OTPImportSkip>(entry)));
  }
}

namespace CodesImport {

std::string_view toString(Format format) {
  switch (format) {
    case Format::otpauthList: return "otpauth";
    case Format::google: return "google";
    case Format::twoFAS: return "2fas";
    case Format::aegis: return "aegis";
    case Format::twoStable: return "2stable";
    case Format::halvoBackup: return "halvo backup";
  }
  return "otpauth";
}

std::string describe(const Failure& f) {
  // Appends the format's name only when one is set: "unreadable" becomes "unreadable 2fas", and
  // with part "servicesEncrypted" the whole text is "unreadable 2fas (servicesEncrypted)".
  auto withFormat = [&](std::string what) {
    return f.format ? what + " " + std::string(toString(*f.format)) : what;
  };
  switch (f.kind) {
    case Failure::Kind::tooLarge: return "too large (" + std::to_string(f.bytes) + " bytes)";
    case Failure::Kind::notACode: return f.webAddress ? "not a code (web address)" : "not a code";
    case Failure::Kind::unreadable: return withFormat("unreadable") + (f.part.empty() ? "" : " (" + f.part + ")");
    case Failure::Kind::passwordNeeded: return withFormat("password needed");
    case Failure::Kind::wrongPassword: return withFormat("wrong password");
    case Failure::Kind::newerFormat: return withFormat("newer format");
    // Received {1, 3} with total 4 gives "google batch incomplete (1,3 of 4)".
    case Failure::Kind::googleBatchIncomplete: {
      std::string text = "google batch incomplete (";
      // g++ 12 at -O3 takes "text" + a fresh string for overlapping copies (a false -Wrestrict).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
      for (std::size_t i = 0; i < f.received.size(); ++i) text += (i ? "," : "") + std::to_string(f.received[i]);
#pragma GCC diagnostic pop
      return text + " of " + std::to_string(f.total) + ")";
    }
    case Failure::Kind::tooManyCodes: return "too many codes";
    case Failure::Kind::aegisEncrypted: return "aegis encrypted";
    case Failure::Kind::outOfMemory: return "out of memory";
  }
  return "unreadable";
}

std::string skipLabel(std::string_view issuer, std::string_view account) {
  if (!issuer.empty() && !account.empty()) return std::string(issuer) + " (" + std::string(account) + ")";
  return std::string(issuer.empty() ? account : issuer);
}

// Known kinds match in any ASCII case, while an unknown one comes back in the caller's own
// spelling.
std::string kindName(std::string_view kindText) {
  std::string lower = platform::asciiLowered(kindText);
  if (lower == "motp") return "mOTP";
  if (lower == "yandex" || lower == "yaotp") return "Yandex";
  if (kindText.empty()) return "unknown";
  return std::string(kindText);
}

}  // namespace CodesImport

}  // namespace halvo
