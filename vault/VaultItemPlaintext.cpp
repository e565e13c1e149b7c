/*
 * Turns the JSON bytes of one vault item into a typed value and back, and holds the rules a
 * one-time code must meet. Reading tries a flat view first, which takes only schema 1 codes and
 * logins; whatever it declines goes to the full parser, whose answer is the one the caller gets.
 * Both routes run codes through one template, so they accept and refuse alike. Writing asks the
 * held content for its JSON and refuses an unsupported item. New codes are built from a draft
 * under their own checks, while equality, field-by-field copying, duplicate grouping and hashing
 * work on finished items.
 */
#include "vault/VaultItemPlaintext.hpp"

#include <algorithm>
#include <map>
#include <unordered_map>

#include "platform/UnicodeText.hpp"
#include "vault/VaultBytes.hpp"
#include "vault/VaultLocalItem.hpp"
#include "platform/EnumText.hpp"
#include "platform/Result.hpp"
#include "platform/crypto/Base32.hpp"

namespace halvo {

namespace {

using Err = VaultItemError;

// The order here must follow the enum's, which the size checks below cannot prove: two texts
// swapped would still build, and one kind would be written under the other's name. The texts are
// also the stored form, so changing one makes items already written with it unreadable.
constexpr std::array<std::string_view, 3> kindTexts = {"totp", "hotp", "steam"};
constexpr std::array<std::string_view, 3> algorithmTexts = {"SHA1", "SHA256", "SHA512"};
constexpr std::array<std::string_view, 8> originTexts = {"manual", "otpauth", "qr-screen", "qr-image",
                                                         "google", "2fas",    "aegis",     "halvo-backup"};
// These names serve twice: as member names of the code itself and as the keys inside its clock
// object, where place i names the stamp in clocks[i].
constexpr std::array<std::string_view, vaultFieldCount> fieldTexts = {"issuer", "account", "note",
                                                                      "icon",   "sortKey", "trashedAt"};
constexpr std::array<std::string_view, 17> knownKeys = {
    "schema",    "type",   "kind",   "secret",  "algorithm", "digits", "period",  "counter",  "createdAt",
    "origin",    "issuer", "account", "note",   "icon",      "sortKey", "trashedAt", "clock"};
// Places in knownKeys.
enum CodeKey : std::size_t {
  // Counting starts at 2 because "schema" and "type" hold places 0 and 1 and readCode never asks
  // for them. The rest follow knownKeys one by one, ending with keyClock at 16.
  keyKind = 2, keySecret, keyAlgorithm, keyDigits, keyPeriod, keyCounter, keyCreatedAt, keyOrigin,
  keyIssuer, keyAccount, keyNote, keyIcon, keySortKey, keyTrashedAt, keyClock
};
// Pins the first, a middle and the last place, so a key added or dropped in one list but not the
// other stops the build instead of making readCode fetch the wrong member.
static_assert(knownKeys[keyKind] == "kind" && knownKeys[keyOrigin] == "origin" && knownKeys[keyClock] == "clock");
constexpr vaultread::KeyIndex<17> codeKeys(knownKeys);
constexpr vaultread::KeyIndex<vaultFieldCount> fieldKeys(fieldTexts);

// Each text array is indexed by its enum, so it holds one text for every case.
static_assert(kindTexts.size() == kAllVaultOTPKinds.size() && algorithmTexts.size() == kAllVaultOTPAlgorithms.size() &&
              originTexts.size() == kAllVaultOrigins.size());

// The setup key as the codes feature reads it (the lenient base32 mode), written back in
// its unpadded upper-case form.
std::optional<Bytes> decodeSetupKey(std::string_view text) {
  auto bytes = platform::base32DecodeLenient(text);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

std::string encodeSetupKey(ByteView bytes) { return platform::base32Encode(bytes, platform::Base32Padding::unpadded); }

// True exactly when decodeSetupKey reads the text and encodeSetupKey writes it back the
// same: the strict unpadded form of 1 … kMaxLenientBase32Bytes bytes.
bool isWrittenSetupKey(std::string_view text) {
  // Because a stored secret has just one spelling, comparing secret texts is enough to tell
  // whether two codes share a key, and the identity comparison relies on that.
  auto bytes = platform::base32Decode(text, platform::Base32Padding::unpadded);
  return bytes && !bytes->empty() && bytes->size() <= platform::kMaxLenientBase32Bytes;
}

using vaultread::NullMember;
using vaultread::timeOf;

// A code's texts may be absent, never null.
template <class JSON>
platform::Result<void, Err> textWithin(const JSON* v, const char* key, std::size_t limit, std::string& into) {
  return vaultread::optionalText(v, key, limit, into, NullMember::invalid);
}

}  // namespace

// The lookup is unchecked, so the value must be one of the enum's cases; text from outside has to
// come in through the FromString functions, which search these same texts.
std::string_view toString(VaultOTPKind v) { return kindTexts[static_cast<std::size_t>(v)]; }
std::string_view toString(VaultOTPAlgorithm v) { return algorithmTexts[static_cast<std::size_t>(v)]; }
std::string_view toString(VaultOrigin v) { return originTexts[static_cast<std::size_t>(v)]; }
std::string_view toString(VaultField v) { return fieldTexts[static_cast<std::size_t>(v)]; }
std::optional<VaultOTPKind> vaultOTPKindFromString(std::string_view t) {
  return platform::enumFromText(t, kAllVaultOTPKinds, [](VaultOTPKind v) { return toString(v); });
}
std::optional<VaultOTPAlgorithm> vaultOTPAlgorithmFromString(std::string_view t) {
  return platform::enumFromText(t, kAllVaultOTPAlgorithms, [](VaultOTPAlgorithm v) { return toString(v); });
}
std::optional<VaultOrigin> vaultOriginFromString(std::string_view t) {
  return platform::enumFromText(t, kAllVaultOrigins, [](VaultOrigin v) { return toString(v); });
}
std::optional<VaultField> vaultFieldFromString(std::string_view t) {
  return platform::enumFromText(t, kAllVaultFields, [](VaultField v) { return toString(v); });
}

// No counter is compared, so two hotp codes that differ only in how far they have counted are the
// same identity. The hash at the end of the file must stay built from these same parts, or equal
// identities could land in different buckets.
bool VaultOTPIdentity::operator==(const VaultOTPIdentity& o) const {
  return kind == o.kind && platform::canonicallyEqual(secret, o.secret) && algorithm == o.algorithm && digits == o.digits &&
         period == o.period;
}

// Narrower than the identity alone: the same key stored under two accounts is one identity but two
// different repeats.
bool VaultOTPRepeat::operator==(const VaultOTPRepeat& o) const {
  return identity == o.identity && platform::canonicallyEqual(issuer, o.issuer) && platform::canonicallyEqual(account, o.account);
}

// ---- Codes --------------------------------------------------------------------------

VaultJSON VaultOTPItem::json() const {
  // Members go out in the order of knownKeys, followed by the unknown ones, so a code read and
  // written again keeps members this code has no name for.
  VaultJSON::Object o;
  o.reserve(17 + unknownFields.size());
  addMember(o, "schema", VaultJSON::integer(1));
  addMember(o, "type", VaultJSON::text("otp"));
  addMember(o, "kind", VaultJSON::text(std::string(toString(kind))));
  addMember(o, "secret", VaultJSON::text(secret));
  addMember(o, "algorithm", VaultJSON::text(std::string(toString(algorithm))));
  addMember(o, "digits", VaultJSON::integer(digits));
  // Left out when unset, not written as null: readCode refuses a totp or steam code that has a
  // counter member at all, and a hotp code that has a period member.
  if (period) addMember(o, "period", VaultJSON::integer(*period));
  if (counter) addMember(o, "counter", VaultJSON::integer(*counter));
  addMember(o, "createdAt", VaultJSON::integer(createdAt));
  addMember(o, "origin", origin);
  addMember(o, "issuer", VaultJSON::text(issuer));
  addMember(o, "account", VaultJSON::text(account));
  addMember(o, "note", VaultJSON::text(note));
  // Unlike period and counter, icon and trashedAt are written even when unset, as null; readCode
  // takes a null icon as no icon.
  addMember(o, "icon", icon ? VaultJSON::text(*icon) : VaultJSON::null());
  addMember(o, "sortKey", VaultJSON::text(sortKey));
  addMember(o, "trashedAt", trashedAt ? VaultJSON::integer(*trashedAt) : VaultJSON::null());
  VaultJSON::Object clock;
  // A field without a stamp gets no entry, so an item whose fields carry no stamps writes an empty
  // clock object.
  for (std::size_t i = 0; i < vaultFieldCount; ++i)
    if (clocks[i]) addMember(clock, std::string(fieldTexts[i]), clocks[i]->json());
  for (const auto& m : unknownClocks) clock.push_back(m);
  addMember(o, "clock", VaultJSON::object(std::move(clock)));
  for (const auto& m : unknownFields) o.push_back(m);
  return VaultJSON::object(std::move(o));
}

namespace {
// Written once for the parsed value and for the flat view, so both read a code alike.
template <class JSON>
platform::Result<void, VaultItemError> readCode(const JSON& object, VaultOTPItem& item) {
  // Fills item step by step and stops at the first refusal, so after an error item is half filled
  // and must be discarded. It also needs a freshly made item: an absent icon, or the period of a
  // hotp code, leaves whatever item held before. Schema and type are not looked at here;
  // readPlainInto and readFully settle them before they call.
  const vaultread::KnownMembers<JSON, 17> members(object, codeKeys);
  auto nameOf = [](std::size_t key) { return std::string(knownKeys[key]); };
  // Tells an absent member from one of the wrong type: no "secret" gives missing, while "secret":
  // 5 gives invalid. The view returned points into the parsed document, so a text that is to be
  // kept must be copied, as is done for the secret.
  auto requiredText = [&](std::size_t key) -> platform::Result<std::string_view, Err> {
    const JSON* v = members[key];
    if (v == nullptr) return std::unexpected(Err::missing(nameOf(key)));
    if (v->asString() == nullptr) return std::unexpected(Err::invalid(nameOf(key)));
    return std::string_view(*v->asString());
  };
  auto requiredInt = [&](std::size_t key) -> platform::Result<std::int64_t, Err> {
    const JSON* v = members[key];
    if (v == nullptr) return std::unexpected(Err::missing(nameOf(key)));
    if (!v->asInt()) return std::unexpected(Err::invalid(nameOf(key)));
    return *v->asInt();
  };

  auto kind = requiredText(keyKind);
  if (!kind) return std::unexpected(kind.error());
  auto k = vaultOTPKindFromString(*kind);
  if (!k) return std::unexpected(Err::invalid("kind"));
  item.kind = *k;

  auto secret = requiredText(keySecret);
  if (!secret) return std::unexpected(secret.error());
  // Stricter than make, which takes looser input and rewrites it: a stored secret must already be
  // in the written form, so reading and writing an item never alters its key text.
  if (!isWrittenSetupKey(*secret)) return std::unexpected(Err::invalid("secret"));
  item.secret.assign(secret->data(), secret->size());

  auto algorithm = requiredText(keyAlgorithm);
  if (!algorithm) return std::unexpected(algorithm.error());
  auto a = vaultOTPAlgorithmFromString(*algorithm);
  if (!a) return std::unexpected(Err::invalid("algorithm"));
  item.algorithm = *a;

  auto digits = requiredInt(keyDigits);
  if (!digits) return std::unexpected(digits.error());
  // Not range-checked yet, because the allowed digits depend on the kind; the switch below
  // decides.
  item.digits = *digits;

  auto created = requiredInt(keyCreatedAt);
  if (!created) return std::unexpected(created.error());
  if (!vaultread::inTimeRange(*created)) return std::unexpected(Err::invalid("createdAt"));
  item.createdAt = *created;

  const JSON* origin = members[keyOrigin];
  // The origin needs a "via" that is one of originTexts and an "at" that timeOf accepts. Each test
  // guards the next one's dereference, so their order matters, and every failure is reported as
  // the whole origin being invalid.
  if (origin == nullptr || origin->asObject() == nullptr || origin->member("via") == nullptr ||
      origin->member("via")->asString() == nullptr || !vaultOriginFromString(*origin->member("via")->asString()) ||
      !timeOf(origin->member("at")))
    return std::unexpected(Err::invalid("origin"));
  // The whole object is kept, not just the two members checked, so extra members inside it are
  // written back and also count in equality.
  item.origin = toVaultJSON(*origin);

  const JSON* period = members[keyPeriod];
  const JSON* counter = members[keyCounter];
  auto readPeriod = [&]() -> platform::Result<std::int64_t, Err> { return requiredInt(keyPeriod); };
  // Each kind demands the member it runs on and refuses the one it does not use. For example, a
  // totp code with a period of 30 and a counter of 0 is refused for its counter, even though both
  // numbers would be fine alone.
  switch (item.kind) {
    case VaultOTPKind::totp: {
      if (item.digits < kMinCodeDigits || item.digits > kMaxCodeDigits) return std::unexpected(Err::invalid("digits"));
      auto p = readPeriod();
      if (!p) return std::unexpected(p.error());
      if (*p < 1 || *p > kMaxCodePeriodSeconds) return std::unexpected(Err::invalid("period"));
      if (counter != nullptr) return std::unexpected(Err::invalid("counter"));
      item.period = *p;
      break;
    }
    case VaultOTPKind::hotp: {
      if (item.digits < kMinCodeDigits || item.digits > kMaxCodeDigits) return std::unexpected(Err::invalid("digits"));
      if (period != nullptr) return std::unexpected(Err::invalid("period"));
      auto c = requiredInt(keyCounter);
      if (!c) return std::unexpected(c.error());
      if (*c < 0) return std::unexpected(Err::invalid("counter"));
      item.counter = *c;
      break;
    }
    case VaultOTPKind::steam: {
      // Steam codes have a single fixed shape, SHA1 with 5 digits every 30 seconds, so the values
      // are compared exactly and the general digit and period limits do not apply.
      if (item.algorithm != VaultOTPAlgorithm::sha1) return std::unexpected(Err::invalid("algorithm"));
      if (item.digits != 5) return std::unexpected(Err::invalid("digits"));
      auto p = readPeriod();
      if (!p) return std::unexpected(p.error());
      if (*p != 30) return std::unexpected(Err::invalid("period"));
      if (counter != nullptr) return std::unexpected(Err::invalid("counter"));
      item.period = *p;
      break;
    }
  }

  // Absent and null both mean no icon. The limit counts bytes, not characters, so a letter that
  // takes two bytes in UTF-8 counts twice.
  if (const JSON* icon = members[keyIcon]; icon != nullptr && !icon->isNull()) {
    if (icon->asString() == nullptr || icon->asString()->size() > kMaxCodeIconBytes) return std::unexpected(Err::invalid("icon"));
    item.icon.emplace(icon->asString()->data(), icon->asString()->size());
  }
  if (auto read = vaultread::sortKey(members[keySortKey], kMaxSortKeyBytes, item.sortKey, NullMember::invalid); !read)
    return read;
  if (auto read = vaultread::trashedAt(members[keyTrashedAt], item.trashedAt); !read) return read;
  // Stamps under names outside fieldTexts are collected in unknownClocks, from where json() puts
  // them back into the clock object.
  if (auto read = vaultread::readFieldClocks<VaultField>(members[keyClock], fieldKeys, item.clocks, item.unknownClocks);
      !read)
    return read;
  if (auto read = textWithin(members[keyIssuer], "issuer", kMaxCodeIssuerBytes, item.issuer); !read) return read;
  if (auto read = textWithin(members[keyAccount], "account", kMaxCodeAccountBytes, item.account); !read) return read;
  if (auto read = textWithin(members[keyNote], "note", kMaxCodeNoteBytes, item.note); !read) return read;

  // Whatever is not in knownKeys is carried along in the item. A key newly added to knownKeys
  // therefore has to be read above and written in json(), or its value would be lost on the next
  // write.
  vaultread::keepUnknownMembers(object, members, knownKeys, item.unknownFields);
  return {};
}

template <class JSON>
platform::Result<VaultOTPItem, VaultItemError> readCodeItem(const JSON& object) {
  return vaultread::readWhole<VaultOTPItem>(object, readCode<JSON>);
}
}  // namespace

platform::Result<VaultOTPItem, VaultItemError> VaultOTPItem::read(const VaultJSON& object) { return readCodeItem(object); }
platform::Result<VaultOTPItem, VaultItemError> VaultOTPItem::read(const VaultJSONView::Node& object) {
  return readCodeItem(object);
}
// Reads into an item the caller has already placed, which saves a move. After an error that item
// is half filled and must not be used.
platform::Result<void, VaultItemError> VaultOTPItem::readInto(const VaultJSONView::Node& object, VaultOTPItem& into) {
  return readCode(object, into);
}

// Checks the draft before anything is built, so a refusal leaves nothing behind. createdAt and
// sortKey are taken as given: the caller must pass a time in range and a key within
// kMaxSortKeyBytes, since readCode holds stored items to both.
platform::Result<VaultOTPItem, VaultItemError> VaultOTPItem::make(const VaultOTPDraft& draft, std::int64_t createdAt,
                                                              const VaultHLCStamp& stamp, std::string sortKey) {
  auto secret = decodeSetupKey(draft.secret);
  if (!secret) return std::unexpected(Err::invalid("secret"));
  switch (draft.kind) {
    case VaultOTPKind::totp:
      if (draft.digits < kMinCodeDigits || draft.digits > kMaxCodeDigits) return std::unexpected(Err::invalid("digits"));
      if (!draft.period || *draft.period < 1 || *draft.period > kMaxCodePeriodSeconds) return std::unexpected(Err::invalid("period"));
      break;
    case VaultOTPKind::hotp:
      if (draft.digits < kMinCodeDigits || draft.digits > kMaxCodeDigits) return std::unexpected(Err::invalid("digits"));
      if (!draft.counter || !vaultread::inTimeRange(*draft.counter)) return std::unexpected(Err::invalid("counter"));
      break;
    case VaultOTPKind::steam:
      // The period is optional, and an empty one compares unequal to 30, so a steam draft without
      // a period is refused here too.
      if (draft.algorithm != VaultOTPAlgorithm::sha1 || draft.digits != 5 || draft.period != 30)
        return std::unexpected(Err::invalid("steam"));
      break;
  }
  if (draft.issuer.size() > kMaxCodeIssuerBytes) return std::unexpected(Err::invalid("issuer"));
  if (draft.account.size() > kMaxCodeAccountBytes) return std::unexpected(Err::invalid("account"));
  if (draft.note.size() > kMaxCodeNoteBytes) return std::unexpected(Err::invalid("note"));
  if (draft.icon && draft.icon->size() > kMaxCodeIconBytes) return std::unexpected(Err::invalid("icon"));

  VaultOTPItem item;
  item.kind = draft.kind;
  // Encoding the decoded bytes again gives the one form isWrittenSetupKey accepts, however loosely
  // the draft spelled the key.
  item.secret = encodeSetupKey(*secret);
  item.algorithm = draft.algorithm;
  item.digits = draft.digits;
  // Takes only the member the kind uses. A totp draft that also carries a counter is not refused;
  // the counter is dropped here, because readCode would reject the item if it were written.
  if (draft.kind == VaultOTPKind::hotp)
    item.counter = draft.counter;
  else
    item.period = draft.period;
  item.createdAt = createdAt;
  item.origin = VaultJSON::object(
      {{"via", VaultJSON::text(std::string(toString(draft.via)))}, {"at", VaultJSON::integer(createdAt)}});
  item.issuer = draft.issuer;
  item.account = draft.account;
  item.note = draft.note;
  item.icon = draft.icon;
  item.sortKey = std::move(sortKey);
  // Every field starts with the same stamp, even those left empty such as trashedAt, so the clock
  // object of a new code names all the fields.
  for (auto& c : item.clocks) c = stamp;
  return item;
}

// Two absent stamps are equal, while an absent one never equals a present one. Once the presence
// check has passed, testing a alone is enough before reading both.
static bool sameStamp(const std::optional<VaultHLCStamp>& a, const std::optional<VaultHLCStamp>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || (a->wall == b->wall && a->logical == b->logical && platform::canonicallyEqual(a->device, b->device));
}

// Order counts: x then y differs from y then x even when the values agree, because the two would
// be written differently.
static bool sameMembers(const VaultJSON::Object& a, const VaultJSON::Object& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!platform::canonicallyEqual(a[i].first, b[i].first) || !(a[i].second == b[i].second)) return false;
  return true;
}

// Cheap number comparisons come first, and texts go through canonicallyEqual, so two Unicode
// spellings of the same letter, one composed and one with a combining accent, count as equal.
// Stamps and unknown members count too, which makes this stricter than comparing fields with
// sameValue.
bool operator==(const VaultOTPItem& a, const VaultOTPItem& b) {
  if (a.kind != b.kind || a.algorithm != b.algorithm || a.digits != b.digits || a.period != b.period ||
      a.counter != b.counter || a.createdAt != b.createdAt || a.trashedAt != b.trashedAt)
    return false;
  if (!platform::canonicallyEqual(a.secret, b.secret) || !platform::canonicallyEqual(a.issuer, b.issuer) ||
      !platform::canonicallyEqual(a.account, b.account) || !platform::canonicallyEqual(a.note, b.note) ||
      !platform::canonicallyEqual(a.sortKey, b.sortKey))
    return false;
  if (a.icon.has_value() != b.icon.has_value() || (a.icon && !platform::canonicallyEqual(*a.icon, *b.icon))) return false;
  if (!(a.origin == b.origin)) return false;
  for (std::size_t i = 0; i < vaultFieldCount; ++i)
    if (!sameStamp(a.clocks[i], b.clocks[i])) return false;
  // The clock object holds the known clocks, then the unknown ones: compare as written.
  return sameMembers(a.unknownClocks, b.unknownClocks) && sameMembers(a.unknownFields, b.unknownFields);
}

// The value and its stamp move together. Copying just one would leave the item with the value of
// one edit under the stamp of another.
void VaultOTPItem::set(VaultField field, const VaultOTPItem& from) {
  switch (field) {
    case VaultField::issuer: issuer = from.issuer; break;
    case VaultField::account: account = from.account; break;
    case VaultField::note: note = from.note; break;
    case VaultField::icon: icon = from.icon; break;
    case VaultField::sortKey: sortKey = from.sortKey; break;
    case VaultField::trashedAt: trashedAt = from.trashedAt; break;
  }
  clock(field) = from.clock(field);
}

// Compares the value alone and ignores the stamps, so two items edited at different times to the
// same text still match.
bool VaultOTPItem::sameValue(VaultField field, const VaultOTPItem& o) const {
  switch (field) {
    case VaultField::issuer: return platform::canonicallyEqual(issuer, o.issuer);
    case VaultField::account: return platform::canonicallyEqual(account, o.account);
    case VaultField::note: return platform::canonicallyEqual(note, o.note);
    case VaultField::icon:
      return icon.has_value() == o.icon.has_value() && (!icon || platform::canonicallyEqual(*icon, *o.icon));
    case VaultField::sortKey: return sortKey == o.sortKey;
    case VaultField::trashedAt: return trashedAt == o.trashedAt;
  }
  // Reached only if field holds none of the cases above.
  return false;
}

namespace {
// Orders ids byte by byte, with a shorter id before a longer one that begins with it: {1, 2} comes
// before {1, 2, 0}.
bool idLess(const Bytes& a, const Bytes& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
}
}  // namespace

// Groups the ids of codes that share an identity, leaving out trashed codes and identities that
// occur once. The map holds pointers into items, which stay valid because the list is not changed
// during the call. If code A was created at 5 and code B at 3 with the same identity, the group is
// B, A.
std::vector<std::vector<Bytes>> VaultOTPItem::duplicateGroups(const std::vector<std::pair<Bytes, VaultOTPItem>>& items) {
  std::unordered_map<VaultOTPIdentity, std::vector<const std::pair<Bytes, VaultOTPItem>*>> groups;
  for (const auto& entry : items)
    if (!entry.second.trashedAt) groups[entry.second.identity()].push_back(&entry);
  std::vector<std::vector<Bytes>> out;
  for (auto& [identity, members] : groups) {
    if (members.size() < 2) continue;
    // Oldest first, with the id breaking ties, so the result does not depend on the order in which
    // the items came in.
    std::sort(members.begin(), members.end(), [](const auto* a, const auto* b) {
      if (a->second.createdAt != b->second.createdAt) return a->second.createdAt < b->second.createdAt;
      return idLess(a->first, b->first);
    });
    std::vector<Bytes> ids;
    for (const auto* m : members) ids.push_back(m->first);
    out.push_back(std::move(ids));
  }
  // The hash map yields its groups in no defined order, so they are sorted by first id to make the
  // result repeatable. Each group has at least two ids, so front() exists.
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return idLess(a.front(), b.front()); });
  return out;
}

