/*
 * Speech is turned into text on one worker thread. Samples come in through SpeechTap or straight
 * into a SpeechRequest, which holds them as 16-bit values under its own lock until the decoding
 * loop takes them. SphinxRecognizer queues one job per task, loads the model when the first job
 * needs it, and reports partial and final transcripts through the job's handler, on the worker. A
 * cancel sets a flag shared by task and job, which the loop looks at between takes. The final
 * result comes only after endAudio.
 */
#include <dlfcn.h>
#include <pocketsphinx.h>
#include <sphinxbase/err.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <deque>
#include <thread>
#include <type_traits>

#include "platform/SpeechRecognizer.hpp"

namespace halvo::platform {

// g++ 12 takes an empty optional result handed to the handler as read unset (a false
// -Wmaybe-uninitialized).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace {

// While no audio arrives, this is how long decode waits before it looks at the cancel flag again.
constexpr auto kAudioWait = std::chrono::milliseconds(50);

// The recogniser's libraries are opened with the first dictation, not at launch: a run
// that never dictates never maps them (nor the numeric libraries below them).
struct SphinxLibrary {
  decltype(&ps_args) args = nullptr;
  decltype(&ps_init) init = nullptr;
  decltype(&ps_free) free = nullptr;
  decltype(&ps_get_hyp) hyp = nullptr;
  decltype(&ps_start_utt) startUtt = nullptr;
  decltype(&ps_end_utt) endUtt = nullptr;
  decltype(&ps_process_raw) processRaw = nullptr;
  decltype(&ps_get_in_speech) inSpeech = nullptr;
  decltype(&cmd_ln_init) configInit = nullptr;
  decltype(&cmd_ln_free_r) configFree = nullptr;
  decltype(&err_set_logfp) setLogFile = nullptr;

  // None when either library or one of its functions is missing. Any thread; opened once.
  static const SphinxLibrary* opened() {
    // The local static runs this once even with several callers. A null answer is kept too, so a
    // library missing at the first dictation counts as missing for the rest of the run.
    static const SphinxLibrary* library = [] () -> const SphinxLibrary* {
      void* base = ::dlopen("libsphinxbase.so.3", RTLD_NOW | RTLD_LOCAL);
      void* sphinx = base ? ::dlopen("libpocketsphinx.so.3", RTLD_NOW | RTLD_LOCAL) : nullptr;
      if (!sphinx) return nullptr;
      static SphinxLibrary l;
      bool all = true;
      auto take = [&all](void* from, const char* name, auto& fn) {
        fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(::dlsym(from, name));
        all = all && fn != nullptr;
      };
      take(sphinx, "ps_args", l.args);
      take(sphinx, "ps_init", l.init);
      take(sphinx, "ps_free", l.free);
      take(sphinx, "ps_get_hyp", l.hyp);
      take(sphinx, "ps_start_utt", l.startUtt);
      take(sphinx, "ps_end_utt", l.endUtt);
      take(sphinx, "ps_process_raw", l.processRaw);
      take(sphinx, "ps_get_in_speech", l.inSpeech);
      take(base, "cmd_ln_init", l.configInit);
      take(base, "cmd_ln_free_r", l.configFree);
      take(base, "err_set_logfp", l.setLogFile);
      return all ? &l : nullptr;
    }();
    return library;
  }
};

class SphinxTask final : public SpeechTask {
 public:
  explicit SphinxTask(std::shared_ptr<std::atomic<bool>> cancelled) : cancelled_(std::move(cancelled)) {}
  void cancel() override { cancelled_->store(true); }

 private:
  std::shared_ptr<std::atomic<bool>> cancelled_;
};

// One thread decodes the tasks in turn; the model loads there with the first one, so a
// slow load never holds the caller.
class SphinxRecognizer final : public SpeechRecognizing {
 public:
  explicit SphinxRecognizer(SpeechModel model) : model_(std::move(model)) {}
  ~SphinxRecognizer() override {
    {
      std::lock_guard lock(mutex_);
      quit_ = true;
      // Waiting and running jobs are both cancelled, so the join below waits only for the step in
      // hand, and their handlers hear no more.
      for (auto& j : jobs_) j.cancelled->store(true);
      if (current_) current_->store(true);
    }
    wake_.notify_all();
    // Joined before anything is freed, because the worker uses both objects. The last owner must
    // let go on another thread: handlers run on the worker, which cannot join itself.
    if (worker_.joinable()) worker_.join();
    if (decoder_) sphinx_->free(decoder_);
    if (config_) sphinx_->configFree(config_);
  }

