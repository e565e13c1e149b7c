#pragma once
// The prompter's saved scripts: every text put on the strip ("Present"), newest first,
// kept in one JSON file with a short delayed save that is forced when the program ends.
// Main thread.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Observation.hpp"
#include "platform/RunLoop.hpp"
#include "platform/Uuid.hpp"

namespace halvo {

class PrompterStore : public platform::Observable {
 public:
  struct Script {
    platform::Uuid id;
    std::string title, body;
    double updatedAt = 0;  // seconds since 1970
    bool operator==(const Script&) const = default;
  };

  // The most scripts kept; an older one goes when a new one comes.
  static constexpr std::size_t kScriptsKept = 50;
  // How long a change waits before it is written (more changes meanwhile join it).
  static constexpr platform::Clock::Duration kSaveDelay = std::chrono::seconds(1);
  // The file's dates count from 2001-01-01 00:00:00 UTC.
  static constexpr double kReferenceDate = 978'307'200;  // seconds since 1970

  // Reads the file; a missing or undecodable one gives an empty list and is left as it is.
  PrompterStore(std::filesystem::path storeURL, platform::RunLoop& loop);
  ~PrompterStore() override;

  platform::Published<std::vector<Script>> scripts;
  const std::filesystem::path storeURL;

  // Puts a script first (replacing one with its id) and schedules a save.
  void keep(Script script);
  // Cancels a pending save and saves at once.
  void flushOnTerminate();
  // Writes the list atomically; a failure leaves the old file and is only logged.
  void saveNow();
  bool savePending() const { return saveWork_.isPending(); }

  // The file's text: one compact array of {"id","title","body","updatedAt"}.
  static std::string encode(const std::vector<Script>& scripts);
  // None when any object lacks a key or has one of the wrong type.
  static std::optional<std::vector<Script>> decode(std::string_view text);

 private:
  platform::RunLoop& loop_;
  platform::WorkItem saveWork_;
};

}  // namespace halvo
