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

platform::Task<platform::Result<VaultSyncEngine::TurnOnStart, SyncFailure>> VaultSyncEngine::beginTurnOn() {
  auto keep = shared_from_this();
  const std::int64_t mark = ledger_->mark();
  auto running = turnOn_->begin();
  auto done = co_await std::move(running);
  sayFailureOnce(mark, done);
  co_return done;
}

platform::Task<platform::Result<std::monostate, SyncFailure>> VaultSyncEngine::confirmTurnOn() {
  auto keep = shared_from_this();
  const std::int64_t mark = ledger_->mark();
  auto running = turnOn_->confirm();
  auto done = co_await std::move(running);
  sayFailureOnce(mark, done);
  co_return done;
}

platform::Task<platform::Result<std::int64_t, SyncFailure>> VaultSyncEngine::checkRecoveryKey(RecoveryKey key) {
  auto keep = shared_from_this();
  const std::int64_t mark = ledger_->mark();
  auto running = recovery_->checkKey(std::move(key));
  auto done = co_await std::move(running);
  sayFailureOnce(mark, done);
  co_return done;
}

platform::Task<platform::Result<std::monostate, SyncFailure>> VaultSyncEngine::recover(RecoveryKey newKey) {
  auto keep = shared_from_this();
  const std::int64_t mark = ledger_->mark();
  auto running = recovery_->recover(std::move(newKey));
  auto done = co_await std::move(running);
  sayFailureOnce(mark, done);
  co_return done;
}

platform::Task<platform::Result<std::monostate, SyncFailure>> VaultSyncEngine::turnOff() {
  auto keep = shared_from_this();
  const std::int64_t mark = ledger_->mark();
  auto running = turnOffUnlogged();
  auto done = co_await std::move(running);
  sayFailureOnce(mark, done);
  co_return done;
}

platform::Task<platform::Result<std::monostate, SyncFailure>> VaultSyncEngine::turnBackOn() {
  auto keep = shared_from_this();
  const std::int64_t mark = ledger_->mark();
  auto running = turnBackOnUnlogged();
  auto done = co_await std::move(running);
  sayFailureOnce(mark, done);
  co_return done;
}

platform::Task<platform::Result<std::optional<SyncEnrollmentView>, SyncFailure>> VaultSyncEngine::askToJoin() {
  auto keep = shared_from_this();
  const std::int64_t mark = ledger_->mark();
  auto running = join_->ask();
  auto done = co_await std::move(running);
  sayFailureOnce(mark, done);
  co_return done;
}

platform::Task<platform::Result<std::optional<SyncEnrollmentView>, SyncFailure>> VaultSyncEngine::checkJoin() {
  auto keep = shared_from_this();
  const std::int64_t mark = ledger_->mark();
  auto running = join_->check();
  auto done = co_await std::move(running);
  sayFailureOnce(mark, done);
  co_return done;
}

platform::Task<platform::Result<std::optional<SyncEnrollmentView>, SyncFailure>> VaultSyncEngine::confirmJoinWords() {
  auto keep = shared_from_this();
  const std::int64_t mark = ledger_->mark();
  auto running = join_->confirmWords();
  auto done = co_await std::move(running);
  sayFailureOnce(mark, done);
  co_return done;
}

platform::Task<platform::Result<std::monostate, SyncFailure>> VaultSyncEngine::cancelJoin() {
  auto keep = shared_from_this();
  const std::int64_t mark = ledger_->mark();
  auto running = join_->cancel();
  auto done = co_await std::move(running);
  sayFailureOnce(mark, done);
  co_return done;
}

platform::Task<platform::Result<std::optional<std::vector<std::string>>, SyncFailure>> VaultSyncEngine::reviewApproval(platform::Bytes requestId) {
  auto keep = shared_from_this();
  const std::int64_t mark = ledger_->mark();
  auto running = approvals_->review(std::move(requestId));
  auto done = co_await std::move(running);
  sayFailureOnce(mark, done);
  co_return done;
}

platform::Task<platform::Result<std::monostate, SyncFailure>> VaultSyncEngine::approve(platform::Bytes requestId) {
  auto keep = shared_from_this();
  const std::int64_t mark = ledger_->mark();
  auto running = approvals_->approve(std::move(requestId));
  auto done = co_await std::move(running);
  sayFailureOnce(mark, done);
  co_return done;
}

platform::Task<platform::Result<std::monostate, SyncFailure>> VaultSyncEngine::deny(platform::Bytes requestId) {
  auto keep = shared_from_this();
  const std::int64_t mark = ledger_->mark();
  auto running = approvals_->deny(std::move(requestId));
  auto done = co_await std::move(running);
  sayFailureOnce(mark, done);
  co_return done;
}

platform::Task<platform::Result<std::monostate, SyncFailure>> VaultSyncEngine::newRecoveryKey(RecoveryKey key) {
  auto keep = shared_from_this();
  const std::int64_t mark = ledger_->mark();
  auto running = newRecoveryKeyUnlogged(std::move(key));
  auto done = co_await std::move(running);
  sayFailureOnce(mark, done);
  co_return done;
}

platform::Task<platform::Result<std::monostate, SyncFailure>> VaultSyncEngine::removeDevice(platform::Bytes deviceId) {
  auto keep = shared_from_this();
  const std::int64_t mark = ledger_->mark();
  auto running = deviceRemoval_->remove(std::move(deviceId));
  auto done = co_await std::move(running);
  sayFailureOnce(mark, done);
  co_return done;
}

platform::Task<platform::Result<VaultSyncResetEmail, SyncFailure>> VaultSyncEngine::resetByEmail() {
  auto keep = shared_from_this();
  const std::int64_t mark = ledger_->mark();
  auto running = resetByEmail_->send();
  auto done = co_await std::move(running);
  sayFailureOnce(mark, done);
  co_return done;
}

platform::Task<platform::Result<bool, SyncFailure>> VaultSyncEngine::cancelReset() {
  auto keep = shared_from_this();
  const std::int64_t mark = ledger_->mark();
  auto running = resetByEmail_->cancel();
  auto done = co_await std::move(running);
  sayFailureOnce(mark, done);
  co_return done;
}

platform::Task<platform::Result<std::monostate, SyncFailure>> VaultSyncEngine::startAgain(SyncFailure failure) {
  auto keep = shared_from_this();
  const std::int64_t mark = ledger_->mark();
  auto running = startAgainUnlogged(std::move(failure));
  auto done = co_await std::move(running);
  sayFailureOnce(mark, done);
  co_return done;
}

}  // namespace halvo
