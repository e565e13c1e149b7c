// A journal save that runs out of memory at any point answers what the file holds, and the
// next save goes through.
#include <gtest/gtest.h>

#include <filesystem>
#include <new>
#include <optional>
#include <string>

#include "drop/model/DropJournal.hpp"
#include "platform/Clock.hpp"
#include "platform/tests/AllocationCutoff.hpp"
#include "platform/tests/AllocationCutoffOperators.hpp"
#include "platform/tests/TempDir.hpp"

namespace halvo {
namespace {

using platform::testing::AllocationCutoff;

// Texts long enough that every copy of them allocates.
DropJournal journalNumber(int n) {
  DropJournal journal;
  journal.pid = "the device of save number " + std::to_string(n);
  journal.recent = {"f:the friend of save number " + std::to_string(n), "g:the group sent to before"};
  journal.seenNotices = {"the notice seen by save number " + std::to_string(n)};
  journal.pins = {{"pidBob", "AQIDBAUGBwgJCgsMDQ4PEBESExQVFhcYGRobHB0eHyA="}};
  return journal;
}

TEST(DropJournalMemory, ASaveOutOfMemoryAtAnyPointAnswersWhatTheFileHolds) {
  platform::testing::TempDir dir;
  const auto file = DropJournalFile::standardPath(dir.path());
  platform::ManualClock clock;
  DropJournalFile journal(file, clock);
  auto reopened = [&] { return DropJournalFile(file, clock).load({}); };
  int n = 0;
  ASSERT_EQ(journal.save(journalNumber(++n)), std::nullopt);
  std::int64_t points = 0;
  for (std::int64_t k = 1;; ++k) {
    SCOPED_TRACE("allocation " + std::to_string(k));
    const DropJournal before = reopened();
    const DropJournal next = journalNumber(++n);
    std::optional<std::optional<std::string>> answer;
    bool refused = false;
    {
      AllocationCutoff cutoff(k);
      try {
        answer = journal.save(next);
      } catch (const std::bad_alloc&) {
      }
      refused = cutoff.refused();
      points = cutoff.made();
    }
    ASSERT_TRUE(answer) << "the save threw rather than answering";
    ASSERT_EQ(reopened(), *answer ? before : next) << answer->value_or("saved");
    for (const auto& entry : std::filesystem::directory_iterator(file.parent_path()))
      EXPECT_EQ(entry.path().filename(), "engine.json") << "left behind";
    const DropJournal again = journalNumber(++n);
    ASSERT_EQ(journal.save(again), std::nullopt);
    ASSERT_EQ(reopened(), again);
    if (!refused) break;
  }
  EXPECT_GT(points, 10) << "the save made too few allocations for the cutoff to mean much";
}

}  // namespace
}  // namespace halvo
