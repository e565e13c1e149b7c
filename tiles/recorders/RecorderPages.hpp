#pragma once
// The recorders' pages on the open notch. Vidlo's: live (header, clock, mark, pause,
// retake, cut), rest (its shortcut, an open button, what it did lately) or its install
// prompt. Parlo's: live (pause or resume, stop), the auto-record's countdown, the saved
// confirmation, rest (record this meeting or one, the arm switch, its recent recordings)
// or its install prompt. They send verbs and asks to the monitors; they record nothing.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "activity/ActivityPayloads.hpp"
#include "features/siblings/ParloAutoRecord.hpp"
#include "features/siblings/QuorvoDoors.hpp"
#include "features/siblings/RecorderMonitors.hpp"
#include "tiles/RecentMoments.hpp"
#include "ui/View.hpp"

namespace halvo {

class MeetingManager;

struct VidloScreenFace {
  enum class Kind { live, notInstalled, rest };
  Kind kind = Kind::rest;
  BeaconState state{};  // live
  std::string key() const;
  bool operator==(const VidloScreenFace&) const = default;
};

struct VidloScreen {
  std::shared_ptr<VidloRecMonitor> monitor;
  QuorvoDoors doors;
  std::optional<std::vector<LatelyStore::Line>> statedRecent{};  // none: the rest face's own store
  // A recording shows whether or not Vidlo is installed.
  static VidloScreenFace face(const BeaconState& state, bool installed);
  ui::View body(ui::Ctx& ctx) const;
};

// Press and transport of Vidlo's live face.
struct VidloLive {
  BeaconState state;
  std::shared_ptr<VidloRecMonitor> monitor;
  QuorvoDoors doors;
  ui::View body(ui::Ctx& ctx) const;
};

struct VidloRest {
  std::vector<LatelyStore::Line> lines;
  QuorvoDoors doors;
  ui::View body(ui::Ctx& ctx) const;
};

struct ParloScreenFace {
  enum class Kind { live, countdown, saved, rest, notInstalled };
  Kind kind = Kind::rest;
  BeaconState state{};                                        // live
  std::optional<ParloAutoRecord::Pending> pending{};          // countdown
  std::optional<ParloRecMonitor::FiledConfirmation> filed{};  // saved
  std::optional<Meeting> meeting{};                           // rest
  bool askFailed = false;                                     // rest
  std::string key() const;
  bool operator==(const ParloScreenFace&) const = default;
};

struct ParloScreen {
  std::shared_ptr<ParloRecMonitor> monitor;
  std::shared_ptr<ParloAutoRecord> autoRecord;  // none: no countdown
  std::shared_ptr<MeetingManager> meetings;     // none: no meeting
  QuorvoDoors doors;
  std::optional<std::vector<LatelyStore::Line>> statedRecent{};
  // The first that holds: a recording, not installed, a countdown, a filed confirmation, rest.
  static ParloScreenFace face(const BeaconState& state, bool installed, const std::optional<ParloAutoRecord::Pending>& pending,
                              const std::optional<ParloRecMonitor::FiledConfirmation>& filed,
                              const std::optional<Meeting>& meeting, bool askFailed);
  ui::View body(ui::Ctx& ctx) const;
};

// "Automatically record my meetings" over the "autoRecordMeetings" default.
struct ParloArmRow {
  platform::UserDefaults* defaults = nullptr;
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
