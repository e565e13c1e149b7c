#include "platform/DurableFile.hpp"
#include "platform/Result.hpp"
#include "platform/Uuid.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <string>
#include <utility>

namespace halvo::platform {

namespace fs = std::filesystem;

namespace {
std::error_code lastError() { return std::error_code(errno, std::generic_category()); }

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // close() can report a late write error; keep it.
  int release() { return ::close(std::exchange(fd_, -1)); }

 private:
  int fd_;
};

bool writeAll(int fd, ByteView bytes) {
  const std::uint8_t* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

std::error_code syncFolder(const fs::path& folder) {
  Fd dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) return lastError();
  if (::fsync(dir.get()) != 0 && errno != EINVAL) return lastError();
  return {};
}

std::string stamp(Clock::WallTime when) {
  const std::time_t t = Clock::WallTime::clock::to_time_t(when);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%dT%H%M%SZ", &tm);
  return buf;
}
}  // namespace

namespace {
// Writes a temporary beside the target and renames it over the target; `sync` makes both
// steps durable first.
platform::Result<void, std::error_code> writeBeside(const fs::path& file, ByteView bytes, unsigned mode, bool sync) {
  // A name of our own beside the target: whatever else sits in the folder (a user's
  // "<name>.tmp" in a mirror folder) is never touched. O_EXCL never follows a link.
  // Every path is made before the rename: once the new content is in place nothing is left
  // that can fail for want of memory, so a throw always leaves the old file.
  const fs::path folder = file.parent_path();
  const fs::path tmp = folder / (".halvo-" + Uuid::random().toString() + ".tmp");
  Fd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode)));
  if (fd.get() < 0) return std::unexpected(lastError());
  auto fail = [&tmp](std::error_code ec) {
    ::unlink(tmp.c_str());
    return std::unexpected(ec);
  };
  if (!writeAll(fd.get(), bytes)) return fail(lastError());
  if (sync && ::fsync(fd.get()) != 0) return fail(lastError());
  if (fd.release() != 0) return fail(lastError());
  if (::rename(tmp.c_str(), file.c_str()) != 0) return fail(lastError());
  // The rename is durable only once the folder's entry is on disk.
  if (sync)
    if (auto ec = syncFolder(folder)) return std::unexpected(ec);
  return {};
}
}  // namespace

platform::Result<void, std::error_code> writeDurably(const fs::path& file, ByteView bytes, unsigned mode) {
  return writeBeside(file, bytes, mode, true);
}

platform::Result<void, std::error_code> replaceFile(const fs::path& file, ByteView bytes, unsigned mode) {
  return writeBeside(file, bytes, mode, false);
}

platform::Result<Bytes, std::error_code> readDescriptor(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::unexpected(lastError());
  if (S_ISDIR(st.st_mode)) return std::unexpected(std::make_error_code(std::errc::is_a_directory));
  Bytes out;
  if (st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
  std::uint8_t buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(lastError());
    }
    if (n == 0) break;
    out.insert(out.end(), buf, buf + n);
  }
  return out;
}

platform::Result<Bytes, std::error_code> readFile(const fs::path& file) {
  Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(lastError());
  return readDescriptor(fd.get());
}

platform::Result<fs::path, std::error_code> moveAside(const fs::path& file, std::string_view marker,
                                                   Clock::WallTime when) {
  const std::string base = file.filename().string() + "." + std::string(marker) + "-" + stamp(when);
  for (int n = 1; n < 10000; ++n) {
    fs::path target = file.parent_path() / (n == 1 ? base : base + "-" + std::to_string(n));
    // RENAME_NOREPLACE: an earlier moved-aside file with this name stays as it is.
    if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
      if (auto ec = syncFolder(file.parent_path())) return std::unexpected(ec);
      return target;
    }
    if (errno == EEXIST) continue;
    if (errno != EINVAL && errno != ENOSYS) return std::unexpected(lastError());
    // A file system without RENAME_NOREPLACE: link() refuses to replace as well.
    if (::link(file.c_str(), target.c_str()) != 0) {
      if (errno == EEXIST) continue;
      return std::unexpected(lastError());
    }
    if (::unlink(file.c_str()) != 0) return std::unexpected(lastError());
    if (auto ec = syncFolder(file.parent_path())) return std::unexpected(ec);
    return target;
  }
  return std::unexpected(std::make_error_code(std::errc::file_exists));
}

}  // namespace halvo::platform
