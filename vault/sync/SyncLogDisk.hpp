#pragma once
// The file-system calls every durable file of vault sync is built from, behind one
// interface so tests can fail any step; each failure names its step and errno. On top of
// them: a full write, a durable folder flush, a private folder, and the durable
// replacement of a whole file.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/Bytes.hpp"
#include "platform/Result.hpp"

namespace halvo {

struct SyncLogDiskError {
  std::string step;
  std::int32_t code = 0;
  // "<step> failed (errno <code>)".
  std::string description() const;
  bool operator==(const SyncLogDiskError&) const = default;
};

template <class T = void>
using SyncDiskResult = platform::Result<T, SyncLogDiskError>;

// Raw calls; a negative return is -errno.
class SyncLogDisk {
 public:
  virtual ~SyncLogDisk() = default;
  // O_WRONLY | O_CREAT | O_EXCL, 0600.
  virtual int createExclusive(const std::filesystem::path& path) = 0;
  virtual int openRead(const std::filesystem::path& path) = 0;
  virtual int openFolder(const std::filesystem::path& path) = 0;
  virtual std::int64_t write(int fd, const std::uint8_t* bytes, std::size_t count) = 0;
  virtual std::int64_t read(int fd, std::uint8_t* into, std::size_t count) = 0;
  // A durable flush (fsync; the macOS full flush has no other form here).
  virtual int sync(int fd) = 0;
  virtual int close(int fd) = 0;
  virtual int rename(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
  virtual int unlink(const std::filesystem::path& path) = 0;
  virtual int makeFolder(const std::filesystem::path& path) = 0;  // 0700, parents too
  virtual int removeTree(const std::filesystem::path& path) = 0;  // a missing path is fine
  virtual bool exists(const std::filesystem::path& path) = 0;
  virtual std::vector<std::string> list(const std::filesystem::path& folder) = 0;
};

class PosixSyncLogDisk final : public SyncLogDisk {
 public:
  int createExclusive(const std::filesystem::path& path) override;
  int openRead(const std::filesystem::path& path) override;
  int openFolder(const std::filesystem::path& path) override;
  std::int64_t write(int fd, const std::uint8_t* bytes, std::size_t count) override;
  std::int64_t read(int fd, std::uint8_t* into, std::size_t count) override;
  int sync(int fd) override;
  int close(int fd) override;
  int rename(const std::filesystem::path& from, const std::filesystem::path& to) override;
  int unlink(const std::filesystem::path& path) override;
  int makeFolder(const std::filesystem::path& path) override;
  int removeTree(const std::filesystem::path& path) override;
  bool exists(const std::filesystem::path& path) override;
  std::vector<std::string> list(const std::filesystem::path& folder) override;
};

SyncDiskResult<> syncDescriptor(SyncLogDisk& disk, int fd);   // "fsync"
SyncDiskResult<> closeDescriptor(SyncLogDisk& disk, int fd);  // "close"
SyncDiskResult<> fullSyncFolder(SyncLogDisk& disk, const std::filesystem::path& folder);  // "open folder", "fsync folder"
SyncDiskResult<> syncFolderCreate(SyncLogDisk& disk, const std::filesystem::path& folder);  // "create folder"
// Short writes go on, EINTR repeats, a write of 0 bytes fails with EIO.
SyncDiskResult<> writeAllBytes(SyncLogDisk& disk, platform::ByteView bytes, int fd);  // "write"
SyncDiskResult<> renameFile(SyncLogDisk& disk, const std::filesystem::path& from, const std::filesystem::path& to);
SyncDiskResult<> removeFolderItem(SyncLogDisk& disk, const std::filesystem::path& path);  // "remove folder"
// ".<name>.<UUID>.tmp" beside the target, written, flushed, closed, renamed over it, and
// the folder flushed.
SyncDiskResult<> writeFileAtomically(SyncLogDisk& disk, platform::ByteView bytes, const std::filesystem::path& target);
// The whole file, or none when it cannot be read.
std::optional<platform::Bytes> readWholeFile(SyncLogDisk& disk, const std::filesystem::path& path);

}  // namespace halvo
