// A settings change that runs out of memory at any point answers what the file holds: it
// throws with the program and the file both as they were, or returns with both changed.
// Here rather than beside UserDefaults' own tests: this binary's operator new is the one
// FailingAllocations counts.
#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "platform/RunLoop.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/tests/FailingAllocations.hpp"
#include "platform/tests/FailingAllocationsOperators.hpp"
#include "platform/tests/TempDir.hpp"
#include "settings/store/SettingsStore.hpp"

namespace halvo {
namespace {

using platform::PlistDict;
using platform::PlistValue;
using platform::UserDefaults;
using halvo::testing::FailingAllocations;
using halvo::testing::FailingThreads;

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

enum class SettingsMemoryFault { programIsNotTheFile = 1, threwButChanged, returnedButNotChanged, nextNotMade };

// Change 2 over change 1 with the cutoff at k, then change 3; the settings listen to every
// change, as in the program.
int settingsChangeWithCutoff(const MemoryChange& change, const std::filesystem::path& file, std::int64_t k) {
  auto open = [&] { return std::make_unique<UserDefaults>(std::make_unique<platform::FileDefaultsStorage>(file, nullptr)); };
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  auto defaults = open();
  auto store = SettingsStore::make(*defaults, loop, [](const std::string&) {});
  change.make(*defaults, *store, 1);
  const auto before = held(*defaults);
  bool threw = false;
  bool refused = false;
  {
    FailingAllocations failing(k, FailingThreads::thisOne);
    try {
      change.make(*defaults, *store, 2);
    } catch (const std::bad_alloc&) {
      threw = true;
    }
    refused = failing.failed() > 0;
  }
  const auto now = held(*defaults);
  // What the file holds, as the next launch reads it.
  if (now != held(*open())) return static_cast<int>(SettingsMemoryFault::programIsNotTheFile);
  if (threw && now != before) return static_cast<int>(SettingsMemoryFault::threwButChanged);
  if (!threw && now != change.after(2)) return static_cast<int>(SettingsMemoryFault::returnedButNotChanged);
  change.make(*defaults, *store, 3);
  if (held(*defaults) != change.after(3) || held(*open()) != change.after(3))
    return static_cast<int>(SettingsMemoryFault::nextNotMade);
  return refused ? 0 : halvo::testing::kFailurePointRanThrough;
}

class SettingsMemoryTest : public ::testing::TestWithParam<MemoryChange> {};

TEST_P(SettingsMemoryTest, AChangeOutOfMemoryAtAnyPointAnswersWhatTheFileHolds) {
  platform::testing::TempDir dir;
  auto file = [&](std::int64_t k) { return dir / ("at-" + std::to_string(k) + ".json"); };
  std::int64_t points = 0;
  const auto outcomes = halvo::testing::failEachAllocationApart(
      [&](std::int64_t k) { return settingsChangeWithCutoff(GetParam(), file(k), k); }, &points);
  std::vector<std::int64_t> ended;
  const std::string faults = halvo::testing::failurePointFaults(
      outcomes,
      [](int code) -> std::string {
        switch (code) {
          case static_cast<int>(SettingsMemoryFault::programIsNotTheFile): return "the program holds what the file does not";
          case static_cast<int>(SettingsMemoryFault::threwButChanged): return "threw and the change was made";
          case static_cast<int>(SettingsMemoryFault::returnedButNotChanged): return "returned and the change was not made";
          default: return "the next change did not go through";
        }
      },
      &ended);
  EXPECT_EQ(faults, "");
  EXPECT_GT(points, 10) << "the change made too few allocations for the cutoff to mean much";
  // Where the JSON library ended the program, the file still holds one change or the other.
  for (auto k : ended) {
    const auto reopened = held(UserDefaults(std::make_unique<platform::FileDefaultsStorage>(file(k), nullptr)));
    EXPECT_TRUE(reopened == GetParam().after(1) || reopened == GetParam().after(2)) << "at " << k;
  }
  std::cout << "the JSON library ended the program at " << ended.size() << " of " << points << " points\n";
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
    [](const ::testing::TestParamInfo<MemoryChange>& change) { return std::string(change.param.name); });

}  // namespace
}  // namespace halvo
