#pragma once
// The password vault's interfaces over memory alone: logins in a table, codes as id
// sets, every prompt answered by a panel set in advance, time from a given clock and
// the log lines collected in order. Every operation runs whole under its own lock.
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "passwords/vault/PasswordsVault.hpp"
#include "platform/Result.hpp"

namespace halvo {

class FakePasswordsVault : public PasswordsVaultReading, public PasswordsVaultWriting, public PasswordsVaultExtras {
 public:
  struct Panel {
    enum class Case { refuses, passes, cancels };
    Case kind = Case::passes;
    std::string reason;  // refuses
    bool operator==(const Panel&) const = default;
  };
  static constexpr std::int64_t itemLimit = 5000;

  struct Contents {
    std::map<std::string, PasswordsLogin> logins;
    std::map<std::string, PasswordsCodeOnlyItem> codeOnly;
    std::map<std::string, std::vector<std::string>> codePins;
    std::set<std::string> codeIDs, watchIDs, sharedIDs;
    std::vector<PasswordsConflict> conflictList;
    std::int64_t countedNotListed = 0;
    Panel panel;
    PasswordsUnlockPolicy policy = PasswordsUnlockPolicy::once;
    std::optional<PasswordsDate> lastSeen;
    std::int64_t made = 0;
    std::int64_t baseStep = 0;
  };

  FakePasswordsVault(Contents contents, std::function<PasswordsDate()> clock);

  platform::Task<PasswordsCounts> counts() override;
  platform::Task<std::vector<PasswordsLoginSummary>> summaries() override;
  platform::Task<std::vector<PasswordsLoginSummary>> summaries(std::string pageAddress) override;
  platform::Task<PasswordsLockState> lockState() override;
  platform::Task<PasswordsResult<PasswordsCredential>> credential(std::string id, PasswordsUnlockReason reason) override;
  platform::Task<PasswordsResult<PasswordsLogin>> login(std::string id, PasswordsUnlockReason reason) override;

  platform::Task<PasswordsWriteResult<PasswordsLoginSummary>> save(PasswordsLoginDraft draft) override;
  platform::Task<PasswordsWriteResult<>> update(std::string id, PasswordsLoginDraft draft) override;
  // For tests: joins a live login to a code, as the page's join does on the live vault.
  platform::Task<PasswordsWriteResult<>> setCode(std::string id, std::string codeID);
  platform::Task<void> markUsed(std::string id, PasswordsBrowser browser) override;
  platform::Task<PasswordsWriteResult<>> trash(std::string id) override;
  platform::Task<PasswordsWriteResult<>> restore(std::string id) override;
  platform::Task<PasswordsWriteResult<>> deleteForGood(std::string id) override;

  platform::Task<platform::Result<void, PasswordsGateError>> unlock(PasswordsUnlockReason reason) override;
  platform::Task<void> lock() override;

  platform::Task<std::vector<PasswordsTrashedLogin>> trashedLogins() override;
  platform::Task<std::optional<std::string>> codeID(std::string loginId) override;
  platform::Task<PasswordsResult<CodesReading>> code(std::string loginId, CodesTime at,
                                                     PasswordsUnlockReason reason) override;
  platform::Task<PasswordsWriteResult<>> setPinned(std::string id, bool pinned) override;

  // The vault's state as it stands, for tests.
  Contents contents() const;
  std::vector<std::string> asked() const;
  std::vector<std::string> lines() const;
  void setPanel(Panel panel);
  void setPolicy(PasswordsUnlockPolicy policy);

 private:
  PasswordsCounts countsLocked() const;
  std::vector<PasswordsLoginSummary> summariesLocked() const;
  platform::Result<void, PasswordsGateError> gate(const PasswordsUnlockReason& reason);

  mutable std::mutex mutex_;
  Contents state_;
  // The sorted list, kept until a login changes, as the live vault keeps its index.
  mutable std::optional<std::vector<PasswordsLoginSummary>> listed_;
  std::function<PasswordsDate()> clock_;
  std::vector<std::string> asked_;
  std::vector<std::string> lines_;
};

}  // namespace halvo
