#pragma once
// A scriptable codes vault for the tests of the codes model, its flows and the lookup.
// Tests set its lists and state, script failures and answers per operation, and read the
// calls it recorded. Changes of one code act on the lists as the vault would (pinning,
// renaming, trash, restore, delete, add) and send one change event each.
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "codes/CodesVault.hpp"

namespace halvo {

class InMemoryCodesVault : public CodesVault {
 public:
  // One recorded call: the operation's name ("trash", "add", "readImport" …) and its
  // arguments as texts.
  struct Call {
    std::string op;
    std::vector<std::string> args;
    bool operator==(const Call&) const = default;
  };

  // ---- scripted state ----
  CodesVaultState vaultState{CodesVaultState::Kind::ready, std::nullopt};
  bool storedCodes = true;
  std::vector<CodesItem> live;
  std::vector<CodesItem> trashed;
  std::map<std::string, CodesReading> readings;  // by item id
  std::vector<CodesNotice> noticeList;
  std::vector<CodesDuplicateGroup> groups;
  std::vector<CodesClockConflict> conflicts;

  // ---- scripted answers ----
  // A failure answered by every call of the operation, until erased.
  std::map<std::string, CodesFailure> failures;
  // Failures answered once each, in order, before `failures` is looked at.
  std::map<std::string, std::deque<CodesFailure>> nextFailures;
  std::deque<CodesImportPreview> previews;  // readImport answers in order; none left: emptyImport
  std::optional<CodesImportOutcome> outcome;  // addImport: none works it out from the preview
  std::vector<CodesImportProgress> progressSteps;  // addImport: empty gives the usual stages
  std::vector<std::string> recoveryGroups{"ABCD", "EFGH", "IJKL", "MNOP"};
  platform::Bytes exported;
  std::optional<std::int64_t> mergedCount;  // none: all but the kept one
  // Asynchronous operations wait until release() while this is set.
  bool holdAsync = false;

  // ---- what happened ----
  std::vector<Call> calls;
  std::vector<CodesDraft> addedDrafts;
  int changeEvents = 0;
  mutable int readingsMade = 0;

  InMemoryCodesVault();

  // Lets every held asynchronous operation go on; answers how many there were.
  std::size_t release();
  std::size_t heldCount() const { return held_.size(); }
  bool called(const std::string& op) const;
  // Sends one change event, as a store change would.
  void emitChange();

  // A live TOTP item with the given id text, issuer and account.
  static CodesItem item(std::string id, std::string issuer, std::string account = {});

  // ---- CodesVault ----
  CodesVaultState state() override { return vaultState; }
  bool hasStoredCodes() override { return storedCodes; }
  std::vector<CodesItem> items() const override { return live; }
  std::vector<CodesItem> trashedItems() const override { return trashed; }
  std::optional<CodesReading> reading(const std::string& id, CodesTime at) const override;
  platform::Signal<>& changes() override { return changes_; }
  const std::vector<CodesNotice>& notices() const override { return noticeList; }
  std::vector<CodesDuplicateGroup> duplicateGroups() const override { return groups; }
  std::vector<CodesClockConflict> clockConflicts() const override { return conflicts; }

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

 private:
  void record(std::string op, std::vector<std::string> args = {});
  std::optional<CodesFailure> scriptedFailure(const std::string& op);
  platform::Task<void> waitIfHeld();
  CodesItem* findLive(const std::string& id);

  platform::Signal<> changes_;
  std::vector<platform::Completion<void>> held_;
  int nextID_ = 1;
};

}  // namespace halvo
