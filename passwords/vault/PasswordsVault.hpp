/*
 * Splits the vault into abstract interfaces, so a caller can depend on just the part it uses.
 * Calls return tasks, since some must wait for an unlock. Lists, counts and the lock state come
 * without an unlock reason, while a password, a full login or a code needs one and can fail at the
 * gate. Writes take no reason and report only write errors.
 */
#pragma once
// What the rest of the program may ask of the password vault: reading and handing out
// behind the lock, writing, the lock itself, and the screens' extras. The live vault
// over the vault store and the in-memory one both give these.
#include <optional>
#include <string>
#include <vector>

#include "codes/CodesVault.hpp"
#include "passwords/vault/PasswordsValues.hpp"
#include "platform/Task.hpp"
#include "platform/Result.hpp"

namespace halvo {

// The error is a variant, so a caller must handle both a missing login and a refused or cancelled
// unlock.
template <class T = void>
using PasswordsResult = platform::Result<T, PasswordsVaultError>;
template <class T = void>
using PasswordsWriteResult = platform::Result<T, PasswordsWriteError>;

class PasswordsVaultReading {
 public:
  virtual ~PasswordsVaultReading() = default;
  virtual platform::Task<PasswordsCounts> counts() = 0;
  virtual platform::Task<std::vector<PasswordsLoginSummary>> summaries() = 0;
  // The logins that fit the page's address, rather than the whole list.
  virtual platform::Task<std::vector<PasswordsLoginSummary>> summaries(std::string pageAddress) = 0;
  virtual platform::Task<PasswordsLockState> lockState() = 0;
  // Strings are taken by value so that a coroutine keeps its own copy while it waits for the
  // unlock; a reference could outlive the caller's text.
  virtual platform::Task<PasswordsResult<PasswordsCredential>> credential(std::string id, PasswordsUnlockReason reason) = 0;
  virtual platform::Task<PasswordsResult<PasswordsLogin>> login(std::string id, PasswordsUnlockReason reason) = 0;
};

class PasswordsVaultWriting {
 public:
  virtual ~PasswordsVaultWriting() = default;
  virtual platform::Task<PasswordsWriteResult<PasswordsLoginSummary>> save(PasswordsLoginDraft draft) = 0;
  virtual platform::Task<PasswordsWriteResult<>> update(std::string id, PasswordsLoginDraft draft) = 0;
  // Gives no result, so a caller can't learn whether the use was noted.
  virtual platform::Task<void> markUsed(std::string id, PasswordsBrowser browser) = 0;
  virtual platform::Task<PasswordsWriteResult<>> trash(std::string id) = 0;
  virtual platform::Task<PasswordsWriteResult<>> restore(std::string id) = 0;
  virtual platform::Task<PasswordsWriteResult<>> deleteForGood(std::string id) = 0;
};

class PasswordsBridgeLock {
 public:
  virtual ~PasswordsBridgeLock() = default;
  virtual platform::Task<platform::Result<void, PasswordsGateError>> unlock(PasswordsUnlockReason reason) = 0;
  virtual platform::Task<void> lock() = 0;
};

// Carries the lock's two calls as well, so a screen holding this interface can unlock and lock
// without a second one.
class PasswordsVaultExtras : public PasswordsBridgeLock {
 public:
  virtual platform::Task<std::vector<PasswordsTrashedLogin>> trashedLogins() = 0;
  virtual platform::Task<std::optional<std::string>> codeID(std::string loginId) = 0;
  virtual platform::Task<PasswordsResult<CodesReading>> code(std::string loginId, CodesTime at,
                                                             PasswordsUnlockReason reason) = 0;
  virtual platform::Task<PasswordsWriteResult<>> setPinned(std::string id, bool pinned) = 0;
};

}  // namespace halvo
