#include "drop/model/DropRecords.hpp"
#include "platform/JsonText.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace halvo {

using json = nlohmann::json;

namespace {

constexpr std::int64_t kReferenceFromUnixMicros = 978'307'200LL * 1'000'000;  // 2001-01-01 in Unix time
// Dates further than this from 2001 (about 126 years) are kept at it.
constexpr double kDropDateMostSeconds = 4e9;

[[noreturn]] void dropRecordsRefuse(const std::string& why) { throw std::invalid_argument(why); }

const json& member(const json& j, const char* key) {
  if (!j.is_object()) dropRecordsRefuse("expected an object");
  auto it = j.find(key);
  if (it == j.end()) dropRecordsRefuse(std::string("key '") + key + "' not found");
  return *it;
}
const json* optionalMember(const json& j, const char* key) {
  if (!j.is_object()) dropRecordsRefuse("expected an object");
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return nullptr;
  return &*it;
}
std::string dropRecordsText(const json& j, const char* key) {
  const json& v = member(j, key);
  if (!v.is_string()) dropRecordsRefuse(std::string("'") + key + "' is not a string");
  return v.get<std::string>();
}
std::int64_t dropRecordsInteger(const json& v, const char* key) {
  if (!v.is_number_integer()) dropRecordsRefuse(std::string("'") + key + "' is not an integer");
  return v.get<std::int64_t>();
}
std::int64_t dropRecordsInteger(const json& j, const char* key, int) { return dropRecordsInteger(member(j, key), key); }
bool dropRecordsFlag(const json& j, const char* key) {
  const json& v = member(j, key);
  if (!v.is_boolean()) dropRecordsRefuse(std::string("'") + key + "' is not a boolean");
  return v.get<bool>();
}
DropDate date(const json& v, const char* key) {
  if (!v.is_number()) dropRecordsRefuse(std::string("'") + key + "' is not a date");
  return dropDateFromReferenceSeconds(v.get<double>());
}
std::optional<DropDate> optionalDate(const json& j, const char* key) {
  const json* v = optionalMember(j, key);
  if (!v) return std::nullopt;
  return date(*v, key);
}
std::optional<std::string> optionalText(const json& j, const char* key) {
  const json* v = optionalMember(j, key);
  if (!v) return std::nullopt;
  if (!v->is_string()) dropRecordsRefuse(std::string("'") + key + "' is not a string");
  return v->get<std::string>();
}
template <class T>
std::vector<T> dropRecordsList(const json& j, const char* key) {
  const json& v = member(j, key);
  if (!v.is_array()) dropRecordsRefuse(std::string("'") + key + "' is not a list");
  std::vector<T> out;
  for (const json& item : v) out.push_back(item.get<T>());
  return out;
}
std::vector<std::string> dropRecordsTexts(const json& v, const char* key) {
  if (!v.is_array()) dropRecordsRefuse(std::string("'") + key + "' is not a list");
  std::vector<std::string> out;
  for (const json& item : v) {
    if (!item.is_string()) dropRecordsRefuse(std::string("'") + key + "' holds a value that is not a string");
    out.push_back(item.get<std::string>());
  }
  return out;
}
template <class E>
E raw(const json& v, std::optional<E> (*parse)(std::string_view), const char* what) {
  if (!v.is_string()) dropRecordsRefuse(std::string(what) + " is not a string");
  auto value = parse(v.get<std::string>());
  if (!value) dropRecordsRefuse("cannot initialize " + std::string(what) + " from invalid value " + v.get<std::string>());
  return *value;
}

constexpr std::array<std::string_view, kDropHueCount> kHueNames = {
    "blue", "green", "orange", "pink", "indigo", "teal", "yellow", "purple", "mint", "red", "brown", "cyan", "gray"};
constexpr std::array<std::string_view, 11> kKindNames = {"photo", "video",  "app", "installer", "script",  "pdf",
                                                          "keynote", "design", "zip", "text",      "document"};

}  // namespace

