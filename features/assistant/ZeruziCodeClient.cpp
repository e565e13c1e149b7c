/*
 * Runs a command-line tool once per question and streams its answer back. run starts a thread for
 * the question; on it, work finds the tool through resolve, launches it and posts the decoded text
 * and then the ending to the deliver executor, where the sink's functions run. resolve asks the
 * login shell, then this process's own PATH, then fixed folders, and caches the outcome. mutex_
 * guards the cache, the search count and the list of runs. A run is cancelled through a shared
 * flag, which the destructor also sets before joining the thread.
 */
#include "features/assistant/ZeruziCodeClient.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/BoundedProcess.hpp"
#include "platform/Log.hpp"
#include "platform/Paths.hpp"
#include "platform/ProcessStream.hpp"
#include "platform/UnicodeText.hpp"

extern char** environ;

namespace halvo {
namespace {

// The shell's answer holds paths, whose bytes are kept: only ASCII blanks and tabs go.
std::string_view zeruziCodeClientTrimmed(std::string_view s, std::string_view blanks) {
  const auto b = s.find_first_not_of(blanks);
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(blanks) - b + 1);
}

bool isExecutableFile(const std::string& path) {
  std::error_code ec;
  // A folder that may be entered passes the X_OK test too, so the file type is checked first.
  // Symbolic links are followed, so a linked tool counts.
  if (path.empty() || !std::filesystem::is_regular_file(path, ec)) return false;
  return ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::string_view rawValue(ZeruziModel model) {
  switch (model) {
    case ZeruziModel::automatic: return "";
    case ZeruziModel::haiku: return "haiku";
    case ZeruziModel::sonnet: return "sonnet";
    case ZeruziModel::opus: return "opus";
  }
  return "";
}

// Goes through rawValue, so the two directions cannot drift apart; a new model has to be added to
// this list as well.
std::optional<ZeruziModel> zeruziModelFrom(std::string_view raw) {
  for (auto m : {ZeruziModel::automatic, ZeruziModel::haiku, ZeruziModel::sonnet, ZeruziModel::opus})
    if (rawValue(m) == raw) return m;
  return std::nullopt;
}

std::string ZeruziError::describe() const {
  const std::string said(platform::trimmed(payload));
  switch (kind) {
    case Kind::notSignedIn:
      return said.empty() ? "Zeruzi Code is installed but not signed in. Open it once and log in with your Zeruzi account."
                          : said;
    case Kind::failed: return said.empty() ? "Zeruzi didn't return anything." : said;
    case Kind::notInstalled:
      return "Zeruzi Code isn't installed. Install it (" + std::string(kZeruziInstallPage) +
             ") and sign in with your Zeruzi subscription to use the co-pilot.";
    case Kind::promptTooLong:
      return "This question and its files are too long for Zeruzi Code, which takes at most " +
             std::to_string(kZeruziArgumentBytes / 1024) + " KB at a time. Remove a file and ask again.";
  }
  return said;
}

ZeruziEnvironment ZeruziEnvironment::ofThisProcess() {
  auto get = [](const char* name) -> std::optional<std::string> {
    const char* v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
  };
  // The account's home folder when HOME is unset: the install folders and the tool's own
  // settings are below it.
  const auto home = platform::Paths::usersHomeFolder();
  return {get("SHELL"), home ? std::optional<std::string>(home->string()) : std::nullopt, get("PATH")};
}

std::string zeruziDefaultPATH(const std::string& home) {
  return home + "/.zeruzi/local:" + home + "/.local/bin:/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin";
}

// Expects the tool's path on the first line and PATH on the second. A missing tool leaves the
// first line empty, and a profile that prints a greeting puts that there instead; both fail the
// executable check, and resolve moves on to its next search.
std::optional<ZeruziResolution> parseZeruziShellAnswer(std::string_view output, const std::string& home) {
  const auto cut = output.find('\n');
  if (cut == std::string_view::npos) return std::nullopt;
  auto rest = output.substr(cut + 1);
  const std::string bin(zeruziCodeClientTrimmed(output.substr(0, cut), " \t"));
  std::string path(zeruziCodeClientTrimmed(rest.substr(0, rest.find('\n')), " \t"));
  if (!isExecutableFile(bin)) return std::nullopt;
  if (path.empty()) path = zeruziDefaultPATH(home);
  return ZeruziResolution{bin, path};
}

std::vector<std::string> zeruziArguments(const std::string& prompt, const std::string& system, ZeruziModel model) {
  std::vector<std::string> args{"-p", prompt, "--tools", ""};
  if (!system.empty()) args.insert(args.end(), {"--append-system-prompt", system});
  if (!rawValue(model).empty()) args.insert(args.end(), {"--model", std::string(rawValue(model))});
  return args;
}

// Judges by words in the tool's error output. They are written in lower case to fit the lowered
// copy, and "authenticat" covers both authenticate and authentication. "Invalid API key" thus
// becomes notSignedIn, with the original spelling kept for display.
ZeruziError zeruziFailure(std::string errorOutput) {
  const auto said = platform::asciiLowered(errorOutput);
  for (std::string_view word : {"login", "authenticat", "sign in", "api key"})
    if (said.find(word) != std::string::npos) return {ZeruziError::Kind::notSignedIn, std::move(errorOutput)};
  return {ZeruziError::Kind::failed, std::move(errorOutput)};
}

void ZeruziCodeClient::Run::cancel() const {
  // Only raises the flag; the tool is stopped when runProcess next asks shouldStop.
  if (stop_) stop_->store(true);
}

ZeruziCodeClient::ZeruziCodeClient(platform::Executor& deliver, ZeruziEnvironment environment,
                                   std::function<Clock::time_point()> now)
    : deliver_(deliver), environment_(std::move(environment)), now_(std::move(now)) {}

ZeruziCodeClient::~ZeruziCodeClient() {
  std::vector<Running> runs;
  {
    std::lock_guard lock(mutex_);
    // The list is moved out so that the joins happen without the lock. A worker may still need
    // mutex_ inside resolve, and joining it while holding the lock would never end.
    runs = std::move(runs_);
  }
  for (auto& r : runs) {
    r.stop->store(true);
    if (r.thread.joinable()) r.thread.join();
  }
}

int ZeruziCodeClient::searches() const {
  std::lock_guard lock(mutex_);
  return searches_;
}

std::optional<ZeruziResolution> ZeruziCodeClient::resolve() {
  const auto now = now_();
  {
    std::lock_guard lock(mutex_);
    if (cache_) {
      // A found tool is reused for as long as its file can still be run, while a miss is believed
      // only until kZeruziMissingRetry has passed. A tool that has since disappeared fits neither
      // case and is searched for again.
      if (cache_->resolution && isExecutableFile(cache_->resolution->bin)) return cache_->resolution;
      if (!cache_->resolution && now - cache_->at < kZeruziMissingRetry) return std::nullopt;
    }
    ++searches_;
  }
  // The search runs unlocked: two callers may search at once, the later one is kept.
  auto found = askLoginShell();
  if (!found) found = searchOwnPATH();
  if (!found) found = searchUsualFolders();
  std::lock_guard lock(mutex_);
  cache_ = Cached{found, now};
  return found;
}

std::optional<ZeruziResolution> ZeruziCodeClient::askLoginShell() const {
  const std::string shell = environment_.shell.value_or("/bin/zsh");
  // The exit code is that of printf, so a tool the shell cannot find still ends with 0 and shows
  // up as an empty first line.
  const auto r = BoundedProcess::run(shell, {"-lc", R"sh(printf '%s\n' "$(command -v zeruzi)" "$PATH")sh"}, std::nullopt,
                                     true, std::chrono::duration<double>(kZeruziShellLimit).count());
  if (r.launchError || r.timedOut || r.exitCode != 0) {
    const std::string asked = "the login shell (" + shell + ") asked where zeruzi is";
    platform::Log::line("Halvo Zeruzi: " + r.sentence(asked) + "; trying the usual install folders");
    return std::nullopt;
  }
  return parseZeruziShellAnswer(r.stdout_, environment_.home.value_or(""));
}

// A login shell that resets PATH (Debian's /etc/profile does) hides a tool the desktop
// session itself was given: our own PATH is asked next.
std::optional<ZeruziResolution> ZeruziCodeClient::searchOwnPATH() const {
  if (!environment_.path || environment_.path->empty()) return std::nullopt;
  std::string_view rest = *environment_.path;
  for (;;) {
    const auto cut = rest.find(':');
    const auto dir = rest.substr(0, cut);
    // Empty and relative entries are passed over, since they would depend on the current folder.
    // "/a::bin:/b" tries only /a and /b. The result keeps the whole PATH, not just the folder that
    // matched.
    if (!dir.empty() && dir.front() == '/' && isExecutableFile(std::string(dir) + "/zeruzi"))
      return ZeruziResolution{std::string(dir) + "/zeruzi", *environment_.path};
    if (cut == std::string_view::npos) break;
    rest = rest.substr(cut + 1);
  }
  return std::nullopt;
}

std::optional<ZeruziResolution> ZeruziCodeClient::searchUsualFolders() const {
  const std::string home = environment_.home.value_or("");
  for (const std::string& p : {home + "/.zeruzi/local/zeruzi", home + "/.local/bin/zeruzi",
                               std::string("/opt/homebrew/bin/zeruzi"), std::string("/usr/local/bin/zeruzi"),
                               std::string("/usr/bin/zeruzi")})
    if (isExecutableFile(p)) return ZeruziResolution{p, zeruziDefaultPATH(home)};
  return std::nullopt;
}

ZeruziCodeClient::Run ZeruziCodeClient::run(std::string prompt, std::string system, ZeruziModel model, Sink sink) {
  Run handle;
  handle.stop_ = std::make_shared<std::atomic<bool>>(false);
  // Checked before anything starts: the system refuses the whole start otherwise.
  if (prompt.size() + 1 > kZeruziArgumentBytes || system.size() + 1 > kZeruziArgumentBytes) {
    platform::Log::line("Halvo Zeruzi: a prompt of " + std::to_string(prompt.size()) +
                        " bytes was refused before starting the tool");
    deliver_.post([end = std::move(sink.end)] {
      if (end) end(ZeruziError{ZeruziError::Kind::promptTooLong, {}});
    });
    return handle;
  }
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::lock_guard lock(mutex_);
  // Finished threads are collected when the next run starts, as a thread cannot join itself. done
  // is stored after work has returned, so the join is short and cannot wait for the lock held
  // here.
  std::erase_if(runs_, [](Running& r) {
    if (!r.done->load()) return false;
    if (r.thread.joinable()) r.thread.join();
    return true;
  });
  runs_.push_back({std::thread([this, prompt = std::move(prompt), system = std::move(system), model,
                                sink = std::move(sink), stop = handle.stop_, done]() mutable {
                     work(std::move(prompt), std::move(system), model, std::move(sink), stop);
                     done->store(true);
                   }),
                   handle.stop_, done});
  return handle;
}

void ZeruziCodeClient::work(std::string prompt, std::string system, ZeruziModel model, Sink given,
                            std::shared_ptr<std::atomic<bool>> stop) {
  // Shared with the posted functions, which may run after work has returned.
  auto sink = std::make_shared<Sink>(std::move(given));
  auto end = [&](std::optional<ZeruziError> error) {
    deliver_.post([sink, error = std::move(error)] {
      if (sink->end) sink->end(error);
    });
  };
  const auto found = resolve();
  if (!found) return end(ZeruziError{ZeruziError::Kind::notInstalled, {}});
  platform::ProcessOptions o;
  o.executable = found->bin;
  o.arguments = zeruziArguments(prompt, system, model);
  std::error_code ec;
  o.workingDirectory = std::filesystem::temp_directory_path(ec);
  // Without a temporary folder the working directory is left unset and the question still runs.
  if (ec) o.workingDirectory.reset();
  std::map<std::string, std::string> env;
  for (char** e = environ; e && *e; ++e) {
    const std::string_view kv(*e);
    const auto eq = kv.find('=');
    if (eq != std::string_view::npos) env.emplace(std::string(kv.substr(0, eq)), std::string(kv.substr(eq + 1)));
  }
  // Written after the inherited variables are copied, so it replaces their PATH with the one that
  // belongs to the tool found.
  env["PATH"] = found->path;
  if (environment_.home) env["HOME"] = *environment_.home;
  o.environment = std::move(env);
  platform::UTF8StreamDecoder decoder;
  platform::ProcessStreaming streaming;
  streaming.onStandardOutput = [&](std::string_view bytes) {
    // A character may be split between two reads; the decoder keeps the unfinished bytes, so a
    // read can yield no text and then nothing is posted.
    auto text = decoder.decode(bytes);
    if (!text.empty())
      deliver_.post([sink, text = std::move(text)]() mutable {
        if (sink->chunk) sink->chunk(std::move(text));
      });
  };
  streaming.shouldStop = [&] { return stop->load(); };
  const auto r = platform::runProcess(o, streaming);
  if (!r) return end(ZeruziError{ZeruziError::Kind::failed, std::string(platform::describe(r.error()))});
  // Whatever the decoder still held is posted before the ending, so end stays the last thing
  // posted to the sink.
  if (auto tail = decoder.finish(); !tail.empty())
    deliver_.post([sink, tail] {
      if (sink->chunk) sink->chunk(tail);
    });
  if (r->exitCode == 0) return end(std::nullopt);
  // Error output may hold bytes that are not valid UTF-8; they are replaced before the text is
  // searched and shown.
  end(zeruziFailure(platform::withReplacementCharacters(
      std::string_view(reinterpret_cast<const char*>(r->standardError.data()), r->standardError.size()))));
}

}  // namespace halvo
