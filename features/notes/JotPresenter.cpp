/*
 * Takes the quick note panel through writing, saved and closing, and files its draft as a note or
 * as to-dos. submit hands the trimmed draft to fileNote or fileTodo. What was saved leaves an undo
 * action and a receipt that folds after a delay, while a batch with no to-do saved keeps the words
 * in the field beside a refusal and its button. Delayed work is held as its cancel function in
 * foldWork_ and teardownWork_; present runs both, so an old timer can't close a panel that was
 * just opened again.
 */
#include "features/notes/JotPresenter.hpp"

#include <algorithm>
#include <cctype>
#include <utility>

#include "features/notes/JotModeStore.hpp"
#include "features/notes/ListContinuation.hpp"
#include "features/notes/NoteParts.hpp"
#include "features/notes/QuickNotesStore.hpp"
#include "features/notes/RemindersStore.hpp"
#include "platform/Log.hpp"
#include "platform/UnicodeText.hpp"

namespace halvo {

namespace {


std::string quoted(const std::string& name) {
  std::string out = "\u201C";
  out += name;
  out += "\u201D";
  return out;
}

// These are cancel functions. The member is emptied before the call, so a cancel runs at most
// once, even if it leads back here.
void runAndClear(std::function<void()>& work) {
  if (auto w = std::exchange(work, nullptr)) w();
}

}  // namespace

// The timers capture weak() and lock it when they fire, so the presenter has to be owned by a
// shared_ptr.
std::shared_ptr<JotPresenter> JotPresenter::make(Services services) {
  return std::shared_ptr<JotPresenter>(new JotPresenter(std::move(services)));
}

JotPresenter::JotPresenter(Services services) : services_(std::move(services)) {
  todoAccess = [this] {
    return services_.reminders ? liveTodoAccess(*services_.reminders) : TodoAccess{};
  };
}

// Pending timers are cancelled before the surface is shut down.
JotPresenter::~JotPresenter() {
  runAndClear(foldWork_);
  runAndClear(teardownWork_);
  if (surface_) surface_->shutDown();
}

void JotPresenter::log(const std::string& line) const {
  if (services_.log)
    services_.log(line);
  else
    platform::Log::line(line);
}

JotPresenter::TodoAccess JotPresenter::liveTodoAccess(const RemindersStore& store) {
  TodoAccess out;
  // The desktop's answer at this moment: the store publishes its own only when it next
  // looks, and a grant or a refusal made elsewhere counts at once.
  if (const auto now = store.authorization()) {
    using A = platform::CalendarAuthorization;
    // The numbers are what fileTodo and hotKey test: 3 is full access and 0 never asked.
    // Write-only is 4 and does not count as access.
    switch (*now) {
      case A::notDetermined: out.status = 0; break;
      case A::restricted: out.status = 1; break;
      case A::denied: out.status = 2; break;
      case A::fullAccess: out.status = 3; break;
      case A::writeOnly: out.status = 4; break;
    }
  } else {
    // A stated store stands for the desktop: its published access is the answer.
    switch (store.access.peek()) {
      case RemindersStore::Access::unknown: out.status = 0; break;
      case RemindersStore::Access::granted: out.status = 3; break;
      case RemindersStore::Access::denied: out.status = 2; break;
    }
  }
  // The list name is asked for only with full access, so hasDefaultList is false for every other
  // status.
  out.hasDefaultList = out.status == 3 && store.defaultListName().has_value();
  return out;
}

// ---- opening and closing

void JotPresenter::present(Destination to) {
  // A panel that is still closing is taken over: with the teardown cancelled, its surface is still
  // there for showPanel to reuse. The draft is not cleared, so words kept by dismiss(true) come
  // back.
  runAndClear(foldWork_);
  runAndClear(teardownWork_);
  switchDestination(to);
  receipt.set(std::nullopt);
  undoAction_ = nullptr;
  failure.set(std::nullopt);
  refusal.set(std::nullopt);
  // switchDestination returns early when the destination stays the same, so the list name is read
  // again here.
  if (to == Destination::todo && services_.reminders) defaultListName.set(services_.reminders->defaultListName());
  stage.set(Stage::writing);
  isPresenting.set(true);
  showPanel();
  if (surface_) surface_->show(Stage::writing, receipt.peek());
}

void JotPresenter::showPanel() {
  if (surface_) {
    surface_->bringToFront();
    return;
  }
  if (services_.makeSurface) surface_ = services_.makeSurface(*this);
  // Without a display the stage still says writing. dismiss copes with that by tearing down at
  // once instead of waiting for a closing animation.
  if (!surface_) {
    log("Halvo Notes: the quick note found no display to open on (no screens)");
    return;
  }
  surface_->bringToFront();
}

// Each destination has its own draft. With "milk" typed under notes, a switch to to-dos parks
// "milk" and shows the to-do draft, or an empty field the first time; switching back restores
// "milk".
void JotPresenter::switchDestination(Destination to) {
  if (destination.peek() == to) return;
  parkedDrafts_[destination.peek()] = draft.peek();
  const auto parked = parkedDrafts_.find(to);
  draft.set(parked == parkedDrafts_.end() ? std::string() : parked->second);
  destination.set(to);
  failure.set(std::nullopt);
  refusal.set(std::nullopt);
  if (to == Destination::todo && services_.reminders) defaultListName.set(services_.reminders->defaultListName());
}

// Only the writing stage counts. Submitting "call the bank" records it and then empties the draft;
// the later fold calls dismiss in the saved stage, which must not replace the record with an empty
// string.
void JotPresenter::rememberLeavingWords() {
  if (stage.peek() == Stage::writing) leavingWords.set(draft.peek());
}

void JotPresenter::dismiss(bool keepDraft) {
  // Has to come before the draft is cleared below.
  rememberLeavingWords();
  runAndClear(foldWork_);
  if (surface_) surface_->stopListening();
  isPresenting.set(false);
  if (!keepDraft) draft.set(std::string());
  undoAction_ = nullptr;
  failure.set(std::nullopt);
  refusal.set(std::nullopt);
  // A panel that is gone or already closing gets no second teardown timer.
  if (!stage.peek() || *stage.peek() == Stage::closing) return;
  // The stage changes before the key is given back, so a windowDidResignKey that follows finds
  // closing and does not dismiss again.
  stage.set(Stage::closing);
  if (!surface_) {
    teardown();
    return;
  }
  surface_->show(Stage::closing, receipt.peek());
  surface_->giveKeyBack();
  if (services_.schedule)
    teardownWork_ = services_.schedule(teardownSeconds, [weak = weak()] {
      if (auto self = weak.lock()) self->teardown();
    });
}

void JotPresenter::teardown() {
  // Does nothing unless the panel is still closing, so a call that comes after present has
  // reopened it leaves the surface alone.
  if (stage.peek() != Stage::closing) return;
  runAndClear(teardownWork_);
  // surface_ is emptied before the shutdown, so a key event arriving meanwhile is turned away by
  // handleKeyDown.
  if (auto gone = std::move(surface_)) gone->shutDown();
  stage.set(std::nullopt);
  receipt.set(std::nullopt);
}

// ---- filing

void JotPresenter::submit() {
  rememberLeavingWords();
  const auto text = std::string(platform::trimmed(draft.peek()));
  // Submitting blank text closes the panel and clears the field.
  if (text.empty()) return dismiss(false);
  if (destination.peek() == Destination::todo)
    fileTodo(text);
  else
    fileNote(text);
}

// Files to-dos whatever the destination is, and leaves the destination as it was.
void JotPresenter::submitAsTodo() {
  rememberLeavingWords();
  const auto text = std::string(platform::trimmed(draft.peek()));
  if (text.empty()) return dismiss(false);
  fileTodo(text);
}

void JotPresenter::fileNote(const std::string& text) {
  auto store = services_.notes;
  if (!store) return;
  std::string message;
  bool filed = false;
  if (appendsToLatestNote()) {
    if (const auto latest = store->latestNote()) {
      // Read before the append, so the receipt names the note by the title it had until then.
      const auto label = appendTargetLabel().value_or(std::string());
      if (auto appended = store->append(text, latest->id)) {
        undoAction_ = [store, appended = *appended] {
          return store->undoAppend(appended) ? std::string("Undone") : std::string("The note changed, kept it");
        };
        message = "Added to " + quoted(label);
        filed = true;
      }
    }
  }
  // Also reached in append mode, when there is no latest note or the append returned nothing: the
  // words then become a new note instead of being lost.
  if (!filed) {
    const auto note = store->add(text, "General");
    // The undo carries the filed text, because the note is removed only if it still matches.
    // Otherwise the receipt says it was kept.
    undoAction_ = [store, id = note.id, text] {
      return store->removeIfUnchanged(id, text) ? std::string("Undone") : std::string("The note changed, kept it");
    };
    message = "Saved to Notes";
  }
  showReceipt({message, true, Glyph::note}, false);
  draft.set(std::string());
}

// One title per line, without its list marker. Blank lines and markers with nothing after them are
// dropped, so "milk\n\n eggs " gives "milk" and "eggs", and the result can be empty.
std::vector<std::string> JotPresenter::todoLines(const std::string& text) {
  std::vector<std::string> titles;
  std::string_view rest = text;
  while (true) {
    const auto cut = rest.find('\n');
    const std::string piece(platform::trimmedOfSpaces(rest.substr(0, cut)));
    if (!piece.empty()) {
      if (const auto marker = ListContinuation::marker(piece)) {
        const std::string content(platform::trimmedOfSpaces(marker->content));
        if (!content.empty()) titles.push_back(content);
      } else {
        titles.push_back(piece);
      }
    }
    // Tested after the piece is handled, because the last line has no newline behind it.
    if (cut == std::string_view::npos) break;
    rest.remove_prefix(cut + 1);
  }
  return titles;
}

std::optional<std::string> JotPresenter::listNameForReceipt() const {
  if (!services_.reminders) return std::nullopt;
  return services_.reminders->defaultListName();
}

void JotPresenter::fileTodo(const std::string& text) {
  auto store = services_.reminders;
  const auto lines = todoLines(text);
  RemindersStore::BatchResult result;
  if (store)
    result = store->addAll(lines);
  else
    result.unsaved = lines;
  // One saved line is enough for a receipt. With two saved and one refused it reads "Added 2, 1
  // refused", and undo covers the two.
  if (!result.saved.empty()) {
    const auto list = listNameForReceipt().value_or("Reminders");
    undoAction_ = [store, saved = result.saved] { return store->undoQuickAdd(saved); };
    std::string message;
    if (!result.unsaved.empty())
      message = "Added " + std::to_string(result.saved.size()) + ", " + std::to_string(result.unsaved.size()) +
                " refused";
    else if (result.saved.size() == 1)
      message = "Added to " + quoted(list);
    else
      message = "Added " + std::to_string(result.saved.size()) + " to " + quoted(list);
    // The refused lines go back into the field, one per line, and the receipt is told to keep the
    // draft so that its fold doesn't erase them.
    std::string kept;
    for (const auto& line : result.unsaved) {
      if (!kept.empty()) kept += '\n';
      kept += line;
    }
    draft.set(kept);
    showReceipt({message, true, Glyph::list}, !result.unsaved.empty());
    return;
  }
  // Nothing was saved and the draft is untouched. The access at this moment only picks the
  // explanation: restricted, denied and write-only all end in the last branch.
  const auto access = todoAccess ? todoAccess() : TodoAccess{};
  TodoRefusal why;
  std::string reason, sentence;
  if (access.status == 3 && access.hasDefaultList) {
    why = TodoRefusal::notSaved;
    reason = "EventKit refused the save";
    sentence = "Reminders didn't take the to-do. Your words are still here.";
  } else if (access.status == 3) {
    why = TodoRefusal::noDefaultList;
    reason = "Reminders has no default list";
    sentence = "Reminders has no default list. Your words are still here.";
  } else if (access.status == 0) {
    why = TodoRefusal::notAsked;
    reason = "Reminders access was never asked";
    sentence = "Halvo needs access to Reminders to file this. Your words are still here.";
  } else {
    why = TodoRefusal::denied;
    reason = "Reminders access is denied";
    sentence = "Halvo can't reach your Reminders. Your words are still here.";
  }
  // Text made only of empty list markers yields no lines, yet it is still in the field, so the log
  // counts at least one.
  const auto keptCount = std::max<std::size_t>(1, result.unsaved.size());
  SurfaceFailure f{"Notes", "the quick to-do was not filed",
                   reason + "; " + std::to_string(keptCount) + " to-do(s) kept in the field", sentence};
  log(f.logLine());
  refusal.set(why);
  failure.set(std::move(f));
}

// ---- receipts, undo and the mode

void JotPresenter::showReceipt(Receipt shown, bool keepDraft) {
  failure.set(std::nullopt);
  refusal.set(std::nullopt);
  receipt.set(shown);
  stage.set(Stage::saved);
  if (surface_) surface_->show(Stage::saved, shown);
  scheduleFold(keepDraft, receiptFoldSeconds);
}

// Each call replaces the pending fold, so an undo starts its own full delay. Without a scheduler
// the receipt stays until something else dismisses it.
void JotPresenter::scheduleFold(bool keepDraft, double after) {
  runAndClear(foldWork_);
  if (!services_.schedule) return;
  // The cancel function of the fold that is replaced runs above; this one is kept.
  auto cancel = services_.schedule(after, [weak = weak(), keepDraft] {
    if (auto self = weak.lock()) {
      // This timer has already fired. Clearing its cancel function first keeps dismiss from
      // running it.
      self->foldWork_ = nullptr;
      self->dismiss(keepDraft);
    }
  });
  foldWork_ = std::move(cancel);
}

void JotPresenter::undo() {
  if (stage.peek() != Stage::saved || !undoAction_) return;
  // Taken out before it runs, so a second undo finds nothing to do.
  const auto action = std::exchange(undoAction_, nullptr);
  const auto said = action();
  const Glyph glyph = receipt.peek() ? receipt.peek()->glyph : Glyph::note;
  Receipt after{said, false, glyph};
  receipt.set(after);
  if (surface_) surface_->show(Stage::saved, after);
  // After a partly refused batch the draft holds the refused lines, and undoing the saved ones
  // must not throw those away.
  scheduleFold(!draft.peek().empty(), undoFoldSeconds);
}

bool JotPresenter::canToggleMode() const {
  // Read as observed: the views that ask redraw when a note arrives.
  return services_.notes && !services_.notes->notes.get().empty() && services_.mode;
}

// Flips the mode through the mode store, which also writes it to the defaults.
void JotPresenter::toggleMode() {
  if (!canToggleMode()) return;
  const auto now = services_.mode->mode.peek();
  services_.mode->setMode(now == JotModeStore::Mode::newNote ? JotModeStore::Mode::append
                                                             : JotModeStore::Mode::newNote);
}

// Append mode counts only while there is a note to append to. With no notes the stored choice
// stays as it is, but filing makes a new note.
bool JotPresenter::appendsToLatestNote() const {
  return canToggleMode() && services_.mode->mode.get() == JotModeStore::Mode::append;
}

std::optional<std::string> JotPresenter::appendTargetLabel() const {
  if (!appendsToLatestNote()) return std::nullopt;
  const auto latest = services_.notes->latestNote();
  if (!latest) return std::nullopt;
  const auto title = NoteParts::displayTitle(latest->text);
  // Characters as the reader sees them: a flag or an accented letter counts one and is never split.
  if (platform::characterCount(title) < appendLabelCut) return title;
  // The ellipsis takes the last of the appendLabelCut places, and trimming first keeps a space
  // from standing in front of it.
  std::string shortened(platform::trimmedOfSpaces(platform::firstCharacters(title, appendLabelCut - 1)));
  shortened += "…";
  return shortened;
}

// ---- the refusal's button

std::string JotPresenter::refusalActionTitle() const {
  // No refusal reads as denied, the same fallback as in performRefusalAction, so the title and the
  // action agree.
  switch (refusal.peek().value_or(TodoRefusal::denied)) {
    case TodoRefusal::notAsked: return "Allow access";
    case TodoRefusal::denied: return "Open Privacy Settings";
    case TodoRefusal::noDefaultList: return "Open Reminders";
    case TodoRefusal::notSaved: return "Try again";
  }
  return "Open Privacy Settings";
}

// Replaces only the sentence. The refusal stays, so its button can be pressed again.
void JotPresenter::sayOnSurface(const std::string& sentence) {
  auto f = failure.peek();
  if (!f) return;
  f->sentence = sentence;
  failure.set(std::move(f));
}

void JotPresenter::performRefusalAction() {
  switch (refusal.peek().value_or(TodoRefusal::denied)) {
    case TodoRefusal::notAsked:
      if (services_.reminders) services_.reminders->requestAccess();
      refusal.set(std::nullopt);
      failure.set(std::nullopt);
      return;
    case TodoRefusal::denied:
      log("Halvo reminders: this desktop has no privacy settings for task lists; the task program decides who reads them");
      sayOnSurface("Nothing opened: this computer has no privacy settings for task lists. Your words are still here.");
      return;
    case TodoRefusal::noDefaultList:
      if (services_.openReminders && services_.openReminders()) return;
      if (!services_.openReminders) log("Halvo reminders: no task program is installed to make a list in");
      sayOnSurface("Nothing opened: no task program or file manager is on this computer. Your words are still here.");
      return;
    case TodoRefusal::notSaved: {
      // Cleared first, because fileTodo sets both again if the save fails once more. The draft is
      // read anew, so edits made since the refusal count.
      refusal.set(std::nullopt);
      failure.set(std::nullopt);
      const auto text = std::string(platform::trimmed(draft.peek()));
      if (!text.empty()) fileTodo(text);
      return;
    }
  }
}

// ---- keys and hot keys

bool JotPresenter::handleKeyDown(const platform::KeyEvent& event, bool composing) {
  if (!surface_ || composing) return false;
  constexpr std::uint16_t kEscape = 53, kTab = 48;
  namespace M = platform::ModifierFlag;
  if (event.keyCode == kEscape) {
    dismiss(false);
    return true;
  }
  // Tab toggles only where the mode matters: under notes, with at least one note, and not over a
  // receipt. Elsewhere it is passed on.
  if (event.keyCode == kTab && (event.modifiers & (M::control | M::option | M::command)) == 0 &&
      destination.peek() == Destination::notes && stage.peek() != Stage::saved && services_.notes &&
      !services_.notes->notes.peek().empty()) {
    toggleMode();
    return true;
  }
  if (stage.peek() != Stage::saved || !receipt.peek() || !receipt.peek()->undoable) return false;
  // Command has to be the only modifier within the mask, so Command-Z together with Control is not
  // an undo.
  if ((event.modifiers & M::deviceIndependentMask) != M::command)
    return false;
  std::string key = event.charactersIgnoringModifiers;
  key = platform::asciiLowered(key);
  if (key != "z") return false;
  undo();
  return true;
}

// Losing the key window keeps the draft, unlike Escape, so the words are there at the next
// opening.
void JotPresenter::windowDidResignKey() {
  if (stage.peek() == Stage::writing || stage.peek() == Stage::saved) dismiss(true);
}

void JotPresenter::hotKey(Destination pressed, const HotKeyRoutes& routes) {
  // An open panel answers first: its own key closes it and clears the draft, the other key
  // switches over and parks the draft.
  if (isPresenting.peek()) {
    if (destination.peek() == pressed)
      dismiss(false);
    else
      present(pressed);
    return;
  }
  // Without full access the to-do key goes to the notch under the pointer, where the access
  // is asked for, also while another notch is open.
  if (pressed == Destination::todo && todoAccess && todoAccess().status != 3 && routes.openTodoPage) {
    routes.openTodoPage();
    return;
  }
  // An open notch that takes the request gets a focus request for its field, and the panel stays
  // closed.
  if (routes.openOnOpenNotch && routes.openOnOpenNotch(pressed)) {
    if (pressed == Destination::notes && services_.mode) services_.mode->requestModuleFocus();
    if (pressed == Destination::todo && services_.todoFocus) services_.todoFocus->request();
    return;
  }
  present(pressed);
}

bool JotPresenter::reducesMotion(bool system) const {
  return system || (services_.reducedMotionSetting && services_.reducedMotionSetting());
}

}  // namespace halvo
