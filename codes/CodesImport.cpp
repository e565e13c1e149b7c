#include "codes/CodesImport.hpp"

#include <algorithm>

#include "codes/CodesFailure.hpp"
#include "codes/CodesFailureMapping.hpp"
#include "codes/HalvoBackup.hpp"
#include "codes/ImportJSON.hpp"
#include "codes/OTPAuthURI.hpp"
#include "codes/OtherAuthenticators.hpp"
#include "platform/Result.hpp"
#include "platform/UnicodeText.hpp"

namespace halvo::CodesImport {

namespace {

OTPImportSkip skipped(OTPImportSkip::Reason reason) { return OTPImportSkip{"", std::move(reason)}; }

}  // namespace

// Splits at LF, VT, FF, CR, NEL, LS and PS (CR LF is one break), dropping empty lines.
std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0, i = 0;
  auto cut = [&](std::size_t end, std::size_t next) {
    if (end > start) out.push_back(text.substr(start, end - start));
    start = i = next;
  };
  while (i < text.size()) {
    char c = text[i];
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') cut(i, i + 2);
    else if (c == '\n' || c == '\v' || c == '\f' || c == '\r') cut(i, i + 1);
    else if (text.compare(i, 2, "\xC2\x85") == 0) cut(i, i + 2);
    else if (text.compare(i, 3, "\xE2\x80\xA8") == 0 || text.compare(i, 3, "\xE2\x80\xA9") == 0) cut(i, i + 3);
    else ++i;
  }
  cut(text.size(), text.size());
  return out;
}

platform::Result<TextRead, Failure> readText(std::string_view input, OTPOrigin origin, GoogleMigrationAssembler& batch) {
  if (input.size() > maxTextBytes) return std::unexpected(Failure::tooLarge(static_cast<std::int64_t>(input.size())));
  std::string_view text = platform::trimmed(input);
  if (platform::asciiLowered(text.substr(0, 18)).starts_with("otpauth-migration:")) {
    auto part = GoogleMigration::parse(text);
    if (!part) return std::unexpected(Failure::unreadable(Format::google));
    auto progress = batch.add(std::move(*part));
    if (!progress) return std::unexpected(Failure::unreadable(Format::google));
    if (auto* waiting = std::get_if<GoogleMigrationAssembler::Waiting>(&*progress)) return *waiting;
    OTPImportResult result;
    result.origin = OTPOrigin::google;
    for (auto& entry : std::get<GoogleMigrationAssembler::Complete>(*progress).entries) result.add(std::move(entry));
    return result;
  }
  OTPImportResult result;
  result.origin = origin;
  auto code = OTPAuthURI::parse(text);
  if (code) {
    result.codes.push_back(std::move(*code));
    return result;
  }
  const auto& f = code.error();
  using FK = OTPAuthURI::Failure::Kind;
  if (f.kind == FK::notOTPAuth) return std::unexpected(Failure::notACode(f.webAddress));
  if (f.kind == FK::unsupportedKind) {
    result.skipped.push_back(skipped(OTPImportSkip::Reason::unsupportedKind(f.kindName)));
    return result;
  }
  if (f.kind == FK::invalid && f.reason.kind == OTPAuthURI::Reason::Kind::algorithm) {
    result.skipped.push_back(skipped(OTPImportSkip::Reason::of(OTPImportSkip::Reason::Kind::unsupportedAlgorithm)));
    return result;
  }
  return std::unexpected(Failure::unreadable(Format::otpauthList));
}

