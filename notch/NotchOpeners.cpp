/*
 * Connects process-wide hooks to whichever notch the supplied lookups return at the moment of the
 * call. The lookups are copied into the closures, so no notch is held between calls and a changed
 * set of screens is picked up by itself. install fills the hooks and the agent callbacks, and a
 * per-notch mark, openedForAQuestion, carries from opening a question's card to closing it once no
 * prompt waits.
 */
#include "notch/NotchOpeners.hpp"

#include <memory>

#include "platform/Log.hpp"

namespace halvo {

// These stay empty until install runs, and calling an empty std::function throws, so callers need
// install first or a test of the hook.
std::function<bool(const std::string&)> NotchOpeners::openNewPage;
std::function<bool()> NotchOpeners::openCodesScreen;
std::function<bool()> NotchOpeners::openDropScreen;
std::function<bool()> NotchOpeners::openPasswordsScreen;
std::function<bool()> NotchOpeners::openCloudScreen;
std::function<bool()> NotchOpeners::closeCodesScreen;

namespace {
using OpenerPanelState = NotchViewModel::PanelState;
}  // namespace

std::function<bool()> NotchOpeners::screenOpener(WidgetKind kind, std::string failure, UnderPointer underPointer,
                                                 All all) {
  // Captures by value because the closure outlives this call.
  return [=] {
    for (const auto& vm : all())
      if (vm->state() == OpenerPanelState::open && vm->screen() == kind) return true;
    auto vm = underPointer();
    if (!vm) {
      platform::Log::line(failure);
      return false;
    }
    // A notch that is already open on another screen is switched by openTab without being opened a
    // second time.
    if (vm->state() != OpenerPanelState::open) vm->open(std::nullopt, false);
    vm->openTab(kind);
    return true;
  };
}

std::function<bool()> NotchOpeners::screenCloser(WidgetKind kind, All all) {
  return [=] {
    // Collected before closing, so the answer still tells what was open after the states have
    // changed, and the shared pointers keep each notch alive through the loop.
    std::vector<std::shared_ptr<NotchViewModel>> showing;
    for (const auto& vm : all())
      if (vm->state() == OpenerPanelState::open && vm->screen() == kind) showing.push_back(vm);
    for (const auto& vm : showing) vm->close();
    return !showing.empty();
  };
}

platform::Subscription NotchOpeners::install(AgentNotchHooks& agents, UnderPointer underPointer, All all,
                                             double questionHold) {
  agents.onRequestGlanceOpen = [underPointer, questionHold] {
    auto vm = underPointer();
    if (!vm) {
      platform::Log::line("Halvo agents: a question could not open its card by itself (no notch is on a screen)");
      return;
    }
    // Read before open: a notch that was already open must not be marked, or the end of the
    // question would close what the user had opened.
    const bool wasOpen = vm->state() == OpenerPanelState::open;
    vm->open(NotchTab::developer, true);
    // The state is read again, so the mark is set only if the notch really went from not open to
    // open.
    vm->openedForAQuestion = !wasOpen && vm->state() == OpenerPanelState::open;
    vm->scheduleClose(questionHold);
  };
  agents.notchIsOpen = [all] {
    for (const auto& vm : all())
      if (vm->state() == OpenerPanelState::open) return true;
    return false;
  };
  openNewPage = [underPointer](const std::string& id) {
    auto vm = underPointer();
    if (!vm) {
      platform::Log::line("Halvo pages: the new page " + id + " could not open on the notch (no notch is on a screen)");
      return false;
    }
    vm->openNewPage(id);
    return true;
  };
  openCodesScreen = screenOpener(WidgetKind::codes,
                                 "Halvo Codes: opening the codes screen failed (no notch is on a screen)", underPointer, all);
  openDropScreen = screenOpener(WidgetKind::drop, "Halvo Drop: opening the Drop screen failed (no notch is on a screen)",
                                underPointer, all);
  openPasswordsScreen = screenOpener(
      WidgetKind::passwords, "Halvo Passwords: opening the Passwords screen failed (no notch is on a screen)",
      underPointer, all);
  openCloudScreen = screenOpener(WidgetKind::cloud,
                                 "Halvo Cloud: opening the Cloud screen failed (no notch is on a screen)", underPointer, all);
  closeCodesScreen = screenCloser(WidgetKind::codes, all);

  auto closeQuestionNotches = [all] {
    for (const auto& vm : all()) {
      if (!vm->openedForAQuestion) continue;
      // The mark is cleared before the tests below, so a notch in use at that moment stays open
      // and a later empty notice leaves it alone.
      vm->openedForAQuestion = false;
      // The hook may be unset, which counts as not typing.
      const bool typing = vm->typingInPanel && vm->typingInPanel();
      if (vm->state() == OpenerPanelState::open && vm->openedByHover && !vm->isMouseInside() && !vm->arranging() && !typing &&
          !vm->menuOpen())
        vm->close();
    }
  };
  // Repeated values are dropped; only a change to "none waits" closes notches.
  auto last = std::make_shared<std::optional<bool>>();
  // last starts without a value, so the first notice passes either way. After that, true, true,
  // false, true closes notches on the first and the last notice. The state is shared because
  // deliver is copied into the connection.
  auto deliver = [last, closeQuestionNotches](bool empty) {
    if (*last == empty) return;
    *last = empty;
    if (empty) closeQuestionNotches();
  };
  // Feeds the current value in before connecting, so the first signal is compared with the real
  // starting state.
  if (agents.pendingIsEmpty) deliver(agents.pendingIsEmpty());
  return agents.pendingEmptyChanged.connect(deliver);
}

}  // namespace halvo
