#pragma once
// The encrypted vault store: the decrypted codes and logins of one vault over the
// sealed rows of its cache file, the outbox of writes for the sync server, and every
// change to them. It lives on one thread (the main loop) and uses no locks: each change
// runs on a staged copy through one guard, each long step (open, set-up, removal, epoch
// adoption) through one gate, and every log line through one queue, so a log hook or a
// callback can never see or alter a half-made change.
//
// Items are held as shared immutable records in a table whose copies share their leaves,
// so a change copies a few leaves of pointers and only the items it writes are new.
//
// The store holds that state, the guard, the log queue and the gate; the work is done by
// its roles (VaultStoreRoles.hpp): opening, local edits, incoming copies, the outbox and
// rotation. Its public calls hand over to them.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "platform/Bytes.hpp"
#include "platform/BytesOrder.hpp"
#include "platform/Clock.hpp"
#include "platform/RunLoop.hpp"
#include "platform/Signal.hpp"
#include "platform/Task.hpp"
#include "platform/crypto/Curve25519.hpp"
#include "vault/CodesKeyStore.hpp"
#include "vault/VaultBinding.hpp"
#include "vault/VaultBlob.hpp"
#include "vault/VaultCacheContents.hpp"
#include "vault/VaultCacheFile.hpp"
#include "vault/VaultCacheWriter.hpp"
#include "vault/VaultFoldPlan.hpp"
#include "vault/VaultKeyring.hpp"
#include "vault/VaultLocalItem.hpp"
#include "vault/VaultSharedMap.hpp"
#include "vault/VaultMerge.hpp"
#include "vault/PasswordsLoginDraft.hpp"
#include "vault/VaultStoreError.hpp"
#include "vault/VaultStoreResults.hpp"
#include "platform/Result.hpp"

namespace halvo {

class VaultOpening;
class VaultLocalEdits;
class VaultIncoming;
class VaultOutbox;
class VaultRotation;

class VaultStore : public std::enable_shared_from_this<VaultStore> {
 public:
  template <class T = void>
  using Result = platform::Result<T, VaultStoreError>;
  using Item = std::shared_ptr<const VaultLocalItem>;
  using ItemTable = VaultSharedMap<Bytes, Item>;
  using Done = std::function<void(Result<>)>;

  struct Sealed {
    Bytes blob;
    VaultRowState state = VaultRowState::live;
  };
  using SealFailure = std::variant<VaultItemError, VaultBlobError>;
  static std::string description(const SealFailure& failure) {
    return std::visit([](const auto& e) { return e.description(); }, failure);
  }
  using Seal = std::function<platform::Result<Sealed, SealFailure>(const VaultItemPlaintext&, const VaultKey&,
                                                                ByteView vaultId, ByteView itemId,
                                                                std::uint64_t revision)>;
  // Signs a delete authorisation with this Mac's signing key.
  using Sign = std::function<platform::CryptoResult<Bytes>(const platform::Ed25519PrivateKey& key, ByteView message)>;
  // The blob sealing of items, refusing what this build cannot rewrite.
  static platform::Result<Sealed, SealFailure> defaultSeal(const VaultItemPlaintext& plaintext, const VaultKey& key,
                                                        ByteView vaultId, ByteView itemId, std::uint64_t revision);

  struct Dependencies {
    std::shared_ptr<CodesKeyStore> keyStore;
    std::filesystem::path cacheFolder;
    std::function<platform::Clock::WallTime()> now;
    std::function<Bytes(std::size_t)> random;
    std::function<void(const std::string&)> log;
    std::int64_t itemLimit = 5000;
    Seal seal;                                // empty: defaultSeal
    Sign sign;                                // empty: Ed25519 with the key
    platform::Executor* mainQueue = nullptr;  // the store's own thread; hops back land here
    platform::Executor* writerQueue = nullptr;  // the cache writer; none: the main queue
    VaultCacheFile::Syscalls fileCalls = VaultCacheFile::Syscalls::system();
  };

