#include "codes/VaultCodesLookup.hpp"

#include "platform/RunLoop.hpp"

#include <array>

namespace halvo {

namespace {

constexpr std::array<std::string_view, 10> hueNames = {"blue",   "green", "orange", "pink", "indigo",
                                                       "teal",   "yellow", "purple", "mint", "red"};

}  // namespace

std::string_view toString(CodeOfferHue hue) { return hueNames[static_cast<std::size_t>(hue)]; }

std::optional<CodeOfferHue> codeOfferHueFromString(std::string_view text) {
  for (std::size_t i = 0; i < hueNames.size(); ++i) {
    if (hueNames[i] == text) return static_cast<CodeOfferHue>(i);
  }
  return std::nullopt;
}

std::optional<std::string> codeOfferHue(std::optional<int> mark) {
  if (!mark || *mark < 0 || *mark > 9) return std::nullopt;
  return std::string(hueNames[static_cast<std::size_t>(*mark)]);
}

std::optional<CodesLookupCode> lookupCode(const std::optional<CodesReading>& reading, CodesItemKind kind) {
  if (kind == CodesItemKind::hotp || !reading || !reading->validUntil || !reading->period || *reading->period <= 0)
    return std::nullopt;
  return CodesLookupCode{reading->current, *reading->validUntil - std::chrono::seconds(*reading->period),
                         *reading->validUntil};
}

std::shared_ptr<CodesVault> VaultCodesLookup::readyVault() const {
  auto vault = vault_ ? vault_() : nullptr;
  if (!vault || vault->state().kind != CodesVaultState::Kind::ready) return nullptr;
  return vault;
}

std::vector<CodesLookupItem> VaultCodesLookup::items() {
  std::vector<CodesLookupItem> out;
  auto vault = readyVault();
  if (!vault) return out;
  for (const auto& item : vault->items()) {
    if (item.problem || item.trashedAt) continue;
    out.push_back({item.id, item.issuer, item.issuer, item.account, std::nullopt, codeOfferHue(item.mark),
                   item.kind != CodesItemKind::hotp});
  }
  return out;
}

std::optional<CodesLookupCode> VaultCodesLookup::code(const std::string& id,
                                                      std::chrono::system_clock::time_point at) {
  // A locked lookup never hands out a code.
  if (!lock_ || (lock_->asks() && !lock_->isUnlocked())) return std::nullopt;
  auto vault = readyVault();
  if (!vault) return std::nullopt;
  for (const auto& item : vault->items()) {
    if (item.id == id) return lookupCode(vault->reading(id, at), item.kind);
  }
  return std::nullopt;
}

bool VaultCodesLookup::isLocked() { return !lock_ || (lock_->asks() && !lock_->isUnlocked()); }

void VaultCodesLookup::unlock(std::function<void(bool)> done) {
  if (!lock_) {
    done(false);
    return;
  }
  platform::spawn(platform::RunLoop::main(), unlockCodes(lock_, std::move(done)));
}

bool SecretCodePasteboard::copy(const std::string& code) {
  auto pasteboard = pasteboard_ ? pasteboard_() : nullptr;
  return pasteboard && pasteboard->copy(code, "Codes") == CodesSecretPasteboard::Outcome::copied;
}

platform::Task<void> unlockCodes(std::shared_ptr<CodesLock> lock, std::function<void(bool)> then) {
  auto answer = co_await lock->unlock();
  if (then) then(answer.kind == CodesLock::Answer::Kind::allowed);
}

}  // namespace halvo
