#pragma once
// The services the stage's readings and tiles read, gathered once for every notch: the
// focus timer, the agent monitor and the music where the program has them, and the least
// forms of the modules that have no service of their own yet.
#include <functional>
#include <memory>

#include "tiles/PeekReading.hpp"

namespace halvo {
class MusicManager;
}

namespace halvo::app {

struct StageFeedsGiven {
  std::shared_ptr<TimerManager> timer;
  std::shared_ptr<AgentMonitor> agents;
  std::function<PeekReading::MusicState()> music;
};

std::shared_ptr<PeekReading::Sources> makeStageFeeds(StageFeedsGiven given);
// What the now-playing reading takes of the music model.
PeekReading::MusicState musicReadingOf(const MusicManager& music);

}  // namespace halvo::app