// ---- The plaintext ------------------------------------------------------------------

namespace {
// Codes and logins in the plain form this build writes, read through the flat view. Any
// other text, and any refusal, is left to the full reader, which answers for it alone.
enum class PlainKind { none, code, login };

PlainKind plainKindOf(const VaultJSONView::Node& root) {
  const auto* schema = root.member("schema");
  // asInt gives an optional, and an empty one is unequal to 1, so a schema that is not an integer
  // is turned away by the same test.
  if (schema == nullptr || schema->asInt() != 1) return PlainKind::none;
  const auto* type = root.member("type");
  const std::string_view* typeText = type ? type->asString() : nullptr;
  if (typeText == nullptr) return PlainKind::none;
  if (*typeText == "otp") return PlainKind::code;
  if (*typeText == "login") return PlainKind::login;
  return PlainKind::none;
}

}  // namespace

// The item is made straight in `content`: an item is large to make, to move and to
// replace. Its first member given, the rest start from their own defaults rather than
// from the whole item zeroed first.
template <class Content>
bool VaultItemPlaintext::readPlainInto(ByteView bytes, Content& content) {
  // False gives no reason here or below. If it comes from one of the readInto calls, content is
  // left holding a half-read item, so the caller must replace it, as read does with the outcome of
  // readFully.
  if (bytes.size() > maxBytes) return false;
  auto view = VaultJSONView::parse(bytes);
  if (!view) return false;
  switch (plainKindOf(view->root())) {
    case PlainKind::code:
      return VaultOTPItem::readInto(view->root(), content.template emplace<VaultOTPItem>(VaultOTPKind::totp))
          .has_value();
    case PlainKind::login:
      return PasswordsLoginItem::readInto(view->root(), content.template emplace<PasswordsLoginItem>(std::int64_t{0}))
          .has_value();
    case PlainKind::none: return false;
  }
  return false;
}
// The template's body is in this file, so each content type used elsewhere has to be instantiated
// here or the program will not link.
template bool VaultItemPlaintext::readPlainInto(ByteView, decltype(VaultItemPlaintext::content)&);
template bool VaultItemPlaintext::readPlainInto(ByteView, VaultLocalItem::Content&);

