/*
 * Works out what the notes list and the editor show from the store's notes and three published
 * values, the selection, the filter and the pending note, and passes edits on to the store. The
 * stored selection may name a note the filter hides, so readers go through effectiveSelection, and
 * reconcile writes its answer back. A pending note carries its final id from the start, so the
 * selection still holds when setText hands it to the store.
 */
#include "features/notes/NotesDesk.hpp"

#include <algorithm>

#include "features/notes/NoteParts.hpp"
#include "platform/UnicodeText.hpp"

namespace halvo {

using Note = QuickNotesStore::Note;

std::vector<Note> NotesDesk::visibleNotes(const QuickNotesStore& store) const {
  std::vector<Note> out;
  for (const auto& n : store.notes.get())
    if (filter.get() == all || n.category == filter.get()) out.push_back(n);
  return out;
}

std::vector<NotesDesk::Row> NotesDesk::rows(const QuickNotesStore& store, double at) {
  // The calendar's day number of `at`: rows are built again when the day turns.
  const double today = DueParser::calendarDaysBetween(at, 0, calendar);
  std::vector<Row> out;
  for (const auto& n : visibleNotes(store)) {
    // The text is compared last, so two long texts are read only when the stamp and the day
    // already agree.
    if (const auto it = cache_.find(n.id);
        it != cache_.end() && it->second.updatedAt == n.updatedAt && it->second.today == today && it->second.text == n.text) {
      out.push_back(it->second.row);
      continue;
    }
    const auto preview = NoteParts::previewLines(n.text, 1);
    Row row{n.id, NoteParts::displayTitle(n.text), dayLabel(n.updatedAt, at, calendar, locale),
            preview.empty() ? noMoreText : preview.front(), false};
    cache_[n.id] = CachedRow{n.text, n.updatedAt, today, row};
    out.push_back(std::move(row));
  }
  // More cached rows than stored notes means some note is gone: with 5 cached and 4 stored, at
  // least one entry is stale. The count covers all stored notes, so rows the filter hides stay
  // cached.
  const auto& stored = store.notes.peek();
  if (stored.size() < cache_.size())
    std::erase_if(cache_, [&](const auto& entry) {
      return std::ranges::none_of(stored, [&](const Note& n) { return n.id == entry.first; });
    });
  if (const auto& p = pending.get())
    out.insert(out.begin(), Row{p->id, "New note", dayLabel(at, at, calendar, locale), noMoreText, true});
  return out;
}

bool NotesDesk::isPendingSelected() const {
  return pending.get() && selectedID.get() && pending.get()->id == *selectedID.get();
}

// The first match wins: the pending note, the selected note if the filter shows it, the first
// visible note, then nothing.
std::optional<platform::Uuid> NotesDesk::effectiveSelection(const QuickNotesStore& store) const {
  if (isPendingSelected()) return selectedID.get();
  const auto visible = visibleNotes(store);
  if (const auto& s = selectedID.get())
    if (std::ranges::any_of(visible, [&](const Note& n) { return n.id == *s; })) return s;
  if (visible.empty()) return std::nullopt;
  return visible.front().id;
}

std::optional<Note> NotesDesk::selectedNote(const QuickNotesStore& store) const {
  const auto e = effectiveSelection(store);
  if (!e || (pending.get() && pending.get()->id == *e)) return std::nullopt;
  for (const auto& n : store.notes.get())
    if (n.id == *e) return n;
  return std::nullopt;
}

void NotesDesk::reconcile(const QuickNotesStore& store) {
  // The filter falls back before the selection is worked out, because effectiveSelection reads it.
  if (filter.peek() != all) {
    const auto categories = store.categories();
    if (std::ranges::find(categories, filter.peek()) == categories.end()) filter.set(all);
  }
  selectedID.set(effectiveSelection(store));
}

platform::Uuid NotesDesk::startNewNote() {
  // A second call keeps the note already pending, with its id. The category follows the filter, so
  // the note belongs to the list it was started from.
  if (!pending.peek()) pending.set(PendingNote{platform::Uuid::random(), filter.peek() == all ? "General" : filter.peek()});
  selectedID.set(pending.peek()->id);
  return pending.peek()->id;
}

void NotesDesk::select(const platform::Uuid& id) {
  if (pending.peek() && pending.peek()->id != id) pending.set(std::nullopt);
  selectedID.set(id);
}

bool NotesDesk::open(bool latest, const QuickNotesStore& store) {
  const auto visible = visibleNotes(store);
  if (latest && !visible.empty()) {
    const Note* best = &visible.front();
    for (const auto& n : visible)
      if (n.updatedAt > best->updatedAt) best = &n;
    select(best->id);
    return true;
  }
  startNewNote();
  return false;
}

void NotesDesk::setText(const std::string& text, QuickNotesStore& store) {
  const auto selected = selectedID.peek();
  if (!selected) return;
  if (pending.peek() && pending.peek()->id == *selected) {
    // Empty text leaves the note pending, so nothing is stored until something is typed. A note
    // already in the store may be emptied.
    if (text.empty()) return;
    const auto p = *pending.peek();
    store.add(text, p.category, p.id);
    pending.set(std::nullopt);
    return;
  }
  store.updateText(*selected, text);
}

void NotesDesk::remove(const platform::Uuid& id, QuickNotesStore& store) {
  const auto before = rows(store, now());
  std::optional<std::size_t> idx;
  for (std::size_t i = 0; i < before.size(); ++i)
    if (before[i].id == id) idx = i;
  if (pending.peek() && pending.peek()->id == id)
    pending.set(std::nullopt);
  else
    store.remove(id);
  // The selection moves only if the removed note held it, and then to the row now at the same
  // place. With rows A, B, C, removing B (1) selects C, and removing C (2) is clamped to 1, which
  // is B.
  if (selectedID.peek() != id) return;
  const auto after = rows(store, now());
  if (after.empty())
    selectedID.set(std::nullopt);
  else if (!idx)
    selectedID.set(after.front().id);
  else
    selectedID.set(after[std::min(*idx, after.size() - 1)].id);
}

void NotesDesk::setFilter(const std::string& value, const QuickNotesStore& store) {
  filter.set(value);
  if (pending.peek() && value != all && pending.peek()->category != value) pending.set(std::nullopt);
  reconcile(store);
}

void NotesDesk::setCategory(const std::string& name, QuickNotesStore& store) {
  const std::string trimmed(platform::trimmed(name));
  if (trimmed.empty() || !selectedID.peek()) return;
  if (pending.peek() && pending.peek()->id == *selectedID.peek())
    pending.set(PendingNote{pending.peek()->id, trimmed});
  else
    store.setCategory(*selectedID.peek(), trimmed);
  // A note moved out of the shown category would vanish from the list: with the filter on "Work"
  // and the note moved to "Home", the filter opens to all.
  if (filter.peek() != all && filter.peek() != trimmed) filter.set(all);
}

void NotesDesk::removeCategory(const std::string& name, QuickNotesStore& store) {
  if (name == all || name == "General") return;
  store.removeCategory(name);
  if (pending.peek() && pending.peek()->category == name) pending.set(std::nullopt);
  filter.set(all);
  reconcile(store);
}

}  // namespace halvo
