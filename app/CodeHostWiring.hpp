#pragma once
// Every pull-request monitor's services: the token the settings keep, GitHub's API (a
// setting the environment overrides, so a test home stays empty), the CI lookups on the pool.
namespace halvo::app {

class AppCore;

void wireCodeHosts(AppCore& core);

}  // namespace halvo::app
