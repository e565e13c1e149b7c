#include "drop/api/DropOperations.hpp"

#include <charconv>
#include <cstdio>
#include <system_error>
#include <utility>

namespace halvo {

namespace {

bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
         c == '~';
}

DropReply badId() { return DropReply::bad(0, "identifier is not one path piece"); }

VaultJSON object(std::initializer_list<std::pair<const char*, VaultJSON>> members) {
  VaultJSON::Object out;
  for (const auto& [key, value] : members) addMember(out, key, value);
  return VaultJSON::object(std::move(out));
}

VaultJSON empty() { return VaultJSON::object({}); }

DropOp read(std::string path, std::string answer, bool deviceAuth = false) {
  DropOp op;
  op.path = std::move(path);
  op.answer = std::move(answer);
  op.deviceAuth = deviceAuth;
  return op;
}

DropOp write(std::string path, VaultJSON body, std::string answer, bool deviceAuth = false) {
  DropOp op;
  op.form = DropOp::Form::write;
  op.method = "POST";
  op.path = std::move(path);
  op.body = std::move(body);
  op.answer = std::move(answer);
  op.deviceAuth = deviceAuth;
  return op;
}

// "/prefix/" + piece + suffix, or the refusal.
DropOpResult withPiece(std::string_view id, const std::function<DropOp(const std::string&)>& make) {
  auto piece = dropPathPiece(id);
  if (!piece) return std::unexpected(badId());
  return make(*piece);
}

// The drop piece and the index of "/v1/drops/<piece>/chunks/<index>", the index all digits.
std::optional<std::pair<std::string, std::int64_t>> chunkTarget(std::string_view path) {
  constexpr std::string_view prefix = "/v1/drops/", middle = "/chunks/";
  if (!path.starts_with(prefix)) return std::nullopt;
  const auto rest = path.substr(prefix.size());
  const auto cut = rest.find(middle);
  if (cut == std::string_view::npos || cut == 0 || rest.substr(0, cut).find('/') != std::string_view::npos)
    return std::nullopt;
  const auto digits = rest.substr(cut + middle.size());
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  std::int64_t index = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return std::pair{std::string(rest.substr(0, cut)), index};
}

}  // namespace

std::optional<std::string> dropPathPiece(std::string_view id) {
  if (id.empty() || id == "." || id == "..") return std::nullopt;
  std::string out;
  for (unsigned char c : id) {
    if (unreserved(c)) {
      out += static_cast<char>(c);
    } else {
      char buffer[4];
      std::snprintf(buffer, sizeof buffer, "%%%02X", c);
      out += buffer;
    }
  }
  return out;
}