platform::Result<OTPImportResult, Failure> readList(std::string_view text) {
  using RK = OTPImportSkip::Reason::Kind;
  GoogleMigrationAssembler assembler;
  OTPImportResult own;
  std::vector<OTPImportEntry> google;
  std::size_t counted = 0, links = 0;
  std::optional<GoogleMigrationAssembler::Waiting> unfinished;
  bool firstIsWeb = false;
  for (std::string_view raw : splitLines(text)) {
    std::string_view line = platform::trimmedOfSpacesAndTabs(raw);
    if (line.empty()) continue;
    if (++counted > maxCodes) return std::unexpected(Failure::tooManyCodes());
    const std::string lower = platform::asciiLowered(line.substr(0, 18));
    if (lower.starts_with("otpauth-migration:")) {
      ++links;
      auto part = GoogleMigration::parse(line);
      auto progress = part ? assembler.add(std::move(*part)) : std::unexpected(GoogleMigrationAssembler::Failure{});
      if (!progress) {
        own.skipped.push_back(skipped(OTPImportSkip::Reason::of(RK::invalid)));
      } else if (auto* complete = std::get_if<GoogleMigrationAssembler::Complete>(&*progress)) {
        for (auto& e : complete->entries) google.push_back(std::move(e));
        unfinished.reset();
      } else {
        unfinished = std::get<GoogleMigrationAssembler::Waiting>(*progress);
      }
    } else if (lower.starts_with("otpauth:")) {
      ++links;
      auto code = OTPAuthURI::parse(line);
      if (code) {
        own.codes.push_back(std::move(*code));
      } else if (code.error().kind == OTPAuthURI::Failure::Kind::unsupportedKind) {
        own.skipped.push_back(skipped(OTPImportSkip::Reason::unsupportedKind(code.error().kindName)));
      } else if (code.error().kind == OTPAuthURI::Failure::Kind::invalid &&
                 code.error().reason.kind == OTPAuthURI::Reason::Kind::algorithm) {
        own.skipped.push_back(skipped(OTPImportSkip::Reason::of(RK::unsupportedAlgorithm)));
      } else {
        own.skipped.push_back(skipped(OTPImportSkip::Reason::of(RK::invalid)));
      }
    } else {
      own.skipped.push_back(skipped(OTPImportSkip::Reason::of(RK::invalid)));
      if (counted == 1) {
        std::string l = platform::asciiLowered(line.substr(0, 8));
        firstIsWeb = l.starts_with("http://") || l.starts_with("https://");
      }
    }
  }
  if (links == 0) return std::unexpected(Failure::notACode(firstIsWeb));
  if (unfinished) return std::unexpected(Failure::googleBatchIncomplete(unfinished->received, unfinished->total));
  OTPImportResult result = std::move(own);
  result.origin = google.empty() || !result.codes.empty() || !result.skipped.empty() ? OTPOrigin::otpauth
                                                                                     : OTPOrigin::google;
  for (auto& e : google) result.add(std::move(e));
  return result;
}

platform::Result<OTPImportResult, Failure> readFile(platform::ByteView bytes, const std::optional<std::string>& password) {
  if (bytes.size() > maxFileBytes) return std::unexpected(Failure::tooLarge(static_cast<std::int64_t>(bytes.size())));
  const auto& magic = HalvoBackup::magic();
  if (bytes.size() >= magic.size() && std::equal(magic.begin(), magic.end(), bytes.begin())) {
    if (!password) return std::unexpected(Failure::passwordNeeded(Format::halvoBackup));
    return HalvoBackup::read(bytes, *password);
  }
  std::string_view all(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (all.starts_with("\xEF\xBB\xBF")) all.remove_prefix(3);
  if (!platform::isValidUTF8(all)) return std::unexpected(Failure::unreadable());
  std::string_view text = platform::trimmed(all);
  if (text.empty()) return std::unexpected(Failure::unreadable());
  if (text.front() == '{') {
    if (!jsonDepthWithinLimit(text)) return std::unexpected(Failure::unreadable());
    ImportJSONDocument document;
    if (parseImportJSON(text, document.value) == ImportJSONParse::outOfMemory)
      return std::unexpected(Failure::outOfMemory());
    const nlohmann::json& object = document.value;
    if (object.is_discarded() || !object.is_object()) return std::unexpected(Failure::unreadable());
    if (looksLikeTwoFAS(object)) return readTwoFAS(object, password);
    if (object.contains("header") && object.contains("db")) return readAegis(object);
    if (looksLikeTwoStable(object)) return readTwoStable(object);
    return std::unexpected(Failure::unreadable());
  }
  return readList(text);
}

}  // namespace halvo::CodesImport