double dropReferenceSeconds(DropDate date) {
  // In whole microseconds from 2001: exact in a double for every date kept (see below),
  // so a date written and read back is the same date.
  auto micros = std::chrono::duration_cast<std::chrono::microseconds>(date.time_since_epoch()).count();
  return static_cast<double>(micros - kReferenceFromUnixMicros) / 1e6;
}

DropDate dropDateFromReferenceSeconds(double seconds) {
  if (!std::isfinite(seconds)) seconds = 0;
  seconds = std::clamp(seconds, -kDropDateMostSeconds, kDropDateMostSeconds);
  auto micros = static_cast<std::int64_t>(std::llround(seconds * 1e6)) + kReferenceFromUnixMicros;
  return DropDate(std::chrono::duration_cast<DropDate::duration>(std::chrono::microseconds(micros)));
}

std::vector<DropPerson> DropGroup::membersExcept(std::string_view personID) const {
  std::vector<DropPerson> out;
  for (const auto& m : members)
    if (m.id != personID) out.push_back(m);
  return out;
}

std::string DropHandle::description() const { return name + "#" + std::to_string(tag); }

std::string_view toString(DropHue hue) { return kHueNames[static_cast<std::size_t>(hue)]; }

std::optional<DropHue> dropHueFromString(std::string_view raw) {
  for (std::size_t i = 0; i < kHueNames.size(); ++i)
    if (kHueNames[i] == raw) return static_cast<DropHue>(i);
  return std::nullopt;
}

const std::vector<DropHue>& allDropHues() {
  static const std::vector<DropHue> all = [] {
    std::vector<DropHue> out;
    for (int i = 0; i < kDropHueCount; ++i) out.push_back(static_cast<DropHue>(i));
    return out;
  }();
  return all;
}

DropHue dropHueForKey(std::string_view key) {
  static constexpr std::array<DropHue, 12> table = {DropHue::red,  DropHue::orange, DropHue::yellow, DropHue::green,
                                                    DropHue::mint, DropHue::teal,   DropHue::cyan,   DropHue::blue,
                                                    DropHue::indigo, DropHue::purple, DropHue::pink, DropHue::brown};
  if (key.empty()) return DropHue::teal;
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (char c : key) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ULL;
  }
  return table[hash % 12];
}

std::string_view toString(DropFriend::Status status) { return status == DropFriend::Status::friend_ ? "friend" : "pending"; }
std::optional<DropFriend::Status> dropFriendStatusFromString(std::string_view raw) {
  if (raw == "friend") return DropFriend::Status::friend_;
  if (raw == "pending") return DropFriend::Status::pending;
  return std::nullopt;
}

std::string_view toString(DropRequest::Via via) { return via == DropRequest::Via::tag ? "tag" : "invite"; }
std::optional<DropRequest::Via> dropRequestViaFromString(std::string_view raw) {
  if (raw == "tag") return DropRequest::Via::tag;
  if (raw == "invite") return DropRequest::Via::invite;
  return std::nullopt;
}

std::string_view toString(DropFileKind kind) { return kKindNames[static_cast<std::size_t>(kind)]; }
std::optional<DropFileKind> dropFileKindFromString(std::string_view raw) {
  for (std::size_t i = 0; i < kKindNames.size(); ++i)
    if (kKindNames[i] == raw) return static_cast<DropFileKind>(i);
  return std::nullopt;
}
const std::vector<DropFileKind>& allDropFileKinds() {
  static const std::vector<DropFileKind> all = [] {
    std::vector<DropFileKind> out;
    for (std::size_t i = 0; i < kKindNames.size(); ++i) out.push_back(static_cast<DropFileKind>(i));
    return out;
  }();
  return all;
}
bool dropKindAsksFirst(DropFileKind kind) {
  return kind == DropFileKind::app || kind == DropFileKind::installer || kind == DropFileKind::script;
}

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
  std::string_view last = name;
  while (last.size() > 1 && last.back() == '/') last.remove_suffix(1);
  if (auto slash = last.rfind('/'); slash != std::string_view::npos) last = last.substr(slash + 1);
  auto dot = last.rfind('.');
  // A leading dot alone (".profile") is a hidden name, not an extension.
  if (dot == std::string_view::npos || dot == 0) return DropFileKind::document;
  std::string extension(last.substr(dot + 1));
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const Row& row : rows)
    for (std::string_view candidate : row.extensions)
      if (candidate == extension) return row.kind;
  return DropFileKind::document;
}

