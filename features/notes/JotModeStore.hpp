#pragma once
// The jot's choice between a new note per capture and appending to the latest note, kept
// in "notes.jot.mode", and the one-shot focus requests the hot keys raise for the notes
// and to-do modules of an open notch. Main thread only.
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/Observation.hpp"
#include "settingkeys/SettingKeys.hpp"

namespace halvo::platform {
class UserDefaults;
}

namespace halvo {

class JotModeStore : public platform::Observable {
 public:
  enum class Mode { newNote, append };
  static constexpr std::string_view modeKey = Settings::jotModeKey;
  static std::string_view toString(Mode mode) { return mode == Mode::append ? "append" : "new"; }
  // "append" exactly gives append; anything else, or nothing, a new note.
  static Mode fromString(std::optional<std::string_view> raw) {
    return raw && *raw == "append" ? Mode::append : Mode::newNote;
  }

  explicit JotModeStore(platform::UserDefaults& defaults);

  platform::Published<Mode> mode;
  // Raised by one per request; observers react to the change, not the value.
  platform::Published<std::int64_t> moduleFocusRequest{0};
  bool pendingModuleFocus = false;

  // Writes the key at once; the same mode again writes and publishes nothing.
  void setMode(Mode next);
  void requestModuleFocus();
  // True once per raised request: the screen focuses its field only then.
  bool takeModuleFocus();

 private:
  platform::UserDefaults& defaults_;
};

class TodoJotFocus : public platform::Observable {
 public:
  platform::Published<std::int64_t> focusRequest{0};
  bool pending = false;
  void request();
  bool take();
};

}  // namespace halvo
