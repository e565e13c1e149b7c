// Rebuild, layout and paint of a list screen of about 300 nodes at 880×682.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include "platform/Clock.hpp"
#include "ui/Host.hpp"
#include "ui/Views.hpp"

using namespace halvo;
using namespace halvo::ui;

namespace {

// Times a list screen on its way from view values to pixels. Screen stacks a heading, a column of
// Rows and a footer, and the host runs these bodies and lays them out. Two benchmarks share one
// loop that hands the host a new root each time, with and without painting, so the difference
// between them is the cost of the paint. The third keeps its root and fails if a frame runs a body
// again.
struct Row {
  int index;
  View body(Ctx& ctx) const {
    // The flag is asked of the context because the Row value itself is made anew on each rebuild.
    // The hover handler sets it, and the background then goes from clear to 7% white.
    auto hovering = ctx.state("hovering", false);
    // In the number shown, the remainder is taken before the addition, which keeps it at six
    // digits: row 1 shows 107919 and row 17 shows 234623.
    return HStack(VAlign::center, 12,
                  {Shape::circle().fill(Color::rgb255(48, 209, 88)).frame(30, 30),
                   VStack(HAlign::leading, 3,
                          {Text("Service " + std::to_string(index)).font(Font::system(14, Font::semibold)).lineLimit(1),
                           Text("account" + std::to_string(index) + "@example.com")
                               .font(Font::system(12))
                               .foregroundColor(Color::rgb255(235, 235, 245, 0.62))})
                       .frame(FrameSpec().maxWidth(infinity).alignment(Alignment::leading())),
                   Text(std::to_string(100000 + index * 7919 % 900000)).font(Font::system(20, Font::medium).monospacedDigit()),
                   View(Color::clear()).frame(28, 28)})
        .padding(Edge::vertical, 9)
        .padding(Edge::horizontal, 10)
        .background(Shape::roundedRect(14).fill(Color::white(hovering.get() ? 0.07 : 0)))
        .onHover([hovering](bool in) { hovering.set(in); })
        .accessibilityLabel("Copy the Service " + std::to_string(index) + " code");
  }
};

struct Screen {
  int rows;
  View body(Ctx&) const {
    // Each id is both the identity given to ForEach and the index its row shows, so the ids must
    // stay distinct.
    std::vector<int> ids;
    for (int i = 0; i < rows; ++i) ids.push_back(i);
    return VStack(HAlign::leading, 10,
                  {Text("Codes").font(Font::system(17, Font::bold)),
                   VStack(0, {ForEach(ids, [](int i) { return i; }, [](int i) { return Row{i}; })}),
                   HStack({Text("On this Mac only").font(Font::system(12)), Spacer(),
                           Text("Add a code").padding(Edge::horizontal, 11).frame(std::nullopt, 26).background(Shape::capsule().fill(Color::white(0.11)))})})
        .padding(16)
        .frame(FrameSpec().maxWidth(infinity).maxHeight(infinity).alignment(Alignment::topLeading()))
        .background(Color::black());
  }
};

int nodeCount(Host& h) { return static_cast<int>(h.allNodes().size()); }

void rebuildLayoutPaint(benchmark::State& state, bool paint) {
  platform::ManualClock clock;
  Host host(Screen{18}, {880, 682}, clock);
  host.update();
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 880, 682);
  cairo_t* cr = cairo_create(s);
  for (auto _ : state) {
    host.setRoot(Screen{18});  // a new root value: every body runs again
    host.update();
    if (paint) host.render(cr);
  }
  state.counters["nodes"] = nodeCount(host);
  cairo_destroy(cr);
  cairo_surface_destroy(s);
}

void BM_RebuildLayoutPaint(benchmark::State& state) { rebuildLayoutPaint(state, true); }
void BM_RebuildLayout(benchmark::State& state) { rebuildLayoutPaint(state, false); }

void BM_UnchangedFrame(benchmark::State& state) {
  platform::ManualClock clock;
  Host host(Screen{18}, {880, 682}, clock);
  host.update();
  // The first update has already run the bodies, so this count is the baseline. It is compared
  // once after the loop, where a single rebuild in any frame is enough to fail.
  auto runs = host.bodyRuns();
  for (auto _ : state) {
    clock.advance(std::chrono::milliseconds(16));
    host.tick();
  }
  if (host.bodyRuns() != runs) state.SkipWithError("an unchanged frame rebuilt something");
}

}  // namespace

BENCHMARK(BM_RebuildLayoutPaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RebuildLayout)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnchangedFrame)->Unit(benchmark::kMicrosecond);
