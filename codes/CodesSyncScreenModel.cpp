/*
 * Joins the sync port and the codes model into the state the sync screens read. Changes from
 * either side end in announce; those of the sync pass through syncChanged first, which updates the
 * route, the problem and the requests already presented. The readers pane, line, banners and
 * otherMacName compute their answer afresh from the port. Actions run as coroutines through the
 * start seam of the codes model, and perform reports their outcome in busy and problem. One shared
 * model is kept for the current sync adapter.
 */
#include "codes/CodesSyncScreenModel.hpp"

#include <cxxabi.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <typeinfo>

#include "platform/UserDefaults.hpp"

namespace halvo {

namespace {

struct SharedSyncModel {
  std::shared_ptr<CodesSyncModel> model;
};
// The slot holds a strong reference, so the shared model lives until current replaces it or
// dropCurrent releases it.
SharedSyncModel& sharedSyncModel() {
  static SharedSyncModel slot;
  return slot;
}

// Gives the dynamic type, not the exception's own message: a std::runtime_error becomes
// "std::runtime_error". The readable name is allocated with malloc, so it is copied into the
// string before free; when it cannot be made, the raw name is used and free gets null, which is
// allowed.
std::string typeNameOf(const std::exception& error) {
  const char* raw = typeid(error).name();
  int status = 0;
  char* readable = abi::__cxa_demangle(raw, nullptr, nullptr, &status);
  std::string name = status == 0 && readable ? readable : raw;
  std::free(readable);
  return name;
}

}  // namespace

// Empty until someone assigns it through the returned reference, so test it before calling.
std::function<void()>& codesAccountPageHook() {
  static std::function<void()> hook;
  return hook;
}

bool codesSyncEnabled(const platform::UserDefaults& defaults) {
  // A setting that was never stored counts as on.
  return defaults.boolForKey(CodesSyncModel::enabledKey).value_or(true);
}

CodesSyncModel::Seams CodesSyncModel::liveSeams(const std::shared_ptr<CodesModel>& codes) {
  Seams s;
  // The seams hold the codes model weakly: they do not keep it alive, and once it is gone present
  // answers false and copyPlain does nothing.
  std::weak_ptr<CodesModel> weak = codes;
  s.present = [weak] {
    auto model = weak.lock();
    if (!model || !model->seams.surface) return false;
    return model->seams.surface().value_or(false);
  };
  s.copyPlain = [weak](const std::string& text) {
    auto model = weak.lock();
    if (model && model->pasteboard) model->pasteboard->copy(text, "Codes");
  };
  return s;
}

std::shared_ptr<CodesSyncModel> CodesSyncModel::current(const std::function<std::shared_ptr<CodesModel>()>& codesOf) {
  auto& slot = sharedSyncModel().model;
  const auto& adapter = currentCodesSync();
  if (!adapter) return nullptr;
  // The model is reused as long as it was built on this very adapter, compared by address. A new
  // adapter gets a new model, and codesOf is asked only then.
  if (slot && slot->sync_->identity() == adapter.get()) return slot;
  auto codes = codesOf ? codesOf() : nullptr;
  if (!codes) return nullptr;
  slot = make(makeVaultCodesSyncPort(adapter), codes, liveSeams(codes));
  return slot;
}

void CodesSyncModel::dropCurrent() { sharedSyncModel().model.reset(); }

CodesSyncModel::CodesSyncModel(std::shared_ptr<CodesSync> sync, std::shared_ptr<CodesModel> codes, Seams seams)
    : sync_(std::move(sync)), codes_(std::move(codes)), seams_(std::move(seams)) {}

// Connecting needs a weak pointer to the finished object, which a constructor cannot get, so the
// wiring is done here. The callbacks hold the model weakly, so the connections it keeps in
// watching_ do not keep it alive in turn.
std::shared_ptr<CodesSyncModel> CodesSyncModel::make(std::shared_ptr<CodesSync> sync,
                                                     std::shared_ptr<CodesModel> codes, Seams seams) {
  std::shared_ptr<CodesSyncModel> model(new CodesSyncModel(std::move(sync), std::move(codes), std::move(seams)));
  std::weak_ptr<CodesSyncModel> weak = model;
  model->watching_.push_back(model->sync_->changes().connect([weak] {
    if (auto self = weak.lock()) self->syncChanged();
  }));
  if (model->codes_)
    model->watching_.push_back(model->codes_->changes().connect([weak] {
      if (auto self = weak.lock()) self->announce();
    }));
  // Takes in what the sync already reports, such as a waiting request or an arrival, since no
  // change signal will come for it.
  model->syncChanged();
  return model;
}

// The readers fetch turn_ and discard the value, so raising it tells them that something outside
// their own fields changed. peek reads the old value without that effect.
void CodesSyncModel::announce() {
  turn_ = turn_.peek() + 1;
  changes_.emit();
}

void CodesSyncModel::log(const std::string& line) const {
  if (codes_ && codes_->seams.log) codes_->seams.log(line);
}

// Keeps the model alive until the task ends. Without a start seam the task is dropped and never
// runs.
void CodesSyncModel::start(platform::Task<void> task) {
  if (codes_ && codes_->seams.start) codes_->seams.start(holding(shared_from_this(), std::move(task)));
}

// The reference sits in the coroutine's own frame and is let go after the work has finished, so
// the work may use the model throughout.
platform::Task<void> CodesSyncModel::holding(std::shared_ptr<CodesSyncModel> self, platform::Task<void> work) {
  co_await std::move(work);
  self.reset();
}

// Unlike start, a delayed call does not keep the model alive; if the model is gone by then, the
// work is skipped. The work receives the model as an argument, so it need not capture it.
void CodesSyncModel::later(double seconds, std::function<void(CodesSyncModel&)> work) {
  if (!codes_ || !codes_->seams.schedule) return;
  std::weak_ptr<CodesSyncModel> weak = weak_from_this();
  codes_->seams.schedule(seconds, [weak, work = std::move(work)] {
    if (auto self = weak.lock()) work(*self);
  });
}

void CodesSyncModel::setRoute(std::optional<Route> route) {
  // A problem belongs to the route it arose on. Setting the same route again keeps it; the
  // comparison must come before the route is moved.
  if (route_.peek() != route) problem = std::nullopt;
  route_ = std::move(route);
  announce();
}

void CodesSyncModel::syncChanged() {
  // A request only listed so far asks once, for the model's life, for the codes screen.
  for (const auto& request : sync_->requests()) {
    if (request.step != CodesApprovalRequest::Step::listed || presented_.contains(request.id)) continue;
    // Recorded before present is called, so a change that present itself sets off does not ask a
    // second time.
    presented_.insert(request.id);
    if (seams_.present) seams_.present();
  }
  // Codes that arrived: shown unlocked, and a recovery the person was in is over.
  auto arrival = sync_->arrival();
  if (arrival && arrival != lastArrival_) {
    if (codes_ && codes_->lock) codes_->lock->justUnlocked = true;
    using R = Route::Case;
    if (const auto& r = route_.peek(); r && (r->kind == R::recoveryKey || r->kind == R::recoveryWhy ||
                                             r->kind == R::recoveryEntry)) {
      route_ = std::nullopt;
      // The typed recovery key goes with the recovery route, so it does not linger after the flow
      // is over.
      typedKey = std::string();
    }
    problem = std::nullopt;
  }
  // Stored even when there is none, so the same arrival reported again after a gap counts as new.
  lastArrival_ = std::move(arrival);
  // The sync's own problem is copied in once; cleared by the person, it comes back only
  // as another one, or after the sync reported none in between.
  auto own = sync_->problem();
  if (!own) {
    adoptedFlowProblem_.reset();
  } else {
    const auto kind = own->kind();
    const bool listShows = codes_ && codes_->phase().kind == CodesModel::Phase::Kind::codes;
    // Step problems, and ordinary ones while the codes list is not there to show a banner, are
    // copied into the flow. Suppose the person clears problem X: X reported again equals
    // adoptedFlowProblem_ and stays cleared, while Y is copied in.
    if (kind == CodesSyncFailure::Kind::step || (kind == CodesSyncFailure::Kind::problem && !listShows)) {
      if (own != adoptedFlowProblem_) {
        adoptedFlowProblem_ = own;
        problem = std::move(own);
      }
    } else {
      // A problem shown elsewhere forgets the adopted one, so it can enter the flow if the list
      // later goes away.
      adoptedFlowProblem_.reset();
    }
  }
  // Leaving the stages counts for one turn-on; the next one shows them again.
  if (!std::holds_alternative<CodesTurnOnProgress>(sync_->state().value)) leftStages = false;
  announce();
}

std::optional<CodesSyncModel::Pane> CodesSyncModel::pane() const {
  (void)turn_.get();
  CodesSyncPaneInputs in;
  in.route = route_.get();
  in.state = sync_->state();
  in.problem = sync_->problem();
  if (codes_) in.phase = codes_->phase();
  in.approvedName = approvedName.get();
  in.leftStages = leftStages.get();
  const auto& shut = closed.get();
  // Requests whose pane the person closed are left out here, so codesSyncPane can take the first
  // pending one as it is.
  for (auto& request : sync_->requests())
    if (!shut.contains(request.id)) in.pending.push_back(std::move(request));
  in.devices = sync_->devices();
  return codesSyncPane(in);
}

std::optional<CodesSyncLine> CodesSyncModel::line() const {
  (void)turn_.get();
  // The clock seam is preferred when set. The time becomes seconds since 1970, the unit of
  // CodesSyncDate, for the waits counted in the sentences.
  const auto at = codes_ && codes_->seams.now ? codes_->seams.now() : std::chrono::system_clock::now();
  return codesSyncLine(sync_->state(), sync_->problem(), std::chrono::duration<double>(at.time_since_epoch()).count());
}

std::vector<CodesSyncBannerItem> CodesSyncModel::banners() const {
  (void)turn_.get();
  auto items = codesSyncBanners(sync_->arrival(), sync_->problem());
  // A scheduled reset always has its banner, once, even when the sync reports it too.
  if (const auto reset = sync_->resetState(); reset.kind == CodesResetState::Case::scheduled) {
    CodesSyncBannerItem scheduled{
        CodesSyncFailure{CodesSyncFailure::ResetScheduled{reset.requestedAt, reset.executeAt}}};
    // Equality covers the case and both dates, so a reset the sync already reported with the same
    // times is not added again.
    if (std::find(items.begin(), items.end(), scheduled) == items.end()) items.push_back(std::move(scheduled));
  }
  return items;
}

std::optional<std::string> CodesSyncModel::otherMacName() const {
  (void)turn_.get();
  const auto state = sync_->state();
  // The account's trusted devices come first; the device list is the fallback when the state
  // carries no vault or the vault lists none.
  if (const auto* account = std::get_if<CodesSyncState::AccountHasCodes>(&state.value);
      account && !account->vault.trusted.empty())
    return account->vault.trusted.front().name;
  for (const auto& device : sync_->devices())
    if (!device.isThisMac) return device.name;
  return std::nullopt;
}

void CodesSyncModel::perform(std::optional<Route> onFailure, Step step) {
  problem = std::nullopt;
  busy = true;
  // Without a way to start, the step never runs, so busy is taken back at once instead of staying
  // set.
  if (!codes_ || !codes_->seams.start) {
    busy = false;
    return;
  }
  codes_->seams.start(runStep(shared_from_this(), std::move(onFailure), std::move(step)));
}

// Holds the model through self until the step is done. A returned error and a thrown
// std::exception end the same way, as a failure; the thrown one is described by its type name.
platform::Task<void> CodesSyncModel::runStep(std::shared_ptr<CodesSyncModel> self, std::optional<Route> onFailure,
                                             Step step) {
  std::optional<CodesSyncFailure> failed;
  try {
    auto result = co_await std::move(step);
    if (!result) failed = std::move(result.error());
  } catch (const std::exception& error) {
    failed = CodesSyncFailure::unexpected("a sync step failed", typeNameOf(error));
  }
  if (failed) {
    // The route is set first because setRoute clears the problem when the route changes; the other
    // way round, the failure would be lost. Without a failure route the person stays where they
    // are.
    if (onFailure) self->setRoute(std::move(onFailure));
    self->problem = std::move(failed);
  }
  self->busy = false;
  self->announce();
}

}  // namespace halvo
