// The memory a CSV export takes to read, at sizes up to the reader's limit: each read runs
// in a fresh child that reports its peak resident memory above what it held with the file
// already in memory, as a multiple of the file's size (peak_x_file; at most 4 is the aim).
// The rows are short logins, about 20 bytes each; the most rows a file of its size holds
// are two-byte rows without a password ("u" and its line end), each set aside.
// The preview of the same file against an empty vault is measured the same way: read from
// the file, planned, and made into what the import screen shows. A run that takes longer
// than kPeakRunSecondsMost is stopped and reported as not finished.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "passwords/import/PasswordsImport.hpp"
#include "passwords/import/PasswordsImportLive.hpp"
#include "passwords/vault/PasswordsVaultLive.hpp"
#include "platform/Clock.hpp"
#include "platform/RunLoop.hpp"
#include "vault/InMemoryKeyStore.hpp"
#include "vault/VaultStore.hpp"

using namespace halvo;

namespace {

const PasswordsDate kImportDate = PasswordsDate{} + std::chrono::seconds(1767225600);
constexpr unsigned kPeakRunSecondsMost = 180;  // seconds one measured child may run

// Logins, or (withoutSites) rows whose website is no address, each set aside with its row.
std::string shortRowsOf(std::int64_t bytes, bool withoutSites = false) {
  std::string csv = "Title,URL,Username,Password\n";
  csv.reserve(static_cast<std::size_t>(bytes) + 64);
  for (std::int64_t i = 0; static_cast<std::int64_t>(csv.size()) + 24 <= bytes; ++i) {
    csv += withoutSites ? "t,intranet" : "t,s";
    csv += std::to_string(i % 10'000'000);
    csv += withoutSites ? ",u,p\n" : ".io,u,p\n";
  }
  return csv;
}

// The shapes a file of a given size can take, for the reader alone.
enum class Shape {
  shortLogins,
  withoutSites,
  headerOfEmptyCells,
  rowsOfEmptyCells,
  oneHugeField,
  twoByteRows,
  headerOfOneHugeCell,
  oneSiteAndUser,
  passwordsOnly,
  identicalRows,
  identicalTenByteRows
};

std::string shapeOf(Shape shape, std::int64_t bytes) {
  const auto n = static_cast<std::size_t>(bytes);
  switch (shape) {
    case Shape::shortLogins: return shortRowsOf(bytes);
    case Shape::withoutSites: return shortRowsOf(bytes, true);
    case Shape::headerOfEmptyCells: return std::string(n, ',');
    case Shape::rowsOfEmptyCells: {
      std::string csv = "Title,URL,Username,Password\n";
      const std::string row = std::string(200, ',') + "\n";
      csv.reserve(n + row.size());
      while (csv.size() + row.size() <= n) csv += row;
      return csv;
    }
    case Shape::oneHugeField: return "Title,URL,Username,Password\n\"" + std::string(n - 48, 'n') + "\",a.example,me,pw\n";
    case Shape::twoByteRows: {
      std::string csv = "Title,URL,Username,Password,Notes,OTPAuth\n";
      csv.reserve(n);
      while (csv.size() + 2 <= n) csv += "u\n";
      return csv;
    }
    case Shape::headerOfOneHugeCell: return std::string(n - 24, 'h') + "\nt,a.example,me,pw\n";
    case Shape::oneSiteAndUser: {
      // One site and user throughout, each row's password its own.
      std::string csv = "Title,URL,Username,Password\n";
      csv.reserve(n + 32);
      for (std::int64_t i = 0; csv.size() + 32 <= n; ++i) csv += "t,a.example,me,pw" + std::to_string(i) + "\n";
      return csv;
    }
    case Shape::passwordsOnly: {
      std::string csv = "password\n";
      csv.reserve(n);
      while (csv.size() + 2 <= n) csv += "p\n";
      return csv;
    }
    case Shape::identicalRows: {
      std::string csv = "Title,URL,Username,Password\n";
      csv.reserve(n);
      while (csv.size() + 18 <= n) csv += "t,a.example,me,pw\n";
      return csv;
    }
    case Shape::identicalTenByteRows: {
      std::string csv = "Title,URL,Username,Password\n";
      csv.reserve(n);
      while (csv.size() + 10 <= n) csv += "t,a.b,u,p\n";
      return csv;
    }
  }
  return {};
}

long peakKiB() {
  struct rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

struct PeakFigures {
  double seconds = 0;
  long aboveKiB = 0;
  std::int64_t rows = 0;
};

// What one run of `measure` reports from a fresh child: its own peak is what it measured.
using Measured = std::function<PeakFigures()>;

void reportPeak(benchmark::State& state, std::int64_t bytes, const Measured& measure) {
  double peakTimes = 0;
  std::int64_t rows = 0;
  for (auto _ : state) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) {
      state.SkipWithError("pipe");
      return;
    }
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(pipeFds[0]);
      ::alarm(kPeakRunSecondsMost);
      const PeakFigures f = measure();
      if (::write(pipeFds[1], &f, sizeof f) != static_cast<ssize_t>(sizeof f)) ::_exit(2);
      ::_exit(0);
    }
    ::close(pipeFds[1]);
    PeakFigures f;
    const ssize_t got = ::read(pipeFds[0], &f, sizeof f);
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM) {
      state.SkipWithError(("not finished in " + std::to_string(kPeakRunSecondsMost) + " s").c_str());
      return;
    }
    if (got != static_cast<ssize_t>(sizeof f)) {
      state.SkipWithError("the export did not read");
      return;
    }
    state.SetIterationTime(f.seconds);
    peakTimes = std::max(peakTimes, static_cast<double>(f.aboveKiB) * 1024.0 / static_cast<double>(bytes));
    rows = f.rows;
  }
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["peak_x_file"] = peakTimes;
}

