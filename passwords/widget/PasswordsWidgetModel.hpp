#pragma once
// The passwords widget's model: a snapshot of the vault (counts, a shelf of logins, the
// logins of the page in front, whether it was locked, the Watch counts), read through the
// vault's reading side and its seams; the places the widget opens; and its actions: copy
// a password or a code, fill the page in front, one Touch ID prompt at a time, lock now.
// A login is named in the log only by its site hash. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "codes/CodesSecretPasteboard.hpp"
#include "passwords/vault/PasswordsVault.hpp"
#include "platform/Observation.hpp"
#include "platform/Task.hpp"

namespace halvo {

struct PasswordsWatchSummary {
  std::int64_t breached = 0, reused = 0, weak = 0, old = 0;
  bool operator==(const PasswordsWatchSummary&) const = default;
};

struct PasswordsFrontPage {
  std::string url;
  PasswordsBrowser browser = PasswordsBrowser::other;
  std::string browserName;
  std::string browserVersion;
  bool operator==(const PasswordsFrontPage&) const = default;
};

enum class PasswordsWidgetDoor { vault, codes, watch, importPick, add };

// What went wrong with the last copy or fill; cleared by the next one that works.
struct PasswordsWidgetProblem {
  enum class Case { fillFailed, copyRefused };
  Case kind = Case::copyRefused;
  std::string loginID;  // fillFailed
  static PasswordsWidgetProblem fillFailed(std::string id) { return {Case::fillFailed, std::move(id)}; }
  static PasswordsWidgetProblem copyRefused() { return {}; }
  bool operator==(const PasswordsWidgetProblem&) const = default;
};
std::string_view toString(PasswordsWidgetDoor door);
// The door its exact text names ("vault", "importPick", ...); none for any other text.
std::optional<PasswordsWidgetDoor> passwordsWidgetDoorFromString(std::string_view text);

class PasswordsWidgetModel : public platform::Observable, public std::enable_shared_from_this<PasswordsWidgetModel> {
 public:
  struct Snapshot {
    struct Front {
      PasswordsFrontPage page;
      std::vector<PasswordsLoginSummary> logins;  // never empty
      bool operator==(const Front&) const = default;
    };
    PasswordsCounts counts;
    std::vector<PasswordsLoginSummary> shelf;
    std::optional<Front> front;
    bool locked = false;
    PasswordsWatchSummary watch;
    bool operator==(const Snapshot&) const = default;
  };
  struct Phase {
    enum class Case { ready, opening };
    Case kind = Case::opening;
    Snapshot snapshot;  // ready
    bool operator==(const Phase&) const = default;
  };
  struct Copied {
    enum class What { password, code };
    std::string id;
    What what = What::password;
    bool operator==(const Copied&) const = default;
  };

  // Every seam runs on the main thread.
  struct Seams {
    std::function<platform::Task<std::optional<PasswordsFrontPage>>()> frontPage;
    std::function<platform::Task<PasswordsWatchSummary>()> watch;
    std::function<std::optional<PasswordsDate>()> unlockedAt;
    std::function<std::optional<std::string>(const std::string& loginID, PasswordsDate at)> code;
    std::function<platform::Task<bool>(PasswordsUnlockReason)> unlock;
    std::function<void()> lockNow;
    std::function<platform::Task<bool>(PasswordsCredential, PasswordsFrontPage)> fill;
    std::function<CodesSecretPasteboard::Outcome(const std::string& secret)> copy;
    std::function<CodesSecretPasteboard::ClearAfter()> clearChoice;
    std::function<void(PasswordsWidgetDoor)> open;
    std::function<PasswordsDate()> now;
    std::function<void(double seconds, std::function<void()> action)> schedule;
    std::function<void(const std::string&)> log;
    // How a button starts one of the asynchronous actions on the main loop; the stop
    // source cancels it.
    std::function<void(platform::Task<void>, std::stop_source)> start;
    // No page in front, no Watch counts, fills that fail, the given pasteboard (none:
    // copies refused), the system clock, the loop's timers and the process log; the
    // rest are the launch's to give.
    static Seams defaults(std::shared_ptr<CodesSecretPasteboard> pasteboard, platform::RunLoop& loop);
  };

  PasswordsWidgetModel(std::shared_ptr<PasswordsVaultReading> vault, Seams seams);

  const std::shared_ptr<PasswordsVaultReading> vault;
  Seams seams;
  platform::Published<Phase> phase;
  platform::Published<std::optional<Copied>> copied;
  platform::Published<std::optional<std::string>> filledID;
  platform::Published<bool> asking{false};
  platform::Published<std::optional<PasswordsWidgetProblem>> problem;

  // The snapshot once one was read; none before.
  std::optional<Snapshot> snapshot() const;
  // Reads counts, logins, lock, Watch counts and the page in front, then replaces the snapshot.
  platform::Task<void> refresh();
  void open(PasswordsWidgetDoor door) const;
  // Pinned logins in the vault's order, then those used, newest first, then the rest;
  // ties keep the vault's order.
  static std::vector<PasswordsLoginSummary> shelfOrder(const std::vector<PasswordsLoginSummary>& logins);

  // ---- actions ----
  // Locks the vault, marks the snapshot locked and logs since when it was open.
  void lockNow();
  // Unlocks first when the snapshot says locked; the copied mark lasts 1.7 s.
  platform::Task<void> copyPassword(PasswordsLoginSummary login);
  platform::Task<void> copyCode(PasswordsLoginSummary login);
  // Fills a login of the page in front into that page; the filled mark lasts 2.2 s.
  platform::Task<void> fill(PasswordsLoginSummary login);
  // One Touch ID prompt for the widget: false at once while another is up.
  platform::Task<bool> askUnlock(PasswordsUnlockReason reason, std::string verb);
  // Starts an action through the `start` seam, keeping the model alive until it ends;
  // `stop` cancels it.
  void begin(platform::Task<void> action, std::stop_source stop = {});

  static std::string failureText(const PasswordsVaultError& error);
  // The host of a page address, lowercased, without a leading "www."; empty without one.
  static std::string pageSite(const std::string& url);

  static constexpr double copiedSeconds = 1.7;
  static constexpr double filledSeconds = 2.2;

 private:
  platform::Task<std::optional<PasswordsCredential>> credential(PasswordsLoginSummary login, PasswordsUnlockReason reason,
                                                                std::string verb);
  void setLocked(bool value);
  // Marks the copy, clears the problem and logs, or sets the refusal.
  void copiedOrRefused(CodesSecretPasteboard::Outcome outcome, const PasswordsLoginSummary& login, Copied::What what);
  void say(const std::string& line) const;
};

}  // namespace halvo
