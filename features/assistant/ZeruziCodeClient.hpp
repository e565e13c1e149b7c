#pragma once
// The assistant's engine is the user's own `zeruzi` tool (Zeruzi Code), run once per
// question: the prompt on its command line, its standard output streamed back as text.
// The tool is found through the login shell, our own PATH or the usual install folders,
// and remembered. Runs happen on a thread of their own; every chunk and the end are
// handed to the caller's executor (the main loop) in order.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "features/assistant/ZeruziModel.hpp"
#include "platform/Process.hpp"
#include "platform/Result.hpp"
#include "platform/RunLoop.hpp"

namespace halvo {

// Where Zeruzi Code is installed, in the text that asks the user to install it.
inline constexpr std::string_view kZeruziInstallPage = "https://zeruzi.com/code";

// Linux refuses a single argument longer than this (MAX_ARG_STRLEN, bytes with its NUL);
// the prompt and the system prompt each travel as one.
inline constexpr std::size_t kZeruziArgumentBytes = 128 * 1024;
// How long the login shell may take to say where the tool is.
inline constexpr std::chrono::seconds kZeruziShellLimit{10};
// A missing tool is searched for again after this long.
inline constexpr std::chrono::seconds kZeruziMissingRetry{60};

struct ZeruziError {
  enum class Kind {
    notSignedIn,   // the tool exited non-zero naming a sign-in problem
    failed,        // any other failure of a started or starting tool
    notInstalled,  // the tool was not found
    promptTooLong  // refused before starting: the prompt would not fit on a command line
  } kind = Kind::failed;
  std::string payload{};  // the tool's error output, or why it could not start
  // The sentence the user reads.
  std::string describe() const;
  bool operator==(const ZeruziError&) const = default;
};

struct ZeruziResolution {
  std::string bin;   // absolute path of the executable
  std::string path;  // the PATH it runs with
  bool operator==(const ZeruziResolution&) const = default;
};

// The process's own settings the search reads (tests give their own).
struct ZeruziEnvironment {
  std::optional<std::string> shell, home, path;
  static ZeruziEnvironment ofThisProcess();
};

// The six folders a tool started outside a login shell is given as its PATH.
std::string zeruziDefaultPATH(const std::string& home);
// The shell's two lines (where zeruzi is, its PATH) → a resolution; none when the first
// line is no executable file (an alias, a function, nothing).
std::optional<ZeruziResolution> parseZeruziShellAnswer(std::string_view output, const std::string& home);
// What the tool is started with: exactly "-p", prompt, "--tools", "", then the system
// prompt and the model when given.
std::vector<std::string> zeruziArguments(const std::string& prompt, const std::string& system, ZeruziModel model);
// The error a non-zero exit with this error output means.
ZeruziError zeruziFailure(std::string errorOutput);

class ZeruziCodeClient {
 public:
  using Clock = std::chrono::system_clock;
  // Chunks and the end arrive on `deliver`; the end once, with none for a clean exit.
  struct Sink {
    std::function<void(std::string chunk)> chunk;
    std::function<void(std::optional<ZeruziError> error)> end;
  };
  // Stops a run (its end still arrives). Harmless after the end.
  class Run {
   public:
    Run() = default;
    void cancel() const;

   private:
    friend class ZeruziCodeClient;
    std::shared_ptr<std::atomic<bool>> stop_;
  };

  ZeruziCodeClient(platform::Executor& deliver, ZeruziEnvironment environment,
                   std::function<Clock::time_point()> now = [] { return Clock::now(); });
  // Cancels every run and waits for its thread.
  ~ZeruziCodeClient();
  ZeruziCodeClient(const ZeruziCodeClient&) = delete;
  ZeruziCodeClient& operator=(const ZeruziCodeClient&) = delete;

  // Any thread; may wait for the login shell. A found tool is kept while it stays
  // executable; a missing one is looked for again after kZeruziMissingRetry.
  std::optional<ZeruziResolution> resolve();
  // Refuses a prompt too long for a command line at once (the end comes through the
  // executor all the same); otherwise starts the tool on its own thread.
  Run run(std::string prompt, std::string system, ZeruziModel model, Sink sink);
  // How many searches ran (a cached answer is no search).
  int searches() const;

 private:
  std::optional<ZeruziResolution> askLoginShell() const;
  std::optional<ZeruziResolution> searchOwnPATH() const;
  std::optional<ZeruziResolution> searchUsualFolders() const;
  void work(std::string prompt, std::string system, ZeruziModel model, Sink sink,
            std::shared_ptr<std::atomic<bool>> stop);

  platform::Executor& deliver_;
  const ZeruziEnvironment environment_;
  const std::function<Clock::time_point()> now_;
  mutable std::mutex mutex_;
  struct Cached {
    std::optional<ZeruziResolution> resolution;
    Clock::time_point at;
  };
  std::optional<Cached> cache_;
  int searches_ = 0;
  struct Running {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> stop, done;
  };
  std::vector<Running> runs_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace halvo