// Arguments: the file's MiB, and its shape: 0 short logins, 1 short rows without websites,
// 2 a header of empty cells (refused at the limit of cells), 3 rows of empty cells, 4 one
// huge field, 5 two-byte rows without a password, 6 a header of one huge cell (refused: it
// names no column), 7 rows of one site and user with passwords of their own, 8 one-byte
// passwords under a lone "password" header (each set aside without a site), 9 one row
// over and over, 10 one ten-byte row over and over. A refused file counts -1 rows. Each is read as of no app in particular,
// as a generic export is.
void BM_ReadCSVExportPeak(benchmark::State& state) {
  const std::int64_t bytes = state.range(0) << 20;
  const auto shape = static_cast<Shape>(state.range(1));
  reportPeak(state, bytes, [bytes, shape] {
    const std::string csv = shapeOf(shape, bytes);
    // The reader's code and tables paged in first: what it takes for any file, not this one.
    (void)PasswordsImport::readCSV(shortRowsOf(4096), PasswordsImportApp::other, kImportDate);
    const long before = peakKiB();
    const auto start = std::chrono::steady_clock::now();
    auto file = PasswordsImport::readCSV(csv, PasswordsImportApp::other, kImportDate);
    PeakFigures f;
    f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    f.aboveKiB = peakKiB() - before;
    f.rows = file ? static_cast<std::int64_t>(file->rows.size() + file->setAside.size()) : -1;
    return f;
  });
}

// An empty vault on a manual clock, its preview run on the main loop.
struct EmptyVault {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("bench-passwords-importpeak-" + std::to_string(getpid()));
  std::shared_ptr<VaultStore> store;
  std::shared_ptr<PasswordsVaultLive> vault;
  std::shared_ptr<PasswordsImportLive> importer;

  EmptyVault() {
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    VaultStore::Dependencies d;
    d.keyStore = std::make_shared<InMemoryKeyStore>();
    d.cacheFolder = folder;
    d.now = [this] { return clock.wallNow(); };
    d.mainQueue = &loop;
    d.writerQueue = &loop;
    store = VaultStore::make(d);
    store->load(VaultAccount{"e0123456789abcdef0123456789abcdef", "j***@example.com"}, [](auto) {});
    loop.runUntilIdle();
    (void)store->setUp();
    store->finishSetup([](auto) {});
    loop.runUntilIdle();
    auto gate = PasswordsLockBridge::make({[] { return PasswordsUnlockPolicy::once; }, std::nullopt,
                                           [](std::string) -> platform::Task<CodesLock::Answer> {
                                             co_return CodesLock::Answer::cancelled();
                                           },
                                           [this] { return clock.wallNow(); }, [](const std::string&) {}},
                                          loop);
    vault = std::make_shared<PasswordsVaultLive>(store, gate, PasswordsVaultLive::Seams{});
    importer = std::make_shared<PasswordsImportLive>(
        store, vault, loop, PasswordsImportLive::Seams{{}, [] { return kImportDate; }, [](const std::string&) {}, &loop});
  }
  ~EmptyVault() { std::filesystem::remove_all(folder); }

  // The rows the preview shows (to add, set aside and exact repeats), or -1 when refused.
  std::int64_t preview(const std::filesystem::path& csv) {
    std::optional<PasswordsImportLive::Preview> out;
    platform::spawn(loop, importer->preview(csv, PasswordsImportScreenSource::other, {}),
                    [&out](auto r) { out = std::move(r); });
    loop.runUntilIdle();
    if (!out || !*out) return -1;
    return static_cast<std::int64_t>((*out)->toAdd.size() + (*out)->setAside.size() + (*out)->exact.size());
  }
};

// Arguments: the file's MiB and its shape, as for the read. The file is written before the
// child starts, so what it measures is the preview's alone, the file's bytes read included.
void BM_PreviewCSVExportPeak(benchmark::State& state) {
  const std::int64_t bytes = state.range(0) << 20;
  const auto shape = static_cast<Shape>(state.range(1));
  const auto csv = std::filesystem::temp_directory_path() /
                    ("bench-passwords-importpeak-export-" + std::to_string(getpid()) + ".csv");
  std::ofstream(csv) << shapeOf(shape, bytes);
  reportPeak(state, bytes, [&csv] {
    EmptyVault v;
    const auto small = v.folder / "small.csv";
    std::ofstream(small) << shortRowsOf(4096);
    (void)v.preview(small);
    const long before = peakKiB();
    const auto start = std::chrono::steady_clock::now();
    PeakFigures f;
    f.rows = v.preview(csv);
    f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    f.aboveKiB = peakKiB() - before;
    return f;
  });
  std::filesystem::remove(csv);
}

}  // namespace

BENCHMARK(BM_ReadCSVExportPeak)
    ->ArgsProduct({{1, 8, 32, 64}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}})
    ->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_PreviewCSVExportPeak)
    ->ArgsProduct({{1, 8, 32, 64}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}})->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
