#pragma once
// The recorders' transports, the module screens of the vidloRec and parloRec tabs: the
// state row, the big clock and wide caps while one records; at rest an offer beside the
// recent recordings. Parlo's also shows the auto-record's countdown, the saved
// confirmation and its install prompt.
#include <memory>
#include <optional>
#include <vector>

#include "activity/ActivityPayloads.hpp"
#include "features/siblings/ParloAutoRecord.hpp"
#include "features/siblings/QuorvoDoors.hpp"
#include "features/siblings/RecorderMonitors.hpp"
#include "notch/NotchTab.hpp"
#include "notch/WidgetKind.hpp"
#include "tiles/RecentMoments.hpp"
#include "ui/View.hpp"

namespace halvo {

class MeetingManager;

struct VidloRecView {
  std::shared_ptr<VidloRecMonitor> monitor;
  QuorvoDoors doors;
  std::optional<BeaconState> stated{};
  std::optional<std::vector<LatelyStore::Line>> statedRecent{};
  BeaconState state() const;
  // Vidlo when it is on this machine, else its web page, with a line.
  static void openVidlo(const QuorvoDoors& doors);
  ui::View body(ui::Ctx& ctx) const;
};

struct ParloRecView {
  struct Face {
    enum class Kind { countdown, rolling, saved, idle, notInstalled };
    Kind kind = Kind::idle;
    std::optional<ParloAutoRecord::Pending> pending{};
    BeaconState state{};
    std::optional<ParloRecMonitor::FiledConfirmation> filed{};
    std::optional<Meeting> meeting{};
    bool askFailed = false;
    bool operator==(const Face&) const = default;
  };
  std::shared_ptr<ParloRecMonitor> monitor;
  std::shared_ptr<ParloAutoRecord> autoRecord;  // none: no countdown
  std::shared_ptr<MeetingManager> meetings;     // none: no meeting
  QuorvoDoors doors;
  std::optional<Face> stated{};
  std::optional<std::vector<LatelyStore::Line>> statedRecent{};

  // Not installed wins, then a countdown, then idle (saved while a confirmation is held), else rolling.
  static Face face(bool installed, const std::optional<ParloAutoRecord::Pending>& pending, const BeaconState& state,
                   const std::optional<ParloRecMonitor::FiledConfirmation>& filed, const std::optional<Meeting>& meeting,
                   bool askFailed);
  ui::View body(ui::Ctx& ctx) const;
};

// What the recorders' screens read, as app/ hands it in.
struct RecorderScreens {
  std::shared_ptr<VidloRecMonitor> vidlo;
  std::shared_ptr<ParloRecMonitor> parlo;
  std::shared_ptr<MeetingManager> meetings;
  std::shared_ptr<std::shared_ptr<ParloAutoRecord>> autoRecord;  // filled at launch; none: no countdown
  QuorvoDoors doors;
  // The transports of the vidloRec and parloRec tabs; none for another tab.
  std::optional<ui::View> module(NotchTab tab) const;
  // The pages of the vidlo and parlo widgets; none for another kind.
  std::optional<ui::View> page(WidgetKind kind) const;
};

}  // namespace halvo
