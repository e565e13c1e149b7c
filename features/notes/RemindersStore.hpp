#pragma once
// The to-dos: the tasks of the desktop's task lists, with a trash and a manual order of
// Halvo's own kept in the user defaults ("taskTrash", "taskManualOrder").
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "features/notes/Drafts.hpp"
#include "features/notes/DueParser.hpp"
#include "platform/CalendarStore.hpp"
#include "platform/Observation.hpp"
#include "platform/Signal.hpp"

namespace halvo::platform {
class Executor;
class RunLoop;
class UserDefaults;
}

namespace halvo {

class RemindersStore : public platform::Observable {
 public:
  enum class Access { unknown, granted, denied };
  struct Reminder {
    std::string id = {}, title = {};
    bool completed = false;
    std::optional<double> due = std::nullopt;  // seconds since 1970
    std::string listName = {};
    platform::CalendarColor listColor = {};  // the fallback green when the list has none
    bool dueHasTime = false;
    int priority = 0;
    std::optional<platform::CalendarColor> listColour = std::nullopt;
    bool operator==(const Reminder&) const = default;
  };
  struct ListGroup {
    std::string name;
    std::vector<Reminder> reminders;
    bool operator==(const ListGroup&) const = default;
  };
  struct Trashed {
    std::string id, title, listName;
    std::optional<double> due;
    std::optional<bool> dueHasTime;
    bool operator==(const Trashed&) const = default;
  };
  struct BatchResult {
    std::vector<std::pair<std::string, std::string>> saved;  // (identifier, title)
    std::vector<std::string> unsaved;
  };
  struct ListChoice {
    enum class Kind { existing, created, none } kind;
    std::string title;
  };
  struct Services {
    platform::CalendarStore* store = nullptr;
    platform::UserDefaults* defaults = nullptr;
    std::function<double()> now;  // seconds since 1970
    std::function<void(const std::string&)> log;
    // The list the settings name for new to-dos.
    std::function<std::optional<std::string>()> preferredListID;
    // Held by the store when given: a read still running on a worker never outlives its lists.
    std::shared_ptr<platform::CalendarStore> ownedStore = nullptr;
    platform::RunLoop* loop = nullptr;         // the main loop; none: a read publishes where it ends
    platform::Executor* background = nullptr;  // where the task files are read; none: inline
  };

  static constexpr std::size_t trashCap = 50;
  // The list made for a to-do filed where there is no list yet.
  static constexpr std::string_view kFirstListName = "Reminders";
  static constexpr std::size_t openShownCap = 80;
  // Calendar days back, by local time, that completed to-dos are still shown.
  static constexpr int completedShownDays = 7;
  static inline const platform::CalendarColor fallbackGreen{61 / 255.0, 196 / 255.0, 110 / 255.0};

  // No task lists behind it: what the screens show before the app gives it one.
  RemindersStore() = default;
  explicit RemindersStore(Services services);
  // Holds the given to-dos and never touches the desktop's task lists.
  static std::shared_ptr<RemindersStore> makeStated(std::vector<Reminder> reminders, std::vector<std::string> lists,
                                                     std::optional<std::string> defaultList,
                                                     std::function<void(const std::string&)> log = {});

  platform::Published<std::vector<Reminder>> reminders;
  platform::Published<std::vector<std::string>> lists;
  platform::Published<Access> access{Access::unknown};
  platform::Published<std::map<std::string, platform::CalendarColor>> listColours;
  platform::Published<std::vector<Trashed>> trash;
  platform::Published<std::vector<std::string>> manualOrder;
  platform::Published<std::optional<std::string>> revealTaskID;
  // The to-do page's half-typed to-do, kept while the page is away.
  const std::shared_ptr<DraftBox<TodoDraft>> composer = std::make_shared<DraftBox<TodoDraft>>();

  bool stated = false;
  bool sandboxed = false;
  std::optional<std::string> statedDefaultList;
  std::function<void()> askForAccess;

  void refreshAccess();
  // Whether the desktop grants the task lists in full now (a stated store: no).
  bool hasFullAccess() const;
  // What the desktop grants the task lists now, whatever `access` last published; none
  // for a stated store or one without task lists.
  std::optional<platform::CalendarAuthorization> authorization() const;
  void requestAccess();
  void syncAccess();
  // Reads the lists and tasks on the background and publishes them on the loop; of reads
  // that overlap, only the one started last publishes.
  void reload();

