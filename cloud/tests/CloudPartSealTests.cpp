#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <random>

#include "cloud/CloudAPI.hpp"
#include "cloud/CloudPartSeal.hpp"
#include "platform/WorkerPool.hpp"
#include "platform/crypto/Hash.hpp"
#include "platform/tests/TempDir.hpp"
#include "vault/VaultBytes.hpp"

namespace halvo {
namespace {

std::string randomText(std::size_t size, unsigned seed) {
  std::string out(size, '\0');
  std::mt19937 gen(seed);
  for (auto& c : out) c = static_cast<char>(gen() & 0xFF);
  return out;
}

DropSealer sealerFor(std::int64_t size) {
  DropMeta meta;
  meta.name = "part.bin";
  meta.size = size;
  meta.from = {"Halvo Cloud", 0, std::nullopt};
  return *DropSealer::make(*DropKeys::derive(Bytes(32, 7), Bytes(16, 9)), meta, Bytes(12, 4));
}

struct OpenFile {
  int fd = -1;
  explicit OpenFile(const std::filesystem::path& file) : fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~OpenFile() { ::close(fd); }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
};

// Seals and waits for the part, wherever its hash is taken.
DropFileResult<CloudSealedPart> sealNow(const DropSealer& sealer, std::int64_t index, int fd, ByteView digest,
                                        platform::Executor* hashOn, std::optional<CloudFileStamp> digestedAt = std::nullopt) {
  std::promise<DropFileResult<CloudSealedPart>> promise;
  auto result = promise.get_future();
  int calls = 0;
  cloudSealPart(sealer, index, fd, digest, std::string("stale bytes of an earlier part"), hashOn,
                [&](DropFileResult<CloudSealedPart> part) {
                  ++calls;
                  promise.set_value(std::move(part));
                },
                digestedAt);
  auto out = result.get();
  EXPECT_EQ(calls, 1);
  return out;
}

class CloudPartSealTest : public ::testing::Test {
 protected:
  platform::testing::TempDir dir;
  platform::WorkerPool hashers{2};

