/*
 * Turns pasted links and hand-typed entries into drafts and stores them in the vault, one at a
 * time. addLink and addTyped check the input and put up a problem without starting anything; what
 * passes goes to add, which takes the busy flag, and finishAdd gives it back once the vault has
 * answered. A draft refused as a duplicate is kept in refusedDuplicate, so addAnyway can send that
 * same draft again with force.
 */
#include "codes/CodesMath.hpp"
#include "codes/CodesModel.hpp"
#include "platform/UnicodeText.hpp"

namespace halvo {

// Nullopt means a setup link, in any letter case. Leading spaces are the caller's to trim, since
// only the start of the text is compared.
std::optional<CodesFailure> CodesModel::linkFailure(std::string_view text) {
  std::string lower = platform::asciiLowered(text);
  if (lower.starts_with("otpauth://") || lower.starts_with("otpauth-migration://")) return std::nullopt;
  if (lower.starts_with("http://") || lower.starts_with("https://") || lower.starts_with("www."))
    return CodesFailure::notACode(CodesFailure::NotACode::pastedWebPage);
  return CodesFailure::notACode(CodesFailure::NotACode::pastedText);
}

void CodesModel::addLink(const std::string& pasted) {
  std::string link(platform::trimmed(pasted));
  if (auto failure = linkFailure(link)) {
    seams.log(failure->logLine());
    problem = std::move(*failure);
    return;
  }
  add(CodesDraft::link(std::move(link)), false);
}

void CodesModel::addTyped(const CodesManualEntry& entry) {
  std::string secret(platform::trimmed(entry.secret));
  // A setup link pasted into the key field.
  if (platform::asciiLowered(secret).starts_with("otpauth://")) {
    addLink(secret);
    return;
  }
  if (platform::trimmed(entry.issuer).empty()) {
    problem = CodesFailure::of(CodesFailure::Kind::missingName);
    return;
  }
  add(CodesDraft::manual(entry), false);
}

void CodesModel::add(CodesDraft draft, bool force) {
  // An add asked for while another step is busy is logged and dropped, not queued.
  if (!vault || busy.peek()) {
    logIgnored("adding a code");
    return;
  }
  busy = true;
  startStep(finishAdd(std::move(draft), force), StepHolds::busy);
}

void CodesModel::addAnyway() {
  if (!refusedDuplicate.peek()) return;
  problem = std::nullopt;
  add(*refusedDuplicate.peek(), true);
}

platform::Task<void> CodesModel::finishAdd(CodesDraft draft, bool allowDuplicate) {
  auto self = shared_from_this();
  auto store = vault;
  // The vault call consumes the draft, so a copy stays here to be offered again after a duplicate
  // refusal.
  CodesDraft kept = draft;
  CodesVault::Result<std::string> added = co_await store->add(std::move(draft), allowDuplicate);
  if (added) {
    // The code is in: the screen says so before the log line, which may find no memory.
    refusedDuplicate = std::nullopt;
    setRoute(Route::adding(AddStep::added(*added)));
    busy = false;
    try {
      seams.log("Halvo Codes: added item " + CodesMath::shortHash(*added) + " by hand" +
                (allowDuplicate ? " (same secret as a code here, the person's choice)" : ""));
    } catch (const std::bad_alloc&) {
    }
    co_return;
  } else {
    // Only a duplicate can be forced; after another failure the older refused draft is dropped.
    if (added.error().kind == CodesFailure::Kind::alreadyAdded)
      refusedDuplicate = std::move(kept);
    else
      refusedDuplicate = std::nullopt;
    problem = added.error();
  }
  busy = false;
}

}  // namespace halvo
