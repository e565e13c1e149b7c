/*
 * Keeps a list of notes in memory and in one JSON file. The public constructor loads the file;
 * after that an edit copies the published list, changes the copy, sets it back and calls
 * scheduleSave, whose timer ends in save. When the file cannot be read in full, load keeps what it
 * could read, and save must move the old file into a folder beside it before writing. Problems
 * gather in three private fields, from which refreshFailure derives the one published failure. A
 * stated store runs the same edits but schedules and writes nothing.
 */
#include "features/notes/QuickNotesStore.hpp"

#include "features/notes/NotesDesk.hpp"

#include <algorithm>
#include <ctime>
#include <set>

#include <nlohmann/json.hpp>

#include "features/notes/FileFailureReason.hpp"
#include "features/notes/ListContinuation.hpp"
#include "platform/DurableFile.hpp"
#include "platform/Log.hpp"
#include "platform/UnicodeText.hpp"

namespace halvo {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

const std::string general = "General";

// Gives nothing when id, text or updatedAt is missing or mistyped, or the id does not parse; load
// counts that as damage. The other two keys are optional: without a usable category the note falls
// under General, and createdAt falls back to updatedAt.
std::optional<QuickNotesStore::Note> noteFrom(const json& j) {
  if (!j.is_object()) return std::nullopt;
  const auto id = j.find("id");
  const auto text = j.find("text");
  const auto updated = j.find("updatedAt");
  if (id == j.end() || !id->is_string() || text == j.end() || !text->is_string() || updated == j.end() ||
      !updated->is_number())
    return std::nullopt;
  const auto uuid = platform::Uuid::parse(id->get<std::string>());
  if (!uuid) return std::nullopt;
  // The file counts seconds from 2001 and a Note counts from 1970, so the offset added here is
  // taken off again in encode; the two must change together.
  QuickNotesStore::Note note{*uuid, text->get<std::string>(), general, updated->get<double>() + platform::kSecondsFrom1970To2001, 0};
  note.createdAt = note.updatedAt;
  if (auto c = j.find("category"); c != j.end() && c->is_string()) note.category = c->get<std::string>();
  if (auto c = j.find("createdAt"); c != j.end() && c->is_number()) note.createdAt = c->get<double>() + platform::kSecondsFrom1970To2001;
  return note;
}

std::string encode(const std::vector<QuickNotesStore::Note>& notes) {
  // Keys in the record's own order, not sorted: id, text, category, updatedAt, createdAt.
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const auto& n : notes) {
    nlohmann::ordered_json o = nlohmann::ordered_json::object();
    o["id"] = n.id.toString();
    o["text"] = n.text;
    o["category"] = n.category;
    o["updatedAt"] = n.updatedAt - platform::kSecondsFrom1970To2001;
    o["createdAt"] = n.createdAt - platform::kSecondsFrom1970To2001;
    out.push_back(std::move(o));
  }
  // Text from other programs may hold any bytes: replace what is not UTF-8 rather than fail.
  return out.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// Runs from year down to second in local time, such as 2024-05-06-070809, so names built from it
// sort as text in clock order. scanSetAside relies on that.
std::string stamp(platform::Clock::WallTime when) {
  const std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  localtime_r(&t, &local);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%d-%H%M%S", &local);
  return buffer;
}

}  // namespace

std::string QuickNotesStore::Note::title(std::size_t limit) const {
  const std::string first(platform::trimmedOfSpaces(std::string_view(text).substr(0, text.find('\n'))));
  // Counted and cut by user-perceived characters, so an accent or an emoji stays whole.
  const auto cut = platform::cutAfterCharacters(first, limit);
  if (!cut) return first;
  // The cut may end on a space, so it is trimmed again: with a limit of 4, "Buy milk" gives "Buy…"
  // and not "Buy …".
  return std::string(platform::trimmedOfSpaces(*cut)) + "…";
}

QuickNotesStore::QuickNotesStore(platform::RunLoop& loop, fs::path storeURL, MirrorSync mirror, LogLine log)
    : loop_(&loop), storeURL_(std::move(storeURL)), mirror_(std::move(mirror)), log_(std::move(log)) {
  load();
}

QuickNotesStore::QuickNotesStore(platform::RunLoop* loop, StatedTag) : loop_(loop), stated_(true) {}

QuickNotesStore::QuickNotesStore() : QuickNotesStore(nullptr, StatedTag{}) {}

std::shared_ptr<NotesDesk> QuickNotesStore::makeDesk() { return std::make_shared<NotesDesk>(); }

