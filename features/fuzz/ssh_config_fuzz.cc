// libFuzzer target: the ssh configuration parser over any text, its Include lines followed
// back into the same text; every alias it keeps is literal and never an option.
#include <cstddef>
#include <cstdint>
#include <string>

#include "features/hosts/SSHConfigReader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace halvo;
  const std::string text(reinterpret_cast<const char*>(data), size);
  SSHConfigReader::ParseState state;
  int files = 0;
  SSHConfigReader::IncludeFollower follow = [&](std::string_view, int depth, SSHConfigReader::ParseState& s) {
    if (++files < 64) SSHConfigReader::parse(text, depth + 1, s, follow);
  };
  SSHConfigReader::parse(text, 0, state, follow);
  for (const auto& h : state.hosts) {
    if (h.alias.starts_with('-') || h.alias.find_first_of("*?!") != std::string::npos) __builtin_trap();
    if (h.port && (*h.port < 1 || *h.port > 65535)) __builtin_trap();
  }
  return 0;
}
