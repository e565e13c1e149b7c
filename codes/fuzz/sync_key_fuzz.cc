// libFuzzer target: a recovery key as typed or pasted. The normal form is stable (reading
// it again changes nothing), holds none of the dropped or folded characters, its seven
// groups join back to it, and the key reader takes it without trouble; a key it accepts
// reads back from its own groups.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "codes/CodesSyncText.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace halvo;
  const std::string_view typed(reinterpret_cast<const char*>(data), size);
  const std::string normal = normalizedRecoveryKeyText(typed);
  if (normalizedRecoveryKeyText(normal) != normal) __builtin_trap();
  for (char c : std::string_view(" \t\r\n-OIL")) {
    if (normal.find(c) != std::string::npos) __builtin_trap();
  }
  for (char c = 'a'; c <= 'z'; ++c)
    if (normal.find(c) != std::string::npos) __builtin_trap();
  if (normal.find("\xC2\xA0") != std::string::npos) __builtin_trap();
  std::string joined;
  for (const auto& group : recoveryKeyGroups(typed)) joined += group;
  if (joined != normal) __builtin_trap();
  if (auto key = parseTypedRecoveryKey(typed)) {
    std::string shown;
    for (const auto& group : key->groups()) shown += group + " ";
    auto again = parseTypedRecoveryKey(shown);
    if (!again || !(*again == *key)) __builtin_trap();
  }
  return 0;
}
