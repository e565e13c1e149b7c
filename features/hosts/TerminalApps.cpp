/*
 * Works out the command line for a chosen terminal and starts it as a separate process.
 * LinuxTerminalApps::command is the shared step: it resolves the terminal through a PATH search or
 * a desktop entry, `isInstalled` asks whether that gave a result, and `open` appends the caller's
 * arguments and starts it. The system access sits behind the Seams functions, where an empty one
 * counts as not available. MemoryTerminalApps answers from a map and records starts instead.
 */
#include "features/hosts/TerminalApps.hpp"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

extern char** environ;

namespace halvo {

std::optional<std::string> desktopEntryID(HostTerminal terminal) {
  switch (terminal) {
    case HostTerminal::ghostty: return "com.mitchellh.ghostty";
    case HostTerminal::tabby: return "tabby";
    case HostTerminal::warp: return "dev.warp.Warp";
    case HostTerminal::terminal:
    case HostTerminal::iterm: return std::nullopt;
  }
  return std::nullopt;
}

// Splits the Exec line first and then adds `arguments` untouched, so quotes, blanks or percent
// signs in them are not interpreted. For example `app --name="a b" %u` gives app and --name=a b.
std::vector<std::string> execArgv(const std::string& exec, const std::vector<std::string>& arguments) {
  std::vector<std::string> argv;
  std::string word;
  bool started = false, quoted = false;
  for (std::size_t i = 0; i < exec.size(); ++i) {
    const char c = exec[i];
    if (c == '"') {
      quoted = !quoted;
      started = true;
    } else if (quoted && c == '\\' && i + 1 < exec.size()) {
      // A backslash escapes the next character only inside quotes; elsewhere it is an ordinary
      // character.
      word.push_back(exec[++i]);
    } else if (!quoted && (c == ' ' || c == '\t')) {
      if (started) argv.push_back(std::move(word));
      word.clear();
      started = false;
    } else if (c == '%' && i + 1 < exec.size()) {
      if (exec[i + 1] == '%') word.push_back('%');
      ++i;  // a field code stands for files or URLs we never pass
      // A field code standing alone must not start a word, or it would leave an empty argument
      // behind; "%%" adds a real character, so it does.
      started = started || exec[i] == '%';
    } else {
      word.push_back(c);
      started = true;
    }
  }
  if (started && !word.empty()) argv.push_back(std::move(word));
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return argv;
}

// The user's own data folder comes before the system ones, so a personal entry hides a system
// entry with the same id, even if it has no Exec line.
std::optional<platform::AppEntry> installedEntry(const std::string& id) {
  std::vector<std::filesystem::path> dirs;
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  if (dataHome && *dataHome) dirs.emplace_back(dataHome);
  else if (home && *home) dirs.emplace_back(std::filesystem::path(home) / ".local/share");
  const char* data = std::getenv("XDG_DATA_DIRS");
  const std::string list = data && *data ? data : "/usr/local/share:/usr/share";
  // Running to `at` equal to the size handles the last item, after which `at` is one past it and
  // the loop ends. Empty items, as in "/a::/b", are skipped.
  for (std::size_t at = 0; at <= list.size();) {
    const auto end = std::min(list.find(':', at), list.size());
    if (end > at) dirs.emplace_back(list.substr(at, end - at));
    at = end + 1;
  }
  for (const auto& dir : dirs) {
    std::ifstream in(dir / "applications" / (id + ".desktop"));
    if (!in) continue;
    platform::AppEntry e;
    e.id = id;
    bool main = false;
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      // Other groups, such as desktop actions, carry their own Name and Exec, which would
      // overwrite the main ones.
      if (!line.empty() && line.front() == '[') main = line == "[Desktop Entry]";
      else if (main && line.starts_with("Name=")) e.name = line.substr(5);
      else if (main && line.starts_with("Exec=")) e.exec = line.substr(5);
    }
    return e;
  }
  return std::nullopt;
}

LinuxTerminalApps::Seams LinuxTerminalApps::systemSeams() {
  Seams s;
  s.entry = installedEntry;
  s.findProgram = [](const std::string& program) -> std::optional<std::string> {
    const char* path = std::getenv("PATH");
    std::string list = path ? path : "/usr/local/bin:/usr/bin:/bin";
    for (std::size_t at = 0; at <= list.size();) {
      const auto end = std::min(list.find(':', at), list.size());
      if (end > at) {
        const auto candidate = std::filesystem::path(list.substr(at, end - at)) / program;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
      }
      at = end + 1;
    }
    return std::nullopt;
  };
  s.start = [](const std::vector<std::string>& argv) {
    if (argv.empty()) return false;
    // posix_spawnp takes mutable char pointers, so the words are copied. `raw` points into that
    // copy, which must stay unchanged until the spawn returns.
    std::vector<std::string> words = argv;
    std::vector<char*> raw;
    for (auto& w : words) raw.push_back(w.data());
    raw.push_back(nullptr);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Its own session: the terminal outlives us and never gets our terminal's signals.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    pid_t pid = 0;
    // The error comes back as the return value, not in errno. Zero means the process was started,
    // not that the terminal went on to run well.
    const int rc = ::posix_spawnp(&pid, raw.front(), nullptr, &attr, raw.data(), environ);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return false;
    // Someone must wait for the child or it stays a zombie after exiting. The wait lasts until the
    // terminal closes, so it gets its own detached thread, with `pid` captured by value because
    // this function has returned by then.
    std::thread([pid] {
      int status = 0;
      ::waitpid(pid, &status, 0);
    }).detach();
    return true;
  };
  return s;
}

std::optional<std::vector<std::string>> LinuxTerminalApps::command(HostTerminal terminal) const {
  if (terminal == HostTerminal::terminal) {
    auto program = seams_.findProgram ? seams_.findProgram("x-terminal-emulator") : std::nullopt;
    if (!program) return std::nullopt;
    return std::vector<std::string>{*program};
  }
  const auto id = desktopEntryID(terminal);
  if (!id || !seams_.entry) return std::nullopt;
  const auto entry = seams_.entry(*id);
  if (!entry || entry->exec.empty()) return std::nullopt;
  // No arguments are passed here because `isInstalled` uses this result too; `open` adds them.
  auto argv = execArgv(entry->exec, {});
  if (argv.empty()) return std::nullopt;
  return argv;
}

bool LinuxTerminalApps::isInstalled(HostTerminal terminal) const { return command(terminal).has_value(); }

bool LinuxTerminalApps::open(HostTerminal terminal, const std::vector<std::string>& arguments) {
  // Resolved again at this point, so a terminal removed since an earlier `isInstalled` gives
  // false.
  auto argv = command(terminal);
  if (!argv || !seams_.start) return false;
  argv->insert(argv->end(), arguments.begin(), arguments.end());
  return seams_.start(*argv);
}

bool MemoryTerminalApps::isInstalled(HostTerminal terminal) const {
  const auto it = installed.find(terminal);
  return it != installed.end() && it->second;
}

bool MemoryTerminalApps::open(HostTerminal terminal, const std::vector<std::string>& arguments) {
  if (!isInstalled(terminal)) return false;
  // The attempt is recorded even when startsSucceed is false, but not when the terminal isn't
  // installed.
  starts.push_back({terminal, arguments});
  return startsSucceed;
}

}  // namespace halvo
