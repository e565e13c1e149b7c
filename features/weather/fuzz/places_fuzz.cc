// libFuzzer target: any bytes as the geocoder's answer to a place search.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "features/weather/WeatherService.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  if (const auto places = halvo::WeatherService::readPlaces(body))
    for (const auto& p : *places) {
      if (!std::isfinite(p.lat) || !std::isfinite(p.lon)) __builtin_trap();
      (void)p.id();
    }
  return 0;
}
