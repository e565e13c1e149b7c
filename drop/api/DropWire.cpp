#include "drop/api/DropWire.hpp"

#include <nlohmann/json.hpp>

namespace halvo::DropWire {

namespace {

using Json = nlohmann::json;

// Where a decode failed: the pieces of the key path, innermost first as the failure
// unwinds ("pid", "[0]", "friends"), and why.
struct Trail {
  std::vector<std::string> pieces;
  DecodeError::Case why = DecodeError::Case::wrongType;
  DecodeError error() const {
    std::string path;
    for (auto piece = pieces.rbegin(); piece != pieces.rend(); ++piece) {
      if (!path.empty() && !piece->starts_with("[")) path += ".";
      path += *piece;
    }
    return DecodeError{why, std::move(path)};
  }
};

bool get(const Json& j, std::string& out, Trail&) {
  if (!j.is_string()) return false;
  out = j.get<std::string>();
  return true;
}

bool get(const Json& j, std::int64_t& out, Trail&) {
  if (j.is_number_unsigned()) {
    if (j.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) return false;
    out = static_cast<std::int64_t>(j.get<std::uint64_t>());
    return true;
  }
  if (!j.is_number_integer()) return false;
  out = j.get<std::int64_t>();
  return true;
}

bool get(const Json& j, bool& out, Trail&) {
  if (!j.is_boolean()) return false;
  out = j.get<bool>();
  return true;
}

bool get(const Json& j, DropLoose& out, Trail& t) {
  std::int64_t number = 0;
  if (get(j, number, t)) {
    out.text = std::to_string(number);
    return true;
  }
  return get(j, out.text, t);
}

bool get(const Json& j, DropLooseList& out, Trail& t) {
  std::int64_t number = 0;
  if (get(j, number, t)) {
    out.count = number;
    return true;
  }
  out.count = 0;
  if (!j.is_array()) return true;
  for (const Json& element : j) {
    DropLoose loose;
    if (!get(element, loose, t)) return true;  // not a list of loose values: 0, and no failure
  }
  out.count = static_cast<std::int64_t>(j.size());
  return true;
}

template <class T>
bool get(const Json& j, std::vector<T>& out, Trail& t);

// Reads the listed keys of one object; the first failure sticks, with its key path.
struct Reader {
  const Json& j;
  Trail& trail;
  bool ok;
  Reader(const Json& json, Trail& t) : j(json), trail(t), ok(json.is_object()) {}
  template <class T>
  Reader& req(const char* key, T& out) {
    if (!ok) return *this;
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) {
      ok = false;
      trail.why = DecodeError::Case::missing;
      trail.pieces.emplace_back(key);
      return *this;
    }
    ok = get(*it, out, trail);
    if (!ok) trail.pieces.emplace_back(key);
    return *this;
  }
  template <class T>
  Reader& opt(const char* key, std::optional<T>& out) {
    if (!ok) return *this;
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) return *this;
    T value{};
    ok = get(*it, value, trail);
    if (ok) out = std::move(value);
    else trail.pieces.emplace_back(key);
    return *this;
  }
};

}  // namespace

