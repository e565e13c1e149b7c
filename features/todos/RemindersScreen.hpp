#pragma once
// The to-do page of the open notch: three smart lists ("Today", "Schedule", "All"), the
// composer that files typed to-dos with their due words, ticks that stand a moment and
// then collapse out, the trash, and the foot's completed count and links. The page holds
// only passing state; every change of a to-do or list goes through the reminders store.
// Main thread only.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "features/notes/JotModeStore.hpp"
#include "features/notes/RemindersStore.hpp"
#include "features/todos/RemindersScreenRows.hpp"
#include "features/todos/TodoKit.hpp"
#include "kit/KeyRouter.hpp"
#include "platform/Observation.hpp"
#include "platform/RunLoop.hpp"
#include "ui/Controls.hpp"
#include "ui/View.hpp"

namespace halvo {

class NotchViewModel;

// The faces of the details sheet under the composer.
struct TodoDetails {
  enum class Kind { deleteList, choose, pickDue, newList };
  Kind kind = Kind::choose;
  std::string list;  // deleteList only
  static TodoDetails choose() { return {Kind::choose, {}}; }
  static TodoDetails newList() { return {Kind::newList, {}}; }
  static TodoDetails pickDue() { return {Kind::pickDue, {}}; }
  static TodoDetails deleteList(std::string name) { return {Kind::deleteList, std::move(name)}; }
  bool operator==(const TodoDetails& o) const { return kind == o.kind && (kind != Kind::deleteList || list == o.list); }
};

class RemindersScreenBody : public platform::Observable, public std::enable_shared_from_this<RemindersScreenBody> {
 public:
  using SmartList = RemindersStore::SmartList;
  using Reminder = RemindersStore::Reminder;
  using Schedule = std::function<platform::WorkItem(double seconds, std::function<void()> work)>;

  struct Services {
    std::shared_ptr<RemindersStore> store;
    std::function<double()> now;  // wall seconds since 1970
    Schedule after;               // one-shot timers on the main loop
    DueParser::Calendar calendar;
    std::string locale = "en_US";
    std::function<bool()> reduceMotion;
    // Says a failure sentence on the toasts; none: the log.
    std::function<void(const std::string&)> say;
    // The show-completed setting ("todos.showCompleted.v1", missing: off).
    std::function<bool()> showCompleted;
    std::function<void(bool)> setShowCompleted;
    // Puts the title on the pasteboard as plain text; answers whether it took it.
    std::function<bool(const std::string&)> copy;
    // The panel's page (its `pageID`) is a shown page that holds the reminders widget.
    std::function<bool(const std::optional<std::string>& pageID)> fromRemindersPage;
    // Hands a link to the desktop; answers whether something took it.
    std::function<bool(const std::string&)> openURL;
    std::shared_ptr<TodoJotFocus> jotFocus;
    // The open panel's module height (points), for the list's ceiling.
    std::function<double()> modulePanelHeight;
    // The reminders plate is flying between the page and this screen.
    std::function<bool()> plateFlying;
    // The to-do of the closed notch's "task-due" activity, when one stands there.
    std::function<std::optional<std::string>()> dueActivityTodo;
    // The mouse buttons held anywhere on the desktop (`platform::PressedButton`); none: a
    // drag ends only where the page sees its release.
    std::function<std::uint32_t()> pressedButtons;
    // The segment last chosen by hand, kept for the process: every page built later starts
    // on it. None: this page keeps its own.
    std::shared_ptr<std::optional<SmartList>> remembered;
  };

  static constexpr double tickPause = 0.72;
  static constexpr double copiedTime = 1.2;
  static constexpr double refusalTime = 2.2;
  static constexpr double revealForgetTime = 0.8;
  // Seconds between looks at the mouse button while a row is dragged: a release outside
  // the page ends the drag within this long.
  static constexpr double dragWatchInterval = 0.2;
  static constexpr double dragStartPoints = 6;  // a press moves this far before it drags the row
  static inline const std::string privacySettingsURL =
      "x-apple.systempreferences:com.apple.preference.security?Privacy_Reminders";
  static inline const std::string privacyUnopenedSentence =
      "Nothing opened: this computer has no privacy settings for Reminders.";

  static std::shared_ptr<RemindersScreenBody> make(Services services);

  // ---- the page's passing state
  platform::Published<SmartList> list{SmartList::all};
  platform::Published<std::vector<std::string>> justFiled;
  platform::Published<std::map<std::string, TickPhase>> ticked;
  platform::Published<std::vector<RemindersScreenRows::Leaving>> leaving;
  platform::Published<std::optional<double>> held;
  double laidOut = 0;
  platform::Published<std::set<std::string>> expanded;
  platform::Published<std::optional<std::string>> copied;
  platform::Published<std::optional<TodoDetails>> details;
  platform::Published<double> dueDraft{0};
  platform::Published<std::string> newListName;
  platform::Published<std::optional<TodoRefusal>> refusal;
  platform::Published<bool> showsTrash{false};
  // "Open Privacy Settings" was pressed and nothing took the link: the state says so.
  platform::Published<bool> privacyUnopened{false};
  platform::Published<bool> confirmsEmpty{false};
  platform::Published<std::optional<std::string>> dragging;
  platform::Published<bool> composing{false};
  platform::Published<bool> namingList{false};
  // Scrolls the list to a revealed to-do.
  std::shared_ptr<ui::ScrollProxy> listProxy = std::make_shared<ui::ScrollProxy>();

