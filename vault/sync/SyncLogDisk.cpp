/*
 * Does the log's file work in two layers. The lower one wraps POSIX calls and reports a failure as
 * a negated errno where it returns a number; the upper one turns that into an error naming the
 * step. A whole file is written through a temporary name, fsync, rename and a folder fsync, and
 * read back in chunks until the end.
 */
#include "vault/sync/SyncLogDisk.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/Uuid.hpp"

namespace halvo {

namespace fs = std::filesystem;

std::string SyncLogDiskError::description() const { return step + " failed (errno " + std::to_string(code) + ")"; }

namespace {
// Has to run straight after the failed call, before another one can change errno.
int negErrno() { return -errno; }
std::unexpected<SyncLogDiskError> fail(const char* step, int negative) {
  return std::unexpected(SyncLogDiskError{step, -negative});
}
}  // namespace

// O_EXCL turns a path that already exists into an EEXIST failure, so an existing file is not
// opened or truncated here.
int PosixSyncLogDisk::createExclusive(const fs::path& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  return fd < 0 ? negErrno() : fd;
}
int PosixSyncLogDisk::openRead(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  return fd < 0 ? negErrno() : fd;
}
int PosixSyncLogDisk::openFolder(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  return fd < 0 ? negErrno() : fd;
}
std::int64_t PosixSyncLogDisk::write(int fd, const std::uint8_t* bytes, std::size_t count) {
  auto n = ::write(fd, bytes, count);
  return n < 0 ? negErrno() : n;
}
std::int64_t PosixSyncLogDisk::read(int fd, std::uint8_t* into, std::size_t count) {
  auto n = ::read(fd, into, count);
  return n < 0 ? negErrno() : n;
}
int PosixSyncLogDisk::sync(int fd) { return ::fsync(fd) == 0 ? 0 : negErrno(); }
int PosixSyncLogDisk::close(int fd) { return ::close(fd) == 0 ? 0 : negErrno(); }
int PosixSyncLogDisk::rename(const fs::path& from, const fs::path& to) {
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : negErrno();
}
int PosixSyncLogDisk::unlink(const fs::path& path) { return ::unlink(path.c_str()) == 0 ? 0 : negErrno(); }
int PosixSyncLogDisk::makeFolder(const fs::path& path) {
  // Parents first, each 0700.
  fs::path built;
  // a/b/c is made as a, a/b, a/b/c. EEXIST passes over a folder already there, which keeps the
  // mode it has.
  for (const auto& part : path) {
    built /= part;
    if (::mkdir(built.c_str(), 0700) != 0 && errno != EEXIST) return negErrno();
  }
  return 0;
}
int PosixSyncLogDisk::removeTree(const fs::path& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
  return ec ? -ec.value() : 0;
}
// lstat does not follow links, so a dangling symlink counts as existing. A lookup that fails for
// another reason reads as absent.
bool PosixSyncLogDisk::exists(const fs::path& path) {
  struct stat st{};
  return ::lstat(path.c_str(), &st) == 0;
}
// An error ends the listing without a report, so a folder that cannot be opened gives an empty
// list. Names come in no set order.
std::vector<std::string> PosixSyncLogDisk::list(const fs::path& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    out.push_back(it->path().filename().string());
  return out;
}

SyncDiskResult<> syncDescriptor(SyncLogDisk& disk, int fd) {
  if (int r = disk.sync(fd); r != 0) return fail("fsync", r);
  return {};
}
SyncDiskResult<> closeDescriptor(SyncLogDisk& disk, int fd) {
  if (int r = disk.close(fd); r != 0) return fail("close", r);
  return {};
}
SyncDiskResult<> fullSyncFolder(SyncLogDisk& disk, const fs::path& folder) {
  int fd = disk.openFolder(folder);
  if (fd < 0) return fail("open folder", fd);
  int r = disk.sync(fd);
  (void)disk.close(fd);
  if (r != 0) return fail("fsync folder", r);
  return {};
}
SyncDiskResult<> syncFolderCreate(SyncLogDisk& disk, const fs::path& folder) {
  if (int r = disk.makeFolder(folder); r != 0) return fail("create folder", r);
  return {};
}
SyncDiskResult<> writeAllBytes(SyncLogDisk& disk, platform::ByteView bytes, int fd) {
  if (fd < 0) return std::unexpected(SyncLogDiskError{"write", EBADF});
  std::size_t done = 0;
  // A write may take less than asked: of 10 bytes with 6 taken, the next call starts at offset 6
  // for the other 4. Empty input writes nothing and succeeds.
  while (done < bytes.size()) {
    std::int64_t n = disk.write(fd, bytes.data() + done, bytes.size() - done);
    if (n == -EINTR) continue;
    if (n < 0) return fail("write", static_cast<int>(n));
    if (n == 0) return std::unexpected(SyncLogDiskError{"write", EIO});  // would loop for ever
    done += static_cast<std::size_t>(n);
  }
  return {};
}
SyncDiskResult<> renameFile(SyncLogDisk& disk, const fs::path& from, const fs::path& to) {
  if (int r = disk.rename(from, to); r != 0) return fail("rename", r);
  return {};
}
SyncDiskResult<> removeFolderItem(SyncLogDisk& disk, const fs::path& path) {
  if (int r = disk.removeTree(path); r != 0 && r != -ENOENT) return fail("remove folder", r);
  return {};
}

SyncDiskResult<> writeFileAtomically(SyncLogDisk& disk, platform::ByteView bytes, const fs::path& target) {
  // g++ 12 at -O3 takes "text" + a fresh string for overlapping copies (a false -Wrestrict).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
  fs::path temp = target.parent_path() / ("." + target.filename().string() + "." + platform::Uuid::random().toString() + ".tmp");
#pragma GCC diagnostic pop
  // The temporary file sits in the target's own folder, so the rename stays on one file system and
  // swaps the name in one step: a reader finds the old bytes or all the new ones.
  int fd = disk.createExclusive(temp);
  if (fd < 0) return fail("create", fd);
  auto written = writeAllBytes(disk, bytes, fd);
  // Synced before the rename; otherwise a power loss could leave the target's name on data not yet
  // written.
  if (written) written = syncDescriptor(disk, fd);
  if (!written) {
    (void)disk.close(fd);
    (void)disk.unlink(temp);
    return written;
  }
  if (auto closed = closeDescriptor(disk, fd); !closed) return closed;
  if (auto renamed = renameFile(disk, temp, target); !renamed) {
    (void)disk.unlink(temp);
    return renamed;
  }
  // Syncing the folder is what makes the rename itself last. A failure here is returned although
  // the target already has the new content.
  return fullSyncFolder(disk, target.parent_path());
}

// No value means the file could not be opened or read to its end, and a partial read is discarded.
// An empty file gives empty Bytes, so the two stay distinct.
std::optional<platform::Bytes> readWholeFile(SyncLogDisk& disk, const fs::path& path) {
  int fd = disk.openRead(path);
  if (fd < 0) return std::nullopt;
  platform::Bytes out;
  std::uint8_t chunk[65536];
  for (;;) {
    std::int64_t n = disk.read(fd, chunk, sizeof chunk);
    if (n == -EINTR) continue;
    if (n < 0) {
      (void)disk.close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    out.insert(out.end(), chunk, chunk + n);
  }
  (void)disk.close(fd);
  return out;
}

}  // namespace halvo
