// The cache file on disk: reading, atomic writes, listing, setting aside and removing.
#include <fcntl.h>
#include <stdio.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <exception>
#include <memory>
#include <system_error>
#include <utility>

#include "platform/BytesOrder.hpp"
#include "platform/ScopeExit.hpp"
#include "platform/Uuid.hpp"
#include "vault/VaultCacheFile.hpp"
#include "platform/Result.hpp"

namespace halvo {

namespace fs = std::filesystem;
using platform::Bytes;
using platform::ByteView;

std::string VaultCacheWriteError::description() const {
  return step + " failed (errno " + std::to_string(code) + ": " + std::strerror(code) + ")";
}

fs::path codesFolder(const platform::Paths& paths) { return paths.applicationSupport() / "Codes"; }

VaultCacheFile::Syscalls VaultCacheFile::Syscalls::system() {
  Syscalls s;
  s.open = [](const char* path, int flags, unsigned mode) { return ::open(path, flags, static_cast<mode_t>(mode)); };
  s.write = [](int fd, const void* data, std::size_t size) { return static_cast<long>(::write(fd, data, size)); };
  s.fsync = [](int fd) { return ::fsync(fd); };
  s.close = [](int fd) { return ::close(fd); };
  s.rename = [](const char* from, const char* to) { return ::rename(from, to); };
  s.unlink = [](const char* path) { return ::unlink(path); };
  return s;
}

VaultCacheFile::VaultCacheFile(fs::path folder, Syscalls calls) : folder_(std::move(folder)), calls_(std::move(calls)) {}

std::string VaultCacheFile::fileName(ByteView vaultId) { return "cache-" + platform::toHex(vaultId) + ".bin"; }

namespace {

// The whole file, read straight into one buffer that is not zeroed by the program first.
// The file is megabytes and the reader looks at it once. The buffer is mapped with its
// pages made at once: a buffer from the allocator at that size is fresh pages every time,
// each taken by a fault of its own as the read reaches it.
class FileBytes {
 public:
  FileBytes() = default;
  FileBytes(FileBytes&& o) noexcept : data_(std::exchange(o.data_, nullptr)), capacity_(o.capacity_), size(o.size) {}
  FileBytes& operator=(FileBytes&&) = delete;
  ~FileBytes() { release(); }

  // False when no memory was to be had.
  bool reserve(std::size_t capacity) {
    void* mapped = ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return false;
    // In pages of 2 MiB where the system has them, all made before the read: a large
    // vault's file then costs a few faults, not one per 4 KiB. Both are hints.
    ::madvise(mapped, capacity, MADV_HUGEPAGE);
    ::madvise(mapped, capacity, MADV_POPULATE_WRITE);
    auto* bigger = static_cast<std::uint8_t*>(mapped);
    if (size > 0) std::memcpy(bigger, data_, size);
    release();
    data_ = bigger;
    capacity_ = capacity;
    return true;
  }
  std::uint8_t* data() const { return data_; }
  std::size_t capacity() const { return capacity_; }

 private:
  void release() {
    if (data_) ::munmap(data_, capacity_);
    data_ = nullptr;
  }
  std::uint8_t* data_ = nullptr;
  std::size_t capacity_ = 0;

 public:
  std::size_t size = 0;
};

platform::Result<FileBytes, std::error_code> readWhole(const fs::path& file) {
  auto fail = [] { return std::unexpected(std::error_code(errno, std::generic_category())); };
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail();
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail();
  if (S_ISDIR(st.st_mode)) return std::unexpected(std::make_error_code(std::errc::is_a_directory));
  // One byte beyond the size, so that reaching the end needs no second buffer.
  std::size_t capacity = st.st_size > 0 ? static_cast<std::size_t>(st.st_size) + 1 : 65536;
  FileBytes out;
  if (!out.reserve(capacity)) return std::unexpected(std::make_error_code(std::errc::not_enough_memory));
  for (;;) {
    if (out.size == out.capacity()) {  // the file grew since fstat
      if (!out.reserve(out.capacity() * 2)) return std::unexpected(std::make_error_code(std::errc::not_enough_memory));
    }
    const ssize_t n = ::read(fd, out.data() + out.size, out.capacity() - out.size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail();
    }
    if (n == 0) return out;
    out.size += static_cast<std::size_t>(n);
  }
}

}  // namespace

VaultCacheRead VaultCacheFile::read(ByteView vaultId) const {
  fs::path file = path(vaultId);
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(file, ec))) return VaultCacheRead::missing();
  auto bytes = readWhole(file);
  if (!bytes) {
    // The error's domain and code; here the domain is always the system's errno.
    return VaultCacheRead::unreadable("could not read the file (errno " + std::to_string(bytes.error().value()) + ")");
  }
  return parse(ByteView(bytes->data(), bytes->size));
}

