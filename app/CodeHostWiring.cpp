#include "app/CodeHostWiring.hpp"

#include <cstdlib>

#include "app/AppPlatform.hpp"
#include "features/codehost/CodeHostMonitor.hpp"

namespace halvo::app {

void wireCodeHosts(AppCore& core) {
  auto s = std::make_shared<CodeHostServices>();
  s->http = &core.http;
  s->loop = &core.loop;
  s->workers = &core.background;
  s->token = [&delegate = core.delegate] { return delegate.integrations().cachedGitHubToken; };
  s->apiBase = CodeHostServices::apiBaseFrom(
      core.platform.defaults->stringForKey(std::string(CodeHostServices::kBaseSetting)),
      std::getenv(std::string(CodeHostServices::kBaseEnvironment).c_str()), AppCore::log);
  s->isLive = [] { return isLiveApp.load(); };
  CodeHostMonitor::install(std::move(s));
}

}  // namespace halvo::app
