/*
 * Turns one stored login into JSON and back, compares two copies, and merges them without silently
 * dropping a password. Reading fills an item through readLogin(), which checks limits and sets
 * unknown members aside so that vaultJSON() can write them back. Each mergeable field has a slot
 * in clocks, and merge() picks values field by field from those stamps, then joins both histories.
 * The result goes through fitted(), which tidies the history and trims its oldest entries by the
 * size from encodedSize(). That count follows vaultJSON() member by member, so the two must change
 * together.
 */
#include "vault/PasswordsLoginItem.hpp"

#include <algorithm>

#include "platform/UnicodeText.hpp"
#include "vault/VaultBytes.hpp"
#include "vault/VaultItemPlaintext.hpp"
#include "vault/VaultMergeSupport.hpp"
#include "platform/Result.hpp"

namespace halvo {

namespace {

// Indexed by the value of PasswordsLoginField, so the order must be that of the enum. The texts
// are also the keys of the stored clock object: renaming one would make clocks already stored
// under the old text count as unknown.
constexpr std::array<std::string_view, passwordsLoginFieldCount> fieldTexts = {
    "title", "urls", "username", "password", "notes", "codeId", "sortKey", "trashedAt", "lastUsed", "conflict"};

// Keys listed here are not kept as unknown members. That is why schema and type stand in the list
// although readLogin() never looks them up: vaultJSON() writes both itself, and kept copies would
// appear twice. The keys history, createdAt and origin have no entry in fieldTexts, since they
// carry no clock.
constexpr std::array<std::string_view, 16> knownKeys = {
    "schema", "type",    "title",    "urls",     "username",  "password", "notes", "codeId",
    "history", "createdAt", "origin", "lastUsed", "sortKey", "trashedAt", "conflict", "clock"};
// Places in knownKeys.
enum LoginKey : std::size_t {
  // Counting starts at 2 because schema and type hold places 0 and 1. From there each name takes
  // the next place, so keyHistory is 8 and keyClock is 15.
  keyTitle = 2, keyUrls, keyUsername, keyPassword, keyNotes, keyCodeId, keyHistory, keyCreatedAt, keyOrigin,
  keyLastUsed, keySortKey, keyTrashedAt, keyConflict, keyClock
};
// Ties the first, one middle and the last place to the list. A name added to the enum alone before
// keyOrigin would move it from 10 to 11, and the build would stop.
static_assert(knownKeys[keyTitle] == "title" && knownKeys[keyOrigin] == "origin" && knownKeys[keyClock] == "clock");
constexpr vaultread::KeyIndex<16> loginKeys(knownKeys);
constexpr vaultread::KeyIndex<passwordsLoginFieldCount> fieldKeys(fieldTexts);

using Err = VaultItemError;

using vaultread::NullMember;
using vaultread::timeOf;

// A login takes null for an absent text.
template <class JSON>
platform::Result<void, Err> optionalText(const JSON* v, const char* key, std::size_t limit, std::string& into) {
  return vaultread::optionalText(v, key, limit, into, NullMember::absent);
}


}  // namespace

std::string_view toString(PasswordsLoginField field) { return fieldTexts[static_cast<std::size_t>(field)]; }

VaultJSON PasswordsLoginPast::json() const {
  VaultJSON::Object o;
  addMember(o, "password", VaultJSON::text(password));
  addMember(o, "replacedAt", VaultJSON::integer(replacedAt));
  // An absent device is written as null, and readLogin() turns null back into absent, so the entry
  // survives a round trip.
  addMember(o, "by", by ? VaultJSON::text(*by) : VaultJSON::null());
  for (const auto& m : unknown) o.push_back(m);
  return VaultJSON::object(std::move(o));
}

bool PasswordsLoginPast::historyOrder(const PasswordsLoginPast& a, const PasswordsLoginPast& b) {
  // The newest entry sorts first: replacedAt 2000 comes before 1000. fitted() depends on this, as
  // it trims from the back and so loses the oldest passwords first.
  if (a.replacedAt != b.replacedAt) return a.replacedAt > b.replacedAt;
  // Passwords equal by canonical equivalence are the same password here; only the order
  // between different ones is by bytes.
  if (!platform::canonicallyEqual(a.password, b.password)) return a.password < b.password;
  // An absent device counts as the empty one; the same text goes on to the encodings,
  // so the order stays a strict weak one.
  if (std::string_view ab = a.by ? *a.by : std::string_view(), bb = b.by ? *b.by : std::string_view(); ab != bb)
    return ab < bb;
  // The last tie-break covers the whole encoding, unknown members included, so entries that differ
  // only there still get the same order whichever copy they came from.
  return a.json().encoded() < b.json().encoded();
}

// Absent optional values are written as null rather than left out. A new member here also needs
// its place in knownKeys, encodedSize(), readLogin() and operator==, and one with a clock needs an
// enum value, a text, and cases in sameValue() and copyField().
VaultJSON PasswordsLoginItem::vaultJSON() const {
  VaultJSON::Object o;
  o.reserve(16 + unknownFields.size());
  addMember(o, "schema", VaultJSON::integer(1));
  addMember(o, "type", VaultJSON::text("login"));
  addMember(o, "title", VaultJSON::text(title));
  VaultJSON::Array list;
  for (const auto& u : urls) list.push_back(VaultJSON::text(u));
  addMember(o, "urls", VaultJSON::array(std::move(list)));
  addMember(o, "username", VaultJSON::text(username));
  addMember(o, "password", VaultJSON::text(password));
  addMember(o, "notes", VaultJSON::text(notes));
  addMember(o, "codeId", codeId ? VaultJSON::text(base64URLEncode(*codeId)) : VaultJSON::null());
  VaultJSON::Array past;
  for (const auto& h : history) past.push_back(h.json());
  addMember(o, "history", VaultJSON::array(std::move(past)));
  addMember(o, "createdAt", VaultJSON::integer(createdAt));
  addMember(o, "origin", origin);
  if (lastUsed) {
    addMember(o, "lastUsed", VaultJSON::object({{"at", VaultJSON::integer(lastUsed->at)},
                                                {"browser", VaultJSON::text(lastUsed->browser)}}));
  } else {
    addMember(o, "lastUsed", VaultJSON::null());
  }
  addMember(o, "sortKey", VaultJSON::text(sortKey));
  addMember(o, "trashedAt", trashedAt ? VaultJSON::integer(*trashedAt) : VaultJSON::null());
  if (conflict) {
    addMember(o, "conflict", VaultJSON::object({{"kept", conflict->kept.json()},
                                                {"saved", conflict->saved.json()},
                                                {"at", conflict->at.json()},
                                                {"other", VaultJSON::text(conflict->other)},
                                                {"swapped", VaultJSON::boolean(conflict->swapped)}}));
  } else {
    addMember(o, "conflict", VaultJSON::null());
  }
  VaultJSON::Object clock;
  // A field without a clock is left out of the object instead of being written as null, and
  // encodedSize() skips it in the same way.
  for (std::size_t i = 0; i < passwordsLoginFieldCount; ++i)
    if (clocks[i]) addMember(clock, std::string(fieldTexts[i]), clocks[i]->json());
  for (const auto& m : unknownClocks) clock.push_back(m);
  addMember(o, "clock", VaultJSON::object(std::move(clock)));
  for (const auto& m : unknownFields) o.push_back(m);
  return VaultJSON::object(std::move(o));
}

namespace {
// Counts an object's compact form member by member, as vaultJSON() writes it.
struct ObjectSize {
  // Starts at 2 for the braces, which is also the full size of an empty object.
  std::size_t bytes = 2;
  std::size_t members = 0;
  void add(std::string_view key, std::size_t valueBytes) {
    // Every member but the first pays one byte for the comma before it, and each pays one for the
    // colon. For {"schema":1} that is 2 for the braces, 8 for the quoted key, 1 for the colon and
    // 1 for the digit: 12 bytes.
    bytes += (members++ == 0 ? 0 : 1) + VaultJSON::encodedTextSize(key) + 1 + valueBytes;
  }
  void addAll(const VaultJSON::Object& object) {
    for (const auto& [key, value] : object) add(key, value.encodedSize());
  }
};

// The 4 is the fixed punctuation around the three parts, so this must stay in step with what the
// stamp's json() writes.
std::size_t stampSize(const VaultHLCStamp& stamp) {
  return 4 + VaultJSON::encodedIntegerSize(stamp.wall) + VaultJSON::encodedIntegerSize(stamp.logical) +
         VaultJSON::encodedTextSize(std::string_view(stamp.device));
}

// The counterpart of PasswordsLoginPast::json(): the same members, with 4 bytes for the null of an
// absent device.
std::size_t pastSize(const PasswordsLoginPast& past) {
  ObjectSize o;
  o.add("password", VaultJSON::encodedTextSize(past.password));
  o.add("replacedAt", VaultJSON::encodedIntegerSize(past.replacedAt));
  o.add("by", past.by ? VaultJSON::encodedTextSize(*past.by) : 4);
  o.addAll(past.unknown);
  return o.bytes;
}
}  // namespace

std::size_t PasswordsLoginItem::encodedSize() const {
  ObjectSize o;
  // The second argument is a length, not a value: the schema number 1 takes one digit. A number
  // such as 10 would need 2 here.
  o.add("schema", 1);
  o.add("type", VaultJSON::encodedTextSize("login"));
  o.add("title", VaultJSON::encodedTextSize(title));
  // Two brackets and a comma between neighbours, so three addresses cost 2 + 2 bytes besides their
  // texts. The test for an empty list matters because size() is unsigned: 0 - 1 would wrap around
  // and the sum would come out as 1 instead of 2.
  std::size_t list = 2 + (urls.empty() ? 0 : urls.size() - 1);
  for (const auto& u : urls) list += VaultJSON::encodedTextSize(u);
  o.add("urls", list);
  o.add("username", VaultJSON::encodedTextSize(username));
  o.add("password", VaultJSON::encodedTextSize(password));
  o.add("notes", VaultJSON::encodedTextSize(notes));
  o.add("codeId", codeId ? VaultJSON::encodedTextSize(base64URLEncode(*codeId)) : 4);
  std::size_t past = 2 + (history.empty() ? 0 : history.size() - 1);
  for (const auto& h : history) past += pastSize(h);
  o.add("history", past);
  o.add("createdAt", VaultJSON::encodedIntegerSize(createdAt));
  o.add("origin", origin.encodedSize());
  if (lastUsed) {
    ObjectSize use;
    use.add("at", VaultJSON::encodedIntegerSize(lastUsed->at));
    use.add("browser", VaultJSON::encodedTextSize(lastUsed->browser));
    o.add("lastUsed", use.bytes);
  } else {
    o.add("lastUsed", 4);
  }
  o.add("sortKey", VaultJSON::encodedTextSize(sortKey));
  o.add("trashedAt", trashedAt ? VaultJSON::encodedIntegerSize(*trashedAt) : 4);
  if (conflict) {
    ObjectSize c;
    c.add("kept", stampSize(conflict->kept));
    c.add("saved", stampSize(conflict->saved));
    c.add("at", stampSize(conflict->at));
    c.add("other", VaultJSON::encodedTextSize(conflict->other));
    // The lengths of true and false.
    c.add("swapped", conflict->swapped ? 4 : 5);
    o.add("conflict", c.bytes);
  } else {
    o.add("conflict", 4);
  }
  ObjectSize clock;
  for (std::size_t i = 0; i < passwordsLoginFieldCount; ++i)
    if (clocks[i]) clock.add(fieldTexts[i], stampSize(*clocks[i]));
  clock.addAll(unknownClocks);
  o.add("clock", clock.bytes);
  o.addAll(unknownFields);
  return o.bytes;
}

namespace {
// Written once for the parsed value and for the flat view, so both read a login alike.
template <class JSON>
platform::Result<void, VaultItemError> readLogin(const JSON& object, PasswordsLoginItem& item) {
  const vaultread::KnownMembers<JSON, 16> members(object, loginKeys);
  const JSON* password = members[keyPassword];
  // Only password, createdAt and origin must be there. Addresses, code id, history, last use and
  // conflict may be missing or null, which leaves the item's default in place. The first failure
  // returns at once, with whatever was read before it still in the item.
  if (password == nullptr) return std::unexpected(Err::missing("password"));
  if (password->asString() == nullptr || password->asString()->size() > kMaxLoginPasswordBytes)
    return std::unexpected(Err::invalid("password"));
  item.password.assign(password->asString()->data(), password->asString()->size());

  const JSON* created = members[keyCreatedAt];
  if (created == nullptr) return std::unexpected(Err::missing("createdAt"));
  auto createdAt = timeOf(created);
  if (!createdAt) return std::unexpected(Err::invalid("createdAt"));
  item.createdAt = *createdAt;

  const JSON* origin = members[keyOrigin];
  // The order of the tests matters: origin is known to be an object before its members are asked
  // for, and via is known to exist before its text is. A missing origin is reported as invalid,
  // not as missing.
  if (origin == nullptr || origin->asObject() == nullptr || origin->member("via") == nullptr ||
      origin->member("via")->asString() == nullptr || !timeOf(origin->member("at")))
    return std::unexpected(Err::invalid("origin"));
  // The whole object is kept, not just via and at, so further members inside it are written back.
  // merge() also compares origins as a whole and refuses when they differ.
  item.origin = toVaultJSON(*origin);

  if (const JSON* urls = members[keyUrls]; urls != nullptr && !urls->isNull()) {
    const auto* list = urls->asArray();
    if (list == nullptr || list->size() > kMaxLoginURLCount) return std::unexpected(Err::invalid("urls"));
    item.urls.reserve(list->size());
    for (const auto& u : *list) {
      if (u.asString() == nullptr || u.asString()->size() > kMaxLoginURLBytes) return std::unexpected(Err::invalid("urls"));
      item.urls.emplace_back(u.asString()->data(), u.asString()->size());
    }
  }

  if (const JSON* code = members[keyCodeId]; code != nullptr && !code->isNull()) {
    std::optional<Bytes> id;
    // A value that is no text leaves id empty and so ends in the same error as text that does not
    // decode or does not give exactly 16 bytes.
    if (code->asString() != nullptr) id = base64URLDecode(*code->asString());
    if (!id || id->size() != 16) return std::unexpected(Err::invalid("codeId"));
    item.codeId = std::move(*id);
  }

  if (const JSON* history = members[keyHistory]; history != nullptr && !history->isNull()) {
    const auto* list = history->asArray();
    if (list == nullptr) return std::unexpected(Err::invalid("history"));
    // Entries are taken in their stored order, repeats included. Sorting and removing repeats is
    // left to normalisedHistory(), so reading a login does not change what it holds. One bad entry
    // rejects the whole login, not just itself.
    for (const auto& entry : *list) {
      const auto* pastMembers = entry.asObject();
      if (pastMembers == nullptr) return std::unexpected(Err::invalid("history"));
      const JSON* p = entry.member("password");
      if (p == nullptr || p->asString() == nullptr || p->asString()->size() > kMaxLoginPasswordBytes)
        return std::unexpected(Err::invalid("history"));
      auto replaced = timeOf(entry.member("replacedAt"));
      if (!replaced) return std::unexpected(Err::invalid("history"));
      PasswordsLoginPast past{std::string(*p->asString()), *replaced, std::nullopt, {}};
      if (const JSON* by = entry.member("by"); by != nullptr && !by->isNull()) {
        if (by->asString() == nullptr) return std::unexpected(Err::invalid("history"));
        past.by = std::string(*by->asString());
      }
      // Whatever else the entry holds is carried along, and json() appends it again after the
      // three known members.
      for (const auto& m : *pastMembers)
        if (m.first != "password" && m.first != "replacedAt" && m.first != "by") past.unknown.push_back(toVaultMember(m));
      item.history.push_back(std::move(past));
    }
  }

  if (const JSON* used = members[keyLastUsed]; used != nullptr && !used->isNull()) {
    auto at = timeOf(used->member("at"));
    const JSON* browser = used->member("browser");
    if (used->asObject() == nullptr || !at || browser == nullptr || browser->asString() == nullptr ||
        browser->asString()->size() > kMaxLoginBrowserBytes)
      return std::unexpected(Err::invalid("lastUsed"));
    item.lastUsed = PasswordsLoginUse{*at, std::string(*browser->asString())};
  }

  if (auto read = vaultread::sortKey(members[keySortKey], kMaxSortKeyBytes, item.sortKey, NullMember::absent); !read)
    return read;
  if (auto read = vaultread::trashedAt(members[keyTrashedAt], item.trashedAt); !read) return read;

  if (const JSON* c = members[keyConflict]; c != nullptr && !c->isNull()) {
    auto stamp = [c](const char* key) -> std::optional<VaultHLCStamp> {
      const JSON* v = c->member(key);
      return v ? VaultHLCStamp::fromJSON(*v) : std::nullopt;
    };
    auto kept = stamp("kept"), saved = stamp("saved"), at = stamp("at");
    const JSON* other = c->member("other");
    const JSON* swapped = c->member("swapped");
    if (c->asObject() == nullptr || !kept || !saved || !at || other == nullptr || other->asString() == nullptr ||
        other->asString()->size() > kMaxLoginPasswordBytes || swapped == nullptr || !swapped->asBool())
      return std::unexpected(Err::invalid("conflict"));
    item.conflict = PasswordsLoginConflict{*kept, *saved, *at, std::string(*other->asString()), *swapped->asBool()};
  }

  // Clocks whose key is not in fieldKeys go to unknownClocks, and merge() hands them on together
  // with the unknown fields they may belong to.
  if (auto read = vaultread::readFieldClocks<PasswordsLoginField>(members[keyClock], fieldKeys, item.clocks,
                                                                  item.unknownClocks);
      !read)
    return read;

  if (auto read = optionalText(members[keyTitle], "title", kMaxLoginTitleBytes, item.title); !read) return read;
  if (auto read = optionalText(members[keyUsername], "username", kMaxLoginUsernameBytes, item.username); !read) return read;
  if (auto read = optionalText(members[keyNotes], "notes", kMaxLoginNotesBytes, item.notes); !read) return read;

  vaultread::keepUnknownMembers(object, members, knownKeys, item.unknownFields);
  return {};
}

template <class JSON>
platform::Result<PasswordsLoginItem, VaultItemError> readLoginItem(const JSON& object) {
  return vaultread::readWhole<PasswordsLoginItem>(object, readLogin<JSON>);
}
}  // namespace

platform::Result<PasswordsLoginItem, VaultItemError> PasswordsLoginItem::fromVaultJSON(const VaultJSON& object) {
  return readLoginItem(object);
}
platform::Result<PasswordsLoginItem, VaultItemError> PasswordsLoginItem::fromVaultJSON(const VaultJSONView::Node& object) {
  return readLoginItem(object);
}
// Needs a freshly made item: addresses and history entries are appended, and absent members do not
// reset what is already there. After an error the item may be half filled and must be dropped.
platform::Result<void, VaultItemError> PasswordsLoginItem::readInto(const VaultJSONView::Node& object,
                                                                 PasswordsLoginItem& into) {
  return readLogin(object, into);
}

// Texts count as equal when Unicode treats them as the same. An é stored as U+00E9 matches an e
// followed by the accent U+0301, although their bytes differ.
static bool sameText(const std::string& a, const std::string& b) { return platform::canonicallyEqual(a, b); }

static bool sameStamp(const VaultHLCStamp& a, const VaultHLCStamp& b) {
  return a.wall == b.wall && a.logical == b.logical && platform::canonicallyEqual(a.device, b.device);
}

// Order counts: the same members in another sequence are not equal.
static bool sameMembers(const VaultJSON::Object& a, const VaultJSON::Object& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!sameText(a[i].first, b[i].first) || !(a[i].second == b[i].second)) return false;
  return true;
}

