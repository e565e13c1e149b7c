/*
 * Fills the weather model's sources from the app core, lending the loop, HTTP client, background
 * pool and defaults as plain pointers, so the core has to outlive the returned service.
 */
#include "app/WeatherWiring.hpp"

#include <cstdlib>

#include "app/AppPlatform.hpp"
#include "features/weather/WeatherService.hpp"

namespace halvo::app {

std::shared_ptr<WeatherService> wireWeather(AppCore& core) {
  WeatherService::Sources s;
  s.loop = &core.loop;
  s.http = &core.http;
  s.work = &core.background;
  s.defaults = core.platform.defaults.get();
  s.live = [] { return isLiveApp.load(); };
  s.origins = WeatherOrigins::read(core.platform.defaults.get(), [](const char* name) { return std::getenv(name); });
  return std::make_shared<WeatherService>(std::move(s));
}

}  // namespace halvo::app
