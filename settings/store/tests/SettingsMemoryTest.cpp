// A settings change that runs out of memory at any point answers what the file holds: it
// throws with the program and the file both as they were, or returns with both changed.
// Here rather than beside UserDefaults' own tests: this binary's operator new is the cutoff's.
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "platform/RunLoop.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/tests/AllocationCutoff.hpp"
#include "platform/tests/AllocationCutoffOperators.hpp"
#include "platform/tests/TempDir.hpp"
#include "settings/store/SettingsStore.hpp"

namespace halvo {
namespace {

using platform::PlistDict;
using platform::PlistValue;
using platform::UserDefaults;
using platform::testing::AllocationCutoff;

const std::vector<std::string> kMemoryKeys = {"memory.first", "memory.second"};

// Long enough that every copy of it allocates.
PlistValue memoryValue(int n) { return PlistValue("the value of change number " + std::to_string(n)); }

struct MemoryChange {
  const char* name;
  // Makes change number n; what each key holds after it (none: removed).
  std::function<void(UserDefaults&, SettingsStore&, int n)> make;
  std::function<std::vector<std::optional<PlistValue>>(int n)> after;
};

std::vector<std::optional<PlistValue>> bothHold(int n) { return {memoryValue(n), memoryValue(n)}; }
std::vector<std::optional<PlistValue>> firstHolds(int n) { return {memoryValue(n), std::nullopt}; }

std::vector<std::optional<PlistValue>> held(const UserDefaults& defaults) {
  std::vector<std::optional<PlistValue>> out;
  for (const auto& key : kMemoryKeys) out.push_back(defaults.object(key));
  return out;
}

class SettingsMemoryTest : public ::testing::TestWithParam<MemoryChange> {
 protected:
  platform::testing::TempDir dir;
  std::filesystem::path file = dir / "com.pelk27w.halvo.json";
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  std::unique_ptr<UserDefaults> defaults = open();
  std::vector<std::string> lines;
  // The settings listen to every change, as in the program.
  std::shared_ptr<SettingsStore> store =
      SettingsStore::make(*defaults, loop, [this](const std::string& l) { lines.push_back(l); });

  std::unique_ptr<UserDefaults> open() const {
    return std::make_unique<UserDefaults>(std::make_unique<platform::FileDefaultsStorage>(file, nullptr));
  }
  // What the file holds, as the next launch reads it.
  std::vector<std::optional<PlistValue>> reopened() const { return held(*open()); }
};

TEST_P(SettingsMemoryTest, AChangeOutOfMemoryAtAnyPointAnswersWhatTheFileHolds) {
  const MemoryChange& change = GetParam();
  int n = 0;
  change.make(*defaults, *store, ++n);
  std::int64_t points = 0;
  for (std::int64_t k = 1;; ++k) {
    SCOPED_TRACE("allocation " + std::to_string(k));
    const auto before = held(*defaults);
    const int next = ++n;
    bool threw = false;
    bool refused = false;
    {
      AllocationCutoff cutoff(k);
      try {
        change.make(*defaults, *store, next);
      } catch (const std::bad_alloc&) {
        threw = true;
      }
      refused = cutoff.refused();
      points = cutoff.made();
    }
    const auto now = held(*defaults);
    ASSERT_EQ(now, reopened()) << (threw ? "threw" : "returned");
    ASSERT_EQ(now, threw ? before : change.after(next)) << (threw ? "threw" : "returned");
    // And the next change goes through.
    const int again = ++n;
    change.make(*defaults, *store, again);
    ASSERT_EQ(held(*defaults), change.after(again));
    ASSERT_EQ(reopened(), change.after(again));
    if (!refused) break;
  }
  EXPECT_GT(points, 10) << "the change made too few allocations for the cutoff to mean much";
}

INSTANTIATE_TEST_SUITE_P(
    Changes, SettingsMemoryTest,
    ::testing::Values(
        MemoryChange{"set", [](UserDefaults& d, SettingsStore&, int n) { d.set(kMemoryKeys[0], memoryValue(n)); },
                     firstHolds},
        MemoryChange{"setAll",
                     [](UserDefaults& d, SettingsStore&, int n) {
                       d.setAll(PlistDict{{kMemoryKeys[0], memoryValue(n)}, {kMemoryKeys[1], memoryValue(n)}});
                     },
                     bothHold},
        // Odd changes put the value in, even ones take it out again.
        MemoryChange{"remove",
                     [](UserDefaults& d, SettingsStore&, int n) {
                       if (n % 2 == 1) d.set(kMemoryKeys[0], memoryValue(n));
                       else d.remove(kMemoryKeys[0]);
                     },
                     [](int n) {
                       return n % 2 == 1 ? firstHolds(n) : std::vector<std::optional<PlistValue>>{std::nullopt, std::nullopt};
                     }},
        MemoryChange{"settingsSet", [](UserDefaults&, SettingsStore& s, int n) { s.set(kMemoryKeys[0], memoryValue(n)); },
                     firstHolds}),
    [](const ::testing::TestParamInfo<MemoryChange>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace halvo
