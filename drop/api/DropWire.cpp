#include "drop/api/DropWire.hpp"

#include <nlohmann/json.hpp>

namespace halvo::DropWire {

namespace {

using Json = nlohmann::json;

bool get(const Json& j, std::string& out) {
  if (!j.is_string()) return false;
  out = j.get<std::string>();
  return true;
}

bool get(const Json& j, std::int64_t& out) {
  if (j.is_number_unsigned()) {
    if (j.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) return false;
    out = static_cast<std::int64_t>(j.get<std::uint64_t>());
    return true;
  }
  if (!j.is_number_integer()) return false;
  out = j.get<std::int64_t>();
  return true;
}

bool get(const Json& j, bool& out) {
  if (!j.is_boolean()) return false;
  out = j.get<bool>();
  return true;
}

bool get(const Json& j, DropLoose& out) {
  std::int64_t number = 0;
  if (get(j, number)) {
    out.text = std::to_string(number);
    return true;
  }
  return get(j, out.text);
}

bool get(const Json& j, DropLooseList& out) {
  std::int64_t number = 0;
  if (get(j, number)) {
    out.count = number;
    return true;
  }
  out.count = 0;
  if (!j.is_array()) return true;
  for (const Json& element : j) {
    DropLoose loose;
    if (!get(element, loose)) return true;  // not a list of loose values: 0, and no failure
  }
  out.count = static_cast<std::int64_t>(j.size());
  return true;
}

template <class T>
bool get(const Json& j, std::vector<T>& out);

// Reads the listed keys of one object; the first failure sticks.
struct Reader {
  const Json& j;
  bool ok;
  explicit Reader(const Json& json) : j(json), ok(json.is_object()) {}
  template <class T>
  Reader& req(const char* key, T& out) {
    if (!ok) return *this;
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) {
      ok = false;
      return *this;
    }
    ok = get(*it, out);
    return *this;
  }
  template <class T>
  Reader& opt(const char* key, std::optional<T>& out) {
    if (!ok) return *this;
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) return *this;
    T value{};
    ok = get(*it, value);
    if (ok) out = std::move(value);
    return *this;
  }
};

}  // namespace

