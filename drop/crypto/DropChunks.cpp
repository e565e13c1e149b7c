#include "drop/crypto/DropChunks.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <deque>
#include <future>
#include <memory>
#include <mutex>

#include "platform/crypto/Aead.hpp"
#include "platform/crypto/Hash.hpp"
#include "vault/VaultBytes.hpp"

namespace halvo {

namespace {

using Case = DropCryptoError::Case;
using platform::Aead;
using platform::AeadAlgorithm;

std::string chunkOf(std::int64_t index, std::int64_t count) {
  return "chunk " + std::to_string(index) + " of " + std::to_string(count);
}

std::unexpected<DropFileFailure> systemFailure(int error) {
  return std::unexpected(DropFileFailure(std::error_code(error, std::generic_category())));
}

std::unexpected<DropFileFailure> crypto(DropCryptoError error) { return std::unexpected(DropFileFailure(std::move(error))); }

bool fullWriteAt(int fd, const std::uint8_t* data, std::size_t size, off_t at) {
  while (size > 0) {
    ssize_t wrote = ::pwrite(fd, data, size, at);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (wrote == 0) {
      errno = EIO;
      return false;
    }
    data += wrote;
    at += wrote;
    size -= static_cast<std::size_t>(wrote);
  }
  return true;
}

// Cuts a UTF-8 text to at most `bytes` bytes without splitting a character.
std::string_view cutUtf8(std::string_view text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  std::size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

}  // namespace

namespace {
DropFileResult<void> sealChunkInPlace(const DropSealer& sealer, std::int64_t index, int fd, Bytes& buffer);
}  // namespace

std::int64_t chunkCount(std::int64_t size) {
  if (size <= 0) return 1;
  return (size + kDropChunkBytes - 1) / kDropChunkBytes;
}

std::optional<std::int64_t> chunkLength(std::int64_t size, std::int64_t index) {
  std::int64_t count = chunkCount(size);
  if (index < 0 || index >= count) return std::nullopt;
  if (index < count - 1) return kDropChunkBytes;
  return size - kDropChunkBytes * (count - 1);
}

Bytes chunkAssociatedData(ByteView fileId, std::uint64_t index, bool isLast) {
  Bytes aad = lengthPrefixedUTF8("halvo-drop/v1/chunk");
  aad.push_back(kDropFormatVersion);
  appendLengthPrefixed(aad, fileId);
  appendBigEndian64(aad, index);
  aad.push_back(isLast ? 1 : 0);
  return aad;
}

Bytes chunkNonce(const DropKeys& keys, std::uint64_t index, bool isLast, ByteView plaintext) {
  return chunkNonceOfDigest(keys, index, isLast, platform::sha256(plaintext));
}

Bytes chunkNonceOfDigest(const DropKeys& keys, std::uint64_t index, bool isLast, ByteView digest) {
  Bytes message = lengthPrefixedUTF8("halvo-drop/v1/nonce");
  appendBigEndian64(message, index);
  message.push_back(isLast ? 1 : 0);
  message.insert(message.end(), digest.begin(), digest.end());
  Bytes mac = platform::hmacSha256(keys.nonceKey, message);
  mac.resize(kDropNonceBytes);
  return mac;
}

DropCryptoResult<Bytes> sealChunkData(ByteView plaintext, std::int64_t index, std::int64_t size, const DropKeys& keys,
                                      std::optional<bool> isLast) {
  std::int64_t count = chunkCount(size);
  auto length = chunkLength(size, index);
  if (!length) return dropFailure(Case::truncated, chunkOf(index, count));
  if (static_cast<std::int64_t>(plaintext.size()) != *length)
    return dropFailure(Case::recordMismatch, "chunk " + std::to_string(index) + " of " + std::to_string(plaintext.size()) +
                                                 " bytes, expected " + std::to_string(*length));
  bool last = isLast.value_or(index == count - 1);
  Bytes sealed;
  sealed.reserve(plaintext.size() + kDropChunkOverheadBytes);
  sealed = chunkNonce(keys, static_cast<std::uint64_t>(index), last, plaintext);
  sealed.resize(kDropNonceBytes + plaintext.size() + kDropTagBytes);
  std::span<std::uint8_t> out(sealed);
  auto done = Aead::sealInto(AeadAlgorithm::aes256Gcm, keys.chunkKey, out.first(kDropNonceBytes), plaintext,
                             chunkAssociatedData(keys.fileId, static_cast<std::uint64_t>(index), last),
                             out.subspan(kDropNonceBytes, plaintext.size()),
                             out.subspan(kDropNonceBytes + plaintext.size()));
  if (!done) return dropFailure(Case::file, "seal failed (" + std::string(platform::toString(done.error())) + ")");
  return sealed;
}

DropCryptoResult<Bytes> openChunkData(ByteView sealed, std::int64_t index, std::int64_t size, const DropKeys& keys) {
  std::int64_t count = chunkCount(size);
  auto length = chunkLength(size, index);
  if (!length) return dropFailure(Case::truncated, chunkOf(index, count));
  std::int64_t expected = *length + kDropChunkOverheadBytes;
  auto got = static_cast<std::int64_t>(sealed.size());
  if (got != expected) {
    std::string text = chunkOf(index, count) + " is " + std::to_string(got) + " bytes, expected " + std::to_string(expected);
    return dropFailure(got < expected ? Case::truncated : Case::chunkTampered, std::move(text));
  }
  Bytes plaintext(static_cast<std::size_t>(*length));
  auto opened = Aead::openInto(AeadAlgorithm::aes256Gcm, keys.chunkKey, sealed.first(kDropNonceBytes),
                               sealed.subspan(kDropNonceBytes, plaintext.size()), sealed.last(kDropTagBytes),
                               chunkAssociatedData(keys.fileId, static_cast<std::uint64_t>(index), index == count - 1),
                               plaintext);
  if (!opened) return dropFailure(Case::chunkTampered, chunkOf(index, count) + " failed its check");
  return plaintext;
}

DropCryptoResult<ByteView> openChunkInPlace(Bytes& sealed, std::int64_t index, std::int64_t size, const DropKeys& keys) {
  std::int64_t count = chunkCount(size);
  auto length = chunkLength(size, index);
  if (!length) return dropFailure(Case::truncated, chunkOf(index, count));
  std::int64_t expected = *length + kDropChunkOverheadBytes;
  auto got = static_cast<std::int64_t>(sealed.size());
  if (got != expected) {
    std::string text = chunkOf(index, count) + " is " + std::to_string(got) + " bytes, expected " + std::to_string(expected);
    return dropFailure(got < expected ? Case::truncated : Case::chunkTampered, std::move(text));
  }
  std::span<std::uint8_t> all(sealed);
  std::span<std::uint8_t> body = all.subspan(kDropNonceBytes, static_cast<std::size_t>(*length));
  auto opened = Aead::openInto(AeadAlgorithm::aes256Gcm, keys.chunkKey, all.first(kDropNonceBytes), body,
                               all.last(kDropTagBytes),
                               chunkAssociatedData(keys.fileId, static_cast<std::uint64_t>(index), index == count - 1), body);
  if (!opened) return dropFailure(Case::chunkTampered, chunkOf(index, count) + " failed its check");
  return ByteView(body.data(), body.size());
}

int DropWindow::effective() const {
  // One worker gains nothing from a hand-over: its chunk in flight would only be held.
  if (!pool || chunks <= 1 || pool->threadCount() <= 1) return 1;
  auto most = static_cast<int>(kDropInFlightBudgetBytes / kDropSealedChunkBytes);
  return std::max(1, std::min(chunks, most));
}

std::string describe(const DropFileFailure& failure) {
  if (auto* crypto = std::get_if<DropCryptoError>(&failure)) return crypto->description();
  if (auto* system = std::get_if<std::error_code>(&failure)) return system->message();
  return std::get<DropFetchError>(failure).description;
}

DropCryptoResult<DropSealer> DropSealer::make(DropKeys keys, DropMeta meta, ByteView nonce) {
  auto header = sealHeader(meta, keys, nonce);
  if (!header) return std::unexpected(header.error());
  return DropSealer{std::move(keys), std::move(meta), std::move(*header)};
}

DropFileResult<Bytes> DropSealer::sealChunk(std::int64_t index, int fd) const {
  Bytes sealed;
  if (auto done = sealChunkInPlace(*this, index, fd, sealed); !done) return std::unexpected(done.error());
  return sealed;
}

DropFileResult<Bytes> DropSealer::openFileForSealing(const std::filesystem::path& file, std::int64_t index) const {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return crypto(DropCryptoError::make(Case::file, "could not open the file to send (" + std::to_string(errno) + ")"));
  auto sealed = sealChunk(index, fd);
  ::close(fd);
  return sealed;
}

namespace {

// Chunk i of the open file read into one buffer at the nonce's end and sealed there.
DropFileResult<void> sealChunkInPlace(const DropSealer& sealer, std::int64_t index, int fd, Bytes& buffer) {
  std::int64_t count = chunkCount(sealer.meta.size);
  auto length = chunkLength(sealer.meta.size, index);
  if (!length) return crypto(DropCryptoError::make(Case::truncated, chunkOf(index, count)));
  buffer.resize(static_cast<std::size_t>(*length + kDropChunkOverheadBytes));
  return sealer.sealChunkInto(index, fd, buffer);
}

}  // namespace

DropFileResult<void> DropSealer::sealChunkInto(std::int64_t index, int fd, std::span<std::uint8_t> all) const {
  const DropSealer& sealer = *this;
  std::int64_t count = chunkCount(sealer.meta.size);
  auto length = chunkLength(sealer.meta.size, index);
  if (!length) return crypto(DropCryptoError::make(Case::truncated, chunkOf(index, count)));
  struct stat info{};
  if (::fstat(fd, &info) != 0) return systemFailure(errno);
  if (info.st_size != sealer.meta.size)
    return crypto(DropCryptoError::make(Case::recordMismatch, "the file is " + std::to_string(info.st_size) + " bytes now, " +
                                                                  std::to_string(sealer.meta.size) + " when the send began"));
  if (static_cast<std::int64_t>(all.size()) != *length + kDropChunkOverheadBytes)
    return crypto(DropCryptoError::make(Case::recordMismatch, "room for " + std::to_string(all.size()) + " bytes, chunk " +
                                                                  std::to_string(index) + " needs " +
                                                                  std::to_string(*length + kDropChunkOverheadBytes)));
  std::span<std::uint8_t> body = all.subspan(kDropNonceBytes, static_cast<std::size_t>(*length));
  std::size_t read = 0;
  off_t at = static_cast<off_t>(index * kDropChunkBytes);
  while (read < body.size()) {
    ssize_t got = ::pread(fd, body.data() + read, body.size() - read, at + static_cast<off_t>(read));
    if (got < 0) {
      if (errno == EINTR) continue;
      return systemFailure(errno);
    }
    if (got == 0) break;
    read += static_cast<std::size_t>(got);
  }
  if (read != body.size())
    return crypto(DropCryptoError::make(Case::recordMismatch, "read " + std::to_string(read) + " of chunk " +
                                                                  std::to_string(index) + "'s " + std::to_string(*length) +
                                                                  " bytes"));
  bool last = index == count - 1;
  Bytes nonce = chunkNonce(sealer.keys, static_cast<std::uint64_t>(index), last, body);
  std::copy(nonce.begin(), nonce.end(), all.begin());
  auto done = Aead::sealInto(AeadAlgorithm::aes256Gcm, sealer.keys.chunkKey, nonce, body,
                             chunkAssociatedData(sealer.keys.fileId, static_cast<std::uint64_t>(index), last), body,
                             all.last(kDropTagBytes));
  if (!done) return crypto(DropCryptoError::make(Case::file, "seal failed (" + std::string(platform::toString(done.error())) + ")"));
  return {};
}

namespace {

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

}  // namespace


namespace {

// A chunk is read and sealed a piece at a time: the piece stays in the core's nearest
// caches between the read, the cipher and the write, and a chunk in flight holds no more.
constexpr std::size_t kSealPieceBytes = 128 * 1024;
// What all chunk pairs in flight hold at once, whatever the number of cores: past their
// pieces, the room keeps chunks' first bytes between the hash and the seal, so those are
// read from the file once. With the process's own few MB it stays within 16 MB.
constexpr std::size_t kSealStreamBudgetBytes = 7 * 1024 * 1024;
constexpr int kSealPairsInFlightMost = 16;
// The kernel copies out of the page cache several times slower into a buffer that starts
// at another offset within its page than the file's bytes do.
constexpr std::size_t kSealBufferAlignBytes = 4096;

// Reads `size` bytes at `at`; how many came before the end of the file or an error.
DropFileResult<std::size_t> readAt(int fd, std::uint8_t* data, std::size_t size, off_t at) {
  std::size_t read = 0;
  while (read < size) {
    ssize_t got = ::pread(fd, data + read, size - read, at + static_cast<off_t>(read));
    if (got < 0) {
      if (errno == EINTR) continue;
      return systemFailure(errno);
    }
    if (got == 0) break;
    read += static_cast<std::size_t>(got);
  }
  return read;
}

// A chunk's body is sealed in the sealed file's own pages this much at a time, mapped
// only meanwhile: a write into a file takes its lock, so writes from many workers go one
// at a time, while pages mapped from many workers fill side by side. What the workers
// hold mapped at once counts in the resident size.
constexpr std::size_t kSealMapBytes = 2 * 1024 * 1024;

// The sealed file's writes, one at a time. The kernel takes the file's lock for each
// write anyway, and workers queued on it there spin on a core; here they sleep.
// `mapped`: bodies are sealed through mappings of the file instead.
struct SerialWriter {
  int fd;
  bool mapped = false;
  std::mutex lock;
  // 0, or the write's errno (taken before the lock is let go).
  int writeAt(const std::uint8_t* data, std::size_t size, off_t at) {
    std::lock_guard hold(lock);
    return fullWriteAt(fd, data, size, at) ? 0 : errno;
  }
};

// Chunks `first` and `first` + 1 (when there is one) of the open source sealed to their
// places in `out` in two passes through `room` (two pieces and what is held): both
// plaintexts hashed side by side for their nonces, then each sealed piece by piece, read
// again only past what the room held.
DropFileResult<void> sealPairTo(const DropSealer& sealer, std::int64_t first, int source, SerialWriter& out,
                                std::span<std::uint8_t> room) {
  std::int64_t count = chunkCount(sealer.meta.size);
  int chunks = first + 1 < count ? 2 : 1;
  std::int64_t lengths[2] = {*chunkLength(sealer.meta.size, first), chunks == 2 ? *chunkLength(sealer.meta.size, first + 1) : 0};
  auto shortRead = [&](std::int64_t index, std::int64_t read) {
    return crypto(DropCryptoError::make(Case::recordMismatch, "read " + std::to_string(read) + " of chunk " + std::to_string(index) +
                                                                  "'s " + std::to_string(lengths[index - first]) + " bytes"));
  };
  std::span<std::uint8_t> pieces[2] = {room.first(kSealPieceBytes), room.subspan(kSealPieceBytes, kSealPieceBytes)};
  auto heldBytes = static_cast<std::int64_t>((room.size() - 2 * kSealPieceBytes) / 2 / kSealPieceBytes * kSealPieceBytes);
  std::span<std::uint8_t> held[2] = {room.subspan(2 * kSealPieceBytes, static_cast<std::size_t>(heldBytes)),
                                     room.subspan(2 * kSealPieceBytes + static_cast<std::size_t>(heldBytes), static_cast<std::size_t>(heldBytes))};
  auto placeOf = [&](int c, std::int64_t at, std::int64_t want) {
    return at + want <= heldBytes ? held[c].data() + at : pieces[c].data();
  };
  platform::Sha256Pair hashes;
  for (std::int64_t at = 0; at < std::max(lengths[0], lengths[1]); at += static_cast<std::int64_t>(kSealPieceBytes)) {
    ByteView read[2];
    for (int c = 0; c < chunks; ++c) {
      std::int64_t want = std::clamp<std::int64_t>(lengths[c] - at, 0, kSealPieceBytes);
      if (want == 0) continue;
      std::uint8_t* place = placeOf(c, at, want);
      auto got = readAt(source, place, static_cast<std::size_t>(want), static_cast<off_t>((first + c) * kDropChunkBytes + at));
      if (!got) return std::unexpected(got.error());
      if (static_cast<std::int64_t>(*got) != want) return shortRead(first + c, at + static_cast<std::int64_t>(*got));
      read[c] = ByteView(place, *got);
    }
    hashes.update(read[0], read[1]);
  }
  std::array<Bytes, 2> digests = hashes.finalize();
  platform::AeadSealStream cipher(AeadAlgorithm::aes256Gcm);
  for (int c = 0; c < chunks; ++c) {
    std::int64_t index = first + c;
    bool last = index == count - 1;
    Bytes nonce = chunkNonceOfDigest(sealer.keys, static_cast<std::uint64_t>(index), last, digests[static_cast<std::size_t>(c)]);
    off_t place = static_cast<off_t>(index * kDropSealedChunkBytes);
    if (!cipher.begin(sealer.keys.chunkKey, nonce, chunkAssociatedData(sealer.keys.fileId, static_cast<std::uint64_t>(index), last)))
      return crypto(DropCryptoError::make(Case::file, "seal failed"));
    if (int error = out.writeAt(nonce.data(), nonce.size(), place)) return systemFailure(error);
    place += static_cast<off_t>(nonce.size());
    // What the room held goes out by writes; with the file mapped, the rest is read
    // straight into its mapped pages, so a page the disk cannot back fails the read
    // instead of faulting the process.
    const off_t bodyStart = place;
    const std::int64_t mappedFrom = out.mapped ? std::min(lengths[c], heldBytes) : lengths[c];
    for (std::int64_t at = 0; at < mappedFrom; at += static_cast<std::int64_t>(kSealPieceBytes)) {
      auto want = static_cast<std::size_t>(std::min<std::int64_t>(mappedFrom - at, kSealPieceBytes));
      std::uint8_t* from = placeOf(c, at, static_cast<std::int64_t>(want));
      if (from == pieces[c].data()) {
        auto got = readAt(source, from, want, static_cast<off_t>(index * kDropChunkBytes + at));
        if (!got) return std::unexpected(got.error());
        if (*got != want) return shortRead(index, at + static_cast<std::int64_t>(*got));
      }
      std::span<std::uint8_t> body(from, want);
      if (auto done = cipher.update(body, body); !done)
        return crypto(DropCryptoError::make(Case::file, "seal failed (" + std::string(platform::toString(done.error())) + ")"));
      if (int error = out.writeAt(body.data(), body.size(), place)) return systemFailure(error);
      place += static_cast<off_t>(want);
    }
    for (std::int64_t at = mappedFrom; at < lengths[c]; at += static_cast<std::int64_t>(kSealMapBytes)) {
      auto want = static_cast<std::size_t>(std::min<std::int64_t>(lengths[c] - at, kSealMapBytes));
      off_t bodyAt = bodyStart + static_cast<off_t>(at);
      off_t base = bodyAt / static_cast<off_t>(kSealBufferAlignBytes) * static_cast<off_t>(kSealBufferAlignBytes);
      auto span = static_cast<std::size_t>(bodyAt - base) + want;
      void* pages = ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_SHARED, out.fd, base);
      if (pages == MAP_FAILED) return systemFailure(errno);
      struct Unmap {
        void* pages;
        std::size_t span;
        ~Unmap() { ::munmap(pages, span); }
      } unmap{pages, span};
      std::span<std::uint8_t> body(static_cast<std::uint8_t*>(pages) + (bodyAt - base), want);
      auto got = readAt(source, body.data(), want, static_cast<off_t>(index * kDropChunkBytes + at));
      if (!got) {
        // The destination's page, not the source, is what faults in a read into it.
        if (auto* code = std::get_if<std::error_code>(&got.error()); code && code->value() == EFAULT) return systemFailure(ENOSPC);
        return std::unexpected(got.error());
      }
      if (*got != want) return shortRead(index, at + static_cast<std::int64_t>(*got));
      if (auto done = cipher.update(body, body); !done)
        return crypto(DropCryptoError::make(Case::file, "seal failed (" + std::string(platform::toString(done.error())) + ")"));
    }
    std::uint8_t tag[kDropTagBytes];
    if (auto done = cipher.finish(tag); !done)
      return crypto(DropCryptoError::make(Case::file, "seal failed (" + std::string(platform::toString(done.error())) + ")"));
    if (int error = out.writeAt(tag, sizeof tag, bodyStart + static_cast<off_t>(lengths[c]))) return systemFailure(error);
  }
  return {};
}

}  // namespace

DropFileResult<void> DropSealer::sealFileTo(const std::filesystem::path& file, int out, const DropWindow& window) const {
  int source = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (source < 0)
    return crypto(DropCryptoError::make(Case::file, "could not open the file to send (" + std::to_string(errno) + ")"));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{source};
  struct stat info{};
  if (::fstat(source, &info) != 0) return systemFailure(errno);
  if (info.st_size != meta.size)
    return crypto(DropCryptoError::make(Case::recordMismatch, "the file is " + std::to_string(info.st_size) + " bytes now, " +
                                                                  std::to_string(meta.size) + " when the send began"));
  std::int64_t count = chunkCount(meta.size);
  if (::ftruncate(out, meta.size + kDropChunkOverheadBytes * count) != 0) return systemFailure(errno);
  // Pairs of chunks in flight on the pool, each through its own slot of one buffer sized
  // by the budget, not by the chunk or the number of cores. One worker gains nothing
  // from a hand-over and would split the room.
  constexpr std::size_t kPairBytes = 2 * kSealPieceBytes;
  bool pooled = window.pool && window.chunks > 1 && window.pool->threadCount() > 1;
  int width = pooled ? std::clamp<int>(window.chunks, 1, kSealPairsInFlightMost) : 1;
  // Past two pairs a worker, more in flight only wait in the queue, their slots still made.
  if (pooled) width = std::min(width, static_cast<int>(2 * window.pool->threadCount()));
  std::int64_t pairs = (count + 1) / 2;
  width = static_cast<int>(std::min<std::int64_t>(width, pairs));
  // A slot's room past its two pieces holds whole pieces of both chunks, or nothing.
  std::size_t slotBytes = std::max(kPairBytes, kSealStreamBudgetBytes / static_cast<std::size_t>(width) / kPairBytes * kPairBytes);
  Bytes store(static_cast<std::size_t>(width) * slotBytes + kSealBufferAlignBytes);
  std::size_t skip = (kSealBufferAlignBytes - reinterpret_cast<std::uintptr_t>(store.data()) % kSealBufferAlignBytes) % kSealBufferAlignBytes;
  std::span<std::uint8_t> slots = std::span<std::uint8_t>(store).subspan(skip, static_cast<std::size_t>(width) * slotBytes);
  SerialWriter writer{out, false, {}};
  // One worker would seal no faster through mappings (a fault a page costs more than a
  // write); a file that cannot be mapped (a pipe, write-only) is written as before.
  if (pooled) {
    void* probe = ::mmap(nullptr, 1, PROT_READ | PROT_WRITE, MAP_SHARED, out, 0);
    writer.mapped = probe != MAP_FAILED;
    if (writer.mapped) ::munmap(probe, 1);
  }
  std::deque<std::future<DropFileResult<void>>> sealing;
  std::optional<DropFileFailure> failure;
  auto takeSealed = [&] {
    DropFileResult<void> sealed = sealing.front().get();
    sealing.pop_front();
    if (!sealed && !failure) failure = sealed.error();
  };
  for (std::int64_t pair = 0; pair < pairs && !failure; ++pair) {
    std::span<std::uint8_t> room = slots.subspan(static_cast<std::size_t>(pair % width) * slotBytes, slotBytes);
    auto job = [this, pair, source, &writer, room]() { return sealPairTo(*this, 2 * pair, source, writer, room); };
    if (!pooled) {
      std::promise<DropFileResult<void>> done;
      done.set_value(job());
      sealing.push_back(done.get_future());
    } else {
      auto task = std::make_shared<std::packaged_task<DropFileResult<void>()>>(job);
      sealing.push_back(task->get_future());
      window.pool->post([task] { (*task)(); });
    }
    if (static_cast<int>(sealing.size()) >= width) takeSealed();
  }
  while (!sealing.empty()) takeSealed();
  // A nonce comes from the bytes hashed; bytes read later under it must be the same.
  struct stat after{};
  if (!failure && (::fstat(source, &after) != 0 || !sameFile(info, after)))
    failure = DropCryptoError::make(Case::recordMismatch, "the file changed while it was sealed");
  if (failure) return std::unexpected(*failure);
  return {};
}

DropFileResult<void> DropSealer::sealFile(const std::filesystem::path& file, const DropWindow& window, const Emit& emit) const {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return crypto(DropCryptoError::make(Case::file, "could not open the file to send (" + std::to_string(errno) + ")"));
  std::int64_t count = chunkCount(meta.size);
  int width = window.effective();
  // One buffer per chunk in flight, reused: freed buffers would stay in the workers'
  // allocator arenas and the resident size would grow with the thread count.
  std::vector<std::shared_ptr<Bytes>> spare;
  struct Sealing {
    std::int64_t index;
    std::shared_ptr<Bytes> buffer;
    std::future<DropFileResult<void>> done;
  };
  std::deque<Sealing> inFlight;
  std::optional<DropFileFailure> failure;
  auto takeFront = [&] {
    Sealing front = std::move(inFlight.front());
    inFlight.pop_front();
    DropFileResult<void> sealed = front.done.get();
    if (!failure) {
      if (!sealed)
        failure = sealed.error();
      else if (auto emitted = emit(front.index, *front.buffer); !emitted)
        failure = emitted.error();
    }
    spare.push_back(std::move(front.buffer));
  };
  for (std::int64_t index = 0; index < count && !failure; ++index) {
    std::shared_ptr<Bytes> buffer;
    if (spare.empty()) {
      buffer = std::make_shared<Bytes>();
    } else {
      buffer = std::move(spare.back());
      spare.pop_back();
    }
    auto job = [this, index, fd, buffer] { return sealChunkInPlace(*this, index, fd, *buffer); };
    if (width == 1) {
      std::promise<DropFileResult<void>> done;
      done.set_value(job());
      inFlight.push_back({index, buffer, done.get_future()});
    } else {
      auto task = std::make_shared<std::packaged_task<DropFileResult<void>()>>(job);
      inFlight.push_back({index, buffer, task->get_future()});
      window.pool->post([task] { (*task)(); });
    }
    if (static_cast<int>(inFlight.size()) >= width) takeFront();
  }
  while (!inFlight.empty()) takeFront();
  ::close(fd);
  if (failure) return std::unexpected(*failure);
  return {};
}

std::string dropPartialName(std::string_view name) {
  constexpr std::size_t kNameMaxBytes = 255;
  constexpr std::string_view kSuffix = ".halvodrop-partial";
  std::size_t room = kNameMaxBytes - 1 - kSuffix.size();
  std::string kept(name);
  if (name.size() > room) {
    std::size_t dot = name.rfind('.');
    std::string_view extension = (dot != std::string_view::npos && dot > 0) ? name.substr(dot) : std::string_view();
    if (extension.size() >= room) extension = {};
    std::string_view stem = name.substr(0, name.size() - extension.size());
    kept = std::string(cutUtf8(stem, room - extension.size())) + std::string(extension);
  }
  return "." + kept + std::string(kSuffix);
}

DropCryptoResult<DropReader> DropReader::open(ByteView fileKey, ByteView header, const DropRecord& record) {
  auto frame = DropHeaderFrame::parse(header);
  if (!frame) return std::unexpected(frame.error());
  auto keys = DropKeys::derive(fileKey, frame->fileId);
  if (!keys) return std::unexpected(keys.error());
  auto meta = openHeader(header, *keys);
  if (!meta) return std::unexpected(meta.error());
  std::int64_t count = halvo::chunkCount(meta->size);
  auto mismatch = [&](const std::string& what) {
    return dropFailure(Case::recordMismatch, "server says " + what + "; the header says " + std::to_string(meta->size) +
                                                 " bytes in " + std::to_string(count) + " chunks");
  };
  if (record.dropId && *record.dropId != dropIdForm(frame->fileId)) return mismatch("another drop id");
  std::int64_t sealedSize = meta->size + kDropChunkOverheadBytes * count;
  if (record.size && *record.size != sealedSize)
    return mismatch(std::to_string(*record.size) + " encrypted bytes, not " + std::to_string(sealedSize));
  if (record.chunkCount && *record.chunkCount != count) return mismatch(std::to_string(*record.chunkCount) + " chunks");
  if (record.chunkBytes && *record.chunkBytes != kDropSealedChunkBytes)
    return mismatch("chunks of " + std::to_string(*record.chunkBytes) + " bytes");
  return DropReader{std::move(*meta), std::move(frame->fileId), count, std::move(*keys)};
}

DropFileResult<std::filesystem::path> DropReader::write(const Destination& destination, const Fetch& fetch,
                                                        const Progress& progress, const DropWindow& window) const {
  std::filesystem::path folder = destination.path.parent_path();
  if (folder.empty()) folder = ".";
  std::filesystem::path partial = folder / dropPartialName(destination.path.filename().string());
  ::unlink(partial.c_str());
  int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0)
    return crypto(DropCryptoError::make(Case::file, "could not create the partial file in " + folder.filename().string()));
  auto fail = [&](DropFileFailure failure) -> DropFileResult<std::filesystem::path> {
    if (fd >= 0) ::close(fd);
    ::unlink(partial.c_str());
    return std::unexpected(std::move(failure));
  };
  std::int64_t total = 0;
  int width = window.effective();
  // Each chunk is opened and written at its own place by the worker that opened it, so
  // the writes of one file overlap the opening of the next chunks; progress still comes
  // in index order, and the partial becomes the file only when every write is in.
  using Opened = DropFileResult<std::int64_t>;
  struct Opening {
    std::shared_ptr<Bytes> sealed;
    std::future<Opened> opened;
  };
  std::deque<Opening> inFlight;
  // Takes the oldest chunk in flight; none when it went well.
  auto writeFront = [&]() -> std::optional<DropFileFailure> {
    Opening front = std::move(inFlight.front());
    inFlight.pop_front();
    Opened written = front.opened.get();
    if (!written) return written.error();
    total += *written;
    if (progress) progress(total, meta.size);
    return std::nullopt;
  };
  auto drainAndFail = [&](DropFileFailure failure) {
    for (auto& opening : inFlight) opening.opened.wait();
    inFlight.clear();
    return fail(std::move(failure));
  };
  for (std::int64_t index = 0; index < chunkCount; ++index) {
    auto fetched = fetch(index);
    if (!fetched) return drainAndFail(fetched.error());
    if (!*fetched) {
      auto missing = DropCryptoError::make(Case::truncated, chunkOf(index, chunkCount) + " missing");
      missing.chunk = index;
      return drainAndFail(std::move(missing));
    }
    auto sealed = std::make_shared<Bytes>(std::move(**fetched));
    std::int64_t size = meta.size;
    const DropKeys* chunkKeys = &keys;
    int out = fd;
    auto open = [sealed, index, size, chunkKeys, out]() -> Opened {
      DropCryptoResult<ByteView> plaintext = openChunkInPlace(*sealed, index, size, *chunkKeys);
      if (!plaintext) {
        DropCryptoError failed = plaintext.error();
        failed.chunk = index;
        return std::unexpected(DropFileFailure(std::move(failed)));
      }
      bool wrote = fullWriteAt(out, plaintext->data(), plaintext->size(), static_cast<off_t>(index * kDropChunkBytes));
      int error = errno;
      auto length = static_cast<std::int64_t>(plaintext->size());
      platform::wipe(*sealed);
      if (!wrote) return std::unexpected(DropFileFailure(std::error_code(error, std::generic_category())));
      return length;
    };
    if (width == 1) {
      std::promise<Opened> done;
      done.set_value(open());
      inFlight.push_back({sealed, done.get_future()});
    } else {
      auto task = std::make_shared<std::packaged_task<Opened()>>(open);
      inFlight.push_back({sealed, task->get_future()});
      window.pool->post([task] { (*task)(); });
    }
    if (static_cast<int>(inFlight.size()) >= width)
      if (auto failure = writeFront()) return drainAndFail(std::move(*failure));
  }
  while (!inFlight.empty())
    if (auto failure = writeFront()) return drainAndFail(std::move(*failure));
  // Arrivals are never executable, whatever the sender's file was.
  if (::fchmod(fd, destination.readOnly ? 0444 : 0644) != 0 || ::fsync(fd) != 0) return fail(std::error_code(errno, std::generic_category()));
  int closed = ::close(fd);
  fd = -1;
  if (closed != 0) return fail(std::error_code(errno, std::generic_category()));
  std::filesystem::path target = destination.path;
  for (;;) {
    int moved = destination.replace ? ::rename(partial.c_str(), target.c_str())
                                    : ::renameat2(AT_FDCWD, partial.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
    if (moved == 0) break;
    int error = errno;
    if (error == EEXIST && !destination.replace && destination.nextName) {
      if (auto next = destination.nextName(target)) {
        target = *next;
        continue;
      }
    }
    return fail(std::error_code(error, std::generic_category()));
  }
  // The move is only durable once the folder's entry is.
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return target;
}

}  // namespace halvo
