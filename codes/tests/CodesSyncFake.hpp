/*
 * Lets tests drive the screen model without an engine. A test writes the public fields, then calls
 * change() to tell subscribers; the getters hand out copies of those fields at any moment. The
 * asynchronous calls all go through begin(), which records the call, waits if told to and looks up
 * a scripted failure, and a thin wrapper turns the outcome into an error or the call's own result.
 * Apart from sendResetEmail, a step alters nothing that the getters report, so a test sets the
 * state that should follow it.
 */
#pragma once
// A codes sync the tests set by hand: what it reports is plain fields, every call is
// written down, a step fails with the failure scripted for its name, and steps can be
// made to take time on the loop's manual clock.
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "codes/CodesSyncScreenModel.hpp"
#include "platform/RunLoop.hpp"
#include "platform/Task.hpp"

namespace halvo::testing {

// Only the kind is set. A case that carries data, such as turnOnKey with its key or resetSent with
// its masked email, needs that filled in by the caller.
inline CodesSyncRoute syncRoute(CodesSyncRoute::Case kind) {
  CodesSyncRoute r;
  r.kind = kind;
  return r;
}

// The sentence is derived from the row, so row 1 reads "sentence 1" and a test can tell which
// failure reached the status line. Two failures of one row still count as different when their
// what differs.
inline SyncFailure syncEngineFailure(std::int64_t row, std::string what = "w") {
  SyncFailure f;
  f.row = row;
  f.sentence = "sentence " + std::to_string(row);
  f.what = std::move(what);
  f.why = "y";
  return f;
}

// The default step, listed, is the one for which the screen model asks to be presented; a request
// first seen as reviewing does not trigger that.
inline CodesApprovalRequest syncRequest(std::string id, std::string name,
                                        CodesApprovalRequest::Step step = CodesApprovalRequest::Step::listed) {
  CodesApprovalRequest r;
  r.id = std::move(id);
  r.deviceName = std::move(name);
  r.step = step;
  return r;
}

class FakeCodesSync final : public CodesSync {
 public:
  // The loop is kept by reference, so it must outlive this object, and it must be the loop whose
  // clock the test advances when stepTime is set.
  explicit FakeCodesSync(platform::RunLoop& loop) : loop_(loop) {}

  // Writing a field here or below emits nothing: a direct read sees the new value at once, while a
  // subscriber learns of it only after change().
  CodesSyncState stateValue;
  std::optional<CodesSyncFailure> problemValue;
  std::vector<CodesApprovalRequest> requestList;
  CodesResetState reset;
  // Set by sendResetEmail when it succeeds, as the engine does.
  std::optional<std::string> resetSentTo;
  std::vector<CodesDevice> deviceList;
  std::optional<CodesSyncArrival> arrivalValue;
  bool offHere = false;
  std::optional<std::string> email;
  std::vector<CodesItem> setAside;
  std::string report = "Halvo Codes sync report";
  CodesTurnOnStart turnOnAnswer;
  std::vector<std::string> recoverGroups{"AAAA", "BBBB"};
  std::vector<std::string> newKeyGroups{"NNNN", "KKKK"};
  // The key is the bare call name without its argument, so an entry for "approve" fails every id.
  // Entries are not used up: the call keeps failing until the test erases its entry. Calls that
  // return no task never look here.
  std::map<std::string, CodesSyncFailure> fails;  // by call name
  platform::Clock::Duration stepTime{0};          // each step waits this long first
  std::vector<std::string> calls;                 // "name" or "name id"

  platform::Signal<> changed;
  void change() { changed.emit(); }

  CodesSyncState state() const override { return stateValue; }
  std::optional<CodesSyncFailure> problem() const override { return problemValue; }
  std::vector<CodesApprovalRequest> requests() const override { return requestList; }
  CodesResetState resetState() const override { return reset; }
  std::vector<CodesDevice> devices() const override { return deviceList; }
  std::optional<CodesSyncArrival> arrival() const override { return arrivalValue; }
  bool turnedOffHere() const override { return offHere; }
  std::optional<std::string> accountEmail() const override { return email; }
  std::vector<CodesItem> setAsideCodes() const override { return setAside; }
  std::string diagnostics() const override { return report; }
  platform::Signal<>& changes() override { return changed; }

