#pragma once
// What the to-do page's tests share: task lists in memory behind a reminders store, the
// page mounted in the offscreen harness whose clock also runs the page's timers, a Monday
// morning on the wall, the toasts said, and where the pictures go
// ($HALVO_ARTIFACT_DIR/reminders/).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "features/todos/RemindersScreen.hpp"
#include "platform/CalendarStore.hpp"
#include "platform/PointerMonitor.hpp"
#include "platform/RunLoop.hpp"
#include "platform/UserDefaults.hpp"
#include "ui/Harness.hpp"
#include "ui/Shape.hpp"
#include "ui/Views.hpp"
#include "platform/tests/ArtifactFolder.hpp"

namespace halvo::todotest {

// Monday 2 March 2026, 10:00 UTC.
inline constexpr double kMonday = 1772445600;
inline constexpr double kDay = 86400;

inline std::string artifact(const std::string& name) {
  const auto base = halvo::platform::testing::artifactFolder("reminders");
  return (base / (name + ".png")).string();
}

inline platform::CalendarTask task(std::string id, std::string list, std::string title,
                                   std::optional<double> due = std::nullopt, bool completed = false) {
  return platform::CalendarTask{std::move(id), std::move(list), std::move(title), due, due.has_value(), completed,
                                completed ? std::optional<double>(kMonday - 3600) : std::nullopt, 0};
}

// The page, shown once the harness exists (its clock drives the page's timers).
struct Slot : platform::Observable {
  platform::Published<std::shared_ptr<RemindersScreenBody>> page;
};
struct Mounted {
  std::shared_ptr<Slot> slot;
  ui::View body(ui::Ctx&) const {
    auto p = slot->page.get();
    if (!p) return ui::EmptyView();
    return ui::View(RemindersScreen{p})
        .padding(18)
        .frame(580, std::nullopt, ui::Alignment::top())
        .background(ui::Shape::rect().fill(ui::Color(0.06, 0.06, 0.07, 1)));
  }
};

struct TodoPage : ::testing::Test {
  platform::MemoryCalendarStore tasks;
  std::unique_ptr<platform::UserDefaults> defaults = platform::UserDefaults::inMemory();
  std::shared_ptr<Slot> slot = std::make_shared<Slot>();
  std::unique_ptr<ui::test::Harness> h;
  std::unique_ptr<platform::RunLoop> loop;
  std::shared_ptr<RemindersStore> store;
  std::shared_ptr<RemindersScreenBody> page;
  std::vector<std::string> toasts, logged;
  bool showCompleted = false;
  bool fromRemindersPage = false;
  bool reduceMotion = false;
  std::optional<std::string> dueOnNotch;
  std::uint32_t buttonsHeld = 0;  // the desktop's pointer buttons
  // Whether the desktop takes a link the page hands it; none: the page has no opener.
  std::optional<bool> linksOpen;
  std::vector<std::string> linksHanded;
  // The segment chosen last, as the app keeps it: one for every page opened.
  std::shared_ptr<std::optional<RemindersStore::SmartList>> remembered =
      std::make_shared<std::optional<RemindersStore::SmartList>>();

  TodoPage() {
    tasks.setTaskLists({{"inbox", "Inbox", platform::CalendarColor{0.2, 0.5, 1}, true},
                        {"home", "Home", platform::CalendarColor{1, 0.6, 0.1}, true}},
                       "inbox");
  }

  double wall() const { return std::chrono::duration<double>(h->clock().wallNow().time_since_epoch()).count(); }

  void makeStore() {
    if (store) return;
    RemindersStore::Services s;
    s.store = &tasks;
    s.defaults = defaults.get();
    s.now = [this] { return h ? wall() : kMonday; };
    s.log = [this](const std::string& line) { logged.push_back(line); };
    store = std::make_shared<RemindersStore>(std::move(s));
    // Access not asked for yet stays so until the page asks.
    if (tasks.authorization() != platform::CalendarAuthorization::notDetermined) store->refreshAccess();
  }

  void open(double height = 640) {
    // A page opened again starts on a harness, loop and slot of its own.
    slot->page.set(nullptr);
    loop.reset();
    h.reset();
    slot = std::make_shared<Slot>();
    h = std::make_unique<ui::test::Harness>(ui::View(Mounted{slot}), ui::Size{580, height});
    h->clock().setWall(std::chrono::system_clock::time_point(std::chrono::seconds(static_cast<long long>(kMonday))));
    loop = std::make_unique<platform::RunLoop>(h->clock());
    makeStore();
    RemindersScreenBody::Services s;
    s.store = store;
    s.now = [this] { return wall(); };
    s.after = [this](double seconds, std::function<void()> work) {
      return loop->after(std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(seconds)),
                         std::move(work));
    };
    s.reduceMotion = [this] { return reduceMotion; };
    s.say = [this](const std::string& t) { toasts.push_back(t); };
    s.showCompleted = [this] { return showCompleted; };
    s.setShowCompleted = [this](bool on) { showCompleted = on; };
    s.copy = [this](const std::string& text) {
      const std::vector<platform::PasteboardItem> items{platform::PasteboardItem::text(text)};
      h->pasteboard().clearContents();
      return h->pasteboard().writeObjects(items);
    };
    s.fromRemindersPage = [this](const std::optional<std::string>&) { return fromRemindersPage; };
    s.dueActivityTodo = [this] { return dueOnNotch; };
    s.pressedButtons = [this] { return buttonsHeld; };
    if (linksOpen)
      s.openURL = [this](const std::string& url) {
        linksHanded.push_back(url);
        return *linksOpen;
      };
    s.remembered = remembered;
    page = RemindersScreenBody::make(std::move(s));
    slot->page.set(page);
    h->settle();
  }

  void advance(double seconds) {
    h->advance(seconds);
    loop->runUntilIdle();
    h->settle();
  }
  void typeInComposer(const std::string& text) {
    h->tap(ui::test::byLabel("New to-do, like: call the bank tomorrow 9am"));
    h->type(text);
    h->settle();
  }
  std::vector<std::string> rowIDs() const {
    std::vector<std::string> out;
    for (const auto& i : page->rows()) out.push_back(i.id());
    return out;
  }
};

}  // namespace halvo::todotest
