// The notes segment's state and filing rules; every write goes through the notes store.
#include <algorithm>

#include "features/jot/NotesSegment.hpp"
#include "features/notes/ListContinuation.hpp"
#include "platform/UnicodeText.hpp"

namespace halvo {

namespace {

std::string quoted(const std::string& inner) { return "\u201C" + inner + "\u201D"; }

}  // namespace

std::shared_ptr<NotesSegmentModel> NotesSegmentModel::make(Services services) {
  // The constructor is private, so std::make_shared could not reach it. The object must be owned
  // by a shared_ptr for weak_from_this, used by the timers below, to give a pointer that locks.
  return std::shared_ptr<NotesSegmentModel>(new NotesSegmentModel(std::move(services)));
}

std::vector<NotesSegmentModel::Note> NotesSegmentModel::visibleNotes() const {
  const auto& notes = s_.store->notes.get();
  const std::string& f = filter.get();
  if (f == all) return notes;
  std::vector<Note> out;
  for (const auto& n : notes)
    if (n.category == f) out.push_back(n);
  return out;
}

std::optional<NotesSegmentModel::Note> NotesSegmentModel::appendTarget() const {
  const std::string& f = filter.get();
  if (f == all) return s_.store->latestNote();
  std::optional<Note> best;
  // The strict comparison keeps the earlier note in store order when two have the same updatedAt.
  // A category without notes gives none.
  for (const auto& n : s_.store->notes.get())
    if (n.category == f && (!best || n.updatedAt > best->updatedAt)) best = n;
  return best;
}

bool NotesSegmentModel::isAppending() const {
  // Append mode alone is not enough: with no note to append to, the composer acts as for a new
  // note.
  return s_.jotStore && s_.jotStore->mode.get() == JotModeStore::Mode::append && appendTarget().has_value();
}

std::string NotesSegmentModel::appendChipLabel() const {
  const auto target = appendTarget();
  if (!target) return "Append";
  return "Append \u00B7 " + quoted(target->title(chipTitleLimit));
}

std::string NotesSegmentModel::newNoteCategory() const {
  // A typed category wins over the filter, and the filter over "General". With filter "Work",
  // typing " Home " files under "Home", and typing only blanks files under "Work".
  const std::string typed(platform::trimmed(s_.store->jot->draft.get().category));
  if (!typed.empty()) return typed;
  if (filter.get() != all) return filter.get();
  return general;
}

void NotesSegmentModel::commit() {
  auto& draft = s_.store->jot->draft;
  const std::string text(platform::trimmed(draft.peek().text));
  if (text.empty()) return;
  // Stays false when there is no append target or the store's append gives nothing back. The text
  // then becomes a new note and is not lost with the draft reset below.
  bool filed = false;
  if (isAppending()) {
    if (const auto target = appendTarget()) {
      if (const auto appended = s_.store->append(text, target->id)) {
        showReceipt("Added to " + quoted(target->title(helpTitleLimit)) + " as " +
                    lineRangeLabel(appended->lineRange.first, appended->lineRange.second));
        filed = true;
      }
    }
  }
  if (!filed) {
    const std::string category = newNoteCategory();
    s_.store->add(text, category);
    // A receipt is due only when the current filter would hide the new card: filter "Work" with
    // category "Home" shows one, while "All" or "Work" itself shows none.
    if (filter.peek() != all && category != filter.peek()) showReceipt("New note \u00B7 " + category);
  }
  draft.set(NoteDraft{});
}

void NotesSegmentModel::showReceipt(const std::string& message) {
  // Without the cancel, a receipt shown 0.5 s after another would be cleared by the older timer
  // after 0.4 s and not get its full 0.9 s.
  receiptClearWork_.cancel();
  jotFocused.set(false);
  receipt.set(message);
  if (!s_.after) return;
  std::weak_ptr<NotesSegmentModel> weak = weak_from_this();
  receiptClearWork_ = s_.after(receiptSeconds, [weak] {
    auto self = weak.lock();
    if (!self) return;
    self->receipt.set(std::nullopt);
    self->jotFocused.set(true);
  });
}

void NotesSegmentModel::focusJot() {
  expanded.set(std::nullopt);
  // A receipt timer left running would later set the focus a second time.
  receiptClearWork_.cancel();
  receipt.set(std::nullopt);
  if (!s_.after) return;
  std::weak_ptr<NotesSegmentModel> weak = weak_from_this();
  (void)s_.after(0, [weak] {
    if (auto self = weak.lock()) self->jotFocused.set(true);
  });
}

void NotesSegmentModel::setMode(JotModeStore::Mode mode) {
  if (s_.jotStore) s_.jotStore->setMode(mode);
}

void NotesSegmentModel::chooseFilter(const std::string& category) { filter.set(category); }

void NotesSegmentModel::deleteCategory(const std::string& category) {
  s_.store->removeCategory(category);
  // The removed category may be the one filtered by, which would leave the segment on a filter
  // with no chip and no notes.
  notesChanged();
}

void NotesSegmentModel::notesChanged() {
  if (filter.peek() == all) return;
  const auto categories = s_.store->categories();
  if (std::ranges::find(categories, filter.peek()) == categories.end()) filter.set(all);
}

void NotesSegmentModel::expand(const platform::Uuid& id) { expanded.set(id); }

void NotesSegmentModel::collapse() { expanded.set(std::nullopt); }

void NotesSegmentModel::copy(const Note& note) {
  // No check when the pasteboard refused the text: a check there would claim a copy that
  // never happened.
  if (!s_.copy || !s_.copy(note.text)) return;
  jot::animated([&] { copied.modify([&](auto& ids) { ids.insert(note.id); }); });
  if (!s_.after) return;
  std::weak_ptr<NotesSegmentModel> weak = weak_from_this();
  // Each copy's own reset; an earlier one is not cancelled by a later copy.
  (void)s_.after(copiedSeconds, [weak, id = note.id] {
    auto self = weak.lock();
    // An earlier copy's reset may already have removed the id, and then there is nothing to
    // animate.
    if (self && self->copied.peek().contains(id)) jot::animated([&] { self->copied.modify([&](auto& ids) { ids.erase(id); }); });
  });
}

void NotesSegmentModel::tick(const platform::Uuid& id, int line) {
  for (const auto& n : s_.store->notes.peek())
    if (n.id == id) {
      const std::string next = NotePreview::toggleCheckbox(n.text, line);
      s_.store->updateText(id, next);
      // Leaving at once matters: the update may change the very list this loop walks.
      return;
    }
}

void NotesSegmentModel::appear() { answerFocus(); }

void NotesSegmentModel::focusRequested() { answerFocus(); }

void NotesSegmentModel::answerFocus() {
  // Appearing and a later request share this path. Nothing happens without a jot store or when it
  // answers that no focus is waiting.
  if (s_.jotStore && s_.jotStore->takeModuleFocus()) focusJot();
}

}  // namespace halvo
