/*
 * Carries one pairing request from its arrival to the user's answer. A delivered request is posted
 * to the main queue, shown, and then waits for approval or refusal. Approval suspends on the
 * authentication panel and asks the pairing to save only when that allows it. The busy flag blocks
 * a second approval or a refusal meanwhile, yet a new request can still arrive, so ids are
 * compared after the wait.
 */
#include "passwords/bridge/PasswordsPairingPrompt.hpp"

namespace halvo {

// The object must be owned by a shared_ptr, because weak_from_this() and shared_from_this() are
// used on it later.
std::shared_ptr<PasswordsPairingPrompt> PasswordsPairingPrompt::make(std::shared_ptr<PasswordsChromiumPairing> pairing,
                                                                     Seams seams) {
  return std::shared_ptr<PasswordsPairingPrompt>(new PasswordsPairingPrompt(std::move(pairing), std::move(seams)));
}

std::string PasswordsPairingPrompt::browserName(PasswordsBrowser b) {
  switch (b) {
    case PasswordsBrowser::safari: return "Safari";
    case PasswordsBrowser::chrome: return "Chrome";
    case PasswordsBrowser::edge: return "Edge";
    case PasswordsBrowser::brave: return "Brave";
    case PasswordsBrowser::arc: return "Arc";
    case PasswordsBrowser::vivaldi: return "Vivaldi";
    case PasswordsBrowser::chromium:
    case PasswordsBrowser::other: return "Your browser";
  }
  return "Your browser";
}

std::string PasswordsPairingPrompt::headline(PasswordsBrowser b) { return browserName(b) + " wants to fill your passwords."; }
std::string PasswordsPairingPrompt::instruction(PasswordsBrowser b) {
  return "Does it show the same four words? Approve only if you just pressed Pair in " + browserName(b) + ".";
}
std::string PasswordsPairingPrompt::touchIDReason(PasswordsBrowser b) { return "let " + browserName(b) + " fill your passwords"; }
std::string PasswordsPairingPrompt::endedText(PasswordsBrowser b) {
  return "This request ended. Press Pair in " + browserName(b) + " again.";
}

// The request is copied into the posted work, and the weak pointer lets that work do nothing if
// the prompt is gone by then. Without a main queue the request is dropped.
void PasswordsPairingPrompt::deliverRequest(const PasswordsChromiumPairing::Request& request) {
  if (!s_.main) return;
  std::weak_ptr<PasswordsPairingPrompt> weak = weak_from_this();
  s_.main->post([weak, request] {
    if (auto self = weak.lock()) self->show(request);
  });
}

void PasswordsPairingPrompt::start(platform::Task<void> action) {
  if (s_.main) platform::spawn(*s_.main, std::move(action));
}

// A newer request replaces the shown one and clears its problem. The state is set before changed()
// and open(), so whatever they draw sees the new request.
void PasswordsPairingPrompt::show(const PasswordsChromiumPairing::Request& r) {
  request_ = r;
  problem_.reset();
  log("Halvo Passwords: " + browserName(r.browser) + " asked to pair (the four words are on the notch)");
  changed();
  if (!s_.open || !s_.open()) log("Halvo Passwords: the pairing prompt did not open (no notch is on a screen)");
}

void PasswordsPairingPrompt::close() {
  request_.reset();
  problem_.reset();
  changed();
}

platform::Task<void> PasswordsPairingPrompt::approve() {
  if (!request_ || busy_) co_return;
  // Once the request has ended, Approve only dismisses it.
  if (problem_ == Problem::ended) {
    close();
    co_return;
  }
  // A copy, since request_ may be replaced or cleared during the wait below.
  const auto asked = *request_;
  const double age = std::chrono::duration<double>(s_.now() - asked.at).count();
  // Checked before the panel opens, so nobody authenticates for a request already 301 seconds old.
  // The pairing checks the age again, as time also passes at the panel.
  if (age > PasswordsChromiumPairing::requestLifetimeSeconds) {
    problem_ = Problem::ended;
    log("Halvo Passwords: pairing not approved (the request expired before Approve)");
    changed();
    co_return;
  }
  busy_ = true;
  changed();
  auto self = shared_from_this();  // the prompt lives through the panel
  std::string reason = touchIDReason(asked.browser);
  const auto answer = co_await s_.authenticate(std::move(reason));
  switch (answer.kind) {
    case CodesLock::Answer::Kind::allowed:
      // If another request came in during the wait, this answer belongs to the old one and
      // approves nothing.
      if (request_ && request_->id == asked.id) {
        switch (pairing_->approve(asked.id)) {
          case PasswordsChromiumPairing::Approval::paired:
            request_.reset();
            problem_.reset();
            break;
          case PasswordsChromiumPairing::Approval::ended: problem_ = Problem::ended; break;
          case PasswordsChromiumPairing::Approval::notSaved: problem_ = Problem::notSaved; break;
        }
      }
      break;
    // Cancelling leaves the request in place, so Approve can be pressed again.
    case CodesLock::Answer::Kind::cancelled: log("Halvo Passwords: pairing not approved (cancelled at the panel)"); break;
    case CodesLock::Answer::Kind::refused:
      problem_ = Problem::touchIDFailed;
      log("Halvo Passwords: pairing not approved (Touch ID: " + answer.reason + ")");
      break;
  }
  busy_ = false;
  changed();
}

void PasswordsPairingPrompt::turnDown() {
  if (!request_ || busy_) return;
  pairing_->turnDown(request_->id);
  close();
}

// The problem is cleared before the retry, and approve() then repeats the expiry check and the
// authentication from the start.
platform::Task<void> PasswordsPairingPrompt::resolveProblem() {
  if (!problem_) co_return;
  if (*problem_ == Problem::ended) {
    close();
    co_return;
  }
  problem_.reset();
  co_await approve();
}

}  // namespace halvo
