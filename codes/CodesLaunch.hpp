#pragma once
// Where the two-factor codes enter the running application. Early in the launch it makes
// the one codes vault and reads it; later it starts the code offer. From then on it keeps
// three things in step: the vault is read again on sign-in, sign-out and when the screen
// unlocks after a locked keychain; the sync engine runs exactly while the sync switch is
// on, an account is signed in and the store can sync; the code offer runs while its
// setting is on, and the codes model has a fill action while the fill setting is on.
// Main loop only; one per process, never torn down.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "codes/CodeOfferProvider.hpp"
#include "codes/CodesVault.hpp"
#include "codes/VaultSync.hpp"
#include "platform/Signal.hpp"
#include "vault/VaultBinding.hpp"
#include "vault/VaultStoreError.hpp"

namespace halvo {

class AccountSignIn;
class CodesModel;
class LiveActivityCoordinator;
class VaultStore;
namespace platform {
class RunLoop;
class UserDefaults;
class Workspace;
}  // namespace platform

// "ready", "not set up", "still reading the keychain", "unavailable (<log kind>)".
std::string codesVaultStateText(const CodesVaultState& state);

class CodesLaunch : public std::enable_shared_from_this<CodesLaunch> {
 public:
  using SyncFactory = std::function<std::shared_ptr<VaultSync>(const VaultAccount& account, CodesVault& vault)>;
  using Watch = std::function<platform::Subscription(std::function<void()>)>;

  struct Seams {
    std::function<void(const std::string&)> log;
    // The frontmost program's bundle id (none) and process id (0 when none).
    std::function<std::pair<std::optional<std::string>, int>()> frontmost;
    std::function<void(double seconds, std::function<void()> work)> after;
    // Runs at once on the main thread, else queued there.
    std::function<void(std::function<void()>)> onMain;
    std::function<bool()> syncOn;  // "codes.sync.enabled.v1", true when absent
    std::function<CodeOfferPrefs()> offerPrefs;
    // The signed-in account's e-mail now, and its later values.
    std::function<std::optional<std::string>()> accountEmail;
    // Asks the account server to send the confirmation link again: its HTTP status or none.
    std::function<platform::Task<std::optional<std::int64_t>>(std::string)> resendConfirmation;
    std::function<platform::Subscription(std::function<void(const std::optional<std::string>&)>)> watchEmail;
    Watch watchUnlock;
    Watch watchDefaults;
    // Beneath the codes protocol: reading the vault's store again with the vault's
    // current account, and the store's status (none: no store).
    std::function<void(CodesVault&, std::function<void()> done)> load;
    std::function<std::optional<VaultStoreStatus>(CodesVault&)> storeStatus;
    SyncFactory makeSync;  // none, or answering none: sync is not available here
    std::function<std::shared_ptr<CodeOfferProvider>(const std::shared_ptr<LiveActivityCoordinator>&)> makeOffer;
    std::function<std::shared_ptr<CodesModel>()> model;
  };

  struct Sync {
    std::string account;
    std::shared_ptr<VaultSync> engine;
    std::shared_ptr<VaultCodesSync> adapter;
  };

  static std::shared_ptr<CodesLaunch> make(Seams seams);
  // The live seams over the main loop, the standard user defaults, the desktop and the
  // account sign-in (which must outlive the launch); the codes model is the caller's to set.
  static Seams liveSeams(platform::RunLoop& loop, platform::UserDefaults& defaults,
                         std::function<platform::Workspace&()> workspace, AccountSignIn& account);

  std::shared_ptr<CodesVault> startVault(const std::function<std::shared_ptr<CodesVault>()>& make,
                                         const std::function<void(const std::shared_ptr<CodesVault>&)>& onVault);
  void startOffer(const std::shared_ptr<LiveActivityCoordinator>& coordinator, std::function<void()> closeNotch);

  void reload(const std::string& reason);
  void screenUnlocked();
  void syncGateChanged();
  void applySync(const std::shared_ptr<CodesVault>& vault, std::optional<bool> explicitOn,
                 const std::function<std::optional<VaultAccount>()>& account, const SyncFactory& makeSync,
                 const std::function<void(std::shared_ptr<VaultCodesSync>)>& onSync);
  void applyOfferSettings();
  void fill(const std::string& itemID);

  const std::shared_ptr<CodesVault>& vault() const { return vault_; }
  const std::optional<Sync>& sync() const { return sync_; }
  const std::shared_ptr<CodeOfferProvider>& offer() const { return offer_; }
  std::optional<VaultAccount> account() const;

 private:
  explicit CodesLaunch(Seams seams) : s_(std::move(seams)) {}
  void load(const std::string& reason);
  void stopSync(const std::string& why, const std::function<void(std::shared_ptr<VaultCodesSync>)>& onSync);
  void log(const std::string& line) const {
    if (s_.log) s_.log(line);
  }

  Seams s_;
  std::shared_ptr<CodesVault> vault_;
  std::shared_ptr<CodeOfferProvider> offer_;
  std::vector<platform::Subscription> watching_;
  platform::Subscription unlockObserver_, defaultsObserver_, gateObserver_;
  std::optional<bool> gateWasOn_;
  bool offerRunning_ = false;
  std::weak_ptr<CodesModel> model_;
  std::function<void()> closeNotch_;
  std::function<void(const std::shared_ptr<CodesVault>&)> afterVaultLoad_;
  std::optional<Sync> sync_;
  bool syncUnavailableSaid_ = false;
};

}  // namespace halvo
