#pragma once
// The code offer's lookup and pasteboard over the registered codes vault, the codes lock
// and the secret pasteboard, and the unlock an offer asks for. Misses answer empty, none
// or false; nothing here logs (the lock and the pasteboard write their own lines).
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "codes/CodesLock.hpp"
#include "codes/CodesLookup.hpp"
#include "codes/CodesSecretPasteboard.hpp"
#include "codes/CodesVault.hpp"
#include "platform/Task.hpp"

namespace halvo {

class VaultCodesLookup final : public CodesLookup {
 public:
  using VaultSource = std::function<std::shared_ptr<CodesVault>()>;
  // vault: asked each time; live, the registered codes vault.
  VaultCodesLookup(VaultSource vault, std::shared_ptr<CodesLock> lock)
      : vault_(std::move(vault)), lock_(std::move(lock)) {}
  static VaultSource registeredVault() {
    return [] { return currentCodesVault(); };
  }

  // The codes that opened and are not in Recently deleted, names only; also while locked.
  std::vector<CodesLookupItem> items() override;
  // None while the lock asks and is locked, for a missing code, and for HOTP codes.
  std::optional<CodesLookupCode> code(const std::string& id, std::chrono::system_clock::time_point at) override;
  bool isLocked() override;
  // The lock's unlock for showing codes, on the main loop.
  void unlock(std::function<void(bool)> done) override;

 private:
  std::shared_ptr<CodesVault> readyVault() const;
  VaultSource vault_;
  std::shared_ptr<CodesLock> lock_;
};

// A time-based code with a window it is valid in; none otherwise.
std::optional<CodesLookupCode> lookupCode(const std::optional<CodesReading>& reading, CodesItemKind kind);

// The colour name of a mark 0-9; none for any other.
std::optional<std::string> codeOfferHue(std::optional<int> mark);

class SecretCodePasteboard final : public CodeOfferPasteboard {
 public:
  using Source = std::function<std::shared_ptr<CodesSecretPasteboard>()>;
  explicit SecretCodePasteboard(Source pasteboard) : pasteboard_(std::move(pasteboard)) {}
  // Marked concealed and transient under the area "Codes".
  bool copy(const std::string& code) override;

 private:
  Source pasteboard_;
};

// Asks the lock to show the codes; then(true) when allowed, then(false) when cancelled
// (a prompt already up included) or refused. `then` runs on the task's loop.
platform::Task<void> unlockCodes(std::shared_ptr<CodesLock> lock, std::function<void(bool)> then);

}  // namespace halvo
