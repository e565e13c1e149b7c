#pragma once
// The user's quick notes: one JSON file, saved a moment after each change. A file that
// cannot be read is never overwritten or deleted: it is moved aside before the first save.
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "features/notes/Drafts.hpp"
#include "kit/views/SurfaceState.hpp"
#include "platform/Observation.hpp"
#include "platform/RunLoop.hpp"
#include "platform/Uuid.hpp"

namespace halvo {

class NotesDesk;

class QuickNotesStore : public platform::Observable {
 public:
  struct Note {
    platform::Uuid id;
    std::string text, category;
    double updatedAt = 0, createdAt = 0;  // seconds since 1970
    bool operator==(const Note&) const = default;
    // The first line trimmed of spaces and tabs, cut to `limit` characters with "…".
    std::string title(std::size_t limit = std::numeric_limits<std::size_t>::max()) const;
  };
  struct Failure {
    enum class Kind { unreadable, setAside, unsaved } kind;
    SurfaceFailure surface;
    bool operator==(const Failure&) const = default;
  };
  struct AppendReceipt {
    platform::Uuid noteID;
    std::string previousText, newText, appendedLine;
    std::pair<int, int> lineRange;
    bool operator==(const AppendReceipt&) const = default;
  };
  using IdSet = std::unordered_set<platform::Uuid>;
  // Given the notes and, while an unreadable file waits, the ids deleted since load (the
  // only ones whose copies may go); the Markdown mirror listens here.
  using MirrorSync = std::function<void(const std::vector<Note>&, const std::optional<IdSet>& deleted)>;
  using LogLine = std::function<void(const std::string&)>;

  // Loads `storeURL` at once. Saves run on `loop`, 0.4 s after the last change.
  QuickNotesStore(platform::RunLoop& loop, std::filesystem::path storeURL, MirrorSync mirror = {}, LogLine log = {});
  // A bare store: no file, never writes (what the screens show before the app gives one).
  QuickNotesStore();
  // A stated store: shows the given notes and never writes.
  static std::shared_ptr<QuickNotesStore> stated(platform::RunLoop& loop, std::vector<Note> notes);
  ~QuickNotesStore() override;

  platform::Published<std::vector<Note>> notes;
  platform::Published<std::optional<Failure>> failure;
  // The notes screen's selection, filter and new note; lives as long as the store.
  const std::shared_ptr<NotesDesk> desk = makeDesk();
  // The jot panel's half-typed note.
  const std::shared_ptr<DraftBox<NoteDraft>> jot = std::make_shared<DraftBox<NoteDraft>>();

  std::vector<std::string> categories() const;
  std::optional<Note> latestNote() const;
  Note add(const std::string& text, const std::string& category = {},
           std::optional<platform::Uuid> id = std::nullopt);
  void updateText(const platform::Uuid& id, const std::string& text);
  void setCategory(const platform::Uuid& id, const std::string& category);
  void remove(const platform::Uuid& id);
  void removeCategory(const std::string& category);
  std::optional<AppendReceipt> append(const std::string& lines, const platform::Uuid& to);
  bool undoAppend(const AppendReceipt& receipt);
  bool removeIfUnchanged(const platform::Uuid& id, const std::string& text);

  void scheduleSave();
  // The retry the screens offer: saves at once, edits or not.
  void saveNow();
  // At quit: saves when a change is still unwritten.
  void flushOnTerminate();
  void recheckSetAside();
  void syncMirror();
  std::optional<IdSet> deletedIDSet() const;

  bool hasUnsavedEdits() const { return hasUnsavedEdits_; }
  const std::filesystem::path& storeURL() const { return storeURL_; }
  const std::optional<std::filesystem::path>& setAsideURL() const { return setAsideURL_; }

  static constexpr double saveDelaySeconds = 0.4;

 private:
  struct StatedTag {};
  QuickNotesStore(platform::RunLoop* loop, StatedTag);
  static std::shared_ptr<NotesDesk> makeDesk();
  void load();
  void markUnreadable(const std::string& reason, std::vector<Note> kept);
  void scanSetAside(bool logging);
  void refreshFailure();
  void save();
  bool setUnreadableAside();
  void recordSaveFailure(const std::string& what, const std::error_code& error);
  std::filesystem::path setAsideFolder() const;
  std::string base() const;
  double now() const;
  void log(const std::string& line) const;

  platform::RunLoop* loop_ = nullptr;
  std::filesystem::path storeURL_;
  MirrorSync mirror_;
  LogLine log_;
  bool stated_ = false;
  std::optional<platform::WorkItem> saveWork_;
  bool hasUnsavedEdits_ = false;
  bool setAsideBeforeSaving_ = false;
  std::optional<SurfaceFailure> unreadableProblem_, saveProblem_;
  std::optional<std::filesystem::path> setAsideURL_;
  IdSet seen_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace halvo
