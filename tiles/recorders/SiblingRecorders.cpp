/*
 * Connects the recorder monitors to the desktop: the session bus, the app lookup, the live
 * activities and the log. Each monitor gets a set of closures to call, and actions on its live
 * activity come back to it through a registered provider. The wired monitors end up in the feeds,
 * and makeParloAutoRecord then builds on the Parlo one. Without a session bus the lookup closures
 * stay unset, and without a coordinator posts and ends do nothing.
 */
#include "tiles/recorders/SiblingRecorders.hpp"

#include <cstdlib>
#include <filesystem>

#include "activity/LiveActivityCoordinator.hpp"
#include "features/calendar/MeetingManager.hpp"
#include "platform/DBus.hpp"
#include "platform/Log.hpp"
#include "platform/RunLoop.hpp"
#include "platform/UserDefaults.hpp"
#include "quorvokit/QuorvoBus.hpp"
#include "quorvokit/QuorvoGraph.hpp"
#include "quorvokit/QuorvoSiblings.hpp"
#include "tiles/ModuleFeeds.hpp"
#include "tiles/RecentMoments.hpp"

namespace halvo::app {

namespace {

// The desktop's applications, asked whether a recorder is installed or running; its own
// settings are not read for that.
struct SiblingFinder {
  // The order of these members matters: siblings is built from workspace and ownDefaults, and
  // members are initialised in the order they are declared, so it has to come last.
  DesktopQuorvoWorkspace workspace;
  std::unique_ptr<platform::UserDefaults> ownDefaults = platform::UserDefaults::inMemory();
  QuorvoSiblings siblings{workspace, *ownDefaults};
  explicit SiblingFinder(platform::DBus& bus) : workspace(bus, configHome()) {}
  static std::filesystem::path configHome() {
    // Only an absolute path counts; an unset, empty or relative value falls through to .config
    // under HOME. With HOME unset too, the result is the relative path ".config".
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') return xdg;
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home ? home : "") / ".config";
  }
};

// The monitors and the auto-record answer an action with a reason when they refuse it and with
// nothing when they carried it out.
ActivityOutcome outcome(const std::optional<std::string>& refusal) {
  return refusal ? ActivityOutcome::refused(*refusal) : ActivityOutcome::acted();
}

}  // namespace

// The id, priority, pin and hold carry over for both kinds. A filed activity returns early with
// its title alone, so it names no urgent tab; a recording names the tab of its own app.
LiveActivity siblingLiveActivity(const SiblingActivity& a) {
  LiveActivity out;
  out.id = a.id;
  out.priority = a.priority;
  out.pinned = a.pinned;
  out.hold = a.hold;
  if (a.kind == SiblingActivity::Kind::filed) {
    out.content = ActivityContent::ParloFiled{a.title};
    return out;
  }
  const bool vidlo = a.app == QuorvoApp::vidlo;
  out.content = ActivityContent::QuorvoRecording{
      vidlo ? ActivityContent::QuorvoRecording::App::vidlo : ActivityContent::QuorvoRecording::App::parlo, a.state};
  out.urgentTab = vidlo ? NotchTab::vidloRec : NotchTab::parloRec;
  return out;
}

// The id here must match the one that makeParloAutoRecord ends and registers its provider under.
// If they differed, the countdown would stay posted and its actions would not reach the
// auto-record.
LiveActivity autoRecordLiveActivity(const ParloAutoRecord::Pending& pending) {
  LiveActivity out;
  out.id = "parlo.autostart";
  out.priority = 82;
  out.content = ParloAutoRecordPending{pending.meetingKey, pending.title, pending.deadline};
  out.urgentTab = NotchTab::parloRec;
  out.pinned = true;
  return out;
}

