#pragma once
// Whether the laptop's lid is closed, as logind says it (LidClosed of its manager on the
// system bus). With the lid shut the login password is asked instead of Touch ID. The
// answer is the last one logind gave: it is read at start, again on each change logind
// announces, and again after each ask, so a fill never waits on the bus. Loop thread only.
#include <memory>
#include <optional>

#include "platform/Signal.hpp"

namespace halvo {

namespace platform {
class DBus;
}

class PasswordsLidWatch {
 public:
  static constexpr const char* kLogind = "org.freedesktop.login1";
  static constexpr const char* kManagerPath = "/org/freedesktop/login1";
  static constexpr const char* kManager = "org.freedesktop.login1.Manager";

  explicit PasswordsLidWatch(platform::DBus& systemBus);
  ~PasswordsLidWatch();
  PasswordsLidWatch(const PasswordsLidWatch&) = delete;
  PasswordsLidWatch& operator=(const PasswordsLidWatch&) = delete;

  // True only when logind said the lid is closed; no logind, no answer yet or an answer
  // that is not a boolean: open.
  bool lidClosed();
  // What logind said last (none before the first answer).
  std::optional<bool> known() const;

  struct State;

 private:
  void ask();
  platform::DBus& bus_;
  std::shared_ptr<State> state_;
  platform::Subscription changes_;
};

}  // namespace halvo
