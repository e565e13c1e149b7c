// One keystroke in a long note: a 20,000-character text with 200 checklist lines in the
// editor, the marker scan, the relayout and the paint it takes.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "features/notes/screens/Checklist.hpp"
#include "features/notes/screens/NoteEditorKeys.hpp"
#include "platform/Observation.hpp"
#include "ui/Harness.hpp"
#include "ui/Views.hpp"

namespace {

using namespace halvo;
using namespace halvo::ui;

std::string longNote() {
  std::string text = "Groceries and the week\n";
  for (int i = 0; text.size() < 20000; ++i) {
    if (i % 2 == 0 && i < 400) {
      text += i % 4 == 0 ? "- [ ] buy item " : "- [x] bought item ";
      text += std::to_string(i);
    } else {
      text += "A plain line of the note that runs on for a while, number ";
      text += std::to_string(i);
    }
    text += '\n';
  }
  return text.substr(0, 20000);
}

struct Editor {
  std::shared_ptr<platform::Published<std::string>> text;
  View body(Ctx& ctx) const {
    auto focus = ctx.state("focus", true);
    auto t = text;
    Binding<std::string> b([t] { return t->get(); }, [t](std::string v) { t->set(std::move(v)); });
    return ScrollView(TextEditor(b, noteEditorKeys()).focused(focus.binding()).frame(620, std::nullopt));
  }
};

void BM_KeystrokeInLongNote(benchmark::State& state) {
  auto text = std::make_shared<platform::Published<std::string>>(longNote());
  test::Harness h(View(Editor{text}), {660, 600});
  h.settle();
  (void)h.pixel(1, 1);
  std::size_t markers = 0;
  for (auto _ : state) {
    h.type("a");
    markers = Checklist::scan(text->peek()).size();
    benchmark::DoNotOptimize(h.pixel(10, 10));
  }
  state.counters["markers"] = double(markers);
}
BENCHMARK(BM_KeystrokeInLongNote)->Unit(benchmark::kMillisecond);

}  // namespace
