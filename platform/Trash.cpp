/*
 * Moves a file into a freedesktop.org trash folder by renaming it, without copying its contents.
 * The home trash is tried first, and only a rename refused for crossing devices leads to a second
 * try in a trash folder at the top of the file's own volume. In both, an info file is created
 * before the move to reserve the name, and is removed again if the move fails. Errors come back as
 * error codes, mostly taken from errno, which must be read before another call can change it.
 */
#include "platform/Trash.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

namespace halvo::platform {

namespace {

std::error_code lastError() { return {errno, std::generic_category()}; }

// The info file's Path: percent-encoded bytes outside the URI's unreserved set and "/".
std::string encodePath(const std::string& path) {
  // Works byte by byte, so a character outside ASCII becomes several escapes: "/a é" gives
  // "/a%20%C3%A9". The slash stays as it is, keeping the path's parts apart.
  std::string out;
  for (unsigned char c : path) {
    bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
                c == '_' || c == '~' || c == '/';
    if (keep) {
      out += static_cast<char>(c);
    } else {
      // Room for the percent sign, two hex digits and the terminating zero.
      char buffer[4];
      std::snprintf(buffer, sizeof buffer, "%%%02X", c);
      out += buffer;
    }
  }
  return out;
}

// Local time without a zone, cut to whole seconds, in the form 2001-02-03T04:05:06.
std::string isoLocal(std::chrono::system_clock::time_point now) {
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&t, &local);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S", &local);
  return buffer;
}

// A folder that already exists counts as success, and its mode is set to owner-only again.
bool ensureFolder(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return false;
  ::chmod(folder.c_str(), 0700);
  return true;
}

// The mount point of the volume holding `path`: the last ancestor on the same device.
std::filesystem::path topDirectory(const std::filesystem::path& path) {
  struct stat info{};
  if (::stat(path.c_str(), &info) != 0) return "/";
  std::filesystem::path top = path;
  // For /media/usb/docs on a mounted stick the climb goes to /media/usb and stops there, because
  // /media is on another device. The root is its own parent, which ends the loop as well.
  while (top.has_parent_path() && top.parent_path() != top) {
    struct stat up{};
    if (::stat(top.parent_path().c_str(), &up) != 0 || up.st_dev != info.st_dev) break;
    top = top.parent_path();
  }
  return top;
}

Result<std::filesystem::path, std::error_code> moveInto(const std::filesystem::path& trash, const std::filesystem::path& file,
                                                         const std::string& infoPath, std::chrono::system_clock::time_point now) {
  if (!ensureFolder(trash / "files") || !ensureFolder(trash / "info")) return std::unexpected(lastError());
  std::string name = file.filename().string();
  for (int n = 1; n < 10'000; ++n) {
    // The first try uses the plain name, later ones add a number: "a.txt", "a.txt.2", "a.txt.3". A
    // name taken in the info folder moves on to the next, and after 9999 tries the result is
    // EEXIST.
    std::string candidate = n == 1 ? name : name + "." + std::to_string(n);
    std::filesystem::path info = trash / "info" / (candidate + ".trashinfo");
    // The info file claims the name: O_EXCL makes two trashings of one name safe.
    int fd = ::open(info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return std::unexpected(lastError());
    }
    std::string text = "[Trash Info]\nPath=" + encodePath(infoPath) + "\nDeletionDate=" + isoLocal(now) + "\n";
    bool wrote = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    std::filesystem::path target = trash / "files" / candidate;
    if (!wrote || ::rename(file.c_str(), target.c_str()) != 0) {
      // The rename's errno is saved before unlink can overwrite it. A short write need not set
      // errno, so it is reported as EIO.
      std::error_code error = wrote ? lastError() : std::error_code(EIO, std::generic_category());
      ::unlink(info.c_str());
      return std::unexpected(error);
    }
    return target;
  }
  return std::unexpected(std::error_code(EEXIST, std::generic_category()));
}

}  // namespace

std::filesystem::path xdgDataHome() {
  // A relative or empty value is ignored, as the XDG rules ask, and the home folder is used
  // instead.
  if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data == '/') return data;
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home ? home : "/") / ".local/share";
}

Result<std::filesystem::path, std::error_code> moveToTrash(const std::filesystem::path& file,
                                                            const std::filesystem::path& dataHome,
                                                            std::chrono::system_clock::time_point now) {
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(file, error);
  if (error) return std::unexpected(error);
  struct stat info{};
  // Looks at the link itself, so a symbolic link can be trashed even when its target is gone. A
  // missing file fails here, before any trash folder is made.
  if (::lstat(absolute.c_str(), &info) != 0) return std::unexpected(lastError());
  auto home = moveInto(dataHome / "Trash", absolute, absolute.string(), now);
  if (home || home.error() != std::errc::cross_device_link) return home;
  // Another volume: its own trash, with the path relative to its top.
  std::filesystem::path top = topDirectory(absolute.parent_path());
  std::filesystem::path trash = top / (".Trash-" + std::to_string(::getuid()));
  return moveInto(trash, absolute, std::filesystem::relative(absolute, top).string(), now);
}

}  // namespace halvo::platform
