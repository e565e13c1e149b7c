// The screens' CodesSync over the running engine's adapter: reads and steps go to the
// adapter, the two engine controls to the engine behind it, and the adapter's one
// subscription to its own, the engine's and the store's changes feeds the change signal.
#include "codes/CodesSyncScreenModel.hpp"
#include "vault/sync/VaultSyncEngine.hpp"

namespace halvo {

namespace {

// Forwards each call to the adapter without keeping state of its own beyond the change signal, so
// a read made from a change handler gets what the adapter answers at that moment. The
// subscription's callback captures this object's address, so a port has to stay where it was
// built; the factory below makes it directly inside a shared pointer.
class VaultCodesSyncPort final : public CodesSync {
 public:
  // The callback is registered through a_, not through adapter, which has already been moved from
  // by then. This works because a_ and merged_ are declared before watching_ and are therefore
  // built first.
  explicit VaultCodesSyncPort(std::shared_ptr<VaultCodesSync> adapter)
      : a_(std::move(adapter)), watching_(a_->changes([this] { merged_.emit(); })) {}

  // The adapter's address rather than the port's own: two ports over one adapter count as the same
  // sync, so wrapping the adapter again doesn't by itself call for a new shared model.
  const void* identity() const override { return a_.get(); }
  // The adapter's email is a callable that can be unset, so it is tested before the call; unset
  // reads as an unknown address.
  std::optional<std::string> accountEmail() const override { return a_->email ? a_->email() : std::nullopt; }

  CodesSyncState state() const override { return a_->state(); }
  std::optional<CodesSyncFailure> problem() const override { return a_->problem(); }
  std::vector<CodesApprovalRequest> requests() const override { return a_->requests(); }
  CodesResetState resetState() const override { return a_->resetState(); }
  std::vector<CodesDevice> devices() const override { return a_->devices(); }
  std::optional<CodesSyncArrival> arrival() const override { return a_->arrival(); }
  bool turnedOffHere() const override { return a_->turnedOffHere(); }
  std::vector<CodesItem> setAsideCodes() const override { return a_->setAsideCodes(); }
  std::string diagnostics() const override { return a_->diagnostics(); }
  // The signal lives inside the port, so the reference is good only while the port exists.
  platform::Signal<>& changes() override { return merged_; }

  // The steps are plain functions, not coroutines: they hand back the adapter's own task, and a
  // failure reaches the model just as the adapter answered it.
  platform::Task<Result<CodesTurnOnStart>> turnOn() override { return a_->turnOn(); }
  platform::Task<Result<>> finishTurnOn() override { return a_->finishTurnOn(); }
  void cancelTurnOn() override { a_->cancelTurnOn(); }
  platform::Task<Result<>> turnOff() override { return a_->turnOff(); }
  platform::Task<Result<>> startEnrollment() override { return a_->startEnrollment(); }
  platform::Task<Result<>> continueEnrollment() override { return a_->continueEnrollment(); }
  platform::Task<Result<std::vector<std::string>>> recover(std::string typed) override {
    return a_->recover(std::move(typed));
  }
  platform::Task<Result<>> finishRecovery() override { return a_->finishRecovery(); }
  void cancelRecovery() override { a_->cancelRecovery(); }
  std::vector<std::string> makeNewRecoveryKey() override { return a_->makeNewRecoveryKey(); }
  platform::Task<Result<>> useNewRecoveryKey() override { return a_->useNewRecoveryKey(); }
  void forgetNewRecoveryKey() override { a_->forgetNewRecoveryKey(); }
  platform::Task<Result<>> review(std::string requestId) override { return a_->review(std::move(requestId)); }
  platform::Task<Result<>> approve(std::string requestId) override { return a_->approve(std::move(requestId)); }
  platform::Task<Result<>> deny(std::string requestId) override { return a_->deny(std::move(requestId)); }
  platform::Task<Result<>> removeDevice(std::string deviceId) override {
    return a_->removeDevice(std::move(deviceId));
  }
  platform::Task<Result<>> addBack(std::string codeId) override { return a_->addBack(std::move(codeId)); }
  platform::Task<Result<>> discard(std::string codeId) override { return a_->discard(std::move(codeId)); }
  platform::Task<Result<>> sendResetEmail() override { return a_->sendResetEmail(); }
  platform::Task<Result<>> resendConfirmation() override { return a_->resendConfirmation(); }
  platform::Task<Result<>> setUpAgain() override { return a_->setUpAgain(); }
  platform::Task<Result<>> deleteDamagedCodes() override { return a_->deleteDamagedCodes(); }
  platform::Task<Result<>> cancelReset() override { return a_->cancelReset(); }
  platform::Task<Result<>> startAgain(CodesSyncFailure shown) override { return a_->startAgain(std::move(shown)); }
  void dismissProblem() override { a_->dismissProblem(); }
  void clearArrival() override { a_->clearArrival(); }

  // Does nothing while the adapter has no engine, and the caller isn't told.
  void poke() override {
    if (a_->engine) a_->engine->poke();
  }
  // The core is asked for on each call instead of being kept, so a replaced one is picked up; with
  // none there is nothing to cancel.
  void cancelEnrollment() override {
    if (auto core = a_->core()) core->cancelEnrollment();
  }

 private:
  std::shared_ptr<VaultCodesSync> a_;
  platform::Signal<> merged_;
  // Keep this last: members are destroyed in reverse order, so the subscription goes before the
  // signal its callback emits on.
  platform::Subscription watching_;
};

}  // namespace

std::shared_ptr<CodesSync> makeVaultCodesSyncPort(std::shared_ptr<VaultCodesSync> adapter) {
  // The constructor calls into the adapter at once, so a null one has to be turned away here; the
  // caller then gets a null port.
  if (!adapter) return nullptr;
  return std::make_shared<VaultCodesSyncPort>(std::move(adapter));
}

}  // namespace halvo
