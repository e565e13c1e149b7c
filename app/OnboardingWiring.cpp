/*
 * Connects the setup card, the permission guide and the first-run card to the stores the launch
 * built. The guide step leaves its result in the desktop build and the first-run step copies it
 * from there, so the guide has to be wired first. The first-run step replaces the services' view
 * opener with one that wraps the opener it finds. Its callbacks run after the wiring is over, so
 * they hold the settings, meetings and reminders weakly and look them up at each call.
 */
#include "app/OnboardingWiring.hpp"

#include <unistd.h>

#include <set>

#include "account/AccountSignIn.hpp"
#include "app/AgentsWiring.hpp"
#include "app/AppDelegate.hpp"
#include "app/DesktopBuild.hpp"
#include "app/ZeruziWiring.hpp"
#include "features/calendar/MeetingManager.hpp"
#include "features/notes/RemindersStore.hpp"
#include "onboarding/cards/CodesCardGate.hpp"
#include "onboarding/cards/FirstRunCard.hpp"
#include "onboarding/cards/FirstRunLive.hpp"
#include "onboarding/cards/SetupCard.hpp"
#include "notch/FirstRunSession.hpp"
#include "notch/TourSession.hpp"
#include "notch/WindowSnapper.hpp"
#include "platform/Log.hpp"
#include "settings/store/SettingsStore.hpp"

