#pragma once
// Back to the terminal an agent session runs in: its tmux pane when it runs inside
// tmux, else the terminal program's window by the process id the hook recorded. The
// identities are the hooks' "term-<session>.json" files. Terminal and iTerm2 tab
// scripting does not exist here; they are brought forward by pid like every terminal.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace halvo {
namespace platform {
class Executor;
class ProcessRunner;
}  // namespace platform

namespace TerminalJumper {

struct Target {
  std::string transcriptPath{};
  std::string cwd{};
  std::string tty{};
  std::string termProgram{};
  std::string itermSession{};
  bool inTmux = false;
  std::string tmuxPane{};
  std::int32_t termPid = 0;
  // None without a non-empty "transcript_path"; `json` is the file's text.
  static std::optional<Target> fromJson(const std::string& json);
  bool operator==(const Target&) const = default;
};

std::string normalizedTTY(std::string_view tty);
std::map<std::string, Target> targets(const std::filesystem::path& folder);
std::optional<std::string> paneAddress(const std::string& tty, const std::string& listOutput);

struct Seams {
  // The tmux program (findTmux by default). Arguments put before every command (a
  // test server's "-L <name>").
  std::function<std::optional<std::string>()> tmuxPath;
  std::vector<std::string> tmuxPrefix{};
  // Runs the tmux queries; none: the system's processes.
  platform::ProcessRunner* processes = nullptr;
  // Brings the program with that pid forward; false when no such program runs.
  std::function<bool(int pid)> activate;
  std::function<void(const std::string&)> log;
};

// The synchronous jump; true when something was selected or brought forward.
bool bringForward(const Target& target, const Seams& seams);
// The places tmux is looked for, in order; not PATH, which the desktop session sets
// differently from the user's shells.
inline const std::vector<std::string> tmuxPlaces{"/opt/homebrew/bin/tmux", "/usr/local/bin/tmux", "/usr/bin/tmux"};
// The first of the places that is an executable file.
std::optional<std::string> findTmux(const std::vector<std::string>& places = tmuxPlaces);
// Whether a process with that pid runs (one of another user's counts).
bool processRuns(int pid);

}  // namespace TerminalJumper

// Runs jumps one at a time on the queue "halvo.terminal.jump".
class TerminalJumperQueue {
 public:
  TerminalJumperQueue(TerminalJumper::Seams seams, platform::Executor& pool);
  ~TerminalJumperQueue();
  // Returns at once; `done` runs on the jump queue with the result.
  void jump(const TerminalJumper::Target& target, std::function<void(bool)> done = {});
  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace halvo
