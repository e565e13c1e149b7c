/*
 * Turns the Drop records into JSON text and back, and holds the small rules they share: the names
 * of enum cases, dates as seconds from 2001, a hue for a key, a kind for a file name. Writing goes
 * from dropJsonText through the to_json of each nested type to platform::jsonText. Reading goes
 * from dropFromJsonText to dropDecode, which picks a dropRecordsRead overload by type; nested
 * records come back into dropDecode through dropReadRecord. The first wrong field ends a read and
 * travels up as a DropTextError. A to_json and its reader must agree on every key and on which
 * keys may be left out. The only shared state is constant tables, so calls may come in any order.
 */
#include "drop/model/DropRecords.hpp"

#include "platform/EnumText.hpp"
#include "drop/model/DropJsonReads.hpp"
#include "platform/JsonText.hpp"
#include "platform/UnicodeText.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <nlohmann/json.hpp>
#include <type_traits>

namespace halvo {

using json = nlohmann::json;

namespace {

// Added when reading a date and subtracted when writing one; both directions must use the same
// value or stored dates shift.
constexpr std::int64_t kReferenceFromUnixMicros = 978'307'200LL * 1'000'000;  // 2001-01-01 in Unix time
// Dates further than this from 2001 (about 126 years) are kept at it.
constexpr double kDropDateMostSeconds = 4e9;

// Readers of one value a record holds; `key` names it in the words.
DropRead<DropDate> dropRecordsDateOf(const json& v, const char* key) {
  // Whole and fractional numbers both pass, so 0 reads as 2001-01-01 and 0.5 as half a second
  // later. A date written as text is refused.
  if (!v.is_number()) return dropReadRefuse({"'", key, "' is not a date"});
  return dropDateFromReferenceSeconds(v.get<double>());
}
// Has its own loop instead of dropReadList with dropReadText so that a bad item gets its own
// words: ["a", 5] under "words" says that 'words' holds a value that is not a string, not that
// 'words' itself is not one.
DropRead<std::vector<std::string>> dropRecordsTextsOf(const json& v, const char* key) {
  if (!v.is_array()) return dropReadRefuse({"'", key, "' is not a list"});
  std::vector<std::string> out;
  for (const json& item : v) {
    if (!item.is_string()) return dropReadRefuse({"'", key, "' holds a value that is not a string"});
    out.push_back(item.get<std::string>());
  }
  return out;
}
// One bad item fails the whole list. dropReadRecord ignores the key, so the words are those of the
// item's own wrong field, without the list's name or the item's position.
template <class T>
DropRead<std::vector<T>> dropRecordsListOf(const json& v, const char* key) {
  return dropReadList(v, key, dropReadRecord<T>);
}
// A case kept as its name; `what` names the type in the words.
template <class E>
DropRead<E> dropRecordsCase(const json& v, std::optional<E> (*parse)(std::string_view), const char* what) {
  // Checked first because get_ref throws on a value of another type.
  if (!v.is_string()) return dropReadRefuse({what, " is not a string"});
  // A reference into the parsed value, not a copy; it is used only while v is alive.
  const auto& name = v.get_ref<const std::string&>();
  auto value = parse(name);
  // A name this build does not know fails the read instead of falling back to some case, so the
  // record around it fails too.
  if (!value) return dropReadRefuse({"cannot initialize ", what, " from invalid value ", name});
  return *value;
}
// The key is ignored here: a bad status is reported under the type's name, as in "cannot
// initialize DropFriend.Status from invalid value blocked".
DropRead<DropFriend::Status> dropRecordsStatusOf(const json& v, const char*) {
  return dropRecordsCase(v, dropFriendStatusFromString, "DropFriend.Status");
}
DropRead<DropRequest::Via> dropRecordsViaOf(const json& v, const char*) {
  return dropRecordsCase(v, dropRequestViaFromString, "DropRequest.Via");
}

// A member that may be missing or null, `fallback` then.
template <class T>
DropRead<T> dropRecordsAtOr(const json& j, const char* key, T fallback, DropRead<T> (*read)(const json&, const char*)) {
  // Only a missing key or a null gives the fallback; a value of the wrong type still fails. For
  // "plan", null gives the default while 5 gives "'plan' is not a string". T is deduced from both
  // the fallback and the reader, so the fallback must have exactly the type the reader gives.
  auto value = dropReadOptionalAt(j, key, read);
  if (!value) return std::unexpected(std::move(value.error()));
  return std::move(*value).value_or(std::move(fallback));
}

// Indexed by the enum's number, so the order must follow DropHue. These names are also the stored
// form: renaming one makes texts that hold the old name unreadable. A hue added without a name
// here would be left with an empty one.
constexpr std::array<std::string_view, kDropHueCount> kHueNames = {
    "blue", "green", "orange", "pink", "indigo", "teal", "yellow", "purple", "mint", "red", "brown", "cyan", "gray"};
// In the order of DropFileKind, under the same rules as the hue names. The length counts too:
// allDropFileKinds runs over this array, so a kind without an entry here could not be read back.
constexpr std::array<std::string_view, 11> kKindNames = {"photo", "video",  "app", "installer", "script",  "pdf",
                                                          "keynote", "design", "zip", "text",      "document"};

}  // namespace

// Gives a negative number for dates before 2001. 2001-01-02 is 978,393,600 s in Unix time; less
// the offset that leaves 86,400,000,000 microseconds, written as 86400.
double dropReferenceSeconds(DropDate date) {
  // In whole microseconds from 2001: exact in a double for every date kept (see below),
  // so a date written and read back is the same date.
  auto micros = std::chrono::duration_cast<std::chrono::microseconds>(date.time_since_epoch()).count();
  // The subtraction is done in integers and the one division last, so only the final step can
  // round.
  return static_cast<double>(micros - kReferenceFromUnixMicros) / 1e6;
}

// Takes any double, so a damaged or absurd number still gives a usable date instead of a failure.
DropDate dropDateFromReferenceSeconds(double seconds) {
  // Must come before the clamp: std::clamp hands a NaN straight back, and llround has no defined
  // result for it. Such a value becomes 2001-01-01.
  if (!std::isfinite(seconds)) seconds = 0;
  // At the limit 4e9 s is 4e15 microseconds, about 4.98e15 with the offset added. Even counted in
  // nanoseconds that is 4.98e18, under the 9.22e18 a signed 64-bit number holds. A stored 5e9
  // therefore reads as the same date as 4e9.
  seconds = std::clamp(seconds, -kDropDateMostSeconds, kDropDateMostSeconds);
  // Rounded, not cut off: the product can land just below the whole microsecond it stands for, and
  // cutting would lose one on the way back.
  auto micros = static_cast<std::int64_t>(std::llround(seconds * 1e6)) + kReferenceFromUnixMicros;
  return DropDate(std::chrono::duration_cast<DropDate::duration>(std::chrono::microseconds(micros)));
}

// Copies, in the group's order. An id that belongs to no member gives the full list.
std::vector<DropPerson> DropGroup::membersExcept(std::string_view personID) const {
  std::vector<DropPerson> out;
  for (const auto& m : members)
    if (m.id != personID) out.push_back(m);
  return out;
}

// The tag is not padded: name "ana" with tag 7 gives "ana#7".
std::string DropHandle::description() const { return name + "#" + std::to_string(tag); }

std::string_view toString(DropHue hue) { return kHueNames[static_cast<std::size_t>(hue)]; }

// Compares against the names toString gives, so reading and writing share one table.
std::optional<DropHue> dropHueFromString(std::string_view raw) {
  return platform::enumFromText(raw, allDropHues(), [](DropHue h) { return toString(h); });
}

// Built once at first use, and the reference stays good for the rest of the run. The cast from 0
// upward relies on DropHue numbering its cases without gaps.
const std::vector<DropHue>& allDropHues() {
  static const std::vector<DropHue> all = [] {
    std::vector<DropHue> out;
    for (int i = 0; i < kDropHueCount; ++i) out.push_back(static_cast<DropHue>(i));
    return out;
  }();
  return all;
}

// The same key gives the same hue on every machine and in every run, since it depends on nothing
// but the key's bytes. The table leaves out gray, so no key ever gets it. Changing the table's
// order or length, or the hash, recolours existing keys.
DropHue dropHueForKey(std::string_view key) {
  static constexpr std::array<DropHue, 12> table = {DropHue::red,  DropHue::orange, DropHue::yellow, DropHue::green,
                                                    DropHue::mint, DropHue::teal,   DropHue::cyan,   DropHue::blue,
                                                    DropHue::indigo, DropHue::purple, DropHue::pink, DropHue::brown};
  // Without this an empty key would get whatever hue the hash's starting value happens to select.
  if (key.empty()) return DropHue::teal;
  // 64-bit FNV-1a: xor the byte in first, then multiply, with unsigned overflow wrapping as the
  // hash expects. The key "a" gives 0xaf63dc4c8601ec8c, which leaves 4 when divided by 12, so its
  // hue is mint.
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (char c : key) {
    // Whether char is signed differs between platforms. Without the cast a byte above 127 could be
    // widened with its sign and change the upper bits, giving another hue there.
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ULL;
  }
  return table[hash % 12];
}

// Any status other than friend_ is written as "pending", so a third case would need a name here
// before it could be stored.
std::string_view toString(DropFriend::Status status) { return status == DropFriend::Status::friend_ ? "friend" : "pending"; }
std::optional<DropFriend::Status> dropFriendStatusFromString(std::string_view raw) {
  return platform::enumFromText(raw, kAllDropFriendStatuses, [](DropFriend::Status s) { return toString(s); });
}

// As with the status, all but one case share the second name: whatever is not tag is written as
// "invite".
std::string_view toString(DropRequest::Via via) { return via == DropRequest::Via::tag ? "tag" : "invite"; }
std::optional<DropRequest::Via> dropRequestViaFromString(std::string_view raw) {
  return platform::enumFromText(raw, kAllDropRequestVias, [](DropRequest::Via v) { return toString(v); });
}

std::string_view toString(DropFileKind kind) { return kKindNames[static_cast<std::size_t>(kind)]; }
std::optional<DropFileKind> dropFileKindFromString(std::string_view raw) {
  return platform::enumFromText(raw, allDropFileKinds(), [](DropFileKind k) { return toString(k); });
}
const std::vector<DropFileKind>& allDropFileKinds() {
  static const std::vector<DropFileKind> all = [] {
    std::vector<DropFileKind> out;
    for (std::size_t i = 0; i < kKindNames.size(); ++i) out.push_back(static_cast<DropFileKind>(i));
    return out;
  }();
  return all;
}
// A kind not named here does not ask. A new kind for files that can run code must be added, or it
// would pass as an ordinary document does.
bool dropKindAsksFirst(DropFileKind kind) {
  return kind == DropFileKind::app || kind == DropFileKind::installer || kind == DropFileKind::script;
}

// Judges by the name alone, never by the contents. Only the last extension counts: "backup.tar.gz"
// is looked up as "gz" and gives zip. Entries in the table must be lower case, since the extension
// is lowered before it is compared.
DropFileKind DropFile::kindForName(std::string_view name) {
  struct Row {
    DropFileKind kind;
    std::vector<std::string_view> extensions;
  };
  // Linux launchers and packages count with the Mac ones: they ask before saving too.
  static const std::vector<Row> rows = {
      {DropFileKind::photo, {"jpg", "jpeg", "png", "heic", "heif", "gif", "tiff", "tif", "webp", "bmp", "raw", "dng"}},
      {DropFileKind::video, {"mov", "mp4", "m4v", "avi", "mkv", "webm"}},
      {DropFileKind::app, {"app", "desktop", "appimage"}},
      {DropFileKind::installer, {"pkg", "mpkg", "dmg", "deb", "rpm", "flatpak", "flatpakref", "snap", "run"}},
      {DropFileKind::script, {"sh", "command", "zsh", "bash", "py", "rb", "pl", "applescript", "scpt", "workflow", "tool"}},
      {DropFileKind::pdf, {"pdf"}},
      {DropFileKind::keynote, {"key", "ppt", "pptx"}},
      {DropFileKind::design, {"fig", "sketch", "psd", "ai"}},
      {DropFileKind::zip, {"zip", "tar", "gz", "tgz", "rar", "7z", "xz"}},
      {DropFileKind::text, {"txt", "md", "rtf", "csv", "json"}},
  };
  // A bundle may be named as a folder, "Tool.app/". Unless the slash goes first, the part after it
  // would be empty and the app would count as a document, which does not ask. The size check
  // leaves a lone "/" in place; its last part is then empty and gives document.
  std::string_view last = name;
  while (last.size() > 1 && last.back() == '/') last.remove_suffix(1);
  // Folders are dropped before the dot is sought: in "v1.2/readme" the dot belongs to the folder
  // and must not produce an extension.
  if (auto slash = last.rfind('/'); slash != std::string_view::npos) last = last.substr(slash + 1);
  auto dot = last.rfind('.');
  // A leading dot alone (".profile") is a hidden name, not an extension.
  if (dot == std::string_view::npos || dot == 0) return DropFileKind::document;
  // A name ending in a dot gives an empty extension, which matches no row and ends as document.
  std::string extension(last.substr(dot + 1));
  extension = platform::lowercased(extension);
  for (const Row& row : rows)
    for (std::string_view candidate : row.extensions)
      if (candidate == extension) return row.kind;
  return DropFileKind::document;
}

std::string_view toString(DropCapability capability) {
  // No default case, so compilers that check switches over enums can point out a missing one. The
  // return below serves only a value outside the named cases.
  switch (capability) {
    case DropCapability::friends: return "friends";
    case DropCapability::links: return "links";
    case DropCapability::groups: return "groups";
  }
  return "friends";
}
std::optional<DropCapability> dropCapabilityFromString(std::string_view raw) {
  return platform::enumFromText(raw, kAllDropCapabilities, [](DropCapability c) { return toString(c); });
}

std::string_view toString(DropStep::State state) {
  switch (state) {
    case DropStep::State::done: return "done";
    case DropStep::State::now: return "now";
    case DropStep::State::todo: return "todo";
  }
  return "todo";
}

std::optional<DropStep::State> dropStepStateFromString(std::string_view raw) {
  // A state added to the enum has to be added to this list as well, or its name will not be read
  // back.
  static constexpr DropStep::State all[] = {DropStep::State::done, DropStep::State::now, DropStep::State::todo};
  return platform::enumFromText(raw, all, [](DropStep::State s) { return toString(s); });
}

// JSON forms.

void to_json(json& j, const DropHandle& v) { j = {{"name", v.name}, {"tag", v.tag}}; }
// nlohmann finds these overloads by the value's type when a record holds one. Without them an enum
// would be written as its number, which the readers refuse since they take names only.
void to_json(json& j, const DropHue& v) { j = std::string(toString(v)); }
void to_json(json& j, const DropFileKind& v) { j = std::string(toString(v)); }
void to_json(json& j, const DropCapability& v) { j = std::string(toString(v)); }
void to_json(json& j, const DropMac& v) { j = {{"name", v.name}, {"receives", v.receives}, {"isThisMac", v.isThisMac}}; }

void to_json(json& j, const DropPerson& v) {
  j = {{"id", v.id}, {"handle", v.handle}, {"hue", v.hue}};
  // An absent optional leaves its key out altogether instead of writing null; the readers treat
  // both as none. The other records do the same.
  if (v.accountMade) j["accountMade"] = dropReferenceSeconds(*v.accountMade);
}

void to_json(json& j, const DropMe& v) {
  j = {{"id", v.id}, {"handle", v.handle}, {"hue", v.hue}, {"macs", v.macs}, {"emailConfirmed", v.emailConfirmed}};
  if (v.inviteLink) j["inviteLink"] = *v.inviteLink;
}

void to_json(json& j, const DropFriend& v) {
  // The status goes through toString here because it has no to_json of its own, unlike the hue
  // beside it.
  j = {{"id", v.id},     {"handle", v.handle},         {"hue", v.hue},
       {"macs", v.macs}, {"status", toString(v.status)}, {"alwaysSave", v.alwaysSave}};
  if (v.since) j["since"] = dropReferenceSeconds(*v.since);
  if (v.tooOldVersion) j["tooOldVersion"] = *v.tooOldVersion;
  if (v.words) j["words"] = *v.words;
}

void to_json(json& j, const DropGroup& v) {
  j = {{"id", v.id}, {"name", v.name}, {"hue", v.hue}, {"ownerID", v.ownerID}, {"members", v.members}};
}

void to_json(json& j, const DropRequest& v) {
  j = {{"id", v.id},
       {"from", v.from},
       {"sentAt", dropReferenceSeconds(v.sentAt)},
       {"via", toString(v.via)},
       {"mutual", v.mutual},
       {"mutualCount", v.mutualCount},
       {"newAccount", v.newAccount}};
  if (v.lookalikeOf) j["lookalikeOf"] = *v.lookalikeOf;
  if (v.words) j["words"] = *v.words;
}

void to_json(json& j, const DropGroupInvite& v) { j = {{"id", v.id}, {"group", v.group}, {"from", v.from}}; }

void to_json(json& j, const DropRecipient& v) {
  // The case is the key and the id sits one level down: a friend with id "abc" becomes
  // {"friend":{"_0":"abc"}}. The reader insists on exactly one key, so nothing may be added beside
  // it.
  j = {{v.kind == DropRecipient::Case::friend_ ? "friend" : "group", {{"_0", v.id}}}};
}

void to_json(json& j, const DropFile& v) { j = {{"name", v.name}, {"bytes", v.bytes}, {"kind", v.kind}}; }

void to_json(json& j, const DropReceipts& v) {
  j = {{"people", v.people}, {"delivered", v.delivered}, {"saved", v.saved}, {"dismissed", v.dismissed}};
  if (v.lastSavedAt) j["lastSavedAt"] = dropReferenceSeconds(*v.lastSavedAt);
}

void to_json(json& j, const DropCapabilities& v) { j = {{"friends", v.friends}, {"links", v.links}, {"groups", v.groups}}; }

void to_json(json& j, const DropLimits& v) {
  j = {{"bytesPerFile", v.bytesPerFile}, {"monthBytesMax", v.monthBytesMax}, {"monthBytesUsed", v.monthBytesUsed},
       {"liveBytesMax", v.liveBytesMax}, {"keptDays", v.keptDays},           {"linkHours", v.linkHours},
       {"minimumVersion", v.minimumVersion}, {"cloudBytesPerFile", v.cloudBytesPerFile}, {"plan", v.plan},
       {"planConfirmed", v.planConfirmed}, {"linkLongestHours", v.linkLongestHours}};
  if (v.monthResetsAt) j["monthResetsAt"] = dropReferenceSeconds(*v.monthResetsAt);
}

void to_json(json& j, const DropSettings& v) { j = {{"tellMeWhenSaved", v.tellMeWhenSaved}}; }

namespace {

// One reader a record, found by its type; each takes the fields in the order of the
// record, so the words are those of the first wrong one.

DropRead<DropHandle> dropRecordsRead(const json& j, std::type_identity<DropHandle>) {
  // The pattern of all the object readers: && keeps later fields from being read at all after a
  // failure. {"name":5} gives "'name' is not a string" and the missing tag is never mentioned;
  // {"name":"ana"} gives "key 'tag' not found". Keys the reader does not ask for are ignored.
  DropHandle v;
  DropReadFields take;
  if (take(v.name, dropReadAt(j, "name", dropReadText)) && take(v.tag, dropReadAt(j, "tag", dropReadInteger)))
    return v;
  return take.failure();
}

DropRead<DropHue> dropRecordsRead(const json& j, std::type_identity<DropHue>) {
  // The value is a bare string, not an object with fields, so no DropReadFields is needed.
  return dropRecordsCase(j, dropHueFromString, "DropHue");
}
DropRead<DropFileKind> dropRecordsRead(const json& j, std::type_identity<DropFileKind>) {
  return dropRecordsCase(j, dropFileKindFromString, "DropFileKind");
}
DropRead<DropCapability> dropRecordsRead(const json& j, std::type_identity<DropCapability>) {
  return dropRecordsCase(j, dropCapabilityFromString, "DropCapability");
}

DropRead<DropMac> dropRecordsRead(const json& j, std::type_identity<DropMac>) {
  DropMac v;
  DropReadFields take;
  if (take(v.name, dropReadAt(j, "name", dropReadText)) &&
      take(v.receives, dropReadAt(j, "receives", dropReadFlag)) &&
      take(v.isThisMac, dropReadAt(j, "isThisMac", dropReadFlag)))
    return v;
  return take.failure();
}

DropRead<DropPerson> dropRecordsRead(const json& j, std::type_identity<DropPerson>) {
  DropPerson v;
  DropReadFields take;
  if (take(v.id, dropReadAt(j, "id", dropReadText)) &&
      take(v.handle, dropReadAt(j, "handle", dropReadRecord<DropHandle>)) &&
      take(v.hue, dropReadAt(j, "hue", dropReadRecord<DropHue>)) &&
      take(v.accountMade, dropReadOptionalAt(j, "accountMade", dropRecordsDateOf)))
    return v;
  return take.failure();
}

DropRead<DropMe> dropRecordsRead(const json& j, std::type_identity<DropMe>) {
  DropMe v;
  DropReadFields take;
  if (take(v.id, dropReadAt(j, "id", dropReadText)) &&
      take(v.handle, dropReadAt(j, "handle", dropReadRecord<DropHandle>)) &&
      take(v.hue, dropReadAt(j, "hue", dropReadRecord<DropHue>)) &&
      take(v.macs, dropReadAt(j, "macs", dropRecordsListOf<DropMac>)) &&
      take(v.inviteLink, dropReadOptionalAt(j, "inviteLink", dropReadText)) &&
      take(v.emailConfirmed, dropReadAt(j, "emailConfirmed", dropReadFlag)))
    return v;
  return take.failure();
}

DropRead<DropFriend> dropRecordsRead(const json& j, std::type_identity<DropFriend>) {
  // A missing "since", "tooOldVersion" or "words" leaves the field none, but an empty "words" list
  // reads as a list with nothing in it, and the two stay distinct when written again.
  DropFriend v;
  DropReadFields take;
  if (take(v.id, dropReadAt(j, "id", dropReadText)) &&
      take(v.handle, dropReadAt(j, "handle", dropReadRecord<DropHandle>)) &&
      take(v.hue, dropReadAt(j, "hue", dropReadRecord<DropHue>)) &&
      take(v.status, dropReadAt(j, "status", dropRecordsStatusOf)) &&
      take(v.since, dropReadOptionalAt(j, "since", dropRecordsDateOf)) &&
      take(v.macs, dropReadAt(j, "macs", dropRecordsListOf<DropMac>)) &&
      take(v.alwaysSave, dropReadAt(j, "alwaysSave", dropReadFlag)) &&
      take(v.tooOldVersion, dropReadOptionalAt(j, "tooOldVersion", dropReadText)) &&
      take(v.words, dropReadOptionalAt(j, "words", dropRecordsTextsOf)))
    return v;
  return take.failure();
}

DropRead<DropGroup> dropRecordsRead(const json& j, std::type_identity<DropGroup>) {
  DropGroup v;
  DropReadFields take;
  if (take(v.id, dropReadAt(j, "id", dropReadText)) && take(v.name, dropReadAt(j, "name", dropReadText)) &&
      take(v.hue, dropReadAt(j, "hue", dropReadRecord<DropHue>)) &&
      take(v.ownerID, dropReadAt(j, "ownerID", dropReadText)) &&
      take(v.members, dropReadAt(j, "members", dropRecordsListOf<DropPerson>)))
    return v;
  return take.failure();
}

DropRead<DropRequest> dropRecordsRead(const json& j, std::type_identity<DropRequest>) {
  // Failures inside nested records carry no path: a bad name in the sender's handle and one in a
  // mutual handle both read "'name' is not a string".
  DropRequest v;
  DropReadFields take;
  if (take(v.id, dropReadAt(j, "id", dropReadText)) &&
      take(v.from, dropReadAt(j, "from", dropReadRecord<DropPerson>)) &&
      take(v.sentAt, dropReadAt(j, "sentAt", dropRecordsDateOf)) &&
      take(v.via, dropReadAt(j, "via", dropRecordsViaOf)) &&
      take(v.mutual, dropReadAt(j, "mutual", dropRecordsListOf<DropHandle>)) &&
      take(v.mutualCount, dropReadAt(j, "mutualCount", dropReadInteger)) &&
      take(v.newAccount, dropReadAt(j, "newAccount", dropReadFlag)) &&
      take(v.lookalikeOf, dropReadOptionalAt(j, "lookalikeOf", dropReadRecord<DropHandle>)) &&
      take(v.words, dropReadOptionalAt(j, "words", dropRecordsTextsOf)))
    return v;
  return take.failure();
}

DropRead<DropGroupInvite> dropRecordsRead(const json& j, std::type_identity<DropGroupInvite>) {
  DropGroupInvite v;
  DropReadFields take;
  if (take(v.id, dropReadAt(j, "id", dropReadText)) &&
      take(v.group, dropReadAt(j, "group", dropReadRecord<DropGroup>)) &&
      take(v.from, dropReadAt(j, "from", dropReadRecord<DropPerson>)))
    return v;
  return take.failure();
}

// One key, the case's name, holding {"_0": id}.
DropRead<DropRecipient> dropRecordsRead(const json& j, std::type_identity<DropRecipient>) {
  if (!j.is_object()) return dropReadRefuse({"expected an object"});
  // Also what makes begin() usable below: an empty object has no first entry to take a key from.
  if (j.size() != 1) return dropReadRefuse({"Invalid number of keys found, expected one."});
  auto it = j.begin();
  DropRecipient v;
  if (it.key() == "friend")
    v.kind = DropRecipient::Case::friend_;
  else if (it.key() == "group")
    v.kind = DropRecipient::Case::group;
  else
    return dropReadRefuse({"no case named '", it.key(), "'"});
  DropReadFields take;
  // The inner value is checked by dropReadAt, so {"friend":"abc"} fails with "expected an object".
  if (take(v.id, dropReadAt(it.value(), "_0", dropReadText))) return v;
  return take.failure();
}

DropRead<DropFile> dropRecordsRead(const json& j, std::type_identity<DropFile>) {
  DropFile v;
  DropReadFields take;
  if (take(v.name, dropReadAt(j, "name", dropReadText)) &&
      take(v.bytes, dropReadAt(j, "bytes", dropReadInteger)) &&
      take(v.kind, dropReadAt(j, "kind", dropReadRecord<DropFileKind>)))
    return v;
  return take.failure();
}

DropRead<DropReceipts> dropRecordsRead(const json& j, std::type_identity<DropReceipts>) {
  DropReceipts v;
  DropReadFields take;
  if (take(v.people, dropReadAt(j, "people", dropReadInteger)) &&
      take(v.delivered, dropReadAt(j, "delivered", dropReadInteger)) &&
      take(v.saved, dropReadAt(j, "saved", dropReadInteger)) &&
      take(v.dismissed, dropReadAt(j, "dismissed", dropReadInteger)) &&
      take(v.lastSavedAt, dropReadOptionalAt(j, "lastSavedAt", dropRecordsDateOf)))
    return v;
  return take.failure();
}

DropRead<DropCapabilities> dropRecordsRead(const json& j, std::type_identity<DropCapabilities>) {
  DropCapabilities v;
  DropReadFields take;
  if (take(v.friends, dropReadAt(j, "friends", dropReadFlag)) &&
      take(v.links, dropReadAt(j, "links", dropReadFlag)) &&
      take(v.groups, dropReadAt(j, "groups", dropReadFlag)))
    return v;
  return take.failure();
}

DropRead<DropLimits> dropRecordsRead(const json& j, std::type_identity<DropLimits>) {
  DropLimits v;
  // Kept later than the rest: absent in older forms, the defaults then.
  const DropLimits defaults;
  // The last four fields go through dropRecordsAtOr. A field added later needs the same treatment,
  // or an optional one, or texts written before it existed would stop being read.
  DropReadFields take;
  if (take(v.bytesPerFile, dropReadAt(j, "bytesPerFile", dropReadInteger)) &&
      take(v.monthBytesMax, dropReadAt(j, "monthBytesMax", dropReadInteger)) &&
      take(v.monthBytesUsed, dropReadAt(j, "monthBytesUsed", dropReadInteger)) &&
      take(v.monthResetsAt, dropReadOptionalAt(j, "monthResetsAt", dropRecordsDateOf)) &&
      take(v.liveBytesMax, dropReadAt(j, "liveBytesMax", dropReadInteger)) &&
      take(v.keptDays, dropReadAt(j, "keptDays", dropReadInteger)) &&
      take(v.linkHours, dropReadAt(j, "linkHours", dropReadInteger)) &&
      take(v.minimumVersion, dropReadAt(j, "minimumVersion", dropReadText)) &&
      take(v.cloudBytesPerFile, dropRecordsAtOr(j, "cloudBytesPerFile", defaults.cloudBytesPerFile, dropReadInteger)) &&
      take(v.plan, dropRecordsAtOr(j, "plan", defaults.plan, dropReadText)) &&
      take(v.planConfirmed, dropRecordsAtOr(j, "planConfirmed", defaults.planConfirmed, dropReadFlag)) &&
      take(v.linkLongestHours, dropRecordsAtOr(j, "linkLongestHours", defaults.linkLongestHours, dropReadInteger)))
    return v;
  return take.failure();
}

DropRead<DropSettings> dropRecordsRead(const json& j, std::type_identity<DropSettings>) {
  DropSettings v;
  DropReadFields take;
  if (take(v.tellMeWhenSaved, dropReadAt(j, "tellMeWhenSaved", dropReadFlag))) return v;
  return take.failure();
}

}  // namespace

template <class T>
platform::Result<T, DropTextError> dropDecode(const json& j) {
  // The empty type_identity only selects the overload at compile time; a type without a reader
  // does not compile.
  return dropRecordsRead(j, std::type_identity<T>{});
}

template <class T>
std::string dropJsonText(const T& value) {
  // json(value) builds the whole tree through the to_json overloads, nested records included,
  // before any text is made.
  return platform::jsonText(json(value));
}

template <class T>
platform::Result<T, DropTextError> dropFromJsonText(std::string_view text) {
  // The false turns parse exceptions off: damaged text comes back as a discarded value. "{"
  // therefore fails as notJSON with no words, while "[]" read as a DropHandle parses and fails as
  // wrongField with "expected an object".
  json parsed = json::parse(text, nullptr, false);
  if (parsed.is_discarded()) return std::unexpected(DropTextError{DropTextError::Kind::notJSON, {}});
  return dropDecode<T>(parsed);
}

// The three templates have their bodies only in this source, so other sources can link only
// against the types instantiated here. A new record needs its to_json, its reader and a line in
// this list.
#define HALVO_DROP_JSON(T)                                                         \
  template platform::Result<T, DropTextError> dropDecode<T>(const nlohmann::json&); \
  template std::string dropJsonText<T>(const T&);                                  \
  template platform::Result<T, DropTextError> dropFromJsonText<T>(std::string_view);
HALVO_DROP_JSON(DropHandle)
HALVO_DROP_JSON(DropHue)
HALVO_DROP_JSON(DropMac)
HALVO_DROP_JSON(DropPerson)
HALVO_DROP_JSON(DropMe)
HALVO_DROP_JSON(DropFriend)
HALVO_DROP_JSON(DropGroup)
HALVO_DROP_JSON(DropRequest)
HALVO_DROP_JSON(DropGroupInvite)
HALVO_DROP_JSON(DropRecipient)
HALVO_DROP_JSON(DropFile)
HALVO_DROP_JSON(DropFileKind)
HALVO_DROP_JSON(DropReceipts)
HALVO_DROP_JSON(DropCapability)
HALVO_DROP_JSON(DropCapabilities)
HALVO_DROP_JSON(DropLimits)
HALVO_DROP_JSON(DropSettings)
#undef HALVO_DROP_JSON

}  // namespace halvo
