// A journal save that runs out of memory at any point answers what the file holds, and the
// next save goes through.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <new>
#include <optional>
#include <string>

#include "drop/model/DropJournal.hpp"
#include "platform/Clock.hpp"
#include "platform/tests/FailingAllocations.hpp"
#include "platform/tests/FailingAllocationsOperators.hpp"
#include "platform/tests/TempDir.hpp"

namespace halvo {
namespace {

namespace fs = std::filesystem;
using halvo::testing::FailingAllocations;
using halvo::testing::FailingThreads;

// Texts long enough that every copy of them allocates.
DropJournal journalNumber(int n) {
  // The number goes into pid, recent and seenNotices, so journals with different numbers compare
  // unequal and the file's content shows which save it came from.
  DropJournal journal;
  journal.pid = "the device of save number " + std::to_string(n);
  journal.recent = {"f:the friend of save number " + std::to_string(n), "g:the group sent to before"};
  journal.seenNotices = {"the notice seen by save number " + std::to_string(n)};
  journal.pins = {{"pidBob", "AQIDBAUGBwgJCgsMDQ4PEBESExQVFhcYGRobHB0eHyA="}};
  return journal;
}

using halvo::testing::SavePointFault;

// Save 2 over save 1 with the cutoff at k, then save 3.
int dropSaveWithCutoff(const fs::path& folder, std::int64_t k) {
  const auto file = DropJournalFile::standardPath(folder);
  platform::ManualClock clock;
  DropJournalFile journal(file, clock);
  // Reads through a new object each time, so the comparison sees the disk and not anything the
  // saving object remembers.
  auto reopened = [&] { return DropJournalFile(file, clock).load({}); };
  if (journal.save(journalNumber(1))) return static_cast<int>(SavePointFault::firstNotSaved);
  // The outer optional stays empty if save throws; the inner one is save's own answer, empty for
  // success and an error text otherwise.
  std::optional<std::optional<std::string>> answer;
  bool refused = false;
  // Built before the cutoff starts, so its allocations are not counted among the save's.
  const auto next = journalNumber(2);
  {
    // The cutoff ends with this block, so the checks below can allocate freely; refused is
    // therefore read before the brace.
    FailingAllocations failing(k, FailingThreads::thisOne);
    try {
      answer = journal.save(next);
    } catch (const std::bad_alloc&) {
    }
    refused = failing.failed() > 0;
  }
  if (!answer) return static_cast<int>(SavePointFault::threw);
  // An error must mean save 1 is still there, a success that save 2 is.
  if (reopened() != journalNumber(*answer ? 1 : 2)) return static_cast<int>(SavePointFault::answerIsNotTheFile);
  // Listed before save 3, which could otherwise hide what the failed save left.
  for (const auto& entry : fs::directory_iterator(file.parent_path()))
    if (entry.path().filename() != "engine.json") return static_cast<int>(SavePointFault::leftBehind);
  if (journal.save(journalNumber(3)) || reopened() != journalNumber(3)) return static_cast<int>(SavePointFault::nextNotSaved);
  // With nothing refused, k lay beyond the save's last allocation, and the caller is told so.
  return refused ? 0 : halvo::testing::kFailurePointRanThrough;
}

// Each k gets its own folder, so the file from a run that ended early can still be opened
// afterwards.
TEST(DropJournalMemory, ASaveOutOfMemoryAtAnyPointAnswersWhatTheFileHolds) {
  platform::testing::TempDir dir;
  auto folder = [&](std::int64_t k) { return dir / ("at-" + std::to_string(k)); };
  std::int64_t points = 0;
  const auto outcomes =
      halvo::testing::failEachAllocationApart([&](std::int64_t k) { return dropSaveWithCutoff(folder(k), k); }, &points);
  std::vector<std::int64_t> ended;
  const std::string faults = halvo::testing::failurePointFaults(
      outcomes,
      halvo::testing::savePointFaultWords,
      &ended);
  EXPECT_EQ(faults, "");
  EXPECT_GT(points, 10) << "the save made too few allocations for the cutoff to mean much";
  // Where the JSON library ended the program, the file still holds one whole journal.
  platform::ManualClock clock;
  // Such a run gave no answer to compare with, so either journal is accepted, but not an empty or
  // mixed one.
  for (auto k : ended) {
    const auto held = DropJournalFile(DropJournalFile::standardPath(folder(k)), clock).load({});
    EXPECT_TRUE(held == journalNumber(1) || held == journalNumber(2)) << "at " << k;
  }
  std::cout << "the JSON library ended the program at " << ended.size() << " of " << points << " points\n";
}

}  // namespace
}  // namespace halvo
