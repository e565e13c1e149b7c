#pragma once
// The sound output the program turns: the sound server's, or with
// HALVO_SIMULATED_SOUND=<0...100> one in memory at that level, which says each level set on
// standard error (a machine without a sound server, the launched-program tests).
#include <memory>

#include "platform/AudioOutput.hpp"

namespace halvo {

std::unique_ptr<platform::AudioOutput> makeSoundOutput(platform::RunLoop& loop, platform::Executor& background);

}  // namespace halvo
