// The memory a CSV export takes to read, at sizes up to the reader's limit: each read runs
// in a fresh child that reports its peak resident memory above what it held with the file
// already in memory, as a multiple of the file's size (peak_x_file; at most 4 is the aim).
// The rows are short logins, about 20 bytes each, the most rows a file of its size holds.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "passwords/import/PasswordsImport.hpp"

using namespace halvo;

namespace {

std::string shortRowsOf(std::int64_t bytes) {
  std::string csv = "Title,URL,Username,Password\n";
  csv.reserve(static_cast<std::size_t>(bytes) + 64);
  for (std::int64_t i = 0; static_cast<std::int64_t>(csv.size()) + 24 <= bytes; ++i) {
    csv += "t,s";
    csv += std::to_string(i % 10'000'000);
    csv += ".io,u,p\n";
  }
  return csv;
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

void BM_ReadCSVExportPeak(benchmark::State& state) {
  const std::int64_t bytes = state.range(0) << 20;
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
      const std::string csv = shortRowsOf(bytes);
      const auto date = PasswordsDate{} + std::chrono::seconds(1767225600);
      // The reader's code and tables paged in first: what it takes for any file, not this one.
      (void)PasswordsImport::readCSV(shortRowsOf(4096), PasswordsImportApp::applePasswords, date);
      const long before = peakKiB();
      const auto start = std::chrono::steady_clock::now();
      auto file = PasswordsImport::readCSV(csv, PasswordsImportApp::applePasswords, date);
      PeakFigures f;
      f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      f.aboveKiB = peakKiB() - before;
      f.rows = file ? static_cast<std::int64_t>(file->rows.size() + file->setAside.size()) : -1;
      if (::write(pipeFds[1], &f, sizeof f) != static_cast<ssize_t>(sizeof f)) ::_exit(2);
      ::_exit(0);
    }
    ::close(pipeFds[1]);
    PeakFigures f;
    const ssize_t got = ::read(pipeFds[0], &f, sizeof f);
    ::close(pipeFds[0]);
    ::waitpid(child, nullptr, 0);
    if (got != static_cast<ssize_t>(sizeof f) || f.rows < 0) {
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

}  // namespace

BENCHMARK(BM_ReadCSVExportPeak)->Arg(1)->Arg(8)->Arg(32)->Arg(64)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
