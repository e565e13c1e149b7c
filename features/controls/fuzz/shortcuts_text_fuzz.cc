// libFuzzer target: the shortcuts tool's error text tidied into a clause and its listing
// parsed, as any bytes on its standard error and output.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

#include "features/controls/Shortcuts.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using halvo::controls::ShortcutsRunner;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto tidy = ShortcutsRunner::tidyError(text);
  // A tidied clause never starts or ends in a space.
  if (!tidy.empty() && (tidy.front() == ' ' || tidy.back() == ' ')) __builtin_trap();
  const auto names = ShortcutsRunner::parseList(text);
  std::set<std::string> seen(names.begin(), names.end());
  if (seen.size() != names.size()) __builtin_trap();
  (void)ShortcutsRunner::failureText(text, {1, "", text}, std::nullopt);
  (void)ShortcutsRunner::runLogLine(text, {1, "", text}, false);
  return 0;
}
