#pragma once
// The one weather model: the four services' addresses are settings, and the environment's
// win, so a launch can point them elsewhere and seed nothing.
#include <memory>

namespace halvo {
class WeatherService;
}

namespace halvo::app {

class AppCore;

std::shared_ptr<WeatherService> wireWeather(AppCore& core);

}  // namespace halvo::app
