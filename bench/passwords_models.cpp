// The passwords model over 5,000 logins and 500 codes of their own: one refresh (the
// vault's reads, the per-login facts, the rows published), one search keystroke over the
// 5,000 rows (the order kept, only the search done again), and one quarter-second tick of
// the page's list of 12 rows with live codes (readings, rebuild, layout and paint), and
// one keystroke in the login editor's website over the 5,000 (its check against the saved
// logins, then the pane's rebuild, layout and paint).
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <memory>

#include "passwords/list/PasswordsListViews.hpp"
#include "passwords/models/PasswordsEditor.hpp"
#include "passwords/models/PasswordsModel.hpp"
#include "passwords/vault/FakePasswordsVault.hpp"
#include "platform/RunLoop.hpp"
#include "ui/Harness.hpp"
#include "ui/Host.hpp"

using namespace halvo;

namespace {

struct Page {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  std::shared_ptr<FakePasswordsVault> vault;
  std::shared_ptr<PasswordsModel> model;

  explicit Page(int logins, int codes) {
    FakePasswordsVault::Contents c;
    for (int i = 0; i < logins; ++i) {
      PasswordsLogin l;
      l.id = "login-" + std::to_string(i);
      l.title = (i % 3 ? "Site " : "Mail ") + std::to_string(i);
      l.username = "user" + std::to_string(i) + "@example.com";
      l.websites = {"https://site" + std::to_string(i) + ".example"};
      l.password = "pw";
      l.pinned = i % 97 == 0;
      if (i < 12) l.codeID = "code-" + std::to_string(i);
      c.logins[l.id] = l;
    }
    c.lastSeen = clock.wallNow();
    vault = std::make_shared<FakePasswordsVault>(c, [this] { return clock.wallNow(); });
    auto seams = PasswordsModel::defaultSeams(loop);
    seams.now = [this] { return clock.wallNow(); };
    seams.log = [](const std::string&) {};
    std::vector<PasswordsRowItem> codeRows;
    for (int i = 0; i < codes; ++i) {
      PasswordsRowItem r;
      r.id = "only-" + std::to_string(i);
      r.kind = PasswordsRowItem::Kind::codeOnly;
      r.name = "Code " + std::to_string(i);
      r.codeID = r.id;
      codeRows.push_back(std::move(r));
    }
    seams.codeOnlyItems = [codeRows] { return codeRows; };
    seams.codeReading = [this](const std::string&, PasswordsDate) {
      return std::optional(CodesReading{"123456", "654321", clock.wallNow() + std::chrono::seconds(20), 30});
    };
    auto facts = std::make_shared<PasswordsVaultFacts>(vault);
    model = PasswordsModel::make(vault, vault, facts, std::make_shared<MemoryCodesSecretPasteboard>(), seams);
    refresh();
  }
  void refresh() {
    platform::spawn(loop, model->refresh());
    loop.runUntilIdle();
  }
};

void BM_Refresh5000LoginsAnd500Codes(benchmark::State& state) {
  Page page(5000, 500);
  for (auto _ : state) page.refresh();
  state.counters["rows"] = static_cast<double>(page.model->rows().size());
}
BENCHMARK(BM_Refresh5000LoginsAnd500Codes)->Unit(benchmark::kMillisecond);

void BM_SearchKeystroke5000(benchmark::State& state) {
  Page page(5000, 0);
  (void)page.model->visibleRows();
  bool flip = false;
  for (auto _ : state) {
    page.model->setQuery(flip ? "site 12" : "site 1");
    flip = !flip;
    benchmark::DoNotOptimize(page.model->visibleRows().size());
  }
}
BENCHMARK(BM_SearchKeystroke5000)->Unit(benchmark::kMillisecond);

void BM_VisibleRowsUnchanged5000(benchmark::State& state) {
  Page page(5000, 0);
  page.model->setQuery("site");
  (void)page.model->visibleRows();
  for (auto _ : state) benchmark::DoNotOptimize(page.model->visibleRows().data());
}
BENCHMARK(BM_VisibleRowsUnchanged5000);

// One 4 Hz tick of the list: the clock moves a quarter second, the rows read their codes,
// the list is rebuilt, laid out and painted once.
void BM_ListTick12RowsWithCodes(benchmark::State& state) {
  Page page(12, 0);
  ui::Host view(ui::View(PasswordsScreen{page.model, {}, nullptr}), {560, 700}, page.clock);
  view.update();
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 560, 700);
  cairo_t* cr = cairo_create(s);
  for (auto _ : state) {
    page.clock.advance(std::chrono::milliseconds(250));
    page.loop.runUntilIdle();
    view.tick();
    if (state.range(0)) view.render(cr);
  }
  cairo_destroy(cr);
  cairo_surface_destroy(s);
}
BENCHMARK(BM_ListTick12RowsWithCodes)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// One keystroke typed into the editor's website while 5,000 logins are saved: the live
// check of the site against them, then the pane rebuilt, laid out and painted.
void BM_EditorWebsiteKeystroke5000(benchmark::State& state) {
  Page page(5000, 0);
  page.model->setRoute(PasswordsModel::Route::of(PasswordsModel::Route::Case::add));
  PasswordsPanel panel;
  panel.editors = std::make_shared<PasswordsEditorSessions>(PasswordsEditor::Seams::unwired());
  ui::Host view(ui::View(PasswordsScreen{page.model, panel, nullptr}), {560, 700}, page.clock);
  view.update();
  page.loop.runUntilIdle();
  view.tick();
  auto editor = panel.editors->current(page.model);
  if (!editor) {
    state.SkipWithError("no editor on the add route");
    return;
  }
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 560, 700);
  cairo_t* cr = cairo_create(s);
  bool flip = false;
  for (auto _ : state) {
    editor->setWebsite(flip ? "site1234.exampl" : "site1234.example");
    flip = !flip;
    view.tick();
    view.render(cr);
  }
  cairo_destroy(cr);
  cairo_surface_destroy(s);
}
BENCHMARK(BM_EditorWebsiteKeystroke5000)->Unit(benchmark::kMillisecond);

}  // namespace