  bool isAvailable() const override { return model_.installed(); }
  bool supportsOnDeviceRecognition() const override { return true; }

  std::shared_ptr<SpeechTask> recognitionTask(std::shared_ptr<SpeechRequest> request, SpeechHandler handler) override {
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back({std::move(request), std::move(handler), cancelled});
      // Started under the lock, so two first callers cannot start two workers.
      if (!worker_.joinable()) worker_ = std::thread([this] { work(); });
    }
    wake_.notify_all();
    return std::make_shared<SphinxTask>(cancelled);
  }

 private:
  struct Job {
    std::shared_ptr<SpeechRequest> request;
    SpeechHandler handler;
    std::shared_ptr<std::atomic<bool>> cancelled;
  };

  void work() {
    for (;;) {
      Job job;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return quit_ || !jobs_.empty(); });
        if (quit_) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
        // Set under the same lock as the pop, so the destructor finds the job's flag either in
        // jobs_ or here.
        current_ = job.cancelled;
      }
      if (!job.cancelled->load()) decode(job);
      // Declared after job, so the lock is released first and whatever the handler captured is
      // destroyed without mutex_ held.
      std::lock_guard lock(mutex_);
      current_.reset();
    }
  }

  bool load() {
    // Called at the start of each task: a loaded decoder is reused, and a model that was not
    // installed is looked for again.
    if (decoder_) return true;
    if (!model_.installed()) return false;
    if (!sphinx_) sphinx_ = SphinxLibrary::opened();
    if (!sphinx_) return false;
    static std::once_flag quiet;
    std::call_once(quiet, [this] { sphinx_->setLogFile(nullptr); });
    const auto hmm = model_.acoustic.string(), lm = model_.language.string(), dict = model_.dictionary.string();
    config_ = sphinx_->configInit(nullptr, sphinx_->args(), TRUE, "-hmm", hmm.c_str(), "-lm", lm.c_str(), "-dict", dict.c_str(),
                          "-logfn", "/dev/null", nullptr);
    if (!config_) return false;
    decoder_ = sphinx_->init(config_);
    return decoder_ != nullptr;
  }

  std::string hypothesis() {
    // Null when nothing is recognised; the text belongs to the decoder, so it is copied.
    const char* h = sphinx_->hyp(decoder_, nullptr);
    return h ? std::string(h) : std::string();
  }

  // One task is one run of speech until its audio ends: a pause closes the decoder's
  // utterance, and what it heard stays at the front of the task's transcript, as the
  // platform recognisers do (the assistant waits out its own silence).
  void decode(Job& job) {
    const auto say = [&](std::optional<SpeechResult> r, std::optional<SpeechTaskError> e) {
      if (!job.cancelled->load() && job.handler) job.handler(std::move(r), e);
    };
    if (!load() || sphinx_->startUtt(decoder_) < 0) {
      say(std::nullopt, SpeechTaskError::modelFailed);
      return;
    }
    bool inSpeech = false;
    std::string said, last;
    // A space goes only between two non-empty parts: "open the" and "window" give "open the
    // window".
    const auto joined = [&](const std::string& more) {
      if (said.empty() || more.empty()) return said + more;
      return said + " " + more;
    };
    std::vector<short> audio;
    for (;;) {
      if (job.cancelled->load()) {
        // Closes the utterance so that the decoder can start a new one for the next job.
        sphinx_->endUtt(decoder_);
        return;
      }
      // The last samples can come together with false, so audio is decoded before more is looked
      // at.
      const bool more = job.request->take(audio, kAudioWait);
      if (!audio.empty()) {
        // The length counts samples, not bytes. The two FALSE flags ask for the search to run now
        // and mark this as a piece of an utterance, not a whole one.
        sphinx_->processRaw(decoder_, audio.data(), audio.size(), FALSE, FALSE);
        if (sphinx_->inSpeech(decoder_)) {
          inSpeech = true;
        } else if (inSpeech) {
          inSpeech = false;
          // The order matters: the hypothesis is final only after endUtt, and startUtt begins a
          // new one, so it is added to said in between.
          sphinx_->endUtt(decoder_);
          said = joined(hypothesis());
          if (sphinx_->startUtt(decoder_) < 0) {
            say(std::nullopt, SpeechTaskError::modelFailed);
            return;
          }
        }
        auto heard = joined(hypothesis());
        // Sent only when the transcript has changed, so silence does not repeat the last partial
        // result.
        if (!heard.empty() && heard != last) {
          last = heard;
          say(SpeechResult{std::move(heard), false}, std::nullopt);
        }
      }
      if (!more) {
        sphinx_->endUtt(decoder_);
        // After a closing pause the new utterance may be empty; said alone is then the final
        // result. With both empty, the task ends in noSpeech.
        auto all = joined(hypothesis());
        if (all.empty())
          say(std::nullopt, SpeechTaskError::noSpeech);
        else
          say(SpeechResult{std::move(all), true}, std::nullopt);
        return;
      }
    }
  }

  SpeechModel model_;
  const SphinxLibrary* sphinx_ = nullptr;  // set on the worker by the first load
  cmd_ln_t* config_ = nullptr;
  ps_decoder_t* decoder_ = nullptr;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  std::shared_ptr<std::atomic<bool>> current_;
  bool quit_ = false;
  std::thread worker_;
};

}  // namespace

