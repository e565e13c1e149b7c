/*
 * Writes codes into a backup encrypted with a passphrase, reads such a backup back, and makes the
 * unencrypted list of setup links. write builds a header, turns the items into JSON, pads it and
 * seals it with a key derived from the passphrase; read undoes these steps in reverse and checks
 * each length before slicing. itemObject and readItem are the two ends of the item format and must
 * agree on names and values. A fault in the container fails the whole read, while a bad item is
 * only skipped.
 */
#include "codes/HalvoBackup.hpp"

#include <algorithm>

#include "codes/ImportJSON.hpp"
#include "codes/OTPAuthURI.hpp"
#include "platform/Random.hpp"
#include "platform/UnicodeText.hpp"
#include "platform/crypto/Aead.hpp"
#include "platform/Result.hpp"

namespace halvo::HalvoBackup {

using nlohmann::json;
using platform::Bytes;
using platform::ByteView;

namespace {

// Part of the authenticated data, so a backup opens only with the label it was sealed with;
// changing it shuts out existing files.
constexpr std::string_view label = "halvo/v1/backup";
// Version of the binary layout, stored in byte 8. The JSON inside carries its own "version".
constexpr std::uint8_t containerVersion = 2;
constexpr std::size_t saltSize = 32;
constexpr std::size_t nonceSize = 12;
constexpr std::size_t tagSize = 16;

void bigEndian32(Bytes& out, std::uint32_t v) {
  // Highest byte first: 600000 is written as 00 09 27 C0.
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// The label's length (00 00 00 0F), the label, then the whole header. This ties version, iteration
// count and salt to the seal: altering one of them in the file makes opening fail.
Bytes associatedData(ByteView header) {
  Bytes aad;
  bigEndian32(aad, static_cast<std::uint32_t>(label.size()));
  // g++ 12 at -O3 sizes the fresh vector's room as zero (a false -Wstringop-overflow/-overread).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#pragma GCC diagnostic ignored "-Wstringop-overread"
  aad.insert(aad.end(), label.begin(), label.end());
#pragma GCC diagnostic pop
  aad.insert(aad.end(), header.begin(), header.end());
  return aad;
}

// write and read both derive the key here, so the passphrase gets the same canonical form on both
// sides. 32 bytes is the key size of ChaCha20-Poly1305.
std::optional<Bytes> deriveKey(std::string_view passphrase, ByteView salt, std::uint32_t iterations) {
  return pbkdf2SHA256(platform::bytesOf(platform::canonicalForm(passphrase)), salt, iterations, 32);
}

json itemObject(const Item& item) {
  const OTPCode& c = item.code;
  json o = {{"schema", 1},
            {"type", "otp"},
            {"kind", std::string(toString(c.kind))},
            {"secret", CodesBase32::encode(c.secret)},
            {"algorithm", std::string(toString(c.algorithm))},
            {"digits", c.digits},
            {"issuer", c.issuer},
            {"account", c.account},
            {"note", c.note},
            {"icon", item.icon ? json(*item.icon) : json(nullptr)}};
  // Period and counter are left out when the code has none. readItem takes a missing period as 30
  // for TOTP but refuses HOTP without a counter.
  if (c.period) o["period"] = *c.period;
  if (c.counter) o["counter"] = *c.counter;
  return o;
}

OTPImportEntry readItem(const json& element) {
  static const json empty = json::object();
  // An element that is not an object is read as an empty one, so it ends as an invalid skip at the
  // schema check.
  const json& o = element.is_object() ? element : empty;
  using RK = OTPImportSkip::Reason::Kind;
  const std::string issuer = jsonText(o, "issuer");
  const std::string account = jsonText(o, "account");
  auto skip = [&](RK kind) -> OTPImportEntry {
    return OTPImportSkip{CodesImport::skipLabel(issuer, account), OTPImportSkip::Reason::of(kind)};
  };
  // The schema comes first, so an item of a later schema is reported as such, even if its other
  // members make no sense here.
  auto schema = jsonInteger(jsonMember(o, "schema"));
  if (!schema) return skip(RK::invalid);
  if (*schema > 1) return skip(RK::newerSchema);
  const json* type = jsonMember(o, "type");
  if (!type || !type->is_string() || type->get<std::string>() != "otp") return skip(RK::invalid);
  const json* kindValue = jsonMember(o, "kind");
  auto kind = kindValue && kindValue->is_string() ? otpKindFromString(kindValue->get<std::string>()) : std::nullopt;
  if (!kind) return skip(RK::invalid);
  const json* secretValue = jsonMember(o, "secret");
  if (!secretValue || !secretValue->is_string()) return skip(RK::invalid);
  auto secret = CodesBase32::decode(secretValue->get<std::string>());
  if (!secret) return skip(RK::invalid);
  const json* algorithmValue = jsonMember(o, "algorithm");
  auto algorithm = algorithmValue && algorithmValue->is_string()
                       ? otpAlgorithmFromString(algorithmValue->get<std::string>())
                       : std::nullopt;
  if (!algorithm) return skip(RK::invalid);

  std::int64_t digits = 6;
  // For TOTP and HOTP, digits without a usable integer count as 6.
  if (*kind != OTPKind::steam) digits = jsonInteger(jsonMember(o, "digits")).value_or(6);
  std::optional<std::int64_t> period;
  std::optional<std::uint64_t> counter;
  if (*kind == OTPKind::totp) period = jsonInteger(jsonMember(o, "period")).value_or(30);
  if (*kind == OTPKind::hotp) {
    auto c = jsonInteger(jsonMember(o, "counter"));
    // A counter has no sensible default, since a wrong one gives wrong codes. Negative values stop
    // before the cast, which would turn -1 into 2^64 - 1.
    if (!c || *c < 0) return skip(RK::invalid);
    counter = static_cast<std::uint64_t>(*c);
  }
  const std::string note = jsonText(o, "note");
  // The validating constructor holds the same rules as the backup's own (Steam is SHA-1
  // with 5 digits and period 30); any refusal skips the item.
  auto code = OTPCode::make(*kind, std::move(*secret), *algorithm, digits, period, counter, issuer, account, note);
  if (!code) return skip(RK::invalid);
  return std::move(*code);
}

}  // namespace

std::string describe(const Failure& f) {
  switch (f.kind) {
    case Failure::Kind::passphraseTooShort: return "passphraseTooShort";
    case Failure::Kind::cryptoUnavailable: return "cryptoUnavailable";
    case Failure::Kind::encodingFailed: return "encodingFailed (" + f.detail + ")";
    case Failure::Kind::sealingFailed: return "sealingFailed (" + f.detail + ")";
  }
  return "cryptoUnavailable";
}

// Eight bytes, which puts the version at index 8, the iteration count at 9 to 12 and the salt at
// 13.
const Bytes& magic() {
  static const Bytes bytes = platform::bytesOf("HALVOBK1");
  return bytes;
}

// Adds 0x80 and then zeros up to a multiple of 256, so the file's size shows the payload's length
// only in steps of 256. The marker is added even to a full block: 255 bytes become 256, but 256
// become 512.
Bytes pad(ByteView payload) {
  Bytes out(payload.begin(), payload.end());
  out.push_back(0x80);
  out.resize((out.size() + 255) / 256 * 256, 0);
  return out;
}

// Strips zeros back to the 0x80 marker and drops it; zeros that end the payload itself lie before
// the marker and survive. Input that is empty, off the 256 grid or without a marker gives nullopt.
std::optional<Bytes> unpad(ByteView padded) {
  if (padded.empty() || padded.size() % 256 != 0) return std::nullopt;
  std::size_t end = padded.size();
  while (end > 0 && padded[end - 1] == 0) --end;
  if (end == 0 || padded[end - 1] != 0x80) return std::nullopt;
  return Bytes(padded.begin(), padded.begin() + static_cast<std::ptrdiff_t>(end - 1));
}

bool systemRandom(std::span<std::uint8_t> out) { return platform::trySecureRandom(out); }

// A given salt or nonce is used as it is; otherwise both are drawn from `random`. A caller that
// passes both must not repeat the pair for other contents under the same passphrase and iteration
// count, because ChaCha20-Poly1305 loses its protection when a key and nonce are reused.
platform::Result<Bytes, Failure> write(const std::vector<Item>& items, std::chrono::system_clock::time_point exportedAt,
                                    std::string_view passphrase, std::uint32_t iterations, std::optional<Bytes> salt,
                                    std::optional<Bytes> nonce, const RandomSource& random) {
  auto fail = [](Failure::Kind kind, std::string detail = {}) { return std::unexpected(Failure{kind, std::move(detail)}); };
  // Counts characters, not bytes, and comes before any random draw or key derivation.
  if (platform::characterCount(passphrase) < minPassphraseCharacters) return fail(Failure::Kind::passphraseTooShort);
  // A generator that fails ends the write as missing cryptography; the program goes on.
  auto drawn = [&random](std::optional<Bytes> given, std::size_t size) -> std::optional<Bytes> {
    if (given) return std::move(*given);
    Bytes out(size);
    if (!random(out)) return std::nullopt;
    return out;
  };
  auto s = drawn(std::move(salt), saltSize);
  if (!s) return fail(Failure::Kind::cryptoUnavailable);
  auto n = drawn(std::move(nonce), nonceSize);
  if (!n) return fail(Failure::Kind::cryptoUnavailable);
  // Drawn values have the right size already, so the size checks concern given ones. Zero
  // iterations would make a file that read refuses.
  if (s->size() != saltSize || n->size() != nonceSize || iterations == 0) return fail(Failure::Kind::cryptoUnavailable);

  // The header must be complete before sealing, as it is authenticated as it stands; the sealed
  // box is appended to it only afterwards.
  Bytes header = magic();
  header.push_back(containerVersion);
  bigEndian32(header, iterations);
  header.insert(header.end(), s->begin(), s->end());

  json list = json::array();
  for (const auto& item : items) list.push_back(itemObject(item));
  // Whole milliseconds since 1970, rounded down.
  auto ms = std::chrono::floor<std::chrono::milliseconds>(exportedAt.time_since_epoch()).count();
  json payload = {{"format", "halvo-backup"}, {"version", 1}, {"exportedAt", ms}, {"items", std::move(list)}};
  std::string text;
  try {
    // dump throws on text that is not valid UTF-8, for example in a note; the write then ends as a
    // failure instead of an exception.
    text = payload.dump();
  } catch (const json::exception& e) {
    return fail(Failure::Kind::encodingFailed, e.what());
  }
  auto key = deriveKey(passphrase, *s, iterations);
  if (!key) return fail(Failure::Kind::cryptoUnavailable);
  Bytes padded = pad(platform::bytesOf(text));
  auto sealed = platform::Aead::sealWithNonce(platform::AeadAlgorithm::chaCha20Poly1305, *key, *n, padded,
                                              associatedData(header));
  // Wiped before the result is checked, so the key is cleared on failure too.
  platform::wipe(*key);
  if (!sealed) return fail(Failure::Kind::sealingFailed, std::string(platform::toString(sealed.error())));
  // The sealed box is nonce ‖ ciphertext ‖ tag, which is exactly what follows the header.
  header.insert(header.end(), sealed->begin(), sealed->end());
  return header;
}

platform::Result<OTPImportResult, CodesImport::Failure> read(ByteView file, std::string_view passphrase) {
  using CF = CodesImport::Failure;
  constexpr auto format = CodesImport::Format::halvoBackup;
  const auto unreadable = std::unexpected(CF::unreadable(format));
  if (file.size() > CodesImport::maxFileBytes) return unreadable;
  const Bytes& m = magic();
  // "<=" also ensures that the version byte read next exists.
  if (file.size() <= m.size() || !std::equal(m.begin(), m.end(), file.begin())) return unreadable;
  // Judged before the remaining length checks, because another version may have another layout.
  if (file[8] != containerVersion) return std::unexpected(CF::newerFormat(format));
  if (file.size() < 13) return unreadable;
  std::uint32_t iterations = (std::uint32_t{file[9]} << 24) | (std::uint32_t{file[10]} << 16) |
                             (std::uint32_t{file[11]} << 8) | std::uint32_t{file[12]};
  // The count comes from the file and has not been authenticated yet, so the limit bounds how long
  // the key derivation can take.
  if (iterations == 0 || iterations > maxIterations) return unreadable;
  // Must come before the slicing: with fewer than 16 bytes after the nonce, the ciphertext's
  // length would wrap around to a huge number.
  if (file.size() < minimumFileSize) return unreadable;

  ByteView header = file.subspan(0, headerSize);
  ByteView salt = file.subspan(13, saltSize);
  ByteView nonce = file.subspan(headerSize, nonceSize);
  ByteView sealed = file.subspan(headerSize + nonceSize);
  ByteView ciphertext = sealed.subspan(0, sealed.size() - tagSize);
  ByteView tag = sealed.subspan(sealed.size() - tagSize);

  auto key = deriveKey(passphrase, salt, iterations);
  if (!key) return std::unexpected(CF::wrongPassword(format));
  auto opened = platform::Aead::openParts(platform::AeadAlgorithm::chaCha20Poly1305, *key, nonce, ciphertext, tag,
                                          associatedData(header));
  platform::wipe(*key);
  // Opening fails alike for a wrong passphrase and for altered bytes, so both are reported as
  // wrongPassword.
  if (!opened) return std::unexpected(CF::wrongPassword(format));
  auto payload = unpad(*opened);
  platform::wipe(*opened);
  if (!payload) return unreadable;

  std::string text = platform::stringOf(*payload);
  // Nesting is checked on the raw text, before the parser works through it.
  if (!jsonDepthWithinLimit(text)) return unreadable;
  ImportJSONDocument document;
  if (parseImportJSON(text, document.value) == ImportJSONParse::outOfMemory) return std::unexpected(CF::outOfMemory());
  const json& root = document.value;
  if (root.is_discarded() || !root.is_object()) return unreadable;
  const json* formatValue = jsonMember(root, "format");
  if (!formatValue || !formatValue->is_string() || formatValue->get<std::string>() != "halvo-backup") return unreadable;
  auto version = jsonInteger(jsonMember(root, "version"));
  if (!version) return unreadable;
  // A later payload version is reported as a newer format, like a differing container version,
  // though the file was decrypted.
  if (*version > 1) return std::unexpected(CF::newerFormat(format));
  const json* items = jsonMember(root, "items");
  if (!items || !items->is_array()) return unreadable;
  // Too many items refuse the whole file; the list is not cut short.
  if (items->size() > CodesImport::maxCodes) return std::unexpected(CF::tooManyCodes());

  OTPImportResult result;
  result.origin = OTPOrigin::halvoBackup;
  // readItem returns a code or a skip, so each element is accounted for and one bad item does not
  // stop the rest.
  for (const auto& element : *items) result.add(readItem(element));
  return result;
}

// One link per line, each ended by a line break; no codes give an empty text. The links are not
// encrypted.
std::string plainText(const std::vector<OTPCode>& codes) {
  std::string text;
  for (const auto& code : codes) text += OTPAuthURI::link(code) + "\n";
  return text;
}

}  // namespace halvo::HalvoBackup
