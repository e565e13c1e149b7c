#pragma once
// Drop's presentation records: people, handles, groups, requests, files, service limits
// and settings, as the engine builds them and the store publishes them. Plain values,
// equal when every field is equal. The JSON form (one object per record, keys named as
// the fields, dates as seconds since 2001) is the one the Drop journal keeps.
#include <array>
#include <chrono>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "drop/model/DropHue.hpp"
#include "platform/Result.hpp"

namespace halvo {

using DropDate = std::chrono::system_clock::time_point;

// Seconds since 1 January 2001 00:00:00 UTC, with a fraction, and back.
double dropReferenceSeconds(DropDate date);
DropDate dropDateFromReferenceSeconds(double seconds);

struct DropHandle {
  std::string name;
  std::int64_t tag = 0;  // 1000 to 9999 from the parser; 0 when the service sent no number
  std::string description() const;  // name#tag
  bool operator==(const DropHandle&) const = default;
};

inline constexpr int kDropHueCount = 13;
std::string_view toString(DropHue hue);
std::optional<DropHue> dropHueFromString(std::string_view raw);
const std::vector<DropHue>& allDropHues();
// The hue of a person or group id (never gray): FNV-1a 64 of the key's bytes, mod 12.
DropHue dropHueForKey(std::string_view key);

struct DropMac {
  std::string name;
  bool receives = false;
  bool isThisMac = false;
  bool operator==(const DropMac&) const = default;
};

struct DropPerson {
  std::string id;
  DropHandle handle;
  DropHue hue = DropHue::gray;
  std::optional<DropDate> accountMade;
  bool operator==(const DropPerson&) const = default;
};

struct DropMe {
  std::string id;
  DropHandle handle;
  DropHue hue = DropHue::gray;
  std::vector<DropMac> macs;
  std::optional<std::string> inviteLink;
  bool emailConfirmed = false;
  bool operator==(const DropMe&) const = default;
};

struct DropSession {
  enum class Case { signedIn, signedOut, needsName };
  Case kind = Case::signedOut;
  std::optional<DropMe> me;  // signedIn
  static DropSession signedIn(DropMe me) { return {Case::signedIn, std::move(me)}; }
  static DropSession signedOut() { return {Case::signedOut, std::nullopt}; }
  static DropSession needsName() { return {Case::needsName, std::nullopt}; }
  bool operator==(const DropSession&) const = default;
};

struct DropFriend {
  enum class Status { friend_, pending };
  std::string id;
  DropHandle handle;
  DropHue hue = DropHue::gray;
  Status status = Status::friend_;
  std::optional<DropDate> since;
  std::vector<DropMac> macs;
  bool alwaysSave = false;
  std::optional<std::string> tooOldVersion;
  std::optional<std::vector<std::string>> words;
  bool operator==(const DropFriend&) const = default;
};
inline constexpr std::array kAllDropFriendStatuses{DropFriend::Status::friend_, DropFriend::Status::pending};
std::string_view toString(DropFriend::Status status);
std::optional<DropFriend::Status> dropFriendStatusFromString(std::string_view raw);

struct DropGroup {
  std::string id;
  std::string name;
  DropHue hue = DropHue::gray;
  std::string ownerID;
  std::vector<DropPerson> members;
  // The members whose id is not `personID`, in their order.
  std::vector<DropPerson> membersExcept(std::string_view personID) const;
  bool operator==(const DropGroup&) const = default;
};

struct DropRequest {
  enum class Via { tag, invite };
  std::string id;
  DropPerson from;
  DropDate sentAt;
  Via via = Via::tag;
  std::vector<DropHandle> mutual;
  std::int64_t mutualCount = 0;
  bool newAccount = false;
  std::optional<DropHandle> lookalikeOf;
  std::optional<std::vector<std::string>> words;
  bool operator==(const DropRequest&) const = default;
};
inline constexpr std::array kAllDropRequestVias{DropRequest::Via::tag, DropRequest::Via::invite};
std::string_view toString(DropRequest::Via via);
std::optional<DropRequest::Via> dropRequestViaFromString(std::string_view raw);

struct DropGroupInvite {
  std::string id;
  DropGroup group;
  DropPerson from;
  bool operator==(const DropGroupInvite&) const = default;
};

struct DropRecipient {
  enum class Case { friend_, group };
  Case kind = Case::friend_;
  std::string id;
  static DropRecipient toFriend(std::string id) { return {Case::friend_, std::move(id)}; }
  static DropRecipient toGroup(std::string id) { return {Case::group, std::move(id)}; }
  bool operator==(const DropRecipient&) const = default;
};

enum class DropFileKind { photo, video, app, installer, script, pdf, keynote, design, zip, text, document };
std::string_view toString(DropFileKind kind);
std::optional<DropFileKind> dropFileKindFromString(std::string_view raw);
const std::vector<DropFileKind>& allDropFileKinds();
// The kinds that ask before an arrival is saved.
bool dropKindAsksFirst(DropFileKind kind);

struct DropFile {
  std::string name;
  std::int64_t bytes = 0;
  DropFileKind kind = DropFileKind::document;
  // The kind of a name or path, from its last extension, lower-cased.
  static DropFileKind kindForName(std::string_view name);
  bool operator==(const DropFile&) const = default;
};

struct DropReceipts {
  std::int64_t people = 1;
  std::int64_t delivered = 0;
  std::int64_t saved = 0;
  std::int64_t dismissed = 0;
  std::optional<DropDate> lastSavedAt;
  bool operator==(const DropReceipts&) const = default;
};

enum class DropCapability { friends, links, groups };
inline constexpr std::array kAllDropCapabilities{DropCapability::friends, DropCapability::links, DropCapability::groups};
std::string_view toString(DropCapability capability);
std::optional<DropCapability> dropCapabilityFromString(std::string_view raw);

struct DropCapabilities {
  bool friends = false;
  bool links = false;
  bool groups = false;
  bool operator==(const DropCapabilities&) const = default;
};

struct DropLimits {
  std::int64_t bytesPerFile = 2'000'000'000;
  std::int64_t monthBytesMax = 20'000'000'000;
  std::int64_t monthBytesUsed = 0;
  std::optional<DropDate> monthResetsAt;
  std::int64_t liveBytesMax = 10'000'000'000;
  std::int64_t keptDays = 7;
  std::int64_t linkHours = 1;
  std::string minimumVersion = "6.6";
  // What the engine also keeps of the server's limits, for Cloud and links.
  std::int64_t cloudBytesPerFile = 20'000'000'000;
  std::string plan = "none";
  bool planConfirmed = true;
  std::int64_t linkLongestHours = 1;
  bool operator==(const DropLimits&) const = default;
};

struct DropSettings {
  bool tellMeWhenSaved = true;
  bool operator==(const DropSettings&) const = default;
};

struct DropStep {
  enum class State { done, now, todo };
  std::string title;
  State state = State::todo;
  std::optional<std::string> detail;
  std::optional<double> progress;
  bool operator==(const DropStep&) const = default;
};
std::string_view toString(DropStep::State state);
// "done", "now" or "todo" exactly; none otherwise.
std::optional<DropStep::State> dropStepStateFromString(std::string_view raw);

struct DropFaceTarget {
  enum class Case { recipient, copyLink };
  Case kind = Case::copyLink;
  std::optional<DropRecipient> recipient;
  bool operator==(const DropFaceTarget&) const = default;
};

// Why a record's text did not read: not JSON, or the reader's words on its first wrong field.
struct DropTextError {
  enum class Kind { notJSON, wrongField } kind;
  std::string words;  // wrongField
  std::string sentence() const { return kind == Kind::notJSON ? "not JSON" : words; }
  bool operator==(const DropTextError&) const = default;
};

// JSON forms. Reading is strict: a required key missing or of the wrong type fails, an
// absent optional is a missing key or null; the failure's words say why.
void to_json(nlohmann::json& json, const DropHandle& value);
void to_json(nlohmann::json& json, const DropHue& value);
void to_json(nlohmann::json& json, const DropMac& value);
void to_json(nlohmann::json& json, const DropPerson& value);
void to_json(nlohmann::json& json, const DropMe& value);
void to_json(nlohmann::json& json, const DropFriend& value);
void to_json(nlohmann::json& json, const DropGroup& value);
void to_json(nlohmann::json& json, const DropRequest& value);
void to_json(nlohmann::json& json, const DropGroupInvite& value);
void to_json(nlohmann::json& json, const DropRecipient& value);
void to_json(nlohmann::json& json, const DropFile& value);
void to_json(nlohmann::json& json, const DropFileKind& value);
void to_json(nlohmann::json& json, const DropReceipts& value);
void to_json(nlohmann::json& json, const DropCapability& value);
void to_json(nlohmann::json& json, const DropCapabilities& value);
void to_json(nlohmann::json& json, const DropLimits& value);
void to_json(nlohmann::json& json, const DropSettings& value);
// A record read back from its JSON form (for each record above with a to_json).
template <class T>
platform::Result<T, DropTextError> dropDecode(const nlohmann::json& json);

// A record as compact JSON text, and read back from text.
template <class T>
std::string dropJsonText(const T& value);
template <class T>
platform::Result<T, DropTextError> dropFromJsonText(std::string_view text);

}  // namespace halvo
