/*
 * Turns answers to an agent's questions into key strokes and types them into a terminal. strokes
 * plans the whole sequence or gives none, typingSeconds estimates its length, and
 * KeystrokeSender::send checks that typing is allowed and the right window is in front before it
 * hands the work to type. The sender reaches its surroundings through the seams and the poster,
 * which it holds by reference, so the poster must outlive it.
 */
#include "features/agents/KeystrokeInjector.hpp"

#include <algorithm>

#include "platform/HotKeys.hpp"
#include "platform/UnicodeText.hpp"

namespace halvo {

namespace KeystrokeInjector {

namespace {

Stroke keyStroke(std::uint16_t code) {
  Stroke s{Stroke::Key{code}};
  return s;
}

Stroke textStroke(const std::string& text) {
  Stroke s{Stroke::Key{}};
  s.value.emplace<Stroke::Text>(Stroke::Text{text});
  return s;
}

// Characters above U+FFFF take a surrogate pair: "a" counts 1 and an emoji such as U+1F600 counts
// 2.
std::size_t utf16Length(const std::string& s) {
  std::size_t n = 0;
  for (char32_t c : platform::decodeUtf8(s)) n += c > 0xFFFF ? 2 : 1;
  return n;
}
}  // namespace

// All or nothing: one answer that cannot be typed empties the whole result, because a partial
// sequence would put later keys on the wrong question.
std::vector<Stroke> strokes(const std::vector<Answer>& answers) {
  if (answers.empty()) return {};
  std::vector<Stroke> out;
  for (const auto& a : answers) {
    const std::string text(a.text ? platform::trimmed(*a.text) : std::string_view());
    if (!a.multiSelect) {
      if (!text.empty()) {
        // The free-text entry is the digit after the last option: with 3 options the keys are 4,
        // the text, Return. The range -1 to 8 keeps the index within 0 to 9.
        if (a.optionCount < -1 || a.optionCount > 8) return {};
        out.push_back(keyStroke(digitKeys[a.optionCount + 1]));
        out.push_back(textStroke(text));
        out.push_back(keyStroke(returnKey));
      } else {
        if (a.indices.empty() || a.indices[0] < 0 || a.indices[0] > 9) return {};
        out.push_back(keyStroke(digitKeys[a.indices[0]]));
      }
    } else {
      if (!text.empty()) return {};
      auto sorted = a.indices;
      std::sort(sorted.begin(), sorted.end());
      std::vector<Stroke> keys;
      for (int i : sorted)
        if (i >= 0 && i <= 9) keys.push_back(keyStroke(digitKeys[i]));
      // An index outside 0 to 9 was skipped above, which leaves fewer keys than indices, and the
      // answer is refused. Indices {3, 1} give 1, 3 and the right arrow.
      if (keys.empty() || keys.size() < sorted.size()) return {};
      out.insert(out.end(), keys.begin(), keys.end());
      out.push_back(keyStroke(rightArrowKey));
    }
  }
  // One last Return follows all the answers, on top of those that end a free text.
  out.push_back(keyStroke(returnKey));
  return out;
}

double typingSeconds(const std::vector<Stroke>& strokes) {
  std::size_t n = 0;
  for (const auto& s : strokes) {
    if (std::holds_alternative<Stroke::Key>(s.value)) ++n;
    else n += utf16Length(std::get<Stroke::Text>(s.value).text);
  }
  return strokeSeconds * static_cast<double>(n);
}

}  // namespace KeystrokeInjector

KeystrokeSender::KeystrokeSender(platform::KeyPoster& poster, Seams seams) : poster_(poster), seams_(std::move(seams)) {}

// True means the strokes were handed over, not that they were all typed: type may still stop when
// the focus moves. Without a pid, no window is checked or brought forward.
bool KeystrokeSender::send(const std::vector<KeystrokeInjector::Stroke>& strokes, std::optional<int> pid, bool isLiveApp) {
  auto log = [this](const std::string& l) {
    if (seams_.log) seams_.log(l);
  };
  if (!isLiveApp) {
    log("Halvo: KeystrokeInjector.send refused outside the live app (" + std::to_string(strokes.size()) +
        " stroke(s) dropped)");
    return false;
  }
  if (!seams_.isTrusted || !seams_.isTrusted()) {
    log("Halvo agents: typing the answer into the terminal failed (key posting is not available on this display)");
    return false;
  }
  bool activated = false;
  if (pid) {
    const auto front = seams_.frontmostPid ? seams_.frontmostPid() : std::nullopt;
    if (front != pid) {
      // Keys go to whatever has the keyboard: without the terminal's window in front, nothing is typed.
      if (!seams_.activate || !seams_.activate(*pid)) {
        log("Halvo agents: typing the answer into the terminal failed (the terminal's window, process " +
            std::to_string(*pid) + ", could not be brought forward)");
        return false;
      }
      activated = true;
    }
  }
  // The strokes are copied because a queue may run the work after send has returned. The sender
  // itself is captured by pointer and must live until then.
  auto work = [this, strokes, pid, activated] { type(strokes, pid, activated); };
  if (seams_.typingQueue) seams_.typingQueue(std::move(work));
  else work();
  return true;
}

// Goes from key code back to digit, and gives none for Return or the arrow, which type then posts
// as plain keys.
std::optional<char32_t> KeystrokeInjector::digitCharacter(std::uint16_t keyCode) {
  for (int d = 0; d < 10; ++d)
    if (digitKeys[d] == keyCode) return static_cast<char32_t>(U'0' + d);
  return std::nullopt;
}

void KeystrokeSender::type(const std::vector<KeystrokeInjector::Stroke>& strokes, std::optional<int> pid, bool activated) {
  using namespace KeystrokeInjector;
  auto sleep = [this](double s) {
    if (seams_.sleep) seams_.sleep(s);
  };
  // A window just brought forward needs a moment to take the keyboard, or the first keys could go
  // elsewhere.
  if (activated) sleep(bringForwardSeconds);
  auto focusLeft = [&] {
    if (!pid || !seams_.frontmostPid) return false;
    return seams_.frontmostPid() != pid;
  };
  std::size_t done = 0;
  for (const auto& s : strokes) {
    // Asked again before each stroke, since the user can switch windows while typing runs. Strokes
    // already sent stay; the log says how many.
    if (focusLeft()) {
      if (seams_.log)
        seams_.log("Halvo agents: typing the answer into the terminal stopped (the keyboard left the terminal after " +
                   std::to_string(done) + " of " + std::to_string(strokes.size()) + " strokes)");
      return;
    }
    // Each key goes down, is held a moment, comes up, and the next waits its turn. An event
    // that cannot be made is left out; the pace stays the same.
    if (const auto* key = std::get_if<Stroke::Key>(&s.value)) {
      // A digit goes as its character, so a layout with digits on the Shift level still
      // types 0 to 9.
      if (const auto digit = digitCharacter(key->code)) {
        (void)poster_.postCharacterDown(*digit);
        sleep(keyHeldSeconds);
        (void)poster_.postCharacterUp(*digit);
      } else {
        (void)poster_.postKeyDown(key->code);
        sleep(keyHeldSeconds);
        (void)poster_.postKeyUp(key->code);
      }
      sleep(afterReleaseSeconds);
    } else {
      for (char32_t c : platform::decodeUtf8(std::get<Stroke::Text>(s.value).text)) {
        (void)poster_.postCharacterDown(c);
        sleep(keyHeldSeconds);
        (void)poster_.postCharacterUp(c);
        sleep(afterReleaseSeconds);
      }
    }
    ++done;
  }
}

}  // namespace halvo
