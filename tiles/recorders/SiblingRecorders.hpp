#pragma once
// The family's recorders in the program: the two monitors on the session bus with their
// activities on the closed notch, Parlo's launch and the meetings' auto-record, and the
// notes the siblings send into the quick notes.
#include <functional>
#include <memory>

#include "activity/LiveActivity.hpp"
#include "features/siblings/ParloAutoRecord.hpp"
#include "features/siblings/QuorvoDoors.hpp"
#include "features/siblings/QuorvoNotesInbox.hpp"
#include "features/siblings/RecorderMonitors.hpp"
#include "tiles/PeekReading.hpp"

namespace halvo {
class LiveActivityCoordinator;
class MeetingManager;
namespace platform {
class DBus;
class Executor;
class RunLoop;
class UserDefaults;
}  // namespace platform
}  // namespace halvo

namespace halvo::app {

struct SiblingRecordersGiven {
  platform::DBus* sessionBus = nullptr;  // none: the monitors stay idle
  platform::RunLoop* loop = nullptr;
  platform::Executor* background = nullptr;  // the moments' reads
  std::shared_ptr<LiveActivityCoordinator> activities;  // none: nothing shows
  std::function<bool()> armed;                          // "autoRecordMeetings"
};

// Makes the stage's two recorder monitors (not started: the launch starts them).
void wireSiblingRecorders(PeekReading::Sources& feeds, const SiblingRecordersGiven& given);

// The auto-record over Parlo's monitor, the current meeting and the standard defaults'
// switch, its countdown on `activities`.
std::shared_ptr<ParloAutoRecord> makeParloAutoRecord(const std::shared_ptr<ParloRecMonitor>& parlo,
                                                     const std::shared_ptr<LiveActivityCoordinator>& activities,
                                                     std::weak_ptr<MeetingManager> meetings,
                                                     const platform::UserDefaults& defaults, platform::RunLoop& loop);

// The recorders' screens' doors: the desktop's applications over the session bus (none:
// nothing is installed), web pages through `browse`, the switch in `defaults`.
QuorvoDoors liveQuorvoDoors(platform::DBus* sessionBus, std::function<bool(const std::string& url)> browse,
                            platform::UserDefaults* defaults);

// A monitor's record, and the auto-record's countdown, as the closed notch takes them.
LiveActivity siblingLiveActivity(const SiblingActivity& activity);
LiveActivity autoRecordLiveActivity(const ParloAutoRecord::Pending& pending);

}  // namespace halvo::app
