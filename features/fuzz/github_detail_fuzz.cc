// libFuzzer target: one pull request's answer over any bytes; its head commit goes into a
// path only as one escaped segment.
#include <cstddef>
#include <cstdint>
#include <string>

#include "features/codehost/GitHubPulls.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace halvo;
  const std::string text(reinterpret_cast<const char*>(data), size);
  auto sha = decodePullHeadSha(text);
  if (!sha) return 0;
  const auto segment = escapePathSegment(*sha);
  if (segment.find_first_of("/?#") != std::string::npos || segment == "." || segment == "..") __builtin_trap();
  return 0;
}
