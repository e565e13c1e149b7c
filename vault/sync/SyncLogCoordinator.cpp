/*
 * Keeps one health value for a vault's log and moves it through load, catch-up and recheck.
 * Loading holds the stored log to the pinned head from the keychain binding. Catching up starts
 * from a healthy state, streams newer entries into a stage, publishes it and then saves the new
 * pin; rechecking does the same from an empty state, for a copy that was set aside. A lost race
 * for the generation either reloads the log or leaves health as it was for a later pass.
 */
#include "vault/sync/SyncLogCoordinator.hpp"


namespace halvo {

using Case = SyncLogHealth::Case;

// Replaces the whole health value, so a state held until now is gone. The line is logged first
// because the failure is moved into health_ next.
void SyncLogCoordinator::fail(Case kind, SyncFailure failure) {
  if (log_) log_(failure.logLine());
  health_ = SyncLogHealth::failed(kind, std::move(failure));
}

SyncFailure SyncLogCoordinator::storeFailed(const SyncLogStoreError& e) const {
  return SyncFailure::localSaveFailed("log store failed", e.description(), ", sync paused");
}

platform::Task<> SyncLogCoordinator::abandon(SyncLogStage& stage) {
  auto dropping = store_->abandon(stage);
  co_await std::move(dropping);
}

namespace {
// The recheck's hand-off: a group holding the pinned seq under another hash ends the read
// as a fork before anything of it is staged.
platform::Task<std::optional<SyncLogStoreError>> handOffHoldingPin(const std::optional<SyncHead>& pin, bool& pinSeen,
                                                                   bool& forked, const SyncLogSink& toStage,
                                                                   std::vector<SyncLogEntry> group) {
  // The whole group is checked before any of it is passed on. With the pin at seq 40 and a group
  // of 38 to 41, a different hash at 40 refuses all four. The blank error then just stops the
  // stream; forked tells recheckAside that the store did not fail.
  for (const auto& entry : group) {
    if (!pin || entry.body.seq != pin->seq) continue;
    if (entry.body.hash != pin->hash) {
      forked = true;
      co_return SyncLogStoreError{};
    }
    pinSeen = true;
  }
  auto handing = toStage(std::move(group));
  auto failed = co_await std::move(handing);
  co_return failed;
}

// Serves both read and replace results by taking the Case enum from the result itself. An empty
// answer means none of these three kinds, not success, so callers handle notFound and conflict
// before calling.
template <class R>
std::optional<SyncFailure> keychainFailure(const R& r, const std::string& detail) {
  using K = decltype(r.kind);
  if (r.kind == K::locked) return SyncFailure::keychainLocked(detail);
  if (r.kind == K::missingEntitlement) return SyncFailure::keychainNotEntitled(detail);
  if (r.kind == K::failed) return SyncFailure::keychainRefused(detail, r.status);
  return std::nullopt;
}
}  // namespace

platform::Task<std::variant<VaultBinding, SyncFailure>> SyncLogCoordinator::readBinding() {
  using Read = std::variant<VaultBinding, SyncFailure>;
  auto r = co_await keyStore_->read(bindingName_);
  if (r.kind == KeyStoreResult<Bytes>::Case::notFound)
    co_return Read(SyncFailure::keychainRefused("read binding", keychainStatus::itemNotFound));
  if (auto f = keychainFailure(r, "read binding")) co_return Read(*f);
  auto binding = VaultBinding::fromData(r.value);
  if (!binding) co_return Read(SyncFailure::keychainRefused("read binding", keychainStatus::decode));
  co_return Read(*binding);
}

void SyncLogCoordinator::noteEvidenceWarning(std::optional<SyncLogEvidenceWarning> warning) {
  evidenceWarning_ = std::move(warning);
  if (evidenceWarning_ && log_) log_("Halvo Codes: " + evidenceWarning_->description());
}

platform::Task<SyncLogHealth> SyncLogCoordinator::loadVerified() {
  auto readingBinding = readBinding();
  auto read = co_await std::move(readingBinding);
  if (auto* f = std::get_if<SyncFailure>(&read)) {
    fail(Case::storage, *f);
    co_return health_;
  }
  const std::optional<SyncHead> pinned = std::get<VaultBinding>(read).pinnedHead;
  // Each step waits for the store's lane; the loop goes on meanwhile.
  auto sweeping = store_->sweepStrayFiles();
  co_await std::move(sweeping);
  auto reading = store_->readManifest();
  auto manifest = co_await std::move(reading);
  std::optional<std::uint64_t> g;
  // Empty when the manifest could not be read, 0 when there is none, else its generation. It is
  // read before the log, so a publish in between leaves g behind the loaded state, not ahead of
  // it, and the next stage can be refused as superseded.
  if (manifest) g = *manifest ? (*manifest)->generation : 0;
  auto loading = store_->load(pinned);
  SyncLogStoreLoad loaded = co_await std::move(loading);
  if (loaded.kind != SyncLogStoreLoad::Case::integrity) {
    auto housekeeping = store_->housekeepEvidence();
    std::optional<SyncLogEvidenceWarning> warning = co_await std::move(housekeeping);
    noteEvidenceWarning(std::move(warning));
  }
  switch (loaded.kind) {
    case SyncLogStoreLoad::Case::integrity: {
      auto settingAside = store_->setAside(loaded.integrity);
      auto aside = co_await std::move(settingAside);
      // If the copy cannot be set aside, health becomes storage, and recheckAside will leave it
      // alone. generation_ is not touched on either path.
      if (!aside) {
        fail(Case::storage, storeFailed(aside.error()));
      } else {
        noteEvidenceWarning(*aside);
        fail(Case::setAside, SyncFailure::storedLogUntrusted(loaded.integrity));
      }
      break;
    }
    case SyncLogStoreLoad::Case::verified:
      generation_ = g;
      health_ = SyncLogHealth::healthy(std::move(*loaded.state));
      break;
    case SyncLogStoreLoad::Case::empty:
      generation_ = g;
      // With nothing stored, a state without entries counts as healthy, which lets catchUp read
      // the service's log from its start.
      health_ = SyncLogHealth::healthy(SyncLogState(bindingName_.vaultId));
      break;
    case SyncLogStoreLoad::Case::updateRequired:
      fail(Case::updateRequired, SyncFailure::updateRequired("stored log: " + loaded.text));
      break;
    case SyncLogStoreLoad::Case::newerFormat:
      fail(Case::updateRequired, SyncFailure::updateRequired("stored log version " + std::to_string(loaded.version)));
      break;
    case SyncLogStoreLoad::Case::storage: fail(Case::storage, storeFailed(loaded.error)); break;
  }
  co_return health_;
}

platform::Task<SyncLogHealth> SyncLogCoordinator::catchUp(bool retryOnRace) {
  if (health_.kind != Case::healthy) co_return health_;
  SyncLogState s0 = *health_.state;
  auto reading = readBinding();
  auto read = co_await std::move(reading);
  // Nothing in the binding is used here; reading it first ends the pass before any fetch when
  // savePin would have no item to update.
  if (auto* f = std::get_if<SyncFailure>(&read)) {
    fail(Case::storage, *f);
    co_return health_;
  }
  auto staging = store_->stage(generation_);
  auto staged = co_await std::move(staging);
  if (!staged) {
    if (staged.error().kind == SyncLogStoreError::Case::superseded) {
      SyncLogHealth h = co_await reloadAfterRace(retryOnRace);
      co_return h;
    }
    fail(Case::storage, storeFailed(staged.error()));
    co_return health_;
  }
  SyncLogStage stage = std::move(*staged);
  auto streaming = streamServerLog(s0, reader_, syncLogStageSink(*store_, stage));
  SyncLogStreamOutcome outcome = co_await std::move(streaming);
  std::stop_token stop = co_await platform::currentStopToken();
  // Checked ahead of the result: a stopped pass drops its stage, even a complete one, and leaves
  // health untouched.
  if (stop.stop_requested()) {
    co_await abandon(stage);
    co_return health_;
  }
  const auto& r = outcome.result;
  switch (r.kind) {
    case SyncLogStreamResult::Case::complete:
    case SyncLogStreamResult::Case::incomplete: {
      // A read that broke off is kept too, as far as it got: from seq 120, 30 entries and then a
      // break publish up to 150, and the next pass starts there. With no new entry the stage is
      // dropped and health stays healthy.
      if (r.count < 1) {
        co_await abandon(stage);
        break;
      }
      // The log goes out before the pin. In the other order, a stop in between would leave a pin
      // naming an entry the stored log does not hold.
      auto publishing = store_->publish(stage, false);
      auto published = co_await std::move(publishing);
      if (!published) {
        if (published.error().kind == SyncLogStoreError::Case::superseded) {
          SyncLogHealth h = co_await reloadAfterRace(retryOnRace);
          co_return h;
        }
        fail(Case::storage, storeFailed(published.error()));
        break;
      }
      // Publishing on base generation 7 makes 8. This is set before the pin is saved, because the
      // store has moved on even if savePin fails.
      generation_ = stage.baseGeneration + 1;
      auto saving = savePin(*r.state->head());
      auto failed = co_await std::move(saving);
      if (failed) {
        fail(Case::storage, *failed);
      } else {
        health_ = SyncLogHealth::healthy(*r.state);
      }
      break;
    }
    case SyncLogStreamResult::Case::tampered:
      co_await abandon(stage);
      fail(Case::tampered, SyncFailure::logMismatch(r.pinnedSeq, r.servedSeq, r.detail));
      break;
    case SyncLogStreamResult::Case::updateRequired:
      co_await abandon(stage);
      fail(Case::updateRequired, SyncFailure::updateRequired(r.detail));
      break;
    case SyncLogStreamResult::Case::sinkFailed:
      co_await abandon(stage);
      fail(Case::storage, storeFailed(r.error));
      break;
  }
  co_return health_;
}

platform::Task<SyncLogHealth> SyncLogCoordinator::recheckAside() {
  if (health_.kind != Case::setAside) co_return health_;
  auto reading = readBinding();
  auto read = co_await std::move(reading);
  if (auto* f = std::get_if<SyncFailure>(&read)) {
    fail(Case::storage, *f);
    co_return health_;
  }
  const std::optional<SyncHead> pin = std::get<VaultBinding>(read).pinnedHead;
  // The base generation is read afresh, since loadVerified leaves generation_ as it was when it
  // sets a copy aside.
  auto readingManifest = store_->readManifest();
  auto manifest = co_await std::move(readingManifest);
  std::optional<std::uint64_t> g;
  if (manifest) g = *manifest ? (*manifest)->generation : 0;
  auto staging = store_->stage(g);
  auto staged = co_await std::move(staging);
  if (!staged) {
    // Another writer published meanwhile: the next pass looks again.
    if (staged.error().kind != SyncLogStoreError::Case::superseded) fail(Case::storage, storeFailed(staged.error()));
    co_return health_;
  }
  SyncLogStage stage = std::move(*staged);
  // The pinned entry is looked for in the groups as they arrive.
  bool pinSeen = !pin;
  bool forked = false;
  SyncLogSink toStage = syncLogStageSink(*store_, stage);
  SyncLogSink sink = [&pin, &pinSeen, &forked, &toStage](std::vector<SyncLogEntry> group) {
    return handOffHoldingPin(pin, pinSeen, forked, toStage, std::move(group));
  };
  // Read on past the reader's page budget until the pin is reached, while each read brings
  // whole groups.
  SyncLogState from(bindingName_.vaultId);
  // Adds up over all reads, while r holds the last one. With the pin at seq 900 and 500 entries a
  // read, the first stops short, the second passes the pin, and the loop ends with count 1000 even
  // if the service has more.
  std::int64_t count = 0;
  SyncLogStreamResult r;
  for (;;) {
    auto streaming = streamServerLog(from, reader_, sink);
    SyncLogStreamOutcome outcome = co_await std::move(streaming);
    std::stop_token stop = co_await platform::currentStopToken();
    if (stop.stop_requested()) {
      co_await abandon(stage);
      co_return health_;
    }
    r = std::move(outcome.result);
    if (r.kind == SyncLogStreamResult::Case::incomplete || r.kind == SyncLogStreamResult::Case::complete) count += r.count;
    // Another read needs progress: a round with no entries, or with no state to go on from, ends
    // the loop. Later reads add their groups to the same stage.
    if (r.kind == SyncLogStreamResult::Case::incomplete && !pinSeen && r.count > 0 && r.state) {
      from = *r.state;
      continue;
    }
    break;
  }
  const std::string pinText = pin ? "the pin at seq " + std::to_string(pin->seq) + " matched" : "no pin to hold it to";
  switch (r.kind) {
    case SyncLogStreamResult::Case::complete:
    case SyncLogStreamResult::Case::incomplete: {
      // pinSeen can be false here just when there is a pin, so pin-> holds. A log read to its end
      // without the pinned seq is shorter than what was already accepted.
      if (!pinSeen && r.kind == SyncLogStreamResult::Case::complete) {
        co_await abandon(stage);
        fail(Case::tampered, SyncFailure::logMismatch(pin->seq, r.state ? r.state->headSeq : std::nullopt,
                                                      "the service's log ends before the pinned entry"));
        break;
      }
      // Health stays setAside, which is what allows recheckAside to run again. The count test
      // covers an empty log read with no pin.
      if (!pinSeen || count < 1) {  // broke off first: the next pass reads again
        co_await abandon(stage);
        break;
      }
      auto publishing = store_->publish(stage, false);
      auto published = co_await std::move(publishing);
      if (!published) {
        if (published.error().kind != SyncLogStoreError::Case::superseded) fail(Case::storage, storeFailed(published.error()));
        break;
      }
      generation_ = stage.baseGeneration + 1;
      auto saving = savePin(*r.state->head());
      auto failed = co_await std::move(saving);
      if (failed) {
        fail(Case::storage, *failed);
        break;
      }
      health_ = SyncLogHealth::healthy(*r.state);
      if (log_)
        log_("Halvo Codes: the log set aside was read again from the service and verified (" + pinText +
             "); kept to seq " + std::to_string(*r.state->headSeq));
      break;
    }
    case SyncLogStreamResult::Case::tampered:
      co_await abandon(stage);
      fail(Case::tampered, SyncFailure::logMismatch(r.pinnedSeq, r.servedSeq, r.detail));
      break;
    case SyncLogStreamResult::Case::updateRequired:
      co_await abandon(stage);
      fail(Case::updateRequired, SyncFailure::updateRequired(r.detail));
      break;
    case SyncLogStreamResult::Case::sinkFailed:
      co_await abandon(stage);
      // The stream reports a refused group as a failed sink; the flag separates a fork from a real
      // store error.
      if (forked)
        fail(Case::tampered, SyncFailure::logMismatch(pin->seq, pin->seq, "the service's entry at the pin has another hash"));
      else
        fail(Case::storage, storeFailed(r.error));
      break;
  }
  co_return health_;
}

// catchUp publishes before it pins, so a log seen between those two steps can disagree with the
// pin without being damaged. The first look here lets that moment pass, where loadVerified would
// set the copy aside. The retry calls catchUp with false, so one lost race leads to at most one
// more pass.
platform::Task<SyncLogHealth> SyncLogCoordinator::reloadAfterRace(bool retryOnRace) {
  auto reading = readBinding();
  auto read = co_await std::move(reading);
  if (auto* binding = std::get_if<VaultBinding>(&read)) {
    auto loading = store_->load(binding->pinnedHead);
    SyncLogStoreLoad loaded = co_await std::move(loading);
    if (loaded.kind == SyncLogStoreLoad::Case::integrity &&
        (loaded.integrity.kind == SyncLogIntegrity::Case::noPin ||
         loaded.integrity.kind == SyncLogIntegrity::Case::missingLog ||
         loaded.integrity.kind == SyncLogIntegrity::Case::suffixAfterPin)) {
      if (log_) log_("Halvo Codes: the log changed under this sync (another writer mid-change); this one waits");
      co_return health_;
    }
  }
  auto loading = loadVerified();
  SyncLogHealth h = co_await std::move(loading);
  if (retryOnRace && h.kind == Case::healthy) {
    SyncLogHealth again = co_await catchUp(false);
    co_return again;
  }
  co_return h;
}

platform::Task<std::optional<SyncFailure>> SyncLogCoordinator::savePin(SyncHead head) {
  using Saved = std::optional<SyncFailure>;
  // Each round starts from a fresh read, so changes another writer made to the rest of the binding
  // are carried along. Conflicts at attempts 0 and 1 go round again; the third gives up.
  for (int attempts = 0;; ++attempts) {
    auto r = co_await keyStore_->read(bindingName_);
    if (r.kind == KeyStoreResult<Bytes>::Case::notFound)
      co_return Saved(SyncFailure::keychainRefused("save pin (binding gone)", keychainStatus::itemNotFound));
    if (auto f = keychainFailure(r, "save pin")) co_return f;
    auto binding = VaultBinding::fromData(r.value);
    if (!binding) co_return Saved(SyncFailure::keychainRefused("save pin", keychainStatus::decode));
    // An empty answer counts as saved. With the pin at 150 and a head of 140, the later pin
    // stands.
    if (binding->pinnedHead && binding->pinnedHead->seq > head.seq) co_return std::nullopt;  // never back
    binding->pinnedHead = head;
    const Bytes pinned = binding->data();
    auto c = co_await keyStore_->replace(pinned, bindingName_, r.value);
    if (c.kind == KeyStoreCASResult::Case::done) co_return std::nullopt;
    if (c.kind == KeyStoreCASResult::Case::conflict) {
      if (attempts < 2) continue;
      co_return Saved(SyncFailure::keychainRefused("save pin (the binding kept changing)", keychainStatus::duplicateItem));
    }
    co_return keychainFailure(c, "save pin");
  }
}

}  // namespace halvo