std::string_view toString(DropCapability capability) {
  switch (capability) {
    case DropCapability::friends: return "friends";
    case DropCapability::links: return "links";
    case DropCapability::groups: return "groups";
  }
  return "friends";
}
std::optional<DropCapability> dropCapabilityFromString(std::string_view raw) {
  if (raw == "friends") return DropCapability::friends;
  if (raw == "links") return DropCapability::links;
  if (raw == "groups") return DropCapability::groups;
  return std::nullopt;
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
  if (raw == "done") return DropStep::State::done;
  if (raw == "now") return DropStep::State::now;
  if (raw == "todo") return DropStep::State::todo;
  return std::nullopt;
}

// JSON forms.

void to_json(json& j, const DropHandle& v) { j = {{"name", v.name}, {"tag", v.tag}}; }
void from_json(const json& j, DropHandle& v) {
  v.name = dropRecordsText(j, "name");
  v.tag = dropRecordsInteger(j, "tag", 0);
}

void to_json(json& j, const DropHue& v) { j = std::string(toString(v)); }
void from_json(const json& j, DropHue& v) { v = raw<DropHue>(j, dropHueFromString, "DropHue"); }

void to_json(json& j, const DropFileKind& v) { j = std::string(toString(v)); }
void from_json(const json& j, DropFileKind& v) { v = raw<DropFileKind>(j, dropFileKindFromString, "DropFileKind"); }

void to_json(json& j, const DropCapability& v) { j = std::string(toString(v)); }
void from_json(const json& j, DropCapability& v) { v = raw<DropCapability>(j, dropCapabilityFromString, "DropCapability"); }

void to_json(json& j, const DropMac& v) { j = {{"name", v.name}, {"receives", v.receives}, {"isThisMac", v.isThisMac}}; }
void from_json(const json& j, DropMac& v) {
  v.name = dropRecordsText(j, "name");
  v.receives = dropRecordsFlag(j, "receives");
  v.isThisMac = dropRecordsFlag(j, "isThisMac");
}

void to_json(json& j, const DropPerson& v) {
  j = {{"id", v.id}, {"handle", v.handle}, {"hue", v.hue}};
  if (v.accountMade) j["accountMade"] = dropReferenceSeconds(*v.accountMade);
}
void from_json(const json& j, DropPerson& v) {
  v.id = dropRecordsText(j, "id");
  v.handle = member(j, "handle").get<DropHandle>();
  v.hue = member(j, "hue").get<DropHue>();
  v.accountMade = optionalDate(j, "accountMade");
}

void to_json(json& j, const DropMe& v) {
  j = {{"id", v.id}, {"handle", v.handle}, {"hue", v.hue}, {"macs", v.macs}, {"emailConfirmed", v.emailConfirmed}};
  if (v.inviteLink) j["inviteLink"] = *v.inviteLink;
}
void from_json(const json& j, DropMe& v) {
  v.id = dropRecordsText(j, "id");
  v.handle = member(j, "handle").get<DropHandle>();
  v.hue = member(j, "hue").get<DropHue>();
  v.macs = dropRecordsList<DropMac>(j, "macs");
  v.inviteLink = optionalText(j, "inviteLink");
  v.emailConfirmed = dropRecordsFlag(j, "emailConfirmed");
}

