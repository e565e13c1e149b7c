#pragma once
// The two-finger swipe back from a module's screen to its page: the page judge run as if
// the screen were the second of two pages. Says each decision as one line. Main thread.
#include <functional>
#include <memory>
#include <string>

#include "pager/PagerSwipe.hpp"
#include "pager/WidgetKind.hpp"
#include "platform/Clock.hpp"
#include "platform/RunLoop.hpp"

namespace halvo {

class ScreenSwipeBack : public std::enable_shared_from_this<ScreenSwipeBack> {
 public:
  static constexpr double kWidth = 542;  // points
  static constexpr double kStall = 0.8;  // seconds

  static std::shared_ptr<ScreenSwipeBack> make(WidgetKind kind, std::function<void()> back,
                                               std::function<void(const std::string&)> say, platform::RunLoop& loop,
                                               const platform::Clock& clock);
  ~ScreenSwipeBack();

  WidgetKind kind;
  std::function<void()> back;
  std::function<void(const std::string&)> say;
  PagerSwipe swipe;

  bool feed(const PagerSwipe::Input& input);
  void settle(const std::string& reason);
  void reset();

 private:
  ScreenSwipeBack(WidgetKind k, std::function<void()> b, std::function<void(const std::string&)> s,
                  platform::RunLoop& loop, const platform::Clock& clock);
  platform::RunLoop& loop_;
  const platform::Clock& clock_;
  platform::WorkItem stall_;
};

}  // namespace halvo
