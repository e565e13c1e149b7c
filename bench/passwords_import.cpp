// Reading a password manager's CSV export: parsing, cleaning every row's sites, title and
// code, and sizing each row against the vault's limits; no vault behind it.
#include <benchmark/benchmark.h>

#include <string>

#include "passwords/import/PasswordsImport.hpp"

using namespace halvo;

namespace {

std::string exportOf(int rows) {
  std::string csv = "Title,URL,Username,Password,Notes,OTPAuth\n";
  for (int i = 0; i < rows; ++i) {
    const std::string n = std::to_string(i);
    // About 60 bytes a row: a million rows fit under the import's 64 MiB.
    csv += "Site ";
    csv += n;
    csv += ",https://s";
    csv += n;
    csv += ".example/,u";
    csv += n;
    csv += "@x.io,pw-";
    csv += n;
    csv += "!,,\n";
  }
  return csv;
}

void BM_ReadCSVExport(benchmark::State& state) {
  const std::string csv = exportOf(static_cast<int>(state.range(0)));
  const auto date = PasswordsDate{} + std::chrono::seconds(1767225600);
  for (auto _ : state) {
    auto file = PasswordsImport::readCSV(csv, PasswordsImportApp::applePasswords, date);
    if (!file || file->rows.size() != static_cast<std::size_t>(state.range(0))) state.SkipWithError("the export did not read");
    benchmark::DoNotOptimize(file);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.counters["MiB"] = static_cast<double>(csv.size()) / (1 << 20);
}

}  // namespace

BENCHMARK(BM_ReadCSVExport)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->UseRealTime();