void to_json(json& j, const DropFriend& v) {
  j = {{"id", v.id},     {"handle", v.handle},         {"hue", v.hue},
       {"macs", v.macs}, {"status", toString(v.status)}, {"alwaysSave", v.alwaysSave}};
  if (v.since) j["since"] = dropReferenceSeconds(*v.since);
  if (v.tooOldVersion) j["tooOldVersion"] = *v.tooOldVersion;
  if (v.words) j["words"] = *v.words;
}
void from_json(const json& j, DropFriend& v) {
  v.id = dropRecordsText(j, "id");
  v.handle = member(j, "handle").get<DropHandle>();
  v.hue = member(j, "hue").get<DropHue>();
  v.status = raw<DropFriend::Status>(member(j, "status"), dropFriendStatusFromString, "DropFriend.Status");
  v.since = optionalDate(j, "since");
  v.macs = dropRecordsList<DropMac>(j, "macs");
  v.alwaysSave = dropRecordsFlag(j, "alwaysSave");
  v.tooOldVersion = optionalText(j, "tooOldVersion");
  if (const json* words = optionalMember(j, "words"))
    v.words = dropRecordsTexts(*words, "words");
  else
    v.words.reset();
}

void to_json(json& j, const DropGroup& v) {
  j = {{"id", v.id}, {"name", v.name}, {"hue", v.hue}, {"ownerID", v.ownerID}, {"members", v.members}};
}
void from_json(const json& j, DropGroup& v) {
  v.id = dropRecordsText(j, "id");
  v.name = dropRecordsText(j, "name");
  v.hue = member(j, "hue").get<DropHue>();
  v.ownerID = dropRecordsText(j, "ownerID");
  v.members = dropRecordsList<DropPerson>(j, "members");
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
void from_json(const json& j, DropRequest& v) {
  v.id = dropRecordsText(j, "id");
  v.from = member(j, "from").get<DropPerson>();
  v.sentAt = date(member(j, "sentAt"), "sentAt");
  v.via = raw<DropRequest::Via>(member(j, "via"), dropRequestViaFromString, "DropRequest.Via");
  v.mutual = dropRecordsList<DropHandle>(j, "mutual");
  v.mutualCount = dropRecordsInteger(j, "mutualCount", 0);
  v.newAccount = dropRecordsFlag(j, "newAccount");
  if (const json* lookalike = optionalMember(j, "lookalikeOf"))
    v.lookalikeOf = lookalike->get<DropHandle>();
  else
    v.lookalikeOf.reset();
  if (const json* words = optionalMember(j, "words"))
    v.words = dropRecordsTexts(*words, "words");
  else
    v.words.reset();
}

void to_json(json& j, const DropGroupInvite& v) { j = {{"id", v.id}, {"group", v.group}, {"from", v.from}}; }
void from_json(const json& j, DropGroupInvite& v) {
  v.id = dropRecordsText(j, "id");
  v.group = member(j, "group").get<DropGroup>();
  v.from = member(j, "from").get<DropPerson>();
}

void to_json(json& j, const DropRecipient& v) {
  j = {{v.kind == DropRecipient::Case::friend_ ? "friend" : "group", {{"_0", v.id}}}};
}
void from_json(const json& j, DropRecipient& v) {
  if (!j.is_object()) dropRecordsRefuse("expected an object");
  if (j.size() != 1) dropRecordsRefuse("Invalid number of keys found, expected one.");
  auto it = j.begin();
  if (it.key() == "friend")
    v.kind = DropRecipient::Case::friend_;
  else if (it.key() == "group")
    v.kind = DropRecipient::Case::group;
  else
    dropRecordsRefuse("no case named '" + it.key() + "'");
  v.id = dropRecordsText(it.value(), "_0");
}

void to_json(json& j, const DropFile& v) { j = {{"name", v.name}, {"bytes", v.bytes}, {"kind", v.kind}}; }
void from_json(const json& j, DropFile& v) {
  v.name = dropRecordsText(j, "name");
  v.bytes = dropRecordsInteger(j, "bytes", 0);
  v.kind = member(j, "kind").get<DropFileKind>();
}

void to_json(json& j, const DropReceipts& v) {
  j = {{"people", v.people}, {"delivered", v.delivered}, {"saved", v.saved}, {"dismissed", v.dismissed}};
  if (v.lastSavedAt) j["lastSavedAt"] = dropReferenceSeconds(*v.lastSavedAt);
}
void from_json(const json& j, DropReceipts& v) {
  v.people = dropRecordsInteger(j, "people", 0);
  v.delivered = dropRecordsInteger(j, "delivered", 0);
  v.saved = dropRecordsInteger(j, "saved", 0);
  v.dismissed = dropRecordsInteger(j, "dismissed", 0);
  v.lastSavedAt = optionalDate(j, "lastSavedAt");
}

void to_json(json& j, const DropCapabilities& v) { j = {{"friends", v.friends}, {"links", v.links}, {"groups", v.groups}}; }
void from_json(const json& j, DropCapabilities& v) {
  v.friends = dropRecordsFlag(j, "friends");
  v.links = dropRecordsFlag(j, "links");
  v.groups = dropRecordsFlag(j, "groups");
}

void to_json(json& j, const DropLimits& v) {
  j = {{"bytesPerFile", v.bytesPerFile}, {"monthBytesMax", v.monthBytesMax}, {"monthBytesUsed", v.monthBytesUsed},
       {"liveBytesMax", v.liveBytesMax}, {"keptDays", v.keptDays},           {"linkHours", v.linkHours},
       {"minimumVersion", v.minimumVersion}, {"cloudBytesPerFile", v.cloudBytesPerFile}, {"plan", v.plan},
       {"planConfirmed", v.planConfirmed}, {"linkLongestHours", v.linkLongestHours}};
  if (v.monthResetsAt) j["monthResetsAt"] = dropReferenceSeconds(*v.monthResetsAt);
}
void from_json(const json& j, DropLimits& v) {
  v.bytesPerFile = dropRecordsInteger(j, "bytesPerFile", 0);
  v.monthBytesMax = dropRecordsInteger(j, "monthBytesMax", 0);
  v.monthBytesUsed = dropRecordsInteger(j, "monthBytesUsed", 0);
  v.monthResetsAt = optionalDate(j, "monthResetsAt");
  v.liveBytesMax = dropRecordsInteger(j, "liveBytesMax", 0);
  v.keptDays = dropRecordsInteger(j, "keptDays", 0);
  v.linkHours = dropRecordsInteger(j, "linkHours", 0);
  v.minimumVersion = dropRecordsText(j, "minimumVersion");
  // Kept later than the rest: absent in older forms, the defaults then.
  const DropLimits defaults;
  v.cloudBytesPerFile = optionalMember(j, "cloudBytesPerFile") ? dropRecordsInteger(j, "cloudBytesPerFile", 0) : defaults.cloudBytesPerFile;
  v.plan = optionalMember(j, "plan") ? dropRecordsText(j, "plan") : defaults.plan;
  v.planConfirmed = optionalMember(j, "planConfirmed") ? dropRecordsFlag(j, "planConfirmed") : defaults.planConfirmed;
  v.linkLongestHours = optionalMember(j, "linkLongestHours") ? dropRecordsInteger(j, "linkLongestHours", 0) : defaults.linkLongestHours;
}

void to_json(json& j, const DropSettings& v) { j = {{"tellMeWhenSaved", v.tellMeWhenSaved}}; }
void from_json(const json& j, DropSettings& v) { v.tellMeWhenSaved = dropRecordsFlag(j, "tellMeWhenSaved"); }

template <class T>
std::string dropJsonText(const T& value) {
  return platform::jsonText(json(value));
}

template <class T>
platform::Result<T, DropTextError> dropFromJsonText(std::string_view text) {
  json parsed = json::parse(text, nullptr, false);
  if (parsed.is_discarded()) return std::unexpected(DropTextError{DropTextError::Kind::notJSON, {}});
  try {
    return parsed.get<T>();
  } catch (const std::exception& failure) {
    return std::unexpected(DropTextError{DropTextError::Kind::wrongField, failure.what()});
  }
}

#define HALVO_DROP_JSON(T)                                   \
  template std::string dropJsonText<T>(const T&);            \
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
