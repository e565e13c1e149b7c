#pragma once
// The owner check's window, where no ask-pass program is configured: a small top-level
// window of Halvo's own, focused, that says why the check is asked, takes the login
// password in a secure field and answers Unlock (Return) or Cancel (Escape, the close
// button). It stays up between tries and says when a password did not work; PAM runs
// off the main loop meanwhile (the owner check does that).
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Geometry.hpp"
#include "platform/Observation.hpp"
#include "platform/OwnerAuthentication.hpp"

namespace halvo {

namespace platform {
class RunLoop;
class WindowSystem;
}  // namespace platform

class OwnerCheckWindow final : public platform::PasswordPrompt {
 public:
  static constexpr int kTries = 3;
  // The window's size, in points.
  static constexpr double kWidth = 420, kHeight = 244;
  static constexpr std::string_view kTitle = "Halvo password check";
  static constexpr std::string_view kWrongLine = "That password didn't work. Try again.";
  // The line after a wrong try: the window's own sentence, then what PAM answered.
  static std::string wrongLine(std::string_view said);

  struct Deps {
    std::function<platform::WindowSystem*()> windows;
    platform::RunLoop* loop = nullptr;
    // The frame of the screen to centre on (program coordinates); none: the first.
    std::function<std::optional<platform::Rect>()> screen;
    std::function<void(const std::string&)> log;
    // Keeps the open notch as it is while the window is up (a press on the window is no
    // press outside the notch); called as the window comes up, its answer as it goes.
    std::function<std::function<void()>()> holdNotch;
  };
  explicit OwnerCheckWindow(Deps deps);
  ~OwnerCheckWindow() override;
  OwnerCheckWindow(const OwnerCheckWindow&) = delete;
  OwnerCheckWindow& operator=(const OwnerCheckWindow&) = delete;

  platform::Task<std::optional<std::string>> askPassword(std::string reason) override;
  int tries() const override { return kTries; }
  void checking() override;
  platform::Task<std::optional<std::string>> askAgain(int left, std::string said) override;
  void finished(bool allowed) override;

  // What the shown window draws and answers.
  struct Model {
    platform::Published<std::string> question;
    platform::Published<std::string> password;
    platform::Published<bool> fieldFocused{true};
    platform::Published<bool> busy{false};
    // After a wrong password: the tries left, and what PAM answered it.
    platform::Published<std::optional<int>> left;
    platform::Published<std::string> said;
    std::optional<platform::Completion<std::optional<std::string>>> answer;
    std::function<void()> unlock;
    std::function<void(std::string_view how)> cancel;
  };
  // The shown window's model (none while no check is up).
  std::shared_ptr<Model> shown() const { return model_; }
  // The shown window's tree as the view layer lays it out (empty while none is up).
  std::string drawnTree() const;
  // What the buttons and keys do; a cancel names its way in the log line.
  void unlock();
  void cancel(std::string_view how);

 private:
  platform::Task<std::optional<std::string>> waitForAnswer();
  void open();
  void close();

  Deps deps_;
  std::shared_ptr<Model> model_;
  struct Shown;
  std::unique_ptr<Shown> window_;
  std::function<void()> releaseNotch_;
  // Asks turned away while another check was up, whose ends are still to come.
  int turnedAway_ = 0;
};

}  // namespace halvo
