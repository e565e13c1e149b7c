// libFuzzer target: a hook's terminal identity file.
#include <cstddef>
#include <cstdint>
#include <string>

#include "features/agents/TerminalJumper.hpp"

// An identity that parses must have a transcript path and a termPid that is neither 1 nor
// negative; zero passes. The pane lookup must only not crash.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace halvo;
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (auto t = TerminalJumper::Target::fromJson(text)) {
    if (t->transcriptPath.empty() || t->termPid == 1 || t->termPid < 0) __builtin_trap();
  }
  (void)TerminalJumper::paneAddress("pts/3", text);
  return 0;
}
