// libFuzzer target: the test outcome reader over any command output, and the test-command
// gate over any command line.
#include <cstddef>
#include <cstdint>
#include <string>

#include "features/agents/TestOutcome.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace halvo;
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (bool isError : {false, true}) {
    const auto outcome = TestOutcome::read(text, isError);
    if (isError && (!outcome || !std::holds_alternative<TestOutcome::Failed>(outcome->value))) __builtin_trap();
    if (outcome) {
      if (const auto* p = std::get_if<TestOutcome::Passed>(&outcome->value); p && p->count < 1) __builtin_trap();
      (void)outcome->summary();
    }
  }
  (void)TestOutcome::isTestCommand(text);
  return 0;
}
