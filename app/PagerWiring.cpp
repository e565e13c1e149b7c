#include "app/PagerWiring.hpp"

#include <map>

#include "notch/NowPage.hpp"
#include "notch/SwipeMonitor.hpp"
#include "pager/PagerView.hpp"
#include "platform/Log.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/Uuid.hpp"

namespace halvo {

PagerHost pagerHost(const std::shared_ptr<NotchViewModel>& model, ModeStore& modes, SpacesStore& spaces) {
  std::weak_ptr<NotchViewModel> weak = model;
  PagerHost h;
  h.modes = &modes;
  h.spaces = &spaces;
  h.pageID = &model->pageID;
  h.pageMenuOpen = &model->pageMenuOpen;
  h.hasActivePlayer = [weak] {
    auto vm = weak.lock();
    return vm && vm->musicPresence && vm->musicPresence() != MusicPresence::none;
  };
  h.nowPage = [] { return std::optional<ui::View>(ui::View(NowPage{})); };
  h.arranging = [weak] { auto vm = weak.lock(); return vm && vm->arranging(); };
  h.setArranging = [weak](bool on) { if (auto vm = weak.lock()) vm->setArranging(on); };
  h.gallery = [weak] { auto vm = weak.lock(); return vm && vm->gallery(); };
  h.setGallery = [weak](bool on) { if (auto vm = weak.lock()) vm->setGallery(on); };
  h.updateAvailable = [weak] { auto vm = weak.lock(); return vm && vm->updateAvailable.get(); };
  h.autoChosePage = [weak]() -> std::optional<std::string> {
    auto vm = weak.lock();
    return vm ? vm->autoChosePage.get() : std::nullopt;
  };
  h.notchWidth = [weak] { auto vm = weak.lock(); return vm ? vm->geometry().notchWidth : NAN; };
  h.showingPage = [weak] { auto vm = weak.lock(); return vm && vm->shellSurface().kind == ShellSurface::Kind::page; };
  h.surfaceDescription = [weak] {
    auto vm = weak.lock();
    if (!vm) return std::string("closed");
    const auto s = vm->shellSurface();
    return s.kind == ShellSurface::Kind::page ? std::string("page") : s.description();
  };
  h.togglePlayback = [weak] { if (auto vm = weak.lock(); vm && vm->togglePlayback) vm->togglePlayback(); };
  h.openTab = [weak](NotchTab tab) { if (auto vm = weak.lock()) vm->open(tab); };
  h.closePanel = [weak] { if (auto vm = weak.lock()) vm->close(); };
  if (model->openSettingsWindow)
    h.openSettingsWindow = [weak](std::optional<std::string> section) {
      if (auto vm = weak.lock(); vm && vm->openSettingsWindow) vm->openSettingsWindow(std::move(section));
    };
  const NotchViewModel::SurfaceKeysOwner owner{platform::Uuid::random().toString(), "page"};
  h.ownKeys = [weak, owner](std::function<bool(const KeyRouter::Key&)> keys) {
    if (auto vm = weak.lock()) {
      vm->surfaceKeysOwner = owner;
      vm->surfaceKeys = std::move(keys);
    }
  };
  h.releaseKeys = [weak, owner] { if (auto vm = weak.lock()) vm->releaseSurfaceKeys(owner); };
  return h;
}

std::optional<ShellSurface> landingSurface(const NotchViewModel& vm) {
  if (vm.isShowingCard() || vm.snapMode.peek()) return std::nullopt;
  // The codes screen has its page; other module screens keep the open panel they have
  // until the screen host shows them.
  if (vm.screen() == WidgetKind::codes) return ShellSurface::screen(WidgetKind::codes);
  if (vm.screen() || vm.surface() == PanelSurface::module) return std::nullopt;
  if (const auto& id = vm.pageID.peek()) return ShellSurface::page(*id);
  if (const auto m = vm.modes().mode(vm.modes().manualID.peek())) return ShellSurface::page(m->id);
  return ShellSurface::page("home");
}

std::function<std::optional<ui::View>(const ShellSurface&, const std::shared_ptr<NotchViewModel>&)> pagerOpenView(
    ModeStore& modes, SpacesStore& spaces, platform::RunLoop& loop, platform::UserDefaults& defaults) {
  auto pagers = std::make_shared<std::map<const NotchViewModel*, std::shared_ptr<PagerState>>>();
  return [pagers, &modes, &spaces, &loop, &defaults](const ShellSurface& surface,
                                                      const std::shared_ptr<NotchViewModel>& vm) -> std::optional<ui::View> {
    if (surface.kind != ShellSurface::Kind::page) return std::nullopt;
    auto& state = (*pagers)[vm.get()];
    if (!state) state = std::make_shared<PagerState>(pagerHost(vm, modes, spaces), loop, loop.clock(), surface.id);
    PageSwipeDirection direction = PageSwipeDirection::natural;
    if (const auto stored = defaults.object("notch.swipeDirection.v1")) {
      const auto* text = stored->asString();
      if (text && *text == "inverted")
        direction = PageSwipeDirection::inverted;
      else if (!text || *text != "natural")
        platform::Log::line("Halvo: notch.swipeDirection.v1 holds " + stored->debugDescription() +
                            ", expected natural or inverted; swipes turn the natural way");
    }
    std::weak_ptr<NotchViewModel> weak = vm;
    SwipeMonitor monitor;
    monitor.enabled = !vm->arranging();
    monitor.direction = direction;
    monitor.isShowing = [weak] { auto m = weak.lock(); return m && m->shellSurface().kind == ShellSurface::Kind::page; };
    monitor.onScroll = [state](const PagerSwipe::Input& in) { return state->onScroll(in); };
    monitor.onStandBy = [state](const PagerSwipe::Input& in, const std::string& why) { state->onStandBy(in, why); };
    return ui::View(PagerView{state}).background(ui::View(monitor));
  };
}

}  // namespace halvo
