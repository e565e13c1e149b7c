#pragma once
// The settings pages' own controls: a text field with the settings look and a commit
// rule, a button that needs a second press within 3 seconds for destructive actions, a
// problem sentence with an optional fix, and a poll that keeps a system value fresh.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/Observation.hpp"
#include "platform/RunLoop.hpp"
#include "ui/Views.hpp"

namespace halvo {

struct SettingsField {
  std::string placeholder;
  ui::Binding<std::string> text;
  bool secure = false;
  double width = 220;  // points
  std::function<void()> onSubmit;
  std::function<void()> onCommit;  // optional: Return, focus lost, or leaving with an edit
  ui::View body(ui::Ctx& ctx) const;
};

struct TwoStepButton {
  std::string title;
  std::string confirmTitle;
  std::function<void()> action;
  static constexpr double armedFor = 3;  // seconds
  ui::View body(ui::Ctx& ctx) const;
};

struct SettingsProblemLine {
  struct Fix {
    std::string title;
    std::function<void()> perform;
  };
  std::string sentence;
  std::optional<Fix> fix;
  ui::View body(ui::Ctx& ctx) const;
};

// Reads a system value now and every 2 seconds on the main loop while it lives; publishes
// only a changed value.
template <class T>
class SettingsPoll : public platform::Observable, public std::enable_shared_from_this<SettingsPoll<T>> {
 public:
  static constexpr double interval = 2;  // seconds
  static std::shared_ptr<SettingsPoll> make(platform::RunLoop& loop, std::function<T()> read) {
    auto poll = std::shared_ptr<SettingsPoll>(new SettingsPoll(std::move(read)));
    poll->schedule(loop);
    return poll;
  }
  ~SettingsPoll() override { timer_.cancel(); }
  platform::Published<T> value;
  void tick() { value.set(read_()); }

 private:
  explicit SettingsPoll(std::function<T()> read) : value(read()), read_(std::move(read)) {}
  void schedule(platform::RunLoop& loop) {
    std::weak_ptr<SettingsPoll> weak = this->shared_from_this();
    timer_ = loop.every(std::chrono::seconds(static_cast<int>(interval)), [weak] {
      if (auto p = weak.lock()) p->tick();
    });
  }
  std::function<T()> read_;
  platform::WorkItem timer_;
};

}  // namespace halvo