platform::Result<VaultItemPlaintext, VaultItemError> VaultItemPlaintext::read(ByteView bytes) {
  // One result made in place and handed back as it is; a small kind until it is read.
  platform::Result<VaultItemPlaintext, VaultItemError> out(
      std::in_place, VaultItemPlaintext{decltype(content)(std::in_place_type<VaultUnsupportedItem>)});
  // The second parse is paid for only by refused bytes and by kinds the flat view leaves alone,
  // such as tombstones. Assigning its result also clears away whatever the first attempt left in
  // out.
  if (!readPlainInto(bytes, out->content)) out = readFully(bytes);
  return out;
}

// The order of checks settles which error is reported and what counts as newer. With no other
// members, schema 0 is invalid, schema 1 is missing its type, and schema 3 is no error but an
// unsupported item without a type.
platform::Result<VaultItemPlaintext, VaultItemError> VaultItemPlaintext::readFully(ByteView bytes) {
  if (bytes.size() > maxBytes) return std::unexpected(Err::tooLarge(static_cast<std::int64_t>(bytes.size())));
  auto value = VaultJSON::parse(bytes);
  if (!value) return std::unexpected(Err::json(value.error()));
  if (value->asObject() == nullptr) return std::unexpected(Err::notAnObject());
  const VaultJSON* schema = value->member("schema");
  // A schema that is present but not an integer is reported as missing too, and so is a type that
  // is not text.
  if (schema == nullptr || !schema->asInt()) return std::unexpected(Err::missing("schema"));
  const VaultJSON* type = value->member("type");
  const std::string* typeText = type ? type->asString() : nullptr;
  if (*schema->asInt() <= 0) return std::unexpected(Err::invalid("schema"));
  // Must come before the test for a type, since a later schema need not have one. Only the schema
  // number and the type text are kept from such an item.
  if (*schema->asInt() >= 2) {
    return VaultItemPlaintext{VaultUnsupportedItem{
        *schema->asInt(), typeText ? std::optional<std::string>(*typeText) : std::nullopt}};
  }
  if (typeText == nullptr) return std::unexpected(Err::missing("type"));
  const std::string& t = *typeText;
  if (t == "otp") {
    auto item = VaultOTPItem::read(*value);
    if (!item) return std::unexpected(item.error());
    return VaultItemPlaintext{std::move(*item)};
  }
  if (t == "login") {
    auto item = PasswordsLoginItem::fromVaultJSON(*value);
    if (!item) return std::unexpected(item.error());
    return VaultItemPlaintext{std::move(*item)};
  }
  if (t == "tombstone") {
    auto item = VaultTombstone::fromJSON(*value);
    if (!item) return std::unexpected(item.error());
    return VaultItemPlaintext{std::move(*item)};
  }
  if (t == "device-label") return VaultItemPlaintext{VaultDeviceLabel{std::move(*value)}};
  if (t == "cloud.key") {
    const VaultJSON* v = value->member("v");
    // A Cloud key carries a version of its own inside schema 1. Above 1 it becomes an unsupported
    // item instead of an error; without an integer "v" it is left to CloudKey to judge.
    if (v != nullptr && v->asInt() && *v->asInt() > 1)
      return VaultItemPlaintext{VaultUnsupportedItem{1, std::string("cloud.key")}};
    auto key = CloudKey::fromVaultJSON(*value);
    if (!key) return std::unexpected(Err::invalid("cloud key"));
    return VaultItemPlaintext{std::move(*key)};
  }
  // An unknown type under schema 1 is a valid read, not a failure, so a caller can tell an item it
  // cannot handle from a damaged one.
  return VaultItemPlaintext{VaultUnsupportedItem{1, t}};
}

