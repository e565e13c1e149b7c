/*
 * Works out where the program keeps its data, caches, settings, shared group files and downloads.
 * HALVO_HOME, when set, puts them all under one root; otherwise the XDG variables decide, with
 * folders under the user's home as defaults. settleHalvoHome() turns a relative root into an
 * absolute one in the environment, so it belongs before anything that changes the working folder.
 * Choosing paths creates nothing on disk; ensure() does that for one folder at a time.
 */
#include "platform/Paths.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>

#include "platform/Log.hpp"
#include "platform/Result.hpp"

namespace halvo::platform {

namespace fs = std::filesystem;

// Unset, empty and relative values all count as absent, so callers fall back to their default.
std::optional<fs::path> Paths::environmentFolder(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  fs::path p(value);
  if (!p.is_absolute()) return std::nullopt;
  return p;
}

std::optional<fs::path> Paths::usersHomeFolder() {
  if (auto h = environmentFolder("HOME")) return *h;
  // The entry lives in storage that later lookups may overwrite, so the folder is copied into a
  // path at once.
  if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr && *pw->pw_dir == '/')
    return fs::path(pw->pw_dir);
  return std::nullopt;
}

fs::path Paths::homeFolder() { return usersHomeFolder().value_or(fs::temp_directory_path()); }

// Has three answers: none when unset or empty, an empty path when the working folder cannot be
// read, and otherwise an absolute path. From /srv, "a/../h" gives /srv/h.
std::optional<fs::path> Paths::halvoHome() {
  const char* value = std::getenv("HALVO_HOME");
  if (value == nullptr || *value == '\0') return std::nullopt;
  std::error_code ec;
  auto root = fs::absolute(fs::path(value), ec);
  if (ec) return fs::path();
  return root.lexically_normal();
}

std::string Paths::SettleError::sentence() const {
  if (kind == Kind::workingFolderUnreadable)
    return "HALVO_HOME is the relative folder ‹" + given + "› and the working folder it stands on cannot be read";
  return "HALVO_HOME could not be written back as " + given;
}

// Changing the environment can race with getenv in other threads, so call this before they start.
// An unset variable is a success and stays unset.
platform::Result<void, Paths::SettleError> Paths::settleHalvoHome() {
  const auto root = halvoHome();
  if (!root) return {};
  if (root->empty())
    return std::unexpected(SettleError{SettleError::Kind::workingFolderUnreadable, std::getenv("HALVO_HOME")});
  if (::setenv("HALVO_HOME", root->c_str(), 1) != 0)
    return std::unexpected(SettleError{SettleError::Kind::notWrittenBack, root->string()});
  return {};
}

Paths Paths::fromEnvironment() {
  // A relative HALVO_HOME is never ignored: the files would land in the user's own folders.
  if (auto root = halvoHome(); root && !root->empty()) return Paths(*root);
  const fs::path data = environmentFolder("XDG_DATA_HOME").value_or(homeFolder() / ".local" / "share");
  const fs::path cache = environmentFolder("XDG_CACHE_HOME").value_or(homeFolder() / ".cache");
  const fs::path config = environmentFolder("XDG_CONFIG_HOME").value_or(homeFolder() / ".config");
  // Without a runtime folder the group container stays private below the caches
  // rather than in a shared /tmp.
  const fs::path group = environmentFolder("XDG_RUNTIME_DIR") ? *environmentFolder("XDG_RUNTIME_DIR") / "halvo"
                                                         : cache / "Halvo" / "group";
  // No downloads folder is given, so the constructor looks up the user's own.
  return Paths(data / "Halvo", cache / "Halvo", config / "Halvo", group);
}

// Downloads is passed explicitly, which keeps the user's user-dirs.dirs out of a HALVO_HOME setup.
Paths::Paths(const fs::path& root)
    : Paths(root / "data", root / "cache", root / "config", root / "group", root / "Downloads") {}

namespace {

// A missing file and a missing or unusable entry both end in the fallback under the home folder.
fs::path usersDirectory(std::string_view name, const char* fallback) {
  const fs::path home = Paths::homeFolder();
  const fs::path config = Paths::environmentFolder("XDG_CONFIG_HOME").value_or(home / ".config");
  std::ifstream in(config / "user-dirs.dirs");
  if (in) {
    std::ostringstream text;
    text << in.rdbuf();
    if (auto entry = Paths::userDirectoryEntry(text.str(), home, name)) return *entry;
  }
  return home / fallback;
}

fs::path usersDownloads() { return usersDirectory("DOWNLOAD", "Downloads"); }

}  // namespace

std::optional<fs::path> Paths::userDownloadsEntry(std::string_view text, const fs::path& home) {
  return userDirectoryEntry(text, home, "DOWNLOAD");
}

fs::path Paths::userPictures() {
  if (auto root = halvoHome(); root && !root->empty()) return *root / "Pictures";
  return usersDirectory("PICTURES", "Pictures");
}

// Scans every line, and the last usable entry wins, as with repeated shell assignments. Lines that
// do not fit are skipped and leave an earlier find in place.
std::optional<fs::path> Paths::userDirectoryEntry(std::string_view text, const fs::path& home, std::string_view name) {
  std::string key = "XDG_";
  key += name;
  key += "_DIR=";
  std::optional<fs::path> found;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A last line without a newline is still read; emptying text then ends the loop.
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (!line.starts_with(key)) continue;
    line.remove_prefix(key.size());
    // The value is one double-quoted string, "$HOME/…" or an absolute path.
    if (line.size() < 2 || line.front() != '"') continue;
    const auto close = line.find('"', 1);
    if (close == std::string_view::npos) continue;
    std::string_view value = line.substr(1, close - 1);
    if (value == "$HOME" || value == "$HOME/") continue;  // the entry turned off
    // Six characters cover "$HOME/" with its slash, since joining an absolute path would discard
    // home. With home /home/u, "$HOME/dl" gives /home/u/dl.
    if (value.starts_with("$HOME/")) found = home / std::string(value.substr(6));
    else if (value.starts_with('/')) found = fs::path(std::string(value));
  }
  return found;
}

Paths::Paths(fs::path applicationSupport, fs::path caches, fs::path config, fs::path groupContainer,
             fs::path downloads)
    : applicationSupport_(std::move(applicationSupport)),
      caches_(std::move(caches)),
      config_(std::move(config)),
      groupContainer_(std::move(groupContainer)),
      downloads_(downloads.empty() ? usersDownloads() : std::move(downloads)) {}

// Returns the folder even when it could not be created, so callers meet the failure when they use
// it. An existing folder keeps its mode.
fs::path Paths::ensure(const fs::path& folder) {
  std::error_code ec;
  if (fs::is_directory(folder, ec)) return folder;
  // Parents get the usual mode; only our own leaf is made private.
  fs::create_directories(folder.parent_path(), ec);
  // A failure to make the parents shows up here too, as mkdir then fails. EEXIST is accepted
  // because another thread or process may have made the folder since the check above.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    static std::mutex mutex;
    static std::set<fs::path> said;
    std::lock_guard lock(mutex);
    // Each folder is logged once per process, however often it is asked for; the mutex guards the
    // set shared by all callers.
    if (said.insert(folder).second)
      Log::error("Paths", "could not create " + folder.string() + " (" + std::generic_category().message(errno) + ")");
  }
  return folder;
}

}  // namespace halvo::platform
