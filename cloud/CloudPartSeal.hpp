#pragma once
// One part of a kept file sealed in two steps, so that its buffer is held only while
// the part is sealed and sent: first the digest of its plaintext (which the part's nonce
// comes from), read through a small buffer with no part-sized memory; then the part read
// into its buffer a slice at a time and sealed there, the sealed body's SHA-256 (its
// X-Sha256) taken behind the sealing on a second worker. The bytes are the same as
// DropSealer::sealChunkInto's.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "drop/crypto/DropChunks.hpp"
#include "platform/Bytes.hpp"
#include "platform/Http.hpp"

namespace halvo {

namespace platform {
class Executor;
}  // namespace platform

// Read, sealed and hashed in steps of this size: a step stays in the core's nearest
// caches between the read, the cipher and the hash (reads into a buffer larger than
// about a quarter of the core's cache cost the kernel's copy several times as much).
inline constexpr std::size_t kCloudSealSliceBytes = 64 * 1024;

// A file's size and change times, so that a part digested in one read and sealed in
// another is known to be the same bytes both times.
struct CloudFileStamp {
  std::int64_t size = 0;
  std::int64_t modifiedNs = 0;
  std::int64_t changedNs = 0;
  bool operator==(const CloudFileStamp&) const = default;
};
std::optional<CloudFileStamp> cloudFileStamp(int fd);

// The SHA-256 of part `index`'s plaintext in the open file; the file's length is checked
// against the sealer's size.
DropFileResult<platform::Bytes> cloudPartDigest(const DropSealer& sealer, std::int64_t index, int fd);

// Two parts' digests (`indices`, of the same open file) hashed side by side, which takes
// little more time than one; a part that fails leaves the other going.
std::array<DropFileResult<platform::Bytes>, 2> cloudPartDigests(const DropSealer& sealer, std::array<std::int64_t, 2> indices,
                                                                int fd);

class CloudPartStream;

struct CloudSealedPart {
  std::string body;  // nonce, ciphertext, tag; empty when `stream` makes them
  std::string sha256Hex;
  std::shared_ptr<CloudPartStream> stream;  // the body sealed again as it is sent
};
using CloudSealDone = std::function<void(DropFileResult<CloudSealedPart>)>;

// Seals part `index` of the open file into `body` (resized to the sealed part) under the
// nonce `digest` gives, and calls `done` once with the part or the failure, on the thread
// that finishes last. With `hashOn`, the body's hash is taken there while the sealing
// goes on; without, it is taken here, slice by slice. An empty `digest`: the part is read
// into `body` whole first, its digest taken as it comes (one read, the buffer held longer).
// With `digestedAt` (the file's stamp when the digest was read), a file stamped otherwise
// before or after this read fails the part: its nonce would not be its bytes'.
// `fd` is read only before this returns.
void cloudSealPart(const DropSealer& sealer, std::int64_t index, int fd, platform::ByteView digest, std::string body,
                   platform::Executor* hashOn, CloudSealDone done, std::optional<CloudFileStamp> digestedAt = std::nullopt);

// Part `index` of `file` sealed as it is read out, straight into the reader's buffer,
// so that a part being sent holds no part-sized memory: its bytes are exactly
// cloudSealPart's. The nonce comes from `digest`, taken while the file had the stamp
// `digestedAt`; a file stamped otherwise before the first byte or before the tag fails
// the part (its nonce would not be its bytes'), and the tag is then never given, so no
// receiver gets a whole body. `rewind` seals it again from the file; once a whole pass
// has made the tag, later passes only cipher the file again (AES-CTR from GCM's first
// counter, the same bytes) and give the tag kept, after the same checks of the stamp.
class CloudPartStream final : public platform::HttpBodySource {
 public:
  CloudPartStream(std::shared_ptr<const DropSealer> sealer, std::int64_t index, std::filesystem::path file, platform::Bytes digest,
                  CloudFileStamp digestedAt);
  ~CloudPartStream() override;
  CloudPartStream(const CloudPartStream&) = delete;
  CloudPartStream& operator=(const CloudPartStream&) = delete;

  std::uint64_t size() const override { return size_; }
  std::optional<std::size_t> read(char* into, std::size_t room) override;
  bool rewind() override;
  // Why the last read gave none.
  const std::optional<DropFileFailure>& failure() const { return failure_; }
  std::int64_t index() const { return index_; }

 private:
  DropFileResult<void> start();
  DropFileResult<std::size_t> next(std::uint8_t* into, std::size_t room);

  std::shared_ptr<const DropSealer> sealer_;
  std::int64_t index_;
  std::filesystem::path file_;
  platform::Bytes digest_;
  CloudFileStamp digestedAt_;
  std::uint64_t size_ = 0;
  std::uint64_t given_ = 0;  // bytes read out so far
  bool started_ = false;
  int fd_ = -1;
  struct Cipher;
  std::unique_ptr<Cipher> cipher_;
  std::optional<DropFileFailure> failure_;
};

// The X-Sha256 of a part: the stream sealed through once, a slice at a time, and its
// bytes hashed and thrown away. The stream is left rewound, ready to be sent.
DropFileResult<std::string> cloudStreamedPartSha256(CloudPartStream& stream);
// Two streams' X-Sha256 taken side by side, each left rewound; a stream that fails leaves
// the other going.
std::array<DropFileResult<std::string>, 2> cloudStreamedPartSha256s(CloudPartStream& first, CloudPartStream& second);

}  // namespace halvo