platform::Result<Bytes, VaultItemError> VaultItemPlaintext::encoded() const {
  Bytes out;
  // One overload per content type, each returning whether it wrote anything. A type added to the
  // content without an overload here does not compile.
  struct Writer {
    Bytes& out;
    bool operator()(const VaultOTPItem& v) { v.json().encode(out); return true; }
    bool operator()(const PasswordsLoginItem& v) { v.vaultJSON().encode(out); return true; }
    bool operator()(const VaultDeviceLabel& v) { v.object.encode(out); return true; }
    bool operator()(const CloudKey& v) { v.vaultJSON().encode(out); return true; }
    bool operator()(const VaultTombstone& v) { v.json.encode(out); return true; }
    // Such an item kept just its schema and type when it was read, so writing it out would lose
    // everything else it held.
    bool operator()(const VaultUnsupportedItem&) { return false; }
  };
  if (!std::visit(Writer{out}, content))
    return std::unexpected(Err::invalid("an item from a newer Halvo is never rewritten"));
  // The same limit that reading applies, so no item is handed out for storage that would later be
  // refused for its size.
  if (out.size() > maxBytes) return std::unexpected(Err::tooLarge(static_cast<std::int64_t>(out.size())));
  return out;
}

// Only codes and logins can be trashed; device names and Cloud keys are live for as long as they
// exist. An unsupported item has no state, because its content was never interpreted.
std::optional<VaultRowState> VaultItemPlaintext::rowState() const {
  if (const auto* o = otp()) return o->trashedAt ? VaultRowState::trashed : VaultRowState::live;
  if (const auto* l = login()) return l->trashedAt ? VaultRowState::trashed : VaultRowState::live;
  if (tombstone()) return VaultRowState::tombstone;
  if (unsupported()) return std::nullopt;
  return VaultRowState::live;
}

