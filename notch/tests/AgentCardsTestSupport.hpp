/*
 * Puts an agent monitor, an activity coordinator and the card services on one fake clock, so a
 * test decides when each delay passes. A test writes a request file with request and then calls
 * scan, which starts the watch the first time and reports a folder change after that; the prompts
 * can then be read from the monitor. Answers show up as resp files in the same folder or as the
 * keystroke answers kept in typedAnswers. Background and main-queue work runs inline, so no thread
 * has to be awaited.
 */
#pragma once
// The agent cards against the real monitor on a temporary approvals folder, the real
// coordinator and a panel model, all on hand-driven timers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "activity/LiveActivityCoordinator.hpp"
#include "activity/tests/FakeTimers.hpp"
#include "features/tests/AgentTestSupport.hpp"
#include "notch/agents/AgentActivities.hpp"
#include "notch/agents/AgentCards.hpp"
#include "notch/tests/NotchViewModelTestSupport.hpp"
#include "platform/tests/ArtifactFolder.hpp"

namespace halvo::test {

inline std::string agentArtifact(const std::string& name) {
  const auto base = halvo::platform::testing::artifactFolder("agents");
  return (base / name).string();
}

class AgentCardsFixture : public ::testing::Test {
 protected:
  using json = nlohmann::json;
  halvo::testing::TempAgentHome home;
  FakeTimers timers;
  PanelFixture panel;
  std::shared_ptr<HookPresence> presence =
      std::make_shared<HookPresence>(std::vector<std::filesystem::path>{}, [] { return true; });
  // Not owned: the unique pointer handed out by makeWatch is the owner. It stays null until the
  // monitor asks for a watch, so scan checks it before use.
  MemoryFileChangeWatch* watch = nullptr;
  std::shared_ptr<AgentMonitor> monitor;
  std::shared_ptr<LiveActivityCoordinator> coordinator = LiveActivityCoordinator::make(timers.seams());
  std::shared_ptr<AgentCardServices> services = std::make_shared<AgentCardServices>();
  std::vector<std::string> said;
  std::vector<std::vector<KeystrokeInjector::Answer>> typedAnswers;
  // Set to false, the key sender records nothing and reports failure.
  bool typingWorks = true;
  // Read anew at each call of the services' reduceMotion, so a test can change it after SetUp.
  bool reduceMotion = false;

  void SetUp() override {
    // The request files carry the real time: the monitor's clock starts there.
    timers.now = std::chrono::time_point_cast<Date::duration>(std::chrono::system_clock::now());
    AgentMonitor::Seams seams;
    auto schedule = timers.seams().schedule;
    seams.now = [this] { return timers.now; };
    // The handle that the fake timer returns is dropped here, while the after seam below passes it
    // on.
    seams.schedule = [schedule](double d, std::function<void()> w) { schedule(d, std::move(w)); };
    seams.background = [](std::function<void()> w) { w(); };
    seams.mainQueue = [](std::function<void()> w) { w(); };
    const Date start = timers.now;
    // Starts at 100 and moves with the fake clock: 1.5 seconds later it reads 101.5.
    seams.uptime = [this, start] { return 100.0 + std::chrono::duration<double>(timers.now - start).count(); };
    // A millisecond more than asked, so the clock has passed the wait when the timer runs.
    seams.after = [schedule](double d, std::function<void()> a) { return schedule(d > 0 ? d + 0.001 : 0, std::move(a)); };
    seams.makeWatch = [this] {
      auto w = std::make_unique<MemoryFileChangeWatch>();
      watch = w.get();
      return w;
    };
    // Ticks once, inside the call, and never again. Later passes therefore have to come from a
    // watch delivery or a timer, and there is nothing to cancel.
    seams.repeating = [](double, std::function<void()> tick) -> AgentMonitor::Cancel {
      tick();
      return [] {};
    };
    monitor = AgentMonitor::make(home.paths, presence, seams);
    monitor->isLiveApp = [] { return true; };
    monitor->beat = [] {};
    monitor->log = [](const std::string&) {};
    monitor->playChime = [] {};
    monitor->keySender = [this](const std::vector<KeystrokeInjector::Answer>& a, std::optional<std::int32_t>) {
      if (typingWorks) typedAnswers.push_back(a);
      return typingWorks;
    };
    AgentActivities::connect(*monitor, monitor, coordinator);
    services->agents = monitor;
    services->activities = coordinator;
    services->say = [this](const std::string& s) { said.push_back(s); };
    services->reduceMotion = [this] { return reduceMotion; };
    services->home = "/home/ann";
    // The provider is stored in the very model it points to, so it holds a raw pointer; an owning
    // one would be a cycle. The monitor is captured as a shared pointer and lives as long as the
    // provider does.
    auto* vm = panel.vm.get();
    auto m = monitor;
    panel.vm->openSurfaceProvider = [vm, m] { return AgentCardSurfaces::openSurface(*vm, *m); };
  }

  std::filesystem::path dir() const { return home.approvals(); }
  void request(const std::string& id, const json& body) {
    halvo::testing::writeText(dir() / ("pending-" + id + ".json"), body.dump());
  }
  // Without a transcript the key is left out altogether, not written as an empty string.
  static json bash(const std::string& id, const std::string& command, bool transcript = true) {
    json j{{"tool_use_id", id}, {"tool_name", "Bash"}, {"tool_input", {{"command", command}}},
           {"cwd", "/w/halvo"}, {"hook_event_name", "PreToolUse"}};
    if (transcript) j["transcript_path"] = "/t/s.jsonl";
    return j;
  }
  static json question(const std::string& id, const json& questions) {
    return json{{"tool_use_id", id}, {"tool_name", "AskUserQuestion"}, {"tool_input", {{"questions", questions}}},
                {"cwd", "/w/halvo"}, {"transcript_path", "/t/q.jsonl"}, {"hook_event_name", "PreToolUse"}};
  }
  // The first call starts the watch; later calls deliver a change under a fixed file name,
  // whichever request was written. The fake clock moves before and after, so timers already due
  // run first and those set by the pass within 0.2 seconds run before the return.
  void scan() {
    timers.advance(1.5);
    if (!monitor->isWatching()) monitor->startWatching();
    else if (watch) watch->deliver({(dir() / "pending-x.json").string()});
    timers.advance(0.2);
  }
  // The notch open on the agents' screen, where a waiting prompt's card lands.
  void openNotch() { panel.vm->open(NotchTab::developer); }
  // A missing file gives a marker text, which keeps "no answer yet" apart from an answer that is
  // empty.
  std::string resp(const std::string& id) const {
    const auto p = dir() / ("resp-" + id);
    return std::filesystem::exists(p) ? halvo::testing::readText(p) : std::string("<none>");
  }
  const PendingApproval& pendingAt(std::size_t i) const { return monitor->pending().at(i); }
  // The result refers into the monitor's own list, so do not hold it across a scan or an answer
  // that changes the list.
  const PendingApproval& pendingWith(const std::string& id) const {
    for (const auto& p : monitor->pending())
      if (p.id == id) return p;
    ADD_FAILURE() << "no pending " << id;
    return monitor->pending().front();
  }
};

}  // namespace halvo::test
