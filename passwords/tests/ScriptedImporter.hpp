/*
 * Plays the importer from memory, steered by public fields that a test sets beforehand and reads
 * afterwards. preview sorts rows into logins to add and repeats by looking in saved, which
 * saveLogin fills, so a save pass changes what the next preview shows. passSaves ties the two
 * together: preview sets it to zero, and saveLogin counts it up and checks the scripted failures
 * against it.
 */
#pragma once
// A scripted importer for the import screen's tests.
#include <functional>
#include <new>
#include <initializer_list>
#include <string_view>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "codes/CodesBase32.hpp"
#include "passwords/import/PasswordsImportLive.hpp"

namespace halvo::testing {

// Pieces appended in order (g++ 12 at -O3 warns falsely on a literal + std::string).
inline std::string joined(std::initializer_list<std::string_view> parts) {
  // The views are copied before the call returns, so a temporary such as std::to_string(i) may
  // stand in the argument list.
  std::string out;
  for (auto p : parts) out.append(p);
  return out;
}

// A file is a list of login titles; the vault is the titles saved so far, and a title
// already saved comes back as an exact repeat when the file is read again.
class ScriptedImporter : public PasswordsImporting {
 public:
  std::vector<std::string> rows;
  std::vector<std::int64_t> newCodeAt;
  std::int64_t codeOnly = 0;
  std::int64_t accountRows = 0;
  std::int64_t limit = 5000;
  std::optional<PasswordsImportPreviewError> readFails;
  // Where the importer runs out of memory, as a huge file makes it.
  enum class OutOfMemory { nowhere, inRead, inLimit, inSave };
  // Holds one place at a time; inSave strikes on the third save of a pass, after two have gone
  // through.
  OutOfMemory outOfMemory = OutOfMemory::nowhere;
  // Holds a title once however often it is saved, while savedOrder keeps repeats and their order.
  std::set<std::string> saved;
  std::vector<std::string> savedOrder;
  std::int64_t codesSaved = 0;
  std::optional<std::size_t> refuseRow;  // 0-based among this pass's saves
  // When set, watchPushes reports this many pushed and then ends in a PushWait instead of
  // finishing.
  std::optional<std::int64_t> pushFailsAfter;
  PushWait::Case pushWaitsBecause = PushWait::Case::noSync;
  int reads = 0;
  int pushes = 0;
  std::function<void(std::int64_t)> onSave;  // hears how many this pass saved
  std::int64_t passSaves = 0;
  std::vector<PasswordsImportScreenNear> nears;
  std::vector<PasswordsImportScreenAside> aside;
  std::optional<PasswordsWriteError> settleFails;
  bool settleThrows = false;  // as a settle that runs out of memory
  std::vector<std::tuple<std::string, std::string, bool>> settled;  // mine, imported, keep mine

  platform::Task<Preview> preview(std::filesystem::path, PasswordsImportScreenSource source,
                                  std::function<void(std::int64_t)> progress) override {
    ++reads;
    // Reset ahead of the scripted failures, so a read that fails also begins a new pass.
    passSaves = 0;
    if (progress) progress(5);
    // Comes after one progress report and before the memory check, so readFails wins when both are
    // set.
    if (readFails) co_return std::unexpected(*readFails);
    if (outOfMemory == OutOfMemory::inRead) throw std::bad_alloc();
    PasswordsImportScreenPreview out;
    out.source = source;
    out.columns = 4;
    out.accountRows = accountRows;
    for (const auto& title : rows) {
      if (saved.contains(title)) {
        out.exact.push_back({title, std::string("ab")});
        continue;
      }
      PasswordsLoginDraft draft;
      draft.title = title;
      draft.username = joined({"user-", title});
      draft.password = joined({"pw-", title});
      draft.websites = {joined({"https://", title, ".example"})};
      out.toAdd.push_back(std::move(draft));
    }
    for (auto i : newCodeAt) out.newCodeAt.insert(i);
    out.near = nears;
    for (const auto& a : aside) out.setAside.push_back(a);
    for (std::int64_t i = 0; i < codeOnly; ++i) {
      // Decoded anew on each turn because make takes the secret by move. The codes share it and
      // differ by account: code0, code1 and so on.
      auto secret = *CodesBase32::decode("JBFHX9CSUMMI2IFV");
      out.codeOnly.push_back(*OTPCode::make(OTPKind::totp, std::move(secret), OTPAlgorithm::sha1, 6, 30, std::nullopt,
                                            "Issuer", joined({"code", std::to_string(i)}), ""));
    }
    co_return out;
  }
  PasswordsWriteResult<std::string> saveLogin(PasswordsLoginDraft draft, const std::optional<OTPCode>&) override {
    if (outOfMemory == OutOfMemory::inSave && passSaves == 2) throw std::bad_alloc();
    // A refusal does not advance passSaves. With refuseRow at 1 the first login is saved and later
    // ones are refused too, until preview starts a new pass or the field is changed.
    if (refuseRow && static_cast<std::size_t>(passSaves) == *refuseRow)
      return std::unexpected(PasswordsWriteError::tooLarge(5000));
    saved.insert(draft.title);
    savedOrder.push_back(draft.title);
    ++passSaves;
    // Called once the save is recorded, so the hook sees it and can change the script for the next
    // one.
    if (onSave) onSave(passSaves);
    return joined({"id-", draft.title});
  }
  PasswordsWriteResult<> saveCode(const OTPCode&) override {
    // Leaves passSaves alone, so codes do not shift the row that refuseRow or inSave picks.
    ++codesSaved;
    return {};
  }
  platform::Task<platform::Result<void, PushWait>> watchPushes(std::vector<std::string> ids,
                                                             PushEvents events) override {
    ++pushes;
    const auto total = static_cast<std::int64_t>(ids.size());
    // The partial count goes out as an event first, so a listener has seen progress before the
    // wait is returned.
    if (pushFailsAfter) {
      PasswordsImportScreenPush partway;
      partway.pushed = *pushFailsAfter;
      events(partway);
      PushWait wait;
      wait.kind = pushWaitsBecause;
      co_return std::unexpected(wait);
    }
    PasswordsImportScreenPush end;
    end.kind = PasswordsImportScreenPush::Case::finished;
    end.pushed = total;
    end.batches = 1;
    end.http = 200;
    events(end);
    co_return platform::Result<void, PushWait>{};
  }
  PasswordsWriteResult<> settleNearRepeat(const std::string& mine, const std::string& imported, bool keepMine) override {
    // The throw comes before settleFails, and neither leaves a record in settled.
    if (settleThrows) throw std::bad_alloc();
    if (settleFails) return std::unexpected(*settleFails);
    settled.emplace_back(mine, imported, keepMine);
    return {};
  }
  std::int64_t itemLimit() const override {
    if (outOfMemory == OutOfMemory::inLimit) throw std::bad_alloc();
    return limit;
  }
};

// titles(3) gives site0, site1 and site2; a count of zero or less gives an empty list.
inline std::vector<std::string> titles(int count, const std::string& stem = "site") {
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) out.push_back(joined({stem, std::to_string(i)}));
  return out;
}

}  // namespace halvo::testing
