#pragma once
// The quick capture behind the jot panel under the notch: the words typed there become a
// quick note (new, or appended to the latest one as the jot mode says) or one to-do per
// line, a receipt with an undo shows on the island, and the panel folds away by itself.
// The panel and its island are the jot views' side (`Surface`); this is their model.
// Main thread only; scheduled work holds the presenter weakly.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/Glyph.hpp"
#include "kit/views/SurfaceState.hpp"
#include "platform/Input.hpp"
#include "platform/Observation.hpp"

namespace halvo {

class QuickNotesStore;
class RemindersStore;
class JotModeStore;
class TodoJotFocus;

class JotPresenter : public platform::Observable, public std::enable_shared_from_this<JotPresenter> {
 public:
  enum class Stage { writing, saved, closing };
  enum class Destination { notes, todo };
  enum class TodoRefusal { notAsked, denied, noDefaultList, notSaved };
  // `status` as the desktop's task access reads: 0 never asked, 2 denied, 3 full.
  struct TodoAccess {
    int status = 0;
    bool hasDefaultList = false;
    bool operator==(const TodoAccess&) const = default;
  };
  struct Receipt {
    std::string message;
    bool undoable = false;
    Glyph glyph = Glyph::note;
    bool operator==(const Receipt&) const = default;
  };

  // The panel and its island as the presenter drives them.
  class Surface {
   public:
    virtual ~Surface() = default;
    // Takes the keyboard, comes to the front and listens for its keys.
    virtual void bringToFront() = 0;
    virtual void show(Stage stage, const std::optional<Receipt>& receipt) = 0;
    // Gives the keyboard back to whoever had it; the panel stays up for the fold.
    virtual void giveKeyBack() = 0;
    virtual void stopListening() = 0;
    // The island stops for good and the panel goes.
    virtual void shutDown() = 0;
  };

  // Runs `work` after `seconds`; the answer cancels it.
  using Schedule = std::function<std::function<void()>(double seconds, std::function<void()> work)>;
  struct Services {
    std::shared_ptr<QuickNotesStore> notes;
    std::shared_ptr<RemindersStore> reminders;
    std::shared_ptr<JotModeStore> mode;
    std::shared_ptr<TodoJotFocus> todoFocus = nullptr;
    Schedule schedule;
    // The panel on the screen under the pointer; none when there is no screen.
    std::function<std::unique_ptr<Surface>(JotPresenter&)> makeSurface = nullptr;
    std::function<void(const std::string&)> log = nullptr;
    // "notch.motion.v1" reads reduced.
    std::function<bool()> reducedMotionSetting = nullptr;
    // The desktop's task program; none: a log line says there is none.
    // Whether anything opened (a miss is logged there).
    std::function<bool()> openReminders = nullptr;
  };
  // What the hot keys reach besides the panel.
  struct HotKeyRoutes {
    // Opens the open notch's notes or to-do module; false when no notch is open.
    std::function<bool(Destination)> openOnOpenNotch;
    // Opens the notch under the pointer on its to-do page.
    std::function<void()> openTodoPage;
  };

  static constexpr double receiptFoldSeconds = 1.9;
  static constexpr double undoFoldSeconds = 0.9;
  static constexpr double teardownSeconds = 1.5;
  // Titles of at least this many characters are cut in the append receipt.
  static constexpr std::size_t appendLabelCut = 15;

  static std::shared_ptr<JotPresenter> make(Services services);
  ~JotPresenter() override;

  platform::Published<std::string> draft;
  platform::Published<std::string> leavingWords;
  platform::Published<Destination> destination{Destination::notes};
  platform::Published<bool> isPresenting{false};
  platform::Published<std::optional<Receipt>> receipt;
  platform::Published<std::optional<Stage>> stage;
  platform::Published<std::optional<SurfaceFailure>> failure;
  platform::Published<std::optional<TodoRefusal>> refusal;
  platform::Published<std::optional<std::string>> defaultListName;
  std::function<TodoAccess()> todoAccess;

  void present(Destination to);
  void dismiss(bool keepDraft);
  void teardown();
  void submit();
  void submitAsTodo();
  void fileNote(const std::string& text);
  void fileTodo(const std::string& text);
  void showReceipt(Receipt shown, bool keepDraft);
  void scheduleFold(bool keepDraft, double after);
  void undo();
  void toggleMode();
  void switchDestination(Destination to);
  void rememberLeavingWords();
  void performRefusalAction();
  // The jot and to-do hot keys: close, switch, open on the open notch, or open the panel.
  void hotKey(Destination pressed, const HotKeyRoutes& routes);

  // The panel's keys: true when swallowed. `composing`: an input method holds marked text.
  bool handleKeyDown(const platform::KeyEvent& event, bool composing = false);
  void windowDidResignKey();

  bool appendsToLatestNote() const;
  // Tab and the mode chips switch the mode only once a note exists to append to.
  bool canToggleMode() const;
  std::optional<std::string> appendTargetLabel() const;
  std::string refusalActionTitle() const;
  bool reducesMotion(bool system) const;
  bool hasSurface() const { return surface_ != nullptr; }

  // Lines of a capture as to-do titles: list markers stripped, blank lines skipped.
  static std::vector<std::string> todoLines(const std::string& text);
  // Access read from the reminders store.
  static TodoAccess liveTodoAccess(const RemindersStore& store);

 private:
  // The refusal's button did nothing here: its sentence in the failure's place says so.
  void sayOnSurface(const std::string& sentence);
  explicit JotPresenter(Services services);
  void showPanel();
  std::optional<std::string> listNameForReceipt() const;
  void log(const std::string& line) const;
  std::weak_ptr<JotPresenter> weak() { return weak_from_this(); }

  Services services_;
  std::map<Destination, std::string> parkedDrafts_;
  std::unique_ptr<Surface> surface_;
  std::function<void()> foldWork_, teardownWork_;
  std::function<std::string()> undoAction_;
};

}  // namespace halvo
