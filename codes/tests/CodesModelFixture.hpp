/*
 * Builds a codes model whose time, owner check, vault, pasteboard and system calls are all under
 * the test's control. The seams write what the model asks for into plain fields and answer from
 * other fields, so a test sets an answer, calls the model, runs the loop and compares the records.
 * The lock and the model share one loop, one clock and one log. Work the model starts is queued on
 * that loop, so results are read after idle() or advance().
 */
#pragma once
// A codes model over the in-memory vault, a scripted owner check and fake seams, on a
// manual clock. Tests run the loop with idle() and move time with advance().
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "codes/CodesLock.hpp"
#include "codes/CodesModel.hpp"
#include "codes/InMemoryCodesVault.hpp"
#include "platform/OwnerAuthentication.hpp"
#include "platform/RunLoop.hpp"
#include "platform/Workspace.hpp"

namespace halvo::testing {

// Member order matters: the loop is built on the clock, and the lock on the workspace and the
// loop, so each must be declared after what it uses.
struct CodesModelFixture : ::testing::Test {
  using Route = CodesModel::Route;
  using AddStep = CodesModel::AddStep;
  using ImportStep = CodesModel::ImportStep;
  using SetupStep = CodesModel::SetupStep;
  using Phase = CodesModel::Phase;

  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  platform::MemoryWorkspace workspace;
  platform::ScriptedOwnerAuthentication owner;
  bool asks = true;
  std::vector<std::string> lines;  // the model's log seam and the lock's log
  std::vector<CodesScanMark> marks;
  CodesScreenAccess access = CodesScreenAccess::granted;
  std::optional<bool> surfaceAnswer = true;
  int surfaceAsks = 0;
  bool stepAsideAnswer = false;
  int stepAsideAsks = 0;
  std::optional<std::filesystem::path> savePlace;
  std::vector<std::pair<std::string, std::string>> saveAsked;

  std::shared_ptr<InMemoryCodesVault> vault = std::make_shared<InMemoryCodesVault>();
  std::shared_ptr<MemoryCodesSecretPasteboard> pasteboard = std::make_shared<MemoryCodesSecretPasteboard>();
  // The callbacks read asks, owner and the clock when they are called, so a test can change them
  // after the lock exists.
  std::shared_ptr<CodesLock> lock = CodesLock::make(
      {[this] { return asks; },
       [this](std::string reason) {
         return CodesLock::liveAuthenticate(owner, [this](const std::string& l) { lines.push_back(l); },
                                            std::move(reason));
       },
       [this] { return clock.wallNow(); }, [this](const std::string& l) { lines.push_back(l); }},
      workspace.sessionEvents(), loop);
  std::shared_ptr<CodesModel> model;

  // The model is made in the body, once all the members its seams reach have been built.
  CodesModelFixture() { model = makeModel(vault); }

  // The callbacks hold this fixture's address and read its fields on each call. A changed answer
  // therefore works without a new model, but a model must not run after its fixture is gone.
  CodesModel::Seams seams() {
    CodesModel::Seams s;
    s.now = [this] { return clock.wallNow(); };
    s.clockSkew = [] { return std::nullopt; };
    s.schedule = [this](double seconds, std::function<void()> work) {
      loop.after(std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(seconds)),
                 std::move(work));
    };
    s.start = [this](platform::Task<void> task) { platform::spawn(loop, std::move(task)); };
    s.log = [this](const std::string& l) { lines.push_back(l); };
    s.scanner.access = [this] { return access; };
    s.scanner.mark = [this](const CodesScanMark& m) { marks.push_back(m); };
    // Answers at once, inside the call. An empty savePlace, which is the default, stands for a
    // cancelled panel.
    s.system.chooseSave = [this](const std::string& name, const std::string& ext, CodesSystem::Chosen done) {
      saveAsked.emplace_back(name, ext);
      done(savePlace);
    };
    s.chime = [] {};
    s.surface = [this] {
      ++surfaceAsks;
      return surfaceAnswer;
    };
    s.stepAside = [this] {
      ++stepAsideAsks;
      return stepAsideAnswer;
    };
    return s;
  }
  // A second model shares the lock and the pasteboard with the first, so it meets a lock that is
  // already open if the test opened it.
  std::shared_ptr<CodesModel> makeModel(std::shared_ptr<CodesVault> v) {
    return CodesModel::make(std::move(v), lock, pasteboard, seams());
  }

  void idle() { loop.runUntilIdle(); }
  // The clock moves first, so timers that have come due run in the idle() that follows.
  void advance(double seconds) {
    clock.advance(std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(seconds)));
    idle();
  }
  // Shows the codes: the lock passes.
  void unlocked() {
    owner.script(platform::OwnerCheck::allowed());
    platform::spawn(loop, model->unlock());
    idle();
    ASSERT_TRUE(lock->isUnlocked());
    // Drops the lines written while unlocking, so tests compare only what they cause themselves.
    lines.clear();
  }
  // Stores both the item and its reading, which ends 20 seconds from the clock's present time.
  void addItem(const std::string& id, const std::string& issuer, const std::string& current = "123456") {
    vault->live.push_back(InMemoryCodesVault::item(id, issuer));
    vault->readings[id] = CodesReading{current, "654321", clock.wallNow() + std::chrono::seconds(20), 30};
  }
  // Moves the end of a reading relative to now; a negative number puts it in the past. An id
  // without a reading gets a blank one here, so add the item first.
  void endsIn(const std::string& id, double seconds) {
    vault->readings[id].validUntil =
        clock.wallNow() +
        std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::duration<double>(seconds));
  }
};

}  // namespace halvo::testing