  platform::Task<Result<CodesTurnOnStart>> turnOn() override { return turnOnStep(); }
  platform::Task<Result<>> finishTurnOn() override { return step("finishTurnOn"); }
  void cancelTurnOn() override { calls.push_back("cancelTurnOn"); }
  platform::Task<Result<>> turnOff() override { return step("turnOff"); }
  platform::Task<Result<>> startEnrollment() override { return step("startEnrollment"); }
  platform::Task<Result<>> continueEnrollment() override { return step("continueEnrollment"); }
  platform::Task<Result<std::vector<std::string>>> recover(std::string typed) override {
    return recoverStep(std::move(typed));
  }
  platform::Task<Result<>> finishRecovery() override { return step("finishRecovery"); }
  void cancelRecovery() override { calls.push_back("cancelRecovery"); }
  // Runs synchronously, so neither fails nor stepTime affects it. Its groups differ from those of
  // recover(), which tells the two keys apart in a check.
  std::vector<std::string> makeNewRecoveryKey() override {
    calls.push_back("makeNewRecoveryKey");
    return newKeyGroups;
  }
  platform::Task<Result<>> useNewRecoveryKey() override { return step("useNewRecoveryKey"); }
  void forgetNewRecoveryKey() override { calls.push_back("forgetNewRecoveryKey"); }
  platform::Task<Result<>> review(std::string id) override { return step("review", std::move(id)); }
  platform::Task<Result<>> approve(std::string id) override { return step("approve", std::move(id)); }
  platform::Task<Result<>> deny(std::string id) override { return step("deny", std::move(id)); }
  platform::Task<Result<>> removeDevice(std::string id) override { return step("removeDevice", std::move(id)); }
  platform::Task<Result<>> addBack(std::string id) override { return step("addBack", std::move(id)); }
  platform::Task<Result<>> discard(std::string id) override { return step("discard", std::move(id)); }
  platform::Task<Result<>> sendResetEmail() override { return resetStep(); }
  platform::Task<Result<>> resendConfirmation() override { return step("resendConfirmation"); }
  platform::Task<Result<>> setUpAgain() override { return step("setUpAgain"); }
  platform::Task<Result<>> deleteDamagedCodes() override { return step("deleteDamagedCodes"); }
  platform::Task<Result<>> cancelReset() override { return step("cancelReset"); }
  platform::Task<Result<>> startAgain(CodesSyncFailure shown) override {
    // The failure is recorded by its row alone: row 23 gives "startAgain 23", and a failure
    // without a row gives "startAgain 0".
    return step("startAgain", std::to_string(shown.row().value_or(0)));
  }
  void dismissProblem() override { calls.push_back("dismissProblem"); }
  void clearArrival() override { calls.push_back("clearArrival"); }
  void poke() override { calls.push_back("poke"); }
  void cancelEnrollment() override { calls.push_back("cancelEnrollment"); }

 private:
  // The arguments are taken by value because the coroutine can be suspended in the sleep after the
  // caller's own strings are gone.
  platform::Task<std::optional<CodesSyncFailure>> begin(std::string name, std::string arg) {
    // Recorded before the wait, so a test can see the call while its step is still running. An
    // empty argument adds no trailing space: "turnOff", but "review ab".
    calls.push_back(arg.empty() ? name : name + " " + arg);
    // With the default of zero there is no sleep at all, and a test need not advance the clock.
    if (stepTime.count() > 0) {
      bool slept = co_await platform::sleepFor(loop_, stepTime);
      (void)slept;
    }
    // Looked up after the wait, so a failure scripted while the step is under way still applies to
    // it.
    auto it = fails.find(name);
    if (it == fails.end()) co_return std::nullopt;
    co_return it->second;
  }
  platform::Task<Result<>> step(std::string name, std::string arg = {}) {
    auto starting = begin(std::move(name), std::move(arg));
    auto failed = co_await std::move(starting);
    if (failed) co_return std::unexpected(std::move(*failed));
    co_return std::monostate{};
  }
  // Separate from step() because success carries a value; turnOnAnswer is read after the wait, and
  // a scripted failure takes its place.
  platform::Task<Result<CodesTurnOnStart>> turnOnStep() {
    auto starting = begin("turnOn", {});
    auto failed = co_await std::move(starting);
    if (failed) co_return std::unexpected(std::move(*failed));
    co_return turnOnAnswer;
  }
  // The typed key goes in as the argument, so calls holds it word for word, as in "recover ABCD".
  platform::Task<Result<std::vector<std::string>>> recoverStep(std::string typed) {
    auto starting = begin("recover", std::move(typed));
    auto failed = co_await std::move(starting);
    if (failed) co_return std::unexpected(std::move(*failed));
    co_return recoverGroups;
  }
  platform::Task<Result<>> resetStep() {
    auto starting = begin("sendResetEmail", {});
    auto failed = co_await std::move(starting);
    if (failed) co_return std::unexpected(std::move(*failed));
    // Reached only on success, and skipped when resetSentTo is empty, which leaves reset as the
    // test set it. No change is emitted here, so subscribers hear of the new reset state only when
    // the test calls change().
    if (resetSentTo) reset = CodesResetState{CodesResetState::Case::requested, *resetSentTo, 0, 0};
    co_return std::monostate{};
  }

  platform::RunLoop& loop_;
};

}  // namespace halvo::testing
