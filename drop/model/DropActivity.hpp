#pragma once
// Drop's moving records: sends, links and arrivals with their phases, what the engine
// announces, the entries of the Drop timeline, and what a Drop activity beside the closed
// notch carries. Plain values, equal field by field.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "drop/model/DropFailure.hpp"
#include "drop/model/DropRecords.hpp"
#include "platform/Bytes.hpp"

namespace halvo {

struct DropSendPhase {
  enum class Case { sending, waitingOffline, uploaded, failed, encrypting, cancelled, unsent };
  Case kind = Case::encrypting;
  std::int64_t sent = 0, total = 0;  // sending, waitingOffline
  DropReceipts receipts;             // uploaded
  std::optional<DropFailure> failure;  // failed
  bool operator==(const DropSendPhase&) const = default;
};

struct DropTransfer {
  std::string id;
  DropFile file;
  DropRecipient to;
  std::string toName;
  std::optional<DropHandle> toHandle;
  DropHue hue = DropHue::gray;
  std::int64_t people = 1;
  DropSendPhase phase;
  DropDate startedAt{};
  DropDate keptUntil{};
  bool operator==(const DropTransfer&) const = default;
};

struct DropLinkPhase {
  enum class Case { uploading, paused, ready, ended, failed, preparing, removed };
  Case kind = Case::preparing;
  std::int64_t sent = 0, total = 0;  // uploading, paused
  DropDate at{};                     // ready: until; ended: at
  std::optional<DropFailure> failure;
  bool operator==(const DropLinkPhase&) const = default;
};

struct DropLink {
  std::string id;
  DropFile file;
  std::optional<std::string> url;
  DropLinkPhase phase;
  bool operator==(const DropLink&) const = default;
};

struct DropArrivalState {
  enum class Case { downloading, saved, autoSaved, savedOnOtherMac, failed, new_, saving, asks, deleted, unsent };
  Case kind = Case::new_;
  std::int64_t received = 0, total = 0;  // downloading
  std::string place;                     // saved, autoSaved: the file's path; savedOnOtherMac: the Mac's name
  std::optional<DropFailure> failure;
  bool operator==(const DropArrivalState&) const = default;
};

struct DropArrival {
  std::string id;
  DropFile file;
  std::string fromID;
  DropHandle fromHandle;
  DropHue hue = DropHue::gray;
  std::optional<std::string> viaGroup;
  DropDate arrivedAt{};
  DropDate keptUntil{};
  DropArrivalState state;
  std::optional<platform::Bytes> preview;
  bool operator==(const DropArrival&) const = default;
};

struct DropFriendAddedMac {
  std::string friend_;
  std::string macName;
  bool operator==(const DropFriendAddedMac&) const = default;
};

struct DropChanged {
  bool operator==(const DropChanged&) const = default;
};

struct DropEvent {
  struct Arrived { DropArrival arrival; bool operator==(const Arrived&) const = default; };
  struct ArrivalChanged { DropArrival arrival; bool operator==(const ArrivalChanged&) const = default; };
  std::variant<Arrived, ArrivalChanged, DropTransfer, DropLink, DropRequest, DropFriend, DropGroupInvite, DropFriendAddedMac,
               DropChanged>
      what;
  bool operator==(const DropEvent&) const = default;
};

struct DropRecentItem {
  struct FriendAddedMac {
    std::string friend_;
    std::string macName;
    DropDate at{};
    bool operator==(const FriendAddedMac&) const = default;
  };
  std::variant<DropArrival, DropTransfer, DropLink, FriendAddedMac> entry;
  // "in:" / "out:" / "link:" + the record's id; "mac:" + friend + ":" + Mac + ":" + whole
  // seconds since 1970, the fraction cut off.
  std::string id() const;
  bool operator==(const DropRecentItem&) const = default;
};

// The look of a person's or group's face beside the wings.
struct DropFaceLook {
  DropHue hue = DropHue::gray;
  std::string name;
  bool isGroup = false;
  std::string share;  // "fan-friend:" / "fan-group:" + the id: faces of one share move together
  bool operator==(const DropFaceLook&) const = default;
};

// Arrivals in these states keep the notch until the person acts.
bool dropArrivalWaits(DropArrivalState::Case state);

// A Drop activity on the closed notch: a send, a share link, or a file that arrived. The
// closed faces draw it from the properties below, which read only the payload.
struct DropActivity {
  std::variant<DropTransfer, DropLink, DropArrival> value;
  bool operator==(const DropActivity&) const = default;

  const DropTransfer* sending() const { return std::get_if<DropTransfer>(&value); }
  const DropLink* link() const { return std::get_if<DropLink>(&value); }
  const DropArrival* arrival() const { return std::get_if<DropArrival>(&value); }
  // An arrival that keeps the notch until the person acts; the queue puts it behind a call.
  bool waitsForPerson() const {
    const auto* a = arrival();
    return a && dropArrivalWaits(a->state.kind);
  }

  std::optional<DropFaceLook> face() const;
  std::string line() const;
  bool showsSaved() const;
  std::optional<double> progress() const;
  std::string phaseKey() const;
};

}  // namespace halvo
