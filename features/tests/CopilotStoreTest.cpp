// The assistant's store: the model choice kept under "copilot.model" and the probe that
// looks for the tool no more than once at a time and, after a miss, once a minute.
#include "features/assistant/CopilotStore.hpp"

#include <gtest/gtest.h>

#include "platform/UserDefaults.hpp"

namespace halvo {
namespace {

// The first half gives each stored value a fresh store, the second follows one store through its
// writes. A value the store can't use, whether an unknown name or a number, reads as automatic and
// is no error.
TEST(CopilotStore, TheModelIsReadFromTheDefaultsAndWrittenAtEveryChoice) {
  struct Case {
    const char* what;
    std::optional<platform::PlistValue> stored;
    ZeruziModel model;
  };
  for (const auto& c : {Case{"nothing stored", std::nullopt, ZeruziModel::automatic},
                        Case{"the empty text", platform::PlistValue(std::string()), ZeruziModel::automatic},
                        Case{"opus", platform::PlistValue(std::string("opus")), ZeruziModel::opus},
                        Case{"a name it does not know", platform::PlistValue(std::string("gpt")), ZeruziModel::automatic},
                        Case{"not a text", platform::PlistValue(3), ZeruziModel::automatic}}) {
    auto defaults = platform::UserDefaults::inMemory();
    // The first row leaves the key unset, which must read the same as the empty text in the
    // second.
    if (c.stored) defaults->set(kCopilotModelKey, *c.stored);
    CopilotStore store;
    // The store is handed a plain pointer and does not own the defaults. They are declared before
    // it, so they are destroyed after it.
    store.keepModelIn(defaults.get());
    EXPECT_EQ(store.model.peek(), c.model) << c.what;
  }
  auto defaults = platform::UserDefaults::inMemory();
  CopilotStore store;
  store.keepModelIn(defaults.get());
  std::vector<std::string> written;
  // Starts at the choice after automatic and goes round until automatic itself has been written,
  // so the loop ends after a full turn. A missing key is noted as "?", which keeps it apart from
  // the empty text that stands for automatic.
  for (auto m = nextZeruziModel(ZeruziModel::automatic);; m = nextZeruziModel(m)) {
    store.setModel(m);
    written.push_back(defaults->stringForKey(kCopilotModelKey).value_or("?"));
    if (m == ZeruziModel::automatic) break;
  }
  EXPECT_EQ(written, (std::vector<std::string>{"haiku", "sonnet", "opus", ""}));
  // The model is already automatic here. With the key taken away, it can come back only if setting
  // the same model writes again.
  defaults->remove(kCopilotModelKey);
  store.setModel(ZeruziModel::automatic);
  EXPECT_EQ(defaults->stringForKey(kCopilotModelKey), "") << "the same choice again is written too";
}

TEST(CopilotStore, AProbeRunsOneAtATimeAndAMissIsProbedAgainOnlyAfterAMinute) {
  CopilotStore store;
  double now = 1000;
  // The test's own clock, in seconds, read by reference so that moving now moves the store's time.
  store.now = [&] { return now; };
  std::vector<std::function<void(bool)>> asked;
  // Keeps the answer and does not call it, so a probe stays under way until the test answers, and
  // the list's size counts the probes started.
  store.probe = [&](std::function<void(bool)> answer) { asked.push_back(std::move(answer)); };
  store.refreshZeruziAvailability();
  store.refreshZeruziAvailability();
  ASSERT_EQ(asked.size(), 1u) << "none while one runs";
  EXPECT_TRUE(store.probing());
  asked.back()(false);
  EXPECT_EQ(store.zeruziAvailable.peek(), false);
  now += 30;
  store.refreshZeruziAvailability();
  EXPECT_EQ(asked.size(), 1u) << "30 s after a miss";
  // Makes 60 seconds since the miss at 1000, so the exact minute is already enough for another
  // probe.
  now += 30;
  store.refreshZeruziAvailability();
  ASSERT_EQ(asked.size(), 2u) << "a minute after a miss";
  asked.back()(true);
  // Ten times the wait after a miss, to show that a found tool is not looked for again.
  now += 600;
  store.refreshZeruziAvailability();
  EXPECT_EQ(asked.size(), 2u) << "found stays found";
  EXPECT_EQ(store.zeruziAvailable.peek(), true);
}

}  // namespace
}  // namespace halvo
