#include "platform/Paths.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>

#include "platform/Log.hpp"
#include "platform/Result.hpp"

namespace halvo::platform {

namespace fs = std::filesystem;

std::optional<fs::path> Paths::environmentFolder(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  fs::path p(value);
  if (!p.is_absolute()) return std::nullopt;
  return p;
}

fs::path Paths::homeFolder() {
  if (auto h = environmentFolder("HOME")) return *h;
  if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr) return pw->pw_dir;
  return fs::temp_directory_path();
}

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
  return Paths(data / "Halvo", cache / "Halvo", config / "Halvo", group);
}

Paths::Paths(const fs::path& root)
    : Paths(root / "data", root / "cache", root / "config", root / "group") {}

Paths::Paths(fs::path applicationSupport, fs::path caches, fs::path config, fs::path groupContainer)
    : applicationSupport_(std::move(applicationSupport)),
      caches_(std::move(caches)),
      config_(std::move(config)),
      groupContainer_(std::move(groupContainer)) {}

fs::path Paths::ensure(const fs::path& folder) {
  std::error_code ec;
  if (fs::is_directory(folder, ec)) return folder;
  // Parents get the usual mode; only our own leaf is made private.
  fs::create_directories(folder.parent_path(), ec);
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    static std::mutex mutex;
    static std::set<fs::path> said;
    std::lock_guard lock(mutex);
    if (said.insert(folder).second)
      Log::error("Paths", "could not create " + folder.string() + " (" + std::generic_category().message(errno) + ")");
  }
  return folder;
}

}  // namespace halvo::platform