  std::filesystem::path fileOf(const std::string& bytes) {
    auto file = dir / "source.bin";
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    return file;
  }
};

// Every part, sealed in slices with its hash taken here or on another thread, is byte for
// byte the part the one-step sealer makes, with that part's X-Sha256.
TEST_F(CloudPartSealTest, SlicedSealingMatchesTheOneStepSealer) {
  const std::int64_t slice = static_cast<std::int64_t>(kCloudSealSliceBytes);
  const std::vector<std::int64_t> sizes = {0, 1, slice - 1, slice, slice + 1, 3 * slice + 17, kDropChunkBytes,
                                           kDropChunkBytes + slice + 5};
  for (std::int64_t size : sizes) {
    const std::string bytes = randomText(static_cast<std::size_t>(size), static_cast<unsigned>(size));
    const OpenFile source(fileOf(bytes));
    const DropSealer sealer = sealerFor(size);
    for (std::int64_t index = 0; index < chunkCount(size); ++index) {
      SCOPED_TRACE("size " + std::to_string(size) + ", part " + std::to_string(index));
      const std::int64_t length = *chunkLength(size, index);
      std::vector<std::uint8_t> expected(static_cast<std::size_t>(length + kDropChunkOverheadBytes));
      ASSERT_TRUE(sealer.sealChunkInto(index, source.fd, expected));

      DropFileResult<platform::Bytes> digest = cloudPartDigest(sealer, index, source.fd);
      ASSERT_TRUE(digest);
      EXPECT_EQ(*digest, platform::sha256(platform::ByteView(reinterpret_cast<const std::uint8_t*>(bytes.data()) +
                                                                 index * kDropChunkBytes,
                                                             static_cast<std::size_t>(length))));
      const platform::Bytes readFirst;  // the sealing takes the digest itself
      for (platform::Executor* hashOn : {static_cast<platform::Executor*>(nullptr), static_cast<platform::Executor*>(&hashers)})
        for (const platform::Bytes* given : {static_cast<const platform::Bytes*>(&*digest), &readFirst}) {
          SCOPED_TRACE(std::string(hashOn ? "hashed beside" : "hashed here") + (given->empty() ? ", read first" : ""));
          const std::optional<CloudFileStamp> stamp = given->empty() ? std::nullopt : cloudFileStamp(source.fd);
          DropFileResult<CloudSealedPart> part = sealNow(sealer, index, source.fd, *given, hashOn, stamp);
          ASSERT_TRUE(part) << describe(part.error());
          ASSERT_EQ(part->body.size(), expected.size());
          EXPECT_TRUE(std::equal(expected.begin(), expected.end(), reinterpret_cast<const std::uint8_t*>(part->body.data())));
          EXPECT_EQ(part->sha256Hex, sha256Hex(expected));
        }
    }
  }
}

// A file that is no longer the size the keep began with, or a part past its end, fails
// once, also with the hash waiting on another thread.
TEST_F(CloudPartSealTest, AChangedFileOrAPartPastTheEndFailsOnce) {
  const std::string bytes = randomText(1000, 1);
  const OpenFile source(fileOf(bytes));
  struct Case {
    std::int64_t sealerSize;
    std::int64_t index;
    DropCryptoError::Case expected;
  };
  const std::vector<Case> cases = {
      {1001, 0, DropCryptoError::Case::recordMismatch},  // the file shrank
      {999, 0, DropCryptoError::Case::recordMismatch},   // the file grew
      {1000, 1, DropCryptoError::Case::truncated},       // no such part
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("size " + std::to_string(c.sealerSize) + ", part " + std::to_string(c.index));
    const DropSealer sealer = sealerFor(c.sealerSize);
    DropFileResult<platform::Bytes> digest = cloudPartDigest(sealer, c.index, source.fd);
    ASSERT_FALSE(digest);
    EXPECT_EQ(std::get<DropCryptoError>(digest.error()).kind, c.expected);
    for (platform::Executor* hashOn : {static_cast<platform::Executor*>(nullptr), static_cast<platform::Executor*>(&hashers)})
      for (const Bytes& given : {Bytes(32, 1), Bytes()}) {
        DropFileResult<CloudSealedPart> part = sealNow(sealer, c.index, source.fd, given, hashOn);
        ASSERT_FALSE(part);
        EXPECT_EQ(std::get<DropCryptoError>(part.error()).kind, c.expected);
      }
  }
}

// A file rewritten between the read for its digest and the read for its sealing, at the
// same size, fails the part: the nonce came from the bytes before.
TEST_F(CloudPartSealTest, AFileRewrittenAfterItsDigestFailsThePart) {
  const auto file = fileOf(randomText(3000, 2));
  const OpenFile source(file);
  const DropSealer sealer = sealerFor(3000);
  const std::optional<CloudFileStamp> stamp = cloudFileStamp(source.fd);
  ASSERT_TRUE(stamp);
  DropFileResult<platform::Bytes> digest = cloudPartDigest(sealer, 0, source.fd);
  ASSERT_TRUE(digest);
  std::ofstream(file, std::ios::binary | std::ios::trunc) << randomText(3000, 3);
  const struct timespec times[2] = {{1'000'000, 0}, {1'000'000, 0}};
  ASSERT_EQ(::futimens(source.fd, times), 0);
  for (platform::Executor* hashOn : {static_cast<platform::Executor*>(nullptr), static_cast<platform::Executor*>(&hashers)}) {
    DropFileResult<CloudSealedPart> part = sealNow(sealer, 0, source.fd, *digest, hashOn, stamp);
    ASSERT_FALSE(part);
    EXPECT_EQ(std::get<DropCryptoError>(part.error()).kind, DropCryptoError::Case::recordMismatch);
  }
  // Taken again, the digest and its stamp agree with the file once more.
  const std::optional<CloudFileStamp> again = cloudFileStamp(source.fd);
  DropFileResult<platform::Bytes> fresh = cloudPartDigest(sealer, 0, source.fd);
  ASSERT_TRUE(fresh);
  EXPECT_TRUE(sealNow(sealer, 0, source.fd, *fresh, &hashers, again));
}

// The whole stream, read in pieces that cycle through sizes which land inside the nonce,
// across its end, inside the ciphertext and across the tag; none when a read fails.
std::optional<std::string> drain(CloudPartStream& stream) {
  const std::size_t rooms[] = {5, 1, 9, 65'536 + 3, 2, 17};
  std::string out(static_cast<std::size_t>(stream.size()) + 64, '\0');
  std::size_t got = 0;
  for (std::size_t turn = 0;; ++turn) {
    const std::size_t room = std::min(rooms[turn % std::size(rooms)], out.size() - got);
    std::optional<std::size_t> n = stream.read(out.data() + got, room);
    if (!n) return std::nullopt;
    if (*n == 0) break;
    got += *n;
  }
  out.resize(got);
  return out;
}

// A part sealed as it is read out, once for its hash and again (rewound) as it is sent,
// is byte for byte the one-step sealer's, around the slice and the part edges.
TEST_F(CloudPartSealTest, AStreamedPartIsTheOneStepSealersBytesAndHash) {
  const std::int64_t slice = static_cast<std::int64_t>(kCloudSealSliceBytes);
  const std::vector<std::int64_t> sizes = {0, 1, 16, slice - 1, slice + 1, kDropChunkBytes - 1, kDropChunkBytes,
                                           kDropChunkBytes + 1, 2 * kDropChunkBytes + slice + 3};
  for (std::int64_t size : sizes) {
    const std::string bytes = randomText(static_cast<std::size_t>(size), static_cast<unsigned>(size) + 5);
    const auto file = fileOf(bytes);
    const OpenFile source(file);
    auto sealer = std::make_shared<const DropSealer>(sealerFor(size));
    const std::optional<CloudFileStamp> stamp = cloudFileStamp(source.fd);
    ASSERT_TRUE(stamp);
    for (std::int64_t index = 0; index < chunkCount(size); ++index) {
      SCOPED_TRACE("size " + std::to_string(size) + ", part " + std::to_string(index));
      std::vector<std::uint8_t> expected(static_cast<std::size_t>(*chunkLength(size, index) + kDropChunkOverheadBytes));
      ASSERT_TRUE(sealer->sealChunkInto(index, source.fd, expected));
      DropFileResult<platform::Bytes> digest = cloudPartDigest(*sealer, index, source.fd);
      ASSERT_TRUE(digest);
      CloudPartStream stream(sealer, index, file, *digest, *stamp);
      EXPECT_EQ(stream.size(), expected.size());
      DropFileResult<std::string> sha = cloudStreamedPartSha256(stream);
      ASSERT_TRUE(sha) << describe(sha.error());
      EXPECT_EQ(*sha, sha256Hex(expected));
      for (int pass = 0; pass < 2; ++pass) {
        std::optional<std::string> body = drain(stream);
        ASSERT_TRUE(body) << describe(*stream.failure());
        ASSERT_EQ(body->size(), expected.size());
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), reinterpret_cast<const std::uint8_t*>(body->data())));
        char more = 0;
        EXPECT_EQ(stream.read(&more, 1), std::optional<std::size_t>(0));
        ASSERT_TRUE(stream.rewind());
      }
    }
  }
}

