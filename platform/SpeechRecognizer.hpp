#pragma once
// On-device speech recognition: a request carries 16 kHz mono audio in, a task turns it
// into text. Results come on the recogniser's own thread; hop them where they are needed.
// The recogniser behind it is PocketSphinx with an installed acoustic model; nothing here
// talks to the network.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace halvo::platform {

// The audio of one recognition: appended from the microphone's thread, read by the task.
class SpeechRequest {
 public:
  // Floats in -1…1 at 16 kHz, mono.
  void append(const float* samples, std::size_t count);
  // No more audio comes: the task finishes with what it heard.
  void endAudio();
  // The recogniser's side: waits up to `wait` for audio; false once the audio has ended
  // and everything was taken.
  bool take(std::vector<short>& out, std::chrono::milliseconds wait);
  bool ended() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::vector<short> pending_;
  bool ended_ = false;
};

// What the microphone's thread appends to: whichever request is current at that moment.
class SpeechTap {
 public:
  void set(std::shared_ptr<SpeechRequest> request);
  void append(const float* samples, std::size_t count);  // any thread

 private:
  std::mutex mutex_;
  std::shared_ptr<SpeechRequest> request_;
};

struct SpeechResult {
  std::string text;  // the best transcription so far
  bool final = false;
};

enum class SpeechTaskError { noSpeech, modelFailed };
std::string_view sentence(SpeechTaskError e);

class SpeechTask {
 public:
  virtual ~SpeechTask() = default;
  // The task ends without calling its handler again.
  virtual void cancel() = 0;
};

// Called with a result, an error, or both, on the recogniser's thread.
using SpeechHandler = std::function<void(std::optional<SpeechResult>, std::optional<SpeechTaskError>)>;

class SpeechRecognizing {
 public:
  virtual ~SpeechRecognizing() = default;
  virtual bool isAvailable() const = 0;
  virtual bool supportsOnDeviceRecognition() const = 0;
  // Partial results while speech comes in, the whole run of it through pauses; a final
  // one when the audio ends. Audio that ends having heard nothing ends the task with
  // `noSpeech`.
  virtual std::shared_ptr<SpeechTask> recognitionTask(std::shared_ptr<SpeechRequest> request, SpeechHandler handler) = 0;
};

// Where an installed PocketSphinx model lives: the acoustic model, the language model
// and the pronouncing dictionary.
struct SpeechModel {
  std::filesystem::path acoustic, language, dictionary;
  bool installed() const;
  // The Debian packages' en-US model (pocketsphinx-en-us).
  static SpeechModel englishUS();
};

// The locales with an installed model ("en-US" when the English model is there).
std::vector<std::string> installedSpeechLocales();
// A recogniser over that model; the model loads on its own thread with the first task.
std::shared_ptr<SpeechRecognizing> pocketSphinxRecognizer(SpeechModel model);

}  // namespace halvo::platform
