// libFuzzer target: any bytes as either position service's answer.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "features/weather/WeatherService.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const auto first = halvo::WeatherService::readFirstPosition(body);
  const auto second = halvo::WeatherService::readSecondPosition(body);
  // The first service only refuses more than the second.
  if (first && !second) __builtin_trap();
  for (const auto& p : {first, second})
    if (p && (!std::isfinite(p->lat) || !std::isfinite(p->lon))) __builtin_trap();
  return 0;
}
