#pragma once
// The catalogue of Drop API calls: each one's method, path, body and device flag, made
// into a request for DropHTTP. Server-given identifiers become exactly one path piece.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "drop/api/DropHTTP.hpp"
#include "platform/Result.hpp"
#include "vault/VaultJSON.hpp"

namespace halvo {

// An identifier as one path piece: bytes outside A-Za-z0-9-._~ percent-encoded; empty,
// "." and ".." refused (they would name another endpoint).
std::optional<std::string> dropPathPiece(std::string_view id);

struct DropOp {
  enum class Form { read, write, chunkUpload, chunkDownload };
  Form form = Form::read;
  std::string method = "GET";
  std::string path;
  std::optional<VaultJSON> body;  // writes
  bool deviceAuth = false;
  std::string answer;  // the answer record's short name, empty when not read
};

using DropOpResult = platform::Result<DropOp, DropReply>;

struct DropWrapBody {
  std::string pid, deviceId, wrap;
};
struct DropCreateTo {
  std::optional<std::vector<std::string>> friends;
  std::optional<std::string> group;
  std::optional<bool> link;
};

namespace DropOps {
DropOpResult me();                                      // 1
DropOpResult friends();                                 // 2
DropOpResult groups();                                  // 3
DropOpResult devices(std::string_view person);          // 4
DropOpResult inbox();                                   // 5
DropOpResult registerDevice(std::string deviceId, std::string agreeKey, std::string signKey, std::string family,
                            std::int64_t listVersion, std::string listBlob);  // 6
DropOpResult setReceiving(std::string deviceId);        // 7
DropOpResult setName(std::string name);                 // 8
DropOpResult requestFriend(std::string name, std::int64_t tag);  // 9
enum class RequestAction { accept, ignore, block, cancel };
DropOpResult onRequest(std::string_view request, RequestAction action);  // 10-13
enum class PersonAction { block, remove, unblock };
DropOpResult onPerson(std::string_view person, PersonAction action);  // 14-16
DropOpResult makeGroup(std::string name);                             // 17
DropOpResult addMember(std::string_view group, std::string pid);      // 18
DropOpResult removeMember(std::string_view group, std::string_view person);  // 19
enum class GroupAction { accept, decline, leave };
DropOpResult onGroup(std::string_view group, GroupAction action);  // 20-22
DropOpResult createDrop(std::string dropId, const DropCreateTo& to, std::int64_t size, std::int64_t chunkBytes,
                        std::int64_t chunkCount, std::string meta, const std::optional<std::vector<DropWrapBody>>& wraps);  // 23
DropOpResult upload(std::string_view drop);        // 24
DropOpResult putChunk(std::string_view drop, std::int64_t index);  // 25
enum class DropAction { complete, pause, cancel, unsend, askAgain };
DropOpResult onDrop(std::string_view drop, DropAction action);  // 26-30
DropOpResult receipt(std::string_view drop, std::string kind);  // 31
DropOpResult getChunk(std::string_view drop, std::int64_t index);  // 32
}  // namespace DropOps

// Sends an operation: reads and chunk downloads with `send`, writes as a fresh stored
// POST (its operation id from `random`), uploads with `putChunk` (the chunk in `chunk`).
platform::Task<DropReply> perform(const DropHTTP& http, DropOp op, const DropOpRandom& random, platform::Bytes chunk = {});

// The stored request of a write, kept where it must survive a relaunch (a drop's creation).
platform::Result<SyncStoredRequest, DropReply> storedRequest(const DropOp& op, const DropOpRandom& random);


}  // namespace halvo
