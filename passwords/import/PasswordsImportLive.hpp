#pragma once
// The importer behind the password import screen: it reads an export and plans it
// against the vault (off the main thread), saves logins and code-only items one by one
// without second copies of codes, follows the saved logins out of the sync outbox, and
// settles each near repeat as the person answers. Main thread only.
#include <chrono>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <unordered_map>
#include <variant>
#include <vector>

#include "codes/VaultSync.hpp"
#include "passwords/import/PasswordsImportPlan.hpp"
#include "passwords/import/PasswordsImportScreen.hpp"
#include "passwords/vault/PasswordsVaultLive.hpp"
#include "platform/RunLoop.hpp"
#include "platform/Task.hpp"
#include "platform/Result.hpp"

namespace halvo {

// Why a preview ended: the reader's refusal as the screen shows it, or the file's own error.
struct PasswordsImportPreviewError {
  std::variant<PasswordsImportScreenRefusal, std::string> error;  // std::string: the file could not be read
  bool operator==(const PasswordsImportPreviewError&) const = default;
};

// Why a read, plan or run that threw failed, in the words its failure is told with.
std::string passwordsImportThrewWhy(const std::exception_ptr& error);
// The refusal of a file whose read or plan threw: out of memory told as such.
PasswordsImportScreenRefusal passwordsImportThrewRefusal(const std::exception_ptr& error);

// What the import screen drives: read and plan a file, write its rows one by one and
// follow the saved logins out to the account.
class PasswordsImporting {
 public:
  virtual ~PasswordsImporting() = default;
  struct PushWait {
    enum class Case { stalled, noSync, paused, cancelled };
    Case kind = Case::noSync;
    std::int64_t seconds = 0;
    std::string description() const;
    // As an error of its own domain, its code the case's place.
    std::error_code code() const;
    bool operator==(const PushWait&) const = default;
  };
  using PushEvents = std::function<void(const PasswordsImportScreenPush&)>;
  using Preview = platform::Result<PasswordsImportScreenPreview, PasswordsImportPreviewError>;
  // `progress` hears the bytes read so far, on the main loop.
  virtual platform::Task<Preview> preview(std::filesystem::path file, PasswordsImportScreenSource source,
                                          std::function<void(std::int64_t)> progress) = 0;
  // Writes one login (and its code, when new to the vault); gives the login's id.
  virtual PasswordsWriteResult<std::string> saveLogin(PasswordsLoginDraft draft,
                                                      const std::optional<OTPCode>& code) = 0;
  virtual PasswordsWriteResult<> saveCode(const OTPCode& code) = 0;
  // Reports each event as it comes; ends after `finished` or with why it gave up.
  virtual platform::Task<platform::Result<void, PushWait>> watchPushes(std::vector<std::string> ids,
                                                                    PushEvents events) = 0;
  virtual PasswordsWriteResult<> settleNearRepeat(const std::string& mineId, const std::string& importedId,
                                                  bool keepMine) = 0;
  // How many items the account can hold.
  virtual std::int64_t itemLimit() const = 0;
};

class PasswordsImportLive : public PasswordsImporting, public std::enable_shared_from_this<PasswordsImportLive> {
 public:
  // How long the push watch waits for the outbox to shrink.
  static constexpr std::chrono::seconds pushPatience{120};
  static constexpr std::chrono::milliseconds pushPoll{250};

  struct Seams {
    std::function<std::shared_ptr<VaultSync>()> engine;  // empty: the codes start-up's running engine
    std::function<PasswordsDate()> now;
    std::function<void(const std::string&)> log;
    platform::Executor* worker = nullptr;  // reads and plans files; none: the main loop
    std::int64_t itemLimit = 5000;         // kept for the screen
  };
  PasswordsImportLive(std::shared_ptr<VaultStore> store, std::shared_ptr<PasswordsVaultLive> vault,
                      platform::RunLoop& main, Seams seams);

  platform::Task<Preview> preview(std::filesystem::path file, PasswordsImportScreenSource source,
                                  std::function<void(std::int64_t)> progress) override;
  PasswordsWriteResult<std::string> saveLogin(PasswordsLoginDraft draft, const std::optional<OTPCode>& code) override;
  PasswordsWriteResult<> saveCode(const OTPCode& code) override;
  platform::Task<platform::Result<void, PushWait>> watchPushes(std::vector<std::string> ids, PushEvents events) override;
  PasswordsWriteResult<> settleNearRepeat(const std::string& mineId, const std::string& importedId,
                                          bool keepMine) override;

  // The preview of a plan, as the screen shows it; it takes over the plan's set-aside rows.
  PasswordsImportScreenPreview previewOf(PasswordsImportPlan plan) const;
  static PasswordsImportScreenRefusal refusalOf(const PasswordsImportFailure& failure, platform::ByteView firstBytes);
  static std::string formatLabel(PasswordsImportFormat format);
  static PasswordsImportScreenSource sourceOf(PasswordsImportFormat format);

  std::int64_t itemLimit() const override { return itemLimit_; }
  const std::unordered_map<OTPCode::DuplicateKey, Bytes>& codeIDs() const { return codeIDs_; }

 private:
  std::optional<Bytes> liveCode(const OTPCode& code) const;
  void rebuildCodeIDs();

  std::shared_ptr<VaultStore> store_;
  std::shared_ptr<PasswordsVaultLive> vault_;
  platform::RunLoop& main_;
  Seams seams_;
  std::unordered_map<OTPCode::DuplicateKey, Bytes> codeIDs_;
  std::int64_t itemLimit_ = 5000;
};

}  // namespace halvo