bool operator==(const PasswordsLoginItem& a, const PasswordsLoginItem& b) {
  if (a.createdAt != b.createdAt || a.trashedAt != b.trashedAt || a.codeId != b.codeId) return false;
  if (!sameText(a.title, b.title) || !sameText(a.username, b.username) || !sameText(a.password, b.password) ||
      !sameText(a.notes, b.notes) || !sameText(a.sortKey, b.sortKey))
    return false;
  // The sizes must be compared first, because this form of std::equal takes no end for the second
  // list and would read past a shorter one.
  if (a.urls.size() != b.urls.size() || !std::equal(a.urls.begin(), a.urls.end(), b.urls.begin(), sameText))
    return false;
  if (a.history.size() != b.history.size()) return false;
  for (std::size_t i = 0; i < a.history.size(); ++i) {
    const auto &x = a.history[i], &y = b.history[i];
    if (!sameText(x.password, y.password) || x.replacedAt != y.replacedAt || x.by.has_value() != y.by.has_value() ||
        (x.by && !sameText(*x.by, *y.by)) || !sameMembers(x.unknown, y.unknown))
      return false;
  }
  if (!(a.origin == b.origin)) return false;
  if (a.lastUsed.has_value() != b.lastUsed.has_value() ||
      (a.lastUsed && (a.lastUsed->at != b.lastUsed->at || !sameText(a.lastUsed->browser, b.lastUsed->browser))))
    return false;
  if (a.conflict.has_value() != b.conflict.has_value()) return false;
  if (a.conflict && (!sameStamp(a.conflict->kept, b.conflict->kept) || !sameStamp(a.conflict->saved, b.conflict->saved) ||
                     !sameStamp(a.conflict->at, b.conflict->at) || !sameText(a.conflict->other, b.conflict->other) ||
                     a.conflict->swapped != b.conflict->swapped))
    return false;
  for (std::size_t i = 0; i < passwordsLoginFieldCount; ++i) {
    if (a.clocks[i].has_value() != b.clocks[i].has_value()) return false;
    if (a.clocks[i] && !sameStamp(*a.clocks[i], *b.clocks[i])) return false;
  }
  return sameMembers(a.unknownClocks, b.unknownClocks) && sameMembers(a.unknownFields, b.unknownFields);
}

