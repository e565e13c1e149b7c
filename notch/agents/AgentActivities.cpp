/*
 * Translates in both directions between the agent monitor and the live-activity coordinator. Posts
 * and ends flow out through the two callbacks that connect installs on the monitor. A press on the
 * notch comes back through the registered provider, is turned into the monitor's own action and
 * activity types, and returns as acted or refused.
 */
#include "notch/agents/AgentActivities.hpp"

#include "activity/LiveActivityCoordinator.hpp"

namespace halvo::AgentActivities {

LiveActivity activityFor(const AgentMonitor::Activity& a) {
  LiveActivity out;
  out.id = a.id;
  out.priority = a.priority;
  out.pinned = a.pinned;
  // The generic lambda wraps whichever alternative the monitor's variant holds, so a new
  // alternative must convert to ActivityContent or this stops compiling.
  out.content = std::visit([](const auto& c) { return ActivityContent(c); }, a.content);
  out.onTap = ActivityAction(ActivityAction::Plain::openTarget);
  out.urgentTab = NotchTab::developer;
  out.hoverOpens = false;
  return out;
}

AgentMonitor::Action actionFor(const ActivityAction& action) {
  using K = AgentMonitor::Action::Kind;
  using P = ActivityAction::Plain;
  // Starts as other with the action's log name, so a Plain value that the switch does not list
  // still reaches the monitor under its name.
  AgentMonitor::Action out{K::other, {}, action.logName()};
  if (const auto* answer = std::get_if<ActivityAction::Answer>(&action.value)) {
    out.kind = K::answer;
    out.answer = *answer->answer;
    return out;
  }
  if (const auto* plain = std::get_if<P>(&action.value)) {
    switch (*plain) {
      case P::allow: out.kind = K::allow; break;
      case P::deny: out.kind = K::deny; break;
      case P::allowForSession: out.kind = K::allowForSession; break;
      case P::dismiss: out.kind = K::dismiss; break;
      case P::openTarget: out.kind = K::openTarget; break;
      default: break;
    }
  }
  return out;
}

// Content that is neither a prompt nor a working face becomes monostate.
AgentMonitor::ActedOn actedOn(const LiveActivity& activity) {
  if (const auto* p = activity.content.as<AgentPrompt>()) return *p;
  if (const auto* w = activity.content.as<AgentWorking>()) return *w;
  return std::monostate{};
}

void connect(AgentMonitor& monitor, const std::shared_ptr<AgentMonitor>& shared,
             const std::shared_ptr<LiveActivityCoordinator>& coordinator) {
  // The callbacks live in the monitor, so they hold the coordinator weakly: once it is gone, a
  // post or an end does nothing.
  std::weak_ptr<LiveActivityCoordinator> weakCoordinator = coordinator;
  monitor.postActivity = [weakCoordinator](const AgentMonitor::Activity& a) {
    if (auto c = weakCoordinator.lock()) c->post(activityFor(a));
  };
  monitor.endActivity = [weakCoordinator](const std::string& id) {
    if (auto c = weakCoordinator.lock()) c->end(id);
  };
  coordinator->registerProvider<AgentMonitor>(
      {"agent-waiting", "agent-waiting-next", "agent-working"}, shared,
      [](AgentMonitor& m, const ActivityAction& action, const LiveActivity& activity) {
        // An empty result means the monitor acted; a reason is handed on as the refusal.
        auto reason = m.handleActivityAction(actionFor(action), actedOn(activity));
        return reason ? ActivityOutcome::refused(*reason) : ActivityOutcome::acted();
      });
}

}  // namespace halvo::AgentActivities
