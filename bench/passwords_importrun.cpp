// One import of a 5,000-row export into an empty in-memory vault, as the import page
// shows it: the file is read on the worker pool, the run writes every login on the main
// loop, and the run pane is rebuilt and drawn each turn something it reads changed.
// Counters: the longest main-loop turn, the run-pane rebuilds while rows were written,
// and the progress flushes those rebuilds followed.
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>

#include "passwords/import/PasswordsImportLive.hpp"
#include "passwords/import/panes/PasswordsImportPane.hpp"
#include "passwords/models/PasswordsImportScreenModel.hpp"
#include "passwords/vault/PasswordsVaultLive.hpp"
#include "platform/RunLoop.hpp"
#include "platform/SerialQueue.hpp"
#include "ui/Host.hpp"
#include "vault/InMemoryKeyStore.hpp"
#include "vault/VaultStore.hpp"

using namespace halvo;

namespace {

constexpr int kRows = 5000;

// A folder of its own, gone once the cache writer has finished with it.
struct Folder {
  std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("bench-passwords-importrun-" + std::to_string(getpid()));
  Folder() {
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
  }
  ~Folder() { std::filesystem::remove_all(path); }
};

struct Import {
  platform::RunLoop loop;
  Folder dir;
  platform::WorkerPool pool;
  // The vault's cache is written off the main loop, as the program writes it.
  platform::SerialQueue writer{"bench cache writer", pool};
  std::filesystem::path folder = dir.path;
  std::filesystem::path csv = folder / "export.csv";
  std::shared_ptr<VaultStore> store;
  std::shared_ptr<PasswordsVaultLive> vault;
  std::shared_ptr<PasswordsImportLive> importer;
  std::shared_ptr<PasswordsImportScreenModel> screen;
  std::unique_ptr<ui::Host> host;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 560, 360);
  cairo_t* cr = cairo_create(surface);

  Import() {
    VaultStore::Dependencies d;
    d.keyStore = std::make_shared<InMemoryKeyStore>();
    d.cacheFolder = folder;
    d.now = [] { return std::chrono::system_clock::now(); };
    d.mainQueue = &loop;
    d.writerQueue = &writer;
    d.itemLimit = kRows;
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
                                           [] { return std::chrono::system_clock::now(); }, [](const std::string&) {}},
                                          loop);
    vault = std::make_shared<PasswordsVaultLive>(store, gate, PasswordsVaultLive::Seams{});
    // No sync engine: the push is passed over at once, as on a Mac without sync.
    importer = std::make_shared<PasswordsImportLive>(
        store, vault, loop,
        PasswordsImportLive::Seams{[] { return std::shared_ptr<VaultSync>(); }, [] { return std::chrono::system_clock::now(); },
                                   {}, &pool, kRows});
    std::ofstream out(csv);
    out << "Title,URL,Username,Password,Notes,OTPAuth\n";
    for (int i = 0; i < kRows; ++i) {
      std::string row = "Site ";
      row += std::to_string(i);
      row += ",https://site";
      row += std::to_string(i);
      row += ".example/,user";
      row += std::to_string(i);
      row += "@example.com,password-";
      row += std::to_string(i);
      row += ",a note,\n";
      out << row;
    }
    out.close();
    auto seams = PasswordsImportScreenModel::Seams::defaults(loop);
    seams.log = [](const std::string&) {};
    screen = std::make_shared<PasswordsImportScreenModel>(std::move(seams), importer, vault);
    host = std::make_unique<ui::Host>(ui::View(PasswordsImportPane{screen, PasswordsPanel{}}), ui::Size{560, 360},
                                      loop.clock(), &loop);
    host->update();
    host->render(cr);
  }
  ~Import() {
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
};

void BM_ImportFiveThousandRowsWithItsPane(benchmark::State& state) {
  double longestMs = 0, rebuilds = 0, flushes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto import = std::make_unique<Import>();
    state.ResumeTiming();
    auto& screen = *import->screen;
    auto& host = *import->host;
    auto last = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration longest{};
    std::size_t shownRows = 0;
    bool over = false;
    // Runs once a turn (each run posts the next): the gap between two runs is one turn,
    // and each run draws what changed, as the notch does.
    std::function<void()> frame = [&] {
      const auto now = std::chrono::steady_clock::now();
      longest = std::max(longest, now - last);
      const auto& run = screen.run.peek();
      const bool writing = run && run->step == PasswordsImportScreenRun::Step::encrypt && !run->finished;
      if (run && run->savedIDs.size() != shownRows) {
        shownRows = run->savedIDs.size();
        if (writing) ++flushes;
      }
      if (host.needsUpdate()) {
        if (writing) ++rebuilds;
        host.update();
        host.renderChanged(import->cr);
      }
      over = run && (run->finished || run->stopped);
      last = std::chrono::steady_clock::now();
      if (!over) import->loop.post(frame);
    };
    import->loop.post(frame);
    screen.startImport({import->csv, static_cast<std::int64_t>(std::filesystem::file_size(import->csv))});
    if (!import->loop.runUntil([&] { return over; }, std::chrono::seconds(120)) || screen.run.peek()->savedIDs.size() != kRows) {
      state.SkipWithError("the import did not write every row");
      break;
    }
    longestMs = std::max(longestMs, std::chrono::duration<double, std::milli>(longest).count());
    state.PauseTiming();
    import.reset();
    state.ResumeTiming();
  }
  state.counters["longest_turn_ms"] = longestMs;
  state.counters["pane_rebuilds_writing"] = benchmark::Counter(rebuilds, benchmark::Counter::kAvgIterations);
  state.counters["progress_flushes"] = benchmark::Counter(flushes, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ImportFiveThousandRowsWithItsPane)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
