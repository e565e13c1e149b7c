#pragma once
// The roles the vault store is made of. Each works on the store's one state through the
// store's guard; the store owns one of each and hands its public calls to them.
#include "vault/VaultStore.hpp"
#include "platform/BytesOrder.hpp"

namespace halvo {

// What every role shares: the store's types and the store itself.
class VaultStoreRole {
 public:
  template <class T = void>
  using Result = VaultStore::Result<T>;
  using Stage = VaultStore::Stage;
  using Done = VaultStore::Done;
  using Item = VaultStore::Item;
  using ItemTable = VaultStore::ItemTable;
  using ImportResult = VaultStore::ImportResult;
  using SavedLogin = VaultStore::SavedLogin;
  using LoginChange = VaultStore::LoginChange;
  using ReencryptResult = VaultStore::ReencryptResult;
  using JoinRequest = VaultStore::JoinRequest;
  using LocalVault = VaultStore::LocalVault;
  using OpenCounts = VaultStore::OpenCounts;
  explicit VaultStoreRole(VaultStore& store) : store_(store) {}

 protected:
  VaultStore& store_;
};

// Opening the vault, setting it up, joining and leaving, and this Mac's own vault beside a joined one.
class VaultOpening : public VaultStoreRole {
 public:
  using VaultStoreRole::VaultStoreRole;

  void open(std::optional<VaultAccount> account, std::optional<Bytes> vaultId, std::function<void()> done);
  void finishOpen(VaultStoreStatus status, std::optional<std::string> line);
  OpenCounts readRows();
  Result<Bytes> setUp();
  void finishSetup(Done done);
  void removeFromThisMac(Done done);
  void removeVault(VaultBinding binding, Done done);
  void joinVault(JoinRequest request, Done done);
  void moveToLocalVault(Bytes vaultId, Bytes deviceId, std::string op,
                        std::function<void(Result<VaultLocalMove>)> done);
  Result<LocalVault> buildLocalVault(const VaultCacheContents& synced, const VaultSetupMaterial& material,
                                     const std::string& op);
  void readOwnVault(std::optional<Bytes> vaultId, std::function<void(VaultOwnRead)> done);
  Result<VaultFoldPlan> bringCodesIn(const VaultOwnVault& own);
  // Removes the keys of a binding this Mac left behind, if any, then runs next; a failed
  // removal is logged and does not stop next.
  void removeStaleBindingThen(std::function<void()> next);
  void loadCache(const VaultBinding& binding, const VaultKey& key);
  void setAsideUnreadableCache(const VaultBinding& binding, const std::string& why);
  void removeBindingVault(const VaultBinding& binding, bool fromThisMac, Done done);

};

// The write path and every change made on this Mac: codes, logins, duplicates and held changes.
class VaultLocalEdits : public VaultStoreRole {
 public:
  using VaultStoreRole::VaultStoreRole;

  Result<VaultHLCStamp> nextStamp(Stage& stage, const std::string& note);
  Result<> writeItem(Stage& stage, const Bytes& id, VaultLocalItem::Content content, bool personConfirmed,
                     const std::string& note);
  Result<Bytes> insertCode(Stage& stage, const VaultOTPItem& code, const std::string& note);
  Result<> writeTombstone(Stage& stage, const Bytes& id, VaultDeleteAuth::Reason reason,
                          std::optional<std::int64_t> trashedAt, const std::string& note);
  Result<VaultOTPItem> otpItem(ByteView id, const std::string& op);
  Result<VaultOTPItem> liveOTPItem(ByteView id, const std::string& op);
  Result<VaultOTPItem> trashedOTPItem(ByteView id, const std::string& op);
  Result<Bytes> add(const VaultOTPDraft& draft, bool allowDuplicate);
  Result<ImportResult> importCodes(const std::vector<VaultOTPDraft>& drafts);
  Result<std::int64_t> advanceCounter(const Bytes& id);
  Result<> edit(const Bytes& id, const std::string& issuer, const std::string& account);
  Result<> setPinned(const Bytes& id, bool pinned);
  Result<> moveToRecentlyDeleted(const Bytes& id);
  Result<> restore(const Bytes& id);
  Result<> deleteNow(const Bytes& id);
  std::int64_t purgeExpiredTrash();
  Result<PasswordsLoginItem> loginItem(ByteView id, const std::string& op);
  Result<SavedLogin> insertLogin(Stage& stage, const std::optional<VaultOTPDraft>& code,
                                 const PasswordsLoginDraft& draft, const std::string& op);
  Result<> changeLogin(Stage& stage, const PasswordsLoginItem& login, const LoginChange& change,
                       const std::string& op, const Bytes& id, const std::string& note);
  Result<PasswordsLoginItem> fitLogin(const PasswordsLoginItem& login, const std::string& op);
  Result<> deleteLoginNow(const Bytes& id);
  std::vector<VaultDuplicateGroup> duplicateGroups() const;
  Result<std::int64_t> mergeDuplicates(const Bytes& keptId, const std::string& groupId,
                                       const std::vector<Bytes>& itemIds);
  void keepBoth(const VaultDuplicateGroup& group);
  std::vector<VaultClockConflict> clockConflicts() const;
  Result<> resolve(const VaultClockConflict& conflict, bool useHeld);
  std::optional<VaultOTPItem> openHeldChange(const VaultHeldChange& held) const;

};

// Copies from the server: merges, full resyncs and items set aside.
class VaultIncoming : public VaultStoreRole {
 public:
  using VaultStoreRole::VaultStoreRole;

