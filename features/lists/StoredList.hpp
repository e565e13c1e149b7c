#pragma once
// One list of rows in one JSON file with one writer: read once at start, written whole
// 0.8 s after the last change of a burst and once more at quit. A file that fails to read
// is left byte for byte until the user first edits the list; then it is moved aside as
// "<file>.corrupt" before the first write. The program's own clean-ups never write over it.
// Main thread.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "features/lists/LogNames.hpp"
#include "platform/Result.hpp"
#include "platform/RunLoop.hpp"

namespace halvo {

// Runs work after a delay in seconds and hands back its cancellable handle; an empty
// handle means it ran at once.
using Later = std::function<platform::WorkItem(double seconds, std::function<void()> work)>;
using LogLine = std::function<void(const std::string&)>;

// Why a stored row, or the rows as a whole, did not read or encode: the sentence the list's
// log line names (`no "id" at [3]`).
struct RowProblem {
  std::string sentence;
  bool operator==(const RowProblem&) const = default;
};

class StoredList {
 public:
  // The time from the last change to its write.
  static constexpr double kSaveDelaySeconds = 0.8;

  enum class Outcome { missing, read, someRowsUnreadable, unreadable };
  struct LoadOutcome {
    Outcome kind = Outcome::missing;
    std::size_t unreadableRows = 0;
    std::string reason;
  };

  // The rows to write as one JSON array text, or the reason they would not encode; none
  // when the holder is gone.
  using Contents = std::function<std::optional<platform::Result<std::string, RowProblem>>()>;
  // Takes one element of the file's array (at its position); answers the reason when the
  // element is not a row.
  using Take = std::function<std::optional<RowProblem>(const nlohmann::json& element, std::size_t index)>;

  StoredList(std::filesystem::path url, std::string area, std::string noun, std::string holder, Contents contents,
             Later later, LogLine log);
  ~StoredList();
  StoredList(const StoredList&) = delete;
  StoredList& operator=(const StoredList&) = delete;

  // Reads the file, handing each element to `take` in file order; logs its own problems.
  LoadOutcome load(const Take& take);
  // After every change of the rows; `automatic` for the program's own changes.
  void changed(bool automatic);
  // Writes at once when something waits to be written.
  void saveNow();
  // The file on disk was read whole, or the user has edited the rows since.
  bool canWrite() const { return !unreadableOnDisk_ || editedSinceBadRead_; }
  bool unsaved() const { return unsaved_; }
  const std::filesystem::path& url() const { return url_; }

 private:
  // Answers whether the rows reached the file.
  bool write(const platform::Result<std::string, RowProblem>& text);
  // Logs the could-not-save line once per distinct reason; answers false.
  bool failedWrite(const std::string& reason);
  void setAsideUnreadable();
  void line(const std::string& text) const;
  std::string file() const { return url_.filename().string(); }

  std::filesystem::path url_;
  std::string area_, noun_, holder_;
  Contents contents_;
  Later later_;
  LogLine log_;
  bool unreadableOnDisk_ = false;
  bool editedSinceBadRead_ = false;
  bool unsaved_ = false;
  platform::WorkItem pendingSave_;
  std::optional<std::string> lastWriteFailure_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Writes the bytes to a temporary file beside `file` and renames it over `file`, so a
// reader sees the old file or the new one. No flush: a crash may lose the last write.
platform::Result<void, std::error_code> replaceFileAtomically(const std::filesystem::path& file,
                                                              std::string_view bytes);

}  // namespace halvo
