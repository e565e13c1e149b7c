#pragma once
// What a notch reads of the settings, through the settings store's typed readers (a bad
// stored value is reported once and its default applies; an integer 0 or 1 stored for a
// switch reads as off or on). The settings store implements it; tests give their own.
#include <optional>
#include <string>
#include <string_view>

#include "activity/ActivitySwitch.hpp"
#include "notch/ScreenShapeBook.hpp"

namespace halvo {

class NotchSettings : public ActivitySwitches {
 public:
  // "notch.peekOnHover.v1" as stored: none when missing or not a switch.
  virtual std::optional<bool> storedPeekOnHover() const = 0;
  // Settings::peekDelay, stepped and held to its range.
  virtual double peekDelaySeconds() const = 0;
  // "openOnHover.v5", and Settings::openHoverDelay held to its range.
  virtual bool opensOnHover() const = 0;
  virtual double openHoverDelaySeconds() const = 0;
  // "fullscreenGuard": "normal", "longer" or "click".
  virtual std::string fullscreenGuardText() const = 0;
  // The style of the island drawn on a screen without a notch is Full.
  virtual bool externalStyleIsFull(bool fullMayBeDefault) const = 0;
  // "notch.look.v1" is glass; "notch.motion.v1" is reduced; "frontForKeyboardTools".
  virtual bool glassLook() const = 0;
  virtual bool reducedMotion() const = 0;
  virtual bool frontForKeyboardTools() const = 0;
  // A switch the shell reads ("music.scrollVolume.v1", "shelf.openOnDrop.v1", "notch.glow.v1",
  // "agents.waitGlow.v1") as stored: none when missing or not a switch.
  virtual std::optional<bool> storedBool(std::string_view key) const = 0;
  // "screenShapes" read; an unreadable text is said once a run, in the store's log.
  virtual ScreenShapeBook screenShapes() = 0;
};

}  // namespace halvo
