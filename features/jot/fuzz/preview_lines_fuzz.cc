// libFuzzer target: any bytes as a note through the card preview. Every line the
// checklist shows names a line of the text, in order, and flipping a box changes the text
// without changing its length.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "features/jot/NotePreview.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace halvo;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto lines = NotePreview::parsePreviewLines(text);
  if (!lines) return 0;
  int last = -1;
  const int count = int(std::count(text.begin(), text.end(), '\n')) + 1;
  for (const auto& l : *lines) {
    if (l.id <= last || l.id >= count) std::abort();
    last = l.id;
    if (l.kind != PreviewLine::Kind::checkbox) continue;
    const std::string flipped = NotePreview::toggleCheckbox(text, l.id);
    if (flipped == text || flipped.size() != text.size()) std::abort();
  }
  return 0;
}
