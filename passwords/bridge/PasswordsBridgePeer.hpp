#pragma once
// Who is at the other end of a bridge connection. Without code signing here the check
// stands on the kernel's word: the peer's uid must be ours, and its executable (device
// and inode of /proc/<pid>/exe) must be one of our two helpers installed beside the
// running halvo. The Chromium host's browser is its parent's executable, looked up in a
// table of install paths. A heuristic against other programs of this user, not against
// one that rewrites a helper in a writable tree.
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Result.hpp"
#include "vault/PasswordsLoginDraft.hpp"

namespace halvo {

struct PasswordsBridgePeer {
  enum class Client { safari, chromium, autofill };
  Client client = Client::autofill;
  std::optional<PasswordsBrowser> browser;
  std::optional<std::string> browserVersion;
  bool operator==(const PasswordsBridgePeer&) const = default;

  std::string label() const;
  static std::string shortVersion(std::string_view version, bool keepAll);
};
std::string_view toString(PasswordsBridgePeer::Client client);

class PasswordsBridgePeerCheck {
 public:
  struct Result {
    enum class Case { allowed, refused };
    Case kind = Case::refused;
    PasswordsBridgePeer peer;  // allowed
    std::int32_t pid = -1;     // refused
    std::string reason;        // refused
    static Result allowed(PasswordsBridgePeer p) { return {Case::allowed, std::move(p), 0, {}}; }
    static Result refused(std::int32_t pid, std::string why) { return {Case::refused, {}, pid, std::move(why)}; }
    bool operator==(const Result&) const = default;
  };
  struct FileIdentity {
    std::uint64_t device = 0, inode = 0;
    bool operator==(const FileIdentity&) const = default;
  };
  struct Credentials {
    std::int32_t pid = -1;
    std::uint32_t uid = 0;
  };
  struct KnownBrowser {
    std::string path;     // the browser's executable as installed
    std::string package;  // the Debian package that installs it
    PasswordsBrowser browser = PasswordsBrowser::other;
  };
  // What the check reads of the system; each live one reads /proc or the socket.
  struct Seams {
    // SO_PEERCRED of a connected socket, or the errno of the failed call.
    std::function<platform::Result<Credentials, int>(int fd)> credentials;
    std::function<std::uint32_t()> ourUid;
    // Holds the process from now on (a pidfd); the answer tells whether it is still the
    // same live process. None when it is already gone.
    std::function<std::function<bool()>(std::int32_t pid)> hold;
    // Seconds since boot now, and when the process started; a start after the accept
    // means its number was reused.
    std::function<double()> bootNow;
    std::function<std::optional<double>(std::int32_t pid)> startTime;
    std::function<std::optional<FileIdentity>(std::int32_t pid)> executable;
    std::function<std::optional<std::string>(std::int32_t pid)> executablePath;
    std::function<std::optional<std::int32_t>(std::int32_t pid)> parent;
    // The helpers beside the running program; none when one is not installed.
    std::function<std::optional<FileIdentity>(PasswordsBridgePeer::Client)> helper;
    std::function<std::optional<std::string>(const std::string& package)> packageVersion;
    std::function<void(const std::string&)> log;
  };

  // The helpers' file names, installed beside halvo.
  static constexpr std::string_view autofillHelper = "halvo-autofill";
  static constexpr std::string_view chromiumHelper = "halvo-chromium-host";

  explicit PasswordsBridgePeerCheck(Seams seams);
  // Live seams; `helpersFolder` is where the helpers lie (the running halvo's folder).
  static Seams liveSeams(std::string helpersFolder, std::function<void(const std::string&)> log);

  // What must be read at once after the accept, on the thread that accepted: the time,
  // the peer's credentials and a hold on its process. No file is read and nothing waits.
  struct Begun {
    double acceptedAt = 0;
    platform::Result<Credentials, int> credentials = std::unexpected(0);
    std::function<bool()> same;  // none when the process was already gone
  };
  Begun begin(int fd);
  // The rest, on any thread: it reads /proc and, for the Chromium host, may wait on the
  // package database for its browser's version. A process that started after the accept
  // is refused: its number was given again.
  Result finish(const Begun& begun);
  // Both at once, right after accept.
  Result check(int fd) { return finish(begin(fd)); }
  std::pair<std::optional<PasswordsBrowser>, std::optional<std::string>> parentBrowser(std::int32_t pid);

  static const std::vector<KnownBrowser>& knownBrowsers();
  static std::optional<KnownBrowser> knownBrowser(std::string_view executablePath);

 private:
  void logOnce(std::int32_t parentPid, const std::string& line);
  std::optional<std::string> cachedVersion(const std::string& package);

  Seams seams_;
  std::mutex mutex_;
  std::set<std::int32_t> loggedParents_;
  std::map<std::string, std::string> versionCache_;  // only versions read; a failed read is asked again
};

}  // namespace halvo
