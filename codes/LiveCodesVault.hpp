#pragma once
// The codes vault over the shared vault store: store statuses and refusals become the
// codes feature's state and failures, stored rows become code items and readings, and
// the import and export sides keep their state between the model's calls. One lives for
// the whole process, on the main loop.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "codes/CodesVault.hpp"
#include "codes/GoogleMigration.hpp"
#include "codes/OTPCode.hpp"
#include "codes/OTPCodeGenerator.hpp"
#include "platform/KeychainStore.hpp"
#include "platform/Paths.hpp"
#include "platform/RunLoop.hpp"
#include "vault/VaultBinding.hpp"
#include "vault/VaultStore.hpp"
#include "platform/Result.hpp"

namespace halvo {

// The code of a generator at a moment, and the next one with the step's end for timed codes.
CodesReading codesReadingAt(const OTPCode& code, CodesTime at);
CodesReading codesReadingAt(const OTPCodeGenerator& generator, CodesTime at);

class LiveCodesVault final : public CodesVault, public std::enable_shared_from_this<LiveCodesVault> {
 public:
  using AccountHook = std::function<std::optional<VaultAccount>()>;
  using LogHook = std::function<void(const std::string&)>;

  struct Options {
    // Where image decoding, file reading and export sealing run; a vault that does any
    // of them is given one.
    platform::Executor* background = nullptr;
    std::uint32_t exportRounds = 600000;
    // What stamps exports; none: the system's time.
    const platform::Clock* clock = nullptr;
  };

  static std::shared_ptr<LiveCodesVault> make(std::shared_ptr<VaultStore> store, AccountHook currentAccount,
                                              LogHook log, Options options);
  // Keeps what the store runs on alive as long as the adapter.
  void keepAlive(std::shared_ptr<void> resources) { resources_ = std::move(resources); }
  static std::shared_ptr<LiveCodesVault> make(std::shared_ptr<VaultStore> store, AccountHook currentAccount,
                                              LogHook log) {
    return make(std::move(store), std::move(currentAccount), std::move(log), Options{});
  }
  LiveCodesVault(const LiveCodesVault&) = delete;
  LiveCodesVault& operator=(const LiveCodesVault&) = delete;

  static void defaultLog(const std::string& line);

  const std::shared_ptr<VaultStore>& store() const { return store_; }
  std::optional<VaultAccount> currentAccount() const { return currentAccount_ ? currentAccount_() : std::nullopt; }

  // ---- CodesVault ----
  CodesVaultState state() override;
  bool hasStoredCodes() override;
  std::vector<CodesItem> items() const override;
  std::vector<CodesItem> trashedItems() const override;
  std::optional<CodesReading> reading(const std::string& id, CodesTime at) const override;
  platform::Signal<>& changes() override { return subject_; }
  const std::vector<CodesNotice>& notices() const override { return notices_; }
  std::vector<CodesDuplicateGroup> duplicateGroups() const override;
  std::vector<CodesClockConflict> clockConflicts() const override;

  Result<> advanceCounter(const std::string& id) override;
  Result<> edit(const std::string& id, const std::string& issuer, const std::string& account) override;
  Result<> setPinned(const std::string& id, bool pinned) override;
  Result<> trash(const std::string& id) override;
  Result<> restore(const std::string& id) override;
  Result<> deleteNow(const std::string& id) override;
  Result<std::int64_t> mergeDuplicates(const std::string& keep, const std::vector<std::string>& itemIDs) override;
  void keepBoth(const std::vector<std::string>& itemIDs) override;
  Result<> resolve(const CodesClockConflict& conflict, bool useHeld) override;
  void dismissNotice(const std::string& id) override;
  Async<std::string> add(CodesDraft draft, bool allowingDuplicate) override;
  Async<std::vector<std::string>> setUp() override;
  Async<> finishSetup() override;
  Async<> removeFromThisMac() override;
  Async<CodesImportPreview> readImport(CodesImportSource source, std::optional<CodesImportPreview> pending) override;
  Async<CodesImportOutcome> addImport(CodesImportPreview preview, std::set<std::string> chosen,
                                      Progress progress) override;
  void forgetImport() override;
  Async<platform::Bytes> exportCodes(std::optional<std::string> passphrase) override;

