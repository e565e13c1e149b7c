// Sealing and opening 1 GiB on all cores against `age` (X25519 recipient) on the same file
// in the same tmpfs folder, and the peak resident memory of a child that only seals or
// only opens. HALVO_BENCH_DIR picks the folder (default /dev/shm); HALVO_BENCH_MIB the size;
// HALVO_BENCH_FSYNC=1 writes the sealed and opened files to a disk folder with fsync.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "drop/crypto/DropChunks.hpp"
#include "platform/CannotHappen.hpp"
#include "vault/VaultBytes.hpp"

namespace {

namespace fs = std::filesystem;
using namespace halvo;

// Times sealing and opening one file of random bytes, in this process through a worker pool and in
// `age` run as a command, and measures the memory of a forked child that does one of the two. The
// first benchmark to run builds the shared `Setup`; later ones reuse its files, keys and sealer.
// Opening needs a file sealed under that same `Setup`, so the open benchmarks make one first if
// none is there. The folder is removed at normal exit.
struct Setup {
  fs::path folder, source, sealed, opened;
  std::int64_t size = 0;
  Bytes fileKey = Bytes(32, 7);
  DropSealer sealer;
  std::string agePublic, ageIdentity;
  std::vector<std::int64_t> offsets;  // of each sealed chunk in `sealed`

  static Setup& get() {
    static Setup s = make();
    return s;
  }
  static Setup make() {
    Setup s;
    const char* dir = std::getenv("HALVO_BENCH_DIR");
    // mkdtemp writes the chosen name over the X's, so it needs a string it can change in place.
    std::string templ = std::string(dir ? dir : "/dev/shm") + "/halvo-bench-XXXXXX";
    s.folder = mkdtemp(templ.data());
    // 3 GiB in a tmpfs is memory: gone when the benchmark ends.
    static fs::path made;
    // The exit handler is a plain function pointer and can capture nothing, so it reads the path
    // from a static. That static is built before the handler is registered, and so is still alive
    // when the handler runs.
    made = s.folder;
    std::atexit([] { std::filesystem::remove_all(made); });
    const char* mib = std::getenv("HALVO_BENCH_MIB");
    s.size = (mib ? std::atoll(mib) : 1024) * 1024LL * 1024LL;
    s.source = s.folder / "source.bin";
    s.sealed = s.folder / "sealed.bin";
    s.opened = s.folder / "opened.bin";
    {
      std::ofstream out(s.source, std::ios::binary);
      std::mt19937_64 random(1);
      // 131,072 words of 8 bytes make 1 MiB, and the size is a whole number of MiB, so the last
      // block ends exactly at `size`. The fixed seed gives the same bytes on every run.
      std::vector<std::uint64_t> block(1 << 17);
      for (std::int64_t written = 0; written < s.size; written += 1 << 20) {
        for (auto& word : block) word = random();
        out.write(reinterpret_cast<const char*>(block.data()), 1 << 20);
      }
    }
    DropMeta meta;
    meta.name = "source.bin";
    meta.size = s.size;
    meta.from = {"Ada", 1, std::nullopt};
    s.sealer = *DropSealer::make(*DropKeys::derive(s.fileKey, Bytes(16, 9)), meta, Bytes(12, 1));
    std::int64_t at = 0;
    for (std::int64_t i = 0; i < chunkCount(s.size); ++i) {
      // A chunk starts where the sealed ones before it end, each as long as its plain bytes plus
      // the overhead: chunk 0 at 0, chunk 1 at chunkLength(size, 0) + kDropChunkOverheadBytes.
      s.offsets.push_back(at);
      at += *chunkLength(s.size, i) + kDropChunkOverheadBytes;
    }
    fs::path identity = s.folder / "age.key";
    std::string keygen = "age-keygen -o " + identity.string() + " 2>/dev/null";
    // If age-keygen fails, the public key stays empty, and the age benchmarks skip themselves on
    // that.
    if (std::system(keygen.c_str()) == 0) {
      std::ifstream in(identity);
      std::string line;
      while (std::getline(in, line))
        if (line.starts_with("# public key: ")) s.agePublic = line.substr(14);
      s.ageIdentity = identity.string();
    }
    return s;
  }
};

bool wantFsync() { return std::getenv("HALVO_BENCH_FSYNC") != nullptr; }

void sealOnce(Setup& s, platform::WorkerPool& pool) {
  // O_TRUNC makes each round write the whole file again instead of over the last round's bytes.
  int out = ::open(s.sealed.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  auto run = s.sealer.sealFileTo(s.source, out, {&pool, 64});
  // Runs within the timed round, so the figure then includes the wait for the disk.
  if (wantFsync()) ::fsync(out);
  ::close(out);
  if (!run) platform::cannotHappen("sealing the benchmark file failed");
}

void openOnce(Setup& s, platform::WorkerPool& pool) {
  int in = ::open(s.sealed.c_str(), O_RDONLY | O_CLOEXEC);
  DropReader reader = *DropReader::open(s.fileKey, s.sealer.header, {});
  // The reader asks for sealed chunks by index. pread takes its own offset and leaves the file
  // position alone, so the answer does not depend on the order of the calls.
  auto written = reader.write({s.opened, true, {}}, [&](std::int64_t i) -> DropFetchResult {
    Bytes chunk(static_cast<std::size_t>(*chunkLength(s.size, i) + kDropChunkOverheadBytes));
    // A failed read (-1) and a short one both miss the expected count and end as the same fetch
    // error.
    if (::pread(in, chunk.data(), chunk.size(), s.offsets[static_cast<std::size_t>(i)]) != static_cast<ssize_t>(chunk.size()))
      return std::unexpected(DropFetchError{"short read"});
    return chunk;
  }, {}, {&pool, 64});
  ::close(in);
  if (!written) platform::cannotHappen("opening the benchmark file failed");
}

void BM_DropSeal(benchmark::State& state) {
  Setup& s = Setup::get();
  // Made outside the loop, so starting the workers is not timed.
  platform::WorkerPool pool(std::thread::hardware_concurrency());
  for (auto _ : state) sealOnce(s, pool);
  state.SetBytesProcessed(state.iterations() * s.size);
}

void BM_DropOpen(benchmark::State& state) {
  Setup& s = Setup::get();
  platform::WorkerPool pool(std::thread::hardware_concurrency());
  // The sealed file is missing when this benchmark is run without the sealing one, for instance
  // through a filter.
  if (!fs::exists(s.sealed)) sealOnce(s, pool);
  for (auto _ : state) openOnce(s, pool);
  state.SetBytesProcessed(state.iterations() * s.size);
}

void BM_AgeSeal(benchmark::State& state) {
  Setup& s = Setup::get();
  if (s.agePublic.empty()) {
    state.SkipWithError("age is not installed");
    return;
  }
  std::string command = "age -r " + s.agePublic + " -o " + (s.folder / "age.out").string() + " " + s.source.string();
  // Each round is a whole process started through the shell, so its start-up counts in the time.
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) platform::cannotHappen("age failed");
  state.SetBytesProcessed(state.iterations() * s.size);
}

void BM_AgeOpen(benchmark::State& state) {
  Setup& s = Setup::get();
  if (s.agePublic.empty()) {
    state.SkipWithError("age is not installed");
    return;
  }
  fs::path sealed = s.folder / "age.out";
  std::string seal = "age -r " + s.agePublic + " -o " + sealed.string() + " " + s.source.string();
  // The seal command runs only if the file is missing, and before the timed loop.
  if (!fs::exists(sealed) && std::system(seal.c_str()) != 0) platform::cannotHappen("age failed");
  std::string command = "age -d -i " + s.ageIdentity + " -o " + (s.folder / "age.opened").string() + " " + sealed.string();
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) platform::cannotHappen("age failed");
  state.SetBytesProcessed(state.iterations() * s.size);
}

