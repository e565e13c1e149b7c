// The password vault over a store of 5,000 logins: the logins offered for a page (the
// site keys are kept per store generation, so a lookup matches 5,000 keys), and the
// preview of a 5,000-row CSV export planned against those 5,000 logins (read, parse,
// clean, plan and the screen's preview).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "passwords/import/PasswordsImportLive.hpp"
#include "passwords/vault/PasswordsVaultLive.hpp"
#include "platform/Clock.hpp"
#include "platform/RunLoop.hpp"
#include "vault/InMemoryKeyStore.hpp"
#include "vault/VaultStore.hpp"
#include "platform/Result.hpp"

using namespace halvo;

namespace {

// Both the saved logins and the export's rows number this many, and the preview check's 2500 and
// 1250 are half and a quarter of it, so a change here must change those too.
constexpr int kLogins = 5000;

// Clock lambdas capture this, so the object has to stay at one address. The loop is built from the
// clock and csv from folder, which fixes the order of those members.
struct Vault {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  std::filesystem::path folder = std::filesystem::temp_directory_path() / ("bench-passwords-" + std::to_string(getpid()));
  std::shared_ptr<VaultStore> store;
  std::shared_ptr<PasswordsVaultLive> vault;
  std::shared_ptr<PasswordsImportLive> importer;
  std::filesystem::path csv = folder / "export.csv";

  Vault() {
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    VaultStore::Dependencies d;
    d.keyStore = std::make_shared<InMemoryKeyStore>();
    d.cacheFolder = folder;
    d.now = [this] { return clock.wallNow(); };
    d.mainQueue = &loop;
    d.writerQueue = &loop;
    // Ten places above the seeded logins, so all 5,000 fit; the importer below is given the same
    // limit.
    d.itemLimit = kLogins + 10;
    store = VaultStore::make(d);
    store->load(VaultAccount{"e0123456789abcdef0123456789abcdef", "j***@example.com"}, [](auto) {});
    // The loop is both the main and the writer queue, so work posted to it runs only when it is
    // drained here, ahead of setUp.
    loop.runUntilIdle();
    (void)store->setUp();
    store->finishSetup([](auto) {});
    loop.runUntilIdle();
    const std::string op = "save a login";
    (void)store->mutate(op, [&](VaultStore::Stage& stage) -> VaultStore::Result<> {
      for (int i = 0; i < kLogins; ++i) {
        PasswordsLoginDraft draft;
        draft.title = "Site " + std::to_string(i);
        draft.websites = {"https://www.site" + std::to_string(i) + ".example/signin"};
        draft.username = "user" + std::to_string(i) + "@example.com";
        draft.password = "password-" + std::to_string(i);
        if (auto saved = store->insertLogin(stage, std::nullopt, draft, op); !saved) return std::unexpected(saved.error());
      }
      return {};
    });
    loop.runUntilIdle();
    auto gate = PasswordsLockBridge::make({[] { return PasswordsUnlockPolicy::once; }, std::nullopt,
                                           [](std::string) -> platform::Task<CodesLock::Answer> {
                                             co_return CodesLock::Answer::cancelled();
                                           },
                                           [this] { return clock.wallNow(); }, [](const std::string&) {}},
                                          loop);
    vault = std::make_shared<PasswordsVaultLive>(store, gate, PasswordsVaultLive::Seams{});
    // The loop also takes the place of a worker pool, so draining it is enough to carry a preview
    // to its end on this thread.
    importer = std::make_shared<PasswordsImportLive>(
        store, vault, loop, PasswordsImportLive::Seams{{}, [this] { return clock.wallNow(); }, {}, &loop, kLogins + 10});
    std::ofstream out(csv);
    out << "Title,URL,Username,Password,Notes,OTPAuth\n";
    for (int i = 0; i < kLogins; ++i) {
      // Half repeat a saved login, a quarter change its password, a quarter are new.
      int site = i % 4 == 3 ? kLogins + i : i;
      // Row 2 keeps its site but gets changed-2, a near repeat; row 3 goes to site5003, past the
      // last saved site4999, so it is new; rows 0 and 1 match what is saved.
      std::string password = i % 4 == 2 ? "changed-" + std::to_string(i) : "password-" + std::to_string(i);
      out << "Site " << i << ",https://site" << site << ".example/,user" << i << "@example.com," << password
          << ",a note,\n";
    }
  }
  ~Vault() { std::filesystem::remove_all(folder); }
};

// Built on the first call and kept for both benchmarks, so seeding stays outside their timed
// loops.
Vault& shared() {
  static Vault v;
  return v;
}

void BM_SummariesForPage(benchmark::State& state) {
  auto& v = shared();
  (void)v.vault->summariesNow("https://www.site2500.example/login");  // the first call builds the keys
  for (auto _ : state) {
    auto found = v.vault->summariesNow("https://www.site2500.example/login");
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_SummariesForPage)->Unit(benchmark::kMicrosecond);

void BM_PreviewCSVAgainstTheVault(benchmark::State& state) {
  auto& v = shared();
  for (auto _ : state) {
    // Stays empty if the preview never finishes, which the check below tells apart from a refused
    // one.
    std::optional<platform::Result<PasswordsImportScreenPreview, PasswordsImportPreviewError>> out;
    platform::spawn(v.loop, v.importer->preview(v.csv, PasswordsImportScreenSource::applePasswords, {}),
                    [&out](auto r) { out = std::move(r); });
    // The callback writes to out by reference, so the task has to finish within this iteration.
    v.loop.runUntilIdle();
    // A quarter new, a quarter near repeats (added too); half exact repeats.
    if (!out || !*out || (*out)->toAdd.size() != 2500 || (*out)->near.size() != 1250) {
      state.SkipWithError("unexpected preview");
      break;
    }
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_PreviewCSVAgainstTheVault)->Unit(benchmark::kMillisecond);

}  // namespace