  // The copy one change works on.
  struct Stage {
    VaultCacheContents cache;
    ItemTable items;
    std::vector<std::string> lines;

    const VaultLocalItem* item(ByteView id) const;
    void put(VaultLocalItem item);
    void erase(ByteView id);
    std::int64_t unsentCount() const;
  };
  using Body = std::function<Result<>(Stage&)>;

  static std::shared_ptr<VaultStore> make(Dependencies deps);
  ~VaultStore();
  VaultStore(const VaultStore&) = delete;
  VaultStore& operator=(const VaultStore&) = delete;

  // ---- reading ----
  const VaultStoreStatus& status() const { return status_; }
  const std::optional<VaultBinding>& binding() const { return binding_; }
  const std::optional<VaultKey>& key() const { return key_; }
  const std::map<std::uint32_t, VaultKey>& olderKeys() const { return olderKeys_; }
  const std::optional<VaultCacheContents>& cache() const { return cache_; }
  const ItemTable& items() const { return items_; }
  const std::optional<std::string>& saveFailure() const { return saveFailure_; }
  const std::optional<VaultAccount>& account() const { return account_; }
  std::uint64_t generation() const { return generation_; }
  bool loginSyncPaused() const { return loginSyncPaused_; }
  platform::Signal<>& changes() { return changes_; }
  const VaultCacheFile& file() const { return file_; }
  // The key store the keyring and the sync steps share.
  const std::shared_ptr<CodesKeyStore>& keyStore() const { return deps_.keyStore; }
  std::int64_t itemLimit() const { return deps_.itemLimit; }

  std::optional<VaultLocalItem> item(ByteView id) const;
  std::vector<VaultLocalItem> liveItems() const;
  std::vector<VaultLocalItem> trashedItems() const;
  std::int64_t unsentChangeCount() const;
  std::map<std::uint32_t, VaultKey> keysByEpoch() const;
  std::int64_t nowMs() const;
  bool isFullySaved() const;
  std::vector<CloudKey> cloudKeys() const;
  Result<CloudKey> storeCloudKey(const CloudKey& offered);
  bool isLoginOp(const VaultOutboxOp& op) const;
  static std::optional<std::int64_t> newestClockWall(const VaultLocalItem::Content& content);
  static std::optional<VaultItemPlaintext> plaintextOf(const VaultLocalItem::Content& content);
  std::vector<std::pair<Bytes, PasswordsLoginItem>> logins() const;
  std::int64_t countedItems() const;
  std::int64_t sendableChangeCount() const;
  // Own key first: this Mac's signing key answers for its own device id.
  std::optional<Bytes> signingPublicKey(ByteView deviceId) const;
  Result<> trustDeviceKeys(platform::BytesMap<Bytes> keys);

  // ---- the change guard, the log queue and the lifecycle gate ----
  Result<> mutate(const std::string& op, const Body& body);
  template <class T>
  Result<T> mutateReturning(const std::string& op, const std::function<Result<T>(Stage&)>& body) {
    std::optional<T> value;
    auto r = mutate(op, [&](Stage& stage) -> Result<> {
      auto v = body(stage);
      if (!v) return std::unexpected(v.error());
      value.emplace(std::move(*v));
      return {};
    });
    if (!r) return std::unexpected(r.error());
    return std::move(*value);
  }
  Result<> refuseIfBusy(const std::string& op, bool checkLifecycle);
  VaultStoreError busyError(const std::string& op, const std::string& reason);
  void log(std::string line);
  void flushLogQueue();
  Result<> requireReady(const std::string& op);
  // Logs "Halvo Codes: <op> refused (<error>[; <detail>])" and hands the error back.
  VaultStoreError refuse(const std::string& op, VaultStoreError error, const std::string& detail = {});

