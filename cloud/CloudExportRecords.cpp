/*
 * Turns a download run's progress into step lines and a short status text, converts its stages and
 * failure actions to and from text, words a failed call for the user, and stores the journal a run
 * resumes from. The text functions only read the record they are given and share no state. The
 * journal lives in two files: a JSON file that save rewrites whole, and a lines file to which
 * saveDone adds one id per finished file. load merges the two, save removes the lines once the
 * JSON is written, and saveDone falls back to save while there is no JSON file.
 */
#include "cloud/CloudExportRecords.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <set>
#include <nlohmann/json.hpp>

#include "cloud/CloudFailure.hpp"
#include "cloud/CloudKeepJournal.hpp"
#include "cloud/CloudText.hpp"
#include "platform/DurableFile.hpp"
#include "platform/EnumText.hpp"
#include "platform/JsonText.hpp"

namespace halvo {

namespace {

using Stage = CloudExportProgress::Stage;
using State = DropStep::State;
// The order here is the order of the step lines and the set of names that can be read back. A new
// stage also needs the array size here and in the header, toString, and the switches below.
constexpr std::array<Stage, 5> kStages = {Stage::room, Stage::list, Stage::down, Stage::check, Stage::done};

State stateOf(Stage step, Stage now) {
  if (now == Stage::done) return State::done;
  if (step == Stage::done) return State::todo;
  if (static_cast<int>(step) < static_cast<int>(now)) return State::done;
  return step == now ? State::now : State::todo;
}

// Gives "Now: Photos, 3 of 12 files", or "Stopped at Photos, ..." for a stopped run. The count is
// left out below two files, where it would add nothing to the name.
std::string nowLine(const CloudExportProgress& p) {
  std::string line = std::string(p.stopped ? "Stopped at" : "Now:") + " " + p.nowName.value_or("");
  if (p.nowFiles >= 2) line += ", " + formatCount(p.nowDone) + " of " + formatCount(p.nowFiles) + " files";
  return line;
}

}  // namespace

std::string_view toString(CloudExportProgress::Stage stage) {
  switch (stage) {
    case Stage::room: return "room";
    case Stage::list: return "list";
    case Stage::down: return "down";
    case Stage::check: return "check";
    case Stage::done: return "done";
  }
  // Reached only by a value outside the enum, since each case above returns.
  return "room";
}

const std::array<CloudExportProgress::Stage, 5>& allCloudExportStages() { return kStages; }

std::optional<CloudExportProgress::Stage> cloudExportStageFromString(std::string_view text) {
  return platform::enumFromText(text, kStages, [](Stage s) { return toString(s); });
}

// stopped is asked before the stage, because a stopped run still carries the stage it had reached
// and would otherwise read as if it were going on.
std::string cloudExportShortText(const CloudExportProgress& p) {
  if (p.stopped) return "Stopped, " + formatBytesOfTotal(p.doneBytes, p.bytes);
  switch (p.stage) {
    case Stage::room: return "Checking room";
    case Stage::list: return "Listing files";
    case Stage::down: return formatBytesOfTotal(p.doneBytes, p.bytes);
    case Stage::check: return "Checking files";
    case Stage::done: return "Downloaded";
  }
  return {};
}

// Builds one step for each entry of kStages, filling title, detail and sub by the step's state. A
// field left unset means there is nothing to show there yet. Stopping changes no state here, only
// the wording of the line from nowLine.
std::vector<CloudExportStep> cloudExportSteps(const CloudExportProgress& p) {
  std::vector<CloudExportStep> steps;
  for (Stage stage : kStages) {
    CloudExportStep step;
    step.state = stateOf(stage, p.stage);
    switch (stage) {
      case Stage::room:
        // The volume is named only when it is known and the place is not Downloads; otherwise the
        // title speaks of this Mac.
        step.title = !p.volume.empty() && p.place != "Downloads" ? "Checking room on " + p.volume : "Checking room on this Mac";
        if (step.state == State::done) step.detail = formatByteCount(p.free) + " free";
        break;
      case Stage::list:
        step.title = "Listing your files";
        step.sub = "Names decrypted on this Mac";
        // The total is never shown below the count so far: with 40 listed and items still 0, the
        // larger of the two gives "40 of 40 items" and not "40 of 0".
        if (step.state == State::now)
          step.detail = std::to_string(p.listed) + " of " + std::to_string(std::max(p.listed, p.items)) + " items";
        if (step.state == State::done)
          step.detail = formatCount(p.items) + " item" + (p.items == 1 ? "" : "s") + ", " + formatCount(p.files) + " files";
        break;
      case Stage::down:
        if (step.state == State::todo) {
          step.title = "Downloading " + formatCount(0) + " of " + formatCount(p.files) + " files";
        } else if (step.state == State::now) {
          step.title = "Downloading " + formatCount(p.doneFiles) + " of " + formatCount(p.files) + " files";
          step.detail = formatBytesOfTotal(p.doneBytes, p.bytes);
          if (p.nowName) step.sub = nowLine(p);
          // A total of zero bytes gives 0.0 and avoids dividing by zero. The cap holds the bar at
          // full if more bytes arrive than were counted: 5 of 20 gives 0.25, 21 of 20 gives 1.0.
          step.progress = p.bytes >= 1 ? std::min(1.0, static_cast<double>(p.doneBytes) / static_cast<double>(p.bytes)) : 0.0;
        } else {
          step.title = "Downloaded " + formatCount(p.files) + " files";
          step.detail = formatByteCount(p.bytes);
        }
        break;
      case Stage::check:
        step.title = "Decrypting and checking";
        if (step.state == State::now) step.detail = formatCount(p.checked) + " of " + formatCount(p.files) + " files";
        if (step.state == State::done) step.detail = "every file matches";
        break;
      case Stage::done:
        step.title = "Done";
        if (step.state == State::done) step.sub = "In " + p.place + " \u203A " + p.folderName;
        break;
    }
    steps.push_back(std::move(step));
  }
  return steps;
}

std::string_view toString(CloudExportFailure::Action action) {
  using A = CloudExportFailure::Action;
  switch (action) {
    case A::chooseFolder: return "chooseFolder";
    case A::tryNow: return "tryNow";
    case A::tryAgain: return "tryAgain";
    case A::useRecoveryKey: return "useRecoveryKey";
    case A::writeToUs: return "writeToUs";
    case A::freeSpace: return "freeSpace";
  }
  return "tryAgain";
}

std::optional<CloudExportFailure::Action> cloudExportActionFromString(std::string_view text) {
  using A = CloudExportFailure::Action;
  // Kept by hand beside toString: an action missing from this list could be written as text but
  // not read back.
  static constexpr std::array kAll = {A::chooseFolder, A::tryNow, A::tryAgain, A::useRecoveryKey, A::writeToUs, A::freeSpace};
  return platform::enumFromText(text, kAll, [](A a) { return toString(a); });
}

// Writes the keys in the order they are set, as ordered_json keeps it. folder and place pass
// through textKept, which decode undoes with textReadBack, so the two must change together. The
// ids go in as they are and must be valid UTF-8, since dump throws on anything else.
std::string CloudExportJournal::encoded() const {
  nlohmann::ordered_json json;
  json["v"] = v;
  json["exportId"] = exportId;
  json["folder"] = platform::textKept(folder);
  json["place"] = platform::textKept(place);
  json["done"] = done;
  return json.dump();
}

std::optional<CloudExportJournal> CloudExportJournal::decode(std::string_view text) {
  // The last argument turns parse exceptions off: broken text comes back as a discarded value, so
  // a damaged journal reads as no journal.
  auto json = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
  if (json.is_discarded() || !json.is_object()) return std::nullopt;
  // Returns false for a missing key or a value that is not a string, and leaves the target
  // untouched then.
  auto string = [&](const char* key, std::string& into) {
    auto it = json.find(key);
    if (it == json.end() || !it->is_string()) return false;
    into = it->get<std::string>();
    return true;
  };
  CloudExportJournal out;
  auto version = json.find("v");
  if (version == json.end() || !version->is_number_integer()) return std::nullopt;
  // The library holds a number above the signed range as unsigned, and get would wrap it to a
  // negative one, so it is refused first. The version is only read here, not compared with a known
  // one.
  if (version->is_number_unsigned() && version->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
    return std::nullopt;
  out.v = version->get<std::int64_t>();
  if (!string("exportId", out.exportId) || !string("folder", out.folder) || !string("place", out.place)) return std::nullopt;
  out.folder = platform::textReadBack(out.folder);
  out.place = platform::textReadBack(out.place);
  auto done = json.find("done");
  if (done == json.end() || !done->is_array()) return std::nullopt;
  // One entry that is not a string rejects the whole journal; an empty array is valid and means no
  // file is done yet.
  for (const auto& id : *done) {
    if (!id.is_string()) return std::nullopt;
    out.done.push_back(id.get<std::string>());
  }
  return out;
}

// Without a readable JSON file the lines are not looked at, since they hold ids but neither export
// nor folder.
std::optional<CloudExportJournal> FileCloudExportJournal::load() {
  auto bytes = platform::readFile(url);
  if (!bytes) return std::nullopt;
  auto journal = CloudExportJournal::decode(platform::stringOf(*bytes));
  if (!journal) return std::nullopt;
  // The files done since it was saved whole; a line cut short by a crash counts for nothing.
  // Read whole however long a run of many files made them: a file of our own, and what it
  // holds is the resume.
  auto lines = platform::readFile(doneFile());
  if (!lines) return journal;
  // Ids already in the journal are skipped, so lines that outlived a whole save, as after a crash
  // before their removal, are not counted twice.
  std::set<std::string> known(journal->done.begin(), journal->done.end());
  const std::string all = platform::stringOf(*lines);
  std::string_view text = all;
  // Takes only text that ends in a newline: "a\nb\nc" yields a and b, and the unfinished c is
  // dropped.
  for (auto end = text.find('\n'); end != std::string_view::npos; end = text.find('\n')) {
    std::string id(text.substr(0, end));
    text.remove_prefix(end + 1);
    if (!id.empty() && known.insert(id).second) journal->done.push_back(std::move(id));
  }
  return journal;
}

// The lines are removed only after the JSON has been written. If that write fails, the old journal
// and its lines stay and still load together.
void FileCloudExportJournal::save(const CloudExportJournal& journal) {
  std::error_code error;
  std::filesystem::create_directories(url.parent_path(), error);
  // The whole journal holds every line's file now: the lines start afresh.
  if (platform::writeDurably(url, platform::bytesOf(journal.encoded()), 0600)) std::filesystem::remove(doneFile(), error);
}

namespace {

// Appends a line without waiting for the disk: a killed process leaves what it wrote, and a
// line lost to a power cut only fetches its file again (a file is skipped only when it is
// on disk at its kept size). Flushed, each line cost a disk write per file.
bool cloudExportAppendLine(const std::filesystem::path& file, std::string_view line) {
  // O_APPEND puts each write at the file's end, 0600 leaves the file to its owner, and O_CLOEXEC
  // keeps the descriptor out of programs this process starts.
  const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  std::size_t put = 0;
  // write may take only part of the line, so the rest is offered again; an interrupted call is
  // repeated, and another error or zero bytes ends the loop.
  while (put < line.size()) {
    const ssize_t n = ::write(fd, line.data() + put, line.size() - put);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    put += static_cast<std::size_t>(n);
  }
  // close stands first so that it runs after a short write too; the other way round, the
  // descriptor would leak.
  return ::close(fd) == 0 && put == line.size();
}

}  // namespace

void FileCloudExportJournal::saveDone(const CloudExportJournal& journal) {
  // With an error code exists does not throw, and a failed look counts as no journal, which leads
  // to a whole save.
  std::error_code error;
  const std::string& id = journal.done.empty() ? std::string() : journal.done.back();
  // Lines without their journal would count nothing; an id of a line of its own only.
  if (id.empty() || id.find('\n') != std::string::npos || !std::filesystem::exists(url, error)) return save(journal);
  (void)cloudExportAppendLine(doneFile(), id + "\n");
}

// The journal goes first: if only the lines remain after a crash, load finds nothing to resume.
void FileCloudExportJournal::remove() {
  std::error_code error;
  std::filesystem::remove(url, error);
  std::filesystem::remove(doneFile(), error);
}

// Checks for offline, then for an account on hold, and words anything else as Cloud not answering,
// with the real cause only in the log. Each result is resumable and not marked stopped, so the
// journal must be kept by the caller.
CloudExportFailure cloudExportFailureForCall(const CloudCallFailure& failure, std::int64_t doneBytes, std::int64_t totalBytes,
                                             std::string_view place) {
  using A = CloudExportFailure::Action;
  const std::string bytes = formatBytesOfTotal(doneBytes, totalBytes);
  if (failure.isOffline()) {
    return {"This Mac went offline at " + bytes + ". What's already in " + std::string(place) +
                " stays there, and Try now picks up where it left off.",
            "Try now", A::tryNow, "Halvo Cloud: download everything paused at " + bytes + " (this Mac is offline; the journal is kept)",
            true, false};
  }
  if (failure.isRefused(CloudServerCode::hold)) {
    return {"Cloud is on hold for this account after a report, so keeping, getting back and links wait until the developers "
            "have looked.",
            "Write to us", A::writeToUs, "Halvo Cloud: download everything paused (account on hold; the journal is kept)", true,
            false};
  }
  return {std::string(kCloudNotAnsweringSentence), "Try now", A::tryNow,
          "Halvo Cloud: download everything paused at " + bytes + " (" + failure.description() + "; the journal is kept)", true,
          false};
}

}  // namespace halvo
