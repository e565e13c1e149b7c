/*
 * Runs a dictation as a chain of steps on the main loop: start picks a recogniser and asks for
 * permission, authorised acts on the answer, startEngine opens the microphone and beginTask opens
 * a recognition request. The microphone writes into a shared tap that points at the current
 * request, so requests can be swapped while it keeps running. Results hop through the loop to
 * handle, which publishes the text and begins a new request when one ends.
 */
#include "features/assistant/SpeechDictation.hpp"

#include "platform/AudioInputLevel.hpp"
#include "platform/RunLoop.hpp"
#include "platform/SpeechRecognizer.hpp"

namespace halvo {

SpeechDictation::SpeechDictation(platform::RunLoop& loop, DictationLanguage::Inputs inputs,
                                 std::unique_ptr<platform::AudioRecording> microphone)
    : loop_(loop), inputs_(std::move(inputs)), microphone_(std::move(microphone)), tap_(std::make_shared<platform::SpeechTap>()) {}

SpeechDictation::~SpeechDictation() {
  // Dropped before the rest, so a callback still waiting in the loop finds its weak reference
  // expired and does not touch this object.
  alive_.reset();
  endTask();
  if (microphone_) microphone_->stop();
}

void SpeechDictation::setState(State s) {
  if (state.peek() == s) return;
  state.set(s);
  // A copy: the listener may let go of itself while it is told.
  if (auto told = stateChanged) told(s);
}

void SpeechDictation::setTranscript(std::string t) {
  if (transcript.peek() == t) return;
  transcript.set(t);
  if (auto told = transcriptChanged) told(t);
}

void SpeechDictation::start() {
  setTranscript("");
  fruitless_ = 0;
  auto heard = DictationLanguage::listen(
      DictationLanguage::Listener::zeruziMic,
      inputs_.preferredLanguages ? inputs_.preferredLanguages() : std::vector<std::string>{}, inputs_);
  recognizer_ = std::move(heard.recognizer);
  language.set(std::move(heard.choice));
  if (!recognizer_ || !recognizer_->isAvailable()) {
    setState({State::Kind::unavailable, kNotAvailable});
    return;
  }
  if (!inputs_.authorize) {
    authorised(true);
    return;
  }
  std::weak_ptr<bool> weak = alive_;
  inputs_.authorize([this, weak, &loop = loop_](bool yes) {
    loop.post([this, weak, yes] {
      if (!weak.expired()) authorised(yes);
    });
  });
}

void SpeechDictation::authorised(bool yes) {
  if (!yes) {
    setState({State::Kind::denied, {}});
    return;
  }
  startEngine();
}

void SpeechDictation::startEngine() {
  if (engineRunning_) {
    setState({State::Kind::listening, {}});
    beginTask();
    return;
  }
  if (!microphone_) {
    setState({State::Kind::unavailable, kNoMicrophone});
    return;
  }
  auto started = microphone_->start("", [tap = tap_](const float* samples, std::size_t count) { tap->append(samples, count); });
  if (!started) {
    microphone_->stop();
    const bool noInput = started.error() != platform::AudioInputError::refused;
    setState({State::Kind::unavailable, noInput ? kNoMicrophone : kMicrophoneFailed});
    return;
  }
  engineRunning_ = true;
  setState({State::Kind::listening, {}});
  beginTask();
}

void SpeechDictation::endTask() {
  // Each member is emptied before the call on it, so code that ran inside that call would already
  // find it gone.
  if (auto t = std::exchange(task_, nullptr)) t->cancel();
  if (auto r = std::exchange(request_, nullptr)) r->endAudio();
  tap_->set(nullptr);
}

void SpeechDictation::beginTask() {
  endTask();
  request_ = std::make_shared<platform::SpeechRequest>();
  tap_->set(request_);
  // Runs after an ending too, so a finished text is cleared at once; a listener has to take it in
  // transcriptChanged.
  setTranscript("");
  if (!recognizer_) return;
  // One flag per task, shared by its results: it tells an ending after some text from an ending
  // after none.
  auto heard = std::make_shared<bool>(false);
  std::weak_ptr<bool> weak = alive_;
  task_ = recognizer_->recognitionTask(
      request_, [this, weak, heard, request = std::weak_ptr<platform::SpeechRequest>(request_), &loop = loop_](
                    std::optional<platform::SpeechResult> result, std::optional<platform::SpeechTaskError> error) {
        std::optional<std::string> text;
        bool final = false;
        if (result) {
          text = std::move(result->text);
          final = result->final;
        }
        loop.post([this, weak, heard, request, text = std::move(text), final, failed = error.has_value()]() mutable {
          if (weak.expired()) return;
          auto r = request.lock();
          if (!r || r != request_) return;  // a task that was replaced
          handle(*heard, std::move(text), final, failed);
        });
      });
}

void SpeechDictation::handle(bool& heard, std::optional<std::string> text, bool final, bool error) {
  if (text) {
    heard = true;
    fruitless_ = 0;
    setTranscript(std::move(*text));
    if (!error && !final) return;
  }
  if (!text && !error) return;
  // The listener told by setTranscript may have called stop, so the state is looked at again
  // before a new task begins.
  if (state.peek().kind != State::Kind::listening) return;
  // Text resets the count. From 0, three silent endings in a row lead to new tasks, and the fourth
  // makes it 4 and gives up.
  if (!heard && ++fruitless_ >= kFruitlessEndings) {
    stop();
    // Set after stop, which leaves the state idle and would otherwise wipe out the reason.
    setState({State::Kind::unavailable, kKeepsFailing});
    return;
  }
  beginTask();
}

void SpeechDictation::stop() {
  endTask();
  if (microphone_) microphone_->stop();
  engineRunning_ = false;
  setState({State::Kind::idle, {}});
}

}  // namespace halvo