  using Step = std::function<void(Done)>;
  void lifecycle(const std::string& op, bool purgeAfter, Step step, Done done);
  void load(std::optional<VaultAccount> account, Done done);
  void requireSaved(const std::string& op, Done done);
  void settleSaves(std::function<void(std::optional<std::string>)> done);
  // Runs done once the latest cache save has ended, whatever its outcome; at once when
  // none is running.
  void afterLastSave(std::function<void()> done);
  // Hands the committed contents to the cache writer; never throws: a hand-over that
  // fails is a failed save.
  void saveCache() noexcept;
  // Takes the answers the writer left (on the main queue): each one once, in order; one
  // that cannot be taken for want of memory stays for the next look.
  void takeSaveAnswers();
  void lookForSaveAnswers() noexcept;  // the same, for the main queue's own turns
  // The bookkeeping of one answer, which needs no memory, and then the telling of it.
  void answerSave(std::uint64_t version, std::optional<std::string> failure);
  // The log line, the watchers and the retry of a save that failed (saveFailure_ already set).
  void toldSaveFailed(bool first);
  // Tells the watchers of a committed change; one that throws hears of it on the next turn.
  void emitCommitted() noexcept;

  // ---- opening ----
  void open(std::optional<VaultAccount> account, std::optional<Bytes> vaultId, std::function<void()> done);
  void finishOpen(VaultStoreStatus status, std::optional<std::string> line);
  // What the ready line counts of the items read.
  struct OpenCounts {
    std::int64_t live = 0;
    std::int64_t trashed = 0;
  };
  OpenCounts readRows();

  // ---- the write path ----
  Result<VaultHLCStamp> nextStamp(Stage& stage, const std::string& note);
  Result<> writeItem(Stage& stage, const Bytes& id, VaultLocalItem::Content content, bool personConfirmed,
                     const std::string& note);
  Result<Bytes> insertCode(Stage& stage, const VaultOTPItem& code, const std::string& note);
  Result<> writeTombstone(Stage& stage, const Bytes& id, VaultDeleteAuth::Reason reason,
                          std::optional<std::int64_t> trashedAt, const std::string& note);
  Result<VaultOTPItem> otpItem(ByteView id, const std::string& op);
  Result<VaultOTPItem> liveOTPItem(ByteView id, const std::string& op);
  Result<VaultOTPItem> trashedOTPItem(ByteView id, const std::string& op);

  // ---- code changes ----
  Result<Bytes> add(const VaultOTPDraft& draft, bool allowDuplicate);
  struct ImportResult {
    std::vector<Bytes> ids;
    std::int64_t repeats = 0;
    std::int64_t likelyDuplicates = 0;
  };
  Result<ImportResult> importCodes(const std::vector<VaultOTPDraft>& drafts);
  Result<std::int64_t> advanceCounter(const Bytes& id);
  Result<> edit(const Bytes& id, const std::string& issuer, const std::string& account);
  Result<> setPinned(const Bytes& id, bool pinned);
  Result<> moveToRecentlyDeleted(const Bytes& id);
  Result<> restore(const Bytes& id);
  Result<> deleteNow(const Bytes& id);
  std::int64_t purgeExpiredTrash();

  // ---- logins ----
  Result<PasswordsLoginItem> loginItem(ByteView id, const std::string& op);
  struct SavedLogin {
    Bytes loginId;
    std::optional<Bytes> codeId;
  };
  // Saves a new login, with a new code made from `code` or linked to the draft's code.
  Result<SavedLogin> insertLogin(Stage& stage, const std::optional<VaultOTPDraft>& code,
                                 const PasswordsLoginDraft& draft, const std::string& op);
  using LoginChange = std::function<Result<>(PasswordsLoginItem&, const VaultHLCStamp&, std::int64_t now)>;
  Result<> changeLogin(Stage& stage, const PasswordsLoginItem& login, const LoginChange& change,
                       const std::string& op, const Bytes& id, const std::string& note);
  Result<PasswordsLoginItem> fitLogin(const PasswordsLoginItem& login, const std::string& op);
  Result<> deleteLoginNow(const Bytes& id);