  // What opening an incoming row gave: its content, its plaintext when it read as one,
  // or why it did not open.
  struct OpenedServerRow {
    std::optional<VaultLocalItem::Content> incoming;
    std::optional<VaultItemPlaintext> plaintext;
    std::optional<VaultOpenFailure> failure;
  };

  Result<VaultIncomingResult> applyServerCopy(const VaultRow& row);
  // `opened`: the row as the entry opened it; none: opened here, after the row's checks.
  Result<VaultIncomingResult> applyServerCopy(Stage& stage, const VaultRow& row,
                                              const OpenedServerRow* opened = nullptr);
  OpenedServerRow openServerRow(const VaultRow& row) const;
  // The failure's text when the row did not open and is new here, so it is kept sealed as
  // a damaged item; none otherwise.
  static std::optional<std::string> damagedNewCopy(const VaultCacheContents& cache, const ItemTable& items,
                                                   const VaultRow& row, const OpenedServerRow& opened);
  Result<VaultIncomingResult> keepDamagedServerCopy(Stage& stage, const VaultRow& row, const std::string& why);
  Result<VaultPullReport> applyPulledRows(const std::vector<VaultRow>& rows, std::uint64_t cursor);
  Result<> startFullResync(std::uint64_t horizon);
  Result<std::int64_t> finishFullResync();
  Result<Bytes> addBack(const Bytes& id);
  Result<> discardSetAside(const Bytes& id);
  std::optional<VaultLocalItem> setAsideItem(ByteView id) const;
  void setItemAside(Stage& stage, const Bytes& id, VaultSetAsideItem::Reason reason);
  void observeClocks(Stage& stage, const VaultLocalItem::Content& content, std::int64_t writtenAt);
  Result<VaultIncomingResult> acceptServerCopy(Stage& stage, const VaultRow& row, const VaultItemPlaintext& incoming,
                                               const std::optional<VaultMergeOutcome>& merge,
                                               std::int64_t writtenAt);
  void storeServerRow(Stage& stage, const VaultRow& row);
  Result<VaultIncomingResult> mergeServerLogin(Stage& stage, const VaultRow& row, const PasswordsLoginItem& server,
                                               const PasswordsHistory::Outcome& outcome, std::int64_t writtenAt);

};

// The outbox: pushes prepared, let go and answered.
class VaultOutbox : public VaultStoreRole {
 public:
  using VaultStoreRole::VaultStoreRole;

  Result<std::optional<VaultPendingPush>> preparePush();
  Result<std::int64_t> letPushGo(const VaultPendingPush& push, VaultLetGoReason reason);
  Result<VaultPushReport> applyPushAnswer(const platform::BytesMap<VaultPushAnswer>& answers,
                                          const VaultPendingPush& push, std::optional<std::int64_t> rowsFreeAt);
  Result<> setLoginSyncPaused(bool paused);
  Result<> putBackSentOp(Stage& stage, const Bytes& opId, const std::string& why);
  Result<> rewriteWaitingChain(Stage& stage, const Bytes& itemId, const std::vector<VaultOutboxOp>& chain,
                               std::uint64_t base, const std::string& why);
  Result<> settlePushAnswers(Stage& stage, const platform::BytesMap<VaultOutboxOp>& opsByItem,
                             const platform::BytesSet& mergedItems, const platform::BytesMap<VaultPushAnswer>& answers,
                             VaultPushReport& report, const VaultPendingPush& push);
  Result<VaultRefusalOutcome> dropRefusedChange(Stage& stage, const VaultOutboxOp& op, const std::string& reason);
  void commitSentOp(Stage& stage, const VaultOutboxOp& op, std::uint64_t revision);
  bool deleteAuthPasses(const VaultOutboxOp& op, std::optional<VaultDeleteAuth>& auth,
                        std::int64_t& deletedAt) const;

};

// New epochs: adopting a key, sealing again, re-encrypting and retiring old keys.
class VaultRotation : public VaultStoreRole {
 public:
  using VaultStoreRole::VaultStoreRole;

  void adoptNewEpoch(VaultKey key, Done done);
  Result<> sealAtCurrentEpoch();
  Result<VaultRotationState> startReencryption(std::int64_t total);
  Result<ReencryptResult> reencrypt(const std::vector<VaultRow>& rows);
  void countReencryptionAttempts(std::vector<Bytes> failed, std::function<void(Result<std::vector<Bytes>>)> done);
  Result<> deleteDamagedCode(const Bytes& id);
  void finishReencryption(std::set<std::uint32_t> keeping,
                          std::function<void(Result<std::set<std::uint32_t>>)> done);

};

}  // namespace halvo