namespace halvo::app {

namespace {

// The first run's and the setup card's Connect keep the team's rules and tell the monitor,
// as the settings switch does.
AgentSwitchTies onboardingAgentSwitchTies(AgentsWiring* agents) {
  // Without agents the ties stay at their defaults. Otherwise they keep the plain pointer, which
  // must outlive them, and read the team's policy at each ask, so a later policy counts.
  if (!agents) return {};
  return {[agents] { return agents->monitor().teamPolicy; }, [agents] { agents->monitor().hooksChanged(); }};
}

}  // namespace

void wireSetupCard(DesktopBuild& b) {
  auto& given = b.given;
  // Without settings the welcome body is left as it was.
  if (!given.settings) return;
  SetupCardHost setupHost{.settings = given.settings,
                          .snapper = [snapper = b.snapper]() -> SnapMac* { return snapper->lock().get(); },
                          .defaults = &b.defaults,
                          .accountEmail = [account = given.account]() -> std::optional<std::string> {
                            return account ? account->accountEmail() : std::nullopt;
                          },
                          .agents = given.agents ? std::optional(given.agents->paths()) : std::nullopt,
                          .ties = onboardingAgentSwitchTies(given.agents)};
  b.seams.welcomeBody = setupWelcomeBody(given.setup, std::move(setupHost));
}

void wirePermissionGuide(DesktopBuild& b) {
  auto& given = b.given;
  // One memory of the permissions asked for, whichever screen asks; it reads the last
  // launches' at once.
  auto permissionGuide = given.permissionGuide;
  // Only a guide made here is started here; one handed in is used as it is.
  if (!permissionGuide) {
    permissionGuide = makePermissionGuide(b.loop, b.defaults, b.snapper, given.quit, nullptr);
    permissionGuide->start();
  }
  // wireFirstRunCard copies this pointer, so it has to be set before that call.
  b.d.permissionGuide = permissionGuide;
  *b.guideSlot = permissionGuide;
  // Typing answers asks for Accessibility like snapping does: the guide remembers both.
  if (given.agents)
    given.agents->monitor().accessibilityAsked = [guide = std::weak_ptr<PermissionGuide>(permissionGuide)] {
      // The monitor's callback holds the guide weakly; once the guide is gone the ask is simply
      // not noted.
      if (auto g = guide.lock()) g->noteAsked(PermissionKind::accessibility);
    };
}

void wireFirstRunCard(DesktopBuild& b) {
  auto& d = b.d;
  auto& loop = b.loop;
  auto& defaults = b.defaults;
  auto& given = b.given;
  auto& services = b.services;
  auto* spaces = b.spaces;
  FirstRunLiveDeps firstRunLive;
  if (given.agents) firstRunLive.agents = given.agents->paths();
  firstRunLive.defaults = &defaults;
  firstRunLive.snapper = b.snapper;
  firstRunLive.guide = d.permissionGuide;
  if (b.zeruziForWidget) firstRunLive.zeruziPresent = b.zeruziForWidget->toolPresent();
  firstRunLive.worker = given.background;
  firstRunLive.main = &loop;
  firstRunLive.ties = onboardingAgentSwitchTies(given.agents);
  firstRunLive.panels = std::make_shared<const controls::SettingsPanels>(
      controls::SettingsPanels::onPath, controls::SettingsPanels::startDetached,
      [](const std::string& l) { platform::Log::line(l); });
  auto agentCheck = liveAgentCheck(firstRunLive);
  // The setup's detector and the first-run card's check are built over the same dependencies,
  // which is why those have to be complete by this point.
  given.setup->detector = liveSetupAgentCheck(firstRunLive);
  services.openView = withFirstRunCard(
      std::move(services.openView), [spaces, settings = std::weak_ptr<SettingsStore>(given.settings), firstRunLive,
                                     agentCheck, meetings = std::weak_ptr<MeetingManager>(given.meetings),
                                     reminders = std::weak_ptr<RemindersStore>(given.reminders),
                                     userDefaults = &defaults, workspace = &d.display->workspace(), tour = given.tour](
                                        const std::shared_ptr<NotchViewModel>& panel) {
        // Each call builds a fresh set of callbacks for the panel passed in.
        FirstRunCardSeams card;
        card.applier.buildHome = liveFirstRunBuildHome(
            [spaces](const std::set<WidgetKind>& picks) { return spaces->buildFirstRunHome(picks); }, panel);
        // The picked widgets' access is asked for once, while nothing has been answered yet.
        card.applier.askForPicks = [meetings, reminders](const std::set<WidgetKind>& picks) {
          std::vector<std::string> asked;
          // The returned list holds the titles of the kinds asked for; outside the live app
          // nothing is asked and it stays empty.
          if (!isLiveApp.load()) return asked;
          if (picks.contains(WidgetKind::calendar)) {
            auto m = meetings.lock();
            if (!m || m->calendarAccess.peek() == MeetingManager::CalendarAccess::unknown) {
              if (m) m->requestAccess();
              else platform::Log::line("Halvo first run: asking for Calendar failed (no meetings store is up yet); the Calendar widget offers it");
              asked.emplace_back(title(PermissionKind::calendar));
            }
          }
          // Reminders is listed only when its store is alive and its access still unknown; an
          // access already answered, either way, adds nothing.
          if (picks.contains(WidgetKind::reminders))
            if (auto r = reminders.lock(); r && r->access.peek() == RemindersStore::Access::unknown) {
              if (!r->stated) r->refreshAccess();
              asked.emplace_back(title(PermissionKind::reminders));
            }
          return asked;
        };
        card.applier.codesOffered = [userDefaults] {
          LiveCodesCardGate::firstRunOffered(*userDefaults, [](const std::string& line) { platform::Log::line(line); });
        };
        addLiveAgentsApplier(card.applier, firstRunLive);
        card.detectAgents = agentCheck;
        card.snappingOn = [settings] {
          auto st = settings.lock();
          return st && st->wrapped(Settings::windowSnapping);
        };
        // The card gets the address of the store's own change signal, so it is set only when the
        // store is there.
        if (auto st = settings.lock()) card.settingsChanged = &st->objectWillChange();
        // The setup's own switch: turning it on also reads trust again and asks for it.
        card.setSnapping = liveFirstRunSnapping(
            settings,
            [slot = firstRunLive.snapper]() -> std::shared_ptr<SnapMac> { return slot ? slot->lock() : nullptr; },
            *userDefaults);
        // Halvo's own window coming to the front is what its becoming active is here.
        card.becameActive = [workspace](std::function<void()> became) {
          // The handler hears of each change of the front app, and the process id picks out this
          // one. With own id 4200, a front app with pid 4200 calls the callback, while pid 4300 or
          // no front app does not.
          const int own = static_cast<int>(::getpid());
          return workspace->frontmostChanged().connect(
              [own, became = std::move(became)](const std::optional<platform::RunningApp>& app) {
                if (app && app->pid == own) became();
              });
        };
        card.handOverToTour = [tour](const std::shared_ptr<NotchViewModel>& vm) {
          // The notch's kind goes with either call; without a tour the session gets the finish
          // with its reason instead.
          if (tour->tourAvailable)
            (void)tour->offerAfterFirstRun(vm->geometry().kind);
          else
            (void)tour->youreSetAfterFirstRun(vm->geometry().kind, "the tour is off in this build");
        };
        return card;
      });
}

}  // namespace halvo::app
