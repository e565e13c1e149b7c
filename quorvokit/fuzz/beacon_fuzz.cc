// libFuzzer target: a beacon text from another process.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "quorvokit/QuorvoApp.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace halvo;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto state = BeaconState::parse(text);
  // What is read writes a payload that reads back as the same kind and writes the same text.
  const auto payload = state.wirePayload();
  const auto back = BeaconState::parse(payload);
  if (back.kind != state.kind || back.wirePayload() != payload) std::abort();
  if (BeaconState::shouldPost(payload, payload)) std::abort();
  (void)BeaconState::shouldPost(text, payload);
  return 0;
}
