#pragma once
// What download everything and get back share: the five step lines and short text of a
// run's progress, the one failure record every bad ending reaches the user through, and
// the journal that lets a run continue where it left off.
#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cloud/CloudAPI.hpp"
#include "cloud/CloudActivity.hpp"
#include "drop/model/DropRecords.hpp"

namespace halvo {

std::string_view toString(CloudExportProgress::Stage stage);
// The stages in their order, and the stage whose text is the text exactly (none for any other).
const std::array<CloudExportProgress::Stage, 5>& allCloudExportStages();
std::optional<CloudExportProgress::Stage> cloudExportStageFromString(std::string_view text);
// The few words beside the notch while a run goes.
std::string cloudExportShortText(const CloudExportProgress& progress);

struct CloudExportStep {
  std::string title;
  DropStep::State state = DropStep::State::todo;
  std::optional<std::string> detail;
  std::optional<std::string> sub;
  std::optional<double> progress;
  bool operator==(const CloudExportStep&) const = default;
};
// The step lines of a run: exactly five, for room, list, down, check and done.
std::vector<CloudExportStep> cloudExportSteps(const CloudExportProgress& progress);

struct CloudExportFailure {
  enum class Action { chooseFolder, tryNow, tryAgain, useRecoveryKey, writeToUs, freeSpace };
  std::string sentence;
  std::string actionTitle;
  Action action = Action::tryAgain;
  std::string log;
  bool resumable = false;
  bool stopped = false;
  bool operator==(const CloudExportFailure&) const = default;
  const std::string& description() const { return log; }
};
std::string_view toString(CloudExportFailure::Action action);
std::optional<CloudExportFailure::Action> cloudExportActionFromString(std::string_view text);

struct CloudExportJournal {
  std::int64_t v = 1;
  std::string exportId;
  std::string folder;
  std::string place;
  std::vector<std::string> done;
  bool operator==(const CloudExportJournal&) const = default;

  std::string encoded() const;
  // Strict: all five keys with their types; others are dropped.
  static std::optional<CloudExportJournal> decode(std::string_view json);
};

class CloudExportJournalStore {
 public:
  virtual ~CloudExportJournalStore() = default;
  virtual std::optional<CloudExportJournal> load() = 0;
  virtual void save(const CloudExportJournal& journal) = 0;  // never fails towards the caller
  // One more file done since the last save (the last of `done`), written as surely as `save`
  // writes the whole; a store with no cheaper way saves it whole.
  virtual void saveDone(const CloudExportJournal& journal) { save(journal); }
  virtual void remove() = 0;
};

// The ids of files done since the journal was saved whole go one a line into a file beside
// it ("current.done" beside "current.json"), each as its file is in: written
// whole after every file, the journal of a run of thousands would be rewritten thousands
// of times.
class FileCloudExportJournal final : public CloudExportJournalStore {
 public:
  explicit FileCloudExportJournal(std::filesystem::path file) : url(std::move(file)) {}
  std::optional<CloudExportJournal> load() override;
  void save(const CloudExportJournal& journal) override;
  void saveDone(const CloudExportJournal& journal) override;
  void remove() override;
  const std::filesystem::path url;

 private:
  std::filesystem::path doneFile() const { return std::filesystem::path(url).replace_extension(".done"); }
};

// The failure of a download everything whose Cloud call failed.
CloudExportFailure cloudExportFailureForCall(const CloudCallFailure& failure, std::int64_t doneBytes, std::int64_t totalBytes,
                                             std::string_view place);
inline CloudExportFailure failureForCall(const CloudCallFailure& failure, std::int64_t doneBytes, std::int64_t totalBytes,
                                         std::string_view place) {
  return cloudExportFailureForCall(failure, doneBytes, totalBytes, place);
}

}  // namespace halvo
