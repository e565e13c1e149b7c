#pragma once
// The up-next source over MPRIS: the player on the session bus whose desktop entry is
// the reading's bundle id, when it says HasTrackList, gives its TrackList's Tracks (a
// window of them read in one GetTracksMetadata), the playing track's id from its
// Metadata and the active playlist's name; GoTo plays a row. On the loop's thread.
#include <map>
#include <memory>

#include "music/QueueManager.hpp"
#include "platform/DBus.hpp"

namespace halvo {

namespace platform {
class RunLoop;
}

inline constexpr const char* kMprisTrackList = "org.mpris.MediaPlayer2.TrackList";
inline constexpr std::chrono::milliseconds kQueueReadLimit{10000};
inline constexpr std::chrono::milliseconds kQueuePlayLimit{6000};

// The outcome kind of a failed bus call.
QueueOutcome::Kind queueFailureKind(const platform::DBusError& e);

class MprisQueueSource final : public QueueSource {
 public:
  MprisQueueSource(platform::DBus& bus, platform::RunLoop& loop);
  ~MprisQueueSource() override;
  void read(const std::string& bundleID, std::function<void(QueueOutcome)> done) override;
  void play(const std::string& bundleID, const std::string& trackID, std::function<void(QueueOutcome)> done) override;

 private:
  struct Job;
  void findPlayer(const std::shared_ptr<Job>& job, std::function<void(std::optional<std::string> busName)> found);
  void readTracks(const std::shared_ptr<Job>& job, const std::string& busName);
  void finish(const std::shared_ptr<Job>& job, QueueOutcome outcome);
  platform::DBus& bus_;
  platform::RunLoop& loop_;
  std::map<std::uint64_t, std::shared_ptr<Job>> jobs_;
  std::uint64_t nextJob_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace halvo
