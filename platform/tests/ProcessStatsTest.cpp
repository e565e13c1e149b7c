// The texts of /proc as the kernel writes them, and the cut or odd ones that read as none.
#include <gtest/gtest.h>

#include <string>

#include "platform/ProcessStats.hpp"

namespace halvo::platform {
namespace {

std::string processStatsStatWith(std::uint64_t start) {
  // The name holds a space and a parenthesis, as a program may name itself.
  std::string s = "4242 (odd) name) S";
  for (int field = 4; field <= 21; ++field) s += " 0";
  return s + " " + std::to_string(start) + " 0 0\n";
}

TEST(ProcessStats, ProcessorTicksAndTheirLoad) {
  const auto t = cpuTicks("cpu  100 0 100 700 100 0 0 0 0 0\ncpu0 1 2 3 4\n");
  ASSERT_TRUE(t);
  EXPECT_EQ(*t, (CpuTicks{200, 1000}));
  EXPECT_EQ(cpuTicks("intr 5"), std::nullopt);
  EXPECT_EQ(cpuTicks("cpu 1 2"), std::nullopt) << "a cut line";
  EXPECT_EQ(cpuTicks(""), std::nullopt);
  EXPECT_NEAR(*cpuLoad({200, 1000}, {500, 1400}), 0.75, 1e-9);
  EXPECT_EQ(cpuLoad({200, 1000}, {200, 1000}), std::nullopt) << "no time passed";
  // Idle ticks that fall back (iowait) put the share outside 0...1: it is held there.
  EXPECT_EQ(cpuLoad({500, 1000}, {400, 1400}), 0.0) << "busy went back";
  EXPECT_EQ(cpuLoad({200, 1000}, {700, 1400}), 1.0) << "busy grew more than the total";
}

TEST(ProcessStats, MemoryInUse) {
  const auto mem = memoryInUse("MemTotal:       16000 kB\nMemFree: 1 kB\nMemAvailable:    4000 kB\n");
  ASSERT_TRUE(mem);
  EXPECT_EQ(mem->first, 16000u * 1024);
  EXPECT_EQ(mem->second, 12000u * 1024);
  EXPECT_EQ(memoryInUse("MemTotal: 10 kB\nMemAvailable: 20 kB\n"), std::nullopt);
  EXPECT_EQ(memoryInUse("MemTotal: 10 kB\n"), std::nullopt) << "no MemAvailable";
}

TEST(ProcessStats, AProcesssFactsAndTheLinesThatDoNotRead) {
  const struct {
    std::string stat;
    std::optional<std::uint64_t> start;
  } starts[] = {
      {processStatsStatWith(987654), 987654u},
      {"4242 (cut", std::nullopt},
      {"1 (x) S 1 2", std::nullopt},
      {"1 (x) S 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 12ab", std::nullopt},  // not as the kernel writes it
  };
  for (const auto& c : starts) EXPECT_EQ(processStartTicks(c.stat), c.start) << c.stat;
  EXPECT_EQ(processPssBytes("Rss: 10 kB\nPss:   2048 kB\n"), 2048u * 1024);
  EXPECT_EQ(processPssBytes("Pss: lots\n"), std::nullopt);
  EXPECT_EQ(processPssBytes(""), std::nullopt);
  EXPECT_EQ(processRealUid("Name:\tx\nUid:\t1000\t1000\t1000\t1000\n"), 1000u);
  EXPECT_EQ(processRealUid("Uid:\t-4\n"), std::nullopt);
}

}  // namespace
}  // namespace halvo::platform
