// The in-memory calendars tell their listeners of every write after letting go of their
// lock, so a listener may read the store back from inside the signal.
#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <cstdio>
#include <cstdlib>

#include "platform/CalendarStore.hpp"

namespace halvo::platform {
namespace {

TEST(MemoryCalendarStore, ListenersReadTheStoreBackFromInsideEveryWrite) {
  struct Write {
    const char* name;
    std::function<void(MemoryCalendarStore&)> run;
  };
  CalendarEventFields fields;
  fields.title = "Stand-up";
  fields.start = 1'000;
  fields.end = 2'000;
  const std::vector<Write> writes = {
      {"add an event", [&](MemoryCalendarStore& s) { ASSERT_TRUE(s.add("personal", fields)); }},
      {"change it",
       [&](MemoryCalendarStore& s) {
         auto e = s.events(0, 10'000);
         ASSERT_FALSE(e.empty());
         ASSERT_TRUE(s.change(e.front(), fields));
       }},
      {"add a task list", [](MemoryCalendarStore& s) { ASSERT_TRUE(s.makeTaskList("Groceries")); }},
      {"set the events", [](MemoryCalendarStore& s) { s.setEvents({}); }},
  };
  MemoryCalendarStore store;
  int heard = 0;
  std::size_t seen = 0;
  auto sub = store.changed().connect([&] {
    ++heard;
    seen = store.events(0, 10'000).size() + store.taskLists().size();
  });
  for (const auto& w : writes) {
    SCOPED_TRACE(w.name);
    const int before = heard;
    // A listener that takes the lock again would hang the write for ever: it runs aside,
    // and a hung one ends the test program (it cannot be taken back).
    auto finished = std::make_shared<std::promise<void>>();
    auto done = finished->get_future();
    std::thread([&store, &w, finished] {
      w.run(store);
      finished->set_value();
    }).detach();
    if (done.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
      ADD_FAILURE() << w.name << ": the write deadlocked";
      std::fflush(nullptr);
      std::_Exit(1);
    }
    EXPECT_EQ(heard, before + 1);
  }
  EXPECT_EQ(seen, 1u);  // after the last write: no events, the one list
}

}  // namespace
}  // namespace halvo::platform
