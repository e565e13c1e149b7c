#pragma once
// The live password vault over the shared vault store: it keeps no copy of its own,
// reads logins from the store's items, hands secrets out only behind the lock, and
// changes logins only through the store's named, generation-guarded changes.
// Main thread only.
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "passwords/vault/PasswordsLockBridge.hpp"
#include "passwords/vault/PasswordsVault.hpp"
#include "vault/VaultStore.hpp"
#include "platform/Result.hpp"

namespace halvo {

class PasswordsVaultLive : public PasswordsVaultReading, public PasswordsVaultWriting, public PasswordsVaultExtras {
 public:
  struct Seams {
    std::function<std::optional<std::string>(const std::string& deviceId)> deviceName;  // none: knows no device
    std::function<void(const std::string&)> log;
  };
  PasswordsVaultLive(std::shared_ptr<VaultStore> store, std::shared_ptr<PasswordsLockBridge> gate, Seams seams);

  // ---- reading ----
  platform::Task<PasswordsCounts> counts() override;
  platform::Task<std::vector<PasswordsLoginSummary>> summaries() override;
  platform::Task<std::vector<PasswordsLoginSummary>> summaries(std::string pageAddress) override;
  platform::Task<PasswordsLockState> lockState() override;
  platform::Task<PasswordsResult<PasswordsCredential>> credential(std::string id, PasswordsUnlockReason reason) override;
  platform::Task<PasswordsResult<PasswordsLogin>> login(std::string id, PasswordsUnlockReason reason) override;
  platform::Task<platform::Result<void, PasswordsGateError>> unlock(PasswordsUnlockReason reason) override;
  platform::Task<void> lock() override;
  platform::Task<std::vector<PasswordsTrashedLogin>> trashedLogins() override;
  platform::Task<std::optional<std::string>> codeID(std::string loginId) override;
  platform::Task<PasswordsResult<CodesReading>> code(std::string loginId, CodesTime at,
                                                     PasswordsUnlockReason reason) override;

  // ---- writing ----
  platform::Task<PasswordsWriteResult<PasswordsLoginSummary>> save(PasswordsLoginDraft draft) override;
  platform::Task<PasswordsWriteResult<>> update(std::string id, PasswordsLoginDraft draft) override;
  platform::Task<void> markUsed(std::string id, PasswordsBrowser browser) override;
  platform::Task<PasswordsWriteResult<>> trash(std::string id) override;
  platform::Task<PasswordsWriteResult<>> restore(std::string id) override;
  platform::Task<PasswordsWriteResult<>> deleteForGood(std::string id) override;
  platform::Task<PasswordsWriteResult<>> setPinned(std::string id, bool pinned) override;

  // The same work without a suspension, for callers already on the main thread.
  PasswordsCounts countsNow() const;
  const std::vector<PasswordsLoginSummary>& summariesNow() const;
  std::vector<PasswordsLoginSummary> summariesNow(std::string_view pageAddress) const;
  std::vector<PasswordsTrashedLogin> trashedLoginsNow() const;
  std::optional<std::string> codeIDNow(std::string_view loginId) const;
  // The title of the first live login, in list order, whose password is `password`,
  // `leaveOut` aside; none for an empty password or none alike.
  std::optional<std::string> samePasswordNow(std::string_view password, std::optional<std::string_view> leaveOut) const;
  PasswordsWriteResult<PasswordsLoginSummary> saveNow(const PasswordsLoginDraft& draft);
  PasswordsWriteResult<> updateNow(const std::string& id, const PasswordsLoginDraft& draft);
  PasswordsWriteResult<> trashNow(const std::string& id);
  PasswordsWriteResult<> restoreNow(const std::string& id);
  PasswordsWriteResult<> deleteForGoodNow(const std::string& id);
  PasswordsWriteResult<> setPinnedNow(const std::string& id, bool pinned);
  PasswordsWriteResult<> setCodeNow(const std::string& id, const std::string& codeID);
  void markUsedNow(const std::string& id, PasswordsBrowser browser);

  static std::optional<Bytes> itemID(std::string_view id);
  PasswordsLoginSummary summary(ByteView id, const PasswordsLoginItem& item) const;
  PasswordsLogin login(ByteView id, const PasswordsLoginItem& item) const;
  PasswordsWriteError writeError(const VaultStoreError& error) const;
  // What a write that threw fails with: "out of memory" when memory ran out, else the name
  // of the error's type.
  static PasswordsWriteError writeError(const std::exception_ptr& thrown);
  // Runs a write; one that throws (memory running out in its change) fails with what its
  // throw maps to, as a refused write does, instead of throwing on.
  template <class T, class F>
  static PasswordsWriteResult<T> failingNotThrowing(F&& write) {
    std::exception_ptr thrown;
    try {
      return std::forward<F>(write)();
    } catch (...) {
      thrown = std::current_exception();
    }
    // Past the handler: what the write held is let go before the failure is built.
    return std::unexpected(writeError(thrown));
  }
  std::string siteHash(ByteView loginId) const;
  // The store's live codes whose own trash time is absent.
  std::vector<const VaultLocalItem*> liveCodes() const;

  VaultStore& store() { return *store_; }
  PasswordsLockBridge& gate() { return *gate_; }

 private:
  struct SiteIndex;
  enum class Needs { live, trashed, any };
  using Change = std::function<void(PasswordsLoginItem&, const VaultHLCStamp&, std::int64_t now)>;
  PasswordsWriteResult<> changeStored(const Bytes& id, const std::string& op, const std::string& reason, Needs needs,
                                      const Change& change, bool* changed = nullptr);
  const SiteIndex& index() const;
  std::optional<PasswordsLoginItem> storedLogin(ByteView id) const;

  std::shared_ptr<VaultStore> store_;
  std::shared_ptr<PasswordsLockBridge> gate_;
  Seams seams_;
  mutable std::shared_ptr<SiteIndex> index_;
};

}  // namespace halvo
