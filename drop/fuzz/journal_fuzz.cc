// libFuzzer target: any engine.json reads as a journal or a refusal, and a journal that
// reads writes back to text that reads as the same journal.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "drop/model/DropJournal.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto journal = halvo::DropJournal::decode(text);
  if (!journal) return 0;
  auto again = halvo::DropJournal::decode(journal->encode());
  if (!again || !(*again == *journal)) __builtin_trap();
  return 0;
}
