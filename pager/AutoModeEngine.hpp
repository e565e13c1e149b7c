#pragma once
// The automatic choice of mode: the current meeting, the app in front and the focus
// timer turned into a mode and a short reason, recorded in the one mode store 3 s after
// the last change of any of them. A choice is held back while this engine's panel is
// open with automatic switching on, so the mode never changes under the user's eyes.
// The store's automatic pick and reason are its only output. One engine per notch panel;
// main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pager/ModeStore.hpp"
#include "platform/RunLoop.hpp"

namespace halvo {

class AutoModeEngine : public std::enable_shared_from_this<AutoModeEngine> {
 public:
  static constexpr double kDebounce = 3.0;  // seconds

  enum class MeetingState { none, soon, live };
  struct Signals {
    MeetingState meeting = MeetingState::none;
    std::optional<std::string> bundleID;  // the app's desktop-entry id
    std::optional<std::string> appName;
    bool timerRunning = false;
    bool operator==(const Signals&) const = default;
  };
  struct Choice {
    std::string modeID;
    std::optional<std::string> reason;
    bool operator==(const Choice&) const = default;
  };
  // Where the signals come from; each may be absent.
  struct Sources {
    std::function<Signals()> read;
    std::function<bool()> panelOpen;
  };

  static std::shared_ptr<AutoModeEngine> make(ModeStore& modes, Sources sources, platform::RunLoop& loop);

  static Choice pick(const Signals& signals, const std::vector<HalvoMode>& modes);
  static std::optional<HalvoMode> modeForApp(const std::optional<std::string>& bundleID, const std::vector<HalvoMode>& modes);

  // An app came to the front, the meeting or the timer changed.
  void scheduleEvaluation();
  void evaluate();
  bool waiting() const { return debounce_.isPending(); }

 private:
  AutoModeEngine(ModeStore& modes, Sources sources, platform::RunLoop& loop)
      : modes_(modes), sources_(std::move(sources)), loop_(loop) {}
  ModeStore& modes_;
  Sources sources_;
  platform::RunLoop& loop_;
  platform::WorkItem debounce_;
};

}  // namespace halvo
