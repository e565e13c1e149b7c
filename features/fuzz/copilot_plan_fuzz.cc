// libFuzzer target: a reply of the zeruzi tool read as a plan. Never throws; every action
// it accepts has its kind's essentials.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "features/assistant/CopilotPlanner.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace halvo;
  const auto plan = copilotplanner::plan(std::string_view(reinterpret_cast<const char*>(data), size), "UTC");
  for (const auto& a : plan) {
    if (a.title.empty()) __builtin_trap();
    if (a.kind == CopilotActionKind::event && !a.start) __builtin_trap();
    if (a.kind == CopilotActionKind::open && !a.module) __builtin_trap();
  }
  return 0;
}
