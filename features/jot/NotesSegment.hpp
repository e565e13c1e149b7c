#pragma once
// The Notes module's notes segment: the composer that files a new note in a category or
// appends to the latest note (with a receipt for 0.9 s), the category filter, the notes
// as cards with their Markdown rendered, the full editor of one note and the line naming
// the mirror folder. The notes and the draft live in the store. Main thread only.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "features/jot/JotInk.hpp"
#include "features/jot/NotePreview.hpp"
#include "features/notes/JotModeStore.hpp"
#include "features/notes/NotesMirror.hpp"
#include "features/notes/QuickNotesStore.hpp"
#include "platform/Observation.hpp"
#include "ui/View.hpp"

namespace halvo {

class NotesSegmentModel : public platform::Observable, public std::enable_shared_from_this<NotesSegmentModel> {
 public:
  using Note = QuickNotesStore::Note;
  struct Services {
    std::shared_ptr<QuickNotesStore> store;
    std::shared_ptr<JotModeStore> jotStore;
    std::function<double()> now;  // wall seconds since 1970
    jot::Schedule after;
    // The mirror folder while the mirror is on and one is stored; none: no mirror line.
    std::function<std::optional<std::filesystem::path>()> mirrorFolder;
    std::shared_ptr<NotesMirror> mirror;
    std::string home;
    // Shows the folder selected in the file manager.
    std::function<void(const std::filesystem::path&)> reveal;
    // Puts plain text on the pasteboard; answers whether it took it.
    std::function<bool(const std::string&)> copy;
  };

  static constexpr const char* all = "All";
  static constexpr const char* general = "General";
  static constexpr double receiptSeconds = 0.9;
  static constexpr double copiedSeconds = 1.2;
  static constexpr std::size_t chipTitleLimit = 14, helpTitleLimit = 28;

  static std::shared_ptr<NotesSegmentModel> make(Services services);

  platform::Published<std::string> filter{all};
  platform::Published<std::optional<platform::Uuid>> expanded;
  platform::Published<std::optional<std::string>> receipt;
  platform::Published<bool> jotFocused{false};
  // The notes whose copy check shows, each until its own copy's time is up.
  platform::Published<std::set<platform::Uuid>> copied;

  const std::shared_ptr<QuickNotesStore>& store() const { return s_.store; }
  const Services& services() const { return s_; }
  double now() const { return s_.now ? s_.now() : 0; }

  std::vector<Note> visibleNotes() const;
  std::optional<Note> appendTarget() const;
  bool isAppending() const;
  std::string appendChipLabel() const;
  std::string newNoteCategory() const;

  void commit();
  void showReceipt(const std::string& message);
  void focusJot();
  void setMode(JotModeStore::Mode mode);
  void chooseFilter(const std::string& category);
  void deleteCategory(const std::string& category);
  void notesChanged();
  void expand(const platform::Uuid& id);
  void collapse();
  void copy(const Note& note);
  // Flips the box of line `line` of the note, through the store.
  void tick(const platform::Uuid& id, int line);
  void appear();
  void focusRequested();

 private:
  explicit NotesSegmentModel(Services s) : s_(std::move(s)) {}
  void answerFocus();

  Services s_;
  platform::WorkItem receiptClearWork_;
};

struct NotesSegment {
  std::shared_ptr<NotesSegmentModel> model;
  ui::View body(ui::Ctx& ctx) const;
};

// The Notes module's body: the notes segment over the process's notes and jot-mode stores.
// Its filter, open note and receipt are the view's own: `makeModel` makes them when the
// view is first mounted, so a view of a new identity starts afresh.
struct NotesModuleView {
  std::function<std::shared_ptr<NotesSegmentModel>()> makeModel;
  ui::View body(ui::Ctx& ctx) const { return ui::View(NotesSegment{ctx.object<NotesSegmentModel>("model", makeModel)}); }
};

}  // namespace halvo