  // ---- copies from the server ----
  Result<VaultIncomingResult> applyServerCopy(const VaultRow& row);
  Result<VaultPullReport> applyPulledRows(const std::vector<VaultRow>& rows, std::uint64_t cursor);
  Result<> startFullResync(std::uint64_t horizon);
  Result<std::int64_t> finishFullResync();
  Result<Bytes> addBack(const Bytes& id);
  Result<> discardSetAside(const Bytes& id);
  std::optional<VaultLocalItem> setAsideItem(ByteView id) const;
  void setItemAside(Stage& stage, const Bytes& id, VaultSetAsideItem::Reason reason);
  void observeClocks(Stage& stage, const VaultLocalItem::Content& content, std::int64_t writtenAt);

  // ---- pushes ----
  Result<std::optional<VaultPendingPush>> preparePush();
  Result<std::int64_t> letPushGo(const VaultPendingPush& push, VaultLetGoReason reason);
  Result<VaultPushReport> applyPushAnswer(const platform::BytesMap<VaultPushAnswer>& answers,
                                          const VaultPendingPush& push, std::optional<std::int64_t> rowsFreeAt);
  Result<> setLoginSyncPaused(bool paused);
  Result<> putBackSentOp(Stage& stage, const Bytes& opId, const std::string& why);
  Result<> rewriteWaitingChain(Stage& stage, const Bytes& itemId, const std::vector<VaultOutboxOp>& chain,
                               std::uint64_t base, const std::string& why);

  // ---- new epochs ----
  void adoptNewEpoch(VaultKey key, Done done);
  Result<> sealAtCurrentEpoch();
  Result<VaultRotationState> startReencryption(std::int64_t total);
  struct ReencryptResult {
    std::int64_t queued = 0;
    std::int64_t skipped = 0;
    std::vector<Bytes> damaged;
  };
  Result<ReencryptResult> reencrypt(const std::vector<VaultRow>& rows);
  void countReencryptionAttempts(std::vector<Bytes> failed, std::function<void(Result<std::vector<Bytes>>)> done);
  Result<> deleteDamagedCode(const Bytes& id);
  void finishReencryption(std::set<std::uint32_t> keeping,
                          std::function<void(Result<std::set<std::uint32_t>>)> done);
  static bool sortsAfter(ByteView a, ByteView b);

  // ---- duplicates and held changes ----
  std::vector<VaultDuplicateGroup> duplicateGroups() const;
  Result<std::int64_t> mergeDuplicates(const Bytes& keptId, const std::string& groupId,
                                       const std::vector<Bytes>& itemIds);
  void keepBoth(const VaultDuplicateGroup& group);
  std::vector<VaultClockConflict> clockConflicts() const;
  Result<> resolve(const VaultClockConflict& conflict, bool useHeld);
  std::optional<VaultOTPItem> openHeldChange(const VaultHeldChange& held) const;

  // ---- setting up, removing, this Mac's own vault ----
  Result<Bytes> setUp();
  void finishSetup(Done done);
  void removeFromThisMac(Done done);
  void removeVault(VaultBinding binding, Done done);
  struct JoinRequest {
    std::optional<VaultBinding> own;  // this Mac's own vault, kept beside until its codes are in
    Bytes vaultId;
    std::vector<VaultKey> vaultKeys;  // the first is the current key
    Bytes deviceId;
    std::optional<SyncHead> pinnedHead;
    Bytes deviceAgreement;
    Bytes deviceSigning;
  };
  void joinVault(JoinRequest request, Done done);
  // Leaves the synced vault for a vault of this Mac alone that holds its codes and logins.
  void moveToLocalVault(Bytes vaultId, Bytes deviceId, std::string op,
                        std::function<void(Result<VaultLocalMove>)> done);
  // The local vault's contents and items: every code and login of the store and of the
  // set-aside list, sealed afresh under the new key as creates. Changes nothing.
  struct LocalVault {
    VaultCacheContents contents;
    ItemTable items;
    VaultLocalMove move;
  };
  Result<LocalVault> buildLocalVault(const VaultCacheContents& synced, const VaultSetupMaterial& material,
                                     const std::string& op);
  void readOwnVault(std::optional<Bytes> vaultId, std::function<void(VaultOwnRead)> done);
  Result<VaultFoldPlan> bringCodesIn(const VaultOwnVault& own);