// Two parts hashed side by side, for their digests and for their X-Sha256, each give what
// the part gives alone, whatever their lengths; a part past the end fails alone and the
// other goes on. Also on the road of two plain digests.
TEST_F(CloudPartSealTest, TwoPartsHashedSideBySideAreEachThePartAlone) {
  const std::int64_t size = 2 * kDropChunkBytes + 3 * static_cast<std::int64_t>(kCloudSealSliceBytes) + 7;
  const std::string bytes = randomText(static_cast<std::size_t>(size), 11);
  const auto file = fileOf(bytes);
  const OpenFile source(file);
  auto sealer = std::make_shared<const DropSealer>(sealerFor(size));
  const std::optional<CloudFileStamp> stamp = cloudFileStamp(source.fd);
  ASSERT_TRUE(stamp);
  struct Case {
    std::int64_t first, second;
  };
  const Case cases[] = {{0, 1}, {2, 0}, {1, 1}, {0, 3}, {4, 2}};  // 2 is the short last part, 3 and 4 are past the end
  for (bool interleaved : {true, false}) {
    platform::detail::setSha256PairInterleaved(interleaved);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(interleaved ? "interleaved, " : "plain, ") + "parts " + std::to_string(c.first) + " and " +
                   std::to_string(c.second));
      const std::int64_t indices[2] = {c.first, c.second};
      std::array<DropFileResult<platform::Bytes>, 2> digests = cloudPartDigests(*sealer, {c.first, c.second}, source.fd);
      std::vector<std::shared_ptr<CloudPartStream>> streams;
      for (int l = 0; l < 2; ++l) {
        DropFileResult<platform::Bytes> alone = cloudPartDigest(*sealer, indices[l], source.fd);
        ASSERT_EQ(digests[l].has_value(), alone.has_value());
        if (!alone) {
          EXPECT_EQ(std::get<DropCryptoError>(digests[l].error()).kind, DropCryptoError::Case::truncated);
          streams.push_back(std::make_shared<CloudPartStream>(sealer, indices[l], file, platform::Bytes(32, 1), *stamp));
          continue;
        }
        EXPECT_EQ(*digests[l], *alone);
        streams.push_back(std::make_shared<CloudPartStream>(sealer, indices[l], file, *alone, *stamp));
      }
      std::array<DropFileResult<std::string>, 2> shas = cloudStreamedPartSha256s(*streams[0], *streams[1]);
      for (int l = 0; l < 2; ++l) {
        if (!digests[l]) {
          EXPECT_FALSE(shas[l]);
          continue;
        }
        std::vector<std::uint8_t> expected(static_cast<std::size_t>(*chunkLength(size, indices[l]) + kDropChunkOverheadBytes));
        ASSERT_TRUE(sealer->sealChunkInto(indices[l], source.fd, expected));
        ASSERT_TRUE(shas[l]) << describe(shas[l].error());
        EXPECT_EQ(*shas[l], sha256Hex(expected));
        std::optional<std::string> body = drain(*streams[l]);  // left rewound, ready to send
        ASSERT_TRUE(body);
        ASSERT_EQ(body->size(), expected.size());
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), reinterpret_cast<const std::uint8_t*>(body->data())));
      }
    }
  }
  platform::detail::setSha256PairInterleaved(true);
}

