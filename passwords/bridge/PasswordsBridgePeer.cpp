/*
 * Decides whether a process connected to the bridge's socket is one of Halvo's own helpers, and
 * names the browser behind it. begin() records the time, the credentials and a hold on the
 * process; finish() then reads the process's details and checks that hold last, so a reused pid is
 * not mistaken for the peer. The parent process is looked up only to label a Chromium host, and
 * failing to name it does not refuse the peer. All system access goes through the Seams functions,
 * which liveSeams() fills for Linux.
 */
#include "passwords/bridge/PasswordsBridgePeer.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/IntegerText.hpp"
#include "platform/Process.hpp"
#include "platform/ProcessStats.hpp"

namespace halvo {

std::string_view toString(PasswordsBridgePeer::Client client) {
  switch (client) {
    case PasswordsBridgePeer::Client::safari: return "safari";
    case PasswordsBridgePeer::Client::chromium: return "chromium";
    case PasswordsBridgePeer::Client::autofill: return "autofill";
  }
  // Reached only by a value outside the enum; the switch covers each named client.
  return "autofill";
}

// Gives the first non-empty piece between dots: "126.0.1" becomes "126" and ".5" becomes "5". Text
// with no such piece, like "..", comes back whole, as does any version when keepAll is set.
std::string PasswordsBridgePeer::shortVersion(std::string_view version, bool keepAll) {
  if (keepAll) return std::string(version);
  std::size_t start = 0;
  while (start < version.size()) {
    const auto dot = version.find('.', start);
    const auto piece = version.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (!piece.empty()) return std::string(piece);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return std::string(version);
}

// The name for logs, such as "Chrome 126". With no known browser the client type decides the name,
// and a missing or empty version is left off. Safari keeps its full version.
std::string PasswordsBridgePeer::label() const {
  std::string name;
  if (browser && *browser != PasswordsBrowser::other) {
    switch (*browser) {
      case PasswordsBrowser::safari: name = "Safari"; break;
      case PasswordsBrowser::chrome: name = "Chrome"; break;
      case PasswordsBrowser::edge: name = "Edge"; break;
      case PasswordsBrowser::brave: name = "Brave"; break;
      case PasswordsBrowser::arc: name = "Arc"; break;
      case PasswordsBrowser::vivaldi: name = "Vivaldi"; break;
      case PasswordsBrowser::chromium: name = "Chromium"; break;
      case PasswordsBrowser::other: break;
    }
  } else {
    name = client == Client::autofill ? "AutoFill" : "an unknown browser";
  }
  if (!browserVersion || browserVersion->empty()) return name;
  return name + " " + shortVersion(*browserVersion, browser == PasswordsBrowser::safari);
}

PasswordsBridgePeerCheck::PasswordsBridgePeerCheck(Seams seams) : seams_(std::move(seams)) {}

// Each path is compared with the target of the parent's /proc exe link, so it must name the real
// binary and not a launcher script or symlink. The second column is the package whose version is
// asked for.
const std::vector<PasswordsBridgePeerCheck::KnownBrowser>& PasswordsBridgePeerCheck::knownBrowsers() {
  static const std::vector<KnownBrowser> table{
      {"/opt/google/chrome/chrome", "google-chrome-stable", PasswordsBrowser::chrome},
      {"/opt/google/chrome-beta/chrome", "google-chrome-beta", PasswordsBrowser::chrome},
      {"/opt/google/chrome-unstable/chrome", "google-chrome-unstable", PasswordsBrowser::chrome},
      {"/opt/microsoft/msedge/msedge", "microsoft-edge-stable", PasswordsBrowser::edge},
      {"/opt/microsoft/msedge-beta/msedge", "microsoft-edge-beta", PasswordsBrowser::edge},
      {"/opt/microsoft/msedge-dev/msedge", "microsoft-edge-dev", PasswordsBrowser::edge},
      {"/opt/brave.com/brave/brave", "brave-browser", PasswordsBrowser::brave},
      {"/opt/brave.com/brave-beta/brave", "brave-browser-beta", PasswordsBrowser::brave},
      {"/opt/brave.com/brave-nightly/brave", "brave-browser-nightly", PasswordsBrowser::brave},
      {"/opt/vivaldi/vivaldi-bin", "vivaldi-stable", PasswordsBrowser::vivaldi},
  };
  return table;
}

std::optional<PasswordsBridgePeerCheck::KnownBrowser> PasswordsBridgePeerCheck::knownBrowser(std::string_view path) {
  // The whole path must match, so a browser binary in another folder is unknown even if its file
  // name is the same.
  for (const auto& row : knownBrowsers())
    if (row.path == path) return row;
  return std::nullopt;
}

// Call this as soon as the connection is accepted. The time is taken before the pid is held: if
// the peer ended and its number went to a new process in between, that process started after
// acceptedAt and finish() refuses it.
PasswordsBridgePeerCheck::Begun PasswordsBridgePeerCheck::begin(int fd) {
  Begun begun;
  begun.acceptedAt = seams_.bootNow();
  begun.credentials = seams_.credentials(fd);
  if (begun.credentials) begun.same = seams_.hold(begun.credentials->pid);
  return begun;
}

// Works through the checks from cheapest to most specific and stops at the first failure. Refusals
// carry the pid, or -1 when the credentials could not be read.
PasswordsBridgePeerCheck::Result PasswordsBridgePeerCheck::finish(const Begun& begun) {
  const double acceptedAt = begun.acceptedAt;
  const auto& creds = begun.credentials;
  if (!creds) return Result::refused(-1, "no audit token: " + std::string(std::strerror(creds.error())));
  const std::int32_t pid = creds->pid;
  const auto& same = begun.same;
  if (!same) return Result::refused(pid, "no code object");
  // Used only to give the refusal messages a name. The decision below rests on file identity, so
  // an unreadable path does not refuse the peer by itself.
  const auto path = seams_.executablePath(pid);
  std::string name = "unsigned";
  if (path) {
    const auto slash = path->rfind('/');
    name = slash == std::string::npos ? *path : path->substr(slash + 1);
    if (name.empty()) name = "unsigned";
  }
  if (creds->uid != seams_.ourUid()) return Result::refused(pid, name + " fails the requirement (uid " + std::to_string(creds->uid) + ")");
  // These reads go by pid number, so they come before same() in the test below. With acceptedAt at
  // 500.0, a start time of 500.3 is refused even if that process is alive.
  const auto exe = seams_.executable(pid);
  const auto started = seams_.startTime(pid);
  // Everything read above belongs to the process we hold only if it is still alive now
  // and began before we accepted: otherwise its number may have been given again.
  if (!exe || !started || *started > acceptedAt || !same()) return Result::refused(pid, "no code object");
  // Compares device and inode instead of paths, so the helper is recognised however its path is
  // spelled. Safari is not tried, and a process matching neither helper is refused.
  std::optional<PasswordsBridgePeer::Client> client;
  for (auto c : {PasswordsBridgePeer::Client::autofill, PasswordsBridgePeer::Client::chromium}) {
    const auto helper = seams_.helper(c);
    if (helper && *helper == *exe) client = c;
  }
  if (!client) return Result::refused(pid, name + " is not a Halvo client");
  PasswordsBridgePeer peer;
  peer.client = *client;
  // AutoFill names no browser, whoever started it; the Chromium host's is its parent.
  if (*client == PasswordsBridgePeer::Client::chromium) {
    // Both values may come back empty. The peer is still allowed and label() then calls it an
    // unknown browser.
    auto [browser, version] = parentBrowser(pid);
    peer.browser = browser;
    peer.browserVersion = version;
  }
  return Result::allowed(std::move(peer));
}

// Logs the first line for a parent pid and drops later ones. The set is emptied once it holds more
// than 64 pids, which bounds its size at the price of an occasional repeat.
void PasswordsBridgePeerCheck::logOnce(std::int32_t parentPid, const std::string& line) {
  bool fresh = false;
  {
    std::lock_guard lock(mutex_);
    if (loggedParents_.size() > 64) loggedParents_.clear();
    fresh = loggedParents_.insert(parentPid).second;
  }
  // Called after the lock is released, so a slow log function, or one that comes back into this
  // object, does not block on the mutex.
  if (fresh && seams_.log) seams_.log(line);
}

// Returns the remembered version or asks for it and remembers the answer. Failures are not stored,
// so the next connection tries again.
std::optional<std::string> PasswordsBridgePeerCheck::cachedVersion(const std::string& package) {
  {
    std::lock_guard lock(mutex_);
    if (auto it = versionCache_.find(package); it != versionCache_.end()) return it->second;
  }
  // Runs without the lock because the live lookup starts a process and may take up to two seconds.
  // Two threads may both ask for the same package; the later one simply overwrites the entry.
  auto version = seams_.packageVersion ? seams_.packageVersion(package) : std::nullopt;
  if (!version) return std::nullopt;
  std::lock_guard lock(mutex_);
  versionCache_[package] = *version;
  return version;
}

// Names the browser that started the Chromium host. Each failure gives an empty pair, and a known
// browser whose version cannot be found still gives its name.
std::pair<std::optional<PasswordsBrowser>, std::optional<std::string>> PasswordsBridgePeerCheck::parentBrowser(
    std::int32_t pid) {
  const auto ppid = seams_.parent(pid);
  if (!ppid) {
    if (seams_.log) seams_.log("Halvo Passwords: Chromium host's parent unknown (/proc: no such process)");
    return {};
  }
  const auto path = seams_.executablePath(*ppid);
  // A parent whose executable cannot be read is as good as unsigned or broken.
  if (!path) {
    logOnce(*ppid, "Halvo Passwords: Chromium host started by an unsigned or broken parent (pid " +
                       std::to_string(*ppid) + ")");
    return {};
  }
  const auto row = knownBrowser(*path);
  if (!row) {
    const auto slash = path->rfind('/');
    const std::string name = slash == std::string::npos ? *path : path->substr(slash + 1);
    logOnce(*ppid, "Halvo Passwords: Chromium host started by " + name + " (team none), not a browser Halvo knows");
    return {};
  }
  return {row->browser, cachedVersion(row->package)};
}

namespace {

std::optional<std::string> readLink(const std::string& path) {
  char buffer[4096];
  const ssize_t n = ::readlink(path.c_str(), buffer, sizeof buffer - 1);
  if (n <= 0) return std::nullopt;
  // readlink adds no terminating zero, so the string is built from the returned length.
  return std::string(buffer, std::size_t(n));
}

}  // namespace

PasswordsBridgePeerCheck::Seams PasswordsBridgePeerCheck::liveSeams(std::string helpersFolder,
                                                                    std::function<void(const std::string&)> log) {
  Seams s;
  // SO_PEERCRED gives the pid and uid the kernel recorded when the connection was made, not values
  // the peer sends. On failure errno is returned for finish() to put into words.
  s.credentials = [](int fd) -> platform::Result<Credentials, int> {
    ucred cred{};
    socklen_t size = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0) return std::unexpected(errno);
    return Credentials{std::int32_t(cred.pid), std::uint32_t(cred.uid)};
  };
  s.ourUid = [] { return std::uint32_t(::getuid()); };
  // A pidfd stays tied to one process even after its number is given out again, which a bare pid
  // cannot do. An empty function means that the process could not be held.
  s.hold = [](std::int32_t pid) -> std::function<bool()> {
    const int pidfd = int(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0) return nullptr;
    auto owned = std::make_shared<int>(pidfd);
    // std::function copies its target, so the descriptor is shared and closed once, when the last
    // copy goes. The deleter keeps owned alive because it reads the number from it.
    auto closer = std::shared_ptr<int>(owned.get(), [owned](int* fd) { ::close(*fd); });
    return [closer] {
      pollfd p{*closer, POLLIN, 0};
      // A pidfd turns readable when its process has ended.
      return ::poll(&p, 1, 0) == 0;
    };
  };
  // Counts seconds since boot including time asleep, the same base as the start time in /proc, so
  // finish() can compare the two directly.
  s.bootNow = [] {
    timespec ts{};
    ::clock_gettime(CLOCK_BOOTTIME, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
  };
  s.startTime = [](std::int32_t pid) -> std::optional<double> {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto ticks = platform::processStartTicks(text);
    if (!ticks) return std::nullopt;
    // Turns clock ticks into seconds: at 100 ticks a second, 50000 ticks is 500.0.
    return double(*ticks) / double(::sysconf(_SC_CLK_TCK));
  };
  s.executable = [](std::int32_t pid) -> std::optional<FileIdentity> {
    struct stat st{};
    // stat follows the exe link to the file actually running. If a helper is replaced by a new
    // file while the old one runs, the identities differ and that old process is refused.
    if (::stat(("/proc/" + std::to_string(pid) + "/exe").c_str(), &st) != 0) return std::nullopt;
    return FileIdentity{std::uint64_t(st.st_dev), std::uint64_t(st.st_ino)};
  };
  s.executablePath = [](std::int32_t pid) { return readLink("/proc/" + std::to_string(pid) + "/exe"); };
  s.parent = [](std::int32_t pid) -> std::optional<std::int32_t> {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    // Scans for the line that begins with "PPid:" and parses what follows those five characters. A
    // vanished process leaves the stream empty and gives none.
    while (std::getline(in, line))
      if (line.rfind("PPid:", 0) == 0) {
        const auto parent = platform::readLeadingInteger<std::int32_t>(std::string_view(line).substr(5));
        if (!parent) return std::nullopt;
        return *parent;
      }
    return std::nullopt;
  };
  // Looked up at each call, so a helper installed later is picked up without a restart. Safari has
  // no helper file here and gives none.
  s.helper = [folder = std::move(helpersFolder)](PasswordsBridgePeer::Client c) -> std::optional<FileIdentity> {
    const std::string_view name = c == PasswordsBridgePeer::Client::chromium ? chromiumHelper : autofillHelper;
    if (c == PasswordsBridgePeer::Client::safari) return std::nullopt;
    struct stat st{};
    if (::stat((folder + "/" + std::string(name)).c_str(), &st) != 0) return std::nullopt;
    return FileIdentity{std::uint64_t(st.st_dev), std::uint64_t(st.st_ino)};
  };
  s.packageVersion = [](const std::string& package) -> std::optional<std::string> {
    platform::ProcessOptions o;
    o.executable = "dpkg-query";
    o.arguments = {"-W", "-f=${Version}", package};
    // The caller waits for this lookup, so the limit bounds how long a connection can be held up.
    // A timeout, a non-zero exit or empty output all mean no version.
    o.timeLimit = std::chrono::milliseconds(2000);
    auto r = platform::runProcess(o);
    if (!r || r->exitCode != 0 || r->standardOutput.empty()) return std::nullopt;
    return std::string(r->standardOutput.begin(), r->standardOutput.end());
  };
  s.log = std::move(log);
  return s;
}

}  // namespace halvo
