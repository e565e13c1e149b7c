#pragma once
// Which players count as music sources, the browser test, the list of sources seen,
// display names of players, the Now page's captions, and the words of music failures.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace halvo {

enum class MusicSourceFilter { all, musicAppsOnly, chosen };

// Stored as integer seconds.
enum class KeepPaused { tenSeconds = 10, thirtySeconds = 30, oneMinute = 60, untilItPlays = 0 };

// Which apps count as music sources.
struct MusicSourceRule {
  MusicSourceFilter filter = MusicSourceFilter::all;
  std::set<std::string> ignored;
  std::set<std::string> browsers;
  bool operator==(const MusicSourceRule&) const = default;
  bool blocks(const std::string& bundleID) const;
};

// Players that never count as browsers, and browsers that always do (each with the same
// programs' desktop-entry ids on Linux).
const std::set<std::string>& musicAppIdentifiers();
const std::set<std::string>& knownBrowserIdentifiers();
// The desktop's https handlers (GIO) minus the players, plus the known browsers; made once.
const std::set<std::string>& browserIdentifiers();

bool isBrowser(const std::string& bundleID, const std::set<std::string>& browsers);
// The seen list with the id appended (the last 24 kept); none when nothing changes.
inline constexpr std::size_t kSourcesSeenKept = 24;
std::optional<std::vector<std::string>> addingSeenSource(const std::string& bundleID,
                                                         const std::vector<std::string>& seen);
// The installed program's name (its desktop entry), else the id's last part capitalised.
std::string appDisplayName(const std::string& bundleID);
// Capitalises each word of the id's last dot-separated part.
std::string capitalisedLastComponent(const std::string& bundleID);

std::string nowPlayingTitle(const std::optional<std::string>& title, const std::optional<std::string>& app);
std::string outputLabel(const std::optional<std::string>& device, const std::optional<std::string>& app);
// ‹name› with any ‹ › inside turned into < >.
std::string quotedName(std::string_view name);

struct MusicTrouble {
  enum class Kind { automationDenied, noAnswer, outputSwitch, volume, launch };
  Kind kind = Kind::volume;
  std::string app;     // automationDenied, noAnswer, launch
  std::string doing;   // automationDenied, noAnswer
  std::string why;     // all but outputSwitch
  std::string device;  // outputSwitch
  std::int32_t status = 0;
  bool operator==(const MusicTrouble&) const = default;

  static MusicTrouble automationDenied(std::string app, std::string doing, std::string why);
  static MusicTrouble noAnswer(std::string app, std::string doing, std::string why);
  static MusicTrouble outputSwitch(std::string device, std::int32_t status);
  static MusicTrouble volumeFailed(std::string why);
  static MusicTrouble launchFailed(std::string app, std::string why);

  struct Failure {
    std::string area, what, why, sentence;
  };
  std::string message() const;
  Failure failure() const;
  // "Halvo music: <what> (<why>)".
  std::string logLine() const;
};

struct MusicNotice {
  int id = 0;
  MusicTrouble trouble;
  bool operator==(const MusicNotice&) const = default;
};

enum class NowPane { player, lyrics, queue, output };

}  // namespace halvo