// The set holds canonical forms, so a password has to go through canonicalForm() before it is
// looked up, as merge() does. A raw copy in another normal form would not be found.
std::set<std::string> PasswordsLoginItem::allPasswords() const {
  std::set<std::string> out{platform::canonicalForm(password)};
  for (const auto& h : history) out.insert(platform::canonicalForm(h.password));
  return out;
}

// Compares the value alone and leaves the clocks out. merge() uses it to report a held field only
// when holding it back made a difference.
bool PasswordsLoginItem::sameValue(PasswordsLoginField field, const PasswordsLoginItem& o) const {
  switch (field) {
    case PasswordsLoginField::title: return platform::canonicallyEqual(title, o.title);
    case PasswordsLoginField::urls:
      return urls.size() == o.urls.size() &&
             std::equal(urls.begin(), urls.end(), o.urls.begin(), [](auto& a, auto& b) { return platform::canonicallyEqual(a, b); });
    case PasswordsLoginField::username: return platform::canonicallyEqual(username, o.username);
    case PasswordsLoginField::password: return platform::canonicallyEqual(password, o.password);
    case PasswordsLoginField::notes: return platform::canonicallyEqual(notes, o.notes);
    case PasswordsLoginField::codeId: return codeId == o.codeId;
    case PasswordsLoginField::sortKey: return sortKey == o.sortKey;
    case PasswordsLoginField::trashedAt: return trashedAt == o.trashedAt;
    case PasswordsLoginField::lastUsed:
      // With one side absent, the two are equal only if the other is absent too. Past this line
      // both can be dereferenced.
      if (!lastUsed || !o.lastUsed) return lastUsed.has_value() == o.lastUsed.has_value();
      return lastUsed->at == o.lastUsed->at && platform::canonicallyEqual(lastUsed->browser, o.lastUsed->browser);
    case PasswordsLoginField::conflict: {
      if (!conflict || !o.conflict) return conflict.has_value() == o.conflict.has_value();
      auto sameStamp = [](const VaultHLCStamp& a, const VaultHLCStamp& b) {
        return a.wall == b.wall && a.logical == b.logical && platform::canonicallyEqual(a.device.str(), b.device.str());
      };
      const auto& a = *conflict;
      const auto& b = *o.conflict;
      return sameStamp(a.kept, b.kept) && sameStamp(a.saved, b.saved) && sameStamp(a.at, b.at) &&
             platform::canonicallyEqual(a.other, b.other) && a.swapped == b.swapped;
    }
  }
  return false;
}

