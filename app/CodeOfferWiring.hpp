#pragma once
// The live code offer: the engine over the accessibility bus, the desktop's keys, the
// codes vault and lock, the secret pasteboard and the closed notch's live activities.
#include <functional>
#include <memory>
#include <optional>

#include "codes/CodeOfferProvider.hpp"
#include "codes/offer/CodeField.hpp"
#include "platform/Geometry.hpp"
#include "platform/Screens.hpp"

namespace halvo {

struct CodeDropLoose;
class CodesModel;
class LiveActivityCoordinator;
class PasswordsOfferHandoff;
namespace platform {
class Executor;
class DBus;
class HotKeys;
class KeyPoster;
class RunLoop;
class UserDefaults;
class Workspace;
class WindowSystem;
}  // namespace platform

struct CodeOfferDesktop {
  platform::RunLoop* loop = nullptr;
  platform::Executor* work = nullptr;  // the program's pool: the accessibility reads and the typing
  platform::UserDefaults* defaults = nullptr;
  // The offer's two switches as the settings store reads them; none: read from `defaults`.
  std::function<CodeOfferPrefs()> prefs;
  std::function<platform::Workspace&()> workspace;
  platform::DBus* session = nullptr;  // for finding the accessibility bus; none: $AT_SPI_BUS_ADDRESS only
  std::function<platform::KeyPoster*()> keys;
  std::function<platform::HotKeys*()> hotKeys;
  std::function<bool()> isLive;
  // The drop's panels and screen (none without a display), and the reduce-motion setting.
  std::function<platform::WindowSystem*()> windows;
  std::function<std::optional<platform::Rect>()> notchedScreen;
  std::function<double(platform::Rect screen)> refreshRateOf;  // hertz
  std::function<bool()> reduceMotion;
  // The record of the chip in flight, which the offers' peeks read.
  std::shared_ptr<CodeDropLoose> codeDropLoose;
  // How the root window's pixels map to program coordinates; none (no display): field
  // frames are kept as read.
  std::function<std::optional<platform::ScreenCoordinates>()> coordinates;
  // The sites the login offer looks after, where no code is offered; none: every site is free.
  std::shared_ptr<PasswordsOfferHandoff> loginHandoff;
  // The program's codes model, whose lock and pasteboard the offer uses; none: neither.
  std::function<std::shared_ptr<CodesModel>()> codesModel;
};

// The accessibility bus gives a field's frame in root-window pixels (y down); the code
// drop aims at it in program coordinates (points, y up).
std::optional<FocusedCodeField> fieldInProgramCoordinates(std::optional<FocusedCodeField> field,
                                                          const platform::ScreenCoordinates& coordinates);

// The engine, registered for "codes.offer" with the coordinator.
std::shared_ptr<CodeOfferProvider> makeLiveCodeOffer(const CodeOfferDesktop& desktop,
                                                     const std::shared_ptr<LiveActivityCoordinator>& coordinator);

}  // namespace halvo
