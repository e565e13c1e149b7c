// The import review of a 1,000-code backup: each round the model hands the pane another
// preview (as reading the next part does), and the pane is rebuilt, laid out and painted;
// with the list closed, and with it open (only the rows in view laid out). One core.
#include <benchmark/benchmark.h>

#include <string>

#include "codes/CodesLock.hpp"
#include "codes/CodesModel.hpp"
#include "codes/InMemoryCodesVault.hpp"
#include "codes/screen/CodesScreen.hpp"
#include "platform/Clock.hpp"
#include "platform/RunLoop.hpp"
#include "platform/Workspace.hpp"
#include "ui/Harness.hpp"

using namespace halvo;

namespace {

CodesImportPreview preview(int entries, const std::string& last) {
  using Status = CodesImportPreview::Entry::Status;
  CodesImportPreview p;
  p.origin = CodesImportPreview::Origin::twoFAS;
  for (int i = 0; i < entries; ++i) {
    CodesImportPreview::Entry e;
    // Appends, not "x" + string: g++ 12 warns falsely on that at -O3.
    e.id = std::string("e").append(std::to_string(i));
    e.issuer = i + 1 == entries ? last : std::string("Service ").append(std::to_string(i));
    e.account = std::string("person").append(std::to_string(i)).append("@example.com");
    e.status = Status::of(i % 7 == 0 ? Status::Kind::duplicate : i % 11 == 0 ? Status::Kind::differentKey : Status::Kind::newCode);
    p.entries.push_back(std::move(e));
  }
  return p;
}

void BM_CodesImportReview(benchmark::State& state) {
  const bool open = state.range(0) != 0;
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  platform::MemoryWorkspace workspace;
  auto vault = std::make_shared<InMemoryCodesVault>();
  auto lock = CodesLock::make({[] { return false; }, nullptr, [&] { return clock.wallNow(); }, [](const std::string&) {}},
                              workspace.sessionEvents(), loop);
  CodesModel::Seams seams;
  seams.now = [&] { return clock.wallNow(); };
  seams.schedule = [](double, std::function<void()>) {};
  seams.start = [](platform::Task<void>) {};
  seams.log = [](const std::string&) {};
  auto model = CodesModel::make(vault, lock, std::make_shared<MemoryCodesSecretPasteboard>(), seams);
  const CodesImportPreview previews[2] = {preview(1000, "Last A"), preview(1000, "Last B")};
  model->setRoute(CodesModel::Route::importingStep(CodesModel::ImportStep::review(previews[0])));
  ui::test::Harness h(ui::View(CodesScreenPage{model, {}}), ui::Size{640, 620});
  h.settle();
  if (open) {
    h.tap(ui::test::byText("See all 1000"));
    h.settle();
  }
  int round = 0;
  for (auto _ : state) {
    model->setRoute(CodesModel::Route::importingStep(CodesModel::ImportStep::review(previews[++round % 2])));
    h.settle();
    benchmark::DoNotOptimize(h.pixel(1, 1));  // paints what changed
  }
  if (open && !h.exists(ui::test::byText("Hide the list"))) state.SkipWithError("the list did not open");
}

}  // namespace

// Argument: whether the list is open. Aims: under 4 ms closed, under 8 ms open.
BENCHMARK(BM_CodesImportReview)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
