// libFuzzer target: the pull-request search answer over any bytes, and the list built from
// what decodes: at most 8 entries, each with an openable web page and an owner and name.
#include <cstddef>
#include <cstdint>
#include <string>

#include "features/codehost/GitHubPulls.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace halvo;
  const std::string text(reinterpret_cast<const char*>(data), size);
  auto decoded = decodeSearchResult(text);
  if (!decoded) return 0;
  const auto list = buildPullList(*decoded);
  if (list.size() > kGitHubPullsShown) __builtin_trap();
  for (const auto& p : list) {
    if (!isOpenableWebAddress(p.url) || p.owner.empty() || p.name.empty()) __builtin_trap();
    const auto segment = escapePathSegment(p.owner);
    if (segment.find('/') != std::string::npos) __builtin_trap();
  }
  return 0;
}
