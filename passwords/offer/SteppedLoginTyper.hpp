#pragma once
// Types a login into the checked field of the program in front: the user name, Tab and
// the password, or the password alone when the field already is a password field.
// Before every character the focus must still be on the field it was given, and after
// the Tab it must have moved to a password field, so a password never lands elsewhere.
// The run is off the main loop; the result always comes back through `main`.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codes/offer/CodeField.hpp"
#include "passwords/vault/PasswordsValues.hpp"

namespace halvo {

namespace platform {
class Executor;
class KeyPoster;
}  // namespace platform

enum class PasswordsTypingStep { username, tab, password };
enum class PasswordsTypingResult { typed, focusMoved, noPasswordField, refused };
std::string_view toString(PasswordsTypingResult result);

class PasswordsLoginTyper {
 public:
  virtual ~PasswordsLoginTyper() = default;
  virtual void type(const PasswordsCredential& credential, const FocusedCodeField& field,
                    std::function<void(PasswordsTypingResult)> done) = 0;
};

class SteppedLoginTyper final : public PasswordsLoginTyper {
 public:
  struct Seams {
    std::function<bool()> allowed;  // the program is live and the accessibility bus answers
    // One key each; true when it went out. Called on the typing run.
    std::function<bool(char32_t)> postCharacter;
    std::function<bool()> postTab;
    std::function<bool(const CodeFieldTarget&)> stillFocused;
    // The process of the program in front now (0: none), asked before every key: an
    // element of a window behind can still say it has the focus.
    std::function<int()> frontPid;
    std::function<std::optional<FocusedCodeField>(int pid)> focused;
    std::function<void(std::function<void()>)> run;   // off the main loop
    std::function<void(std::function<void()>)> main;  // onto it
    std::function<void(double seconds)> pause;
  };
  // Seconds between characters, between reads after the Tab, and the most the wait takes.
  static constexpr double betweenCharacters = 0.012;
  static constexpr double focusPoll = 0.04;
  static constexpr double focusWait = 0.24;

  // The virtual key code of Tab; how long the typing run waits for the main loop to post a key.
  static constexpr std::uint16_t tabKey = 48;
  // How long each posted key is held down before its release.
  static constexpr std::chrono::microseconds keyHeld{6000};
  static constexpr std::chrono::seconds postLimit{1};

  explicit SteppedLoginTyper(Seams seams) : s_(std::move(seams)) {}
  // postCharacter and postTab over a key poster that is spoken to on the main loop only:
  // the typing run waits there for each key to go out.
  static void postOnLoop(Seams& seams, platform::Executor& loop, std::function<platform::KeyPoster*()> keys);
  // frontPid asked of `front` on the main loop (which owns the display connection); an
  // answer later than postLimit counts as none in front.
  static void frontOnLoop(Seams& seams, platform::Executor& loop, std::function<int()> front);
  void type(const PasswordsCredential& credential, const FocusedCodeField& field,
            std::function<void(PasswordsTypingResult)> done) override;

  static std::vector<PasswordsTypingStep> plan(const CodeFieldEvidence& evidence);
  static bool isPasswordField(const CodeFieldEvidence& evidence);
  // The text's characters (grapheme clusters), each as its scalars.
  static std::vector<std::vector<char32_t>> characters(std::string_view text);

 private:
  Seams s_;
};

}  // namespace halvo
