/*
 * Plays event sounds through one libcanberra context, created by the first sound. play() only
 * posts to a serial queue, and playHere() runs there, so context_ and said_ need no lock. The
 * destructor ends the queue before it destroys the context.
 */
#include "platform/SoundPlayer.hpp"

#include <canberra.h>

#include "platform/SerialQueue.hpp"

namespace halvo::platform {
namespace {

class CanberraSoundPlayer final : public SoundPlayer {
 public:
  CanberraSoundPlayer(Executor& pool, std::function<void(const std::string&)> log)
      : log_(std::move(log)), queue_(std::make_unique<SerialQueue>("app.halvo.sounds", pool)) {}
  ~CanberraSoundPlayer() override {
    queue_.reset();  // waits for the sound under way; the context is the queue's
    if (context_) ca_context_destroy(context_);
  }

  void play(std::string_view themeName) override {
    // Copies the name, since the caller's text may be gone when the queue gets to it.
    queue_->post([this, name = std::string(themeName)] { playHere(name); });
  }

 private:
  // On the queue.
  void playHere(const std::string& name) {
    int r = CA_SUCCESS;
    if (!context_) {
      r = ca_context_create(&context_);
      if (r == CA_SUCCESS) r = ca_context_change_props(context_, CA_PROP_APPLICATION_NAME, "Halvo",
                                                       CA_PROP_APPLICATION_ID, "app.halvo.Halvo", nullptr);
      if (r == CA_SUCCESS) r = ca_context_open(context_);
      // A half-made context goes back to null, so the next sound tries the whole set-up again.
      if (r != CA_SUCCESS && context_) {
        ca_context_destroy(context_);
        context_ = nullptr;
      }
    }
    if (r == CA_SUCCESS) r = ca_context_play(context_, 0, CA_PROP_EVENT_ID, name.c_str(), nullptr);
    if (r == CA_SUCCESS || said_) return;
    // Never reset, so a sound that plays in between does not bring the log line back. It is set
    // even when there is no log.
    said_ = true;
    if (log_) log_("Halvo sound: \"" + name + "\" is not played (" + ca_strerror(r) + "); later sounds that fail say nothing");
  }

  std::function<void(const std::string&)> log_;
  ca_context* context_ = nullptr;
  bool said_ = false;
  std::unique_ptr<SerialQueue> queue_;
};

}  // namespace

std::unique_ptr<SoundPlayer> makeCanberraSoundPlayer(Executor& pool, std::function<void(const std::string&)> log) {
  return std::make_unique<CanberraSoundPlayer>(pool, std::move(log));
}

}  // namespace halvo::platform
