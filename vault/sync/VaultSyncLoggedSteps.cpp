// The entry points the screens call: each runs its step and makes sure a failing step
// leaves exactly one line about its failure in the log.
#include "vault/sync/VaultSyncEngine.hpp"

#include "vault/sync/VaultSyncApprovals.hpp"
#include "vault/sync/VaultSyncDeviceRemoval.hpp"
#include "vault/sync/VaultSyncJoin.hpp"
#include "vault/sync/VaultSyncRecovery.hpp"
#include "vault/sync/VaultSyncResetByEmail.hpp"
#include "vault/sync/VaultSyncTurnOn.hpp"

namespace halvo {

// Runs one step between a mark in the ledger and a look at its result. The step is taken by value,
// so its captures live in this coroutine until the step is done. It is called as an lvalue, which
// lets the mutable lambdas below move their captures out, and the return type is the task type the
// step itself returns.
template <class Step>
std::invoke_result_t<Step&> VaultSyncEngine::logged(Step step) {
  // The steps capture a bare this, so this share keeps the engine alive across the co_await. It
  // needs an engine owned by a shared_ptr.
  auto keep = shared_from_this();
  // Taken before the step starts, so that what the step logs itself falls after the mark. Taken
  // later, a failure the step had already written could be said twice.
  const std::int64_t mark = ledger_->mark();
  auto running = step();
  auto done = co_await std::move(running);
  // The result is only looked at here and goes back to the caller whether it failed or not.
  sayFailureOnce(mark, done);
  co_return done;
}

platform::Task<platform::Result<VaultSyncEngine::TurnOnStart, SyncFailure>> VaultSyncEngine::beginTurnOn() {
  return logged([this] { return turnOn_->begin(); });
}

platform::Task<platform::Result<std::monostate, SyncFailure>> VaultSyncEngine::confirmTurnOn() {
  return logged([this] { return turnOn_->confirm(); });
}

platform::Task<platform::Result<std::int64_t, SyncFailure>> VaultSyncEngine::checkRecoveryKey(RecoveryKey key) {
  // The key is moved into the lambda and out again, so the lambda is good for one call, which is
  // all logged makes. Without mutable the captured key would be const and could not be moved from.
  return logged([this, key = std::move(key)]() mutable { return recovery_->checkKey(std::move(key)); });
}

platform::Task<platform::Result<std::monostate, SyncFailure>> VaultSyncEngine::recover(RecoveryKey newKey) {
  return logged([this, newKey = std::move(newKey)]() mutable { return recovery_->recover(std::move(newKey)); });
}

platform::Task<platform::Result<std::monostate, SyncFailure>> VaultSyncEngine::turnOff() {
  return logged([this] { return turnOffUnlogged(); });
}

platform::Task<platform::Result<std::monostate, SyncFailure>> VaultSyncEngine::turnBackOn() {
  return logged([this] { return turnBackOnUnlogged(); });
}

platform::Task<platform::Result<std::optional<SyncEnrollmentView>, SyncFailure>> VaultSyncEngine::askToJoin() {
  return logged([this] { return join_->ask(); });
}

platform::Task<platform::Result<std::optional<SyncEnrollmentView>, SyncFailure>> VaultSyncEngine::checkJoin() {
  return logged([this] { return join_->check(); });
}

platform::Task<platform::Result<std::optional<SyncEnrollmentView>, SyncFailure>> VaultSyncEngine::confirmJoinWords() {
  return logged([this] { return join_->confirmWords(); });
}

platform::Task<platform::Result<std::monostate, SyncFailure>> VaultSyncEngine::cancelJoin() {
  return logged([this] { return join_->cancel(); });
}

platform::Task<platform::Result<std::optional<std::vector<std::string>>, SyncFailure>> VaultSyncEngine::reviewApproval(platform::Bytes requestId) {
  // The id is taken by value and handed on by moves, so the caller's own bytes need not outlive
  // the call.
  return logged([this, requestId = std::move(requestId)]() mutable { return approvals_->review(std::move(requestId)); });
}

platform::Task<platform::Result<std::monostate, SyncFailure>> VaultSyncEngine::approve(platform::Bytes requestId) {
  return logged([this, requestId = std::move(requestId)]() mutable { return approvals_->approve(std::move(requestId)); });
}

platform::Task<platform::Result<std::monostate, SyncFailure>> VaultSyncEngine::deny(platform::Bytes requestId) {
  return logged([this, requestId = std::move(requestId)]() mutable { return approvals_->deny(std::move(requestId)); });
}

platform::Task<platform::Result<std::monostate, SyncFailure>> VaultSyncEngine::newRecoveryKey(RecoveryKey key) {
  return logged([this, key = std::move(key)]() mutable { return newRecoveryKeyUnlogged(std::move(key)); });
}

platform::Task<platform::Result<std::monostate, SyncFailure>> VaultSyncEngine::removeDevice(platform::Bytes deviceId) {
  return logged([this, deviceId = std::move(deviceId)]() mutable { return deviceRemoval_->remove(std::move(deviceId)); });
}

platform::Task<platform::Result<VaultSyncResetEmail, SyncFailure>> VaultSyncEngine::resetByEmail() {
  return logged([this] { return resetByEmail_->send(); });
}

platform::Task<platform::Result<bool, SyncFailure>> VaultSyncEngine::cancelReset() {
  return logged([this] { return resetByEmail_->cancel(); });
}

platform::Task<platform::Result<std::monostate, SyncFailure>> VaultSyncEngine::startAgain(SyncFailure failure) {
  // The failure passed in is input for the step. What logged looks at is the step's own result, so
  // a start again that succeeds is a success even though it was given a failure.
  return logged([this, failure = std::move(failure)]() mutable { return startAgainUnlogged(std::move(failure)); });
}

}  // namespace halvo
