/*
 * Tests how a file is cut into chunks, sealed, opened again and put in place on disk. The usual
 * path is DropKeys::derive from a file key and an id, a DropSealer that makes the header and
 * sealed chunks, then a DropReader opened from the same file key and that header, which fetches
 * chunks through a callback and writes the file. Keys, ids and contents are fixed, so results can
 * be compared byte for byte. File tests work in a folder made for each test, and the later ones
 * repeat the work with worker pools and windows of several sizes to show that the output stays the
 * same.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>

#include "drop/crypto/DropChunks.hpp"
#include "vault/VaultBytes.hpp"

namespace halvo {
namespace {

using Case = DropCryptoError::Case;
namespace fs = std::filesystem;

// The defaults match the Bytes(32, 7) and Bytes(16, 9) written out in other tests, so a reader
// opened with that file key fits a sealer made from keysFor().
DropKeys keysFor(std::uint8_t key = 7, std::uint8_t id = 9) { return *DropKeys::derive(Bytes(32, key), Bytes(16, id)); }

// std::mt19937 gives the same sequence for a seed everywhere, so a failure can be repeated with
// the same bytes.
Bytes pattern(std::size_t size, std::uint32_t seed) {
  Bytes out(size);
  std::mt19937 random(seed);
  for (auto& b : out) b = static_cast<std::uint8_t>(random());
  return out;
}

// The size is whatever the caller declares, not measured from a file. SealerNoticesAChangedFile
// relies on that to set the header against a file of another length.
DropMeta metaOf(std::string name, std::int64_t size, std::string type) {
  DropMeta meta;
  meta.name = std::move(name);
  meta.size = size;
  meta.type = std::move(type);
  meta.from = {"Ada", 1, std::nullopt};
  return meta;
}

// Replaces an existing file at path and gives no callback for another name.
DropReader::Destination replacing(std::filesystem::path path) { return {std::move(path), true, {}}; }

// std::get throws if the failure holds something other than a crypto error, so the wrong kind of
// failure fails the test.
DropCryptoError cryptoOf(const DropFileFailure& failure) { return std::get<DropCryptoError>(failure); }

// googletest makes a new fixture object for each test, so every test gets its own folder, and
// TearDown removes it with all it holds.
class TempFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp replaces the X's in place with the name it chose.
    char templ[] = "/tmp/halvo-drop-XXXXXX";
    folder_ = mkdtemp(templ);
  }
  void TearDown() override { fs::remove_all(folder_); }
  fs::path writeFile(const std::string& name, const Bytes& content) {
    fs::path path = folder_ / name;
    // The stream is a temporary, closed at the end of this statement, so the bytes can be read
    // back as soon as the path is returned. An existing file is cut to nothing first.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(content.data()), std::streamsize(content.size()));
    return path;
  }
  static Bytes readFile(const fs::path& path) {
    // A missing file reads as empty Bytes, just like an empty one. Tests that care about the
    // difference ask fs::exists.
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  fs::path folder_;
};

TEST(DropChunkGeometry, LengthsAtTheEdges) {
  struct Row {
    std::int64_t size, index;
    std::optional<std::int64_t> length;
  };
  const std::int64_t C = kDropChunkBytes;
  // An empty file still has one chunk, of length 0. An exact multiple gets no extra empty chunk:
  // size C has only chunk 0, while C + 1 has a full chunk and one of a single byte. Indices past
  // the end or below 0 have no length.
  for (Row row : {Row{0, 0, 0}, Row{0, 1, std::nullopt}, Row{C, 0, C}, Row{C, 1, std::nullopt}, Row{C + 1, 0, C},
                  Row{C + 1, 1, 1}, Row{C + 1, 2, std::nullopt}, Row{3 * C - 5, 2, C - 5}, Row{5, -1, std::nullopt}}) {
    EXPECT_EQ(chunkLength(row.size, row.index), row.length) << row.size << " " << row.index;
  }
  EXPECT_EQ(chunkAssociatedData(Bytes(16, 1), 0, true).size(), 53u);
}

TEST(DropChunks, SealingIsDeterministicAndBoundToItsPlace) {
  DropKeys keys = keysFor();
  // With four full chunks, 1 and 2 have the same length and neither is the last, so only their
  // place tells them apart.
  const std::int64_t size = 4 * kDropChunkBytes;
  Bytes full(kDropChunkBytes, 0x5A);
  Bytes one = *sealChunkData(full, 1, size, keys);
  EXPECT_EQ(one.size(), std::size_t(kDropSealedChunkBytes));
  EXPECT_EQ(one, *sealChunkData(full, 1, size, keys));
  Bytes two = *sealChunkData(full, 2, size, keys);
  // The same plain bytes at another index must start with a different 12 bytes, although sealing
  // twice at one index gives identical output.
  EXPECT_NE(Bytes(one.begin(), one.begin() + 12), Bytes(two.begin(), two.begin() + 12));
  EXPECT_EQ(*openChunkData(one, 1, size, keys), full);
  EXPECT_EQ(openChunkData(one, 2, size, keys).error(), DropCryptoError::make(Case::chunkTampered, "chunk 2 of 4 failed its check"));
  // The file key is the same and only the id differs, which is enough to make the chunk fail.
  EXPECT_EQ(openChunkData(one, 1, size, keysFor(7, 10)).error().kind, Case::chunkTampered);
  // A run that ends early: the last chunk of a shorter file is not flagged as last here.
  EXPECT_EQ(openChunkData(*sealChunkData(full, 3, size, keys, false), 3, size, keys).error().kind, Case::chunkTampered);
}

TEST(DropChunks, SizesAndIndicesRefusedWithTheirWords) {
  DropKeys keys = keysFor();
  // No content still seals to one chunk of 28 bytes, the fixed overhead. The one-byte chunk below
  // comes to 29 for the same reason.
  Bytes empty = *sealChunkData({}, 0, 0, keys);
  EXPECT_EQ(empty.size(), 28u);
  EXPECT_TRUE(openChunkData(empty, 0, 0, keys));
  const std::int64_t size = kDropChunkBytes + 1;
  Bytes last = *sealChunkData(Bytes{9}, 1, size, keys);
  EXPECT_EQ(last.size(), 29u);
  // One byte off either way, 28 and 30 against 29. The two are refused under different kinds: too
  // short is truncated, too long is chunkTampered.
  Bytes shortOne(last.begin(), last.end() - 1), longOne = last;
  longOne.push_back(0);
  struct Row {
    DropCryptoResult<Bytes> result;
    DropCryptoError error;
  };
  // Indices count from 0, so index 2 of a two-chunk file is past the end, both for opening and for
  // sealing.
  std::vector<Row> rows = {
      {openChunkData(shortOne, 1, size, keys), DropCryptoError::make(Case::truncated, "chunk 1 of 2 is 28 bytes, expected 29")},
      {openChunkData(longOne, 1, size, keys), DropCryptoError::make(Case::chunkTampered, "chunk 1 of 2 is 30 bytes, expected 29")},
      {openChunkData(last, 2, size, keys), DropCryptoError::make(Case::truncated, "chunk 2 of 2")},
      {sealChunkData(Bytes{1, 2}, 1, size, keys), DropCryptoError::make(Case::recordMismatch, "chunk 1 of 2 bytes, expected 1")},
      {sealChunkData(Bytes{}, 2, size, keys), DropCryptoError::make(Case::truncated, "chunk 2 of 2")},
  };
  for (const Row& row : rows) {
    // Calling error() on a result that holds a value is undefined, so the test must stop here if
    // the call succeeded.
    ASSERT_FALSE(row.result);
    EXPECT_EQ(row.result.error(), row.error) << row.result.error().description();
  }
}

TEST(DropChunks, PartialNameKeepsWithin255Bytes) {
  EXPECT_EQ(dropPartialName("Report.pdf"), ".Report.pdf.halvodrop-partial");
  // The name is 255 bytes already, and the leading dot and the 18-byte suffix would make it 274.
  // The middle has to be cut while the extension stays.
  std::string longName = std::string(250, 'x') + ".jpeg";
  std::string partial = dropPartialName(longName);
  EXPECT_LE(partial.size(), 255u);
  EXPECT_TRUE(partial.ends_with(".jpeg.halvodrop-partial"));
  std::string accents;
  // Each round adds one two-byte UTF-8 character, 254 bytes in all, so the cut falls among
  // multi-byte characters.
  for (int i = 0; i < 127; ++i) accents += "\xC3\xA9";
  partial = dropPartialName(accents);
  EXPECT_LE(partial.size(), 255u);
  // Takes off the leading dot and the 18 bytes of ".halvodrop-partial", 19 in all, leaving the
  // part kept from the name.
  std::string kept = partial.substr(1, partial.size() - 19);
  EXPECT_EQ(kept.size() % 2, 0u);  // no character split
  EXPECT_TRUE(kept.ends_with("\xC3\xA9"));
}

class DropFileTest : public TempFolder {};

TEST_F(DropFileTest, RecordChecksAgainstTheHeader) {
  DropKeys keys = keysFor();
  DropMeta meta = metaOf("a.bin", kDropChunkBytes + 1, "");
  DropSealer sealer = *DropSealer::make(keys, meta, Bytes(12, 4));
  Bytes fileKey(32, 7);
  // A record with nothing filled in passes: only the fields that are present are compared with the
  // header.
  EXPECT_TRUE(DropReader::open(fileKey, sealer.header, {}));
  // The record counts sealed bytes: 8388609 plain bytes in 2 chunks, with 28 more for each, make
  // 8388665.
  EXPECT_TRUE(DropReader::open(fileKey, sealer.header, {dropIdForm(keys.fileId), kDropChunkBytes + 1 + 56, 2, kDropSealedChunkBytes}));
  struct Row {
    DropRecord record;
    std::string phrase;
  };
  // Each record sets a single field, so each refusal can come only from that field. wrongBytes
  // gives the plain chunk size where the sealed size, 28 bytes larger, belongs.
  DropRecord otherId, wrongSize, wrongCount, wrongBytes;
  otherId.dropId = "AAAAAAAAAAAAAAAAAAAAAA";
  wrongSize.size = 5;
  wrongCount.chunkCount = 3;
  wrongBytes.chunkBytes = kDropChunkBytes;
  std::vector<Row> rows = {
      {otherId, "another drop id"},
      {wrongSize, "5 encrypted bytes, not 8388665"},
      {wrongCount, "3 chunks"},
      {wrongBytes, "chunks of 8388608 bytes"},
  };
  for (const Row& row : rows) {
    auto reader = DropReader::open(fileKey, sealer.header, row.record);
    ASSERT_FALSE(reader);
    EXPECT_EQ(reader.error(), DropCryptoError::make(Case::recordMismatch, "server says " + row.phrase +
                                                                              "; the header says 8388609 bytes in 2 chunks"));
  }
  DropMeta empty = metaOf("e", 0, "");
  DropSealer emptySealer = *DropSealer::make(keys, empty, Bytes(12, 4));
  // An empty file counts as 28 sealed bytes in one chunk, not as zero bytes in none.
  EXPECT_TRUE(DropReader::open(fileKey, emptySealer.header, {{}, 28, 1, kDropSealedChunkBytes}));
}

TEST_F(DropFileTest, SealerNoticesAChangedFile) {
  Bytes content = pattern(1000, 1);
  fs::path source = writeFile("source.bin", content);
  DropSealer sealer = *DropSealer::make(keysFor(), metaOf("source.bin", 1000, ""), Bytes(12, 4));
  auto sealed = sealer.openFileForSealing(source, 0);
  ASSERT_TRUE(sealed);
  EXPECT_EQ(*openChunkData(*sealed, 0, 1000, sealer.keys), content);
  // The file grows by one byte after the sealer was made for 1000. Both ways of sealing must
  // refuse it, or the chunks would no longer fit the header.
  content.push_back(1);
  writeFile("source.bin", content);
  auto grown = sealer.openFileForSealing(source, 0);
  ASSERT_FALSE(grown);
  EXPECT_EQ(cryptoOf(grown.error()), DropCryptoError::make(Case::recordMismatch, "the file is 1001 bytes now, 1000 when the send began"));
  int out = ::open((folder_ / "sealed.bin").c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  auto grownWhole = sealer.sealFileTo(source, out, {});
  ::close(out);
  ASSERT_FALSE(grownWhole);
  EXPECT_EQ(cryptoOf(grownWhole.error()), DropCryptoError::make(Case::recordMismatch, "the file is 1001 bytes now, 1000 when the send began"));
  auto missing = sealer.openFileForSealing(folder_ / "gone", 0);
  // The number in brackets is errno; 2 is ENOENT, no such file.
  EXPECT_EQ(cryptoOf(missing.error()), DropCryptoError::make(Case::file, "could not open the file to send (2)"));
}

TEST_F(DropFileTest, WriteReplacesOnlyAfterEveryChunkIsVerified) {
  // Two full chunks and one of 77 bytes, so both full chunks and a short last one are written.
  const std::int64_t size = 2 * kDropChunkBytes + 77;
  Bytes content = pattern(std::size_t(size), 2);
  fs::path source = writeFile("source.bin", content);
  Bytes fileKey(32, 7);
  DropKeys keys = *DropKeys::derive(fileKey, Bytes(16, 9));
  DropSealer sealer = *DropSealer::make(keys, metaOf("photo.jpg", size, "image/jpeg"), Bytes(12, 4));
  std::vector<Bytes> chunks;
  for (int i = 0; i < 3; ++i) chunks.push_back(*sealer.openFileForSealing(source, i));
  DropReader reader = *DropReader::open(fileKey, sealer.header, {});

  fs::path destination = writeFile("photo.jpg", Bytes{1, 2, 3});
  writeFile(".photo.jpg.halvodrop-partial", Bytes{9});  // stale, from a killed run
  // A missing chunk: no partial left, the destination as it was.
  auto missing = reader.write(replacing(destination), [&](std::int64_t i) -> DropFetchResult {
    // An empty optional inside a successful result means the chunk does not exist, which the
    // reader reports as truncated. An unexpected DropFetchError means the fetch itself failed, and
    // that comes back unchanged.
    if (i == 1) return std::optional<Bytes>();
    return chunks[std::size_t(i)];
  });
  ASSERT_FALSE(missing);
  EXPECT_EQ(cryptoOf(missing.error()), DropCryptoError::make(Case::truncated, "chunk 1 of 3 missing"));
  EXPECT_FALSE(fs::exists(folder_ / ".photo.jpg.halvodrop-partial"));
  EXPECT_EQ(readFile(destination), (Bytes{1, 2, 3}));
  // A fetch failure passes on as it is.
  auto failed = reader.write(replacing(destination), [&](std::int64_t) -> DropFetchResult {
    return std::unexpected(DropFetchError{"stopped"});
  });
  EXPECT_EQ(std::get<DropFetchError>(failed.error()).description, "stopped");

  std::vector<std::int64_t> progress;
  auto written = reader.write(
      replacing(destination), [&](std::int64_t i) -> DropFetchResult { return chunks[std::size_t(i)]; },
      [&](std::int64_t done, std::int64_t total) {
        EXPECT_EQ(total, size);
        progress.push_back(done);
      });
  ASSERT_TRUE(written);
  EXPECT_EQ(readFile(destination), content);
  // Progress counts plain bytes, not sealed ones, and comes once for each chunk, so the last value
  // equals the file's size.
  EXPECT_EQ(progress, (std::vector<std::int64_t>{kDropChunkBytes, 2 * kDropChunkBytes, size}));
  struct stat info{};
  ASSERT_EQ(::stat(destination.c_str(), &info), 0);
  // The mask keeps only the permission bits, as st_mode also holds the file type.
  EXPECT_EQ(info.st_mode & 0777, 0644u);
  // A file that could run code lands read-only as well.
  auto guarded = replacing(destination);
  guarded.readOnly = true;
  ASSERT_TRUE(reader.write(guarded, [&](std::int64_t i) -> DropFetchResult { return chunks[std::size_t(i)]; }));
  ASSERT_EQ(::stat(destination.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0444u);
}

TEST_F(DropFileTest, NoReplaceMoveKeepsAFileThatAppearedMeanwhile) {
  Bytes fileKey(32, 7);
  DropKeys keys = *DropKeys::derive(fileKey, Bytes(16, 9));
  DropSealer sealer = *DropSealer::make(keys, metaOf("photo.jpg", 3, ""), Bytes(12, 4));
  Bytes chunk = *sealChunkData(Bytes{4, 5, 6}, 0, 3, keys);
  DropReader reader = *DropReader::open(fileKey, sealer.header, {});
  auto fetch = [&](std::int64_t) -> DropFetchResult { return chunk; };
  fs::path destination = writeFile("photo.jpg", Bytes{1});  // the other arrival, saved first
  // The name is taken and replacing is not allowed, so the reader asks nextName for another path.
  // The path it returns is the one really written, "photo 2.jpg", and not the one first asked for.
  DropReader::Destination noReplace{destination, false, [&](const fs::path&) { return std::optional(folder_ / "photo 2.jpg"); }};
  auto written = reader.write(noReplace, fetch);
  ASSERT_TRUE(written);
  EXPECT_EQ(*written, folder_ / "photo 2.jpg");
  EXPECT_EQ(readFile(destination), Bytes{1});
  EXPECT_EQ(readFile(*written), (Bytes{4, 5, 6}));
  // With no way to get another name, the taken name becomes a file_exists error, and the partial
  // file must still be cleared away.
  noReplace.nextName = nullptr;
  auto refused = reader.write(noReplace, fetch);
  ASSERT_FALSE(refused);
  EXPECT_EQ(std::get<std::error_code>(refused.error()), std::errc::file_exists);
  EXPECT_FALSE(fs::exists(folder_ / ".photo.jpg.halvodrop-partial"));
}

TEST_F(DropFileTest, EmptyFileProgressOnceWithZeros) {
  Bytes fileKey(32, 7);
  DropKeys keys = *DropKeys::derive(fileKey, Bytes(16, 9));
  DropSealer sealer = *DropSealer::make(keys, metaOf("empty", 0, ""), Bytes(12, 4));
  Bytes chunk = *sealChunkData({}, 0, 0, keys);
  DropReader reader = *DropReader::open(fileKey, sealer.header, {});
  std::vector<std::pair<std::int64_t, std::int64_t>> calls;
  auto written = reader.write(
      replacing(folder_ / "empty"), [&](std::int64_t) -> DropFetchResult { return chunk; },
      [&](std::int64_t a, std::int64_t b) { calls.emplace_back(a, b); });
  ASSERT_TRUE(written);
  // The single empty chunk still reports once, as 0 of 0, so a listener hears of an empty file
  // too.
  EXPECT_EQ(calls, (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 0}}));
  EXPECT_TRUE(fs::exists(folder_ / "empty"));
}

}  // namespace
}  // namespace halvo

namespace halvo {
namespace {

// The window changes nothing but the speed: the same sealed chunks in the same order,
// the same file written, and the same failure for a bad chunk.
TEST_F(DropFileTest, ChunksInFlightOnAPoolGiveTheSameBytes) {
  // Five chunks, the last of 123 bytes. The windows tried below are 1, 3 and 8, so one of them is
  // larger than the whole file.
  const std::int64_t size = 4 * kDropChunkBytes + 123;
  Bytes content = pattern(std::size_t(size), 5);
  fs::path source = writeFile("source.bin", content);
  Bytes fileKey(32, 7);
  DropKeys keys = *DropKeys::derive(fileKey, Bytes(16, 9));
  DropSealer sealer = *DropSealer::make(keys, metaOf("big.bin", size, ""), Bytes(12, 4));
  platform::WorkerPool pool(4);
  for (int chunks : {1, 3, 8}) {
    std::vector<Bytes> sealed;
    std::vector<std::int64_t> order;
    // The callback must get the chunks in index order, however the workers finish. Each chunk is
    // copied, since it arrives as a reference to the sealer's buffer.
    auto run = sealer.sealFile(source, {&pool, chunks}, [&](std::int64_t index, Bytes& chunk) -> DropFileResult<void> {
      order.push_back(index);
      sealed.push_back(chunk);
      return {};
    });
    ASSERT_TRUE(run) << chunks;
    EXPECT_EQ(order, (std::vector<std::int64_t>{0, 1, 2, 3, 4}));
    for (std::int64_t i = 0; i < 5; ++i) EXPECT_TRUE(sealed[std::size_t(i)] == *sealer.openFileForSealing(source, i)) << i;

    DropReader reader = *DropReader::open(fileKey, sealer.header, {});
    std::vector<std::int64_t> progress;
    auto written = reader.write(
        replacing(folder_ / "out.bin"), [&](std::int64_t i) -> DropFetchResult { return sealed[std::size_t(i)]; },
        [&](std::int64_t done, std::int64_t) { progress.push_back(done); }, {&pool, chunks});
    ASSERT_TRUE(written);
    EXPECT_TRUE(readFile(folder_ / "out.bin") == content);
    EXPECT_EQ(progress.back(), size);
    EXPECT_EQ(progress.size(), 5u);

    // The whole sealed file written in place by the workers holds the same chunks.
    int out = ::open((folder_ / "sealed.bin").c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_TRUE(sealer.sealFileTo(source, out, {&pool, chunks}));
    ::close(out);
    Bytes whole;
    for (const Bytes& chunk : sealed) whole.insert(whole.end(), chunk.begin(), chunk.end());
    EXPECT_TRUE(readFile(folder_ / "sealed.bin") == whole) << chunks;

    // One flipped bit in chunk 3 is enough. The chunks before it are good, yet neither bad.bin nor
    // its partial file may remain. sealed is built anew in each round, so the damage does not
    // carry over.
    sealed[3][100] ^= 1;
    auto tampered = reader.write(replacing(folder_ / "bad.bin"),
                                 [&](std::int64_t i) -> DropFetchResult { return sealed[std::size_t(i)]; }, {}, {&pool, chunks});
    ASSERT_FALSE(tampered);
    EXPECT_EQ(cryptoOf(tampered.error()), DropCryptoError::make(Case::chunkTampered, "chunk 3 of 5 failed its check"));
    EXPECT_FALSE(fs::exists(folder_ / "bad.bin"));
    EXPECT_FALSE(fs::exists(folder_ / ".bad.bin.halvodrop-partial"));
  }
  // One worker keeps fewer pairs in flight than the file has, so their slots are reused.
  platform::WorkerPool one(1);
  Bytes whole;
  for (std::int64_t i = 0; i < chunkCount(size); ++i) {
    Bytes chunk = *sealer.openFileForSealing(source, i);
    whole.insert(whole.end(), chunk.begin(), chunk.end());
  }
  int out = ::open((folder_ / "sealed.bin").c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_TRUE(sealer.sealFileTo(source, out, {&one, 8}));
  ::close(out);
  EXPECT_TRUE(readFile(folder_ / "sealed.bin") == whole);
}

// Opening keeps chunks in flight by the byte budget, not one at a time and not as many as
// asked: with a pool the next chunk is fetched while one is still opening, and never
// more than the budget's two are held; one worker holds one.
TEST_F(DropFileTest, OpeningHoldsTheBudgetsChunksInFlight) {
  // Six chunks, more than any window below may hold, so the limit on chunks in flight really takes
  // effect.
  const std::int64_t size = 5 * kDropChunkBytes + 9;
  fs::path source = writeFile("source.bin", pattern(std::size_t(size), 3));
  Bytes fileKey(32, 7);
  DropSealer sealer = *DropSealer::make(*DropKeys::derive(fileKey, Bytes(16, 9)), metaOf("s.bin", size, ""), Bytes(12, 4));
  std::vector<Bytes> sealed;
  ASSERT_TRUE(sealer.sealFile(source, {}, [&](std::int64_t, Bytes& chunk) -> DropFileResult<void> {
    sealed.push_back(chunk);
    return {};
  }));
  DropReader reader = *DropReader::open(fileKey, sealer.header, {});
  platform::WorkerPool pool(4);
  struct Held {
    const char* name;
    DropWindow window;
    std::int64_t chunks;
  };
  platform::WorkerPool one(1);
  // Eight chunks are asked for each time, but the last number is what may really be held: 1
  // without a pool or with one worker, 2 with four workers.
  for (const Held& c : {Held{"no pool", {nullptr, 8}, 1}, Held{"one worker", {&one, 8}, 1},
                        Held{"a pool, eight asked", {&pool, 8}, 2}}) {
    std::int64_t reported = 0, most = 0;
    auto written = reader.write(
        replacing(folder_ / "out.bin"),
        [&](std::int64_t i) -> DropFetchResult {
          // Fetching chunk 1 before any progress gives 1 + 1 - 0 = 2 held; fetching it after chunk
          // 0 was reported gives 1. This works because progress comes once for each chunk.
          most = std::max(most, i + 1 - reported);  // fetched and not yet written, this one too
          return sealed[std::size_t(i)];
        },
        [&](std::int64_t, std::int64_t) { ++reported; }, c.window);
    ASSERT_TRUE(written) << c.name;
    EXPECT_EQ(most, c.chunks) << c.name;
  }
}

// Chunks are sealed to disk in pairs a piece at a time: odd counts, a last chunk that is
// shorter, full or empty, and pieces that end inside a chunk must all give the chunk bytes.
TEST_F(DropFileTest, WholeSealedFileHoldsEachChunkAtAnySize) {
  platform::WorkerPool pool(2);
  // In chunks these are one empty, one short, one full, a full one with a single byte after it,
  // two full, and two full with a last one of 8318608 bytes.
  for (std::int64_t size : {std::int64_t{0}, std::int64_t{1000}, kDropChunkBytes, kDropChunkBytes + 1, 2 * kDropChunkBytes,
                            3 * kDropChunkBytes - 70'000}) {
    Bytes content = pattern(std::size_t(size), 11);
    fs::path source = writeFile("source.bin", content);
    DropSealer sealer = *DropSealer::make(keysFor(), metaOf("source.bin", size, ""), Bytes(12, 4));
    Bytes expected;
    // Chunks sealed one by one and joined are the measure for the file that sealFileTo writes in
    // one go.
    for (std::int64_t i = 0; i < chunkCount(size); ++i) {
      Bytes chunk = *sealer.openFileForSealing(source, i);
      expected.insert(expected.end(), chunk.begin(), chunk.end());
    }
    for (int chunks : {1, 4}) {
      int out = ::open((folder_ / "sealed.bin").c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      ASSERT_TRUE(sealer.sealFileTo(source, out, {&pool, chunks})) << size;
      ::close(out);
      EXPECT_TRUE(readFile(folder_ / "sealed.bin") == expected) << size << " window " << chunks;
    }
  }
}

}  // namespace
}  // namespace halvo

namespace halvo {
namespace {

// Peers and stored files hold sealed bytes made before: for a fixed key and file the
// sealed file stays these bytes whichever way it is sealed, and each chunk opens alone.
TEST_F(DropFileTest, SealedFileKeepsItsBytesForAFixedKeyAndFile) {
  const std::int64_t size = 2 * kDropChunkBytes + 5000;
  Bytes content(static_cast<std::size_t>(size));
  // i * 131 alone would repeat every 256 bytes; i >> 13 shifts the pattern by one at each
  // 8192-byte step. A formula keeps the content, and so the digest, fixed.
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<std::uint8_t>(i * 131 + (i >> 13));
  fs::path source = writeFile("kat.bin", content);
  DropSealer sealer = *DropSealer::make(keysFor(), metaOf("kat.bin", size, ""), Bytes(12, 1));
  // The digest of the whole sealed file. A mismatch means the sealed bytes have changed, and
  // chunks sealed before may no longer open, so it should not simply be updated to make the test
  // pass.
  const std::string kSealedSha256 = "5a46542e1d0c7f0e072c07e7c84de24f4350d17496ebd306bc6ad6d2335f54c3";
  platform::WorkerPool one(1);
  platform::WorkerPool four(4);
  struct Road {
    const char* name;
    DropWindow window;
    // A shared mapping needs a descriptor that can also be read, so O_WRONLY on the last road
    // forces the plain writes.
    int access = O_RDWR;
  };
  // Many workers seal through mappings of the file; one they cannot map is written.
  for (const Road& road : {Road{"inline", {}}, Road{"one worker", {&one, 8}}, Road{"four workers", {&four, 8}},
                           Road{"four workers, write-only", {&four, 8}, O_WRONLY}}) {
    int out = ::open((folder_ / "sealed.bin").c_str(), road.access | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_TRUE(sealer.sealFileTo(source, out, road.window)) << road.name;
    ::close(out);
    Bytes sealed = readFile(folder_ / "sealed.bin");
    EXPECT_EQ(sha256Hex(sealed), kSealedSha256) << road.name;
    for (std::int64_t i = 0; i < chunkCount(size); ++i) {
      // Sealed and plain offsets drift apart by 28 bytes a chunk: chunk 2 starts at 16777272 in
      // the sealed file and at 16777216 in the content, and its 5000 plain bytes take up 5028.
      auto at = static_cast<std::size_t>(i * kDropSealedChunkBytes);
      auto length = static_cast<std::size_t>(*chunkLength(size, i));
      ByteView chunk(sealed.data() + at, length + kDropChunkOverheadBytes);
      auto opened = openChunkData(chunk, i, size, sealer.keys);
      ASSERT_TRUE(opened) << road.name << " chunk " << i;
      EXPECT_TRUE(std::equal(opened->begin(), opened->end(), content.begin() + static_cast<std::ptrdiff_t>(i * kDropChunkBytes)))
          << road.name << " chunk " << i;
    }
  }
  // The chunk-by-chunk way through sealFile must add up to the same digest as the files written by
  // sealFileTo.
  Bytes perChunk;
  ASSERT_TRUE(sealer.sealFile(source, {}, [&](std::int64_t, Bytes& chunk) -> DropFileResult<void> {
    perChunk.insert(perChunk.end(), chunk.begin(), chunk.end());
    return {};
  }));
  EXPECT_EQ(sha256Hex(perChunk), kSealedSha256);
}

}  // namespace
}  // namespace halvo
