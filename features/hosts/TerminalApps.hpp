#pragma once
// The terminal programs a host opens in: whether each is installed and starting one with
// argv (never a shell line). Terminal is the desktop's x-terminal-emulator; Ghostty, Tabby
// and Warp are found by their desktop entries; iTerm2 has no build for this desktop.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "features/hosts/HostRecords.hpp"
#include "platform/DesktopEntries.hpp"

namespace halvo {

class TerminalApps {
 public:
  virtual ~TerminalApps() = default;
  // Looked up afresh at every call.
  virtual bool isInstalled(HostTerminal terminal) const = 0;
  // Starts the terminal with these arguments; false when it is not there or would not start.
  virtual bool open(HostTerminal terminal, const std::vector<std::string>& arguments) = 0;
};

// The desktop entry id each terminal is installed under here; none for Terminal (the
// x-terminal-emulator alternative) and iTerm2.
std::optional<std::string> desktopEntryID(HostTerminal terminal);

// The entry "<id>.desktop" in the XDG data folders' applications/ (the first folder that has
// it), read alone: a lookup costs a few file checks, not a scan of every entry.
std::optional<platform::AppEntry> installedEntry(const std::string& id);

// The program and arguments of a desktop entry's Exec line with `arguments` after it:
// field codes (%f, %U, …) dropped, "%%" kept as "%", double-quoted words kept whole.
std::vector<std::string> execArgv(const std::string& exec, const std::vector<std::string>& arguments);

class LinuxTerminalApps final : public TerminalApps {
 public:
  struct Seams {
    // The installed entry of an id, read afresh for each question; none when not installed.
    std::function<std::optional<platform::AppEntry>(const std::string& id)> entry;
    std::function<std::optional<std::string>(const std::string& program)> findProgram;  // $PATH
    // Starts argv detached; false when it could not be started.
    std::function<bool(const std::vector<std::string>& argv)> start;
  };
  // Over the XDG data folders, $PATH and posix_spawn.
  static Seams systemSeams();
  explicit LinuxTerminalApps(Seams seams) : seams_(std::move(seams)) {}
  bool isInstalled(HostTerminal terminal) const override;
  bool open(HostTerminal terminal, const std::vector<std::string>& arguments) override;

 private:
  std::optional<std::vector<std::string>> command(HostTerminal terminal) const;
  Seams seams_;
};

// For tests: which terminals are installed, and every start asked for.
class MemoryTerminalApps final : public TerminalApps {
 public:
  struct Start {
    HostTerminal terminal;
    std::vector<std::string> arguments;
    bool operator==(const Start&) const = default;
  };
  std::map<HostTerminal, bool> installed;  // absent: not installed
  bool startsSucceed = true;
  std::vector<Start> starts;
  bool isInstalled(HostTerminal terminal) const override;
  bool open(HostTerminal terminal, const std::vector<std::string>& arguments) override;
};

}  // namespace halvo
