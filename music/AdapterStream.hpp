#pragma once
// The adapter's JSON-lines stream made into readings: bytes cut into lines, each "data"
// line replacing or merging into one state, a reading built after every merge. Artwork
// is decoded only when its key (length and first 48 characters) changes. Not
// thread-safe: one owner (the adapter's queue) feeds it.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "music/MediaSnapshot.hpp"

namespace halvo {

inline constexpr std::size_t kAdapterBufferCap = 16'000'000;  // bytes not yet cut into lines

class AdapterStream {
 public:
  AdapterStream();
  ~AdapterStream();
  AdapterStream(const AdapterStream&) = delete;
  AdapterStream& operator=(const AdapterStream&) = delete;

  // Appends a chunk; one reading per used line, in order.
  std::vector<MediaSnapshot> feed(std::string_view chunk, platform::Clock::WallTime now);
  // Merges one line (without its newline); whether it was used.
  bool mergeLine(std::string_view line);
  MediaSnapshot snapshot(platform::Clock::WallTime now);
  // The merged state as JSON text (tests, the fuzz target).
  std::string stateText() const;
  std::size_t buffered() const { return buffer_.size(); }

 private:
  struct State;
  std::unique_ptr<State> state_;
  std::string buffer_;
  std::optional<std::string> artworkKey_;
  Artwork artwork_;
  std::string artworkTrack_;
};

}  // namespace halvo
