#pragma once
// Process-wide hooks through which the rest of the program shows pages, screens and an
// agent's question on the notch without holding a controller: each hook picks the notch
// itself (the one under or nearest the pointer), answers whether it could, and logs a
// line when no notch is on a screen.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "notch/NotchViewModel.hpp"
#include "platform/Signal.hpp"

namespace halvo {

// What the openers use of the agent monitor: the two callbacks it calls, and the change
// notice of its waiting prompts (given whether none waits).
struct AgentNotchHooks {
  std::function<void()> onRequestGlanceOpen;
  std::function<bool()> notchIsOpen;
  platform::Signal<bool> pendingEmptyChanged;
  // Whether no prompt waits right now (asked once at installation).
  std::function<bool()> pendingIsEmpty;
};

struct NotchOpeners {
  using UnderPointer = std::function<std::shared_ptr<NotchViewModel>()>;
  using All = std::function<std::vector<std::shared_ptr<NotchViewModel>>()>;

  static std::function<bool(const std::string& pageID)> openNewPage;
  static std::function<bool()> openCodesScreen;
  static std::function<bool()> openDropScreen;
  static std::function<bool()> openPasswordsScreen;
  static std::function<bool()> openCloudScreen;
  static std::function<bool()> closeCodesScreen;

  // A feature screen's opener: true when some notch is already open on it; otherwise
  // the notch under the pointer opens on it; false, logging `failure`, without a notch.
  static std::function<bool()> screenOpener(WidgetKind kind, std::string failure, UnderPointer underPointer, All all);
  // Closes every notch open on the screen; true when there was one.
  static std::function<bool()> screenCloser(WidgetKind kind, All all);

  // Installs the agent callbacks and the six hooks; the subscription closes notches
  // opened for a question once no question waits. Installing again replaces them all.
  [[nodiscard]] static platform::Subscription install(AgentNotchHooks& agents, UnderPointer underPointer, All all,
                                                      double questionHold = 30);
};

}  // namespace halvo
