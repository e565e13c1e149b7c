/*
 * Turns the parsed JSON of three other authenticators into one OTPImportResult each. Every reader
 * first checks the shape, version and entry count, and a problem there fails the whole input.
 * After that, each entry's values are gathered into an EntryFields and passed to readEntry, which
 * yields a code or a skip, so one bad entry doesn't stop the rest. For encrypted 2FAS files,
 * decryptTwoFAS recovers the service list first, and that list then takes the same path as a plain
 * one.
 */
#include "codes/OtherAuthenticators.hpp"

#include "codes/ImportBase64.hpp"
#include "codes/ImportJSON.hpp"

#include <new>
#include "platform/UnicodeText.hpp"
#include "platform/crypto/Aead.hpp"
#include "platform/Result.hpp"

namespace halvo::CodesImport {

using nlohmann::json;
using platform::Bytes;
using RK = OTPImportSkip::Reason::Kind;

namespace {

// Lets readers look up members without testing each level: a missing or wrongly typed section acts
// as an object with no members. The fallback is static, so the returned reference stays valid
// after the call.
const json& objectOrEmpty(const json* value) {
  static const json empty = json::object();
  return value && value->is_object() ? *value : empty;
}

// What a counter-based entry without a usable counter becomes: a code starting at 0, or a skip. A
// negative counter counts as missing.
enum class CounterRule { zeroWhenMissing, skipWhenMissing };

// The fields of one entry as its reader found them.
struct EntryFields {
  std::string issuer;
  std::string account;
  std::string note;
  std::string kindText;
  std::optional<Bytes> secret;  // none: absent, not text or not decodable
  // These pointers borrow from the parsed document, which must outlive the struct. Null means the
  // member was absent.
  const json* algorithm = nullptr;
  const json* digits = nullptr;
  const json* period = nullptr;
  const json* counter = nullptr;
  CounterRule counterRule = CounterRule::zeroWhenMissing;
};

// The order of the checks decides the reported reason. The kind comes first, so an entry with an
// unsupported kind and no secret is reported as unsupportedKind, not as invalid.
OTPImportEntry readEntry(const EntryFields& f) {
  const std::string label = skipLabel(f.issuer, f.account);
  auto skip = [&](RK kind) -> OTPImportEntry { return OTPImportSkip{label, OTPImportSkip::Reason::of(kind)}; };
  const std::string kindLower = platform::lowercased(f.kindText);
  auto kind = otpKindFromString(kindLower);
  if (!kind) return OTPImportSkip{label, OTPImportSkip::Reason::unsupportedKind(kindName(kindLower))};
  if (!f.secret) return skip(RK::invalid);

  OTPAlgorithm algorithm = OTPAlgorithm::sha1;
  // An absent, non-text or empty algorithm keeps the SHA-1 default; only a non-empty name that
  // isn't recognised causes a skip.
  if (f.algorithm && f.algorithm->is_string() && !f.algorithm->get<std::string>().empty()) {
    std::string name;
    // Dropping hyphens after lowering makes "SHA-256", "sha256" and "SHA256" all compare as
    // "sha256".
    for (char c : platform::asciiLowered(f.algorithm->get<std::string>()))
      if (c != '-') name.push_back(c);
    if (name == "sha1") algorithm = OTPAlgorithm::sha1;
    else if (name == "sha256") algorithm = OTPAlgorithm::sha256;
    else if (name == "sha512") algorithm = OTPAlgorithm::sha512;
    else return skip(RK::unsupportedAlgorithm);
  }
  // Steam entries get 5 digits whatever the source says; the other kinds fall back to 6.
  std::int64_t digits = *kind == OTPKind::steam ? 5 : jsonInteger(f.digits).value_or(6);
  std::optional<std::int64_t> period;
  // The period is passed on for TOTP only, with 30 as the default. For other kinds a period found
  // in the source is ignored.
  if (*kind == OTPKind::totp) period = jsonInteger(f.period).value_or(30);
  std::optional<std::uint64_t> counter;
  if (*kind == OTPKind::hotp) {
    auto c = jsonInteger(f.counter);
    // The sign has to be tested before the cast to unsigned below, where -1 would turn into
    // 18446744073709551615.
    if (!c || *c < 0) {
      if (f.counterRule == CounterRule::skipWhenMissing) return skip(RK::invalid);
      c = 0;
    }
    counter = static_cast<std::uint64_t>(*c);
  }
  // The validating constructor holds the readers' rules (Steam is SHA-1 with 5 digits and
  // period 30); any refusal skips the entry.
  auto code = OTPCode::make(*kind, *f.secret, algorithm, digits, period, counter, f.issuer, f.account, f.note);
  if (!code) return skip(RK::invalid);
  return std::move(*code);
}

// An absent value, a non-text value and undecodable text all give nothing, which readEntry reports
// as an invalid entry.
std::optional<Bytes> base32Secret(const json* value) {
  if (!value || !value->is_string()) return std::nullopt;
  auto decoded = CodesBase32::decode(value->get<std::string>());
  if (!decoded) return std::nullopt;
  return std::move(*decoded);
}

// Every element adds exactly one code or one skip, since an element that isn't an object is read
// as an empty one. Callers check the list against maxCodes beforehand; there is no limit in here.
template <class Entry>
OTPImportResult readAll(const json& list, OTPOrigin origin, Entry entryOf) {
  OTPImportResult result;
  result.origin = origin;
  for (const auto& element : list) result.add(readEntry(entryOf(objectOrEmpty(&element))));
  return result;
}

OTPImportEntry twoFASEntry(const json& service) {
  const json& otp = objectOrEmpty(jsonMember(service, "otp"));
  EntryFields f;
  // The service's own name wins, and the issuer inside "otp" is used only when that name is empty.
  f.issuer = jsonText(service, "name");
  if (f.issuer.empty()) f.issuer = jsonText(otp, "issuer");
  f.account = jsonText(otp, "account");
  const json* tokenType = jsonMember(otp, "tokenType");
  // A missing or non-text token type is read as TOTP, whereas a text that names an unknown kind
  // leads to a skip.
  f.kindText = tokenType && tokenType->is_string() ? tokenType->get<std::string>() : "TOTP";
  f.secret = base32Secret(jsonMember(service, "secret"));
  f.algorithm = jsonMember(otp, "algorithm");
  f.digits = jsonMember(otp, "digits");
  f.period = jsonMember(otp, "period");
  f.counter = jsonMember(otp, "counter");
  return readEntry(f);
}

}  // namespace

bool looksLikeTwoFAS(const json& object) {
  return object.contains("servicesEncrypted") || (object.contains("services") && object.contains("schemaVersion"));
}

// An empty "items" array is enough to match. Otherwise at least one item must have a text secret,
// so a list with some damaged items still matches and those items are skipped later.
bool looksLikeTwoStable(const json& object) {
  const json* items = jsonMember(object, "items");
  if (!items || !items->is_array()) return false;
  // A halvo backup can also hold an "items" array, so its format marker rules it out before the
  // items are looked at.
  if (jsonText(object, "format") == "halvo-backup") return false;
  if (items->empty()) return true;
  for (const auto& item : *items) {
    const json* secret = jsonMember(item, "secret");
    if (secret && secret->is_string()) return true;
  }
  return false;
}

// Malformed text gives unreadable, while a failed key derivation or a failed decryption gives
// wrongPassword. The caller owns the returned plaintext and has to wipe it.
platform::Result<Bytes, Failure> decryptTwoFAS(std::string_view text, std::string_view password) {
  const auto unreadable = std::unexpected(Failure::unreadable(Format::twoFAS));
  std::vector<std::string_view> pieces;
  // Splits at every colon and keeps empty pieces: "a:b:" gives "a", "b" and "". Pieces after the
  // third are accepted and ignored.
  for (std::size_t start = 0;;) {
    std::size_t colon = text.find(':', start);
    pieces.push_back(text.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start));
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  if (pieces.size() < 3) return unreadable;
  auto sealed = base64IgnoringOtherCharacters(pieces[0]);
  auto salt = base64IgnoringOtherCharacters(pieces[1]);
  auto nonce = base64IgnoringOtherCharacters(pieces[2]);
  if (!sealed || !salt || !nonce) return unreadable;
  // The sealed piece must hold at least the 16-byte tag, or the size() - 16 below would wrap
  // around. GCM is used here with a 12-byte nonce.
  if (sealed->size() < 16 || salt->empty() || salt->size() > 1024 || nonce->size() != 12) return unreadable;
  auto key = pbkdf2SHA256(platform::bytesOf(password), *salt, 10000, 32);
  if (!key) return std::unexpected(Failure::wrongPassword(Format::twoFAS));
  platform::ByteView box(*sealed);
  // The tag is the last 16 bytes: 40 sealed bytes split into 24 of ciphertext and 16 of tag.
  // Authentication fails alike for a wrong key and for altered data, so both end up as
  // wrongPassword.
  auto plain = platform::Aead::openParts(platform::AeadAlgorithm::aes256Gcm, *key, *nonce,
                                         box.subspan(0, box.size() - 16), box.subspan(box.size() - 16));
  // Done before the result is tested, so the key is wiped on failure too.
  platform::wipe(*key);
  if (!plain) return std::unexpected(Failure::wrongPassword(Format::twoFAS));
  return std::move(*plain);
}

platform::Result<OTPImportResult, Failure> readTwoFAS(const json& object, const std::optional<std::string>& password) {
  // Version 4 is accepted and 5 is refused. A file without a readable version goes on as if it
  // were supported.
  if (auto version = jsonInteger(jsonMember(object, "schemaVersion")); version && *version > 4)
    return std::unexpected(Failure::newerFormat(Format::twoFAS));
  const std::string encrypted = jsonText(object, "servicesEncrypted");
  // Non-empty encrypted services take precedence, and a plain "services" list beside them is not
  // read.
  if (!encrypted.empty()) {
    if (!password) return std::unexpected(Failure::passwordNeeded(Format::twoFAS));
    // The reference serves only as a password check: its plaintext is wiped unused, and a failure
    // returns before the services are decrypted. A file without one relies on the services' own
    // tag.
    if (std::string reference = jsonText(object, "reference"); !reference.empty()) {
      auto checked = decryptTwoFAS(reference, *password);
      if (!checked) return std::unexpected(checked.error());
      platform::wipe(*checked);
    }
    const auto damagedServices = std::unexpected(Failure::unreadable(Format::twoFAS, "servicesEncrypted"));
    auto plain = decryptTwoFAS(encrypted, *password);
    if (!plain) return std::unexpected(plain.error());
    std::string text = platform::stringOf(*plain);
    platform::wipe(*plain);
    // The nesting check made on the outer file saw this list only as one string, so the decrypted
    // text needs its own check before parsing.
    if (!jsonDepthWithinLimit(text)) return damagedServices;
    ImportJSONDocument document;
    const auto parse = parseImportJSON(text, document.value);
    std::fill(text.begin(), text.end(), '\0');
    // Kept apart from the damaged case below, so that running out of memory isn't reported as an
    // unreadable file.
    if (parse == ImportJSONParse::outOfMemory) return std::unexpected(Failure::outOfMemory());
    const json& services = document.value;
    if (services.is_discarded() || !services.is_array()) return damagedServices;
    if (services.size() > maxCodes) return std::unexpected(Failure::tooManyCodes());
    OTPImportResult result;
    result.origin = OTPOrigin::twoFAS;
    for (const auto& s : services) result.add(twoFASEntry(objectOrEmpty(&s)));
    return result;
  }
  const json* services = jsonMember(object, "services");
  if (!services || !services->is_array()) return std::unexpected(Failure::unreadable(Format::twoFAS));
  if (services->size() > maxCodes) return std::unexpected(Failure::tooManyCodes());
  OTPImportResult result;
  result.origin = OTPOrigin::twoFAS;
  for (const auto& s : *services) result.add(twoFASEntry(objectOrEmpty(&s)));
  return result;
}

platform::Result<OTPImportResult, Failure> readAegis(const json& object) {
  // The file and its "db" carry separate versions: up to 1 is accepted here and up to 3 for "db"
  // below.
  if (auto version = jsonInteger(jsonMember(object, "version")); version && *version > 1)
    return std::unexpected(Failure::newerFormat(Format::aegis));
  const json* db = jsonMember(object, "db");
  const json* header = jsonMember(object, "header");
  const json* slots = header && header->is_object() ? jsonMember(*header, "slots") : nullptr;
  // Tested before the shape of "db", because an encrypted vault holds text there and would
  // otherwise be reported as unreadable. Any non-null "slots" counts as encrypted, even an empty
  // array.
  if ((db && db->is_string()) || (slots && !slots->is_null())) return std::unexpected(Failure::aegisEncrypted());
  if (!db || !db->is_object()) return std::unexpected(Failure::unreadable(Format::aegis));
  const json* entries = jsonMember(*db, "entries");
  if (!entries || !entries->is_array()) return std::unexpected(Failure::unreadable(Format::aegis));
  if (auto version = jsonInteger(jsonMember(*db, "version")); version && *version > 3)
    return std::unexpected(Failure::newerFormat(Format::aegis));
  if (entries->size() > maxCodes) return std::unexpected(Failure::tooManyCodes());
  return readAll(*entries, OTPOrigin::aegis, [](const json& entry) {
    const json& info = objectOrEmpty(jsonMember(entry, "info"));
    EntryFields f;
    f.issuer = jsonText(entry, "issuer");
    f.account = jsonText(entry, "name");
    f.note = jsonText(entry, "note");
    f.kindText = jsonText(entry, "type");
    f.secret = base32Secret(jsonMember(info, "secret"));
    f.algorithm = jsonMember(info, "algo");
    f.digits = jsonMember(info, "digits");
    f.period = jsonMember(info, "period");
    f.counter = jsonMember(info, "counter");
    // An HOTP entry without a counter is skipped here, since codes computed from a made-up 0 would
    // not match a counter that has moved on.
    f.counterRule = CounterRule::skipWhenMissing;
    return f;
  });
}

// The order matters for texts valid in both alphabets: "ABCDEFGH" gives 6 bytes as base64 but
// would give 5 different ones as base32.
std::optional<Bytes> twoStableSecret(std::string_view input) {
  std::string_view text = platform::trimmed(input);
  // 2Stable writes its keys in base64, so a text that is strict base64 is read as that, even
  // when it would also read as base32; only a text that is not is tried as base32.
  if (auto decoded = strictBase64(text)) {
    // A base64 text of unusable size is refused outright and does not fall through to base32.
    if (decoded->empty() || decoded->size() > CodesBase32::maxSecretBytes) return std::nullopt;
    return decoded;
  }
  auto decoded = CodesBase32::decode(text);
  if (!decoded) return std::nullopt;
  return std::move(*decoded);
}

platform::Result<OTPImportResult, Failure> readTwoStable(const json& object) {
  const json* items = jsonMember(object, "items");
  if (!items || !items->is_array()) return std::unexpected(Failure::unreadable(Format::twoStable));
  if (items->size() > maxCodes) return std::unexpected(Failure::tooManyCodes());
  return readAll(*items, OTPOrigin::twoStable, [](const json& item) {
    EntryFields f;
    f.issuer = std::string(platform::trimmed(jsonText(item, "issuer")));
    f.account = std::string(platform::trimmed(jsonText(item, "account")));
    // An item with only an account shows it as the issuer and leaves the account empty. Both are
    // trimmed first, so an issuer of blanks counts as empty.
    if (f.issuer.empty()) std::swap(f.issuer, f.account);
    f.note = jsonText(item, "notes");
    f.kindText = jsonText(item, "type");
    // "type" is preferred, then "kind"; with neither, the item is read as TOTP.
    if (f.kindText.empty()) f.kindText = jsonText(item, "kind");
    if (f.kindText.empty()) f.kindText = "totp";
    const json* secret = jsonMember(item, "secret");
    if (secret && secret->is_string()) f.secret = twoStableSecret(secret->get<std::string>());
    f.algorithm = jsonMember(item, "algorithm");
    f.digits = jsonMember(item, "digits");
    f.period = jsonMember(item, "period");
    f.counter = jsonMember(item, "counter");
    return f;
  });
}

}  // namespace halvo::CodesImport