 private:
  // The roles work on this state through the guard above.
  friend class VaultOpening;
  friend class VaultLocalEdits;
  friend class VaultIncoming;
  friend class VaultOutbox;
  friend class VaultRotation;

  explicit VaultStore(Dependencies deps);
  // After a change body threw: its queued lines go out and a failed save is tried again.
  void afterAThrow() noexcept;

  // Key store work, started at once on the store's thread; back(result) runs there when it
  // ends, at once if nothing waited on the keychain.
  template <class R>
  void awaitKeys(std::function<platform::Task<R>()> work, std::function<void(R)> back);
  // Where key store answers come back: the main queue, or in place without one.
  platform::Executor& keyAnswers();
  void onMain(std::function<void()> work);
  std::optional<VaultKey> keyFor(std::uint32_t epoch) const;
  VaultKey keyOrCurrent(std::uint32_t epoch) const;
  VaultDeleteAuth::SignerLookup signerLookup() const;
  std::string deviceText() const;
  void setCache(std::optional<VaultCacheContents> cache);
  void setItems(ItemTable items);
  struct Opened {
    VaultLocalItem item;
    std::optional<std::string> failure;  // the text of a damaged version, for its line
  };
  Opened openVersion(const Bytes& id, ByteView blob, std::uint64_t revision, std::uint32_t epoch,
                     VaultRowState state) const;
  // Opens a version into an item whose id, revision, epoch and state are set; the text of
  // the failure when it is damaged.
  std::optional<std::string> openInto(VaultLocalItem& out, ByteView blob) const;
  // The same with the caller's plaintext buffer, reused from blob to blob; the caller wipes it.
  std::optional<std::string> openInto(VaultLocalItem& out, ByteView blob, Bytes& buffer) const;
  VaultLocalItem::Content restoredContent(const Bytes& id, ByteView blob, std::uint64_t revision,
                                          std::uint32_t epoch, VaultRowState state) const;

  Dependencies deps_;
  // The store as its keyring's log reaches it: set once make() has handed the store out,
  // so a line from key store work that outlived the store lands nowhere.
  std::shared_ptr<std::weak_ptr<VaultStore>> logTarget_ = std::make_shared<std::weak_ptr<VaultStore>>();
  VaultKeyring keyring_;
  VaultCacheFile file_;
  std::shared_ptr<VaultCacheWriter> writer_;

