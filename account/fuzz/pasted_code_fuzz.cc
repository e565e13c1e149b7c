// libFuzzer target: what a user pastes as a sign-in code or link, and callback links.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "quorvokit/QuorvoSignIn.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace halvo::quorvo::signin;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto pasted = parsePasted(text, "halvo", "https://account.halvo.app");
  if (pasted.kind == Pasted::Kind::code && !isCode(pasted.value)) __builtin_trap();
  (void)parseCallback(text);
  (void)isAuthCallback(text);
  (void)logWord(text);
  return 0;
}
