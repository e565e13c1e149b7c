/*
 * Turns one part of a file into its sealed body, nonce then ciphertext then tag, along with the
 * SHA-256 of that body. cloudSealPart() builds the body whole in memory, and a second thread can
 * hash it close behind the cipher. CloudPartStream makes the same layout piece by piece as it is
 * read and can be rewound, so one pass can yield the hash and a later one the upload. The nonce
 * comes from the digest of the part's plaintext, which the stream must be given and which
 * cloudPartDigest() or cloudPartDigests() reads beforehand. Because the file is read more than
 * once, its size and stamp are compared around the reads.
 */
#include "cloud/CloudPartSeal.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <limits>
#include <memory>
#include <optional>
#include <system_error>
#include <vector>

#include "platform/RunLoop.hpp"
#include "platform/crypto/Aead.hpp"
#include "platform/crypto/Hash.hpp"

namespace halvo {
namespace {

using Case = DropCryptoError::Case;

std::unexpected<DropFileFailure> formatFailure(Case kind, std::string detail) {
  return std::unexpected(DropFileFailure(DropCryptoError::make(kind, std::move(detail))));
}

std::unexpected<DropFileFailure> systemFailure(int error) {
  return std::unexpected(DropFileFailure(std::error_code(error, std::generic_category())));
}

// The part's plaintext length, once the open file is still the size the keep began with.
DropFileResult<std::int64_t> partLength(const DropSealer& sealer, std::int64_t index, int fd) {
  const std::int64_t count = chunkCount(sealer.meta.size);
  const std::optional<std::int64_t> length = chunkLength(sealer.meta.size, index);
  if (!length)
    return formatFailure(Case::truncated, "chunk " + std::to_string(index) + " of " + std::to_string(count));
  // A part in the middle of a file that grew or shrank could still be read in full, so the size of
  // the whole file is compared, not just whether this part's bytes are there.
  struct stat info{};
  if (::fstat(fd, &info) != 0) return systemFailure(errno);
  if (info.st_size != sealer.meta.size)
    return formatFailure(Case::recordMismatch, "the file is " + std::to_string(info.st_size) + " bytes now, " +
                                                   std::to_string(sealer.meta.size) + " when the send began");
  return *length;
}

// Exactly `size` bytes at `at`, or how many there were.
DropFileResult<void> readExactly(int fd, std::uint8_t* into, std::size_t size, off_t at, std::int64_t index,
                                 std::int64_t length) {
  std::size_t got = 0;
  while (got < size) {
    // pread leaves the descriptor's own position alone, so several threads can read parts through
    // one fd. It may return fewer bytes than asked, hence the loop; zero means the file ended too
    // early.
    ssize_t n = ::pread(fd, into + got, size - got, at + static_cast<off_t>(got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return systemFailure(errno);
    }
    if (n == 0)
      return formatFailure(Case::recordMismatch, "read " + std::to_string(got) + " of chunk " + std::to_string(index) +
                                                     "'s " + std::to_string(length) + " bytes");
    got += static_cast<std::size_t>(n);
  }
  return {};
}

// Offsets in the body are worked out from the Drop's sizes while the cipher works with the
// platform's, so the two have to agree.
static_assert(kDropNonceBytes == platform::Aead::nonceSize && kDropTagBytes == platform::Aead::tagSize);

platform::ByteView bytesOf(const Bytes& b) { return platform::ByteView(b.data(), b.size()); }

// What the sealing and the hashing of one part share. `ready` is how many bytes of the
// body are final; `kFailed` once the sealing gave up.
struct SealRun {
  // No body can be this long, so a single atomic carries both the progress and the failure.
  static constexpr std::size_t kFailed = std::numeric_limits<std::size_t>::max();
  std::string body;
  std::atomic<std::size_t> ready{0};
  // One for the sealing and one for the hashing; finish() counts it down.
  std::atomic<int> left{2};
  std::optional<DropFileFailure> failure;  // written before `ready` becomes kFailed
  std::string sha256Hex;
  platform::Sha256Hasher hasher;
  // Touched only by the side that hashes; the sealing side tells it of progress through `ready`
  // alone.
  std::size_t hashed = 0;
  CloudSealDone done;

  void publish(std::size_t upTo) {
    // The release pairs with the acquire in hashSome(): whoever sees the new count also sees the
    // bytes below it. Those bytes must not be written again after this.
    ready.store(upTo, std::memory_order_release);
    ready.notify_one();
  }
  // Hashes what is final so far; true once the whole body is hashed or the sealing failed.
  bool hashSome() {
    const std::size_t upTo = ready.load(std::memory_order_acquire);
    // Ends the hashing with no hash made; finish() then hands on the failure and never looks at
    // sha256Hex.
    if (upTo == kFailed) return true;
    if (upTo > hashed) {
      hasher.update(platform::ByteView(reinterpret_cast<const std::uint8_t*>(body.data()) + hashed, upTo - hashed));
      hashed = upTo;
    }
    // Compares with the full body, so the hash is closed only after the tag has been published. An
    // earlier close would leave out the end of the body.
    if (hashed < body.size()) return false;
    sha256Hex = platform::toHex(hasher.finalize());
    return true;
  }
  // Sleeps only while `ready` still equals `hashed`. If the sealing published more between the
  // check and the wait, the values differ and the wait returns at once, so no step is missed;
  // kFailed differs too and wakes it.
  void hashAll() {
    while (!hashSome()) ready.wait(hashed, std::memory_order_acquire);
  }
  // The second of the sealing and the hashing to end hands the part on.
  void finish() {
    // fetch_sub gives the count before the subtraction: the first to end sees 2 and leaves, the
    // second sees 1 and goes on. So `done` runs once, on the thread that ended last, and acq_rel
    // lets that thread see what the other wrote.
    if (left.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    if (failure) {
      done(std::unexpected(std::move(*failure)));
      return;
    }
    done(CloudSealedPart{std::move(body), std::move(sha256Hex), nullptr});
  }
};

DropFileResult<void> unchangedSince(int fd, const std::optional<CloudFileStamp>& digestedAt) {
  if (!digestedAt) return {};
  // A failed fstat gives no stamp, which never equals a given one, so it counts as a change.
  if (cloudFileStamp(fd) == digestedAt) return {};
  return formatFailure(Case::recordMismatch, "the file changed after its digest was read");
}

// Expects run.body at its final size. With a digest given, each slice is read just before it is
// sealed; without one, the part is read twice over in memory, once to hash and once to seal. A GCM
// nonce must not serve two different plaintexts, and this nonce stands for the digested bytes,
// which is why the stamp is compared before and after the reading.
DropFileResult<void> sealInto(SealRun& run, const DropSealer& sealer, std::int64_t index, int fd, platform::ByteView digest,
                              bool hashHere, const std::optional<CloudFileStamp>& digestedAt) {
  DropFileResult<std::int64_t> length = partLength(sealer, index, fd);
  if (!length) return std::unexpected(std::move(length.error()));
  if (auto same = unchangedSince(fd, digestedAt); !same) return same;
  const auto plainBytes = static_cast<std::size_t>(*length);
  auto* all = reinterpret_cast<std::uint8_t*>(run.body.data());
  const off_t start = static_cast<off_t>(index * kDropChunkBytes);
  // No digest yet: the whole part is read in first, its digest taken as it comes.
  const bool readFirst = digest.empty();
  platform::Bytes ownDigest;
  if (readFirst) {
    platform::Sha256Hasher plain;
    for (std::size_t at = 0; at < plainBytes;) {
      const std::size_t step = std::min(kCloudSealSliceBytes, plainBytes - at);
      // The plaintext is read to the very place its ciphertext will take, just past the nonce, so
      // sealing needs no second buffer.
      std::uint8_t* slice = all + kDropNonceBytes + at;
      if (auto read = readExactly(fd, slice, step, start + static_cast<off_t>(at), index, *length); !read) return read;
      plain.update(platform::ByteView(slice, step));
      at += step;
    }
    ownDigest = plain.finalize();
    digest = ownDigest;
  }
  if (digest.size() != 32) return formatFailure(Case::file, "no digest for chunk " + std::to_string(index));
  // The index and this flag go into both the nonce and the associated data, binding a part to its
  // place: of three parts, index 2 is the last.
  const bool last = index == chunkCount(sealer.meta.size) - 1;
  const Bytes nonce = chunkNonceOfDigest(sealer.keys, static_cast<std::uint64_t>(index), last, digest);
  std::copy(nonce.begin(), nonce.end(), all);
  // The nonce is final already, so the hashing can start on it before any ciphertext exists.
  run.publish(kDropNonceBytes);
  if (hashHere) run.hashSome();

  platform::AeadSealStream cipher(platform::AeadAlgorithm::aes256Gcm);
  const Bytes aad = chunkAssociatedData(sealer.keys.fileId, static_cast<std::uint64_t>(index), last);
  if (!cipher.begin(bytesOf(sealer.keys.chunkKey), bytesOf(nonce), bytesOf(aad)))
    return formatFailure(Case::file, "seal failed (cipher)");
  for (std::size_t at = 0; at < plainBytes;) {
    const std::size_t step = std::min(kCloudSealSliceBytes, plainBytes - at);
    std::uint8_t* slice = all + kDropNonceBytes + at;
    if (!readFirst) {
      if (auto read = readExactly(fd, slice, step, start + static_cast<off_t>(at), index, *length); !read) return read;
    }
    if (!cipher.update(platform::ByteView(slice, step), std::span(slice, step)))
      return formatFailure(Case::file, "seal failed (cipher)");
    at += step;
    // Everything up to here is ciphertext now. Publishing before the update would let the other
    // thread hash plaintext.
    run.publish(kDropNonceBytes + at);
    if (hashHere) run.hashSome();
  }
  // Comes after the last read and before the tag, so a change made while the slices were being
  // read ends the part without a tag.
  if (auto same = unchangedSince(fd, digestedAt); !same) return same;
  std::uint8_t* tag = all + kDropNonceBytes + plainBytes;
  if (!cipher.finish(std::span(tag, kDropTagBytes))) return formatFailure(Case::file, "seal failed (tag)");
  run.publish(run.body.size());
  if (hashHere) run.hashSome();
  return {};
}

// Plaintext that is only hashed is read through a small buffer per thread: every worker
// may hold one, so it is kept to a few pages.
constexpr std::size_t kDigestReadBytes = 64 * 1024;
// Two when two parts are hashed side by side.
std::uint8_t* digestBuffer(int which = 0) {
  static thread_local std::vector<std::uint8_t> buffers[2];
  std::vector<std::uint8_t>& buffer = buffers[which];
  // Sized once per thread, so the pointer stays good, but the next use of the same buffer on this
  // thread overwrites its bytes.
  if (buffer.empty()) buffer.resize(kDigestReadBytes);
  return buffer.data();
}

// A sealed part hashed on its way through: one slice per thread, in the core's cache
// between the cipher and the hash; two when two parts are hashed side by side.
std::uint8_t* sliceBuffer(int which = 0) {
  static thread_local std::vector<std::uint8_t> buffers[2];
  std::vector<std::uint8_t>& buffer = buffers[which];
  if (buffer.empty()) buffer.resize(kCloudSealSliceBytes);
  return buffer.data();
}

// A re-made pass needs only GCM's keystream (nonce ‖ 00000002 onwards): a part's blocks
// never carry out of the counter's low 32 bits, so the ciphertext is the same without
// GCM's hash over it.
static_assert((kDropChunkBytes + 15) / 16 + 2 < (std::int64_t{1} << 32), "a part's counter would carry out of its low 32 bits");

}  // namespace

// The tag outlives a rewind: once the whole body has been sealed from an unchanged file,
// passes after it only make the ciphertext again, and the tag is the one already made.
struct CloudPartStream::Cipher {
  // Used until a tag has been made; passes after that run on `keystream`.
  platform::AeadSealStream seal{platform::AeadAlgorithm::aes256Gcm};
  platform::AesGcmKeystream keystream;
  bool keystreamPass = false;  // this pass remakes a ciphertext whose tag is known
  // Derived once and kept over rewinds: the same nonce, key and plaintext give the same
  // ciphertext, so a hash taken in one pass holds for the next.
  Bytes nonce;
  std::uint8_t tag[kDropTagBytes] = {};
  bool tagReady = false;   // this pass's tag is final
  bool tagKnown = false;   // a whole earlier pass made `tag`
  std::uint64_t plainBytes = 0;
};

CloudPartStream::CloudPartStream(std::shared_ptr<const DropSealer> sealer, std::int64_t index, std::filesystem::path file,
                                 platform::Bytes digest, CloudFileStamp digestedAt)
    : sealer_(std::move(sealer)), index_(index), file_(std::move(file)), digest_(std::move(digest)), digestedAt_(digestedAt) {
  // The size is known before the file is opened, so it can be stated ahead of the body. An index
  // with no part gets the bare overhead here, and start() then fails on it.
  const std::optional<std::int64_t> length = chunkLength(sealer_->meta.size, index_);
  size_ = static_cast<std::uint64_t>(length.value_or(0) + kDropChunkOverheadBytes);
}

CloudPartStream::~CloudPartStream() {
  if (fd_ >= 0) ::close(fd_);
}

bool CloudPartStream::rewind() {
  // Only the position and the failure are reset. The open file, the nonce and a known tag stay,
  // and the next read goes through start() and its checks again.
  given_ = 0;
  started_ = false;
  failure_.reset();
  return true;
}

DropFileResult<void> CloudPartStream::start() {
  // Opened on the first read and kept for later passes, so they all read the same file even if
  // another takes its path.
  if (fd_ < 0) {
    fd_ = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) return systemFailure(errno);
  }
  DropFileResult<std::int64_t> length = partLength(*sealer_, index_, fd_);
  if (!length) return std::unexpected(std::move(length.error()));
  if (auto same = unchangedSince(fd_, digestedAt_); !same) return same;
  if (digest_.size() != 32) return formatFailure(Case::file, "no digest for chunk " + std::to_string(index_));
  const bool last = index_ == chunkCount(sealer_->meta.size) - 1;
  if (!cipher_) {
    cipher_ = std::make_unique<Cipher>();
    cipher_->nonce = chunkNonceOfDigest(sealer_->keys, static_cast<std::uint64_t>(index_), last, digest_);
    cipher_->plainBytes = static_cast<std::uint64_t>(*length);
  }
  Cipher& c = *cipher_;
  // Cleared on each pass, so even one that reuses a known tag must find the file unchanged before
  // giving that tag out.
  c.tagReady = false;
  c.keystreamPass = c.tagKnown;
  const platform::ByteView key = bytesOf(sealer_->keys.chunkKey);
  const Bytes aad = chunkAssociatedData(sealer_->keys.fileId, static_cast<std::uint64_t>(index_), last);
  // The keystream takes no associated data, because that enters only the tag and never the
  // ciphertext.
  const bool began = c.keystreamPass ? c.keystream.begin(key, bytesOf(c.nonce)).has_value()
                                     : c.seal.begin(key, bytesOf(c.nonce), bytesOf(aad)).has_value();
  if (!began) return formatFailure(Case::file, "seal failed (cipher)");
  started_ = true;
  return {};
}

// Nonce, then ciphertext sealed from the file in place in `into`, then the tag, once the
// file is seen unchanged after the last plaintext read.
DropFileResult<std::size_t> CloudPartStream::next(std::uint8_t* into, std::size_t room) {
  if (!started_) {
    if (auto began = start(); !began) return std::unexpected(std::move(began.error()));
  }
  Cipher& c = *cipher_;
  const std::uint64_t plainEnd = kDropNonceBytes + c.plainBytes;
  std::size_t wrote = 0;
  // One call can cross from nonce to ciphertext to tag: with room for 100 bytes, the first call on
  // a long part writes the nonce and then 100 - kDropNonceBytes bytes of ciphertext. Zero comes
  // back once given_ reaches size_, which is how a reader learns of the end.
  while (wrote < room && given_ < size_) {
    if (given_ < kDropNonceBytes) {
      const std::size_t step = std::min<std::size_t>(room - wrote, kDropNonceBytes - given_);
      std::copy_n(c.nonce.begin() + static_cast<std::ptrdiff_t>(given_), step, into + wrote);
      wrote += step;
      given_ += step;
    } else if (given_ < plainEnd) {
      // At most a slice per read, ciphered while it is still in the core's nearest caches.
      const std::size_t step =
          static_cast<std::size_t>(std::min<std::uint64_t>({room - wrote, plainEnd - given_, kCloudSealSliceBytes}));
      const std::uint64_t at = given_ - kDropNonceBytes;
      std::uint8_t* slice = into + wrote;
      // given_ counts bytes of the sealed body, so the nonce is taken off before the part's start
      // is added. The cipher must get the plaintext in order, which holds as given_ moves on by
      // just what was sealed.
      const off_t from = static_cast<off_t>(index_ * kDropChunkBytes + static_cast<std::int64_t>(at));
      if (auto got = readExactly(fd_, slice, step, from, index_, static_cast<std::int64_t>(c.plainBytes)); !got)
        return std::unexpected(std::move(got.error()));
      const platform::ByteView plain(slice, step);
      const bool sealed = c.keystreamPass ? c.keystream.update(plain, std::span(slice, step)).has_value()
                                          : c.seal.update(plain, std::span(slice, step)).has_value();
      if (!sealed) return formatFailure(Case::file, "seal failed (cipher)");
      wrote += step;
      given_ += step;
    } else {
      // The tag may go out over several reads; this makes the check and the finish happen once in
      // a pass.
      if (!c.tagReady) {
        if (auto same = unchangedSince(fd_, digestedAt_); !same) return std::unexpected(std::move(same.error()));
        // A keystream pass has nothing to finish: the tag from the earlier whole pass fits, as the
        // plaintext is the same.
        if (!c.tagKnown) {
          if (!c.seal.finish(std::span(c.tag, kDropTagBytes))) return formatFailure(Case::file, "seal failed (tag)");
          c.tagKnown = true;
        }
        c.tagReady = true;
      }
      const std::uint64_t at = given_ - plainEnd;
      const std::size_t step = static_cast<std::size_t>(std::min<std::uint64_t>(room - wrote, kDropTagBytes - at));
      std::copy_n(c.tag + at, step, into + wrote);
      wrote += step;
      given_ += step;
    }
  }
  return wrote;
}

std::optional<std::size_t> CloudPartStream::read(char* into, std::size_t room) {
  // A failure sticks until rewind(), since the cipher may have stopped midway. Nothing returned
  // means failure, zero means the end.
  if (failure_) return std::nullopt;
  DropFileResult<std::size_t> n = next(reinterpret_cast<std::uint8_t*>(into), room);
  if (n) return *n;
  failure_ = std::move(n.error());
  return std::nullopt;
}

DropFileResult<std::string> cloudStreamedPartSha256(CloudPartStream& stream) {
  platform::Sha256Hasher hasher;
  std::uint8_t* buffer = sliceBuffer();
  for (;;) {
    std::optional<std::size_t> n = stream.read(reinterpret_cast<char*>(buffer), kCloudSealSliceBytes);
    if (!n) return std::unexpected(*stream.failure());
    if (*n == 0) break;
    hasher.update(platform::ByteView(buffer, *n));
  }
  // Leaves the stream ready to be sent. Its tag is known now, so the sending pass needs the
  // keystream alone. A failed pass returns earlier, without rewinding, and the stream keeps its
  // failure.
  stream.rewind();
  return platform::toHex(hasher.finalize());
}

// Each round takes up to a slice from both streams and hashes them together. With bodies of three
// slices and one, round 1 feeds both, round 2 finds the second ended, and round 3 feeds the first
// alone. A failure in one leaves the other running.
std::array<DropFileResult<std::string>, 2> cloudStreamedPartSha256s(CloudPartStream& first, CloudPartStream& second) {
  CloudPartStream* streams[2] = {&first, &second};
  std::array<DropFileResult<std::string>, 2> out = {std::string(), std::string()};
  bool going[2] = {true, true};
  platform::Sha256Pair hashers;
  while (going[0] || going[1]) {
    platform::ByteView read[2];
    for (int l = 0; l < 2; ++l) {
      if (!going[l]) continue;
      std::uint8_t* buffer = sliceBuffer(l);
      std::optional<std::size_t> n = streams[l]->read(reinterpret_cast<char*>(buffer), kCloudSealSliceBytes);
      if (!n) {
        out[static_cast<std::size_t>(l)] = std::unexpected(*streams[l]->failure());
        going[l] = false;
      } else if (*n == 0) {
        going[l] = false;
      } else {
        read[l] = platform::ByteView(buffer, *n);
      }
    }
    // A stream that ended or failed gives an empty view, which adds nothing to its hash.
    hashers.update(read[0], read[1]);
  }
  const std::array<platform::Bytes, 2> digests = hashers.finalize();
  for (int l = 0; l < 2; ++l) {
    const auto at = static_cast<std::size_t>(l);
    // A lane that failed keeps its error; the digest of its partial bytes is dropped. Both streams
    // are rewound, the failed one too.
    if (out[at]) out[at] = platform::toHex(digests[at]);
    streams[l]->rewind();
  }
  return out;
}

std::optional<CloudFileStamp> cloudFileStamp(int fd) {
  struct stat info{};
  if (::fstat(fd, &info) != 0) return std::nullopt;
  auto ns = [](const struct timespec& t) { return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; };
  // Times are in nanoseconds, so 1.5 seconds is 1,500,000,000. The change time is kept beside the
  // modification time because a program can set the latter back, and doing so moves the former.
  return CloudFileStamp{static_cast<std::int64_t>(info.st_size), ns(info.st_mtim), ns(info.st_ctim)};
}

// Hashes the plaintext, not the sealed body: this is the digest the nonce is derived from. The
// part goes through a small buffer, so its length costs no memory.
DropFileResult<platform::Bytes> cloudPartDigest(const DropSealer& sealer, std::int64_t index, int fd) {
  DropFileResult<std::int64_t> length = partLength(sealer, index, fd);
  if (!length) return std::unexpected(std::move(length.error()));
  platform::Sha256Hasher hasher;
  std::uint8_t* buffer = digestBuffer();
  const off_t start = static_cast<off_t>(index * kDropChunkBytes);
  const auto plainBytes = static_cast<std::size_t>(*length);
  for (std::size_t at = 0; at < plainBytes;) {
    const std::size_t step = std::min(kDigestReadBytes, plainBytes - at);
    if (auto read = readExactly(fd, buffer, step, start + static_cast<off_t>(at), index, *length); !read)
      return std::unexpected(std::move(read.error()));
    hasher.update(platform::ByteView(buffer, step));
    at += step;
  }
  return hasher.finalize();
}

std::array<DropFileResult<platform::Bytes>, 2> cloudPartDigests(const DropSealer& sealer, std::array<std::int64_t, 2> indices,
                                                                int fd) {
  std::uint8_t* buffers[2] = {digestBuffer(0), digestBuffer(1)};
  std::array<DropFileResult<platform::Bytes>, 2> out = {platform::Bytes(), platform::Bytes()};
  // left[l] is what remains of part l and at[l] what has been read. A part whose length could not
  // be had starts with nothing left and sits out the loop.
  std::size_t left[2] = {0, 0}, at[2] = {0, 0};
  for (std::size_t l = 0; l < 2; ++l) {
    DropFileResult<std::int64_t> length = partLength(sealer, indices[l], fd);
    if (length) left[l] = static_cast<std::size_t>(*length);
    else out[l] = std::unexpected(std::move(length.error()));
  }
  platform::Sha256Pair hashers;
  while (left[0] > 0 || left[1] > 0) {
    platform::ByteView read[2];
    for (std::size_t l = 0; l < 2; ++l) {
      if (left[l] == 0) continue;
      // Parts of 150 KiB and 64 KiB take three rounds: 64 and 64, then 64 alone, then 22 alone.
      const std::size_t step = std::min(kDigestReadBytes, left[l]);
      const off_t from = static_cast<off_t>(indices[l] * kDropChunkBytes) + static_cast<off_t>(at[l]);
      // at + left is the part's full length at every step, which the failure text needs.
      if (auto got = readExactly(fd, buffers[l], step, from, indices[l], static_cast<std::int64_t>(at[l] + left[l])); !got) {
        out[l] = std::unexpected(std::move(got.error()));
        left[l] = 0;
        continue;
      }
      read[l] = platform::ByteView(buffers[l], step);
      at[l] += step;
      left[l] -= step;
    }
    hashers.update(read[0], read[1]);
  }
  std::array<platform::Bytes, 2> digests = hashers.finalize();
  for (std::size_t l = 0; l < 2; ++l)
    if (out[l]) out[l] = std::move(digests[l]);
  return out;
}

// Seals on the calling thread, and on hashOn, if given, hashes alongside. `done` is called once,
// on either thread, perhaps before this returns and perhaps after. The posted task holds only
// `run`, so the sealer, fd and digest need to last no longer than this call.
void cloudSealPart(const DropSealer& sealer, std::int64_t index, int fd, platform::ByteView digest, std::string body,
                   platform::Executor* hashOn, CloudSealDone done, std::optional<CloudFileStamp> digestedAt) {
  auto run = std::make_shared<SealRun>();
  run->done = std::move(done);
  const std::optional<std::int64_t> length = chunkLength(sealer.meta.size, index);
  run->body = std::move(body);
  // Reuses the storage of the string passed in and skips zeroing, as the sealing writes every
  // byte. The size is set before the hashing starts, because hashSome() compares with it and a
  // later resize could move the bytes being read.
  run->body.resize_and_overwrite(static_cast<std::size_t>(length.value_or(0) + kDropChunkOverheadBytes),
                                 [](char*, std::size_t n) { return n; });
  if (hashOn != nullptr && length) {
    // The task waits for bytes that are sealed further down, so an executor that ran it inside
    // post() would never return.
    hashOn->post([run] {
      run->hashAll();
      run->finish();
    });
  } else {
    // Nobody else will end this run, so its share is taken off here. Relaxed is enough while no
    // other thread holds the run.
    run->left.fetch_sub(1, std::memory_order_relaxed);
  }
  DropFileResult<void> sealedHere = sealInto(*run, sealer, index, fd, digest, hashOn == nullptr || !length, digestedAt);
  if (!sealedHere) {
    run->failure = std::move(sealedHere.error());
    // Wakes a hashing task that would otherwise wait for bytes that never come.
    run->publish(SealRun::kFailed);
  }
  run->finish();
}

}  // namespace halvo