bool get(const Json& j, Profile& r, Trail& t) {
  return Reader(j, t).req("pid", r.pid).req("name", r.name).req("tag", r.tag).opt("createdAt", r.createdAt)
      .opt("inviteCode", r.inviteCode).opt("inviteUrl", r.inviteUrl).opt("receivingDeviceId", r.receivingDeviceId).ok;
}
bool get(const Json& j, Capabilities& r, Trail& t) { return Reader(j, t).opt("friends", r.friends).opt("links", r.links).opt("groups", r.groups).ok; }
bool get(const Json& j, Limits& r, Trail& t) {
  return Reader(j, t).opt("fileBytesMax", r.fileBytesMax).opt("monthBytesMax", r.monthBytesMax).opt("monthBytesUsed", r.monthBytesUsed)
      .opt("monthResetsAt", r.monthResetsAt).opt("linkTtlMs", r.linkTtlMs).opt("keepMs", r.keepMs).opt("liveBytesMax", r.liveBytesMax)
      .opt("linkLongestMs", r.linkLongestMs).opt("chunkBytes", r.chunkBytes).opt("chunkObjectMax", r.chunkObjectMax)
      .opt("minimumVersion", r.minimumVersion).opt("plan", r.plan).opt("planConfirmed", r.planConfirmed).ok;
}
bool get(const Json& j, Account& r, Trail& t) { return Reader(j, t).opt("verified", r.verified).opt("newAccount", r.newAccount).ok; }
bool get(const Json& j, Me& r, Trail& t) {
  return Reader(j, t).opt("profile", r.profile).opt("capabilities", r.capabilities).opt("limits", r.limits).opt("account", r.account)
      .opt("serverTime", r.serverTime).ok;
}
bool get(const Json& j, Person& r, Trail& t) { return Reader(j, t).opt("pid", r.pid).req("name", r.name).req("tag", r.tag).ok; }
bool get(const Json& j, Friend& r, Trail& t) {
  return Reader(j, t).req("pid", r.pid).req("name", r.name).req("tag", r.tag).opt("since", r.since).opt("version", r.version)
      .opt("lowestVersion", r.lowestVersion).ok;
}
bool get(const Json& j, Mutual& r, Trail& t) { return Reader(j, t).opt("count", r.count).opt("names", r.names).ok; }
bool get(const Json& j, Incoming& r, Trail& t) {
  return Reader(j, t).req("requestId", r.requestId).req("from", r.from).opt("via", r.via).opt("at", r.at)
      .opt("accountCreatedAt", r.accountCreatedAt).opt("newAccount", r.newAccount).opt("mutual", r.mutual).opt("lookalike", r.lookalike).ok;
}
bool get(const Json& j, Outgoing& r, Trail& t) { return Reader(j, t).req("requestId", r.requestId).req("to", r.to).opt("at", r.at).ok; }
bool get(const Json& j, Blocked& r, Trail& t) { return Reader(j, t).req("pid", r.pid).req("name", r.name).req("tag", r.tag).opt("at", r.at).ok; }
bool get(const Json& j, Friends& r, Trail& t) {
  return Reader(j, t).opt("friends", r.friends).opt("incoming", r.incoming).opt("outgoing", r.outgoing).opt("blocked", r.blocked).ok;
}
bool get(const Json& j, Member& r, Trail& t) { return Reader(j, t).req("pid", r.pid).req("name", r.name).req("tag", r.tag).opt("state", r.state).ok; }
bool get(const Json& j, Group& r, Trail& t) {
  return Reader(j, t).req("groupId", r.groupId).req("name", r.name).opt("owner", r.owner).opt("me", r.me).opt("createdAt", r.createdAt)
      .opt("members", r.members).ok;
}
bool get(const Json& j, Groups& r, Trail& t) { return Reader(j, t).opt("groups", r.groups).ok; }
bool get(const Json& j, Group1& r, Trail& t) { return Reader(j, t).req("groupId", r.groupId).req("name", r.name).ok; }
bool get(const Json& j, Device& r, Trail& t) {
  return Reader(j, t).req("deviceId", r.deviceId).req("agreeKey", r.agreeKey).req("signKey", r.signKey).opt("addedAt", r.addedAt)
      .opt("version", r.version).opt("build", r.build).opt("family", r.family).ok;
}
bool get(const Json& j, Devices& r, Trail& t) {
  return Reader(j, t).req("pid", r.pid).opt("version", r.version).opt("list", r.list).opt("devices", r.devices).ok;
}
bool get(const Json& j, LinkInfo& r, Trail& t) { return Reader(j, t).req("linkId", r.linkId).req("url", r.url).opt("downloads", r.downloads).ok; }
bool get(const Json& j, Recipient& r, Trail& t) {
  return Reader(j, t).req("pid", r.pid).req("name", r.name).req("tag", r.tag).req("state", r.state).opt("at", r.at).ok;
}
bool get(const Json& j, Upload& r, Trail& t) {
  return Reader(j, t).opt("state", r.state).opt("chunksReady", r.chunksReady).opt("uploadedBytes", r.uploadedBytes).opt("size", r.size)
      .opt("chunkCount", r.chunkCount).ok;
}
bool get(const Json& j, ProfileAnswer& r, Trail& t) { return Reader(j, t).req("profile", r.profile).ok; }
bool get(const Json& j, FriendAnswer& r, Trail& t) { return Reader(j, t).req("friend", r.friend_).ok; }
bool get(const Json& j, GroupAnswer& r, Trail& t) { return Reader(j, t).req("group", r.group).ok; }
bool get(const Json& j, ResultAnswer& r, Trail& t) { return Reader(j, t).opt("result", r.result).opt("requestId", r.requestId).ok; }
bool get(const Json& j, OutDrop& r, Trail& t) {
  return Reader(j, t).req("dropId", r.dropId).opt("kind", r.kind).opt("state", r.state).opt("endReason", r.endReason).opt("size", r.size)
      .opt("chunksReady", r.chunksReady).opt("uploadedBytes", r.uploadedBytes).opt("createdAt", r.createdAt)
      .opt("completedAt", r.completedAt).opt("expiresAt", r.expiresAt).opt("link", r.link).opt("recipients", r.recipients).ok;
}
bool get(const Json& j, SavedOn& r, Trail& t) { return Reader(j, t).req("deviceId", r.deviceId).opt("family", r.family).ok; }
bool get(const Json& j, InDrop& r, Trail& t) {
  return Reader(j, t).req("dropId", r.dropId).req("from", r.from).opt("group", r.group).req("size", r.size).opt("chunkBytes", r.chunkBytes)
      .req("chunkCount", r.chunkCount).opt("meta", r.meta).opt("wrap", r.wrap).req("state", r.state).opt("chunksReady", r.chunksReady)
      .opt("createdAt", r.createdAt).opt("completedAt", r.completedAt).opt("expiresAt", r.expiresAt).opt("mine", r.mine)
      .opt("autoSave", r.autoSave).opt("savedOn", r.savedOn).opt("keepUntil", r.keepUntil).ok;
}
bool get(const Json& j, CreateUpload& r, Trail& t) { return Reader(j, t).opt("chunksReady", r.chunksReady).opt("uploadedBytes", r.uploadedBytes).ok; }
bool get(const Json& j, CreateAnswer& r, Trail& t) { return Reader(j, t).req("drop", r.drop).opt("upload", r.upload).opt("link", r.link).ok; }
bool get(const Json& j, ChunkAnswer& r, Trail& t) {
  return Reader(j, t).opt("index", r.index).opt("chunksReady", r.chunksReady).opt("uploadedBytes", r.uploadedBytes).opt("replayed", r.replayed).ok;
}
bool get(const Json& j, DropAnswer& r, Trail& t) { return Reader(j, t).req("drop", r.drop).ok; }
bool get(const Json& j, UnsendAnswer& r, Trail& t) { return Reader(j, t).opt("removedFor", r.removedFor).opt("alreadySaved", r.alreadySaved).ok; }
bool get(const Json& j, AskAnswer& r, Trail& t) { return Reader(j, t).opt("asked", r.asked).ok; }
bool get(const Json& j, Notice& r, Trail& t) {
  return Reader(j, t).req("noticeId", r.noticeId).req("kind", r.kind).opt("pid", r.pid).opt("dropId", r.dropId).opt("at", r.at)
      .opt("family", r.family).ok;
}
bool get(const Json& j, Inbox& r, Trail& t) {
  return Reader(j, t).opt("incoming", r.incoming).opt("outgoing", r.outgoing).opt("notices", r.notices).opt("serverTime", r.serverTime)
      .opt("pollAfterMs", r.pollAfterMs).ok;
}
bool get(const Json&, DropEmpty&, Trail&) { return true; }
bool get(const Json& j, Hint& r, Trail& t) { return Reader(j, t).req("t", r.t).opt("kind", r.kind).opt("id", r.id).ok; }

