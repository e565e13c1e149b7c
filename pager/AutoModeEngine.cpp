/*
 * Turns a snapshot of signals into a mode and a reason and hands both to the mode store.
 * scheduleEvaluation() waits for the signals to quieten, then evaluate() reads them afresh, has
 * pick() choose and applies the choice. make() evaluates once at the start without that wait.
 */
#include "pager/AutoModeEngine.hpp"

#include <algorithm>

#include "pager/PagerSwipe.hpp"

namespace halvo {

std::shared_ptr<AutoModeEngine> AutoModeEngine::make(ModeStore& modes, Sources sources, platform::RunLoop& loop) {
  auto engine = std::shared_ptr<AutoModeEngine>(new AutoModeEngine(modes, std::move(sources), loop));
  engine->evaluate();
  return engine;
}

std::optional<HalvoMode> AutoModeEngine::modeForApp(const std::optional<std::string>& bundleID,
                                                     const std::vector<HalvoMode>& modes) {
  if (!bundleID || bundleID->empty()) return std::nullopt;
  // Walked from the back, so a later mode wins over an earlier one listing the same app. The
  // "code" mode's prefixes are tried at its turn, so they too beat an earlier mode's exact match.
  for (auto it = modes.rbegin(); it != modes.rend(); ++it) {
    const auto& ids = it->autoBundleIDs;
    if (std::find(ids.begin(), ids.end(), *bundleID) != ids.end()) return *it;
    if (it->id == "code")
      for (const auto& prefix : HalvoMode::codePrefixes())
        if (bundleID->starts_with(prefix)) return *it;
  }
  return std::nullopt;
}

AutoModeEngine::Choice AutoModeEngine::pick(const Signals& s, const std::vector<HalvoMode>& modes) {
  if (s.meeting != MeetingState::none)
    return {"work", std::string(s.meeting == MeetingState::live ? "meeting live" : "meeting soon")};
  if (const auto mode = modeForApp(s.bundleID, modes))
    return {mode->id, s.appName && !s.appName->empty() ? *s.appName + " in front" : std::string("app in front")};
  if (s.timerRunning) return {"work", std::string("timer running")};
  return {"home", std::nullopt};
}

void AutoModeEngine::scheduleEvaluation() {
  debounce_.cancel();
  std::weak_ptr<AutoModeEngine> weak = weak_from_this();
  debounce_ = commonModesTimer(loop_, kDebounce, [weak] {
    if (auto self = weak.lock()) self->evaluate();
  });
}

void AutoModeEngine::evaluate() {
  const Signals signals = sources_.read ? sources_.read() : Signals{};
  const auto choice = pick(signals, modes_.modes.peek());
  const bool open = sources_.panelOpen && sources_.panelOpen();
  // The same mode passes even while the panel is open, so its reason can still be refreshed.
  if (open && modes_.autoOn.peek() && modes_.autoPickID.peek() != choice.modeID) return;
  modes_.applyAutoPick(choice.modeID, choice.reason);
}

}  // namespace halvo
