/*
 * Connects the agent monitor to settings, live activities, quota warnings, desktop notifications,
 * typed answers and the notch. The constructor makes the monitor and fills its settings hooks;
 * startQuotaWarnings, startTyping and startNotifications add their parts when called. A change in
 * the monitor passes new usage to the quota warner and emits pendingEmptyChanged when prompts
 * start or stop waiting, which followAgentPrompts turns into approval pills. Answers go from the
 * monitor to a keystroke sender that works on a serial queue and posts its keys on the main loop.
 * wireAgentNotchHooks creates the hooks followAgentPrompts needs, so it has to run first.
 */
#include "app/AgentsWiring.hpp"

#include <unistd.h>

#include "notch/agents/AgentActivities.hpp"

#include "app/AppDelegate.hpp"
#include "app/DesktopBuild.hpp"
#include "notch/agents/AgentCards.hpp"
#include "notch/WindowManager.hpp"
#include "pager/PagerState.hpp"
#include "settingkeys/SettingKeys.hpp"
#include "settings/store/SettingsStore.hpp"
#include "features/agents/AgentHooks.hpp"
#include "features/agents/ApprovalNotifier.hpp"
#include "features/agents/KeystrokeInjector.hpp"
#include "features/agents/Quota.hpp"
#include "platform/HotKeys.hpp"
#include "platform/SerialQueue.hpp"
#include "platform/SoundPlayer.hpp"
#include "platform/Workspace.hpp"

#include <future>
#include <thread>
#include "activity/LiveActivityCoordinator.hpp"
#include "platform/DBus.hpp"
#include "platform/Log.hpp"
#include "platform/UserDefaults.hpp"

