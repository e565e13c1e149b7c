#pragma once
// Told each time the settings window takes the keyboard: for Halvo, a window of its own
// becoming key is the application becoming active. Shared with the window's content
// through the environment.
#include "platform/Signal.hpp"

namespace halvo {

struct SettingsWindowFocus {
  platform::Signal<> becameKey;
};

}  // namespace halvo
