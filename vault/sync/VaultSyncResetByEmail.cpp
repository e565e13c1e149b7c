/*
 * Asks the service to e-mail a reset link, and withdraws a pending reset on behalf of a Mac that
 * holds its device token. Both public calls first work out a record name outside any lane, then
 * run their private step in the lane of that same name. The steps keep two notes for the screens,
 * where the link went and whether this Mac cancelled, and signal a change only when a note really
 * changes. The forget methods signal nothing themselves and report whether there was a note to
 * drop.
 */
#include "vault/sync/VaultSyncResetByEmail.hpp"

#include "vault/sync/SyncVaultStatus.hpp"

namespace halvo {

bool VaultSyncResetByEmail::forgetLink() {
  if (!linkSentTo_) return false;
  linkSentTo_.reset();
  return true;
}

bool VaultSyncResetByEmail::forgetCancelled() {
  if (!cancelled_) return false;
  cancelled_ = false;
  return true;
}

platform::Task<platform::Result<VaultSyncResetEmail, SyncFailure>> VaultSyncResetByEmail::send() {
  // Holds the engine, and this object with it, across every co_await below.
  auto keep = steps_.hold();
  using Outcome = VaultSyncResetEmail;
  // The record's name is the vault's: this Mac's context names it, else the server's
  // active vault does. Only the send itself waits in that lane.
  auto loading = steps_.loadContext();
  const auto context = co_await std::move(loading);
  std::optional<KeyStoreName> name;
  if (context) {
    name = syncResetEmailName(context->binding.account, context->binding.vaultId, context->binding.deviceId);
  } else {
    if (!context_.env.account) co_return std::unexpected(SyncFailure::keychainRefused("reset: not signed in", -25300));
    const SyncSession s = steps_.accountSession();
    auto statusTask = vaultStatus(s);
    auto status = co_await std::move(statusTask);
    if (!status) co_return std::unexpected(status.error());
    if (status->kind != SyncVaultStatus::Case::active || !status->active) {
      context_.write("Halvo Codes: reset email not sent (the account has no codes on the server)");
      co_return Outcome{Outcome::Case::noCodesOnServer, {}};
    }
    // With no local context there is no device id to use, so sixteen zero bytes fill its place;
    // asking again for the same account and vault gives the same name.
    name = syncResetEmailName(context_.env.account->id, status->active->vaultId, Bytes(16, 0));
  }
  auto body = sendStep(*name);
  auto queued = context_.lanes.run<VaultSyncResetEmail>(*name, std::move(body));
  auto done = co_await std::move(queued);
  co_return done;
}

platform::Task<platform::Result<bool, SyncFailure>> VaultSyncResetByEmail::cancel() {
  auto keep = steps_.hold();
  auto loading = steps_.tokenHoldingContext();
  auto context = co_await std::move(loading);
  if (!context) co_return std::unexpected(context.error());
  auto body = cancelStep(context->binding);
  const KeyStoreName lane = syncResetCancelName(context->binding.account, context->binding.vaultId,
                                                context->binding.deviceId);
  auto queued = context_.lanes.run<bool>(lane, std::move(body));
  auto done = co_await std::move(queued);
  co_return done;
}

platform::Task<platform::Result<VaultSyncResetEmail, SyncFailure>> VaultSyncResetByEmail::sendStep(KeyStoreName name) {
  auto keep = steps_.hold();
  using Outcome = VaultSyncResetEmail;
  const SyncSession s = steps_.accountSession();
  auto sendTask = requestResetEmail(s, name);
  auto sent = co_await std::move(sendTask);
  if (!sent) co_return std::unexpected(sent.error());
  // The link note stays as it was here, since this call learned no address.
  if (sent->alreadyPending) {
    steps_.poke();  // the pass reads the pending reset
    co_return Outcome{Outcome::Case::alreadyPending, {}};
  }
  // A service that names no address sent the link to the account's own.
  std::optional<std::string> shown = sent->sentTo;
  if (!shown && context_.env.account) shown = context_.env.account->maskedEmail;
  // A first send to an address stores it and signals; a second to the same address does neither,
  // unless forgetLink ran in between. With no address at all the outcome is still sent, with empty
  // text.
  if (shown && linkSentTo_ != shown) {
    linkSentTo_ = shown;
    context_.changes.emit();
  }
  co_return Outcome{Outcome::Case::sent, shown.value_or(std::string())};
}

platform::Task<platform::Result<bool, SyncFailure>> VaultSyncResetByEmail::cancelStep(VaultBinding binding) {
  auto keep = steps_.hold();
  const SyncSession s = steps_.session(binding);
  // Must be built from the same three binding fields as the lane in cancel, or the record and its
  // lane would part.
  auto cancelTask = halvo::cancelReset(s, syncResetCancelName(binding.account, binding.vaultId, binding.deviceId),
                                       binding.deviceId);
  auto cancelled = co_await std::move(cancelTask);
  // A failed request leaves the pending reset and the note untouched.
  if (!cancelled) co_return cancelled;
  // Whatever the answer, no reset waits any more.
  steps_.setPendingReset(std::nullopt);
  // An answer of false still clears the pending reset above and pokes the pass below, but does not
  // claim that this Mac cancelled it.
  if (*cancelled && !cancelled_) {
    cancelled_ = true;
    context_.changes.emit();
  }
  steps_.poke();
  co_return cancelled;
}

}  // namespace halvo
