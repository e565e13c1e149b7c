#pragma once
// A recogniser the test speaks through and a microphone that records nothing, so the
// speech models run on the manual clock without a sound server or a model.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "features/assistant/DictationLanguage.hpp"
#include "platform/AudioInputLevel.hpp"
#include "platform/SpeechRecognizer.hpp"

namespace halvo::speechtest {

class ScriptedRecognizer final : public platform::SpeechRecognizing {
 public:
  struct Task final : platform::SpeechTask {
    std::shared_ptr<platform::SpeechRequest> request;
    platform::SpeechHandler handler;
    bool cancelled = false;
    void cancel() override { cancelled = true; }
  };
  bool available = true, onDevice = true;
  std::vector<std::shared_ptr<Task>> tasks;

  bool isAvailable() const override { return available; }
  bool supportsOnDeviceRecognition() const override { return onDevice; }
  std::shared_ptr<platform::SpeechTask> recognitionTask(std::shared_ptr<platform::SpeechRequest> request,
                                                        platform::SpeechHandler handler) override {
    auto t = std::make_shared<Task>();
    t->request = std::move(request);
    t->handler = std::move(handler);
    tasks.push_back(t);
    return t;
  }
  // What the latest task hears (as a recogniser thread would say it).
  void hear(const std::string& text, bool final = false) { say(tasks.back(), text, final); }
  static void say(const std::shared_ptr<Task>& t, const std::string& text, bool final) {
    t->handler(platform::SpeechResult{text, final}, std::nullopt);
  }
  // The latest task ends having heard nothing.
  void endEmpty() { tasks.back()->handler(std::nullopt, platform::SpeechTaskError::noSpeech); }
};

class SilentMicrophone final : public platform::AudioRecording {
 public:
  std::optional<platform::AudioInputError> refuse;
  int starts = 0, stops = 0;
  bool running = false;
  platform::Result<void, platform::AudioInputError> start(const std::string&,
                                                          std::function<void(const float*, std::size_t)>) override {
    ++starts;
    if (refuse) return std::unexpected(*refuse);
    running = true;
    return {};
  }
  void stop() override {
    ++stops;
    running = false;
  }
};

// Inputs over one scripted en-US recogniser, with permission as the test says.
struct SpeechDesk {
  std::shared_ptr<ScriptedRecognizer> recognizer = std::make_shared<ScriptedRecognizer>();
  std::vector<std::string> preferred{"en-US"}, supported{"en-US"};
  bool allowed = true;
  int asked = 0;
  std::vector<std::string> logged;
  DictationLanguage::Inputs inputs() {
    DictationLanguage::Inputs in;
    in.preferredLanguages = [this] { return preferred; };
    in.supportedLocales = [this] { return supported; };
    in.recognizer = [this](const std::string& locale) -> std::shared_ptr<platform::SpeechRecognizing> {
      return locale == "en-US" ? recognizer : nullptr;
    };
    in.authorize = [this](std::function<void(bool)> answer) {
      ++asked;
      answer(allowed);
    };
    in.log = [this](const std::string& l) { logged.push_back(l); };
    return in;
  }
};

}  // namespace halvo::speechtest