std::shared_ptr<QuickNotesStore> QuickNotesStore::stated(platform::RunLoop& loop, std::vector<Note> given) {
  std::shared_ptr<QuickNotesStore> store(new QuickNotesStore(&loop, StatedTag{}));
  for (const auto& n : given) store->seen_.insert(n.id);
  store->notes.set(std::move(given));
  return store;
}

// The flag goes false before the timer is cancelled, so a delayed save that still runs finds it
// false and does nothing. An edit still waiting is not written here; flushOnTerminate has to come
// first for that.
QuickNotesStore::~QuickNotesStore() {
  *alive_ = false;
  if (saveWork_) saveWork_->cancel();
}

double QuickNotesStore::now() const {
  const auto wall = loop_ ? loop_->clock().wallNow() : std::chrono::system_clock::now();
  return std::chrono::duration<double>(wall.time_since_epoch()).count();
}

void QuickNotesStore::log(const std::string& line) const {
  if (log_) log_(line);
  else platform::Log::line(line);
}

std::string QuickNotesStore::base() const { return storeURL_.stem().string(); }

fs::path QuickNotesStore::setAsideFolder() const { return storeURL_.parent_path() / (base() + ".unreadable"); }

void QuickNotesStore::load() {
  std::error_code ec;
  if (fs::exists(storeURL_, ec)) {
    auto bytes = platform::readFile(storeURL_);
    if (!bytes) {
      markUnreadable(fileFailureReason(bytes.error()), {});
    } else {
      // A byte that is not UTF-8 fails the parse: the file is then set aside whole, never
      // rewritten with stand-in characters.
      const json parsed = json::parse(bytes->begin(), bytes->end(), nullptr, false);
      // Readable notes are gathered even after a bad element, so one damaged note among three
      // still leaves two to show. An empty array is a valid file, not damage.
      std::vector<Note> kept;
      bool damaged = !parsed.is_array();
      if (parsed.is_array()) {
        for (const auto& element : parsed) {
          if (auto n = noteFrom(element)) kept.push_back(std::move(*n));
          else damaged = true;
        }
      }
      if (!damaged) notes.set(std::move(kept));
      else {
        const std::string reason = kept.empty() ? "not a list of notes" : "some notes are damaged";
        markUnreadable(reason, std::move(kept));
      }
    }
  }
  // Runs after either branch, so notes rescued from a damaged file count as seen too. A note that
  // could not be read leaves no id here and therefore never turns up in deletedIDSet.
  for (const auto& n : notes.peek()) seen_.insert(n.id);
  scanSetAside(true);
}

// Shows the readable notes and raises setAsideBeforeSaving_. Without that flag the next save would
// replace the file with only the notes that were read. The count is taken first because kept is
// moved from right after.
void QuickNotesStore::markUnreadable(const std::string& reason, std::vector<Note> kept) {
  const std::size_t count = kept.size();
  notes.set(std::move(kept));
  setAsideBeforeSaving_ = true;
  SurfaceFailure problem{"Notes", "reading " + storeURL_.filename().string() + " failed",
                         reason + "; " + std::to_string(count) + " note(s) read",
                         count == 0 ? "Halvo couldn't read your notes file. It is kept, untouched."
                                    : "Halvo couldn't read some of your notes. The file is kept, untouched."};
  log(problem.logLine());
  unreadableProblem_ = std::move(problem);
  refreshFailure();
}

// Picks the greatest name in the folder, which among names with different stamps is the latest. If
// the folder does not exist, ec is set, the loop does not run and setAsideURL_ becomes empty.
void QuickNotesStore::scanSetAside(bool logging) {
  std::string candidate;
  std::error_code ec;
  const fs::path folder = setAsideFolder();
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.ends_with(".json") && !name.starts_with(".") && name > candidate) candidate = name;
  }
  if (logging && !candidate.empty())
    log("Halvo Notes: " + candidate + " waits beside " + storeURL_.filename().string() + " (in " +
        folder.filename().string() + "): its notes are not in Halvo until it is dealt with");
  setAsideURL_ = candidate.empty() ? std::nullopt : std::optional(folder / candidate);
  refreshFailure();
}

// Shows one problem at a time: a failed save hides an unreadable file, which hides one already set
// aside. Code that changes any of those three fields must call this afterwards, or the old message
// stays up.
void QuickNotesStore::refreshFailure() {
  std::optional<Failure> next;
  if (saveProblem_) {
    next = Failure{Failure::Kind::unsaved, *saveProblem_};
  } else if (unreadableProblem_) {
    next = Failure{Failure::Kind::unreadable, *unreadableProblem_};
  } else if (setAsideURL_) {
    next = Failure{Failure::Kind::setAside,
                   {"Notes", setAsideURL_->filename().string() + " waits beside " + storeURL_.filename().string(),
                    "an earlier notes file would not read",
                    "Some notes Halvo couldn't read are kept in a file beside your notes."}};
  }
  if (next != failure.peek()) failure.set(std::move(next));
}

