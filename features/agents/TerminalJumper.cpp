/*
 * Reads the recorded terminal identities into targets keyed by transcript path, and brings a
 * session's terminal back to the front. bringForward() first looks for the tmux pane whose tty
 * equals the target's, then activates the recorded process, which is also the fallback when no
 * pane is found. Programs, activation and logging are reached through Seams. These calls block, so
 * TerminalJumperQueue runs them one after another away from its caller.
 */
#include "features/agents/TerminalJumper.hpp"

#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include <charconv>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <sstream>
#include <system_error>

#include "platform/BoundedProcess.hpp"
#include "platform/DurableFile.hpp"
#include "platform/Process.hpp"
#include "platform/SerialQueue.hpp"

namespace halvo {

namespace TerminalJumper {

namespace {

// A pane jump makes up to five queries in a row, so a slow tmux can hold a jump for around 15
// seconds.
constexpr double kTmuxQuerySeconds = 3;  // seconds one tmux query may take

std::string_view terminalJumperTrimmed(std::string_view s) {
  const auto a = s.find_first_not_of(" \t\r\n");
  if (a == std::string_view::npos) return {};
  const auto b = s.find_last_not_of(" \t\r\n");
  return s.substr(a, b - a + 1);
}

// A value of another type counts as absent, so a "term_pid" written as a number is not read.
std::optional<std::string> text(const nlohmann::json& o, const char* key) {
  auto it = o.find(key);
  if (it == o.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// A tmux query's whole output; none when it failed, which is logged. An output another
// process still held open comes back empty, so no half list is read as the panes.
std::optional<std::string> runTmux(const std::string& tmux, const Seams& seams, std::vector<std::string> args) {
  // The prefix must come first: tmux takes server options such as "-L name" before the command,
  // not after it.
  std::vector<std::string> arguments = seams.tmuxPrefix;
  arguments.insert(arguments.end(), args.begin(), args.end());
  platform::SystemProcessRunner system;
  platform::ProcessRunner& runner = seams.processes ? *seams.processes : system;
  const auto r = BoundedProcess::run(runner, tmux, arguments, std::nullopt, true, kTmuxQuerySeconds);
  if (!r.launchError && !r.timedOut && r.exitCode == 0) return r.stdout_;
  if (seams.log) seams.log("Halvo agents: " + r.sentence("tmux " + args.front()));
  return std::nullopt;
}

// False means no pane was found and nothing was changed. Once the pane is known the result is
// true, even if a later selecting command fails.
bool selectTmuxPane(const Target& t, const Seams& seams) {
  const auto tmux = seams.tmuxPath ? seams.tmuxPath() : findTmux();
  if (!tmux) return false;
  // Each line reads like "work:1.0 /dev/ttys003", the form paneAddress() takes apart at the first
  // space.
  const auto list = runTmux(*tmux, seams, {"list-panes", "-a", "-F", "#{session_name}:#{window_index}.#{pane_index} #{pane_tty}"});
  if (!list || list->empty()) return false;
  const auto pane = paneAddress(t.tty, *list);
  if (!pane) return false;
  // "work:1.0" becomes "work:1", the window without its pane.
  const std::string window = pane->substr(0, pane->find('.'));
  // Selecting a window changes only what its own session shows, so a client attached to another
  // session is switched over first. Only the first client listed is moved.
  if (auto clients = runTmux(*tmux, seams, {"list-clients", "-F", "#{client_tty}"})) {
    std::istringstream lines(*clients);
    for (std::string line; std::getline(lines, line);)
      if (!line.empty()) {
        (void)runTmux(*tmux, seams, {"switch-client", "-c", line, "-t", window});
        break;
      }
  }
  (void)runTmux(*tmux, seams, {"select-window", "-t", window});
  (void)runTmux(*tmux, seams, {"select-pane", "-t", *pane});
  return true;
}

}  // namespace

std::string normalizedTTY(std::string_view tty) {
  auto t = terminalJumperTrimmed(tty);
  if (t.empty() || t == "??" || t == "?") return {};
  if (t.starts_with("/dev/")) t.remove_prefix(5);
  return std::string(t);
}

std::optional<Target> Target::fromJson(const std::string& json) {
  auto o = nlohmann::json::parse(json, nullptr, false);
  if (!o.is_object()) return std::nullopt;
  auto transcript = text(o, "transcript_path");
  if (!transcript || transcript->empty()) return std::nullopt;
  Target t;
  t.transcriptPath = *transcript;
  t.cwd = text(o, "cwd").value_or("");
  t.tty = normalizedTTY(text(o, "tty").value_or(""));
  t.termProgram = text(o, "term_program").value_or("");
  const std::string iterm = text(o, "iterm_session").value_or("");
  const auto colon = iterm.find(':');
  // Keeps what follows the first colon, so "w0t1p0:ABC" is stored as "ABC".
  t.itermSession = colon == std::string::npos ? iterm : iterm.substr(colon + 1);
  t.inTmux = !text(o, "tmux").value_or("").empty();
  t.tmuxPane = text(o, "tmux_pane").value_or("");
  // A decimal number with an optional sign names a process: the pid steers which window
  // gets keys.
  std::string pid = text(o, "term_pid").value_or("");
  // from_chars accepts a minus sign but no plus sign.
  if (pid.starts_with('+')) pid.erase(0, 1);
  std::int32_t value = 0;
  const std::size_t firstDigit = pid.starts_with('-') ? 1 : 0;
  // from_chars would stop quietly at the first other character, so "12a" is turned away here and
  // leaves the pid at 0.
  const bool digits = pid.size() > firstDigit && pid.find_first_not_of("0123456789", firstDigit) == std::string::npos;
  if (digits) {
    auto [ptr, err] = std::from_chars(pid.data(), pid.data() + pid.size(), value);
    if (err != std::errc() || ptr != pid.data() + pid.size()) value = 0;
  }
  // 0 stands for no process. Numbers too large for 32 bits, negative ones and process 1 all end up
  // there, and bringForward() then activates nothing.
  t.termPid = value > 1 ? value : 0;
  return t;
}

// A missing folder gives an empty map. When two files name the same transcript the one read later
// wins, and directory order is unspecified.
std::map<std::string, Target> targets(const std::filesystem::path& folder) {
  std::map<std::string, Target> out;
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return out;
  // Advancing with an error code keeps a failing folder read from throwing; the targets found so
  // far are returned.
  for (std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    const auto name = it->path().filename().string();
    if (!name.starts_with("term-") || it->path().extension() != ".json") continue;
    auto bytes = platform::readFile(it->path());
    if (!bytes || bytes->size() > 64 * 1024) continue;
    if (auto t = Target::fromJson(std::string(bytes->begin(), bytes->end()))) out[t->transcriptPath] = *t;
  }
  return out;
}

std::optional<std::string> paneAddress(const std::string& tty, const std::string& listOutput) {
  if (tty.empty()) return std::nullopt;
  std::istringstream lines(listOutput);
  for (std::string line; std::getline(lines, line);) {
    auto l = std::string_view(line);
    const auto start = l.find_first_not_of(' ');
    if (start == std::string_view::npos) continue;
    l.remove_prefix(start);
    const auto space = l.find(' ');
    if (space == std::string_view::npos) continue;
    if (normalizedTTY(l.substr(space + 1)) == tty) return std::string(l.substr(0, space));
  }
  return std::nullopt;
}

std::optional<std::string> findTmux(const std::vector<std::string>& places) {
  for (const auto& p : places)
    if (std::error_code ec; std::filesystem::is_regular_file(p, ec) && ::access(p.c_str(), X_OK) == 0) return p;
  return std::nullopt;
}

// Signal 0 delivers nothing and only checks that the process exists; EPERM means it does. Zero and
// negative numbers would address process groups.
bool processRuns(int pid) { return pid >= 1 && (::kill(pid, 0) == 0 || errno == EPERM); }

bool bringForward(const Target& t, const Seams& seams) {
  const int pid = t.termPid;
  auto activate = [&] { return pid >= 2 && seams.activate && seams.activate(pid); };
  if (t.inTmux && selectTmuxPane(t, seams)) {
    (void)activate();
    return true;
  }
  if (activate()) return true;
  if (seams.log)
    seams.log("Halvo agents: jumping to a session's terminal failed (" +
              (t.termProgram.empty() ? std::string("unknown terminal") : t.termProgram) + ", process " +
              std::to_string(pid) + " is not running)");
  return false;
}

}  // namespace TerminalJumper

struct TerminalJumperQueue::Impl {
  // The queue is declared after the seams and so is destroyed before them, as its jobs use them.
  Impl(TerminalJumper::Seams s, platform::Executor& pool) : seams(std::move(s)), queue("halvo.terminal.jump", pool) {}
  TerminalJumper::Seams seams;
  platform::SerialQueue queue;
};

TerminalJumperQueue::TerminalJumperQueue(TerminalJumper::Seams seams, platform::Executor& pool)
    : impl_(std::make_unique<Impl>(std::move(seams), pool)) {}

TerminalJumperQueue::~TerminalJumperQueue() = default;

void TerminalJumperQueue::jump(const TerminalJumper::Target& target, std::function<void(bool)> done) {
  // The job copies the target but only points at the Impl. The seams' functions are called on the
  // jump queue, not on the caller's thread, and a process runner given there must live as long as
  // jumps can run.
  Impl* impl = impl_.get();
  impl->queue.post([impl, target, done = std::move(done)] {
    const bool ok = TerminalJumper::bringForward(target, impl->seams);
    if (done) done(ok);
  });
}

}  // namespace halvo
