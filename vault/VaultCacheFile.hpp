#pragma once
// The vault's cache file: "halvo-codes-cache\n", the SHA-256 of the body, then the body
// as sorted compact JSON. Encoding and parsing, and the file operations on the codes
// folder (read, atomic write, listing, setting aside, removing).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/Bytes.hpp"
#include "platform/Clock.hpp"
#include "platform/Paths.hpp"
#include "vault/VaultCacheContents.hpp"
#include "platform/Result.hpp"

namespace halvo {

struct VaultCacheWriteError {
  std::string step;
  std::int32_t code = 0;
  // step + " failed (errno " + code + ": " + the system's text + ")".
  std::string description() const;
  bool operator==(const VaultCacheWriteError&) const = default;
};

// The codes folder: "Codes" inside the program's application support folder.
std::filesystem::path codesFolder(const platform::Paths& paths);

class VaultCacheFile {
 public:
  // The system calls a write goes through, replaceable so tests can make one fail.
  struct Syscalls {
    std::function<int(const char*, int, unsigned)> open;
    std::function<long(int, const void*, std::size_t)> write;
    std::function<int(int)> fsync;
    std::function<int(int)> close;
    std::function<int(const char*, const char*)> rename;
    std::function<int(const char*)> unlink;
    static Syscalls system();
  };

  explicit VaultCacheFile(std::filesystem::path folder, Syscalls calls = Syscalls::system());

  static const platform::Bytes& magic();
  // Fails only when the contents cannot be written as JSON (texts that are not UTF-8).
  enum class EncodeError { textNotUtf8 };
  static platform::Result<platform::Bytes, EncodeError> encode(const VaultCacheContents& contents);
  // Never fails: every problem is one of the read's cases.
  static VaultCacheRead parse(platform::ByteView bytes);

  const std::filesystem::path& folder() const { return folder_; }
  static std::string fileName(platform::ByteView vaultId);
  std::filesystem::path path(platform::ByteView vaultId) const { return folder_ / fileName(vaultId); }

  VaultCacheRead read(platform::ByteView vaultId) const;
  // Atomic: a temporary file in the folder, written, flushed and renamed over the file,
  // then the folder flushed so the rename itself survives a crash.
  platform::Result<void, VaultCacheWriteError> write(const VaultCacheContents& contents) const;
  // Removes the temporaries a write left when the process died before its rename; the
  // number removed. Only for the one thread that writes this folder, between writes.
  int removeStaleTemporaries() const;
  std::vector<platform::Bytes> storedVaultIds() const;
  // Moves the vault's file aside under "cache-<hex>.unreadable-<stamp>[-n].bin"; the name.
  platform::Result<std::string, VaultCacheWriteError> setAside(platform::ByteView vaultId,
                                                            platform::Clock::WallTime at) const;
  // Success also when there was no file.
  platform::Result<void, VaultCacheWriteError> remove(platform::ByteView vaultId) const;

 private:
  std::filesystem::path folder_;
  Syscalls calls_;
};

namespace detail {
// The reader takes a fast path over bodies as this program writes them; tests switch it
// off to compare it with the general reader.
void setCacheFastPath(bool enabled);
}  // namespace detail

}  // namespace halvo
