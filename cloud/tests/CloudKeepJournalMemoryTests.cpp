// A keep journal's save that runs out of memory at any point answers what the file holds,
// and the next save goes through.
#include <gtest/gtest.h>

#include <filesystem>
#include <new>
#include <optional>
#include <string>
#include <system_error>

#include "cloud/CloudKeepJournal.hpp"
#include "platform/tests/AllocationCutoff.hpp"
#include "platform/tests/AllocationCutoffOperators.hpp"
#include "platform/tests/TempDir.hpp"

namespace halvo {
namespace {

using platform::testing::AllocationCutoff;

// Texts long enough that every copy of them allocates.
CloudKeepJournal keepNumber(int n) {
  CloudKeepJournal journal;
  journal.itemId = "AAAAAAAAAAAAAAAAAAAAAA";
  journal.name = "the folder of save number " + std::to_string(n);
  journal.isFolder = true;
  journal.original = "/home/ada/" + journal.name;
  journal.source = journal.original;
  journal.stage = CloudKeepJournal::Stage::parts;
  journal.filesAdded = n;
  journal.entries = {{"week 1/the note of save " + std::to_string(n) + ".txt", 9'000'000, 1'700'000'000'123,
                      "BBBBBBBBBBBBBBBBBBBBBB", "nonce+/=", 1}};
  return journal;
}

TEST(CloudKeepJournalMemory, ASaveOutOfMemoryAtAnyPointAnswersWhatTheFileHolds) {
  platform::testing::TempDir dir;
  const auto folder = dir / "keeps";
  FileCloudKeepJournals journals(folder);
  auto reopened = [&] { return FileCloudKeepJournals(folder).all(); };
  int n = 0;
  ASSERT_TRUE(journals.save(keepNumber(++n)));
  std::int64_t points = 0;
  for (std::int64_t k = 1;; ++k) {
    SCOPED_TRACE("allocation " + std::to_string(k));
    const auto before = reopened();
    const CloudKeepJournal next = keepNumber(++n);
    std::optional<platform::Result<void, std::error_code>> answer;
    bool refused = false;
    {
      AllocationCutoff cutoff(k);
      try {
        answer = journals.save(next);
      } catch (const std::bad_alloc&) {
      }
      refused = cutoff.refused();
      points = cutoff.made();
    }
    ASSERT_TRUE(answer) << "the save threw rather than answering";
    ASSERT_EQ(reopened(), *answer ? std::vector{next} : before)
        << (*answer ? std::string("saved") : answer->error().message());
    for (const auto& entry : std::filesystem::directory_iterator(folder))
      EXPECT_EQ(entry.path().filename(), "AAAAAAAAAAAAAAAAAAAAAA.json") << "left behind";
    const CloudKeepJournal again = keepNumber(++n);
    ASSERT_TRUE(journals.save(again));
    ASSERT_EQ(reopened(), std::vector{again});
    if (!refused) break;
  }
  EXPECT_GT(points, 10) << "the save made too few allocations for the cutoff to mean much";
}

}  // namespace
}  // namespace halvo
