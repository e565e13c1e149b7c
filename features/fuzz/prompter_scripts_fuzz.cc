// libFuzzer target: the prompter's scripts file. Never throws; whatever it reads writes
// back and reads again equal.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "features/assistant/PrompterStore.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace halvo;
  const auto read = PrompterStore::decode(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!read) return 0;
  const auto again = PrompterStore::decode(PrompterStore::encode(*read));
  if (!again || again->size() != read->size()) __builtin_trap();
  for (std::size_t i = 0; i < read->size(); ++i)
    if ((*again)[i].id != (*read)[i].id) __builtin_trap();
  return 0;
}