namespace DropOps {

DropOpResult me() { return read("/v1/me", "Me"); }
DropOpResult friends() { return read("/v1/friends", "Friends"); }
DropOpResult groups() { return read("/v1/groups", "Groups"); }
DropOpResult devices(std::string_view person) {
  return withPiece(person, [](const std::string& p) { return read("/v1/devices/" + p, "Devices"); });
}
DropOpResult inbox() { return read("/v1/inbox", "Inbox", true); }

DropOpResult registerDevice(std::string deviceId, std::string agreeKey, std::string signKey, std::string family,
                            std::int64_t listVersion, std::string listBlob) {
  VaultJSON list = object({{"version", VaultJSON::integer(listVersion)}, {"blob", VaultJSON::text(std::move(listBlob))}});
  return write("/v1/devices",
               object({{"deviceId", VaultJSON::text(std::move(deviceId))},
                       {"agreeKey", VaultJSON::text(std::move(agreeKey))},
                       {"signKey", VaultJSON::text(std::move(signKey))},
                       {"family", VaultJSON::text(std::move(family))},
                       {"list", list}}),
               "ResultAnswer");
}
DropOpResult setReceiving(std::string deviceId) {
  return write("/v1/me/receiving", object({{"deviceId", VaultJSON::text(std::move(deviceId))}}), "DropEmpty");
}
DropOpResult setName(std::string name) {
  return write("/v1/me/name", object({{"name", VaultJSON::text(std::move(name))}}), "ProfileAnswer");
}
DropOpResult requestFriend(std::string name, std::int64_t tag) {
  return write("/v1/friends/requests", object({{"to", VaultJSON::text(name + "#" + std::to_string(tag))}}), "DropEmpty");
}
DropOpResult onRequest(std::string_view request, RequestAction action) {
  static constexpr std::string_view kVerbs[] = {"accept", "ignore", "block", "cancel"};
  return withPiece(request, [action](const std::string& r) {
    std::string verb(kVerbs[static_cast<int>(action)]);
    return write("/v1/friends/requests/" + r + "/" + verb, empty(), action == RequestAction::accept ? "FriendAnswer" : "DropEmpty");
  });
}
DropOpResult onPerson(std::string_view person, PersonAction action) {
  return withPiece(person, [action](const std::string& p) {
    switch (action) {
      case PersonAction::block: return write("/v1/friends/" + p + "/block", empty(), "DropEmpty");
      case PersonAction::remove: return write("/v1/friends/" + p + "/remove", empty(), "DropEmpty");
      case PersonAction::unblock: break;
    }
    return write("/v1/blocks/" + p + "/unblock", empty(), "DropEmpty");
  });
}
DropOpResult makeGroup(std::string name) {
  return write("/v1/groups", object({{"name", VaultJSON::text(std::move(name))}}), "GroupAnswer");
}
DropOpResult addMember(std::string_view group, std::string pid) {
  return withPiece(group, [&pid](const std::string& g) {
    return write("/v1/groups/" + g + "/members", object({{"pid", VaultJSON::text(pid)}}), "DropEmpty");
  });
}
DropOpResult removeMember(std::string_view group, std::string_view person) {
  auto g = dropPathPiece(group);
  auto p = dropPathPiece(person);
  if (!g || !p) return std::unexpected(badId());
  return write("/v1/groups/" + *g + "/members/" + *p + "/remove", empty(), "DropEmpty");
}
DropOpResult onGroup(std::string_view group, GroupAction action) {
  static constexpr std::string_view kVerbs[] = {"accept", "decline", "leave"};
  return withPiece(group, [action](const std::string& g) {
    return write("/v1/groups/" + g + "/" + std::string(kVerbs[static_cast<int>(action)]), empty(), "DropEmpty");
  });
}
DropOpResult createDrop(std::string dropId, const DropCreateTo& to, std::int64_t size, std::int64_t chunkBytes,
                        std::int64_t chunkCount, std::string meta, const std::optional<std::vector<DropWrapBody>>& wraps) {
  VaultJSON::Object target;
  if (to.friends) {
    VaultJSON::Array ids;
    for (const auto& id : *to.friends) ids.push_back(VaultJSON::text(id));
    addMember(target, "friends", VaultJSON::array(std::move(ids)));
  }
  if (to.group) addMember(target, "group", VaultJSON::text(*to.group));
  if (to.link) addMember(target, "link", VaultJSON::boolean(*to.link));
  VaultJSON::Object body;
  addMember(body, "dropId", VaultJSON::text(std::move(dropId)));
  addMember(body, "to", VaultJSON::object(std::move(target)));
  addMember(body, "size", VaultJSON::integer(size));
  addMember(body, "chunkBytes", VaultJSON::integer(chunkBytes));
  addMember(body, "chunkCount", VaultJSON::integer(chunkCount));
  addMember(body, "meta", VaultJSON::text(std::move(meta)));
  if (wraps) {
    VaultJSON::Array list;
    for (const auto& wrap : *wraps)
      list.push_back(object({{"pid", VaultJSON::text(wrap.pid)},
                             {"deviceId", VaultJSON::text(wrap.deviceId)},
                             {"wrap", VaultJSON::text(wrap.wrap)}}));
    addMember(body, "wraps", VaultJSON::array(std::move(list)));
  }
  return write("/v1/drops", VaultJSON::object(std::move(body)), "CreateAnswer", true);
}
DropOpResult upload(std::string_view drop) {
  return withPiece(drop, [](const std::string& d) { return read("/v1/drops/" + d + "/upload", "Upload"); });
}
DropOpResult putChunk(std::string_view drop, std::int64_t index) {
  return withPiece(drop, [index](const std::string& d) {
    DropOp op;
    op.form = DropOp::Form::chunkUpload;
    op.method = "PUT";
    op.path = "/v1/drops/" + d + "/chunks/" + std::to_string(index);
    op.answer = "ChunkAnswer";
    return op;
  });
}
DropOpResult onDrop(std::string_view drop, DropAction action) {
  static constexpr std::string_view kVerbs[] = {"complete", "pause", "cancel", "unsend", "ask-again"};
  static constexpr std::string_view kAnswers[] = {"DropAnswer", "", "", "UnsendAnswer", "AskAnswer"};
  return withPiece(drop, [action](const std::string& d) {
    auto at = static_cast<std::size_t>(action);
    return write("/v1/drops/" + d + "/" + std::string(kVerbs[at]), empty(), std::string(kAnswers[at]));
  });
}
DropOpResult receipt(std::string_view drop, std::string kind) {
  return withPiece(drop, [&kind](const std::string& d) {
    return write("/v1/drops/" + d + "/receipts", object({{"kind", VaultJSON::text(kind)}}), "", true);
  });
}
DropOpResult getChunk(std::string_view drop, std::int64_t index) {
  return withPiece(drop, [index](const std::string& d) {
    DropOp op;
    op.form = DropOp::Form::chunkDownload;
    op.path = "/v1/drops/" + d + "/chunks/" + std::to_string(index);
    op.deviceAuth = true;
    return op;
  });
}

}  // namespace DropOps

platform::Result<SyncStoredRequest, DropReply> storedRequest(const DropOp& op, const DropOpRandom& random) {
  auto made = DropHTTP::postRequest(op.path, op.body.value_or(empty()), op.deviceAuth, random);
  if (!made) return std::unexpected(made.error());
  return std::move(*made);
}

platform::Task<DropReply> perform(const DropHTTP& http, DropOp op, const DropOpRandom& random, platform::Bytes chunk) {
  switch (op.form) {
    case DropOp::Form::read: {
      DropCall call;
      call.path = op.path;
      call.deviceAuth = op.deviceAuth;
      DropReply reply = co_await http.send(std::move(call));
      co_return reply;
    }
    case DropOp::Form::chunkDownload: {
      DropCall call;
      call.path = op.path;
      call.deviceAuth = true;
      call.headers = {{"Accept", "application/octet-stream"}};
      call.limitBytes = kDropChunkAnswerMaxBytes;
      call.raw = true;
      call.timeout = http.config().chunkTimeout;
      DropReply reply = co_await http.send(std::move(call));
      co_return reply;
    }
    case DropOp::Form::chunkUpload: {
      // the path already holds the drop piece and the index
      auto target = chunkTarget(op.path);
      if (!target) co_return DropReply::bad(0, "chunk path names no drop and index");
      DropReply reply = co_await http.putChunk(std::move(target->first), target->second, std::move(chunk));
      co_return reply;
    }
    case DropOp::Form::write: break;
  }
  auto stored = storedRequest(op, random);
  if (!stored) co_return stored.error();
  DropReply reply = co_await http.sendStored(std::move(*stored));
  co_return reply;
}

}  // namespace halvo
