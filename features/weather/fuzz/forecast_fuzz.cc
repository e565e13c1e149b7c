// libFuzzer target: any bytes as the forecast service's answer.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "features/weather/WeatherService.hpp"

// Traps when a decoded body exceeds a list limit or its condition is not the name of its own code.
// The fixed zone keeps results independent of the machine's.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  if (const auto w = halvo::WeatherService::readForecast(body, "UTC")) {
    if (w->hourly.size() > 12 || w->hourForecasts.size() > 6 || w->days.size() > 3 || w->week.size() > 5) __builtin_trap();
    if (w->condition != halvo::WeatherService::conditionName(w->code)) __builtin_trap();
  }
  return 0;
}
