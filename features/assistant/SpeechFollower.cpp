/*
 * Follows a reader through a script: start cuts the script into words and picks a recogniser,
 * begin opens the microphone and a recognition task, and the words of each result are matched
 * against the script from the last place reached. Results are cut into words where they arrive,
 * while matching and restarting are posted to the run loop. When a recognition ends, restart
 * closes the task and the microphone and begins again, with matched_ keeping the place.
 */
#include "features/assistant/SpeechFollower.hpp"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>

#include "features/assistant/SpeechWords.hpp"
#include "platform/AudioInputLevel.hpp"
#include "platform/RunLoop.hpp"
#include "platform/SpeechRecognizer.hpp"
#include "platform/UnicodeText.hpp"

namespace halvo {

namespace {

// Marks count as part of a word because scripts such as Devanagari write many vowels as marks
// after the letter; cutting there would break one word into pieces.
bool wordCharacter(UChar32 c) {
  if (u_isalpha(c)) return true;
  switch (u_charType(c)) {
    case U_NON_SPACING_MARK:
    case U_COMBINING_SPACING_MARK:
    case U_ENCLOSING_MARK:
    case U_DECIMAL_DIGIT_NUMBER:
    case U_LETTER_NUMBER:
    case U_OTHER_NUMBER:
      return true;
    default:
      return false;
  }
}

}  // namespace

SpeechFollower::SpeechFollower(platform::RunLoop& loop, DictationLanguage::Inputs inputs,
                               std::unique_ptr<platform::AudioRecording> microphone)
    : loop_(loop), inputs_(std::move(inputs)), microphone_(std::move(microphone)), tap_(std::make_shared<platform::SpeechTap>()) {}

SpeechFollower::~SpeechFollower() {
  alive_.reset();
  endTask();
  if (microphone_) microphone_->stop();
}

std::vector<std::string> SpeechFollower::words(const std::string& text) {
  const auto u = icu::UnicodeString::fromUTF8(platform::lowercased(text));
  std::vector<std::string> out;
  const auto piece = [&](std::int32_t b, std::int32_t e) {
    if (b >= e) return;
    std::string p;
    u.tempSubStringBetween(b, e).toUTF8String(p);
    // A run of letters in an unspaced script can be a whole sentence, so it is divided further;
    // otherwise the match would compare sentences instead of words.
    if (speechwords::needsWordSegmentation(p)) {
      for (auto& w : speechwords::enumeratedWords(p)) out.push_back(std::move(w));
    } else {
      out.push_back(std::move(p));
    }
  };
  // Offsets count UTF-16 units, and moveIndex32 steps over a surrogate pair as one character.
  // "Well, don't" gives "well", "don" and "t"; the empty piece between the comma and the blank is
  // dropped by piece.
  std::int32_t start = 0;
  for (std::int32_t i = 0; i < u.length(); i = u.moveIndex32(i, 1))
    if (!wordCharacter(u.char32At(i))) {
      piece(start, i);
      start = u.moveIndex32(i, 1);
    }
  piece(start, u.length());
  return out;
}

// Only the last heard word is compared, and the window is searched from its far end, so a repeated
// word lands on its furthest place. With from 0, the script "the cat and the dog" and "the" heard
// last, the result is 4, not 1. It is a count of words read, and from comes back when nothing
// matches.
std::size_t SpeechFollower::match(const std::vector<std::string>& script, std::size_t from,
                                  const std::vector<std::string>& heard) {
  if (script.empty() || heard.empty()) return from;
  const auto end = std::min(from + kWindowWords, script.size());
  for (auto i = end; i > from; --i)
    if (script[i - 1] == heard.back()) return i;
  return from;
}

void SpeechFollower::advance(const std::vector<std::string>& heard) {
  matched_ = match(scriptWords_, matched_, heard);
  // An empty script gives 0 instead of dividing by zero. With 3 of 12 words matched, p is 0.25.
  // The listener is told after every result, even when p stayed the same.
  const double p = scriptWords_.empty() ? 0.0 : std::min(1.0, double(matched_) / double(scriptWords_.size()));
  progress.set(p);
  if (auto told = progressChanged) told(p);
}

void SpeechFollower::setState(State s) { state.set(std::move(s)); }

void SpeechFollower::start(const std::string& script) {
  scriptWords_ = words(script);
  // Reset here and not in begin, which restart also uses and which must not lose the reader's
  // place.
  matched_ = 0;
  progress.set(0);
  const auto preferred = DictationLanguage::preferring(
      DictationLanguage::scriptLanguage(script),
      inputs_.preferredLanguages ? inputs_.preferredLanguages() : std::vector<std::string>{});
  auto heard = DictationLanguage::listen(DictationLanguage::Listener::followMyVoice, preferred, inputs_);
  recognizer_ = std::move(heard.recognizer);
  language.set(std::move(heard.choice));
  if (!recognizer_ || !recognizer_->isAvailable()) {
    setState({State::Kind::unavailable, kNotAvailable});
    return;
  }
  std::weak_ptr<bool> weak = alive_;
  const auto answered = [this, weak](bool yes) {
    if (weak.expired()) return;
    if (yes)
      begin();
    else
      setState({State::Kind::denied, {}});
  };
  if (!inputs_.authorize) {
    answered(true);
    return;
  }
  inputs_.authorize([answered, &loop = loop_](bool yes) { loop.post([answered, yes] { answered(yes); }); });
}

void SpeechFollower::begin() {
  request_ = std::make_shared<platform::SpeechRequest>();
  if (!microphone_) {
    setState({State::Kind::unavailable, kNoMicrophone});
    return;
  }
  // Set before the microphone starts, so the first samples already have a request to go to.
  tap_->set(request_);
  auto started = microphone_->start("", [tap = tap_](const float* samples, std::size_t count) { tap->append(samples, count); });
  if (!started) {
    tap_->set(nullptr);
    microphone_->stop();
    setState({State::Kind::unavailable,
              started.error() == platform::AudioInputError::refused ? kMicrophoneFailed : kNoMicrophone});
    return;
  }
  setState({State::Kind::listening, {}});
  if (!recognizer_) return;
  std::weak_ptr<bool> weak = alive_;
  task_ = recognizer_->recognitionTask(
      request_, [this, weak, request = std::weak_ptr<platform::SpeechRequest>(request_), &loop = loop_](
                    std::optional<platform::SpeechResult> result, std::optional<platform::SpeechTaskError> error) {
        // Splitting runs here, off the main loop; matching runs there.
        const bool ended = error.has_value() || (result && result->final);
        if (result)
          loop.post([this, weak, heard = words(result->text)] {
            if (!weak.expired()) advance(heard);
          });
        if (!result && !error) return;
        if (ended)
          loop.post([this, weak, request] {
            // After stop, both the expired request and request_ can be null and would compare
            // equal below, so the state check is what keeps a stopped follower from restarting.
            if (weak.expired() || state.peek().kind != State::Kind::listening) return;
            if (request.lock() != request_) return;  // a task already replaced
            restart();
          });
      });
}

void SpeechFollower::endTask() {
  if (auto t = std::exchange(task_, nullptr)) t->cancel();
  if (auto r = std::exchange(request_, nullptr)) r->endAudio();
  tap_->set(nullptr);
}

void SpeechFollower::restart() {
  endTask();
  // begin starts the microphone itself, so it is stopped first.
  if (microphone_) microphone_->stop();
  begin();
}

void SpeechFollower::stop() {
  endTask();
  if (microphone_) microphone_->stop();
  setState({State::Kind::idle, {}});
}

}  // namespace halvo