  // ---- import state, read by tests ----
  const std::map<std::string, OTPCode>& previewed() const { return previewed_; }
  OTPOrigin previewOrigin() const { return previewOrigin_; }
  bool hasGoogleParts() const { return !googleParts_.empty(); }

  // ", parts 1, 2 of 3 in, batch <tag>".
  static std::string batchLogSuffix(const std::vector<std::int64_t>& received, std::int64_t total,
                                    const std::string& tag);
  // The 16-byte item id of an id text; the store's notFound("bad id") otherwise.
  static platform::Result<platform::Bytes, VaultStoreError> itemID(const std::string& hex);
  // Writes the failure line of a failure through the log hook.
  void logFailure(const CodesFailure& failure) const;

  // What one read of an import source gave, before it is compared with the vault.
  struct ImportRead {
    OTPOrigin origin = OTPOrigin::otpauth;
    std::vector<OTPCode> codes;
    std::vector<OTPImportSkip> skipped;
    std::optional<GoogleMigrationAssembler::Waiting> waiting;
  };

 private:
  LiveCodesVault(std::shared_ptr<VaultStore> store, AccountHook currentAccount, LogHook log, Options options);
  void start();
  platform::Executor& background() const;
  Result<> change(const std::string& id, const std::function<VaultStore::Result<>(const platform::Bytes&)>& op);
  Async<> lifecycleStep(void (VaultStore::*step)(VaultStore::Done));
  platform::Result<ImportRead, CodesFailure> readScreenText(const std::string& text);
  platform::Task<platform::Result<ImportRead, CodesFailure>> readImage(const GrayImage& image);
  platform::Task<platform::Result<ImportRead, CodesFailure>> readFileSource(const CodesImportSource& source);
  CodesImportPreview previewOf(const ImportRead& read, std::optional<CodesImportPreview> pending);

  std::shared_ptr<void> resources_;  // queues the store runs on; outlive it
  std::shared_ptr<VaultStore> store_;
  AccountHook currentAccount_;
  platform::Signal<> subject_;
  std::vector<platform::Subscription> watching_;
  LogHook log_;
  Options options_;
  GoogleMigrationAssembler googleParts_;
  std::map<std::string, OTPCode> previewed_;
  OTPOrigin previewOrigin_ = OTPOrigin::otpauth;
  std::optional<std::pair<VaultStoreStatus, bool>> diskAnswer_;
  // Each read code's generator, its key pads hashed once, kept while the store holds the
  // same record of the item: the codes page reads every code each second.
  // Found by the id text the screens hold; the store's generation tells whether the record
  // needs looking at again.
  struct KeptGenerator {
    VaultStore::Item record;
    std::uint64_t generation = 0;
    OTPCodeGenerator generator;
    // The last reading and the time step it holds for: the page asks each second, the
    // codes change once a period.
    std::optional<std::pair<std::int64_t, CodesReading>> last;
  };
  static CodesReading readingOf(KeptGenerator& kept, CodesTime at);
  mutable std::unordered_map<std::string, KeptGenerator> generators_;
  void dropStaleGenerators();
  std::vector<CodesNotice> notices_;
};

// Builds the key store over the platform keychain (which must outlive the vault), the
// store over the codes folder and the adapter with the default hooks, on the main loop;
// codes start-up calls it once. The account is the one `currentAccount` answers at each
// call; none: no account.
std::shared_ptr<LiveCodesVault> makeLiveCodesVault(platform::KeychainStore& keychain, const platform::Paths& paths,
                                                   std::optional<std::string_view> bundleID, platform::RunLoop& loop,
                                                   platform::Executor& background,
                                                   LiveCodesVault::AccountHook currentAccount = nullptr);

}  // namespace halvo