bool get(const Json& j, Profile& r) {
  return Reader(j).req("pid", r.pid).req("name", r.name).req("tag", r.tag).opt("createdAt", r.createdAt)
      .opt("inviteCode", r.inviteCode).opt("inviteUrl", r.inviteUrl).opt("receivingDeviceId", r.receivingDeviceId).ok;
}
bool get(const Json& j, Capabilities& r) { return Reader(j).opt("friends", r.friends).opt("links", r.links).opt("groups", r.groups).ok; }
bool get(const Json& j, Limits& r) {
  return Reader(j).opt("fileBytesMax", r.fileBytesMax).opt("monthBytesMax", r.monthBytesMax).opt("monthBytesUsed", r.monthBytesUsed)
      .opt("monthResetsAt", r.monthResetsAt).opt("linkTtlMs", r.linkTtlMs).opt("keepMs", r.keepMs).opt("liveBytesMax", r.liveBytesMax)
      .opt("linkLongestMs", r.linkLongestMs).opt("chunkBytes", r.chunkBytes).opt("chunkObjectMax", r.chunkObjectMax)
      .opt("minimumVersion", r.minimumVersion).opt("plan", r.plan).opt("planConfirmed", r.planConfirmed).ok;
}
bool get(const Json& j, Account& r) { return Reader(j).opt("verified", r.verified).opt("newAccount", r.newAccount).ok; }
bool get(const Json& j, Me& r) {
  return Reader(j).opt("profile", r.profile).opt("capabilities", r.capabilities).opt("limits", r.limits).opt("account", r.account)
      .opt("serverTime", r.serverTime).ok;
}
bool get(const Json& j, Person& r) { return Reader(j).opt("pid", r.pid).req("name", r.name).req("tag", r.tag).ok; }
bool get(const Json& j, Friend& r) {
  return Reader(j).req("pid", r.pid).req("name", r.name).req("tag", r.tag).opt("since", r.since).opt("version", r.version)
      .opt("lowestVersion", r.lowestVersion).ok;
}
bool get(const Json& j, Mutual& r) { return Reader(j).opt("count", r.count).opt("names", r.names).ok; }
bool get(const Json& j, Incoming& r) {
  return Reader(j).req("requestId", r.requestId).req("from", r.from).opt("via", r.via).opt("at", r.at)
      .opt("accountCreatedAt", r.accountCreatedAt).opt("newAccount", r.newAccount).opt("mutual", r.mutual).opt("lookalike", r.lookalike).ok;
}
bool get(const Json& j, Outgoing& r) { return Reader(j).req("requestId", r.requestId).req("to", r.to).opt("at", r.at).ok; }
bool get(const Json& j, Blocked& r) { return Reader(j).req("pid", r.pid).req("name", r.name).req("tag", r.tag).opt("at", r.at).ok; }
bool get(const Json& j, Friends& r) {
  return Reader(j).opt("friends", r.friends).opt("incoming", r.incoming).opt("outgoing", r.outgoing).opt("blocked", r.blocked).ok;
}
bool get(const Json& j, Member& r) { return Reader(j).req("pid", r.pid).req("name", r.name).req("tag", r.tag).opt("state", r.state).ok; }
bool get(const Json& j, Group& r) {
  return Reader(j).req("groupId", r.groupId).req("name", r.name).opt("owner", r.owner).opt("me", r.me).opt("createdAt", r.createdAt)
      .opt("members", r.members).ok;
}
bool get(const Json& j, Groups& r) { return Reader(j).opt("groups", r.groups).ok; }
bool get(const Json& j, Group1& r) { return Reader(j).req("groupId", r.groupId).req("name", r.name).ok; }
bool get(const Json& j, Device& r) {
  return Reader(j).req("deviceId", r.deviceId).req("agreeKey", r.agreeKey).req("signKey", r.signKey).opt("addedAt", r.addedAt)
      .opt("version", r.version).opt("build", r.build).opt("family", r.family).ok;
}
bool get(const Json& j, Devices& r) {
  return Reader(j).req("pid", r.pid).opt("version", r.version).opt("list", r.list).opt("devices", r.devices).ok;
}
bool get(const Json& j, LinkInfo& r) { return Reader(j).req("linkId", r.linkId).req("url", r.url).opt("downloads", r.downloads).ok; }
bool get(const Json& j, Recipient& r) {
  return Reader(j).req("pid", r.pid).req("name", r.name).req("tag", r.tag).req("state", r.state).opt("at", r.at).ok;
}
bool get(const Json& j, Upload& r) {
  return Reader(j).opt("state", r.state).opt("chunksReady", r.chunksReady).opt("uploadedBytes", r.uploadedBytes).opt("size", r.size)
      .opt("chunkCount", r.chunkCount).ok;
}
bool get(const Json& j, ProfileAnswer& r) { return Reader(j).req("profile", r.profile).ok; }
bool get(const Json& j, FriendAnswer& r) { return Reader(j).req("friend", r.friend_).ok; }
bool get(const Json& j, GroupAnswer& r) { return Reader(j).req("group", r.group).ok; }
bool get(const Json& j, ResultAnswer& r) { return Reader(j).opt("result", r.result).opt("requestId", r.requestId).ok; }
bool get(const Json& j, OutDrop& r) {
  return Reader(j).req("dropId", r.dropId).opt("kind", r.kind).opt("state", r.state).opt("endReason", r.endReason).opt("size", r.size)
      .opt("chunksReady", r.chunksReady).opt("uploadedBytes", r.uploadedBytes).opt("createdAt", r.createdAt)
      .opt("completedAt", r.completedAt).opt("expiresAt", r.expiresAt).opt("link", r.link).opt("recipients", r.recipients).ok;
}
bool get(const Json& j, SavedOn& r) { return Reader(j).req("deviceId", r.deviceId).opt("family", r.family).ok; }
bool get(const Json& j, InDrop& r) {
  return Reader(j).req("dropId", r.dropId).req("from", r.from).opt("group", r.group).req("size", r.size).opt("chunkBytes", r.chunkBytes)
      .req("chunkCount", r.chunkCount).opt("meta", r.meta).opt("wrap", r.wrap).req("state", r.state).opt("chunksReady", r.chunksReady)
      .opt("createdAt", r.createdAt).opt("completedAt", r.completedAt).opt("expiresAt", r.expiresAt).opt("mine", r.mine)
      .opt("autoSave", r.autoSave).opt("savedOn", r.savedOn).opt("keepUntil", r.keepUntil).ok;
}
bool get(const Json& j, CreateUpload& r) { return Reader(j).opt("chunksReady", r.chunksReady).opt("uploadedBytes", r.uploadedBytes).ok; }
bool get(const Json& j, CreateAnswer& r) { return Reader(j).req("drop", r.drop).opt("upload", r.upload).opt("link", r.link).ok; }
bool get(const Json& j, ChunkAnswer& r) {
  return Reader(j).opt("index", r.index).opt("chunksReady", r.chunksReady).opt("uploadedBytes", r.uploadedBytes).opt("replayed", r.replayed).ok;
}
bool get(const Json& j, DropAnswer& r) { return Reader(j).req("drop", r.drop).ok; }
bool get(const Json& j, UnsendAnswer& r) { return Reader(j).opt("removedFor", r.removedFor).opt("alreadySaved", r.alreadySaved).ok; }
bool get(const Json& j, AskAnswer& r) { return Reader(j).opt("asked", r.asked).ok; }
bool get(const Json& j, Notice& r) {
  return Reader(j).req("noticeId", r.noticeId).req("kind", r.kind).opt("pid", r.pid).opt("dropId", r.dropId).opt("at", r.at)
      .opt("family", r.family).ok;
}
bool get(const Json& j, Inbox& r) {
  return Reader(j).opt("incoming", r.incoming).opt("outgoing", r.outgoing).opt("notices", r.notices).opt("serverTime", r.serverTime)
      .opt("pollAfterMs", r.pollAfterMs).ok;
}
bool get(const Json&, DropEmpty&) { return true; }
bool get(const Json& j, Hint& r) { return Reader(j).req("t", r.t).opt("kind", r.kind).opt("id", r.id).ok; }

