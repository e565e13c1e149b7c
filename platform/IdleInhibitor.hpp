#pragma once
// Keeping the session from going idle (the screen blanking, then sleep on idle):
//   makeLogindIdleInhibitor(system, session)  logind's Inhibit("idle", …, "block"), held
//                                             as the fd it hands out, plus the desktop's
//                                             org.freedesktop.ScreenSaver.Inhibit where one
//                                             answers
//   MemoryIdleInhibitor                       holds or refuses as the test says
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace halvo::platform {

class DBus;

class IdleInhibitor {
 public:
  // What logind and the screen saver are told the hold is for.
  static constexpr const char* kWho = "Halvo";
  static constexpr const char* kWhy = "Halvo is keeping your Mac awake";
  virtual ~IdleInhibitor() = default;
  // Takes the hold; done runs on the loop with none when held, else why not. Held
  // already: done(none) at once. A release before the answer drops it (and the hold).
  virtual void hold(std::function<void(std::optional<std::string> refused)> done) = 0;
  virtual void release() = 0;
  virtual bool held() const = 0;
};

class MemoryIdleInhibitor final : public IdleInhibitor {
 public:
  void hold(std::function<void(std::optional<std::string>)> done) override;
  void release() override {
    held_ = false;
    waiting_ = nullptr;
  }
  bool held() const override { return held_; }
  // What the test sets: a refusal's reason (none: holds); answers wait for answer().
  std::optional<std::string> refusal;
  bool answersLater = false;
  int asks = 0;
  void answer();

 private:
  bool held_ = false;
  std::function<void(std::optional<std::string>)> waiting_;
};

// `system` may be missing (every hold is refused); `session` may be missing (no screen saver).
std::unique_ptr<IdleInhibitor> makeLogindIdleInhibitor(DBus* system, DBus* session);

}  // namespace halvo::platform
