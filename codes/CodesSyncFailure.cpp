#include "codes/CodesSyncFailure.hpp"

#include <array>

namespace halvo {

std::string_view title(CodesSyncAction action) {
  using A = CodesSyncAction;
  switch (action) {
    case A::tryNow: return "Try now";
    case A::signIn: return "Sign in";
    case A::sendLinkAgain: return "Send the link again";
    case A::setUpThisMacAgain: return "Set up this Mac again";
    case A::setUpAgain: return "Set up again";
    case A::copyDiagnostics: return "Copy diagnostics";
    case A::useRecoveryKey: return "Use recovery key";
    case A::approveFromAnotherMac: return "Approve from another Mac";
    case A::askAgain: return "Ask again";
    case A::deny: return "Deny";
    case A::edit: return "Edit";
    case A::switchAccount: return "Switch account";
    case A::update: return "Update";
    case A::showTheFile: return "Show the file";
    case A::resetByEmail: return "Reset by email";
    case A::removeFromThisMac: return "Remove from this Mac";
    case A::setUpAgainFromThisMac: return "Set up again from this Mac";
    case A::continueRecovery: return "Continue";
    case A::cancel: return "Cancel";
    case A::showNewKey: return "Show new key";
    case A::review: return "Review";
    case A::showDetails: return "Show details";
    case A::deleteDamagedCode: return "Delete damaged code";
    case A::cancelReset: return "Cancel reset";
    case A::startAgain: return "Start again";
    case A::chooseAnotherFile: return "Choose another file";
    case A::tryAgain: return "Try again";
    case A::openDownloadPage: return "Open the download page";
    case A::bringCodesIn: return "Bring this Mac's codes in";
  }
  return "";
}

std::optional<CodesSyncAction> codesSyncAction(SyncAction engine) {
  using E = SyncAction;
  using A = CodesSyncAction;
  switch (engine) {
    case E::tryNow: return A::tryNow;
    case E::signIn: return A::signIn;
    case E::sendLinkAgain: return A::sendLinkAgain;
    case E::setUpThisMacAgain: return A::setUpThisMacAgain;
    case E::copyDiagnostics: return A::copyDiagnostics;
    case E::useRecoveryKey: return A::useRecoveryKey;
    case E::useRecoveryKeyShort: return A::useRecoveryKey;
    case E::askAgain: return A::askAgain;
    case E::deny: return A::deny;
    case E::edit: return A::edit;
    case E::switchAccount: return A::switchAccount;
    case E::setUpThisMac: return A::setUpThisMacAgain;
    case E::update: return A::update;
    case E::setUpAgain: return A::setUpAgain;
    case E::review: return A::review;
    case E::useThatChange: return std::nullopt;
    case E::cancelReset: return A::cancelReset;
    case E::removeFromThisMac: return A::removeFromThisMac;
    case E::resetByEmail: return A::resetByEmail;
    case E::showDetails: return A::showDetails;
    case E::deleteDamagedCode: return A::deleteDamagedCode;
    case E::continueRecovery: return A::continueRecovery;
    case E::showNewKey: return A::showNewKey;
    case E::startAgain: return A::startAgain;
    case E::openDownloadPage: return A::openDownloadPage;
    case E::bringCodesIn: return A::bringCodesIn;
  }
  return std::nullopt;
}

CodesSyncFailure::Kind codesSyncKindOfRow(std::int64_t row) {
  using K = CodesSyncFailure::Kind;
  switch (row) {
    case 1: case 2: case 26: case 28: case 48: case 64: return K::transient;
    case 3: case 6: case 17: case 18: case 29: case 43: return K::cleared;
    case 40: case 41: case 42: case 53: case 54: case 55: case 62: return K::step;
    case 57: return K::silent;
    default: break;
  }
  return row >= 8 && row <= 15 ? K::step : K::problem;
}

CodesSyncFailure CodesSyncFailure::fromEngine(const SyncFailure& f) {
  if (f.row == 17 && f.what == "stored log failed its check") return {HistoryUnreadable{f.why}};
  if (f.row == 20) return {KeychainNotSigned{f.why}};
  if (f.row == 70) return {SavingFailed{f.what, f.why, f.tail}};
  if (f.row == 71) return {KeychainFailed{f.why}};
  return engine(f);
}

namespace {

template <class... F>
struct Over : F... {
  using F::operator()...;
};
template <class... F>
Over(F...) -> Over<F...>;

}  // namespace

const SyncFailure* CodesSyncFailure::engineFailure() const {
  const auto* e = std::get_if<Engine>(&value);
  return e ? &e->failure : nullptr;
}

std::string CodesSyncFailure::message() const {
  return std::visit(
      Over{[](const Engine& e) { return e.failure.sentence; },
           [](const HistoryUnreadable&) {
             return std::string("Halvo couldn't trust the account history saved on this Mac. Your codes are safe; "
                                "Halvo set the copy aside and is checking it again with its server.");
           },
           [](const KeychainNotSigned&) {
             return "This copy of Halvo isn't signed for the secure keychain, so Codes is off. Install Halvo from " +
                    std::string(kSyncDownloadHost) + ".";
           },
           [](const SavingFailed&) {
             return std::string(
                 "Halvo couldn't save your codes on this Mac, so it sent nothing. Your codes work; Halvo will try again.");
           },
           [](const KeychainFailed&) {
             return std::string("Halvo couldn't save a key to your Mac's keychain, so nothing was sent. Try again.");
           },
           [](const TouchIDRefused&) { return std::string("Touch ID didn't confirm it, so nothing changed."); },
           [](const Unexpected&) { return std::string("Halvo couldn't finish that. Your codes are unchanged."); },
           [](const RecoveryKeyTypo&) {
             return std::string("That recovery key has a typo. Check each group of 4 characters against the key you "
                                "saved. If you made a new key since, only the new one works.");
           }},
      value);
}

std::optional<CodesSyncAction> CodesSyncFailure::action() const {
  using A = CodesSyncAction;
  return std::visit(Over{[](const Engine& e) -> std::optional<A> {
                           return e.failure.action ? codesSyncAction(*e.failure.action) : std::nullopt;
                         },
                         [](const HistoryUnreadable&) -> std::optional<A> { return A::tryNow; },
                         [](const KeychainNotSigned&) -> std::optional<A> { return A::openDownloadPage; },
                         [](const SavingFailed&) -> std::optional<A> { return A::tryNow; },
                         [](const KeychainFailed&) -> std::optional<A> { return A::tryNow; },
                         [](const TouchIDRefused&) -> std::optional<A> { return A::tryAgain; },
                         [](const Unexpected&) -> std::optional<A> { return A::tryAgain; },
                         [](const RecoveryKeyTypo&) -> std::optional<A> { return A::edit; }},
                    value);
}

CodesSyncFailure::Kind CodesSyncFailure::kind() const {
  if (const auto* f = engineFailure()) return codesSyncKindOfRow(f->row);
  if (std::holds_alternative<RecoveryKeyTypo>(value)) return Kind::step;
  return Kind::problem;
}

std::optional<std::int64_t> CodesSyncFailure::row() const {
  return std::visit(Over{[](const Engine& e) -> std::optional<std::int64_t> { return e.failure.row; },
                         [](const HistoryUnreadable&) -> std::optional<std::int64_t> { return 17; },
                         [](const KeychainNotSigned&) -> std::optional<std::int64_t> { return 20; },
                         [](const SavingFailed&) -> std::optional<std::int64_t> { return 70; },
                         [](const KeychainFailed&) -> std::optional<std::int64_t> { return 71; },
                         [](const TouchIDRefused&) -> std::optional<std::int64_t> { return std::nullopt; },
                         [](const Unexpected&) -> std::optional<std::int64_t> { return std::nullopt; },
                         [](const RecoveryKeyTypo&) -> std::optional<std::int64_t> { return 12; }},
                    value);
}

std::string CodesSyncFailure::logReason() const {
  return std::visit(Over{[](const Engine& e) { return e.failure.what; },
                         [](const HistoryUnreadable&) { return std::string("stored log failed its check"); },
                         [](const KeychainNotSigned&) { return std::string("keychain refused"); },
                         [](const SavingFailed& s) { return s.what; },
                         [](const KeychainFailed&) { return std::string("keychain refused"); },
                         [](const TouchIDRefused&) { return std::string("approval not confirmed"); },
                         [](const Unexpected& u) { return u.what; },
                         [](const RecoveryKeyTypo&) { return std::string("recovery key rejected locally"); }},
                    value);
}

std::string CodesSyncFailure::logDetail() const {
  return std::visit(Over{[](const Engine& e) { return e.failure.why; },
                         [](const HistoryUnreadable& h) { return h.why; },
                         [](const KeychainNotSigned& k) { return k.why; },
                         [](const SavingFailed& s) { return s.why; },
                         [](const KeychainFailed& k) { return k.why; },
                         [](const TouchIDRefused& t) { return t.why; },
                         [](const Unexpected& u) { return u.why; },
                         [](const RecoveryKeyTypo&) { return std::string("checksum"); }},
                    value);
}

std::string CodesSyncFailure::logLine() const {
  std::string tail;
  if (const auto* f = engineFailure()) tail = f->tail;
  if (const auto* s = std::get_if<SavingFailed>(&value)) tail = s->tail;
  if (std::holds_alternative<HistoryUnreadable>(value)) tail = ", set aside, sync paused";
  return "Halvo Codes: " + logReason() + " (" + logDetail() + ")" + tail;
}

}  // namespace halvo