  // Records are taken by value: a write reloads `reminders`, which may hold the argument.
  bool toggleCompleted(Reminder reminder);
  std::optional<std::string> add(const std::string& title, const std::optional<std::string>& listName = std::nullopt,
                                 std::optional<double> due = std::nullopt, bool dueHasTime = false);
  // Files the composer's draft (due words read on the caller's calendar); on success the
  // text and due choice are emptied, the list kept. None when nothing was filed.
  std::optional<std::string> fileDraft(double now, const DueParser::Calendar& calendar, const std::string& locale);
  BatchResult addAll(const std::vector<std::string>& titles, const std::optional<std::string>& listName = std::nullopt);
  std::string undoQuickAdd(const std::vector<std::pair<std::string, std::string>>& saved);
  bool trashReminder(Reminder reminder);
  // Every completed to-do, of every list, to the trash. Answers how many Reminders kept.
  int clearCompleted();
  // Every to-do of the list, open and completed, to the trash; the list stays. Answers how
  // many Reminders kept.
  int deleteTodos(const std::string& listName);
  std::optional<std::string> makeList(const std::string& name);
  bool deleteList(const std::string& name);
  bool restore(Trashed entry);
  void forget(Trashed entry);
  void emptyTrash();
  void moveToTop(Reminder reminder);
  void move(const std::string& dragged, const std::string& onto);

  std::optional<std::string> defaultListName() const;
  // The to-dos by list, lists in the order they first appear.
  std::vector<ListGroup> listGroups() const;
  std::optional<platform::CalendarColor> listColour(const std::optional<std::string>& name) const;

  // The list key: trimmed of white space and lower-cased; titles with equal keys are one list.
  static std::string listKey(std::string_view name);
  static ListChoice listChoice(const std::string& name, const std::vector<std::string>& among);
  static std::vector<std::string> movedOrder(std::vector<std::string> ids, const std::string& moving, const std::string& onto);
  // Open before completed, then the earlier due date, undated last; stable.
  static void defaultOrder(std::vector<Reminder>& list);

  // The screens' views of the to-dos (the caller gives the time, calendar and locale).
  enum class SmartList { today, scheduled, all };
  enum class DueState { none, later, today, overdue };
  struct ColouredGroup {
    std::string name;
    platform::CalendarColor colour;
    std::vector<Reminder> reminders;
    bool operator==(const ColouredGroup&) const = default;
  };
  static std::optional<SmartList> smartListFrom(std::string_view raw);
  static std::string_view toString(SmartList list);
  static std::vector<Reminder> sortedByManualOrder(std::vector<Reminder> list, const std::vector<std::string>& order);
  static DueState dueState(const Reminder& r, double now, const DueParser::Calendar& calendar);
  static std::vector<Reminder> orderedTodos(const std::vector<Reminder>& list, SmartList smart, double now,
                                            const DueParser::Calendar& calendar, const std::vector<std::string>& order);
  static SmartList defaultSmartList(const std::vector<Reminder>& list, double now, const DueParser::Calendar& calendar);
  static std::vector<Reminder> completedTodos(const std::vector<Reminder>& list, SmartList smart, double now,
                                              const DueParser::Calendar& calendar);
  static std::optional<std::string> dueLabel(const Reminder& r, double now, const DueParser::Calendar& calendar,
                                             const std::string& locale);
  // By list key in order of first appearance, each in the manual order.
  std::vector<ColouredGroup> groupedByList() const;
  static std::vector<Trashed> trashed(const std::vector<Reminder>& adding, std::vector<Trashed> to, std::size_t cap);
  // None when the text is not a list of trashed entries.
  static std::optional<std::vector<Trashed>> decodeTrash(std::string_view json);
  static std::string encodeTrash(const std::vector<Trashed>& trash);

 private:
  bool refused(const std::string& what) const;
  void loadKept();
  void saveTrash();
  void saveOrder();
  void say(const std::string& line) const;
  void observeChanges();
  std::optional<platform::CalendarInfo> targetList() const;
  // Sets `lists` and keeps the composer's chosen list one of them.
  void setLists(std::vector<std::string> titles);
  std::vector<platform::CalendarInfo> listsNamed(const std::string& name) const;
  std::optional<platform::CalendarInfo> listForFiling(const std::optional<std::string>& name);
  std::optional<platform::CalendarInfo> makeTaskList(const std::string& name);
  static Reminder reminderFrom(const platform::CalendarTask& task, const std::vector<platform::CalendarInfo>& infos);
  // What one reload read off the loop: the lists in the service's order, the open to-dos as
  // the service gave them and the completed ones still shown.
  struct Fetched {
    std::vector<platform::CalendarInfo> lists;
    std::vector<Reminder> open, done;
  };
  static Fetched fetch(const platform::CalendarStore& store, std::optional<double> completedSince);
  void publish(Fetched fetched, std::uint64_t read);
  std::vector<std::string> removeFromStore(const std::vector<Reminder>& todos, const std::string& verb);

  Services services_;
  platform::Subscription changes_;
  // Held weakly by an access answer or a read still on its way.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::uint64_t readsStarted_ = 0;
};

}  // namespace halvo
