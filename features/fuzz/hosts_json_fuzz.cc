// libFuzzer target: the hosts.json decoder over any bytes; what it accepts is written back
// and read again to the same hosts.
#include <cstddef>
#include <cstdint>
#include <string>

#include "features/hosts/HostRecords.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace halvo;
  const std::string text(reinterpret_cast<const char*>(data), size);
  auto decoded = decodeProfiles(text);
  if (!decoded) return 0;
  auto again = decodeProfiles(encodeProfiles(*decoded));
  if (!again || *again != *decoded) __builtin_trap();
  for (const auto& p : *decoded) {
    (void)p.sshCommand();
    (void)p.sshArguments("/home/x");
    (void)p.address();
  }
  return 0;
}
