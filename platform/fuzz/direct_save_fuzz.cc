// libFuzzer target: a direct-save receiver's answer. A taken path is absolute, climbs
// nowhere and ends in a safe file name.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/DirectSave.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace halvo::platform;
  const std::string_view named(reinterpret_cast<const char*>(data), size);
  const auto target = directSaveTarget(named, named.substr(0, size / 2), "this-host");
  if (target.path) {
    const std::string_view p = *target.path;
    if (p.empty() || p.front() != '/' || p.find("/../") != std::string_view::npos || p.ends_with("/..") ||
        p.find('\0') != std::string_view::npos)
      __builtin_trap();
  } else if (target.refusal.empty()) {
    __builtin_trap();
  }
  const auto name = safeFileName(named);
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) __builtin_trap();
  return 0;
}