#pragma GCC diagnostic pop

void SpeechRequest::append(const float* samples, std::size_t count) {
  if (!samples || count == 0) return;
  {
    std::lock_guard lock(mutex_);
    // Samples arriving after endAudio are dropped, so nothing follows the take that returned
    // false.
    if (ended_) return;
    pending_.reserve(pending_.size() + count);
    for (std::size_t i = 0; i < count; ++i) {
      // A NaN would pass through the clamp, so it becomes silence, as infinities do. 0.5 gives
      // 16383.5, rounded to 16384, and -1.0 gives -32767.
      const float v = std::isfinite(samples[i]) ? std::clamp(samples[i], -1.0f, 1.0f) : 0.0f;
      pending_.push_back(static_cast<short>(std::lround(v * 32767.0f)));
    }
  }
  ready_.notify_all();
}

void SpeechRequest::endAudio() {
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
  }
  ready_.notify_all();
}

bool SpeechRequest::take(std::vector<short>& out, std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  ready_.wait_for(lock, wait, [this] { return ended_ || !pending_.empty(); });
  // The swap hands the caller's old buffer back for the next samples; the clear throws away what
  // it still held.
  out.swap(pending_);
  pending_.clear();
  // pending_ is empty by now, so the result is false once the audio has ended, even when out holds
  // the last samples. A wait that runs out gives an empty out and true.
  return !(ended_ && pending_.empty());
}

bool SpeechRequest::ended() const {
  std::lock_guard lock(mutex_);
  return ended_;
}

void SpeechTap::set(std::shared_ptr<SpeechRequest> request) {
  std::lock_guard lock(mutex_);
  request_ = std::move(request);
}

void SpeechTap::append(const float* samples, std::size_t count) {
  std::shared_ptr<SpeechRequest> r;
  {
    std::lock_guard lock(mutex_);
    // Copied under the lock and used outside it: set need not wait for the conversion, and the
    // request lives through this append even when replaced meanwhile.
    r = request_;
  }
  if (r) r->append(samples, count);
}

std::string_view sentence(SpeechTaskError e) {
  switch (e) {
    case SpeechTaskError::noSpeech: return "No speech was heard.";
    case SpeechTaskError::modelFailed: return "The speech model could not be loaded.";
  }
  return "The speech model could not be loaded.";
}

bool SpeechModel::installed() const {
  std::error_code ec;
  // The error_code forms make an unreadable path count as not installed instead of throwing.
  return std::filesystem::is_directory(acoustic, ec) && std::filesystem::is_regular_file(language, ec) &&
         std::filesystem::is_regular_file(dictionary, ec);
}

SpeechModel SpeechModel::englishUS() {
  const std::filesystem::path root = "/usr/share/pocketsphinx/model/en-us";
  return {root / "en-us", root / "en-us.lm.bin", root / "cmudict-en-us.dict"};
}

std::vector<std::string> installedSpeechLocales() {
  if (SpeechModel::englishUS().installed()) return {"en-US"};
  return {};
}

std::shared_ptr<SpeechRecognizing> pocketSphinxRecognizer(SpeechModel model) {
  return std::make_shared<SphinxRecognizer>(std::move(model));
}

}  // namespace halvo::platform
