#pragma once
// "Follow my voice": listens while the user reads the prompter's script aloud and tells
// how far in they are, as matched script words and a share of the script. It never
// shows what it hears and restarts recognition for as long as it listens. Main thread.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "features/assistant/DictationLanguage.hpp"
#include "features/assistant/SpeechDictation.hpp"
#include "platform/Observation.hpp"

namespace halvo {

class SpeechFollower : public platform::Observable {
 public:
  using State = SpeechDictation::State;
  // Script words looked at past the last match for each heard word.
  static constexpr std::size_t kWindowWords = 12;
  static constexpr const char* kNotAvailable = "Speech recognition isn't available here.";
  static constexpr const char* kNoMicrophone = "No microphone input.";
  static constexpr const char* kMicrophoneFailed = "Couldn't start the microphone.";

  SpeechFollower(platform::RunLoop& loop, DictationLanguage::Inputs inputs,
                 std::unique_ptr<platform::AudioRecording> microphone);
  ~SpeechFollower() override;
  SpeechFollower(const SpeechFollower&) = delete;
  SpeechFollower& operator=(const SpeechFollower&) = delete;

  platform::Published<State> state;
  platform::Published<double> progress{0};
  platform::Published<std::optional<DictationLanguage::Choice>> language;
  // Told of every new progress (the presenter moves the script by it).
  std::function<void(double)> progressChanged;

  void start(const std::string& script);
  void stop();
  std::size_t matchedCount() const { return matched_; }

  // Lowercased words, cut at every character that is not a letter, mark or number;
  // unspaced scripts divided by their word boundaries.
  static std::vector<std::string> words(const std::string& text);
  // How far the script has been read once `heard` ends where it does; never backwards.
  static std::size_t match(const std::vector<std::string>& script, std::size_t from, const std::vector<std::string>& heard);
  void advance(const std::vector<std::string>& heard);

 private:
  void begin();
  void restart();
  void endTask();
  void setState(State s);

  platform::RunLoop& loop_;
  DictationLanguage::Inputs inputs_;
  std::unique_ptr<platform::AudioRecording> microphone_;
  std::shared_ptr<platform::SpeechTap> tap_;
  std::shared_ptr<platform::SpeechRecognizing> recognizer_;
  std::shared_ptr<platform::SpeechRequest> request_;
  std::shared_ptr<platform::SpeechTask> task_;
  std::vector<std::string> scriptWords_;
  std::size_t matched_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace halvo
