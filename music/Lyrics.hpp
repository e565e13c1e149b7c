#pragma once
// The lyrics of the song playing, time-synced where the LRCLIB service has them: the exact
// request, then up to four searches (the title cleaned of bracketed and dash suffixes),
// every answer remembered for the run, a failed song asked about again only after 45 s.
// Main thread only; the answers are read and matched off the loop, then delivered on it.
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "platform/Clock.hpp"
#include "platform/Observation.hpp"

namespace halvo {

namespace platform {
class Executor;
class Http;
class RunLoop;
}  // namespace platform

struct LyricLine {
  int id = 0;
  double time = 0;  // seconds
  std::string text;
  bool operator==(const LyricLine&) const = default;
};

struct LyricsState {
  enum class Kind { synced, plain, idle, loading, unavailable };
  Kind kind = Kind::idle;
  std::vector<LyricLine> lines;  // synced
  std::vector<std::string> text;  // plain
  bool operator==(const LyricsState&) const = default;
  static LyricsState of(Kind k) { return {k, {}, {}}; }
};

class LyricsManager : public platform::Observable {
 public:
  static constexpr double kRetryAfter = 45;         // seconds
  static constexpr double kDurationSlack = 8;       // seconds between a match and the song
  static constexpr std::chrono::seconds kTimeLimit{10};
  static constexpr std::size_t kBodyCap = 2 * 1024 * 1024;  // bytes of one answer
  static constexpr const char* kDefaultOrigin = "https://lrclib.net";

  struct SearchAttempt {
    std::string title;
    std::optional<std::string> artist;
    bool operator==(const SearchAttempt&) const = default;
  };

  // origin: "https://host" (the service), or an http loopback origin in tests. The answers
  // arrive on `answers` (the worker pool, which outlives every request).
  LyricsManager(platform::Http& http, platform::RunLoop& loop, platform::Executor& answers, std::string origin);
  ~LyricsManager() override;

  platform::Published<LyricsState> state;
  platform::Published<bool> isOffline{false};
  std::function<void(const std::string&)> log;

  void load(const std::optional<std::string>& title, const std::optional<std::string>& artist,
            const std::optional<std::string>& album, std::optional<double> duration);
  void clear();
  void retry();

  static std::vector<LyricLine> parseLRC(const std::string& text);
  static std::optional<std::string> cleanedTitle(const std::string& title);
  static std::vector<SearchAttempt> searchAttempts(const std::string& title, const std::optional<std::string>& artist);
  // The index in `answers` (a JSON array's text) of the best match; none without one.
  static std::optional<LyricsState> bestMatch(const std::string& answers, std::optional<double> duration);
  static LyricsState stateFromAnswer(const std::string& object);

 private:
  struct Request {
    std::string title;
    std::optional<std::string> artist, album;
    std::optional<double> duration;
  };
  static std::string songKey(const Request& r);
  void exact(const Request& r, const std::string& key);
  void search(std::vector<SearchAttempt> attempts, std::optional<double> duration, const std::string& key);
  void send(const std::string& pathAndQuery, const std::string& key,
            std::function<void(int status, std::string body, std::optional<std::string> error)> done);
  void deliver(const LyricsState& s, const std::string& key);
  void fail(const std::string& key, const std::string& reason);

  platform::Http& http_;
  platform::RunLoop& loop_;
  platform::Executor& answers_;
  std::string origin_;
  std::optional<Request> lastRequest_;
  std::map<std::string, LyricsState> cache_;
  std::optional<std::string> currentKey_;
  std::optional<std::stop_source> task_;
  std::map<std::string, platform::Clock::WallTime> retryAfter_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace halvo
