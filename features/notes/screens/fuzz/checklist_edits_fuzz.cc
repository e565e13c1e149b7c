// libFuzzer target: random edits of a note's text through the checklist rules. After every
// edit the marker scan holds ("[ ]", "[x]" or "[X]" in each box, markers in order inside
// the text), a placed caret never stands inside a marker, and Backspace at a label's start
// leaves the label's text in place.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "features/notes/screens/Checklist.hpp"

namespace {
const char* const kPieces[] = {"- [ ] ", "- [x] ", "* [X]", "\n", " ", "milk", "[", "]", "-", "\t", "é"};
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace halvo;
  std::string text;
  for (std::size_t i = 0; i + 1 < size; i += 2) {
    const std::size_t at = text.empty() ? 0 : data[i + 1] % (text.size() + 1);
    switch (data[i] % 5) {
      case 0: text.insert(at, kPieces[data[i] / 5 % std::size(kPieces)]); break;
      case 1:
        if (at < text.size()) text.erase(at, 1);
        break;
      case 2:
        if (auto edit = Checklist::continueList(text, at)) text = edit->applied(text);
        break;
      case 3: {
        const auto markers = Checklist::scan(text);
        if (auto edit = Checklist::backspace(markers, at)) {
          const auto label = text.substr(at);
          text = edit->applied(text);
          if (text.substr(edit->caret) != label) std::abort();
        }
        break;
      }
      default: {
        const auto markers = Checklist::scan(text);
        if (!markers.empty()) text = Checklist::toggle(text, markers[at % markers.size()]).applied(text);
      }
    }
    const auto markers = Checklist::scan(text);
    std::size_t last = 0;
    for (const auto& m : markers) {
      if (m.marker.location < last || m.label.end() > text.size() || m.box.location != m.marker.location + 2) std::abort();
      const auto box = text.substr(m.box.location, 3);
      if (box != "[ ]" && box != "[x]" && box != "[X]") std::abort();
      last = m.label.end();
    }
    const std::size_t caret = Checklist::placeCaret(text, markers, at % (text.size() + 1));
    for (const auto& m : markers)
      if (caret >= m.marker.location && caret < m.marker.end()) std::abort();
  }
  return 0;
}
