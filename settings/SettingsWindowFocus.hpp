#pragma once
// Whether the settings window has the keyboard, and a word each time it takes it: for
// Halvo, a window of its own becoming key is the application becoming active. Shared with
// the window's content through the environment.
#include "platform/Observation.hpp"
#include "platform/Signal.hpp"

namespace halvo {

struct SettingsWindowFocus : platform::Observable {
  platform::Signal<> becameKey;
  // Written by the window's controller; true until the window first says otherwise, so
  // what is drawn before it opens looks active.
  platform::Published<bool> isKey{true};
};

}  // namespace halvo
