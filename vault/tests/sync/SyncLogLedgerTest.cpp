// The engine's ledger keeps the last 512 lines, numbered from 1 however many were dropped,
// and tells whether a line was written after a mark; writers on several threads lose none.
#include "vault/sync/SyncLogLedger.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace halvo {
namespace {

TEST(SyncLogLedgerTest, KeepsTheLastLinesNumberedAsTheyCame) {
  struct Case {
    int written;
    std::int64_t first;  // the oldest line kept
  };
  for (const auto& c : std::vector<Case>{{1, 1}, {512, 1}, {513, 2}, {1000, 489}}) {
    SyncLogLedger ledger;
    for (int i = 1; i <= c.written; ++i) ledger.append("line " + std::to_string(i));
    auto lines = ledger.lines();
    EXPECT_EQ(ledger.mark(), c.written);
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(c.written - c.first + 1)) << c.written;
    EXPECT_EQ(lines.front(), (SyncLogLedger::Line{c.first, "line " + std::to_string(c.first)}));
    EXPECT_EQ(lines.back().n, c.written);
  }
}

TEST(SyncLogLedgerTest, ALineCountsOnlyWhenWrittenAfterTheMark) {
  SyncLogLedger ledger;
  ledger.append("Halvo Codes: sync failed");
  const auto mark = ledger.mark();
  EXPECT_FALSE(ledger.loggedSince(mark, "Halvo Codes: sync failed"));
  ledger.append("Halvo Codes: other");
  EXPECT_FALSE(ledger.loggedSince(mark, "Halvo Codes: sync failed"));
  ledger.append("Halvo Codes: sync failed");
  EXPECT_TRUE(ledger.loggedSince(mark, "Halvo Codes: sync failed"));
  EXPECT_FALSE(ledger.loggedSince(mark, "Halvo Codes: sync"));  // the whole line, not a part
}

TEST(SyncLogLedgerTest, WritersOnSeveralThreadsLoseNoLineAndNoNumber) {
  SyncLogLedger ledger;
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t)
    writers.emplace_back([&ledger, t] {
      for (int i = 0; i < 100; ++i) ledger.append("writer " + std::to_string(t) + " line " + std::to_string(i));
    });
  for (auto& w : writers) w.join();
  auto lines = ledger.lines();
  EXPECT_EQ(ledger.mark(), 400);
  ASSERT_EQ(lines.size(), 400u);
  for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i].n, static_cast<std::int64_t>(i + 1));
}

}  // namespace
}  // namespace halvo