namespace {
template <class T>
bool get(const Json& j, std::vector<T>& out, Trail& t) {
  if (!j.is_array()) return false;
  out.clear();
  for (const Json& element : j) {
    T value{};
    if (!get(element, value, t)) {
      t.pieces.push_back("[" + std::to_string(out.size()) + "]");
      return false;
    }
    out.push_back(std::move(value));
  }
  return true;
}
}  // namespace

std::string DecodeError::description() const {
  const std::string where = path.empty() ? std::string("the answer") : path;
  switch (why) {
    case Case::notJson: return "the answer is not JSON";
    case Case::missing: return where + " is missing";
    case Case::wrongType: return where + " has the wrong type";
  }
  return where + " did not decode";
}

template <class T>
platform::Result<T, DecodeError> decode(std::string_view body) {
  Json json = Json::parse(body, nullptr, false);
  if (json.is_discarded()) return std::unexpected(DecodeError{DecodeError::Case::notJson, ""});
  T record{};
  Trail trail;
  if (!get(json, record, trail)) return std::unexpected(trail.error());
  return record;
}

template platform::Result<Me, DecodeError> decode<Me>(std::string_view);
template platform::Result<Friends, DecodeError> decode<Friends>(std::string_view);
template platform::Result<Groups, DecodeError> decode<Groups>(std::string_view);
template platform::Result<Devices, DecodeError> decode<Devices>(std::string_view);
template platform::Result<Upload, DecodeError> decode<Upload>(std::string_view);
template platform::Result<ProfileAnswer, DecodeError> decode<ProfileAnswer>(std::string_view);
template platform::Result<FriendAnswer, DecodeError> decode<FriendAnswer>(std::string_view);
template platform::Result<GroupAnswer, DecodeError> decode<GroupAnswer>(std::string_view);
template platform::Result<ResultAnswer, DecodeError> decode<ResultAnswer>(std::string_view);
template platform::Result<Inbox, DecodeError> decode<Inbox>(std::string_view);
template platform::Result<CreateAnswer, DecodeError> decode<CreateAnswer>(std::string_view);
template platform::Result<ChunkAnswer, DecodeError> decode<ChunkAnswer>(std::string_view);
template platform::Result<DropAnswer, DecodeError> decode<DropAnswer>(std::string_view);
template platform::Result<UnsendAnswer, DecodeError> decode<UnsendAnswer>(std::string_view);
template platform::Result<AskAnswer, DecodeError> decode<AskAnswer>(std::string_view);
template platform::Result<Hint, DecodeError> decode<Hint>(std::string_view);
template platform::Result<DropEmpty, DecodeError> decode<DropEmpty>(std::string_view);

}  // namespace halvo::DropWire
