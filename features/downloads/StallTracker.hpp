#pragma once
// The downloads watcher's memory between two reads of the folder: which partial files
// still grow (running), stopped a while ago (paused, after 20 s) or no longer count
// (gone, after 2 min); which left; which the user hid; which one the notch shows; and the
// short events the watcher logs. A plain value; no I/O.
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "features/downloads/DownloadRecords.hpp"
#include "platform/PropertyList.hpp"
#include "platform/Result.hpp"

namespace halvo::downloads {

inline constexpr double kPauseAfterSeconds = 20;   // no growth for this long: paused
inline constexpr double kLeaveAfterSeconds = 120;  // no growth for this long: gone

class StallTracker {
 public:
  enum class Phase { running, paused, gone };
  static Phase phaseFor(double sinceGrowth);

  struct Track {
    Partial partial{};
    Date lastGrowth{};
    Date firstSeen{};
    Date bornModified{};
    Phase phase = Phase::running;
    bool operator==(const Track&) const = default;
  };

  // Why a partial file is off the notch.
  struct Hidden {
    enum class Case { unseen, arriving, still };
    Case kind = Case::unseen;
    Mark at{};  // only for still
    static Hidden unseen() { return {Case::unseen, {}}; }
    static Hidden arriving() { return {Case::arriving, {}}; }
    static Hidden still(Mark m) { return {Case::still, m}; }
    bool operator==(const Hidden& o) const { return kind == o.kind && (kind != Case::still || at == o.at); }
  };
  using HiddenList = std::map<std::string, Hidden>;

  struct Departure {
    std::string name{};
    std::filesystem::path url{};
    bool wasShown = false;
    Date seenAt{};
    bool operator==(const Departure&) const = default;
  };

  struct Change {
    enum class Case { paused, left, resumed, unhidden, leftovers };
    Case kind = Case::paused;
    std::string extension{};  // all but leftovers
    int count = 0;            // leftovers
    std::string logLine() const;
    bool operator==(const Change&) const = default;
  };

  struct Update {
    std::vector<Departure> departures;
    std::vector<Change> changes;
  };
  struct Pick {
    Partial partial{};
    State state = State::running;  // running or paused
    bool operator==(const Pick&) const = default;
  };

  Update update(const std::vector<Partial>& partials, Date now);
  std::optional<Pick> pick(Date now) const;
  // None without tracks; false while a shown track runs; else true.
  std::optional<bool> isQuiet(Date now) const;
  void hide(const std::string& path);
  void rebase(Date now);
  void keepHiddenWithPartials(const std::map<std::string, Partial>& partials);
  // What a stop or a failed read forgets; the hide list stays.
  void clearTracks();

  std::map<std::string, Track> tracks;
  HiddenList hidden;
  std::optional<Date> lastRead;
};

// Why a saved hide list was not read back, or why one could not be written.
struct HiddenListError {
  enum class Kind {
    anotherType,   // the value is not data
    notTheForm,    // not JSON, or not the saved form
    keyCount,      // an entry without exactly one key
    pathNotText,   // writing: a path JSON cannot hold
  } kind;
  std::string sentence() const;
  bool operator==(const HiddenListError&) const = default;
};

// The saved hide list: a JSON object from path to {"unseen":{}} | {"arriving":{}} |
// {"still":{"at":{"bytes":n,"modified":seconds since 2001}}}, keys sorted, slashes plain.
// No value: an empty list; the reason names why another value is not that form.
platform::Result<StallTracker::HiddenList, HiddenListError> decodeHiddenList(const std::optional<platform::PlistValue>& value);
// pathNotText when a path is not UTF-8 text, which JSON cannot hold.
platform::Result<std::string, HiddenListError> encodeHiddenList(const StallTracker::HiddenList& list);

}  // namespace halvo::downloads
