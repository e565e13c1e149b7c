// On a trusted Mac: the new Macs' requests as the last pass listed them, and the steps of
// reviewing one (accept, then the words), approving or denying it.
#include "vault/sync/VaultSyncApprovals.hpp"

#include <map>

#include "vault/VaultBytes.hpp"
#include "vault/VaultStore.hpp"
#include "vault/sync/SyncApprovalBook.hpp"
#include "vault/sync/SyncVaultStatus.hpp"

namespace halvo {

KeyStoreName approvalsLaneOf(const VaultBinding& binding) {
  return syncApprovalBookName(binding.account, binding.vaultId, binding.deviceId);
}

platform::Task<std::optional<SyncFailure>> VaultSyncApprovals::refresh(VaultBinding binding, SyncSession s,
                                                                       SyncLogState state) {
  auto keep = steps_.hold();
  const KeyStoreName book = syncApprovalBookName(binding.account, binding.vaultId, binding.deviceId);
  auto listing = approvalViews(s, book, binding.vaultId);
  auto views = co_await std::move(listing);
  if (!views) co_return views.error();
  const auto reviewing = [](const SyncApprovalView& v) { return v.step == SyncApprovalView::Step::reviewing; };
  // An accept stored here whose answer never came is sent again (the same request, so the
  // server answers it once); one already accepted returns at once.
  std::optional<SyncFailure> problem;
  if (state.headSeq) {
    for (const auto& v : *views) {
      if (!reviewing(v)) continue;
      auto accepting = acceptApproval(s, v.requestId, *state.headSeq, state.headHash, book);
      auto accepted = co_await std::move(accepting);
      if (!accepted && !problem) problem = accepted.error();
    }
    if (problem) {
      auto again = approvalViews(s, book, binding.vaultId);
      views = co_await std::move(again);
      if (!views) co_return views.error();
    }
  }
  bool compared = false;
  for (const auto& v : *views) {
    if (!reviewing(v)) continue;
    auto comparing = compareApproval(s, v.requestId, binding.vaultId, state, book);
    auto words = co_await std::move(comparing);
    if (!words) co_return words.error();
    if (*words) compared = true;
  }
  if (compared) {
    auto again = approvalViews(s, book, binding.vaultId);
    views = co_await std::move(again);
    if (!views) co_return views.error();
  }
  if (*views != views_) {
    views_ = std::move(*views);
    context_.changes.emit();
  }
  co_return problem;
}

platform::Task<platform::Result<std::optional<std::vector<std::string>>, SyncFailure>> VaultSyncApprovals::reviewStep(
    Bytes requestId, VaultSyncEngine::VerifiedLog frame) {
  auto keep = steps_.hold();
  const VaultBinding binding = frame.context.binding;
  const SyncSession s = frame.session;
  const KeyStoreName book = syncApprovalBookName(binding.account, binding.vaultId, binding.deviceId);
  // Sent again when a stored accept never reached the server.
  auto accepting = acceptApproval(s, requestId, *frame.state.headSeq, frame.state.headHash, book);
  if (auto accepted = co_await std::move(accepting); !accepted) co_return std::unexpected(accepted.error());
  auto refreshing = refresh(binding, s, frame.state);
  if (auto failed = co_await std::move(refreshing)) co_return std::unexpected(std::move(*failed));
  for (const auto& v : views_)
    if (v.requestId == requestId && v.step == SyncApprovalView::Step::compared)
      co_return std::optional<std::vector<std::string>>(v.words);
  co_return std::optional<std::vector<std::string>>{};
}

platform::Task<platform::Result<std::monostate, SyncFailure>> VaultSyncApprovals::approveStep(
    Bytes requestId, VaultSyncEngine::VerifiedLog frame) {
  auto keep = steps_.hold();
  const VaultBinding binding = frame.context.binding;
  const SyncDeviceKeys keys = frame.context.keys;
  const SyncSession s = frame.session;
  const KeyStoreName book = syncApprovalBookName(binding.account, binding.vaultId, binding.deviceId);
  SyncLogState state = frame.state;
  const auto pinnedText = [](const SyncLogState& st) { return st.headSeq ? std::to_string(*st.headSeq) : "none"; };
  for (int attempts = 0;;) {
    auto reading = vaultStatus(s);
    auto status = co_await std::move(reading);
    if (!status) co_return std::unexpected(status.error());
    if (status->kind != SyncVaultStatus::Case::active || !status->active || status->active->vaultId != binding.vaultId) {
      SyncFailure f = SyncFailure::logMismatch(state.headSeq, std::nullopt,
                                               "the server shows no active vault to approve into");
      context_.write("Halvo Codes: log mismatch (pinned seq " + pinnedText(state) +
                     ", served seq none: the server shows no active vault to approve into)");
      co_return std::unexpected(std::move(f));
    }
    // The server's live epochs are sealed for the new Mac; a live one this Mac has not
    // taken yet is refused by the step, and the next pass adopts it.
    std::map<std::uint32_t, VaultKey> vaultKeys = context_.store->keysByEpoch();
    auto approving = approveApproval(s, requestId, state, status->active->liveEpochs, vaultKeys, binding.vaultId,
                                     binding.deviceId, keys, book);
    auto outcome = co_await std::move(approving);
    if (!outcome) co_return std::unexpected(outcome.error());
    // The log again, as it stands after this step, for the next attempt or the refresh.
    auto relaunching = steps_.launchLog(binding, s, true);
    auto relaunched = co_await std::move(relaunching);
    if (!relaunched) co_return std::unexpected(relaunched.error());
    state = *relaunched;
    steps_.verified(state);
    if (outcome->kind == SyncApproveOutcome::Case::logMoved) {
      if (++attempts >= 2)
        co_return std::unexpected(
            SyncFailure::logMismatch(state.headSeq, state.headSeq, "the log kept moving during an approval"));
      continue;
    }
    context_.write("Halvo Codes: approval sent (request " + shortHashHex(requestId) + ")");
    auto refreshing = refresh(binding, s, state);
    if (auto failed = co_await std::move(refreshing)) co_return std::unexpected(std::move(*failed));
    co_return std::monostate{};
  }
}

platform::Task<platform::Result<std::monostate, SyncFailure>> VaultSyncApprovals::denyStep(Bytes requestId,
                                                                                          VaultBinding binding) {
  auto keep = steps_.hold();
  const SyncSession s = steps_.session(binding);
  auto denyTask = denyApproval(s, requestId, syncApprovalBookName(binding.account, binding.vaultId, binding.deviceId));
  auto denied = co_await std::move(denyTask);
  if (!denied) co_return denied;
  // The denied request leaves the list at once; the pass that follows lists the rest again.
  std::vector<SyncApprovalView> left;
  for (const auto& view : views_)
    if (view.requestId != requestId) left.push_back(view);
  if (left != views_) {
    views_ = std::move(left);
    context_.changes.emit();
  }
  steps_.poke();
  co_return denied;
}

// Reviewing and approving find the verified log first and take the approvals' lane for the
// step on the records alone: the lane of the binding the step works for, the one a denial
// and the pass's refresh take too, whether or not the store holds a binding yet.
platform::Task<platform::Result<std::optional<std::vector<std::string>>, SyncFailure>> VaultSyncApprovals::review(
    Bytes requestId) {
  auto keep = steps_.hold();
  auto framing = steps_.verifiedLog();
  auto frame = co_await std::move(framing);
  if (!frame) co_return std::unexpected(frame.error());
  if (!frame->state.headSeq)
    co_return std::unexpected(SyncFailure::logMismatch(std::nullopt, std::nullopt, "no verified head to review on"));
  const KeyStoreName lane = approvalsLaneOf(frame->context.binding);
  auto body = reviewStep(std::move(requestId), std::move(*frame));
  auto queued = context_.lanes.run<std::optional<std::vector<std::string>>>(lane, std::move(body));
  auto done = co_await std::move(queued);
  if (done) steps_.poke();
  co_return done;
}

platform::Task<platform::Result<std::monostate, SyncFailure>> VaultSyncApprovals::approve(Bytes requestId) {
  auto keep = steps_.hold();
  auto framing = steps_.verifiedLog();
  auto frame = co_await std::move(framing);
  if (!frame) co_return std::unexpected(frame.error());
  const KeyStoreName lane = approvalsLaneOf(frame->context.binding);
  auto body = approveStep(std::move(requestId), std::move(*frame));
  auto queued = context_.lanes.run<std::monostate>(lane, std::move(body));
  auto done = co_await std::move(queued);
  if (done) steps_.poke();  // only an approval whose list refresh went through wakes the passes
  co_return done;
}

platform::Task<platform::Result<std::monostate, SyncFailure>> VaultSyncApprovals::deny(Bytes requestId) {
  auto keep = steps_.hold();
  auto loading = steps_.tokenHoldingContext();
  auto context = co_await std::move(loading);
  if (!context) co_return std::unexpected(context.error());
  const KeyStoreName lane = approvalsLaneOf(context->binding);
  auto body = denyStep(std::move(requestId), context->binding);
  auto queued = context_.lanes.run<std::monostate>(lane, std::move(body));
  auto done = co_await std::move(queued);
  co_return done;
}

bool VaultSyncApprovals::forget() {
  const bool had = !views_.empty();
  views_.clear();
  return had;
}

}  // namespace halvo
