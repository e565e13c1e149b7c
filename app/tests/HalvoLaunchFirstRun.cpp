// The launched harness's question of the program: does a launch from this home open the
// first-run card? Kept apart from the harness header, whose Xlib macros break these types.
#include <filesystem>

#include "notch/FirstRunSession.hpp"
#include "onboarding/InstallFacts.hpp"
#include "platform/Paths.hpp"
#include "platform/RunLoop.hpp"
#include "platform/UserDefaults.hpp"

namespace halvo::test {

bool firstRunCardDue(const std::filesystem::path& home) {
  platform::RunLoop loop;
  const platform::Paths paths(home);
  auto stored = platform::UserDefaults::standard(paths, loop);
  auto copy = platform::UserDefaults::inMemory();
  for (const auto& [key, value] : stored->persistentDomain()) copy->set(key, value);
  FirstRunSession session(*copy, [](const std::string&) {});
  return session.launch(InstallFacts::isFreshInstall(*copy), copy->boolForKey("hasLaunchedBefore").value_or(false),
                        copy->dataForKey("setup.v1").has_value());
}

}  // namespace halvo::test
