#pragma once
// The up-next list of the playing player: the tracks of its track list around the one
// that plays (at most 120, from 10 before it), read when a screen asks, with the track
// that plays marked, and a row played on request. Players without a readable list give
// `unavailable`. Main thread only; reads go through a replaceable source.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "music/MusicSources.hpp"
#include "platform/Observation.hpp"

namespace halvo {

// One track of a player's list as its source reports it.
struct QueueTrack {
  std::string id;  // the player's track id (what plays it)
  std::string title, artist;
  std::optional<double> duration;  // seconds
};

// What one read or play came to.
struct QueueOutcome {
  enum class Kind { ok, noQueue, notRunning, notAuthorized, timedOut, couldNotRun, other };
  Kind kind = Kind::ok;
  std::string message;  // why, for failures
  // A read's answer: the list's name, the track window (first at `start`, counted from 1)
  // and the playing track's position (0: none).
  std::optional<std::string> playlist;
  int start = 1;
  int current = 0;
  std::vector<QueueTrack> tracks;
};

// Reads a player's list and plays one of its tracks; completions on the main thread.
class QueueSource {
 public:
  virtual ~QueueSource() = default;
  virtual void read(const std::string& bundleID, std::function<void(QueueOutcome)> done) = 0;
  virtual void play(const std::string& bundleID, const std::string& trackID, std::function<void(QueueOutcome)> done) = 0;
};

// The window of a list of `total` tracks read around `current` (0: none): [first, last].
inline constexpr int kQueueWindow = 120;
inline constexpr int kQueueLead = 10;
std::pair<int, int> queueWindow(int total, int current);

class QueueManager : public platform::Observable {
 public:
  struct Item {
    int position = 0;  // in the player's list, from 1; also its identity
    std::string title, artist;
    std::optional<double> duration;
    std::string trackID;
    bool operator==(const Item&) const = default;
  };
  struct State {
    enum class Kind { idle, loading, unavailable, loaded };
    Kind kind = Kind::idle;
    std::optional<std::string> playlist;
    std::vector<Item> items;
    std::optional<int> currentPosition;
    bool operator==(const State&) const = default;
    static State loadedWith(std::optional<std::string> playlist, std::vector<Item> items, std::optional<int> current);
  };

  // source may be none: every player keeps its queue to itself.
  explicit QueueManager(std::shared_ptr<QueueSource> source = nullptr);

  platform::Published<State> state;
  platform::Published<std::optional<MusicTrouble>> trouble;
  bool fetching() const { return fetching_; }
  std::function<std::string(const std::string&)> appName = [](const std::string& id) { return appDisplayName(id); };
  std::function<void(const std::string&)> log;  // none: the process log

  void refresh(const std::optional<std::string>& bundleID);
  void play(const Item& item, std::function<void(std::optional<MusicTrouble>)> completion);

  // A read's answer as a loaded state; none when it holds no tracks.
  static std::optional<State> parse(const QueueOutcome& answer);
  // The trouble of an outcome for a doing ("reading VLC's queue"); none for ok, not running, no queue.
  static std::optional<MusicTrouble> troubleOf(const QueueOutcome& outcome, const std::string& app, const std::string& doing);

 private:
  void say(const std::string& line);
  std::shared_ptr<QueueSource> source_;
  bool fetching_ = false;
  std::optional<std::string> bundle_;  // the player the list belongs to
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// "Playing from <name> · 12 tracks", or the count alone ("1 track").
std::string queueCaption(const std::optional<std::string>& playlist, std::size_t count);

}  // namespace halvo
