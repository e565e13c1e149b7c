/*
 * Decodes one Google Authenticator export link into a Part, and joins the Parts of an export
 * spread over several links. parse isolates the link's data parameter, base64Data turns it into
 * bytes, and decodePayload walks the outer message, handing each code to decodeEntry. Broken
 * framing fails the whole link, while a code with unusable values becomes a skip entry and leaves
 * its neighbours intact. GoogleMigrationAssembler::add takes such Parts in any order and keeps
 * them by batch id until the batch is complete.
 */
#include "codes/GoogleMigration.hpp"

#include <algorithm>
#include <limits>
#include <set>

#include "codes/ImportBase64.hpp"
#include "codes/OTPAuthURI.hpp"
#include "platform/PercentDecoding.hpp"
#include "platform/UnicodeText.hpp"
#include "vault/VaultBytes.hpp"
#include "platform/Result.hpp"

namespace halvo {

namespace GoogleMigration {

namespace {

// Ceiling for the version, size and index varints. Without it a varint of 2^64 - 1 would become -1
// when cast to a signed number, and a negative batchIndex would pass the range check in
// decodePayload.
constexpr std::uint64_t fieldCap = 2147483647;

std::int64_t capped(std::uint64_t v) { return static_cast<std::int64_t>(std::min(v, fieldCap)); }

}  // namespace

std::string describe(const Failure& f) {
  switch (f.kind) {
    case Failure::Kind::malformed: return "malformed (" + halvo::describe(f.protobuf) + ")";
    case Failure::Kind::tooLong: return "too long (" + std::to_string(f.bytes) + " bytes)";
    case Failure::Kind::notMigration: return "not a migration link";
    case Failure::Kind::badBase64: return "bad base64";
    case Failure::Kind::badBatch: return "bad batch";
  }
  return "not a migration link";
}

std::optional<platform::Bytes> base64Data(std::string_view input) {
  std::string text(input);
  for (char& c : text) {
    if (c == '-') c = '+';
    else if (c == '_') c = '/';
  }
  // Padding is dropped and then rebuilt from the length, so missing and surplus "=" both decode:
  // "QUI" and "QUI===" each end as "QUI=".
  std::size_t start = text.find_first_not_of('=');
  if (start == std::string::npos) {
    text.clear();  // nothing but padding: no bytes at all, not a failure
  } else {
    std::size_t end = text.find_last_not_of('=');
    text = text.substr(start, end - start + 1);
  }
  // One character left over holds 6 bits, less than a byte, so no padding can complete it. A text
  // of 5 characters is refused, while 6 get "==" and 7 get "=".
  if (text.size() % 4 == 1) return std::nullopt;
  while (text.size() % 4 != 0) text.push_back('=');
  return base64AllowingSpareBits(std::move(text));
}

// Fails only when the message itself cannot be walked; unusable values come back as a skip.
// Unknown fields and known fields of the wrong wire type are ignored, and when a field repeats the
// last one wins.
platform::Result<OTPImportEntry, ProtobufReader::Failure> decodeEntry(platform::ByteView bytes) {
  ProtobufReader reader(bytes);
  platform::Bytes secret;
  std::string label, issuerField;
  std::uint64_t algorithm = 0, digits = 0, type = 0, counter = 0;
  while (true) {
    auto field = reader.nextField();
    // nextField has three results: an error, an empty optional at the end of the message, or a
    // field.
    if (!field) return std::unexpected(field.error());
    if (!*field) break;
    const auto& [number, value] = **field;
    const auto* data = std::get_if<platform::ByteView>(&value);
    const auto* varint = std::get_if<std::uint64_t>(&value);
    switch (number) {
      case 1: if (data) secret.assign(data->begin(), data->end()); break;
      case 2: if (data) label = platform::withReplacementCharacters(platform::stringOf(*data)); break;
      case 3: if (data) issuerField = platform::withReplacementCharacters(platform::stringOf(*data)); break;
      case 4: if (varint) algorithm = *varint; break;
      case 5: if (varint) digits = *varint; break;
      case 6: if (varint) type = *varint; break;
      case 7: if (varint) counter = *varint; break;
      default: break;
    }
  }
  auto [issuer, account] = OTPAuthURI::splitLabel(label);
  // The separate issuer field wins over the one in the label; when it is empty or absent the
  // label's issuer stays. The account comes from the label in both cases.
  if (!issuerField.empty()) issuer = issuerField;
  std::string skip = CodesImport::skipLabel(issuer, account);
  auto skipped = [&](OTPImportSkip::Reason::Kind kind) -> OTPImportEntry {
    return OTPImportSkip{skip, OTPImportSkip::Reason::of(kind)};
  };
  using RK = OTPImportSkip::Reason::Kind;
  // Numbers past the known ones are refused here, so the mappings below need no error case: type 1
  // is HOTP and 0 or 2 TOTP; algorithm 2 is SHA-256, 3 SHA-512, 0 or 1 SHA-1; digits 2 means 8,
  // and 0 or 1 means 6.
  if (type >= 3) return skipped(RK::invalid);
  if (algorithm >= 4) return skipped(RK::unsupportedAlgorithm);
  if (digits >= 3) return skipped(RK::invalid);
  if (secret.empty() || secret.size() > 128) return skipped(RK::invalid);
  bool hotp = type == 1;
  // The counter limit matters only for HOTP; a counter sent with a time-based code is dropped.
  if (hotp && counter > maxOTPCounter) return skipped(RK::invalid);

  // The code is filled in field by field, not through OTPCode::make, so the checks above and the
  // clipping below are what keep its values in range.
  OTPCode code;
  code.kind = hotp ? OTPKind::hotp : OTPKind::totp;
  code.secret = std::move(secret);
  code.algorithm = algorithm == 2 ? OTPAlgorithm::sha256 : algorithm == 3 ? OTPAlgorithm::sha512 : OTPAlgorithm::sha1;
  code.digits = digits == 2 ? 8 : 6;
  // A code gets either a counter or a period, never both. No period is read from the message, so
  // time-based codes get 30 seconds.
  if (hotp) code.counter = counter;
  else code.period = 30;
  code.issuer = clipUTF8(issuer, maxLabelBytes);
  code.account = clipUTF8(account, maxLabelBytes);
  return code;
}

platform::Result<Part, Failure> decodePayload(platform::ByteView bytes) {
  ProtobufReader reader(bytes);
  Part part;
  std::uint64_t size = 0;
  while (true) {
    auto field = reader.nextField();
    if (!field) return std::unexpected(Failure::malformed(field.error()));
    if (!*field) break;
    const auto& [number, value] = **field;
    const auto* data = std::get_if<platform::ByteView>(&value);
    const auto* varint = std::get_if<std::uint64_t>(&value);
    if (number == 1 && data) {
      // Checked before the next code is decoded, so a payload with more than maxCodes entries
      // fails as a whole. Skipped entries count too.
      if (part.entries.size() >= CodesImport::maxCodes) return std::unexpected(Failure::of(Failure::Kind::badBatch));
      auto entry = decodeEntry(*data);
      if (!entry) return std::unexpected(Failure::malformed(entry.error()));
      part.entries.push_back(std::move(*entry));
    } else if (varint) {
      if (number == 2) part.version = capped(*varint);
      else if (number == 3) size = static_cast<std::uint64_t>(capped(*varint));
      else if (number == 4) part.batchIndex = capped(*varint);
      else if (number == 5) part.batchId = static_cast<std::int64_t>(*varint);
    }
  }
  // Checked after the loop because the fields may come in any order. A missing or zero size means
  // a single part. Indexes count from 0, so size 3 allows 0 to 2, and index 1 without a size is a
  // badBatch.
  part.batchSize = size == 0 ? 1 : static_cast<std::int64_t>(size);
  if (part.batchSize > maxBatchSize || part.batchIndex >= part.batchSize)
    return std::unexpected(Failure::of(Failure::Kind::badBatch));
  return part;
}

platform::Result<Part, Failure> parse(std::string_view input) {
  std::string_view text = platform::trimmed(input);
  if (text.size() > CodesImport::maxTextBytes)
    return std::unexpected(Failure::tooLong(static_cast<std::int64_t>(text.size())));
  auto notMigration = std::unexpected(Failure::of(Failure::Kind::notMigration));
  if (!platform::asciiLowered(text).starts_with("otpauth-migration://")) return notMigration;
  std::string_view rest = text.substr(20);
  std::size_t q = rest.find('?');
  if (q == std::string_view::npos || platform::asciiLowered(rest.substr(0, q)) != "offline") return notMigration;
  std::string_view query = rest.substr(q + 1);
  std::optional<std::string_view> data;
  // The first "data" parameter wins. Each piece is split at its first "=", so padding at the end
  // of the value stays with it.
  while (!query.empty() && !data) {
    std::size_t amp = query.find('&');
    std::string_view piece = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    std::size_t eq = piece.find('=');
    if (piece.empty() || eq == std::string_view::npos) continue;
    if (platform::asciiLowered(piece.substr(0, eq)) == "data") data = piece.substr(eq + 1);
  }
  if (!data || data->empty()) return notMigration;
  std::string value = platform::percentDecodedOrSame(*data);
  // A "+" in a query is often decoded as a space. Base64 has no space, so turning it back loses
  // nothing: "AB CD" becomes "AB+CD".
  for (char& c : value)
    if (c == ' ') c = '+';
  auto bytes = base64Data(value);
  if (!bytes) return std::unexpected(Failure::of(Failure::Kind::badBase64));
  return decodePayload(*bytes);
}

}  // namespace GoogleMigration

platform::Result<GoogleMigrationAssembler::Progress, GoogleMigrationAssembler::Failure> GoogleMigrationAssembler::add(
    GoogleMigration::Part part) {
  // A single part is complete by itself and never touches the stored batches.
  if (part.batchSize == 1) return Complete{std::move(part.entries)};
  const std::int64_t id = part.batchId;
  // One batch id must keep one size: after a part of 3, a part of 4 with the same id is refused
  // and the stored parts stay as they were.
  if (auto it = sizes_.find(id); it != sizes_.end() && it->second != part.batchSize)
    return std::unexpected(Failure::inconsistentBatch);
  const std::int64_t size = part.batchSize;
  sizes_[id] = size;
  auto& stored = parts_[id];
  // A part read twice replaces its earlier copy, so the map's size counts distinct parts. With
  // indexes kept below the batch size by decodePayload, reaching that size means none is missing.
  stored.insert_or_assign(part.batchIndex, std::move(part));
  if (static_cast<std::int64_t>(stored.size()) == size) {
    Complete complete;
    // The map is ordered by index, so the entries come out in export order whatever order the
    // parts arrived in.
    for (auto& [index, p] : stored)
      for (auto& e : p.entries) complete.entries.push_back(std::move(e));
    // Only after the loop, since erasing ends the life of what `stored` refers to. Reading a part
    // of this batch again starts it afresh.
    parts_.erase(id);
    sizes_.erase(id);
    return complete;
  }
  Waiting waiting;
  for (const auto& [index, p] : stored) waiting.received.push_back(index + 1);
  waiting.total = size;
  platform::Bytes idBytes(8);
  // The id as 8 bytes, highest first, so the tag does not depend on the machine's byte order. The
  // unsigned cast keeps a negative id's bits.
  for (int i = 0; i < 8; ++i) idBytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(
      static_cast<std::uint64_t>(id) >> (56 - 8 * i));
  waiting.batchTag = shortHashHex(idBytes);
  return waiting;
}

// A total below 1 counts as 1. Received 1 and 3 of 4 gives 2 and 4.
std::vector<std::int64_t> GoogleMigrationAssembler::missingParts(const std::vector<std::int64_t>& received,
                                                                 std::int64_t total) {
  std::set<std::int64_t> have(received.begin(), received.end());
  std::vector<std::int64_t> missing;
  for (std::int64_t n = 1; n <= std::max<std::int64_t>(total, 1); ++n)
    if (!have.contains(n)) missing.push_back(n);
  return missing;
}

}  // namespace halvo
