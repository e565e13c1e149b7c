#pragma once
// The assistant's dictation ("Zeruzi's mic"): picks the locale, asks leave to listen, taps
// the microphone and keeps a recognition running while the user talks, starting a new
// one whenever the recogniser ends one. Recognition runs on the recogniser's thread and
// the microphone on the sound server's; both hop here before touching anything. Main thread.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "features/assistant/DictationLanguage.hpp"
#include "platform/Observation.hpp"

namespace halvo {

namespace platform {
class AudioRecording;
class RunLoop;
class SpeechRequest;
class SpeechTask;
class SpeechTap;
}  // namespace platform

class SpeechDictation : public platform::Observable {
 public:
  struct State {
    enum class Kind { unavailable, idle, listening, denied };
    Kind kind = Kind::idle;
    std::string reason;  // unavailable only: the sentence shown
    bool operator==(const State&) const = default;
  };
  // Endings in a row that heard nothing before the dictation gives up.
  static constexpr int kFruitlessEndings = 4;

  static constexpr const char* kNotAvailable =
      "Speech recognition isn't available on this Mac. Check Siri & Dictation in System Settings.";
  static constexpr const char* kNoMicrophone =
      "No microphone input. Check Halvo under System Settings > Privacy & Security > Microphone.";
  static constexpr const char* kMicrophoneFailed =
      "Couldn't start the microphone. Check Halvo under System Settings > Privacy & Security > Microphone.";
  static constexpr const char* kKeepsFailing =
      "Speech recognition keeps failing. The on-device model may still be downloading; check Dictation in System "
      "Settings and try again.";

  SpeechDictation(platform::RunLoop& loop, DictationLanguage::Inputs inputs,
                  std::unique_ptr<platform::AudioRecording> microphone);
  ~SpeechDictation() override;
  SpeechDictation(const SpeechDictation&) = delete;
  SpeechDictation& operator=(const SpeechDictation&) = delete;

  platform::Published<State> state;
  platform::Published<std::string> transcript;
  platform::Published<std::optional<DictationLanguage::Choice>> language;
  // Told of every change after it happens (the session's voice mode listens here).
  std::function<void(const std::string&)> transcriptChanged;
  std::function<void(const State&)> stateChanged;

  void start();
  void stop();
  // A fresh utterance with an empty transcript; the microphone keeps running.
  void beginTask();

  platform::RunLoop& loop() const { return loop_; }
  int fruitlessRestarts() const { return fruitless_; }

 private:
  void authorised(bool yes);
  void startEngine();
  void handle(bool& heard, std::optional<std::string> text, bool final, bool error);
  void setState(State s);
  void setTranscript(std::string t);
  void endTask();

  platform::RunLoop& loop_;
  DictationLanguage::Inputs inputs_;
  std::unique_ptr<platform::AudioRecording> microphone_;
  std::shared_ptr<platform::SpeechTap> tap_;
  bool engineRunning_ = false;
  std::shared_ptr<platform::SpeechRecognizing> recognizer_;
  std::shared_ptr<platform::SpeechRequest> request_;
  std::shared_ptr<platform::SpeechTask> task_;
  int fruitless_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace halvo
