// A keep journal's save that runs out of memory at any point answers what the file holds,
// and the next save goes through.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <new>
#include <optional>
#include <string>
#include <system_error>

#include "cloud/CloudKeepJournal.hpp"
#include "platform/tests/FailingAllocations.hpp"
#include "platform/tests/FailingAllocationsOperators.hpp"
#include "platform/tests/TempDir.hpp"

namespace halvo {
namespace {

namespace fs = std::filesystem;
using halvo::testing::FailingAllocations;
using halvo::testing::FailingThreads;

// Every save uses this one id, so saves 1, 2 and 3 all replace the same file, named after it.
constexpr std::string_view kKeepId = "AAAAAAAAAAAAAAAAAAAAAA";

// Texts long enough that every copy of them allocates.
CloudKeepJournal keepNumber(int n) {
  CloudKeepJournal journal;
  journal.itemId = std::string(kKeepId);
  journal.name = "the folder of save number " + std::to_string(n);
  journal.isFolder = true;
  journal.original = "/home/ada/" + journal.name;
  journal.source = journal.original;
  journal.stage = CloudKeepJournal::Stage::parts;
  // One entry, so the count stays at 0 or 1: save 1 gives 1, save 2 gives 0. With the number in
  // the texts, no two saves compare equal.
  journal.filesAdded = n % 2;
  journal.entries = {{"week 1/the note of save " + std::to_string(n) + ".txt", 9'000'000, 1'700'000'000'123,
                      "BBBBBBBBBBBBBBBBBBBBBB", "nonce+/=", 1}};
  return journal;
}

using halvo::testing::SavePointFault;

// Save 2 over save 1 with the cutoff at k, then save 3.
int keepSaveWithCutoff(const fs::path& folder, std::int64_t k) {
  FileCloudKeepJournals journals(folder);
  // A fresh object reads the folder again, so the comparison is with what is on disk.
  auto reopened = [&] { return FileCloudKeepJournals(folder).all(); };
  if (!journals.save(keepNumber(1))) return static_cast<int>(SavePointFault::firstNotSaved);
  std::optional<platform::Result<void, std::error_code>> answer;
  bool refused = false;
  // Built before the cutoff is set, so that only allocations made by the save itself can be
  // refused.
  const auto next = keepNumber(2);
  {
    FailingAllocations failing(k, FailingThreads::thisOne);
    try {
      answer = journals.save(next);
    } catch (const std::bad_alloc&) {
    }
    // Read inside the block, while the cutoff object still exists; the checks below then allocate
    // freely.
    refused = failing.failed() > 0;
  }
  if (!answer) return static_cast<int>(SavePointFault::threw);
  // A success must leave save 2 in the file and a reported failure must leave save 1, as the only
  // journal there.
  if (reopened() != std::vector{keepNumber(*answer ? 2 : 1)}) return static_cast<int>(SavePointFault::answerIsNotTheFile);
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().filename() != std::string(kKeepId) + ".json") return static_cast<int>(SavePointFault::leftBehind);
  if (!journals.save(keepNumber(3)) || reopened() != std::vector{keepNumber(3)}) return static_cast<int>(SavePointFault::nextNotSaved);
  // With nothing refused, k lay beyond the save's last allocation, which is told apart from a
  // passed point.
  return refused ? 0 : halvo::testing::kFailurePointRanThrough;
}

TEST(CloudKeepJournalMemory, ASaveOutOfMemoryAtAnyPointAnswersWhatTheFileHolds) {
  platform::testing::TempDir dir;
  // A folder for each k keeps the points independent and lets the loop below find what each one
  // left.
  auto folder = [&](std::int64_t k) { return dir / ("at-" + std::to_string(k)); };
  std::int64_t points = 0;
  const auto outcomes =
      halvo::testing::failEachAllocationApart([&](std::int64_t k) { return keepSaveWithCutoff(folder(k), k); }, &points);
  std::vector<std::int64_t> ended;
  const std::string faults = halvo::testing::failurePointFaults(
      outcomes,
      halvo::testing::savePointFaultWords,
      &ended);
  EXPECT_EQ(faults, "");
  EXPECT_GT(points, 10) << "the save made too few allocations for the cutoff to mean much";
  // A run that ended early returned no answer to compare, so either whole journal will do, but not
  // a missing or half-written one.
  for (auto k : ended) {
    const auto held = FileCloudKeepJournals(folder(k)).all();
    EXPECT_TRUE(held == std::vector{keepNumber(1)} || held == std::vector{keepNumber(2)}) << "at " << k;
  }
  std::cout << "the JSON library ended the program at " << ended.size() << " of " << points << " points\n";
}

}  // namespace
}  // namespace halvo