platform::Result<void, VaultCacheWriteError> VaultCacheFile::write(const VaultCacheContents& contents) const {
  auto fail = [](const char* step, int code) { return std::unexpected(VaultCacheWriteError{step, code}); };
  auto bytes = encode(contents);
  if (!bytes) return fail("encode", EINVAL);

  // Every folder made here is private (0700), the missing parents included.
  std::vector<fs::path> missing;
  std::error_code ec;
  for (fs::path p = folder_; !p.empty() && !fs::exists(p, ec); p = p.parent_path()) {
    missing.push_back(p);
    if (p == p.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) return fail("create folder", errno);
  }
  if (!fs::is_directory(folder_, ec)) return fail("create folder", ENOTDIR);

  const std::string name = fileName(contents.vaultId);
  const fs::path final = folder_ / name;
  const fs::path temp = folder_ / ("." + name + "." + platform::Uuid::random().toString() + ".tmp");

  int fd = calls_.open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return fail("create", errno);

  auto abandon = [&](const char* step, int code, bool closeFirst) {
    if (closeFirst) calls_.close(fd);
    calls_.unlink(temp.c_str());
    return std::unexpected(VaultCacheWriteError{step, code});
  };
  // A step that throws (memory running out) leaves neither the descriptor nor the temporary.
  bool closed = false;
  bool renamed = false;
  const int unwinding = std::uncaught_exceptions();
  platform::ScopeExit tidy([&] {
    if (renamed || std::uncaught_exceptions() <= unwinding) return;
    if (!closed) calls_.close(fd);
    calls_.unlink(temp.c_str());
  });
  std::size_t done = 0;
  while (done < bytes->size()) {
    long n = calls_.write(fd, bytes->data() + done, bytes->size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return abandon("write", errno, true);
    }
    if (n == 0) return abandon("write", EIO, true);
    done += static_cast<std::size_t>(n);
  }
  if (calls_.fsync(fd) != 0) return abandon("fsync", errno, true);
  closed = true;
  if (calls_.close(fd) != 0) return abandon("close", errno, false);
  if (calls_.rename(temp.c_str(), final.c_str()) != 0) return abandon("rename", errno, false);
  renamed = true;
  // The rename is durable only once the folder's entry is on disk; until then the write
  // is not reported as done.
  const int dir = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return fail("fsync", errno);
  const int synced = ::fsync(dir) == 0 || errno == EINVAL ? 0 : errno;
  ::close(dir);
  if (synced != 0) return fail("fsync", synced);
  return {};
}

int VaultCacheFile::removeStaleTemporaries() const {
  // "." + "cache-<hex>.bin" + "." + a UUID + ".tmp": the names write() makes, no others.
  constexpr std::size_t uuidLength = 36;
  int removed = 0;
  std::error_code ec;
  fs::directory_iterator it(folder_, ec);
  if (ec) return 0;
  for (const auto& entry : it) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with(".cache-") || !name.ends_with(".tmp")) continue;
    const std::string_view stem = std::string_view(name).substr(1, name.size() - 1 - 4);
    if (stem.size() < uuidLength + 1 || stem[stem.size() - uuidLength - 1] != '.') continue;
    if (!stem.substr(0, stem.size() - uuidLength - 1).ends_with(".bin")) continue;
    if (!entry.is_regular_file(ec) || entry.is_symlink(ec)) continue;
    if (calls_.unlink(entry.path().c_str()) == 0) ++removed;
  }
  return removed;
}

std::vector<Bytes> VaultCacheFile::storedVaultIds() const {
  std::vector<Bytes> ids;
  std::error_code ec;
  fs::directory_iterator it(folder_, ec);
  if (ec) return ids;
  for (const auto& entry : it) {
    std::string name = entry.path().filename().string();
    if (!name.starts_with("cache-") || !name.ends_with(".bin") || name.size() < 10) continue;
    auto id = platform::fromHex(std::string_view(name).substr(6, name.size() - 10));
    if (id) ids.push_back(std::move(*id));
  }
  std::sort(ids.begin(), ids.end(), platform::BytesLess{});
  return ids;
}

platform::Result<std::string, VaultCacheWriteError> VaultCacheFile::setAside(ByteView vaultId,
                                                                          platform::Clock::WallTime at) const {
  std::time_t seconds = std::chrono::system_clock::to_time_t(at);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &utc);
  const std::string base = "cache-" + platform::toHex(vaultId) + ".unreadable-" + stamp;
  const fs::path from = path(vaultId);
  for (int n = 1;; ++n) {
    // g++ 12 at -O3 takes "text" + a fresh string for overlapping copies (a false -Wrestrict).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
    std::string name = base + (n == 1 ? std::string() : "-" + std::to_string(n)) + ".bin";
#pragma GCC diagnostic pop
    fs::path to = folder_ / name;
    // Never over an earlier set-aside file, even one made between the check and the move.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return name;
    if (errno != EEXIST) return std::unexpected(VaultCacheWriteError{"set aside", errno});
  }
}

platform::Result<void, VaultCacheWriteError> VaultCacheFile::remove(ByteView vaultId) const {
  if (calls_.unlink(path(vaultId).c_str()) != 0 && errno != ENOENT) {
    return std::unexpected(VaultCacheWriteError{"remove", errno});
  }
  return {};
}

}  // namespace halvo