// A file changed after the digest its nonce came from fails the stream, before its
// first byte or, changed while it goes out, before its tag: no reader gets a whole body
// sealed under another body's nonce. Also once its hash pass is done and its tag kept,
// when the pass that sends it only ciphers the file again. The failure stands until the
// stream is rewound.
TEST_F(CloudPartSealTest, AStreamOfAFileChangedAfterItsDigestFailsBeforeItsTag) {
  const std::int64_t size = kDropChunkBytes + 100;
  struct Case {
    const char* name;
    bool hashedFirst;       // the X-Sha256 pass ran before the file changed
    std::size_t readFirst;  // bytes read out before the file changes
    std::int64_t newSize;
  };
  const std::vector<Case> cases = {
      {"rewritten before the first byte", false, 0, size},
      {"rewritten while it goes out", false, 3 * kCloudSealSliceBytes, size},
      {"shrunk while it goes out", false, 3 * kCloudSealSliceBytes, size - 1},
      {"rewritten after its hash, before the first byte sent", true, 0, size},
      {"rewritten after its hash, while it is sent", true, 3 * kCloudSealSliceBytes + 5, size},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto file = fileOf(randomText(static_cast<std::size_t>(size), 8));
    auto sealer = std::make_shared<const DropSealer>(sealerFor(size));
    const OpenFile source(file);
    const std::optional<CloudFileStamp> stamp = cloudFileStamp(source.fd);
    DropFileResult<platform::Bytes> digest = cloudPartDigest(*sealer, 0, source.fd);
    ASSERT_TRUE(stamp && digest);
    CloudPartStream stream(sealer, 0, file, *digest, *stamp);
    if (c.hashedFirst) {
      ASSERT_TRUE(cloudStreamedPartSha256(stream));
    }
    std::string head(c.readFirst, '\0');
    std::size_t got = 0;
    while (got < head.size()) {
      std::optional<std::size_t> n = stream.read(head.data() + got, head.size() - got);
      ASSERT_TRUE(n && *n > 0);
      got += *n;
    }
    std::ofstream(file, std::ios::binary | std::ios::trunc) << randomText(static_cast<std::size_t>(c.newSize), 9);
    const struct timespec times[2] = {{2'000'000, 0}, {2'000'000, 0}};
    ASSERT_EQ(::futimens(source.fd, times), 0);
    std::string rest(static_cast<std::size_t>(stream.size()), '\0');
    std::optional<std::size_t> n;
    while ((n = stream.read(rest.data() + got - c.readFirst, rest.size() - (got - c.readFirst))) && *n > 0) got += *n;
    EXPECT_FALSE(n);
    EXPECT_LT(got, stream.size() - kDropTagBytes);
    ASSERT_TRUE(stream.failure());
    EXPECT_EQ(std::get<DropCryptoError>(*stream.failure()).kind, DropCryptoError::Case::recordMismatch);
    char one = 0;
    EXPECT_FALSE(stream.read(&one, 1));  // it stays failed
    ASSERT_TRUE(stream.rewind());
    EXPECT_FALSE(cloudStreamedPartSha256(stream));  // sealed again, it fails again
  }
}

}  // namespace
}  // namespace halvo