void PasswordsLoginItem::copyField(PasswordsLoginField field, const PasswordsLoginItem& from) {
  switch (field) {
    case PasswordsLoginField::title: title = from.title; break;
    case PasswordsLoginField::urls: urls = from.urls; break;
    case PasswordsLoginField::username: username = from.username; break;
    case PasswordsLoginField::password: password = from.password; break;
    case PasswordsLoginField::notes: notes = from.notes; break;
    case PasswordsLoginField::codeId: codeId = from.codeId; break;
    case PasswordsLoginField::sortKey: sortKey = from.sortKey; break;
    case PasswordsLoginField::trashedAt: trashedAt = from.trashedAt; break;
    case PasswordsLoginField::lastUsed: lastUsed = from.lastUsed; break;
    case PasswordsLoginField::conflict: conflict = from.conflict; break;
  }
  // The stamp moves with the value, even when it is absent. A value left beside the other copy's
  // stamp would win or lose later merges on a time that is not its own. The history has no field
  // and is never copied here.
  clock(field) = from.clock(field);
}

std::vector<PasswordsLoginPast> PasswordsLoginItem::normalisedHistory(const std::vector<PasswordsLoginPast>& history,
                                                                      const std::string& current) {
  std::vector<PasswordsLoginPast> kept;
  for (const auto& entry : history) {
    // The current password does not belong in its own history, so going back to an old password
    // removes that entry.
    if (platform::canonicallyEqual(entry.password, current)) continue;
    auto it = std::find_if(kept.begin(), kept.end(),
                           [&](const auto& k) { return platform::canonicallyEqual(k.password, entry.password); });
    if (it == kept.end())
      kept.push_back(entry);
    else if (PasswordsLoginPast::historyOrder(entry, *it))
      *it = entry;
  }
  std::stable_sort(kept.begin(), kept.end(), PasswordsLoginPast::historyOrder);
  return kept;
}

