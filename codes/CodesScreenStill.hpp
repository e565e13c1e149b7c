#pragma once
// A still of one window the user points at: the desktop's window picker is shown, the
// choice captured once, and the picture handed back (or why not, or that the user
// backed out). Asked again before answering, the earlier request ends as cancelled.
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "codes/CodesFailure.hpp"
#include "codes/CodesQRDecoder.hpp"
#include "platform/Task.hpp"
#include "platform/WindowPicker.hpp"

namespace halvo {

class CodesScreenStill final : public platform::WindowPicker::Observer {
 public:
  struct Result {
    enum class Kind { still, failed, cancelled };
    Kind kind = Kind::cancelled;
    GrayImage image;       // still
    CodesFailure failure;  // failed
    static Result still(GrayImage image) { return {Kind::still, std::move(image), {}}; }
    static Result failed(CodesFailure f) { return {Kind::failed, {}, std::move(f)}; }
    static Result cancelled() { return {}; }
  };

  struct Deps {
    platform::WindowPicker* picker = nullptr;
    platform::Executor* main = nullptr;                  // where the picker's answers are handled
    std::function<void()> bringToFront;                  // before the picker shows
    std::function<void(const std::string&)> log;
  };
  // Lives as long as the program: the picker's answers may arrive late.
  explicit CodesScreenStill(Deps deps);
  ~CodesScreenStill() override;
  CodesScreenStill(const CodesScreenStill&) = delete;
  CodesScreenStill& operator=(const CodesScreenStill&) = delete;

  // Main thread.
  platform::Task<Result> pick();
  Result capture(const platform::PickedContent& filter);

  int generation() const { return generation_; }

  // The picker's answers, on any thread; each hops to the main thread first.
  void pickerChose(const platform::PickedContent& content) override;
  void pickerCancelled() override;
  void pickerFailedToStart(const platform::PickerError& error) override;

  // What the picker answered: a choice, nothing (cancelled) or a failed start.
  using Answer = std::variant<std::monostate, platform::PickedContent, platform::PickerError>;

 private:
  void answer(Answer a);
  Deps deps_;
  std::optional<platform::Completion<Answer>> waiting_;
  int generation_ = 0;
  bool observing_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace halvo
