// The screens' CodesSync over the running engine's adapter: reads and steps go to the
// adapter, the two engine controls to the engine behind it, and one change signal merges
// the adapter's own, the engine's and the store's.
#include "codes/CodesSyncScreenModel.hpp"
#include "vault/VaultStore.hpp"
#include "vault/sync/VaultSyncEngine.hpp"

namespace halvo {

namespace {

class VaultCodesSyncPort final : public CodesSync {
 public:
  explicit VaultCodesSyncPort(std::shared_ptr<VaultCodesSync> adapter) : a_(std::move(adapter)) {
    auto relay = [this] { merged_.emit(); };
    watching_.push_back(a_->own.connect(relay));
    if (const auto& core = a_->core()) {
      watching_.push_back(core->changes().connect(relay));
      if (core->store()) watching_.push_back(core->store()->changes().connect(relay));
    }
  }

  const void* identity() const override { return a_.get(); }

  CodesSyncState state() const override { return a_->state(); }
  std::optional<CodesSyncFailure> problem() const override { return a_->problem(); }
  std::vector<CodesApprovalRequest> requests() const override { return a_->requests(); }
  CodesResetState resetState() const override { return a_->resetState(); }
  std::vector<CodesDevice> devices() const override { return a_->devices(); }
  std::optional<CodesSyncArrival> arrival() const override { return a_->arrival(); }
  bool turnedOffHere() const override { return a_->turnedOffHere(); }
  std::string diagnostics() const override { return {}; }
  platform::Signal<>& changes() override { return merged_; }

  platform::Task<Result<CodesTurnOnStart>> turnOn() override { return a_->turnOn(); }
  platform::Task<Result<>> finishTurnOn() override { return a_->finishTurnOn(); }
  void cancelTurnOn() override {}
  platform::Task<Result<>> turnOff() override { return a_->turnOff(); }
  platform::Task<Result<>> startEnrollment() override { return a_->startEnrollment(); }
  platform::Task<Result<>> continueEnrollment() override { return a_->continueEnrollment(); }
  platform::Task<Result<std::vector<std::string>>> recover(std::string typed) override {
    return a_->recover(std::move(typed));
  }
  platform::Task<Result<>> finishRecovery() override { return a_->finishRecovery(); }
  void cancelRecovery() override { a_->cancelRecovery(); }
  std::vector<std::string> makeNewRecoveryKey() override { return {}; }
  platform::Task<Result<>> useNewRecoveryKey() override { return notHere("new recovery key"); }
  void forgetNewRecoveryKey() override {}
  platform::Task<Result<>> review(std::string requestId) override { return a_->review(std::move(requestId)); }
  platform::Task<Result<>> approve(std::string requestId) override { return a_->approve(std::move(requestId)); }
  platform::Task<Result<>> deny(std::string requestId) override { return a_->deny(std::move(requestId)); }
  platform::Task<Result<>> removeDevice(std::string deviceId) override {
    return a_->removeDevice(std::move(deviceId));
  }
  platform::Task<Result<>> addBack(std::string) override { return notHere("add back"); }
  platform::Task<Result<>> discard(std::string) override { return notHere("discard"); }
  platform::Task<Result<>> sendResetEmail() override { return a_->sendResetEmail(); }
  platform::Task<Result<>> resendConfirmation() override { return notHere("resend confirmation"); }
  platform::Task<Result<>> setUpAgain() override { return notHere("set up again"); }
  platform::Task<Result<>> deleteDamagedCodes() override { return notHere("delete damaged codes"); }
  platform::Task<Result<>> cancelReset() override { return a_->cancelReset(); }
  platform::Task<Result<>> startAgain(CodesSyncFailure shown) override { return a_->startAgain(std::move(shown)); }
  void dismissProblem() override { a_->dismissProblem(); }
  void clearArrival() override { a_->clearArrival(); }

  void poke() override {
    if (a_->engine) a_->engine->poke();
  }
  platform::Task<Result<>> cancelEnrollment() override { return cancelJoin(a_->core()); }

 private:
  static platform::Task<Result<>> cancelJoin(std::shared_ptr<VaultSyncEngine> core) {
    if (!core) co_return std::monostate{};
    auto cancelling = core->cancelJoin();
    auto cancelled = co_await std::move(cancelling);
    if (!cancelled) co_return std::unexpected(CodesSyncFailure::fromEngine(cancelled.error()));
    co_return std::monostate{};
  }
  static platform::Task<Result<>> notHere(std::string what) {
    co_return std::unexpected(CodesSyncFailure::unexpected(what + " refused", "not built on this Mac yet"));
  }

  std::shared_ptr<VaultCodesSync> a_;
  platform::Signal<> merged_;
  std::vector<platform::Subscription> watching_;
};

}  // namespace

std::shared_ptr<CodesSync> makeVaultCodesSyncPort(std::shared_ptr<VaultCodesSync> adapter) {
  if (!adapter) return nullptr;
  return std::make_shared<VaultCodesSyncPort>(std::move(adapter));
}

}  // namespace halvo
