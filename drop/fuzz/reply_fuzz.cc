// libFuzzer target: sorting an answer into a Drop reply. The first byte picks the status
// and whether the call is raw, the second a replay header; the rest is the body.
#include <cstddef>
#include <cstdint>

#include "drop/api/DropHTTP.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  halvo::SyncTransportResult result;
  static const int statuses[] = {200, 201, 204, 301, 400, 401, 404, 409, 429, 500};
  result.status = statuses[data[0] % 10];
  if (data[1] & 1) result.headers["halvo-replayed"] = (data[1] & 2) ? "1" : "01";
  result.body.assign(reinterpret_cast<const char*>(data + 2), size - 2);
  auto reply = halvo::DropHTTP::sortAnswer(result, (data[0] & 0x80) != 0);
  (void)reply.description();
  (void)halvo::DropErrorFields::decode(result.body);
  return 0;
}
