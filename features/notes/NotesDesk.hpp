#pragma once
// The notes screen's model: the selected note, the category the list shows, the new note
// that exists only on screen until its first character is typed, and the list's rows,
// cached per note while its text, its time stamp and the day stay the same. It holds no
// notes: it changes them through the store. Main thread only.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "features/notes/DueParser.hpp"
#include "features/notes/QuickNotesStore.hpp"
#include "platform/Observation.hpp"

namespace halvo {

class NotesDesk : public platform::Observable {
 public:
  struct PendingNote {
    platform::Uuid id;
    std::string category;
    bool operator==(const PendingNote&) const = default;
  };
  struct Row {
    platform::Uuid id;
    std::string name, day, preview;
    bool isPending = false;
    bool operator==(const Row&) const = default;
  };
  static inline const std::string all = "All";
  static inline const std::string noMoreText = "No more text";

  platform::Published<std::optional<platform::Uuid>> selectedID;
  platform::Published<std::string> filter{all};
  platform::Published<std::optional<PendingNote>> pending;
  // The user's calendar and locale, for the rows' day labels.
  DueParser::Calendar calendar;
  std::string locale = "en_US";
  std::function<double()> now = [] { return 0.0; };

  std::vector<QuickNotesStore::Note> visibleNotes(const QuickNotesStore& store) const;
  std::vector<Row> rows(const QuickNotesStore& store, double at);
  std::optional<platform::Uuid> effectiveSelection(const QuickNotesStore& store) const;
  bool isPendingSelected() const;
  std::optional<QuickNotesStore::Note> selectedNote(const QuickNotesStore& store) const;
  void reconcile(const QuickNotesStore& store);
  platform::Uuid startNewNote();
  void select(const platform::Uuid& id);
  bool open(bool latest, const QuickNotesStore& store);
  void setText(const std::string& text, QuickNotesStore& store);
  void remove(const platform::Uuid& id, QuickNotesStore& store);
  void setFilter(const std::string& value, const QuickNotesStore& store);
  void setCategory(const std::string& name, QuickNotesStore& store);
  void removeCategory(const std::string& name, QuickNotesStore& store);
  std::size_t cachedRows() const { return cache_.size(); }

 private:
  struct CachedRow {
    std::string text;
    double updatedAt = 0, today = 0;  // today: the calendar's day number
    Row row;
  };
  std::map<platform::Uuid, CachedRow> cache_;
};

}  // namespace halvo
