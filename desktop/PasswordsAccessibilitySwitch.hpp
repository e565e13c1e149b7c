#pragma once
// "Trusted for Accessibility" here means the accessibility bus answers: the reader of
// the focused field is connected at the bus's address, or the session's accessibility
// bus is switched on and asked for its address. The offer's fix connects again and says
// once when nothing could be switched on.
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace halvo {

class AtspiReader;
namespace platform {
class Executor;
class DBus;
class RunLoop;
}  // namespace platform

class PasswordsAccessibilitySwitch {
 public:
  struct Seams {
    platform::RunLoop* loop = nullptr;
    platform::Executor* work = nullptr;                 // where the reader's requests run
    platform::DBus* session = nullptr;                  // none: no session bus to ask
    std::function<std::optional<std::string>()> address;  // AT_SPI_BUS_ADDRESS, when set
    std::function<void(const std::string&)> log;
  };
  explicit PasswordsAccessibilitySwitch(Seams seams);

  // Connects unless a working reader is there; `fixing` (the offer's fix) says what came
  // of it: the bus switched on, or once why it was not.
  void connect(bool fixing);
  const std::shared_ptr<AtspiReader>& reader() const { return *reader_; }
  bool trusted() const;

 private:
  void notSwitched(const std::string& why);

  Seams seams_;
  // Shared with a connect still on its way, which may land after this object is gone.
  std::shared_ptr<std::shared_ptr<AtspiReader>> reader_ = std::make_shared<std::shared_ptr<AtspiReader>>();
  std::shared_ptr<bool> notSaid_ = std::make_shared<bool>(true);
};

}  // namespace halvo
