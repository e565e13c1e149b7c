// libFuzzer target: GitHub's error body over any bytes; a message is read only from an
// object that holds one as text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "features/codehost/GitHubPulls.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace halvo;
  const std::string text(reinterpret_cast<const char*>(data), size);
  auto message = decodeGitHubMessage(text);
  if (message && text.find("message") == std::string::npos) __builtin_trap();
  return 0;
}
