#pragma once
// The records that features hand to the closed notch inside a live activity. The plain ones
// here are activity's own: the least form the notch needs of a feature that has no model of
// its own yet. The records a feature keeps as its own model (Drop's, Cloud's, the code and
// login offers, the agents') are only named here: a live activity carries them whole in a
// FeatureRecord, and only the faces, which stand on those features, read them.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "activity/FeatureRecord.hpp"
#include "platform/Bytes.hpp"
#include "platform/Clock.hpp"
#include "platform/Geometry.hpp"
#include "platform/Uuid.hpp"

namespace halvo {

using Date = platform::Clock::WallTime;

// The features' own records (features/agents, quorvokit, codes/offer, passwords/offer,
// drop/model, cloud).
struct AgentPrompt;
struct AgentWorking;
struct AgentAnswer;
struct TeamNotice;
struct QuotaWarning;
struct BeaconState;
struct CodeOffer;
struct PasswordsOffer;
struct PasswordsOfferAction;
struct DropActivity;
struct CloudActivity;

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
