#pragma once
// Typing a code as key events, catching Return over a one-account offer, and the drop
// that carries the code from the notch into the field: the engine's seams.
#include <functional>
#include <optional>
#include <string>

#include "codes/offer/CodeField.hpp"

namespace halvo {

struct CodeTypingResult {
  enum class Kind { focusMoved, typed, refused };
  Kind kind = Kind::typed;
  int typed = 0;  // focusMoved: characters sent before the focus left
  static CodeTypingResult done() { return {Kind::typed, 0}; }
  static CodeTypingResult moved(int n) { return {Kind::focusMoved, n}; }
  static CodeTypingResult notAllowed() { return {Kind::refused, 0}; }
  bool operator==(const CodeTypingResult&) const = default;
};

class CodeTyper {
 public:
  virtual ~CodeTyper() = default;
  // Returns at once; done runs once: before returning when refused, else on the main loop.
  // stillFocused is called on the typer's own thread before each character.
  virtual void type(const std::string& code, std::function<bool()> stillFocused,
                    std::function<void(CodeTypingResult)> done) = 0;
};

class ReturnKeyCatcher {
 public:
  virtual ~ReturnKeyCatcher() = default;
  virtual bool isCatching() const = 0;
  // True when Return is now caught and onReturn replaced any earlier one.
  virtual bool start(std::function<void()> onReturn) = 0;
  virtual void stop() = 0;
};

// Which code chip takes off: the single-account peek's (with its caption) or a pick row.
struct CodeDropOrigin {
  enum class Kind { peek, pick };
  Kind kind = Kind::peek;
  std::string caption{};  // peek
  int index = 0;          // pick
  static CodeDropOrigin peek(std::string caption) { return {Kind::peek, std::move(caption), 0}; }
  static CodeDropOrigin pick(int index) { return {Kind::pick, {}, index}; }
  bool operator==(const CodeDropOrigin&) const = default;
};

class CodeDropPresenting {
 public:
  virtual ~CodeDropPresenting() = default;
  // True when the drop started: onLaunch when it leaves the notch, onLand when it lands.
  virtual bool play(const std::string& digits, const CodeDropOrigin& origin, const platform::Rect& field,
                    std::function<void()> onLaunch, std::function<void()> onLand) = 0;
};

}  // namespace halvo
