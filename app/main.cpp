#include "app/AccountWiring.hpp"
#include "app/AppPlatform.hpp"
#include "app/ClipboardWiring.hpp"
#include "app/CodeHostWiring.hpp"
#include "app/ControlsWiring.hpp"
#include "app/DesktopWiring.hpp"
#include "app/DownloadsWiring.hpp"
#include "app/HostsWiring.hpp"
#include "platform/LaunchSettle.hpp"
#include "app/ReportsWiring.hpp"
#include "app/ServicesWiring.hpp"
#include "app/ShelfWiring.hpp"
#include "app/SiblingsWiring.hpp"
#include "app/SoundWiring.hpp"
#include "app/WeatherWiring.hpp"
#include "codes/CodesSelfTest.hpp"
#include "features/hosts/HostsStore.hpp"
#include "kit/style/HalvoType.hpp"
#include "platform/Log.hpp"
#include "platform/ProcessMemory.hpp"
#include "tiles/alerts/AlertsView.hpp"

// The platform, then each feature's wiring over it, then the launch and the loop. What is
// made here goes in the reverse order: every wiring outlives the features it hands on.
int main(int argc, char** argv) {
  using namespace halvo;
  if (auto status = app::runWithoutDesktop(argc, argv)) return *status;
  app::AppPlatform platform(argc, argv);
  if (auto status = platform.claimSingleInstance()) return *status;
  // Before anything draws: text is drawn without font smoothing, for this process only.
  disableFontSmoothing(*platform.defaults);
  app::AppCore core(platform);
  // The codes self-test is the whole run: it goes before any wiring starts a service.
  if (CodesSelfTest::isRequested(app::AppPlatform::environment, platform.arguments))
    return core.delegate.applicationDidFinishLaunching().exitStatus.value_or(1);

  const auto weather = app::wireWeather(core);
  app::wireCodeHosts(core);
  app::AccountWiring account(core);
  app::ReportsWiring reports(core, account.signIn());
  HostsWiring hosts(core);
  app::SoundWiring sound(core);
  AlertCenter alerts;
  app::DesktopWiring desktop(core, {.weather = weather,
                                   .hosts = hosts,
                                   .sound = sound,
                                   .reports = reports,
                                   .signIn = account.signIn(),
                                   .alerts = alerts});
  app::ClipboardWiring clipboard(core);
  app::ShelfWiring shelf(core);
  app::DownloadsWiring downloads(core);
  app::SiblingsWiring siblings(core);
  app::ControlsWiring controls(core, sound);
  app::ServicesWiring services(core, account, desktop.cloud());
  app::SessionEvents session(core);

  const auto launch = core.delegate.applicationDidFinishLaunching();
  if (launch.exitStatus) return *launch.exitStatus;
  if (launch.run == AppDelegate::Run::moving) return 0;
  services.launched();
  app::AfterLaunch launched(core);
  // Most of the code the launch ran runs once: its pages are given back once the launch has
  // settled, so an idle program holds only what it runs again.
  app::LaunchSettle releaseLaunchCode(platform.main.loop(), [] {
    if (auto released = ::halvo::platform::releaseProgramCode(); !released)
      ::halvo::platform::Log::line("Halvo: the launch's code stays mapped (" + released.error().sentence + ")");
    else
      ::halvo::platform::Log::line("Halvo: the launch's code is given back (" + std::to_string(*released / 1'000'000) + " MB)");
  });
  const int status = platform.main.run();
  // A host saved a moment before quitting is written now, not 0.4 s later.
  hosts.store()->flush();
  return status;
}
