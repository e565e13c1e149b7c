/*
 * Kills a process in the middle of writing a received file, over and over, and checks what is left
 * on disk. The chunks are sealed once in memory; in each run a forked child writes them while the
 * parent follows its progress through a pipe and then sends SIGKILL. The parent then inspects the
 * destination and writes the file again itself, in the same folder.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "drop/crypto/DropChunks.hpp"

namespace halvo {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as empty, the same as an empty file.
Bytes readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// A child writes a 3-chunk file and is killed at a random moment; afterwards the
// destination is absent or complete, never partial, and the next write cleans up and
// completes. HALVO_DROP_KILL_RUNS=1000 for the long run.
TEST(DropWriterKill, DestinationIsAbsentOrCompleteAfterAKill) {
  int runs = 24;
  // Text that is not a number becomes 0 and is raised to 1, so at least one run takes place.
  if (const char* text = std::getenv("HALVO_DROP_KILL_RUNS")) runs = std::max(1, std::atoi(text));
  // Two full chunks and a last one of 4096 bytes.
  const std::int64_t size = 2 * kDropChunkBytes + 4096;
  Bytes content(static_cast<std::size_t>(size));
  std::mt19937 random(11);
  for (auto& b : content) b = static_cast<std::uint8_t>(random());
  Bytes fileKey(32, 3);
  DropKeys keys = *DropKeys::derive(fileKey, Bytes(16, 4));
  DropMeta meta;
  meta.name = "big.bin";
  meta.size = size;
  meta.from = {"Ada", 1, std::nullopt};
  DropSealer sealer = *DropSealer::make(keys, meta, Bytes(12, 5));
  std::vector<Bytes> chunks;
  for (std::int64_t i = 0; i < 3; ++i) {
    auto begin = content.begin() + i * kDropChunkBytes;
    Bytes plain(begin, begin + *chunkLength(size, i));
    chunks.push_back(*sealChunkData(plain, i, size, keys));
  }
  DropReader reader = *DropReader::open(fileKey, sealer.header, {});
  auto fetch = [&](std::int64_t i) -> DropFetchResult { return chunks[static_cast<std::size_t>(i)]; };

  char templ[] = "/tmp/halvo-kill-XXXXXX";
  fs::path folder = mkdtemp(templ);
  fs::path destination = folder / "big.bin";
  std::uniform_int_distribution<int> stage(0, 3);
  std::uniform_int_distribution<int> spin(0, 40'000'000);
  int complete = 0, absent = 0;
  for (int run = 0; run < runs; ++run) {
    // Without this, the file from the previous run would be counted as this run's complete one.
    fs::remove(destination);
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child must leave through _exit(); returning would carry on with the test loop in a
    // second process.
    if (child == 0) {
      ::close(pipeFds[0]);
      // One mark goes out before the write and one at each progress call, so a kill can also land
      // before any chunk is done.
      char mark = 1;
      (void)!::write(pipeFds[1], &mark, 1);
      auto written = reader.write({destination, true, {}}, fetch, [&](std::int64_t, std::int64_t) {
        (void)!::write(pipeFds[1], &mark, 1);
      });
      ::_exit(written ? 0 : 1);
    }
    ::close(pipeFds[1]);
    // A random moment: after a random number of chunks, then a random stretch of work.
    int waitFor = stage(random);
    char mark;
    // Waits for waitFor + 1 marks: with 2, the starting mark and two progress marks. If the child
    // ends early, read() returns 0, which works only because the parent has closed its own write
    // end.
    for (int k = 0; k <= waitFor && ::read(pipeFds[0], &mark, 1) == 1; ++k) {
    }
    // volatile keeps the compiler from removing the loop.
    volatile int sink = 0;
    for (int k = spin(random); k > 0; --k) sink = sink + 1;
    ::kill(child, SIGKILL);
    // The child is reaped before the folder is inspected, so nothing is still writing. How it
    // ended does not matter, since it may have finished before the signal.
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(pipeFds[0]);
    if (fs::exists(destination)) {
      ASSERT_EQ(fs::file_size(destination), static_cast<std::uintmax_t>(size)) << "run " << run;
      ASSERT_TRUE(readAll(destination) == content) << "run " << run;
      ++complete;
    } else {
      ++absent;
    }
    // The next write replaces any partial left behind and completes.
    auto again = reader.write({destination, true, {}}, fetch);
    ASSERT_TRUE(again) << describe(again.error());
    ASSERT_TRUE(readAll(destination) == content);
    // Any other name in the folder is a leftover that the second write failed to clear.
    for (const auto& entry : fs::directory_iterator(folder)) ASSERT_EQ(entry.path(), destination);
  }
  std::cout << "killed " << runs << " writes: " << complete << " complete, " << absent << " absent\n";
  fs::remove_all(folder);
}

}  // namespace
}  // namespace halvo