void wireSiblingRecorders(PeekReading::Sources& feeds, const SiblingRecordersGiven& given) {
  auto log = [](const std::string& line) { platform::Log::line(line); };
  // Both stay null without a session bus. The closures below share one finder, which lives as long
  // as any of them does.
  std::shared_ptr<QuorvoBus> bus;
  std::shared_ptr<SiblingFinder> finder;
  if (given.sessionBus) {
    bus = std::make_shared<QuorvoBus>(*given.sessionBus, [](const std::string& line) { platform::Log::line("Halvo " + line); });
    finder = std::make_shared<SiblingFinder>(*given.sessionBus);
  }
  // Weak, so the monitors do not keep the coordinator alive. It is also empty when none was given,
  // and the post and end closures cover both cases with the same lock.
  std::weak_ptr<LiveActivityCoordinator> coordinator = given.activities;
  // Captures by reference because it is called only within this function. The closures it makes
  // are kept by the monitors, so they capture by value.
  auto seamsFor = [&](QuorvoApp app) {
    SiblingRecFeed::Seams s;
    s.bus = bus;
    s.loop = given.loop;
    if (finder) {
      s.isRunning = [finder, app] { return finder->siblings.isRunning(app); };
      s.installed = [finder, app] { return finder->siblings.isInstalled(app); };
      // Without a desktop entry nothing opens; the asks still go out, and give up.
      s.launch = [finder, app] { finder->siblings.open(app); };
    }
    s.post = [coordinator](const SiblingActivity& a) {
      if (auto c = coordinator.lock()) c->post(siblingLiveActivity(a));
    };
    s.end = [coordinator](const std::string& id) {
      if (auto c = coordinator.lock()) c->end(id, false);
    };
    s.log = log;
    return s;
  };
  auto vidlo = std::make_shared<VidloRecMonitor>(seamsFor(QuorvoApp::vidlo));
  auto parlo = std::make_shared<ParloRecMonitor>(seamsFor(QuorvoApp::parlo));
  parlo->armed = given.armed;
  // The raw pointers are used only during this loop. The stored closure copies the app and the
  // installed check instead of the monitor, so a monitor does not refer to itself through its own
  // makeRecent.
  for (SiblingRecFeed* m : {static_cast<SiblingRecFeed*>(vidlo.get()), static_cast<SiblingRecFeed*>(parlo.get())})
    // The recent moments are read off the loop from the family's graph folder.
    m->makeRecent = [app = m->app(), installed = m->installed, background = given.background, loop = given.loop] {
      return LatelyStore::make(app, {QuorvoGraph::defaultRootURL(), installed, background, loop});
    };
  if (given.activities) {
    // Each provider is registered under its monitor's recording id, and an action arrives as its
    // log name.
    given.activities->registerProvider<VidloRecMonitor>(
        {vidlo->recordingID()}, vidlo,
        [](VidloRecMonitor& m, const ActivityAction& a, const LiveActivity&) { return outcome(m.handleAction(a.logName())); });
    given.activities->registerProvider<ParloRecMonitor>(
        {parlo->recordingID()}, parlo,
        [](ParloRecMonitor& m, const ActivityAction& a, const LiveActivity&) { return outcome(m.handleAction(a.logName())); });
  }
  // The moves come last because the registrations above still use both pointers, and a moved-from
  // shared pointer is null.
  feeds.vidloRec = std::move(vidlo);
  feeds.parloRec = std::move(parlo);
}

// The doors get a finder of their own, apart from the monitors' one. Without a bus, appURL and
// launch stay unset while browsing, logging and the settings are still passed on. The settings are
// a plain pointer that the doors do not own.
QuorvoDoors liveQuorvoDoors(platform::DBus* sessionBus, std::function<bool(const std::string& url)> browse,
                            platform::UserDefaults* defaults) {
  QuorvoDoors::Live live;
  if (sessionBus) {
    auto finder = std::make_shared<SiblingFinder>(*sessionBus);
    live.appURL = [finder](QuorvoApp app) { return finder->siblings.appURL(app); };
    live.launch = [finder](const std::filesystem::path& app) { finder->workspace.open(app, {}); };
  }
  live.browse = std::move(browse);
  live.log = [](const std::string& line) { platform::Log::line(line); };
  live.defaults = defaults;
  return QuorvoDoors::live(std::move(live));
}

// The defaults and the loop are held by reference and by address, so both must outlive the
// auto-record. Activities may be null: the countdown is then neither posted nor given a provider.
std::shared_ptr<ParloAutoRecord> makeParloAutoRecord(const std::shared_ptr<ParloRecMonitor>& parlo,
                                                     const std::shared_ptr<LiveActivityCoordinator>& activities,
                                                     std::weak_ptr<MeetingManager> meetings,
                                                     const platform::UserDefaults& defaults, platform::RunLoop& loop) {
  std::weak_ptr<LiveActivityCoordinator> coordinator = activities;
  std::weak_ptr<ParloRecMonitor> monitor = parlo;
  ParloAutoRecord::Seams s;
  s.loop = &loop;
  // Gives no meeting when the manager is gone or has no current one. The manager is tested first,
  // since the second test goes through it.
  s.meeting = [meetings]() -> std::optional<ParloAutoRecord::Meeting> {
    auto m = meetings.lock();
    if (!m || !m->current.peek()) return std::nullopt;
    const auto& c = *m->current.peek();
    return ParloAutoRecord::Meeting{c.title, c.start, c.end};
  };
  // Reads the setting anew each time it is asked, so a change of the switch counts from the next
  // ask.
  s.isArmed = [&defaults] { return ParloAutoRecord::armedSetting(defaults); };
  // False when the monitor is gone, and also when it was wired without a bus and so has no
  // installed check to call.
  s.isInstalled = [monitor] {
    auto p = monitor.lock();
    return p && p->installed && p->installed();
  };
  s.post = [coordinator](const ParloAutoRecord::Pending& p) {
    if (auto c = coordinator.lock()) c->post(autoRecordLiveActivity(p));
  };
  s.end = [coordinator] {
    if (auto c = coordinator.lock()) c->end("parlo.autostart", false);
  };
  auto autoRecord = std::make_shared<ParloAutoRecord>(parlo, std::move(s));
  if (activities)
    activities->registerProvider<ParloAutoRecord>(
        {"parlo.autostart"}, autoRecord, [](ParloAutoRecord& r, const ActivityAction& a, const LiveActivity& shown) {
          // Passes the key of the meeting the activity was showing, not of whichever is pending by
          // now. Other content gives no key.
          const auto* p = shown.content.as<ParloAutoRecordPending>();
          return outcome(r.handleAction(a.logName(), p ? std::optional(p->meetingKey) : std::nullopt));
        });
  return autoRecord;
}

}  // namespace halvo::app
