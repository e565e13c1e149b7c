/*
 * Makes the shared empty reading once, on first use, and joins title and artist into one key.
 */
#include "music/MediaSnapshot.hpp"

namespace halvo {

const MediaSnapshot& MediaSnapshot::empty() {
  static const MediaSnapshot none = [] {
    MediaSnapshot s;
    s.timestamp = std::chrono::system_clock::now();
    return s;
  }();
  return none;
}

std::string MediaSnapshot::trackKey() const {
  return title.value_or("") + '\x01' + artist.value_or("");
}

}  // namespace halvo