std::vector<std::string> QuickNotesStore::categories() const {
  // General is put in first so that it is there even with no notes. The set drops duplicates and
  // sorts by byte value, so "Work" comes before "art".
  std::set<std::string> all{general};
  for (const auto& n : notes()) all.insert(n.category);
  return {all.begin(), all.end()};
}

std::optional<QuickNotesStore::Note> QuickNotesStore::latestNote() const {
  const auto& list = notes();
  if (list.empty()) return std::nullopt;
  // Among equal times the first in list order.
  auto best = list.begin();
  for (auto it = list.begin(); it != list.end(); ++it)
    if (it->updatedAt > best->updatedAt) best = it;
  return *best;
}

QuickNotesStore::Note QuickNotesStore::add(const std::string& text, const std::string& category,
                                           std::optional<platform::Uuid> id) {
  const double at = now();
  Note note{id ? *id : platform::Uuid::random(), text, category.empty() ? general : category, at, at};
  auto list = notes.peek();
  list.insert(list.begin(), note);
  notes.set(std::move(list));
  seen_.insert(note.id);
  scheduleSave();
  return note;
}

void QuickNotesStore::updateText(const platform::Uuid& id, const std::string& text) {
  auto list = notes.peek();
  const auto it = std::ranges::find(list, id, &Note::id);
  // Writing the same words again returns before updatedAt moves, so it cannot change which note
  // latestNote picks, and starts no save.
  if (it == list.end() || it->text == text) return;
  it->text = text;
  it->updatedAt = now();
  notes.set(std::move(list));
  scheduleSave();
}

void QuickNotesStore::setCategory(const platform::Uuid& id, const std::string& category) {
  auto list = notes.peek();
  const auto it = std::ranges::find(list, id, &Note::id);
  if (it == list.end()) return;
  it->category = category;
  it->updatedAt = now();
  notes.set(std::move(list));
  scheduleSave();
}

void QuickNotesStore::remove(const platform::Uuid& id) {
  auto list = notes.peek();
  std::erase_if(list, [&](const Note& n) { return n.id == id; });
  notes.set(std::move(list));
  scheduleSave();
}

void QuickNotesStore::removeCategory(const std::string& category) {
  auto list = notes.peek();
  std::erase_if(list, [&](const Note& n) { return n.category == category; });
  notes.set(std::move(list));
  scheduleSave();
}

std::optional<QuickNotesStore::AppendReceipt> QuickNotesStore::append(const std::string& lines, const platform::Uuid& to) {
  auto list = notes.peek();
  const auto it = std::ranges::find(list, to, &Note::id);
  if (it == list.end()) return std::nullopt;
  // Both texts are captured before the note changes: undoAppend puts back previousText and uses
  // newText to tell whether the note was edited since.
  AppendReceipt receipt{to, it->text, ListContinuation::append(lines, it->text), {},
                        ListContinuation::appendedLineRange(lines, it->text)};
  it->text = receipt.newText;
  it->updatedAt = now();
  notes.set(std::move(list));
  scheduleSave();
  std::vector<std::string> split;
  for (std::size_t start = 0;;) {
    const auto at = receipt.newText.find('\n', start);
    split.push_back(receipt.newText.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) break;
    start = at + 1;
  }
  // lineRange includes both ends, so 3 to 4 means two lines. The last k lines of the new text are
  // joined again: from a, b, c, d that takes c and d. A break goes before each but the first, even
  // when the first is empty.
  const std::size_t k = std::size_t(receipt.lineRange.second - receipt.lineRange.first + 1);
  if (split.size() >= k) {
    for (std::size_t i = split.size() - k; i < split.size(); ++i) {
      if (!receipt.appendedLine.empty() || i != split.size() - k) receipt.appendedLine += '\n';
      receipt.appendedLine += split[i];
    }
  } else {
    receipt.appendedLine = lines;
  }
  return receipt;
}

bool QuickNotesStore::undoAppend(const AppendReceipt& receipt) {
  auto list = notes.peek();
  const auto it = std::ranges::find(list, receipt.noteID, &Note::id);
  // Any edit made after the append makes this return false, so undoing cannot throw that edit
  // away.
  if (it == list.end() || it->text != receipt.newText) return false;
  it->text = receipt.previousText;
  it->updatedAt = now();
  notes.set(std::move(list));
  scheduleSave();
  return true;
}

bool QuickNotesStore::removeIfUnchanged(const platform::Uuid& id, const std::string& text) {
  auto list = notes.peek();
  const auto it = std::ranges::find(list, id, &Note::id);
  if (it == list.end() || it->text != text) return false;
  list.erase(it);
  notes.set(std::move(list));
  scheduleSave();
  return true;
}

