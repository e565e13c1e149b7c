// libFuzzer target: the command well's tokenizer over any command an agent may send; the
// tokens must spell the command exactly.
#include <cstddef>
#include <cstdint>
#include <string>

#include "features/agents/CommandTokens.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace halvo;
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string spelled;
  for (const auto& t : CommandWell::tokens(text)) spelled += t.kind == CommandWell::Token::Kind::newline ? std::string("\n") : t.text;
  if (spelled != text) __builtin_trap();
  (void)CommandWell::heredocMarker(text);
  (void)commandWords(text);
  return 0;
}
