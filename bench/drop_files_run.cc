// One seal or one open of a file as a whole process, to be timed from outside against
// `age` on the same file (/usr/bin/time -v gives its peak memory):
//   drop_files_run seal SOURCE SEALED     (writes SEALED and SEALED.header)
//   drop_files_run open SEALED OPENED
// The file key is fixed: this measures speed, never secrecy.
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "drop/crypto/DropChunks.hpp"
#include "vault/VaultBytes.hpp"

namespace {

using namespace halvo;
namespace fs = std::filesystem;

const Bytes kFileKey(32, 7);
// The header is a few hundred bytes; a longer file is not one this run wrote.
constexpr std::size_t kHeaderMostBytes = 64 * 1024;

// The header beside the sealed file through plain reads and writes: file streams would
// bring in the C++ locale machinery, a few hundred KB of the peak this run measures.
bool writeHeader(const fs::path& sealed, const Bytes& header) {
  int fd = ::open((sealed.string() + ".header").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool wrote = ::write(fd, header.data(), header.size()) == static_cast<ssize_t>(header.size());
  return ::close(fd) == 0 && wrote;
}

std::optional<Bytes> readHeader(const fs::path& sealed) {
  int fd = ::open((sealed.string() + ".header").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  Bytes header(kHeaderMostBytes + 1);
  std::size_t got = 0;
  ssize_t last = 0;
  while (got < header.size() && (last = ::read(fd, header.data() + got, header.size() - got)) > 0) got += static_cast<std::size_t>(last);
  ::close(fd);
  if (last < 0 || got > kHeaderMostBytes) return std::nullopt;
  header.resize(got);
  return header;
}

// Workers for the cores this process may run on (taskset), not for the whole machine.
unsigned usableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return std::thread::hardware_concurrency();
  return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
}

int seal(const fs::path& source, const fs::path& sealed) {
  DropMeta meta;
  meta.name = source.filename().string();
  meta.size = static_cast<std::int64_t>(fs::file_size(source));
  meta.from = {"Ada", 1, std::nullopt};
  auto sealer = DropSealer::make(*DropKeys::derive(kFileKey, Bytes(16, 9)), meta, Bytes(12, 1));
  if (!sealer) return 2;
  if (!writeHeader(sealed, sealer->header)) {
    std::fprintf(stderr, "could not write %s.header\n", sealed.c_str());
    return 1;
  }
  int out = ::open(sealed.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  platform::WorkerPool pool(usableCores());
  auto run = sealer->sealFileTo(source, out, {&pool, 64});
  ::close(out);
  if (!run) {
    std::fprintf(stderr, "%s\n", describe(run.error()).c_str());
    return 1;
  }
  return 0;
}

int open(const fs::path& sealed, const fs::path& opened) {
  auto header = readHeader(sealed);
  if (!header) {
    std::fprintf(stderr, "could not read %s.header\n", sealed.c_str());
    return 1;
  }
  auto reader = DropReader::open(kFileKey, *header, {});
  if (!reader) return 2;
  int in = ::open(sealed.c_str(), O_RDONLY | O_CLOEXEC);
  platform::WorkerPool pool(usableCores());
  std::int64_t size = reader->meta.size;
  auto written = reader->write({opened, true, {}}, [&](std::int64_t i) -> DropFetchResult {
    Bytes chunk(static_cast<std::size_t>(*chunkLength(size, i) + kDropChunkOverheadBytes));
    off_t at = static_cast<off_t>(i * kDropSealedChunkBytes);
    if (::pread(in, chunk.data(), chunk.size(), at) != static_cast<ssize_t>(chunk.size()))
      return std::unexpected(DropFetchError{"short read"});
    return chunk;
  }, {}, {&pool, 64});
  ::close(in);
  if (!written) {
    std::fprintf(stderr, "%s\n", describe(written.error()).c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: drop_files_run seal|open FROM TO\n");
    return 64;
  }
  if (std::strcmp(argv[1], "seal") == 0) return seal(argv[2], argv[3]);
  if (std::strcmp(argv[1], "open") == 0) return open(argv[2], argv[3]);
  return 64;
}