platform::Result<void, VaultItemError> VaultItemPlaintext::checkState(VaultRowState state) const {
  // Has to come first: an unsupported item's rowState is empty and equals no state, so the
  // comparison below would reject each one.
  if (unsupported()) return {};
  if (rowState() == state) return {};
  return std::unexpected(Err::stateMismatch(state, kindText()));
}

std::string VaultItemPlaintext::kindText() const {
  if (const auto* o = otp()) return o->trashedAt ? "a trashed code" : "a code";
  if (const auto* l = login()) return l->trashedAt ? "a trashed login" : "a login";
  if (deviceLabel()) return "a device name";
  if (std::holds_alternative<CloudKey>(content)) return "a Cloud key";
  if (tombstone()) return "a tombstone";
  // Every other content type has returned by now, so u is not null. A new type needs its own line
  // above this one, or the next line would dereference null. Schema 3 without a type reads "schema
  // 3 type none".
  const auto* u = unsupported();
  return "schema " + std::to_string(u->schema) + " type " + u->type.value_or("none");
}

}  // namespace halvo

// Covers the same parts as the identity's operator==. The secret goes through canonicalHash
// because it is compared by canonicallyEqual, and a plain byte hash could differ for texts that
// compare equal.
std::size_t std::hash<halvo::VaultOTPIdentity>::operator()(const halvo::VaultOTPIdentity& id) const noexcept {
  std::size_t h = halvo::platform::canonicalHash(id.secret);
  auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2); };
  mix(static_cast<std::size_t>(id.kind));
  mix(static_cast<std::size_t>(id.algorithm));
  mix(static_cast<std::size_t>(id.digits));
  // Adding one keeps an absent period, mixed in as 0, apart from a real period of 0; a period of
  // 30 goes in as 31.
  mix(id.period ? static_cast<std::size_t>(*id.period) + 1 : 0);
  return h;
}

// Extends the identity's hash with the two texts that VaultOTPRepeat also compares. Each step
// mixes into the result of the last, so issuer and account swapped will generally give another
// hash.
std::size_t std::hash<halvo::VaultOTPRepeat>::operator()(const halvo::VaultOTPRepeat& key) const noexcept {
  std::size_t h = std::hash<halvo::VaultOTPIdentity>()(key.identity);
  auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2); };
  mix(halvo::platform::canonicalHash(key.issuer));
  mix(halvo::platform::canonicalHash(key.account));
  return h;
}
