#pragma once
// The records that features hand to the closed notch inside a live activity. Each
// belongs to its feature (agents, meetings, Drop, Cloud, ...); until that feature's own
// model exists, this is the least form the notch needs: the fields it carries and the
// few the activity rules read.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cloud/CloudActivity.hpp"
#include "codes/offer/CodeOffer.hpp"
#include "features/agents/AgentTypes.hpp"
#include "features/agents/Quota.hpp"
#include "passwords/offer/PasswordsOffer.hpp"
#include "platform/Bytes.hpp"
#include "platform/Clock.hpp"
#include "platform/Geometry.hpp"
#include "platform/Uuid.hpp"
#include "quorvokit/QuorvoApp.hpp"

namespace halvo {

using Date = platform::Clock::WallTime;

// A small bitmap shown on a face (a screenshot or shelf thumbnail).
struct ActivityImage {
  platform::Size size{};
  platform::Bytes rgba{};
  bool operator==(const ActivityImage&) const = default;
};

struct ParloAutoRecordPending {
  std::string meetingKey{};
  std::string title{};
  Date deadline{};
  bool operator==(const ParloAutoRecordPending&) const = default;
};

// Devices.
struct BatteryDevice {
  std::string address{};
  std::string name{};
  std::string kind{};
  std::string symbol{};
  std::optional<int> left{}, right{}, caseLevel{}, single{};
  std::string chargeState{};
  bool operator==(const BatteryDevice&) const = default;
};

// Calendar: a meeting is in progress when start <= date < end.
struct Meeting {
  std::string title{};
  Date start{};
  Date end{};
  std::optional<std::string> joinURL{};
  std::string color{};
  bool inProgress(Date at) const { return start <= at && end > at; }
  bool operator==(const Meeting&) const = default;
};

enum class TimerPhase { work, shortBreak, longBreak };

struct TeamNotice {
  std::string id{};
  std::string text{};
  Date postedAt{};
  std::optional<Date> expiresAt{};
  bool operator==(const TeamNotice&) const = default;
};

struct ShelfItem {
  platform::Uuid id{};
  std::string path{};
  Date addedAt{};
  bool isScreenshot = false;
  bool operator==(const ShelfItem&) const = default;
};

// Drop. The arrival's types carry the activity's name: drop/model has its own DropArrival
// and DropArrivalState, and two classes of one name in one program break the one-definition
// rule (their inline comparisons share a symbol, and the linker keeps either).
enum class DropArrivalStateKind {
  downloading, saved, autoSaved, savedOnOtherMac, failed, new_, saving, asks, deleted, unsent,
};

struct DropActivityArrivalState {
  DropArrivalStateKind kind = DropArrivalStateKind::new_;
  std::int64_t received = 0, total = 0;  // downloading
  std::string detail{};  // where to (saved, autoSaved), that Mac (savedOnOtherMac), the failure
  // Arrivals in these states wait behind a call or the volume display.
  bool waits() const;
  bool operator==(const DropActivityArrivalState&) const = default;
};

struct DropActivityArrival {
  std::string id{};
  std::string from{};
  std::vector<std::string> files{};
  DropActivityArrivalState state{};
  bool operator==(const DropActivityArrival&) const = default;
};

struct DropActivity {
  struct Sending {
    std::string id{};
    double progress = 0;
    bool operator==(const Sending&) const = default;
  };
  struct Link {
    std::string id{};
    std::string url{};
    bool operator==(const Link&) const = default;
  };
  std::variant<Sending, Link, DropActivityArrival> value;
  const DropActivityArrival* arrival() const { return std::get_if<DropActivityArrival>(&value); }
  bool operator==(const DropActivity&) const = default;
};


inline bool DropActivityArrivalState::waits() const {
  switch (kind) {
    case DropArrivalStateKind::downloading:
    case DropArrivalStateKind::savedOnOtherMac:
    case DropArrivalStateKind::failed:
    case DropArrivalStateKind::new_:
    case DropArrivalStateKind::asks:
      return true;
    default:
      return false;
  }
}

}  // namespace halvo
