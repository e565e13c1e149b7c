// libFuzzer target: the link scanner over any event text or typed text; every link it
// finds is a run of the text (or one with "http://" put in front), and a join link is
// always a web link.
#include <cstddef>
#include <cstdint>
#include <string>

#include "features/calendar/JoinLinks.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace halvo;
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (const auto& link : linksIn(text)) {
    const std::string bare = link.starts_with("http://") ? link.substr(7) : link;
    if (text.find(link) == std::string::npos && text.find(bare) == std::string::npos) __builtin_trap();
  }
  if (auto join = joinLink(text); join && !isWebLink(*join)) __builtin_trap();
  (void)displayLocation(text, std::nullopt);
  return 0;
}
