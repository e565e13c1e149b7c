// One keystroke in a long note: a 20,000-character text with 200 checklist lines in the
// note editor (title, meta line and the body with its boxes), the marker scan, the
// relayout and the paint it takes.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "features/notes/screens/Checklist.hpp"
#include "features/notes/screens/NoteEditor.hpp"
#include "platform/Observation.hpp"
#include "ui/Controls.hpp"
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
  platform::Uuid id;
  View body(Ctx&) const {
    NoteEditorView editor;
    editor.subject = {id, text->get(), 1772445000, "General", false};
    editor.focusTarget = NoteFocusTarget{id, NoteFocusTarget::Place::bodyEnd, 1};
    editor.write = [t = text](const std::string& v) { t->set(v); };
    editor.now = 1772445600;
    return ScrollView(View(editor).frame(620, std::nullopt));
  }
};

void BM_KeystrokeInLongNote(benchmark::State& state) {
  auto text = std::make_shared<platform::Published<std::string>>(longNote());
  test::Harness h(View(Editor{text, platform::Uuid::random()}), {660, 600});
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
