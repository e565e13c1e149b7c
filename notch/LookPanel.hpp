#pragma once
// The look of the notch's panels. The live glass look needs a system material that this
// platform does not have, so it always reports itself unavailable and the island is
// drawn in its classic look.
#include "kit/style/LookChoice.hpp"

namespace halvo {

class LookPanel {
 public:
  // Whether panels draw live glass: never here.
  static bool liveGlassAvailable() { return false; }
  // Sets the live-glass flag and logs the look when it differs from the last one logged.
  static void applyLook(NotchLook look, bool liveGlassAvailable);
  static bool liveGlass();
  // Tests: forget the last logged look.
  static void resetForTesting();
};

}  // namespace halvo