// The largest resident set of a child that only seals (or only opens), in MB.
void BM_DropPeakMemory(benchmark::State& state) {
  Setup& s = Setup::get();
  bool open = state.range(0) == 1;
  {
    // This pool's scope ends before the fork below, because a forked child carries over only the
    // thread that called fork. The child makes its own pool for the same reason.
    platform::WorkerPool pool(2);
    if (open && !fs::exists(s.sealed)) sealOnce(s, pool);
  }
  long peakKiB = 0;
  for (auto _ : state) {
    // The child leaves through _exit, which skips exit handlers; a plain exit would run the one
    // from `Setup::make` and delete the folder the parent still uses.
    pid_t child = ::fork();
    if (child == 0) {
      platform::WorkerPool pool(std::thread::hardware_concurrency());
      if (open) openOnce(s, pool);
      else sealOnce(s, pool);
      struct rusage usage{};
      ::getrusage(RUSAGE_SELF, &usage);
      ::_exit(static_cast<int>(std::min<long>(usage.ru_maxrss / 1024, 250)));
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // An exit status holds 8 bits, so the child sends whole MiB, not KiB: 51,200 KiB arrives as
    // 50, and 250 means 250 or more. A child that did not exit normally gives -1.
    peakKiB = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // ru_maxrss of the child counts what it inherited from this process too; the exit code
  // carries its own figure in MB (capped at 250).
  state.counters["peak_MB"] = static_cast<double>(peakKiB);
}

// Real time, because the work happens on pool threads or in other processes, which the main
// thread's CPU time would leave out.
BENCHMARK(BM_DropSeal)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_DropOpen)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_AgeSeal)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_AgeOpen)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_DropPeakMemory)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
