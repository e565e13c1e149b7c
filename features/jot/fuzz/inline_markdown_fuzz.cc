// libFuzzer target: any bytes through the inline Markdown parser. A parse that succeeds
// gives back no more text than it was given, and the spans rebuild from the runs.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "features/jot/InlineMarkdown.hpp"
#include "kit/style/Palette.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace halvo;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto runs = InlineMarkdown::parse(text);
  if (!runs) return 0;
  std::size_t total = 0;
  for (const auto& r : *runs) total += r.text.size();
  if (total > size) std::abort();
  if (InlineMarkdown::spans(*runs, ui::Font::system(11), Palette::ink).size() != runs->size()) std::abort();
  return 0;
}
