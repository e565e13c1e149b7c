#pragma once
// A sealed file's content: chunks of 8 MiB, each sealed with a nonce derived from its
// plaintext and bound to its file, place and the end of the file; and writing a sealed
// file into place through a hidden partial file that becomes the destination only when
// every chunk has been verified.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <variant>

#include "drop/crypto/DropKeys.hpp"
#include "platform/WorkerPool.hpp"

namespace halvo {

inline constexpr std::int64_t kDropChunkBytes = 8'388'608;  // plaintext of a full chunk
inline constexpr std::int64_t kDropChunkOverheadBytes = 28;  // nonce + tag
inline constexpr std::int64_t kDropSealedChunkBytes = kDropChunkBytes + kDropChunkOverheadBytes;

// The chunk's plaintext length, or none past the last chunk (an empty file has one of 0).
std::optional<std::int64_t> chunkLength(std::int64_t size, std::int64_t index);
std::int64_t chunkCount(std::int64_t size);

Bytes chunkAssociatedData(ByteView fileId, std::uint64_t index, bool isLast);
Bytes chunkNonce(const DropKeys& keys, std::uint64_t index, bool isLast, ByteView plaintext);
Bytes chunkNonceOfDigest(const DropKeys& keys, std::uint64_t index, bool isLast, ByteView plaintextDigest);
DropCryptoResult<Bytes> sealChunkData(ByteView plaintext, std::int64_t index, std::int64_t size, const DropKeys& keys,
                                      std::optional<bool> isLast = std::nullopt);
DropCryptoResult<Bytes> openChunkData(ByteView sealed, std::int64_t index, std::int64_t size, const DropKeys& keys);
// The same, opening the sealed buffer in place: the plaintext is bytes 12 .. 12 + L of it.
DropCryptoResult<ByteView> openChunkInPlace(Bytes& sealed, std::int64_t index, std::int64_t size, const DropKeys& keys);

// Chunks sealed or opened at once on a worker pool, each in one buffer of C + 28 bytes:
// the window is bounded by this budget of bytes in flight, not by one chunk. Window 1
// (or no pool, or a pool of one worker) is one chunk at a time. Two chunks in flight let a chunk be fetched or
// emitted while the other is opened or sealed on a worker; past two, opening waits on
// the file's writes, which the kernel takes one at a time, and more would only be held.
inline constexpr std::int64_t kDropInFlightBudgetBytes = 17LL * 1024 * 1024;
struct DropWindow {
  platform::WorkerPool* pool = nullptr;
  int chunks = 1;
  int effective() const;  // at least 1, at most the budget's worth
};

// A failure of sealing from or writing to disk: the format's own, a system error of
// the file operations passed on as it is, or the caller's fetch failure.
struct DropFetchError {
  std::string description;
  bool operator==(const DropFetchError&) const = default;
};
using DropFetchResult = platform::Result<std::optional<Bytes>, DropFetchError>;
using DropFileFailure = std::variant<DropCryptoError, std::error_code, DropFetchError>;
std::string describe(const DropFileFailure& failure);
template <class T>
using DropFileResult = platform::Result<T, DropFileFailure>;

struct DropSealer {
  DropKeys keys;
  DropMeta meta;
  Bytes header;

  // Keys and a sealed header in one step.
  static DropCryptoResult<DropSealer> make(DropKeys keys, DropMeta meta, ByteView nonce);

  // Chunk i of the open file; the file's length is checked against meta.size each time.
  DropFileResult<Bytes> sealChunk(std::int64_t index, int fd) const;
  // The same into `out`, which holds exactly the sealed chunk (its length + 28 bytes):
  // the plaintext is read to byte 12 of it and sealed there.
  DropFileResult<void> sealChunkInto(std::int64_t index, int fd, std::span<std::uint8_t> out) const;
  DropFileResult<Bytes> openFileForSealing(const std::filesystem::path& file, std::int64_t index) const;
  // Every chunk of the file, handed to `emit` in index order (a failure of emit stops the
  // run and passes on); chunks in flight on the window's pool.
  using Emit = std::function<DropFileResult<void>(std::int64_t index, Bytes& sealed)>;
  DropFileResult<void> sealFile(const std::filesystem::path& file, const DropWindow& window, const Emit& emit) const;
  // The whole sealed file (its chunks one after another) written into the open, empty
  // `out`: pairs of chunks on the window's pool, each hashed side by side and then read
  // again and sealed a piece at a time, so memory stays within a fixed budget. On a pool,
  // a readable `out` is sealed into through mappings of its pages, side by side; one
  // worker, or a file that cannot be mapped, writes. A source that changes meanwhile
  // (size or times) is refused.
  DropFileResult<void> sealFileTo(const std::filesystem::path& file, int out, const DropWindow& window) const;
};

// What the server says about a stored sealed file; an absent field is not checked.
struct DropRecord {
  std::optional<std::string> dropId;
  std::optional<std::int64_t> size;
  std::optional<std::int64_t> chunkCount;
  std::optional<std::int64_t> chunkBytes;
  bool operator==(const DropRecord&) const = default;
};

// The partial file's name beside a destination: "." + name + ".halvodrop-partial", the
// name's stem shortened (extension kept) when the whole would pass 255 bytes.
std::string dropPartialName(std::string_view destinationName);

struct DropReader {
  DropMeta meta;
  Bytes fileId;
  std::int64_t chunkCount = 0;
  DropKeys keys;

  static DropCryptoResult<DropReader> open(ByteView fileKey, ByteView header, const DropRecord& record);

  using Fetch = std::function<DropFetchResult(std::int64_t index)>;
  using Progress = std::function<void(std::int64_t written, std::int64_t total)>;
  // What to do when the destination exists at the final move: replace it (a caller
  // saving over a named file), or keep it and ask `nextName` for another free name.
  struct Destination {
    std::filesystem::path path;
    bool replace = true;
    std::function<std::optional<std::filesystem::path>(const std::filesystem::path& taken)> nextName;
    bool readOnly = false;  // a file that could run code lands r--r--r--
  };

  // Chunks fetched strictly in order, one fetch outstanding, opened on the window's pool
  // and written in index order; returns where the file landed.
  DropFileResult<std::filesystem::path> write(const Destination& destination, const Fetch& fetch,
                                              const Progress& progress = {}, const DropWindow& window = {}) const;
};

}  // namespace halvo
