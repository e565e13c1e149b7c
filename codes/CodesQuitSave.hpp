#pragma once
// Holds a quit back until the last codes change has reached the cache file, never for
// longer than its cap. The delegate asks begin() from its should-terminate hook; when a
// wait starts it answers "later", and the wait calls reply once it ends, whichever of
// the save and the cap comes first.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/Clock.hpp"
#include "platform/RunLoop.hpp"

namespace halvo {

class VaultStore;

class CodesQuitSave : public std::enable_shared_from_this<CodesQuitSave> {
 public:
  using SaveDone = std::function<void(std::optional<std::string> failure)>;
  struct Seams {
    std::function<bool()> pending;               // an unsaved codes change exists
    std::function<void(SaveDone)> save;          // flushes; none when the file is written
    std::function<void()> reply;                 // lets the application terminate now
    platform::Clock::Duration cap = std::chrono::seconds(2);
    std::function<platform::WorkItem(platform::Clock::Duration, std::function<void()>)> sleep;
    std::function<void(std::function<void()>)> post;  // runs work on a later main-loop turn
    std::function<std::uint64_t()> now;          // milliseconds on the monotonic clock
    std::function<void(const std::string&)> log;
  };

  struct End {
    enum class Kind { saved, timedOut, failed };
    Kind kind = Kind::saved;
    std::string failure;  // failed only
    static End saved() { return {Kind::saved, {}}; }
    static End timedOut() { return {Kind::timedOut, {}}; }
    static End failed(std::string why) { return {Kind::failed, std::move(why)}; }
  };
  struct Wait {
    std::uint64_t id = 0;
    std::uint64_t startedMs = 0;
    platform::WorkItem cap;
  };

  static std::shared_ptr<CodesQuitSave> make(Seams seams);
  // The live seams over the codes store (none: no codes vault) on the main loop.
  static Seams live(platform::RunLoop& loop, std::function<std::shared_ptr<VaultStore>()> store,
                    std::function<void()> reply);

  // True: a wait runs (or already ran), answer terminate-later.
  bool begin();
  void finish(std::uint64_t id, const End& end);

  std::uint64_t lastId() const { return lastId_; }
  int lateEnds() const { return lateEnds_; }

  // "2 s" for whole seconds, else the milliseconds and " ms".
  static std::string durationText(platform::Clock::Duration d);

 private:
  explicit CodesQuitSave(Seams seams) : s_(std::move(seams)) {}
  static std::function<void()> capEnded(std::weak_ptr<CodesQuitSave> weak, std::uint64_t id);
  void cancelCap(platform::WorkItem& timer, std::uint64_t id);
  Seams s_;
  std::optional<Wait> wait_;
  std::uint64_t lastId_ = 0;
  int lateEnds_ = 0;
};

}  // namespace halvo
