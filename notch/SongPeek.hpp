#pragma once
// A new song while the notch sits closed and quiet makes it peek, folding back by
// itself 2.4 seconds later. One per island, kept in its closed-face memory; main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/RunLoop.hpp"

namespace halvo {

class NotchViewModel;

class SongPeek : public std::enable_shared_from_this<SongPeek> {
 public:
  static constexpr double kFoldAfter = 2.4;  // seconds

  explicit SongPeek(std::function<platform::WorkItem(std::function<void()>, double seconds)> schedule)
      : schedule_(std::move(schedule)) {}
  // None for an absent or empty title; else title, U+0001, artist.
  static std::optional<std::string> songKey(const std::optional<std::string>& title,
                                            const std::optional<std::string>& artist);
  void songChanged(const std::optional<std::string>& key, bool isPlaying, bool allowed,
                   const std::shared_ptr<NotchViewModel>& vm);
  const std::optional<std::string>& song() const { return song_; }

 private:
  std::optional<std::string> song_;
  platform::WorkItem fold_;
  std::function<platform::WorkItem(std::function<void()>, double)> schedule_;
};

}  // namespace halvo