namespace {
template <class T>
bool get(const Json& j, std::vector<T>& out) {
  if (!j.is_array()) return false;
  out.clear();
  for (const Json& element : j) {
    T value{};
    if (!get(element, value)) return false;
    out.push_back(std::move(value));
  }
  return true;
}
}  // namespace

template <class T>
std::optional<T> decode(std::string_view body) {
  Json json = Json::parse(body, nullptr, false);
  if (json.is_discarded()) return std::nullopt;
  T record{};
  if (!get(json, record)) return std::nullopt;
  return record;
}

template std::optional<Me> decode<Me>(std::string_view);
template std::optional<Friends> decode<Friends>(std::string_view);
template std::optional<Groups> decode<Groups>(std::string_view);
template std::optional<Devices> decode<Devices>(std::string_view);
template std::optional<Upload> decode<Upload>(std::string_view);
template std::optional<ProfileAnswer> decode<ProfileAnswer>(std::string_view);
template std::optional<FriendAnswer> decode<FriendAnswer>(std::string_view);
template std::optional<GroupAnswer> decode<GroupAnswer>(std::string_view);
template std::optional<ResultAnswer> decode<ResultAnswer>(std::string_view);
template std::optional<Inbox> decode<Inbox>(std::string_view);
template std::optional<CreateAnswer> decode<CreateAnswer>(std::string_view);
template std::optional<ChunkAnswer> decode<ChunkAnswer>(std::string_view);
template std::optional<DropAnswer> decode<DropAnswer>(std::string_view);
template std::optional<UnsendAnswer> decode<UnsendAnswer>(std::string_view);
template std::optional<AskAnswer> decode<AskAnswer>(std::string_view);
template std::optional<Hint> decode<Hint>(std::string_view);
template std::optional<DropEmpty> decode<DropEmpty>(std::string_view);

}  // namespace halvo::DropWire
