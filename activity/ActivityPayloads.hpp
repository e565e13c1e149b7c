#pragma once
// The records that features hand to the closed notch inside a live activity. Each
// belongs to its feature (agents, meetings, Drop, Cloud, ...); Drop's and Cloud's come
// from their models, the others are, until that feature's own model exists, the least
// form the notch needs: the fields it carries and the few the activity rules read.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cloud/CloudActivity.hpp"
#include "codes/offer/CodeOffer.hpp"
#include "drop/model/DropActivity.hpp"
#include "features/agents/AgentTypes.hpp"
#include "features/agents/Quota.hpp"
#include "features/agents/TeamRules.hpp"  // TeamNotice, the team's own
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

struct ShelfItem {
  platform::Uuid id{};
  std::string path{};
  Date addedAt{};
  bool isScreenshot = false;
  bool operator==(const ShelfItem&) const = default;
};


}  // namespace halvo
