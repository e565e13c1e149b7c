/*
 * Keeps two lists of notch controllers: one for the screens the display choice covers, and one for
 * extra notches on other screens while an agent prompt waits. A placing rebuilds the first list
 * from the current choice and screens, reopens what was open, then renews the second. Lookups by
 * pointer position use the first list alone. The last placing is remembered, so a later check can
 * skip the rebuild when nothing changed.
 */
#include "notch/WindowManager.hpp"

#include <set>

#include "notch/NotchWindow.hpp"
#include "platform/Log.hpp"
#include "platform/UserDefaults.hpp"

namespace halvo {

namespace {

std::string joinedNames(const std::vector<std::shared_ptr<NotchController>>& controllers) {
  std::string out;
  for (const auto& c : controllers) {
    if (!out.empty()) out += ", ";
    out += platform::quotedName(c->display().name);
  }
  return out;
}

// What was open when a placing began, to open there again.
struct Place {
  PanelSurface surface;
  NotchTab tab;
  std::optional<std::string> pageID;
  std::optional<WidgetKind> screen;
};

// Names the most specific part that is set: with a weather screen and a page both present it gives
// "the Weather screen".
std::string placeText(const Place& place) {
  if (place.screen) return "the " + std::string(title(*place.screen)) + " screen";
  if (place.pageID) return "the " + *place.pageID + " page";
  if (place.surface == PanelSurface::module) return std::string(toString(place.tab));
  return "the stage";
}

}  // namespace

// Shared ownership is required, since the callbacks handed out later use weak_from_this. The
// private constructor rules out make_shared here.
std::shared_ptr<WindowManager> WindowManager::make(platform::RunLoop& loop, const platform::Screens& screens,
                                                   NotchServices services, ControllerFactory factory) {
  return std::shared_ptr<WindowManager>(new WindowManager(loop, screens, std::move(services), std::move(factory)));
}

WindowManager::WindowManager(platform::RunLoop& loop, const platform::Screens& screens, NotchServices services,
                             ControllerFactory factory)
    : loop_(loop), screens_(screens), services_(std::move(services)), factory_(std::move(factory)) {
  if (!services_.screens) services_.screens = &screens_;
}

DisplayChoice WindowManager::choice() const {
  if (!services_.defaults) return DisplayChoice::builtIn();
  return DisplayChoice::read(*services_.defaults);
}

platform::Point WindowManager::pointer() const {
  return services_.mouseLocation ? services_.mouseLocation() : platform::Point{};
}

// infos[i] describes screens[i], and the last loop relies on that. The result keeps the order of
// the connected screens, not that of the resolution. Each call also reports all connected displays
// through noteConnectedDisplays, even when only coverage() was asked for.
WindowManager::Covered WindowManager::coveredScreens() const {
  const auto screens = screens_.screens();
  std::vector<DisplayInfo> infos;
  infos.reserve(screens.size());
  for (const auto& s : screens) infos.push_back(DisplayInfo::fromScreen(s));
  if (services_.noteConnectedDisplays) services_.noteConnectedDisplays(infos);
  auto resolution = choice().resolve(infos);
  std::set<std::string> ids;
  for (const auto& d : resolution.displays) ids.insert(d.id());
  Covered out;
  out.explanation = std::move(resolution.explanation);
  for (std::size_t i = 0; i < screens.size(); ++i)
    if (ids.contains(infos[i].id())) out.screens.push_back(screens[i]);
  return out;
}

WindowManager::Coverage WindowManager::coverage() const {
  Coverage c{choice(), {}, {}};
  for (const auto& s : coveredScreens().screens) {
    c.displayIDs.push_back(DisplayInfo::fromScreen(s).id());
    c.frames.push_back(s.frame);
  }
  return c;
}

// The search runs on local copies of the displays, so the winner is matched back to its controller
// by id. The result is null only when no notch is placed.
std::shared_ptr<NotchController> WindowManager::controller(platform::Point at) const {
  if (controllers_.empty()) return nullptr;
  std::vector<DisplayInfo> displays;
  for (const auto& c : controllers_) displays.push_back(c->display());
  if (const DisplayInfo* best = DisplayInfo::nearest(at, displays))
    for (const auto& c : controllers_)
      if (c->display().id() == best->id()) return c;
  return controllers_.front();
}

std::shared_ptr<NotchController> WindowManager::openController() const {
  for (const auto& c : controllers_)
    if (c->vm()->state() == NotchViewModel::PanelState::open) return c;
  return nullptr;
}

bool WindowManager::anyPanelVisible() const {
  for (const auto& c : controllers_)
    if (c->window() && c->window()->panel().isVisible()) return true;
  return false;
}

// Holds the manager weakly, so a callback kept after the manager is gone gives null instead of
// touching freed memory. The pointer position is read at each call, not when the function is made.
std::function<std::shared_ptr<NotchViewModel>()> WindowManager::viewModelUnderPointer() const {
  std::weak_ptr<const WindowManager> weak = weak_from_this();
  return [weak]() -> std::shared_ptr<NotchViewModel> {
    auto self = weak.lock();
    if (!self) return nullptr;
    auto c = self->controller(self->pointer());
    return c ? c->vm() : nullptr;
  };
}

bool WindowManager::panelClosedUnderPointer() const {
  auto c = controller(pointer());
  return !c || c->vm()->state() == NotchViewModel::PanelState::closed;
}

std::function<std::vector<std::shared_ptr<NotchViewModel>>()> WindowManager::allViewModels() const {
  std::weak_ptr<const WindowManager> weak = weak_from_this();
  return [weak] {
    std::vector<std::shared_ptr<NotchViewModel>> out;
    auto self = weak.lock();
    if (!self) return out;
    for (const auto& c : self->controllers_) out.push_back(c->vm());
    for (const auto& c : self->approvalControllers_) out.push_back(c->vm());
    return out;
  };
}

void WindowManager::wireOpeners(AgentNotchHooks& agents) {
  openers_ = NotchOpeners::install(agents, viewModelUnderPointer(), allViewModels(), 30);
}

// Updates the notches that exist now; makeController hands the stored opener to those made later.
void WindowManager::setOpenSettingsWindow(SettingsOpener opener) {
  openSettingsWindow_ = std::move(opener);
  for (const auto& c : controllers_) c->vm()->openSettingsWindow = openSettingsWindow_;
  for (const auto& c : approvalControllers_) c->vm()->openSettingsWindow = openSettingsWindow_;
}

std::shared_ptr<NotchController> WindowManager::makeController(const platform::Screen& screen) {
  auto c = factory_ ? factory_(screen, services_) : std::make_shared<NotchController>(loop_, screen, services_);
  c->vm()->openSettingsWindow = openSettingsWindow_;
  return c;
}

// The order matters: the open place is read before its controller is torn down, the old notches
// are torn down before new ones are made, and `placed_` fires last, when both lists are final.
void WindowManager::placeControllers() {
  std::optional<Place> open;
  if (auto c = openController()) {
    auto& vm = *c->vm();
    open = Place{vm.surface(), vm.tab(), vm.pageID(), vm.screen()};
  }
  for (const auto& c : controllers_) c->tearDown();
  auto covered = coveredScreens();
  // Built from the `covered` just computed rather than by coverage(), so the remembered ids and
  // frames are those of the screens used below.
  applied_ = Coverage{choice(), {}, {}};
  for (const auto& s : covered.screens) {
    applied_->displayIDs.push_back(DisplayInfo::fromScreen(s).id());
    applied_->frames.push_back(s.frame);
  }
  std::vector<std::shared_ptr<NotchController>> made;
  for (const auto& s : covered.screens) made.push_back(makeController(s));
  controllers_ = std::move(made);
  platform::Log::line("Halvo display: showing on " + (controllers_.empty() ? "nowhere" : joinedNames(controllers_)) +
                      " — " + covered.explanation);
  if (open) {
    // The pointer picks the notch, so the panel may reopen on another display than before. It
    // stays closed if no screen is covered.
    if (auto c = controller(pointer())) {
      auto& vm = *c->vm();
      if (open->surface == PanelSurface::module && open->tab == NotchTab::settings) {
        // The notch's own settings page (zoomed from its tile) comes back in the notch:
        // opened or chosen as a tab, it would go to the settings window instead.
        vm.open(std::nullopt, false);
        vm.zoomOrigin.set(std::nullopt);
        vm.setTab(NotchTab::settings);
      } else {
        vm.open(open->surface == PanelSurface::module ? std::optional(open->tab) : std::nullopt, false);
      }
      // open() is given at most a tab, so the page and widget screen are put back separately
      // afterwards.
      vm.restorePlace(open->pageID, open->screen);
      platform::Log::line("Halvo display: the panel was open on " + platform::quotedName(placeText(*open)) +
                          ", so it reopened there on " + platform::quotedName(c->display().name));
    }
  }
  // The new coverage may include a screen that had an extra notch. The list must be emptied first,
  // because showApprovalPills adds nothing while it has entries.
  for (const auto& c : approvalControllers_) c->tearDown();
  approvalControllers_.clear();
  if (services_.agentPromptsWaiting && services_.agentPromptsWaiting()) showApprovalPills(true);
  placed_.emit();
}

void WindowManager::placeIfCoverageChanged() {
  // Before the first placing `applied_` is empty, so this places. Later a change of choice, ids or
  // frames is enough: a display going from 1440 to 1920 wide under the same id places again.
  if (!applied_ || *applied_ != coverage()) placeControllers();
}

void WindowManager::showApprovalPills(bool show) {
  // A notch that stepped aside for a full-screen app comes back while a prompt waits.
  for (const auto& c : controllers_) c->notePendingApprovals(show);
  if (std::holds_alternative<DisplayChoice::AllDisplays>(choice().value)) return;
  if (!show) {
    for (const auto& c : approvalControllers_) c->tearDown();
    approvalControllers_.clear();
    return;
  }
  if (!approvalControllers_.empty()) return;
  // With screens A and B and a notch only on A, the pill is added on B alone. The ids come from
  // the notches in place, not from a fresh resolution.
  std::set<std::string> covered;
  for (const auto& c : controllers_) covered.insert(c->display().id());
  for (const auto& s : screens_.screens())
    if (!covered.contains(DisplayInfo::fromScreen(s).id())) approvalControllers_.push_back(makeController(s));
  if (!approvalControllers_.empty())
    platform::Log::line("Halvo display: an agent prompt is waiting, so the pill also shows on " +
                        joinedNames(approvalControllers_));
}

}  // namespace halvo