  const std::shared_ptr<RemindersStore>& store() const { return s_.store; }
  const Services& services() const { return s_; }
  double now() const { return s_.now ? s_.now() : 0; }
  bool reduceMotion() const { return s_.reduceMotion && s_.reduceMotion(); }
  bool showCompleted() const {
    (void)settingsRead.get();
    return s_.showCompleted && s_.showCompleted();
  }
  // Moves when the page writes the show-completed setting, so its readers redraw.
  platform::Published<int> settingsRead{0};
  // Seconds the leaving rows take to collapse.
  double leaveTime() const;

  std::vector<RemindersScreenRows::Item> rows() const;
  std::set<std::string> leavingIDs() const;
  int segmentCount() const;
  // Completed to-dos the foot counts (a row still standing ticked is not yet among them).
  int completedCount() const;
  std::optional<std::string> dueChip() const;
  // The reminders plate flies between the stage and this page (the notch's flights, else
  // the given seam): the page then draws no leave plate of its own.
  bool plateFlying() const;
  std::string listChipName() const;
  std::optional<PaletteColor> listChipColour() const;
  std::optional<std::string> defaultListName() const;

  // ---- actions
  void choose(SmartList l);  // a pill or "Show all": remembered
  void tick(const Reminder& r, bool wasDone);
  void toggleExpanded(const Reminder& r);
  void copy(const Reminder& r);
  void remove(const Reminder& r);
  void moveToTop(const Reminder& r);
  void deleteAll(const std::string& listName);
  void clearCompleted();
  void submit();
  void escapeComposer();
  void toggleDetails(const TodoDetails& face);
  void showDetails(std::optional<TodoDetails> face);
  void refuse(const TodoRefusal& r);
  void toggleShowCompleted();
  void toggleTrash();
  void requestAccess();
  void openPrivacySettings();
  // A drag entering a row: the dragged to-do takes that row's place in "All".
  void dragEntered(const std::string& payload, const Reminder& onto);
  void revealTask(const std::optional<std::string>& id);
  // Asks for a to-do to be revealed: only one of the store's, and only while no other
  // reveal is pending.
  void reveal(const std::string& id);
  // A row's drag: its start, the drag entering another row (which moves the dragged to-do
  // there), and its end by a drop or a release anywhere.
  void dragStarted(const std::string& id);
  void dropEntered(const Reminder& onto);
  void dragEnded();
  // The sheet's list and due work.
  void startNewList();
  void submitNewList();
  void confirmDeleteList(const std::string& name);
  void startCustomDue();
  void commitCustomDue();

  // A failure sentence on the notch's toasts (else the given ones, else the log).
  void say(const std::string& sentence) const;

  // ---- life on screen
  void holdOn(const std::shared_ptr<NotchViewModel>& vm);
  void appear();
  void disappear();
  bool handleKey(const KeyRouter::Key& key);
  void draftChanged();
  void updateHolding();
  void answerJot();

 private:
  explicit RemindersScreenBody(Services s);
  void animateLeave(const std::function<void()>& change, std::function<void()> then);
  void leave(const std::set<std::string>& ids, const std::vector<RemindersScreenRows::Item>& before,
             std::function<void()> then);
  void after(double seconds, std::function<void()> work);
  void watchDrag();
  SmartList initialList() const;

  Services s_;
  std::weak_ptr<NotchViewModel> vm_;
  bool holding_ = false;
  bool typed_ = false;
  std::string lastText_;
  std::string keysOwnerID_;
  std::vector<platform::WorkItem> timers_;
  platform::WorkItem dragWatch_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// A sentence on the page's toasts (the log without them).
void sayOnPage(const RemindersScreenBody& page, const std::string& sentence);

// The entry view: the page over its body.
// Each page on screen starts fresh with a state of its own, made when it is mounted; a
// given model is shared instead (tests).
struct RemindersScreen {
  std::shared_ptr<RemindersScreenBody> model;
  std::function<std::shared_ptr<RemindersScreenBody>()> makeModel = nullptr;
  ui::View body(ui::Ctx& ctx) const;
};

// One to-do: its tick, the struck title and due line, copy and delete under the pointer.
struct TodoRowView {
  RemindersStore::Reminder reminder;
  bool done = false;
  std::optional<std::string> dueLabel;
  RemindersStore::DueState dueState = RemindersStore::DueState::none;
  bool expanded = false, arriving = false, copied = false, leaving = false;
  std::function<void()> onTick, onExpand, onCopy, onDelete;
  std::function<void()> onMoveToTop;
  ui::View body(ui::Ctx& ctx) const;
};

// The line where a new to-do is typed.
struct TodoComposer {
  std::shared_ptr<DraftBox<TodoDraft>> composer;
  std::optional<std::string> chip;
  std::string listName;
  std::optional<PaletteColor> listColour;
  bool composing = false;
  std::optional<TodoRefusal> refusal;
  bool enabled = true;
  ui::Binding<bool> focus;
  std::function<void()> onSubmit, onEscape, onChooseList, onChooseDue;
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