PasswordsLoginItem::Fitted PasswordsLoginItem::fitted(std::int64_t keepingAtLeast) const {
  Fitted out{*this, false, 0};
  // Tidied before anything is counted, so repeats do not push out passwords that could have
  // stayed. The work is done on a copy, and this item keeps its history.
  out.item.history = normalisedHistory(history, password);
  // A negative request counts as zero. The cast to an unsigned type would otherwise turn -1 into a
  // huge floor and stop all trimming.
  std::size_t floor = static_cast<std::size_t>(std::max<std::int64_t>(keepingAtLeast, 0));
  out.bytes = static_cast<std::int64_t>(out.item.encodedSize());
  // Removes the oldest entry and counts again, but never goes below the floor. With 8 entries and
  // a floor of 5, at most 3 go, even if the item is still over maxBytes then.
  while (out.bytes > static_cast<std::int64_t>(VaultItemPlaintext::maxBytes) && out.item.history.size() > floor) {
    out.item.history.pop_back();
    out.bytes = static_cast<std::int64_t>(out.item.encodedSize());
  }
  out.fits = out.bytes <= 4095;
  return out;
}

namespace PasswordsHistory {

// The two copies do not play equal parts: second's stamps are tested against now and first's are
// not, and on equal stamps second's value stays. Swapping the arguments can change the result.
Outcome merge(const PasswordsLoginItem& first, const PasswordsLoginItem& second, std::int64_t now) {
  Outcome out;
  // createdAt and origin have no clocks, so nothing could decide between two values. A difference
  // refuses the merge before any field is touched.
  if (first.createdAt != second.createdAt) {
    out.kind = Outcome::Case::refusedFixedChange;
    out.field = "createdAt";
    return out;
  }
  if (!(first.origin == second.origin)) {
    out.kind = Outcome::Case::refusedFixedChange;
    out.field = "origin";
    return out;
  }
  // Starting from second means that only fields taken from first need copying.
  PasswordsLoginItem result = second;
  // Stands in for a missing clock, so a field never stamped loses to one with a later stamp.
  const VaultHLCStamp zero;
  std::optional<VaultHLCStamp> heldPasswordStamp;
  for (std::size_t i = 0; i < passwordsLoginFieldCount; ++i) {
    auto field = static_cast<PasswordsLoginField>(i);
    const VaultHLCStamp& f = first.clock(field) ? *first.clock(field) : zero;
    const VaultHLCStamp& s = second.clock(field) ? *second.clock(field) : zero;
    if (s < f) {
      result.copyField(field, first);
    } else if (f < s && isTooFarAhead(s, now)) {
      result.copyField(field, first);
      if (!first.sameValue(field, second)) {
        out.report.held.push_back(field);
        // Copied aside because result now carries first's password clock, while the history entry
        // for the held password needs second's stamp.
        if (field == PasswordsLoginField::password) heldPasswordStamp = s;
      }
    }
  }
  auto unknown = mergeUnknownMembers({first.unknownFields, first.unknownClocks},
                                     {second.unknownFields, second.unknownClocks}, now);
  result.unknownFields = std::move(unknown.fields);
  result.unknownClocks = std::move(unknown.clocks);

  // Repeats between the two histories are harmless here, since normalisedHistory() later reduces
  // them to one entry per password.
  std::vector<PasswordsLoginPast> combined = first.history;
  combined.insert(combined.end(), second.history.begin(), second.history.end());

  if (!platform::canonicallyEqual(first.password, second.password)) {
    // The winner is read from the merged password and not from the stamps, because a held password
    // loses in spite of its newer stamp.
    bool secondLoses = platform::canonicallyEqual(result.password, first.password);
    const PasswordsLoginItem& winner = secondLoses ? first : second;
    const PasswordsLoginItem& loser = secondLoses ? second : first;
    // If the winner's history already has the losing password, that side knew it and replaced it,
    // so this is an ordinary change. If second moved from a to b and lists a, nothing is added; if
    // it does not list a, both were set apart from each other and a must be saved.
    if (!winner.allPasswords().contains(platform::canonicalForm(loser.password))) {
      PasswordsLoginPast entry;
      entry.password = loser.password;
      if (heldPasswordStamp) {
        // The held stamp lies in the future, so its time is capped: with now at 1000 and a wall of
        // 9000 the entry gets 1000. Uncapped, it would sort ahead of real changes for a long time.
        // No conflict is recorded on this path; the field is already in the report's held list.
        entry.replacedAt = std::min(now, heldPasswordStamp->wall);
        if (!heldPasswordStamp->device.empty()) entry.by = heldPasswordStamp->device.str();
        combined.push_back(std::move(entry));
      } else {
        VaultHLCStamp stamp = result.clock(PasswordsLoginField::password).value_or(zero);
        entry.replacedAt = stamp.wall;
        if (!stamp.device.empty()) entry.by = stamp.device.str();
        combined.push_back(std::move(entry));
        VaultHLCStamp saved = loser.clock(PasswordsLoginField::password).value_or(zero);
        // kept and at both take the stamp of the winning password, saved takes that of the losing
        // one, and other holds the losing text itself.
        result.conflict = PasswordsLoginConflict{stamp, saved, stamp, loser.password, false};
        VaultHLCStamp latest = result.clock(PasswordsLoginField::conflict).value_or(zero);
        // Raises the conflict's clock to the latest of its old value and both password stamps: 5,
        // 20 and 10 give 20. Left at 5, a copy without a conflict but with a clock of 12 would
        // wipe the new record in a later merge.
        for (const auto* candidate : {&stamp, &saved})
          if (!(*candidate < latest)) latest = *candidate;
        result.clock(PasswordsLoginField::conflict) = latest;
        out.report.conflict = true;
      }
    }
  }
  result.history = combined;
  // Needed only for its length, as the count before trimming. fitted() tidies result.history by
  // itself.
  auto normalised = PasswordsLoginItem::normalisedHistory(combined, result.password);

  // The first try keeps at least five past passwords. Only if that does not fit may trimming go
  // down to none.
  auto fit = result.fitted(5);
  if (!fit.fits) fit = result.fitted(0);
  auto all = fit.item.allPasswords();
  // Trimming may have dropped the very password this merge had to save, so both current passwords
  // are looked up again. If either is gone the merge is refused instead of losing it.
  if (!fit.fits || !all.contains(platform::canonicalForm(first.password)) || !all.contains(platform::canonicalForm(second.password))) {
    out.kind = Outcome::Case::wouldNotFit;
    out.bytes = result.fitted(0).bytes;
    return out;
  }
  out.item = std::move(fit.item);
  // Counts only entries dropped for size; repeats removed by tidying are not included.
  out.report.trimmed = static_cast<std::int64_t>(normalised.size() - out.item.history.size());
  return out;
}

}  // namespace PasswordsHistory

}  // namespace halvo

namespace halvo {

void PasswordsLoginItem::changePassword(const std::string& to, const VaultHLCStamp& stamp, std::int64_t replacedAt) {
  // Setting the same password again, even in another normal form, changes nothing: no history
  // entry, no new stamp, and a recorded conflict stays open.
  if (platform::canonicallyEqual(to, password)) return;
  PasswordsLoginPast past;
  // The old password must be saved before password is overwritten below.
  past.password = password;
  past.replacedAt = replacedAt;
  if (!stamp.device.empty()) past.by = stamp.device.str();
  history.insert(history.begin(), std::move(past));
  password = to;
  clock(PasswordsLoginField::password) = stamp;
  if (conflict) {
    conflict.reset();
    // Clearing the conflict is a change like any other and needs the new stamp. With the old one,
    // a copy that still has the conflict could bring it back in the next merge.
    clock(PasswordsLoginField::conflict) = stamp;
  }
}

}  // namespace halvo
