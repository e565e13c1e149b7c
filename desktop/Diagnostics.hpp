#pragma once
// The diagnostics report: a short plain-text summary of the program and this machine for
// support, gathered from facts in one pass and redacted before anyone sees it.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "desktop/HalvoLogRing.hpp"
#include "desktop/Redaction.hpp"
#include "desktop/UpdateChecker.hpp"
#include "notch/DisplayChoice.hpp"
#include "platform/Clock.hpp"
#include "platform/Result.hpp"
#include "platform/Task.hpp"

namespace halvo {

class Keychain;
namespace platform {
class Pasteboard;
}

struct AgentHookStatus {
  bool zeruziHooked = false;
  bool codexPresent = false;
  bool codexHooked = false;
  bool copilotPresent = false;
  bool copilotHooked = false;
  bool operator==(const AgentHookStatus&) const = default;
};

struct DiagnosticsFacts {
  struct App {
    std::string version;
    std::string build;
    std::optional<std::string> look;
    bool operator==(const App&) const = default;
  };
  struct Mac {
    std::string system;
    std::string model;
    bool isLaptop = false;
    bool appleSilicon = false;
    std::optional<std::string> family;
    bool operator==(const Mac&) const = default;
  };
  struct KeychainRead {
    enum class Kind { failed, ok, notFound, locked };
    Kind kind = Kind::notFound;
    std::int32_t status = 0;  // failed
    bool operator==(const KeychainRead&) const = default;
    static KeychainRead read(const Keychain& keychain, std::string_view account);
    std::string text() const;
  };
  struct Log {
    std::optional<std::vector<std::string>> lines;  // none: unreadable
    std::string reason;
    bool operator==(const Log&) const = default;
  };
  struct Screens {
    enum class BuiltIn { notched, noNotch, none };
    enum class Shows { all, builtIn, another };
    int count = 1;
    BuiltIn builtIn = BuiltIn::none;
    Shows shows = Shows::builtIn;
    bool operator==(const Screens&) const = default;
    // `notched`: whether a built-in display has a notch.
    static Screens read(const DisplayChoice& choice, const std::vector<DisplayInfo>& displays,
                        const std::function<bool(const DisplayInfo&)>& notched);
    std::string line() const;
  };

  platform::Clock::WallTime generatedAt;
  App app;
  Mac mac;
  KeychainRead keychainSession;
  AgentHookStatus hooks;
  UpdateChecker::Status updateStatus;
  std::optional<UpdateChecker::Failure> lastUpdateFailure;
  Log log;
  std::optional<Screens> screens;
  bool operator==(const DiagnosticsFacts&) const = default;
};

// One message of the system's log store of this process.
struct UnifiedLogEntry {
  platform::Clock::WallTime date;
  std::string text;
  std::string subsystem;
  std::string sender;
  bool isMessage = true;
};
// Why the system's log store could not be read back.
struct UnifiedLogError {
  enum class Kind { noStore } kind = Kind::noStore;
  std::string sentence() const { return "this system keeps no log store Halvo can read back"; }
};
// The entries since a time.
using UnifiedLogReader =
    std::function<platform::Result<std::vector<UnifiedLogEntry>, UnifiedLogError>(platform::Clock::WallTime since)>;
// This system keeps no log store the program can read back.
UnifiedLogReader unavailableUnifiedLog();

DiagnosticsFacts::Log collectLog(int limit, const HalvoLogRing& ring, platform::Clock::WallTime now, double window,
                                 const UnifiedLogReader& unified);

// "yyyy-MM-dd HH:mm:ss" in the current time zone, then its offset: "Z" at UTC, else "+hh:mm".
std::string diagnosticsTimestamp(platform::Clock::WallTime when);
std::string updateStatusSentence(const UpdateChecker::Status& status);
void reportSection(std::string_view title, const std::vector<std::string>& lines, std::vector<std::string>& into);
std::string diagnosticsReport(const DiagnosticsFacts& facts, const MacIdentity& identity);

// The machine's model name (the DMI product name here), or "unknown".
std::string hardwareModel();
// The family of a model: the product family cut before "(", else by the model's leading letters.
std::optional<std::string> macFamily(std::string_view model, std::optional<std::string> productName);

// Where gathering reads from; each has its live default.
struct DiagnosticsSources {
  const HalvoLogRing* ring = nullptr;  // the shared ring when none
  UnifiedLogReader unifiedLog;
  std::function<MacIdentity()> identity;
  std::function<platform::Clock::WallTime()> now;
  std::function<AgentHookStatus()> hooks;
  std::function<std::vector<DisplayInfo>()> displays;
  std::function<bool(const DisplayInfo&)> notched;
  std::function<std::string()> system;
  std::function<std::string()> model;
  std::function<std::optional<std::string>()> productFamily;
  std::string version;
  std::string build;
};

struct DiagnosticsGathered {
  DiagnosticsFacts facts;
  std::string text;
};
DiagnosticsGathered gatherDiagnostics(const UpdateChecker& updater, bool isLaptop, bool glassLook,
                                      const DisplayChoice& choice, const Keychain& keychain,
                                      const DiagnosticsSources& sources);
// The same, with the log collection and then the identity read on `work`, so the loop the
// task runs on never waits on the log store or the system's user records; the rest is read
// on that loop. `updater` and `keychain` must outlive the task.
platform::Task<DiagnosticsGathered> gatherDiagnosticsOffLoop(platform::Executor& work, const UpdateChecker& updater,
                                                             bool isLaptop, bool glassLook, DisplayChoice choice,
                                                             const Keychain& keychain, DiagnosticsSources sources);

struct DiagnosticsCopy {
  enum class Kind { copied, copiedWithoutLog, failed };
  Kind kind = Kind::failed;
  int logLines = 0;
  std::string reason;
  bool operator==(const DiagnosticsCopy&) const = default;
  std::string message() const;
  static constexpr std::string_view supportAddress = "support@halvo.app";
};
DiagnosticsCopy copyDiagnostics(const DiagnosticsGathered& gathered, platform::Pasteboard& pasteboard);

}  // namespace halvo
