#pragma once
// The Drop API's JSON answers as records. Keys match exactly; unknown keys are ignored;
// a missing or null optional key is no value; a required key missing or null, or any
// listed key of another type, fails the record, its container and the whole answer.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "drop/api/DropHTTP.hpp"
#include "platform/Result.hpp"

namespace halvo::DropWire {

using Text = std::string;
using OptText = std::optional<std::string>;
using OptInt = std::optional<std::int64_t>;
using OptBool = std::optional<bool>;

struct Profile { Text pid, name; DropLoose tag; OptInt createdAt; OptText inviteCode, inviteUrl, receivingDeviceId; bool operator==(const Profile&) const = default; };
struct Capabilities { OptBool friends, links, groups; bool operator==(const Capabilities&) const = default; };
struct Limits {
  OptInt fileBytesMax, monthBytesMax, monthBytesUsed, monthResetsAt, linkTtlMs, keepMs, liveBytesMax, linkLongestMs, chunkBytes, chunkObjectMax;
  OptText minimumVersion, plan;
  OptBool planConfirmed;
  bool operator==(const Limits&) const = default;
};
struct Account { OptBool verified, newAccount; bool operator==(const Account&) const = default; };
struct Me { std::optional<Profile> profile; std::optional<Capabilities> capabilities; std::optional<Limits> limits; std::optional<Account> account; OptInt serverTime; bool operator==(const Me&) const = default; };
struct Person { OptText pid; Text name; DropLoose tag; bool operator==(const Person&) const = default; };
struct Friend { Text pid, name; DropLoose tag; OptInt since; OptText version, lowestVersion; bool operator==(const Friend&) const = default; };
struct Mutual { OptInt count; std::optional<std::vector<Text>> names; bool operator==(const Mutual&) const = default; };
struct Incoming {
  Text requestId; Person from; OptText via; OptInt at, accountCreatedAt; OptBool newAccount; std::optional<Mutual> mutual; std::optional<Person> lookalike;
  bool operator==(const Incoming&) const = default;
};
struct Outgoing { Text requestId, to; OptInt at; bool operator==(const Outgoing&) const = default; };
struct Blocked { Text pid, name; DropLoose tag; OptInt at; bool operator==(const Blocked&) const = default; };
struct Friends { std::optional<std::vector<Friend>> friends; std::optional<std::vector<Incoming>> incoming; std::optional<std::vector<Outgoing>> outgoing; std::optional<std::vector<Blocked>> blocked; bool operator==(const Friends&) const = default; };
struct Member { Text pid, name; DropLoose tag; OptText state; bool operator==(const Member&) const = default; };
struct Group { Text groupId, name; OptText owner, me; OptInt createdAt; std::optional<std::vector<Member>> members; bool operator==(const Group&) const = default; };
struct Groups { std::optional<std::vector<Group>> groups; };
struct Group1 { Text groupId, name; bool operator==(const Group1&) const = default; };
struct Device { Text deviceId, agreeKey, signKey; OptInt addedAt; OptText version; std::optional<DropLoose> build; OptText family; bool operator==(const Device&) const = default; };
struct Devices { Text pid; OptInt version; OptText list; std::optional<std::vector<Device>> devices; bool operator==(const Devices&) const = default; };
struct LinkInfo { Text linkId, url; OptInt downloads; bool operator==(const LinkInfo&) const = default; };
struct Recipient { Text pid, name; DropLoose tag; Text state; OptInt at; bool operator==(const Recipient&) const = default; };
struct Upload { OptText state; std::optional<std::vector<std::int64_t>> chunksReady; OptInt uploadedBytes, size, chunkCount; bool operator==(const Upload&) const = default; };
struct ProfileAnswer { Profile profile; };
struct FriendAnswer { Friend friend_; };
struct GroupAnswer { Group group; };
struct ResultAnswer { OptText result, requestId; };

struct OutDrop {
  Text dropId; OptText kind, state, endReason; OptInt size, chunksReady, uploadedBytes, createdAt, completedAt, expiresAt;
  std::optional<LinkInfo> link; std::optional<std::vector<Recipient>> recipients;
  bool operator==(const OutDrop&) const = default;
};
struct SavedOn { Text deviceId; OptText family; bool operator==(const SavedOn&) const = default; };
struct InDrop {
  Text dropId; Person from; std::optional<Group1> group; std::int64_t size = 0; OptInt chunkBytes; std::int64_t chunkCount = 0;
  OptText meta, wrap; Text state; OptInt chunksReady, createdAt, completedAt, expiresAt; OptText mine; OptBool autoSave;
  std::optional<SavedOn> savedOn; OptInt keepUntil;
  bool operator==(const InDrop&) const = default;
};
struct CreateUpload { std::optional<std::vector<std::int64_t>> chunksReady; OptInt uploadedBytes; };
struct CreateAnswer { OutDrop drop; std::optional<CreateUpload> upload; std::optional<LinkInfo> link; };
struct ChunkAnswer { OptInt index, chunksReady, uploadedBytes; OptBool replayed; };
struct DropAnswer { OutDrop drop; };
struct UnsendAnswer { std::optional<DropLooseList> removedFor, alreadySaved; };
struct AskAnswer { OptBool asked; };
struct Notice { Text noticeId, kind; OptText pid, dropId; OptInt at; OptText family; bool operator==(const Notice&) const = default; };
struct Inbox { std::optional<std::vector<InDrop>> incoming; std::optional<std::vector<OutDrop>> outgoing; std::optional<std::vector<Notice>> notices; OptInt serverTime, pollAfterMs;
               bool operator==(const Inbox&) const = default; };
struct Hint { Text t; OptText kind, id; bool operator==(const Hint&) const = default; };

// Why a body did not decode as its record, and the key path that failed: keys joined by
// ".", list places as "[n]" ("friends[0].pid"); empty for the body itself.
struct DecodeError {
  enum class Case { notJson, missing, wrongType };
  Case why = Case::wrongType;
  std::string path;
  bool operator==(const DecodeError&) const = default;
  // "friends[0].pid is missing", "limits.keepMs has the wrong type", "the answer is not JSON".
  std::string description() const;
};

// The answer's body as a record, or where it did not decode.
template <class T>
platform::Result<T, DecodeError> decode(std::string_view body);

// An `ok` reply read as its record; a body that does not decode is `bad`, status 200,
// "answer did not decode as <name>"; the failures pass on as they are.
template <class T>
platform::Result<T, DropReply> readAnswer(const DropReply& reply, std::string_view name) {
  if (reply.kind != DropReply::Case::ok) return std::unexpected(reply);
  auto record = decode<T>(reply.body);
  if (!record) return std::unexpected(DropReply::bad(200, "answer did not decode as " + std::string(name)));
  return std::move(*record);
}

}  // namespace halvo::DropWire
