#pragma once
// The question a Chromium pairing puts to the user: the request on screen with its four
// words, whether the unlock panel is up, and the problem line; Approve passes the shared
// unlock and hands the answer to the pairing. Main thread only; requests arrive from the
// router's tasks through deliverRequest.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "codes/CodesLock.hpp"
#include "passwords/bridge/PasswordsChromiumPairing.hpp"
#include "platform/Observation.hpp"
#include "platform/Signal.hpp"
#include "platform/Task.hpp"

namespace halvo {

class PasswordsPairingPrompt : public std::enable_shared_from_this<PasswordsPairingPrompt> {
 public:
  enum class Problem { ended, notSaved, touchIDFailed };
  struct Seams {
    std::function<bool()> open;  // shows the Passwords page; false when it could not
    std::function<platform::Task<CodesLock::Answer>(std::string reason)> authenticate;
    std::function<std::chrono::system_clock::time_point()> now;
    std::function<void(const std::string&)> log;
    platform::Executor* main = nullptr;
  };

  static std::shared_ptr<PasswordsPairingPrompt> make(std::shared_ptr<PasswordsChromiumPairing> pairing, Seams seams);

  void show(const PasswordsChromiumPairing::Request& request);
  platform::Task<void> approve();
  void turnDown();
  platform::Task<void> resolveProblem();
  // The pairing's onRequest: any thread.
  void deliverRequest(const PasswordsChromiumPairing::Request& request);

  // Reads inside a view's body are tracked: the pane draws again on every change.
  const std::optional<PasswordsChromiumPairing::Request>& request() const {
    observed_.noteRead();
    return request_;
  }
  bool busy() const {
    observed_.noteRead();
    return busy_;
  }
  std::optional<Problem> problem() const {
    observed_.noteRead();
    return problem_;
  }
  platform::Signal<>& changes() { return changes_; }
  // The prompt's clock, for how old the request on screen is.
  std::chrono::system_clock::time_point now() const { return s_.now ? s_.now() : std::chrono::system_clock::now(); }
  // Starts one of the asynchronous actions on the main executor (the pane's buttons).
  void start(platform::Task<void> action);

  static std::string browserName(PasswordsBrowser browser);
  static std::string headline(PasswordsBrowser browser);
  static std::string instruction(PasswordsBrowser browser);
  static std::string touchIDReason(PasswordsBrowser browser);
  static std::string endedText(PasswordsBrowser browser);

 private:
  PasswordsPairingPrompt(std::shared_ptr<PasswordsChromiumPairing> pairing, Seams seams)
      : pairing_(std::move(pairing)), s_(std::move(seams)) {}
  void log(const std::string& line) const {
    if (s_.log) s_.log(line);
  }
  void close();
  void changed() {
    observed_.noteChanged();
    changes_.emit();
  }

  std::shared_ptr<PasswordsChromiumPairing> pairing_;
  Seams s_;
  std::optional<PasswordsChromiumPairing::Request> request_;
  bool busy_ = false;
  std::optional<Problem> problem_;
  platform::Signal<> changes_;
  platform::detail::Observed observed_;
};

}  // namespace halvo