  VaultStoreStatus status_ = VaultStoreStatus::of(VaultStoreStatus::Case::loading);
  ItemTable items_;
  platform::BytesMap<Bytes> trustedDeviceKeys_;
  platform::Signal<> changes_;
  std::optional<std::string> saveFailure_;
  // The failure of a hand-over to the writer, made while there is memory for it.
  std::optional<std::string> handOverFailure_;
  std::optional<VaultAccount> account_;
  std::optional<VaultBinding> binding_;
  std::optional<VaultKey> key_;
  std::map<std::uint32_t, VaultKey> olderKeys_;
  std::optional<platform::Ed25519PrivateKey> signingKey_;
  std::optional<VaultCacheContents> cache_;
  std::uint64_t generation_ = 0;
  std::optional<std::uint64_t> noTrashAt_;  // the generation an open found nothing in Recently deleted
  bool staging_ = false;
  bool delivering_ = false;
  std::vector<std::string> logQueue_;
  bool busyQueued_ = false;
  std::optional<VaultSetupMaterial> pendingSetup_;
  std::optional<VaultBinding> staleBinding_;
  // The newest save: its version and the callers waiting for it to end.
  std::uint64_t saveVersion_ = 0;
  std::int64_t savesInFlight_ = 0;
  std::uint64_t lastSaveVersion_ = 0;
  bool lastSaveRunning_ = false;
  std::list<std::function<void()>> lastSaveWaiters_;
  // Waiters for one save (by its version): each runs once that save or a later one ended,
  // whatever was handed over after it.
  std::list<std::pair<std::uint64_t, std::function<void()>>> saveWaiters_;
  // The writer's answers on their way to the main queue. Each save makes its answer's node
  // here, so the writer's side answers by a splice, with no memory of its own; when the
  // post that carries them cannot be made, they wait for the next post or look.
  struct SaveAnswer {
    std::uint64_t version = 0;
    std::optional<VaultCacheWriteError> error;
  };
  struct SaveAnswers {
    std::mutex mutex;
    std::list<SaveAnswer> due;
    bool takePosted = false;
  };
  std::shared_ptr<SaveAnswers> answers_ = std::make_shared<SaveAnswers>();
  void afterSaveOf(std::uint64_t version, std::function<void()> done);
  bool lifecycleBusy_ = false;
  std::vector<std::function<void()>> lifecycleWaiters_;
  bool loginSyncPaused_ = false;

  std::unique_ptr<VaultOpening> opening_;
  std::unique_ptr<VaultLocalEdits> edits_;
  std::unique_ptr<VaultIncoming> incoming_;
  std::unique_ptr<VaultOutbox> outbox_;
  std::unique_ptr<VaultRotation> rotation_;
};

// Holds the key store while the work waits on it; the vault store only weakly: one let go
// meanwhile hears no answer.
template <class R>
platform::Task<R> vaultKeyStep(std::shared_ptr<CodesKeyStore> keys, std::function<platform::Task<R>()> work) {
  (void)keys;
  R answer = co_await work();
  co_return answer;
}

template <class R>
inline void VaultStore::awaitKeys(std::function<platform::Task<R>()> work, std::function<void(R)> back) {
  std::function<void(R)> answered = [weak = weak_from_this(), back = std::move(back)](R result) {
    if (auto self = weak.lock()) back(std::move(result));
  };
  platform::startNow(keyAnswers(), vaultKeyStep<R>(deps_.keyStore, std::move(work)), std::move(answered));
}

// The body of one push: {"ops":[…]} with each op's members in their fixed order.
struct VaultPushOp {
  struct DeleteAuth {
    Bytes deviceId;
    std::uint8_t reason = 2;
    std::optional<std::int64_t> trashedAt;
    std::int64_t deletedAt = 0;
    Bytes sig;
    bool operator==(const DeleteAuth&) const = default;
  };
  Bytes itemId;
  std::uint64_t baseRevision = 0;
  VaultRowState state = VaultRowState::live;
  Bytes blob;
  std::optional<DeleteAuth> deleteAuth;
  bool operator==(const VaultPushOp&) const = default;
};
struct VaultPushBody {
  Bytes body;
  std::vector<std::size_t> opIndexes;
  bool operator==(const VaultPushBody&) const = default;
};
// An op the push body cannot carry.
struct VaultPushOpError {
  enum class Kind { itemIdSize, baseRevisionTooLarge, deleteAuthSize, timeOutOfRange } kind;
  std::uint64_t value = 0;  // baseRevisionTooLarge, timeOutOfRange
  // "op item id", "base revision … beyond 2^53 - 1", "op deleteAuth", "time … outside 0...2^53-1".
  std::string description() const;
  bool operator==(const VaultPushOpError&) const = default;
};
platform::Result<std::vector<VaultPushBody>, VaultPushOpError> buildPushBodies(const std::vector<VaultPushOp>& ops,
                                                                       bool bulkConfirmed, std::size_t byteLimit,
                                                                       std::size_t opLimit);

}  // namespace halvo
