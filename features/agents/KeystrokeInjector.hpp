#pragma once
// Typing a question's answers into the agent's terminal picker: the answers become
// key strokes (digit keys, Right Arrow, Return, typed text), and the strokes are posted
// to the terminal's window once it has been brought forward. Typing runs on one serial
// queue, so two answers never interleave, and stops when the keyboard leaves the
// terminal's window.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace halvo {

namespace platform {
class KeyPoster;
}

namespace KeystrokeInjector {

struct Answer {
  bool multiSelect = false;
  std::vector<int> indices{};
  std::optional<std::string> text{};
  int optionCount = 0;
  bool operator==(const Answer&) const = default;
};

struct Stroke {
  struct Key {
    std::uint16_t code = 0;
    bool operator==(const Key&) const = default;
  };
  struct Text {
    std::string text{};
    bool operator==(const Text&) const = default;
  };
  std::variant<Key, Text> value;
  bool operator==(const Stroke&) const = default;
};

inline constexpr std::uint16_t digitKeys[10] = {29, 18, 19, 20, 21, 23, 22, 26, 28, 25};
// The digit a digit key types, whatever the keyboard's layout; none for another key.
std::optional<char32_t> digitCharacter(std::uint16_t keyCode);
inline constexpr std::uint16_t returnKey = 36;
inline constexpr std::uint16_t rightArrowKey = 124;
inline constexpr double strokeSeconds = 0.18;         // one key, or one UTF-16 unit of text
inline constexpr double keyHeldSeconds = 0.02;        // of a stroke: the key held down before its release
inline constexpr double afterReleaseSeconds = strokeSeconds - keyHeldSeconds;  // of a stroke: after its release
inline constexpr double bringForwardSeconds = 0.25;   // the wait after the terminal came forward

// Empty when the answers cannot be typed.
std::vector<Stroke> strokes(const std::vector<Answer>& answers);
// The typing time of the strokes, in seconds.
double typingSeconds(const std::vector<Stroke>& strokes);

}  // namespace KeystrokeInjector

class KeystrokeSender {
 public:
  struct Seams {
    // Key posting is possible at all (the XTEST extension).
    std::function<bool()> isTrusted;
    std::function<std::optional<int>()> frontmostPid;
    std::function<bool(int pid)> activate;
    std::function<void(double seconds)> sleep;
    // Runs the typing off the main thread, one answer after another.
    std::function<void(std::function<void()>)> typingQueue;
    std::function<void(const std::string&)> log;
  };
  KeystrokeSender(platform::KeyPoster& poster, Seams seams);

  // True when typing was scheduled; false (with its line) when refused: outside the
  // live application, without key posting, or when the terminal's window cannot be
  // brought forward.
  bool send(const std::vector<KeystrokeInjector::Stroke>& strokes, std::optional<int> pid, bool isLiveApp);

 private:
  void type(const std::vector<KeystrokeInjector::Stroke>& strokes, std::optional<int> pid, bool activated);
  platform::KeyPoster& poster_;
  Seams seams_;
};

}  // namespace halvo
