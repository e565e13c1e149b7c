#pragma once
// What every reader of codes from outside reports: codes, skipped entries, or one
// failure for the whole input.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "codes/OTPCode.hpp"

namespace halvo {

struct OTPImportSkip {
  struct Reason {
    enum class Kind { unsupportedKind, unsupportedAlgorithm, duplicate, newerSchema, invalid };
    Kind kind = Kind::invalid;
    std::string kindName;  // for unsupportedKind
    bool operator==(const Reason&) const = default;

    static Reason unsupportedKind(std::string name) { return {Kind::unsupportedKind, std::move(name)}; }
    static Reason of(Kind kind) { return {kind, {}}; }
  };
  std::string label;
  Reason reason;
  bool operator==(const OTPImportSkip&) const = default;
};

// One entry of a source: a code, or a skip.
using OTPImportEntry = std::variant<OTPCode, OTPImportSkip>;

struct OTPImportResult {
  OTPOrigin origin = OTPOrigin::manual;
  std::vector<OTPCode> codes;
  std::vector<OTPImportSkip> skipped;
  bool operator==(const OTPImportResult&) const = default;

  void add(OTPImportEntry entry);
};

namespace CodesImport {

enum class Format { otpauthList, google, twoFAS, aegis, twoStable, halvoBackup };
std::string_view toString(Format format);

struct Failure {
  enum class Kind {
    tooLarge,
    notACode,
    unreadable,
    passwordNeeded,
    wrongPassword,
    newerFormat,
    googleBatchIncomplete,
    tooManyCodes,
    aegisEncrypted,
    outOfMemory,
  };
  Kind kind = Kind::unreadable;
  std::int64_t bytes = 0;                   // tooLarge
  bool webAddress = false;                  // notACode
  std::optional<Format> format;             // unreadable (optional), password and newer cases
  std::string part;                         // unreadable: the part of the file that failed, for the log
  std::vector<std::int64_t> received;       // googleBatchIncomplete
  std::int64_t total = 0;                   // googleBatchIncomplete
  bool operator==(const Failure&) const = default;

  static Failure tooLarge(std::int64_t n) { return make(Kind::tooLarge, [&](Failure& f) { f.bytes = n; }); }
  static Failure notACode(bool web) { return make(Kind::notACode, [&](Failure& f) { f.webAddress = web; }); }
  static Failure unreadable(std::optional<Format> format = std::nullopt, std::string part = {}) {
    return make(Kind::unreadable, [&](Failure& f) {
      f.format = format;
      f.part = std::move(part);
    });
  }
  static Failure passwordNeeded(Format format) { return withFormat(Kind::passwordNeeded, format); }
  static Failure wrongPassword(Format format) { return withFormat(Kind::wrongPassword, format); }
  static Failure newerFormat(Format format) { return withFormat(Kind::newerFormat, format); }
  static Failure googleBatchIncomplete(std::vector<std::int64_t> received, std::int64_t total) {
    return make(Kind::googleBatchIncomplete, [&](Failure& f) {
      f.received = std::move(received);
      f.total = total;
    });
  }
  static Failure tooManyCodes() { return make(Kind::tooManyCodes, [](Failure&) {}); }
  static Failure aegisEncrypted() { return make(Kind::aegisEncrypted, [](Failure&) {}); }
  static Failure outOfMemory() { return make(Kind::outOfMemory, [](Failure&) {}); }

 private:
  static Failure withFormat(Kind kind, Format format) {
    return make(kind, [&](Failure& f) { f.format = format; });
  }
  template <class Fill>
  static Failure make(Kind kind, Fill fill) {
    Failure f;
    f.kind = kind;
    fill(f);
    return f;
  }
};

std::string describe(const Failure& failure);

inline constexpr std::size_t maxTextBytes = 4096;
inline constexpr std::size_t maxFileBytes = 10485760;
inline constexpr std::size_t maxCodes = 5000;

// "Issuer (account)", whichever is non-empty, or empty.
std::string skipLabel(std::string_view issuer, std::string_view account);
// Display name of a kind of code found in a source.
std::string kindName(std::string_view kindText);

}  // namespace CodesImport

}  // namespace halvo