namespace halvo {

namespace {

// The watch keys, in the order of the agents.
constexpr std::pair<AgentKind, BoolSetting> watchSwitches[] = {
    {AgentKind::zeruziCode, Settings::watchZeruzi},
    {AgentKind::codex, Settings::watchCodex},
    {AgentKind::copilot, Settings::watchCopilot},
};

}  // namespace

// The monitor is built from paths_ and presence_, so both must stay declared before monitor_ in
// the class: members are initialized in declaration order. The hooks set here hold the settings
// weakly, so the monitor does not keep the store alive, and each of them has an answer for a store
// that is gone.
AgentsWiring::AgentsWiring(AgentPaths paths, platform::RunLoop&, std::shared_ptr<SettingsStore> settings,
                           std::shared_ptr<LiveActivityCoordinator> coordinator, AgentMonitor::Seams seams,
                           platform::SoundPlayer* sounds)
    : paths_(std::move(paths)),
      presence_(HookPresence::standard(paths_)),
      monitor_(AgentMonitor::make(paths_, presence_, std::move(seams))),
      settings_(std::move(settings)),
      coordinator_(std::move(coordinator)) {
  auto& m = *monitor_;
  m.isLiveApp = [] { return isLiveApp.load(); };
  std::weak_ptr<SettingsStore> weakSettings = settings_;
  // Outside the live app, or with the store gone, the default PromptPrefs go back untouched.
  // Otherwise the watched set is emptied first and rebuilt from the switches: with only watchCodex
  // on, it holds just codex.
  m.promptPrefs = [weakSettings] {
    PromptPrefs prefs;
    auto s = weakSettings.lock();
    if (!isLiveApp || !s) return prefs;
    prefs.watched.clear();
    for (const auto& [agent, setting] : watchSwitches)
      if (s->value(setting)) prefs.watched.insert(agent);
    prefs.questions = s->agentQuestionsInNotch();
    prefs.commands = s->agentCommandsInNotch();
    return prefs;
  };
  // A store that is gone answers false here, unlike the chime and notification switches below,
  // which then count as on.
  m.opensQuestionsOnArrival = [weakSettings] {
    auto s = weakSettings.lock();
    return s && s->value(Settings::openQuestions);
  };
  auto onOff = [weakSettings](WrappedSetting<bool> setting) {
    return [weakSettings, setting] {
      auto s = weakSettings.lock();
      return !s || s->wrapped(setting);
    };
  };
  m.chimeOn = onOff(Settings::approvalChime);
  m.notificationOn = onOff(Settings::approvalNotification);
  m.playChime = [sounds] {
    if (sounds) sounds->play(kAgentPromptSound);
  };
  if (coordinator_) AgentActivities::connect(m, monitor_, coordinator_);
  // Only a flip between some and none is passed on. When two prompts arrive one after the other,
  // the first turns empty from true to false and emits; the second finds false again and returns.
  // Usage is delivered before that early return, since it can change while the prompts do not.
  changed_ = m.changed().connect([this] {
    deliverUsage();
    const bool empty = !promptsWaiting();
    if (empty == lastEmpty_) return;
    // Stored before the emit, so a listener that makes the monitor change again is compared with
    // the new state.
    lastEmpty_ = empty;
    pendingEmptyChanged_.emit(empty);
  });
}

// Runs once; later calls return at the flag. Settings and coordinator are held weakly: with the
// store gone, warnings count as on and both sources as watched, while nothing is loaded or saved.
void AgentsWiring::startQuotaWarnings() {
  if (quotaStarted_) return;
  quotaStarted_ = true;
  // Made at its launch step, with the agents it is started with.
  std::weak_ptr<SettingsStore> weakSettings = settings_;
  QuotaWarner::Seams q;
  q.enabled = [weakSettings] {
    auto s = weakSettings.lock();
    return !s || s->value(Settings::quotaWarnings);
  };
  q.watches = [weakSettings](QuotaSource source) {
    auto s = weakSettings.lock();
    return !s || s->value(source == QuotaSource::zeruzi ? Settings::watchZeruzi : Settings::watchCodex);
  };
  q.now = [] { return std::chrono::system_clock::now(); };
  q.log = [](const std::string& line) { platform::Log::line("Halvo " + line); };
  q.loadWarned = [weakSettings]() -> std::optional<std::map<std::string, double>> {
    auto s = weakSettings.lock();
    auto v = s ? s->defaults().object(Settings::quotaWarnedUntilKey) : std::nullopt;
    if (!v) return std::nullopt;
    return warnedUntil(*v);
  };
  // Writes one number under each key, the shape warnedUntil accepts when the record is loaded
  // again.
  q.saveWarned = [weakSettings](const std::map<std::string, double>& warned) {
    auto s = weakSettings.lock();
    if (!s) return;
    platform::PlistDict dict;
    for (const auto& [key, until] : warned) dict[key] = platform::PlistValue(until);
    s->defaults().set(Settings::quotaWarnedUntilKey, platform::PlistValue(std::move(dict)));
  };
  std::weak_ptr<LiveActivityCoordinator> weakCoordinator = coordinator_;
  q.post = [weakCoordinator](const QuotaWarning& w) {
    auto c = weakCoordinator.lock();
    if (!c) return;
    LiveActivity a;
    // The id comes from the warning's key, so warnings with the same key share one activity id.
    a.id = "quota." + w.key();
    a.priority = 50;
    a.content = ActivityContent(w);
    a.urgentTab = NotchTab::developer;
    a.hold = 8;
    c->post(a);
  };
  // deliverUsage tests only quotaStarted_ before it uses this pointer, so the warner has to be in
  // place before the call below.
  quotaWarner_ = std::make_unique<QuotaWarner>(std::move(q));
  // Each source's current value right after subscribing: its gate line, and the holds that
  // ended since the last run dropped, before anything changes.
  deliverUsage();
}

// Hands each source's usage to the warner only when it differs from the last one delivered. The
// two delivered flags cover the first round: a first value equal to the initial lastUsage_ would
// otherwise look unchanged and never reach the warner.
void AgentsWiring::deliverUsage() {
  // Until the launch starts the warner nothing counts as delivered, so its first values
  // still reach it then.
  if (!quotaStarted_) return;
  if (!usageDelivered_ || monitor_->usage() != lastUsage_) {
    usageDelivered_ = true;
    lastUsage_ = monitor_->usage();
    quotaWarner_->update(lastUsage_, QuotaSource::zeruzi);
  }
  if (!codexDelivered_ || monitor_->codexUsage() != lastCodexUsage_) {
    codexDelivered_ = true;
    lastCodexUsage_ = monitor_->codexUsage();
    quotaWarner_->update(lastCodexUsage_, QuotaSource::codex);
  }
}

// The monitor is shared and may outlive this object, so the hooks that hold raw pointers into it
// are cleared here. keySender goes before the typing queue, because a send started after the reset
// would post to a queue that no longer exists.
AgentsWiring::~AgentsWiring() {
  if (monitor_) monitor_->keySender = nullptr;
  if (monitor_) monitor_->isTrusted = nullptr;
  typingQueue_.reset();
  if (monitor_) monitor_->stopWatching();
  if (monitor_) {
    monitor_->notify = nullptr;
    monitor_->withdrawNotification = nullptr;
  }
}

// The key poster, workspace and loop are kept by pointer or reference in the hooks set here, so
// they must outlive the typing. The queue is made first because the sender's hook captures its raw
// pointer.
void AgentsWiring::startTyping(platform::KeyPoster& keys, platform::Workspace& workspace, platform::RunLoop& loop,
                               platform::Executor& pool) {
  typingQueue_ = std::make_unique<platform::SerialQueue>("halvo.agents.typing", pool);
  KeystrokeSender::Seams seams;
  platform::KeyPoster* poster = &keys;
  platform::Workspace* ws = &workspace;
  seams.isTrusted = [poster] { return poster->canPost(); };
  // The question card asks the same before it takes the Accessibility banner away.
  monitor_->isTrusted = [poster] { return poster->canPost(); };
  // The program coming to the front with trust lowers the Accessibility flag a failed send raised.
  monitor_->setActivationSource([ws](std::function<void()> became) {
    // The process's own id picks out this program among the frontmost changes; a change to no
    // application at all is ignored.
    const int own = static_cast<int>(::getpid());
    return ws->frontmostChanged().connect([own, became = std::move(became)](const std::optional<platform::RunningApp>& app) {
      if (app && app->pid == own) became();
    });
  });
  // The frontmost window is asked on the main loop: the display is not shared across threads.
  seams.frontmostPid = [ws, &loop]() -> std::optional<int> {
    // On the loop thread the question is asked directly. Posting it and waiting would block the
    // very loop that has to run it, and the wait could only time out.
    if (loop.isLoopThread()) {
      auto app = ws->frontmostApplication();
      return app ? std::optional<int>(app->pid) : std::nullopt;
    }
    // Shared with the posted task, because the wait below may give up first and the task then
    // still needs a promise to fill.
    auto result = std::make_shared<std::promise<std::optional<int>>>();
    auto answer = result->get_future();
    loop.post([ws, result] {
      auto app = ws->frontmostApplication();
      result->set_value(app ? std::optional<int>(app->pid) : std::nullopt);
    });
    // No answer within a second reads the same as no frontmost application.
    return answer.wait_for(std::chrono::seconds(1)) == std::future_status::ready ? answer.get() : std::nullopt;
  };
  seams.activate = [ws](int pid) { return ws->activate(pid); };
  // Blocks the thread that calls it, so it must not run on the loop, which has to stay free to
  // post the keys.
  seams.sleep = [](double s) { std::this_thread::sleep_for(std::chrono::duration<double>(s)); };
  platform::SerialQueue* queue = typingQueue_.get();
  // Keys are posted on the main loop too, one at a time between the queue's waits.
  seams.typingQueue = [queue](std::function<void()> work) { queue->post(std::move(work)); };
  seams.log = [](const std::string& line) { platform::Log::line(line); };
  // Made before the sender, which is built on it.
  mainPoster_ = std::make_unique<MainLoopKeyPoster>(keys, loop);
  sender_ = std::make_unique<KeystrokeSender>(*mainPoster_, std::move(seams));
  KeystrokeSender* sender = sender_.get();
  // The live flag is read at each send, not when the hook is set.
  monitor_->keySender = [sender](const std::vector<KeystrokeInjector::Answer>& answers, std::optional<std::int32_t> pid) {
    return sender->send(KeystrokeInjector::strokes(answers), pid ? std::optional<int>(*pid) : std::nullopt,
                        isLiveApp.load());
  };
}

// Runs one post on the loop thread and waits up to a second for its result. False means refused or
// not confirmed in time: if the loop is busy for 1.5 s, the caller gets false after 1 s and the
// post still runs later. The promise is shared so that this late run has somewhere to put its
// result.
bool MainLoopKeyPoster::onMain(std::function<bool()> post) {
  if (loop_.isLoopThread()) return post();
  auto result = std::make_shared<std::promise<bool>>();
  auto answer = result->get_future();
  loop_.post([post = std::move(post), result] { result->set_value(post()); });
  return answer.wait_for(std::chrono::seconds(1)) == std::future_status::ready && answer.get();
}

// This and the posts below capture their arguments by value, since the work may run after the call
// has returned.
bool MainLoopKeyPoster::postKey(std::uint16_t code, std::uint32_t flags) {
  return onMain([this, code, flags] { return keys_.postKey(code, flags); });
}
bool MainLoopKeyPoster::postCharacter(char32_t c) {
  return onMain([this, c] { return keys_.postCharacter(c); });
}
// Off the loop, a key's down and up are two separate tasks, so other loop work can run between
// them.
bool MainLoopKeyPoster::postKeyDown(std::uint16_t code, std::uint32_t flags) {
  return onMain([this, code, flags] { return keys_.postKeyDown(code, flags); });
}
bool MainLoopKeyPoster::postKeyUp(std::uint16_t code, std::uint32_t flags) {
  return onMain([this, code, flags] { return keys_.postKeyUp(code, flags); });
}
bool MainLoopKeyPoster::postCharacterDown(char32_t c) {
  return onMain([this, c] { return keys_.postCharacterDown(c); });
}
bool MainLoopKeyPoster::postCharacterUp(char32_t c) {
  return onMain([this, c] { return keys_.postCharacterUp(c); });
}

// Does nothing once a notifier exists. Without a session bus none is made, so the monitor's notify
// hooks stay as they were and a later call tries to connect again.
void AgentsWiring::startNotifications(platform::RunLoop& loop) {
  if (notifier_) return;
  auto bus = platform::DBus::connect(loop, platform::DBusBusKind::session);
  if (!bus) {
    platform::Log::line("Halvo agents: approval notifications are not shown (no session bus: " + bus.error().sentence() + ")");
    return;
  }
  // Moved into the member first, because the notifier is built on the stored bus.
  bus_ = std::move(*bus);
  notifier_ = std::make_unique<ApprovalNotifier>(*bus_, [](const std::string& line) { platform::Log::line(line); });
  std::weak_ptr<AgentMonitor> weak = monitor_;
  // onRequestOpen is looked up when the notification is opened, so it may be set after this step,
  // as wireAgentNotchHooks can do.
  notifier_->onOpen = [weak] {
    if (auto m = weak.lock(); m && m->onRequestOpen) m->onRequestOpen();
  };
  ApprovalNotifier* notifier = notifier_.get();
  // Both hooks hold the raw notifier, which is why the destructor clears them.
  monitor_->notify = [notifier](const std::vector<PendingApproval>& pending) { notifier->post(pending); };
  monitor_->withdrawNotification = [notifier] { notifier->withdraw(); };
}

// The change signal, the notch hooks and the pills all ask this one test, so they agree on what
// counts as waiting.
bool AgentsWiring::promptsWaiting() const { return !monitor_->pendingNotTyped().empty(); }

// Reads the stored holds all or nothing: one number and one string give no map, not a map with the
// single number. An empty dictionary gives an empty map, which differs from no record.
std::optional<std::map<std::string, double>> AgentsWiring::warnedUntil(const platform::PlistValue& record) {
  const auto* dict = record.asDictionary();
  if (!dict) return std::nullopt;
  // A record with one entry of another type is not the warner's: the holds start afresh.
  std::map<std::string, double> out;
  for (const auto& [key, value] : *dict) {
    auto n = value.asNumber();
    if (!n) return std::nullopt;
    out[key] = *n;
  }
  return out;
}

LiveActivity AgentsWiring::activityFor(const AgentMonitor::Activity& a) { return AgentActivities::activityFor(a); }

AgentMonitor::Action AgentsWiring::actionFor(const ActivityAction& action) { return AgentActivities::actionFor(action); }

AgentMonitor::ActedOn AgentsWiring::actedOn(const LiveActivity& activity) { return AgentActivities::actedOn(activity); }

namespace app {

// Needs both the agents and the activities; without either, openView stays as it was. The card
// services are shared between the build and the view opener.
void wireAgentCards(DesktopBuild& b) {
  auto& given = b.given;
  auto& services = b.services;
  if (given.agents && given.activities) {
    auto agentCards = std::make_shared<AgentCardServices>();
    b.agentCards = agentCards;
    agentCards->agents = given.agents->sharedMonitor();
    agentCards->activities = given.activities;
    agentCards->say = [](const std::string& text) { sayOnToasts(text, {}); };
    agentCards->reduceMotion = services.reduceMotion;
    if (const char* h = std::getenv("HOME")) agentCards->home = h;
    if (auto store = given.settings) {
      std::weak_ptr<SettingsStore> weakStore = store;
      agentCards->storedBool = [weakStore](const std::string& key) -> std::optional<bool> {
        auto st = weakStore.lock();
        return st ? st->storedBool(key) : std::nullopt;
      };
      auto glow = std::make_shared<AgentGlowSettings>();
      // Captures the raw pointer because the glow settings own the connection that holds this
      // function; a shared pointer here would make a cycle that never frees them. It is run once
      // by hand so the values are filled before the first change.
      auto read = [weakStore, g = glow.get()] {
        if (auto st = weakStore.lock()) g->values = AgentGlowSettings::Values{st->storedBool(Settings::glow.key), st->storedBool(Settings::waitGlow.key)};
      };
      read();
      glow->watch = store->changeNotice().connect(read);
      agentCards->glowSettings = std::move(glow);
    }
    // The earlier opener is copied before it is replaced, and the new one passes on each surface
    // that is not an allow, question or working card. Calling services.openView inside the new
    // function instead would call itself without end.
    auto inner = services.openView;
    services.openView = [inner, agentCards](const ShellSurface& surface,
                                            const std::shared_ptr<NotchViewModel>& vm) -> std::optional<ui::View> {
      if (surface.kind == ShellSurface::Kind::card && (surface.cardKind == "allow" || surface.cardKind == "question" ||
                                                       surface.cardKind == "working"))
        return ui::View(AgentCard{agentCards, vm, surface.id, surface.cardKind});
      return inner ? inner(surface, vm) : std::nullopt;
    };
  }
}

// The hooks are made even without an agents wiring, and pending then always reads as empty. With a
// wiring, d.display must already exist, since startTyping takes its key poster and workspace.
void wireAgentNotchHooks(DesktopBuild& b) {
  auto& d = b.d;
  auto& loop = b.loop;
  auto& offLoop = b.offLoop;
  auto& given = b.given;
  d.agents = std::make_unique<AgentNotchHooks>();
  AgentsWiring* agentsWiring = given.agents;
  d.agents->pendingIsEmpty = [agentsWiring] { return !agentsWiring || !agentsWiring->promptsWaiting(); };
  if (agentsWiring) {
    // The monitor's functions keep this raw pointer and look up the hook at each call, so a hook
    // filled in later still works; until then an open request does nothing and the notch reads as
    // closed.
    AgentNotchHooks* hooks = d.agents.get();
    // The openers fill these in when they are wired below.
    agentsWiring->monitor().onRequestGlanceOpen = [hooks] {
      if (hooks->onRequestGlanceOpen) hooks->onRequestGlanceOpen();
    };
    agentsWiring->monitor().notchIsOpen = [hooks] { return hooks->notchIsOpen && hooks->notchIsOpen(); };
    // Copies the function set above, so it has to come after it; both requests then lead to the
    // same opener.
    agentsWiring->monitor().onRequestOpen = agentsWiring->monitor().onRequestGlanceOpen;
    agentsWiring->startTyping(d.display->keyPoster(), d.display->workspace(), loop, offLoop);
  }
}

// Does nothing before the hooks exist or once the prompts are already followed, so a repeated call
// adds no second connection.
void followAgentPrompts(Desktop& d, AgentsWiring& agents) {
  if (!d.agents || d.agentPrompts) return;
  AgentNotchHooks* hooks = d.agents.get();
  // The approval pills on the screens without a notch follow the waiting prompts.
  std::weak_ptr<WindowManager> notches = d.notches;
  // The signal says empty while the pills need waiting, hence the inversion: empty false shows
  // them, empty true hides them. The window manager is held weakly, and once it is gone only the
  // hooks' own signal is passed on.
  d.agentPrompts = agents.pendingEmptyChanged().connect([hooks, notches](bool empty) {
    hooks->pendingEmptyChanged.emit(empty);
    if (auto n = notches.lock()) n->showApprovalPills(!empty);
  });
  // A prompt that came before this step shows at once.
  if (agents.promptsWaiting())
    if (auto n = d.notches) n->showApprovalPills(true);
}

}  // namespace app

}  // namespace halvo