void QuickNotesStore::scheduleSave() {
  if (stated_) return;
  // Cleared only by a successful write, so after a failed save it is still true and
  // flushOnTerminate tries again.
  hasUnsavedEdits_ = true;
  // Each change restarts the wait: edits at 0.0 and 0.3 seconds lead to one save at about 0.7.
  if (saveWork_) saveWork_->cancel();
  std::weak_ptr<bool> alive = alive_;
  saveWork_ = loop_->after(std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(saveDelaySeconds)),
                          [this, alive] {
                            if (auto live = alive.lock(); live && *live) save();
                          });
}

void QuickNotesStore::saveNow() {
  if (saveWork_) saveWork_->cancel();
  save();
}

void QuickNotesStore::flushOnTerminate() {
  if (saveWork_) saveWork_->cancel();
  if (hasUnsavedEdits_) save();
}

// The order matters: the unreadable file goes aside, the new file is written, then the mirror is
// told. If the first step fails, neither of the others happens; if only the write fails, the
// mirror still gets the notes in memory.
void QuickNotesStore::save() {
  if (stated_) return;
  if (setAsideBeforeSaving_ && !setUnreadableAside()) return;
  const std::string data = encode(notes.peek());
  const auto written = platform::writeDurably(storeURL_, platform::ByteView(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
  if (!written) {
    recordSaveFailure("saving " + storeURL_.filename().string() + " failed", written.error());
  } else {
    hasUnsavedEdits_ = false;
    saveProblem_.reset();
    refreshFailure();
    std::error_code ec;
    if (setAsideURL_ && !fs::exists(*setAsideURL_, ec)) scanSetAside(false);
  }
  if (mirror_) mirror_(notes.peek(), deletedIDSet());
}

// True means save may go on, also when the file has vanished and there is nothing to move. On
// failure the flag stays up, so the next save tries the move again.
bool QuickNotesStore::setUnreadableAside() {
  const std::string when = stamp(loop_->clock().wallNow());
  const fs::path folder = setAsideFolder();
  std::error_code ec;
  fs::path candidate = folder / (base() + "-" + when + ".json");
  // A rename can replace a file that already has the target name, so a free one is sought: the
  // second file within one second gets -2, the third -3.
  for (int n = 2; fs::exists(candidate, ec); ++n) candidate = folder / (base() + "-" + when + "-" + std::to_string(n) + ".json");
  if (fs::exists(storeURL_, ec)) {
    fs::create_directories(folder, ec);
    if (!ec) fs::rename(storeURL_, candidate, ec);
    if (ec) {
      recordSaveFailure("setting the unreadable " + storeURL_.filename().string() + " aside failed", ec);
      return false;
    }
    // Set before unreadableProblem_ is cleared, so refreshFailure passes straight from the
    // unreadable notice to the set-aside one, and deletedIDSet goes on giving a set.
    setAsideURL_ = candidate;
    log("Halvo Notes: set the unreadable " + storeURL_.filename().string() + " aside as " + candidate.filename().string());
  }
  setAsideBeforeSaving_ = false;
  unreadableProblem_.reset();
  refreshFailure();
  return true;
}

void QuickNotesStore::recordSaveFailure(const std::string& what, const std::error_code& error) {
  const std::string why = fileFailureReason(error);
  SurfaceFailure problem{"Notes", what, why, "Halvo couldn't save your notes: " + why + ". They stay here until it can."};
  // Compared before the old problem is replaced, so retries that fail in the same way are logged
  // once. A successful save clears saveProblem_ and with it this memory.
  if (problem != saveProblem_) log(problem.logLine());
  saveProblem_ = std::move(problem);
  refreshFailure();
}

void QuickNotesStore::recheckSetAside() {
  if (stated_ || unreadableProblem_ || !setAsideURL_) return;
  std::error_code ec;
  if (!fs::exists(*setAsideURL_, ec)) scanSetAside(false);
}

void QuickNotesStore::syncMirror() {
  if (!stated_ && mirror_) mirror_(notes.peek(), deletedIDSet());
}

// Takes the ids still present out of those seen since load: seen A, B, C with notes A and C gives
// B. An empty set says that no known note was deleted, while no set at all says that no unreadable
// file is waiting.
std::optional<QuickNotesStore::IdSet> QuickNotesStore::deletedIDSet() const {
  if (!unreadableProblem_ && !setAsideURL_) return std::nullopt;
  IdSet deleted = seen_;
  for (const auto& n : notes.peek()) deleted.erase(n.id);
  return deleted;
}

}  // namespace halvo
