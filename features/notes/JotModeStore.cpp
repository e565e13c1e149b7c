/*
 * Keeps the jot's mode the same in memory and in the defaults, and raises focus requests as a flag
 * plus a counter.
 */
#include "features/notes/JotModeStore.hpp"

#include <string>
#include <utility>

#include "platform/UserDefaults.hpp"

namespace halvo {

JotModeStore::JotModeStore(platform::UserDefaults& defaults)
    : mode(fromString(defaults.stringForKey(modeKey))), defaults_(defaults) {}

void JotModeStore::setMode(Mode next) {
  if (mode.peek() == next) return;
  mode.set(next);
  defaults_.set(modeKey, platform::PlistValue(toString(next)));
}

// The flag goes up before the counter changes, so an observer that calls takeModuleFocus at once
// finds it true.
void JotModeStore::requestModuleFocus() {
  pendingModuleFocus = true;
  moduleFocusRequest.set(moduleFocusRequest.peek() + 1);
}

bool JotModeStore::takeModuleFocus() { return std::exchange(pendingModuleFocus, false); }

void TodoJotFocus::request() {
  pending = true;
  focusRequest.set(focusRequest.peek() + 1);
}

bool TodoJotFocus::take() { return std::exchange(pending, false); }

}  // namespace halvo
