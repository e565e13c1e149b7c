#pragma once
// Global shortcuts: a key with modifiers that reaches us whichever program is in front.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Signal.hpp"
#include "platform/Result.hpp"

namespace halvo::platform {

struct HotKey {
  std::uint16_t keyCode = 0;    // virtual key code
  std::uint32_t modifiers = 0;  // HotKeyModifier bits
  bool operator==(const HotKey&) const = default;
};

// Why a shortcut could not be registered.
enum class HotKeyError { noSuchKey, takenByAnotherProgram };
std::string_view sentence(HotKeyError error);

class HotKeys {
 public:
  virtual ~HotKeys() = default;
  // The action runs on the main loop at each press until the subscription ends. Fails
  // when the key has no place on this keyboard or another program holds it.
  virtual platform::Result<Subscription, HotKeyError> registerHotKey(HotKey key,
                                                                  std::function<void()> pressed) = 0;
  // As registerHotKey, for a key that may be held down: each press says whether it is
  // the keyboard's repeat. Where repeats can't be told apart, every press is a first one.
  virtual platform::Result<Subscription, HotKeyError> registerHeldKey(HotKey key,
                                                                   std::function<void(bool repeat)> pressed);
  // What the running keyboard layout types, without modifiers, on the key a key code
  // registers; none when no key has it or it types nothing printable. Read afresh.
  virtual std::optional<std::string> typedOnKey(std::uint16_t /*keyCode*/) const { return std::nullopt; }
};

class MemoryHotKeys final : public HotKeys {
 public:
  platform::Result<Subscription, HotKeyError> registerHotKey(HotKey key,
                                                          std::function<void()> pressed) override;
  platform::Result<Subscription, HotKeyError> registerHeldKey(HotKey key,
                                                           std::function<void(bool repeat)> pressed) override;
  // Test controls: presses a key (true when something was registered for it), or repeats
  // it as a held key does; keys marked taken fail to register.
  bool press(HotKey key, bool repeat = false);
  void markTaken(HotKey key) { taken_.push_back(key); }
  // Test control: the text a key types in the layout (none forgets it).
  void setTyped(std::uint16_t keyCode, std::optional<std::string> text);
  std::optional<std::string> typedOnKey(std::uint16_t keyCode) const override;
  std::vector<HotKey> registered() const;

 private:
  struct Entry {
    int id;
    HotKey key;
    std::function<void(bool repeat)> pressed;
  };
  platform::Result<Subscription, HotKeyError> add(HotKey key, std::function<void(bool repeat)> pressed);
  std::shared_ptr<std::vector<Entry>> entries_ = std::make_shared<std::vector<Entry>>();
  std::vector<HotKey> taken_;
  std::map<std::uint16_t, std::string> typed_;
  int nextId_ = 1;
};

// Posts key presses into whatever window has the keyboard, as if typed.
class KeyPoster {
 public:
  virtual ~KeyPoster() = default;
  // One press and release of a virtual key code with the ModifierFlag bits held.
  virtual bool postKey(std::uint16_t keyCode, std::uint32_t modifierFlags = 0) = 0;
  // Types one character, whatever key (if any) makes it on this keyboard.
  virtual bool postCharacter(char32_t character) = 0;
  // The press and the release of one key apart, for a typist that holds the key down a
  // moment between them (the release names the same key and modifiers as its press).
  virtual bool postKeyDown(std::uint16_t keyCode, std::uint32_t modifierFlags = 0) {
    return postKey(keyCode, modifierFlags);
  }
  virtual bool postKeyUp(std::uint16_t, std::uint32_t = 0) { return true; }
  virtual bool postCharacterDown(char32_t character) { return postCharacter(character); }
  virtual bool postCharacterUp(char32_t) { return true; }
  // Whether keys can be posted at all on this display.
  virtual bool canPost() const { return true; }
  // Types UTF-8 text one character after another; false when a character failed (the
  // ones before it were typed).
  bool postText(std::string_view utf8);
};

class MemoryKeyPoster final : public KeyPoster {
 public:
  struct Stroke {
    std::uint16_t keyCode = 0;
    std::uint32_t modifiers = 0;
    char32_t character = 0;  // set for typed characters, keyCode 0 then
    bool operator==(const Stroke&) const = default;
  };
  bool postKey(std::uint16_t keyCode, std::uint32_t modifierFlags = 0) override;
  bool postCharacter(char32_t character) override;
  bool postKeyDown(std::uint16_t keyCode, std::uint32_t modifierFlags = 0) override;
  bool postKeyUp(std::uint16_t keyCode, std::uint32_t modifierFlags = 0) override;
  bool postCharacterDown(char32_t character) override;
  bool postCharacterUp(char32_t character) override;
  // One stroke per press (a whole stroke or a press alone).
  std::vector<Stroke> strokes;
  // Every press and release in order; a whole stroke is both.
  struct Event {
    bool down = true;
    Stroke stroke;
    bool operator==(const Event&) const = default;
  };
  std::vector<Event> events;
  bool fails = false;
};

// Decodes UTF-8 into code points; invalid bytes become U+FFFD.
std::u32string decodeUtf8(std::string_view utf8);
std::string encodeUtf8(char32_t c);

}  // namespace halvo::platform
