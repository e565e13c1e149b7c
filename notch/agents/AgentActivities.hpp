#pragma once
// The monitor's activities on the notch: its activities as live activities, the
// coordinator's actions as the monitor's, and the provider that ties the two.
#include <memory>

#include "activity/LiveActivity.hpp"
#include "features/agents/AgentMonitor.hpp"

namespace halvo {

class LiveActivityCoordinator;

namespace AgentActivities {
LiveActivity activityFor(const AgentMonitor::Activity& a);
AgentMonitor::Action actionFor(const ActivityAction& action);
AgentMonitor::ActedOn actedOn(const LiveActivity& activity);
// Posts and ends the monitor's activities on the coordinator and registers the monitor
// as the provider of "agent-waiting", "agent-waiting-next" and "agent-working".
void connect(AgentMonitor& monitor, const std::shared_ptr<AgentMonitor>& shared,
             const std::shared_ptr<LiveActivityCoordinator>& coordinator);
}  // namespace AgentActivities

}  // namespace halvo
