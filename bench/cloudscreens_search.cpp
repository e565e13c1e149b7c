// One keystroke of search on the Cloud screen over 5,000 kept items: the list filtered and
// ordered again, the body rebuilt, laid out and painted. Its budget is 8 ms on one core;
// it took 7.1 to 7.7 ms here, by the shared machine's load (from 139 ms while every name was
// folded and collated per keystroke, every date formatter made afresh and every row built,
// shown or not).
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <string>
#include <vector>

#include "cloud/screens/CloudScreenBody.hpp"
#include "platform/RunLoop.hpp"
#include "ui/Harness.hpp"
#include "ui/Host.hpp"

using namespace halvo;

namespace {

constexpr std::int64_t kNow = 1'798'797'600'000;  // Mon 1 Jan 2027 10:00 UTC
constexpr std::int64_t kDay = 86'400'000;

// Names as other Macs send them: accents, digits, other scripts, a few long ones.
std::vector<CloudShelfItem> keptItems(int count) {
  const char* stems[] = {"Résumé", "Report", "Holiday photos", "Budget", "Ünïcödé notes", "Квартальный отчёт", "写真", "Invoice",
                         "Recipe café", "Tax return"};
  const char* kinds[] = {".pdf", ".xlsx", "", ".txt", ".mov"};
  std::vector<CloudShelfItem> items;
  for (int i = 0; i < count; ++i) {
    CloudShelfItem item;
    item.id = "item" + std::to_string(i);
    std::string name = stems[i % 10];
    name += " ";
    name += std::to_string(i);
    name += kinds[i % 5];
    if (i % 97 == 0) name += std::string(200, 'x');
    item.name = name;
    item.bytes = 1'000 + std::int64_t(i) * 7'919;
    item.files = 1;
    item.keptAt = kNow - (i % 400) * kDay / 3;
    item.state = "kept";
    items.push_back(std::move(item));
  }
  return items;
}

void BM_CloudSearchKeystroke(benchmark::State& state) {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  CloudScreenBody body;
  body.look = CloudScreenBody::Look::list;
  CloudWire::Me me;
  me.ent.quotaBytes = 50'000'000'000;
  me.usage.keptBytes = 3'000'000'000;
  body.me = me;
  body.items = keptItems(static_cast<int>(state.range(0)));
  body.nowMs = kNow;
  body.zone = "UTC";
  body.loop = &loop;
  body.here = [](const std::string&) { return false; };
  ui::test::Harness h(ui::View(body), {640, 720});
  h.tap(ui::test::byText("Search, on this Mac"));
  h.type("r");
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 640, 720);
  cairo_t* cr = cairo_create(surface);
  h.host().render(cr);
  bool longer = false;
  const std::uint64_t runsBefore = h.host().bodyRuns();
  for (auto _ : state) {
    // "r" and "re" by turns: every keystroke changes what is found.
    longer = !longer;
    ui::KeyEvent e;
    if (longer) e.text = "e";
    else e.key = ui::Key::backspace;
    h.host().key(e);
    h.settle();
    h.host().renderChanged(cr);
  }
  state.counters["bodyRuns"] = double(h.host().bodyRuns() - runsBefore) / double(state.iterations());
  if (!h.exists(ui::test::byText("Found on this Mac"))) state.SkipWithError("the keys never reached the search field");
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}

}  // namespace

BENCHMARK(BM_CloudSearchKeystroke)->Arg(5000)->Unit(benchmark::kMillisecond);
