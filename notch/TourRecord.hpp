#pragma once
// The guided tour's whole progress in one value: where it stands, the current step, each
// step's outcome, and what it still owes (Home put back, the sample file removed). Stored
// as JSON under "tour.v1"; a stored value that does not read stands in as a finished
// record, never partly used. Pure: nothing here writes anything.
#include <array>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Bytes.hpp"
#include "platform/Clock.hpp"
#include "platform/PropertyList.hpp"
#include "platform/Result.hpp"
#include "settingkeys/SettingKeys.hpp"

namespace halvo {

enum class TourStep { openClose, pages, editWidget, shelfDrop, agentCard };
inline constexpr int kTourStepCount = 5;
inline constexpr TourStep allTourSteps[] = {TourStep::openClose, TourStep::pages, TourStep::editWidget,
                                            TourStep::shelfDrop, TourStep::agentCard};
std::string_view toString(TourStep step);
// Position in the step order, 1 to 5.
int number(TourStep step);
// "Step <n> of 5".
std::string counterText(TourStep step);

enum class TourOutcome { done, skipped };
inline constexpr std::array kAllTourOutcomes{TourOutcome::done, TourOutcome::skipped};
std::string_view toString(TourOutcome outcome);

// The open-at-login state as the You're set card shows it.
enum class TourLoginRow { on, off, needsApproval, moveFirst };

enum class TourRecordError { notData, notJSON, badField };
std::string_view sentence(TourRecordError e);

// Seconds since 1 January 2001 00:00:00 UTC, the record's own epoch.
double secondsSince2001(platform::Clock::WallTime t);
platform::Clock::WallTime wallTimeFrom2001(double seconds);

struct TourRecord {
  static constexpr std::string_view kKey = Settings::tourKey;
  enum class Status { offered, running, youreSet, finished };
  enum class Kind { newMac, onRequest };
  enum class Ending { done, left };
  static constexpr std::array kAllStatuses{Status::offered, Status::running, Status::youreSet, Status::finished};
  static constexpr std::array kAllKinds{Kind::newMac, Kind::onRequest};
  static constexpr std::array kAllEndings{Ending::done, Ending::left};
  struct HomeBefore {
    std::string pageID;
    std::optional<platform::Bytes> stored;  // none: the page had never been saved
    bool operator==(const HomeBefore&) const = default;
  };

  Status status = Status::offered;
  Kind kind = Kind::onRequest;
  TourStep step = TourStep::openClose;
  std::map<std::string, TourOutcome> outcomes;  // keyed by the step's raw value
  double startedAt = 0;                         // seconds since 2001
  std::optional<HomeBefore> homeBefore;
  std::optional<std::string> samplePath;
  std::optional<Ending> ending;
  std::optional<bool> cameBackAtLaunch;
  bool operator==(const TourRecord&) const = default;

  // What was stored under "tour.v1": nothing gives no record; a value that does not read
  // gives `unreadable()` and one log line.
  static std::optional<TourRecord> load(const std::optional<platform::PlistValue>& stored,
                                        const std::function<void(const std::string&)>& log);
  // A fresh record at a status and step, nothing answered yet.
  static TourRecord at(Status status, Kind kind, TourStep step, double startedAt = 0);
  static platform::Result<TourRecord, TourRecordError> decode(platform::ByteView json);
  platform::Bytes encode() const;
  static TourRecord unreadable();

  std::optional<TourOutcome> outcome(TourStep s) const;
  // The current step answered and the tour moved on; unchanged unless running and the
  // current step has no outcome yet.
  TourRecord recording(TourOutcome o) const;
  // Every step without an outcome skipped, at You're set; only while running.
  TourRecord skippingRest() const;
  int doneCount() const;
  std::vector<std::pair<TourStep, TourOutcome>> summary() const;
  static std::string youreSetLine(int done);
};

std::string_view toString(TourRecord::Status s);
std::string_view toString(TourRecord::Kind k);
std::string_view toString(TourRecord::Ending e);

}  // namespace halvo
