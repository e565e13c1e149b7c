// The on-device recogniser on the installed English model: a recording of known words
// decodes to them, silence ends with "no speech", and a cancelled task says nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <future>
#include <iterator>
#include <mutex>

#include "platform/SpeechRecognizer.hpp"

namespace halvo::platform {
namespace {

// pocketsphinx-testdata's "go forward ten meters", 16 kHz signed 16-bit mono.
constexpr const char* kRecording = "/usr/share/pocketsphinx/test/data/goforward.raw";
// Decoding is real work on a loaded machine; this only bounds a hang.
constexpr auto kDecodeBound = std::chrono::seconds(120);
constexpr std::size_t kBufferFrames = 1024;

std::vector<float> samplesOf(const char* path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
  std::vector<float> out(bytes.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i) {
    short s;
    std::memcpy(&s, &bytes[2 * i], 2);
    out[i] = static_cast<float>(s) / 32768.0f;
  }
  return out;
}

struct Heard {
  std::mutex mutex;
  std::vector<SpeechResult> results;
  std::optional<SpeechTaskError> error;
  std::promise<void> ended;
  SpeechHandler handler() {
    return [this](std::optional<SpeechResult> r, std::optional<SpeechTaskError> e) {
      std::lock_guard lock(mutex);
      if (r) results.push_back(*r);
      if (e) error = e;
      if (e || (r && r->final)) ended.set_value();
    };
  }
};

class PocketSphinx : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!SpeechModel::englishUS().installed() || !std::ifstream(kRecording))
      GTEST_SKIP() << "needs pocketsphinx-en-us and pocketsphinx-testdata";
  }
  std::shared_ptr<SpeechRecognizing> recognizer = pocketSphinxRecognizer(SpeechModel::englishUS());
};

TEST_F(PocketSphinx, ARecordingDecodesToItsKnownWords) {
  EXPECT_TRUE(recognizer->isAvailable());
  EXPECT_EQ(installedSpeechLocales(), std::vector<std::string>{"en-US"});
  const auto samples = samplesOf(kRecording);
  ASSERT_GT(samples.size(), 16000u);
  auto request = std::make_shared<SpeechRequest>();
  Heard heard;
  auto task = recognizer->recognitionTask(request, heard.handler());
  for (std::size_t i = 0; i < samples.size(); i += kBufferFrames)
    request->append(&samples[i], std::min(kBufferFrames, samples.size() - i));
  request->endAudio();
  ASSERT_EQ(heard.ended.get_future().wait_for(kDecodeBound), std::future_status::ready);
  std::lock_guard lock(heard.mutex);
  EXPECT_FALSE(heard.error);
  ASSERT_FALSE(heard.results.empty());
  EXPECT_TRUE(heard.results.back().final);
  EXPECT_EQ(heard.results.back().text, "go forward ten meters");
}

TEST_F(PocketSphinx, SilenceEndsWithNoSpeechAndACancelledTaskSaysNothing) {
  const std::vector<float> silence(16000, 0.0f);
  Heard cancelled;
  auto first = std::make_shared<SpeechRequest>();
  recognizer->recognitionTask(first, cancelled.handler())->cancel();
  first->append(silence.data(), silence.size());
  first->endAudio();

  auto request = std::make_shared<SpeechRequest>();
  Heard heard;
  recognizer->recognitionTask(request, heard.handler());
  request->append(silence.data(), silence.size());
  request->endAudio();
  ASSERT_EQ(heard.ended.get_future().wait_for(kDecodeBound), std::future_status::ready);
  std::lock_guard lock(heard.mutex);
  EXPECT_EQ(heard.error, SpeechTaskError::noSpeech);
  EXPECT_TRUE(heard.results.empty());
  // Tasks run in turn: the cancelled one was done with before this one ended.
  std::lock_guard lock2(cancelled.mutex);
  EXPECT_TRUE(cancelled.results.empty());
  EXPECT_FALSE(cancelled.error);
}

}  // namespace
}  // namespace halvo::platform
