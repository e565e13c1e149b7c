// The monitor's texts and chart scales at their edges, and the per-interface counters
// of /proc/net/dev with the rates between two readings.
#include <gtest/gtest.h>

#include <cmath>

#include "features/controls/SystemReadings.hpp"

namespace halvo::controls::SystemReadings {
namespace {

// Memory sizes count in steps of 1024, while the file-style rows below use powers of 1000.
constexpr std::int64_t GiB = 1024ll * 1024 * 1024, MiB = 1024ll * 1024;

TEST(SystemReadings, TextsAtTheirEdges) {
  struct Usage {
    std::int64_t used, total;
    CountStyle style;
    const char* separator;
    const char* text;
  };
  // Used and total each pick their own unit, and a shared one is written once: "8.2 of 16 GB" but
  // "900 MB of 16 GB". Whole values drop the decimal, and a negative use is shown as 0 MB.
  for (const auto& u : {Usage{std::int64_t(8.2 * double(GiB)), 16 * GiB, CountStyle::memory, ".", "8.2 of 16 GB"},
                        Usage{std::int64_t(4.3 * double(GiB)), 16 * GiB, CountStyle::memory, ",", "4,3 of 16 GB"},
                        Usage{900 * MiB, std::int64_t(1.5 * double(GiB)), CountStyle::memory, ",", "900 MB of 1,5 GB"},
                        Usage{900 * MiB, 16 * GiB, CountStyle::memory, ",", "900 MB of 16 GB"},
                        Usage{-5, 16 * GiB, CountStyle::memory, ".", "0 MB of 16 GB"},
                        Usage{2'500'000'000'000, 4'000'000'000'000, CountStyle::file, "\u066B", "2\u066B5 of 4 TB"},
                        Usage{250'000'000'000, 1'000'000'000'000, CountStyle::file, ",", "250 GB of 1 TB"}})
    EXPECT_EQ(usageText(u.used, u.total, u.style, u.separator), u.text) << u.separator << " " << u.text;
  // A running app's memory, alone.
  EXPECT_EQ(byteCount(std::int64_t(2.5 * double(GiB)), CountStyle::memory, ","), "2,5 GB");
  EXPECT_EQ(share("8.2 of 16 GB"), (Share{"8.2", "of 16 GB"}));
  // Text without a second part stays whole in the first field.
  EXPECT_EQ(share("n/a"), (Share{"n/a", ""}));

  EXPECT_EQ(percentText(1.7), "100%");
  EXPECT_EQ(percentText(-0.2), "0%");
  // 42.5 rounds up to 43; rounding halves to even would give 42.
  EXPECT_EQ(percentText(0.425), "43%");
  EXPECT_EQ(percentText(std::nullopt), std::nullopt);
  // A reading that is not a number gives no text, whereas rate() below shows it as 0.
  EXPECT_EQ(percentText(std::nan("")), std::nullopt);
  EXPECT_EQ(coresText(1), "1 core");
  EXPECT_EQ(coresText(8), "8 cores");
  EXPECT_EQ(coresText(-3), "0 cores");

  struct RateCase {
    double kib;
    Rate shown;
  };
  // The unit is chosen before rounding, so 999.6 still shows as 1000 KB/s. From 1000 on the value
  // is divided by 1024: 1000 gives 0.98, shown as 1.0. The decimal goes at 10 MB/s, so 10239 shows
  // 10.0 and 10240 shows 10.
  for (const auto& r : {RateCase{999.4, {"999", "KB/s"}}, RateCase{999.6, {"1000", "KB/s"}},
                        RateCase{1000, {"1.0", "MB/s"}}, RateCase{10239, {"10.0", "MB/s"}},
                        RateCase{10240, {"10", "MB/s"}}, RateCase{-5, {"0", "KB/s"}},
                        RateCase{std::nan(""), {"0", "KB/s"}}})
    EXPECT_EQ(rate(r.kib, "."), r.shown) << r.kib;
  // The separator as given, a locale's of more than one byte too.
  EXPECT_EQ(rate(2048, ","), (Rate{"2,0", "MB/s"}));
  EXPECT_EQ(rate(2048, "\u066B"), (Rate{"2\u066B0", "MB/s"}));
  EXPECT_EQ(rate(999, ","), (Rate{"999", "KB/s"}));
}

TEST(SystemReadings, ChartsNeverSpanLessThan60PercentAndHistoriesKeep32) {
  EXPECT_EQ(chartTop({}), 60);
  EXPECT_EQ(chartTop({0.2}), 60);
  // 73.4 percent is rounded up to 74 so that the peak fits, and the NaN is passed over.
  EXPECT_EQ(chartTop({0.734, std::nan("")}), 74);
  // A single value makes no line, and a chart without width has no points.
  EXPECT_TRUE(chartPoints({0.5}, 100, 40, 100).empty());
  EXPECT_TRUE(chartPoints({0, 1}, 0, 40, 100).empty());
  // y grows downwards: 0 lies on the bottom edge at 40 and the full 100 percent at 0. The next
  // case clamps values outside that range to the same edges.
  EXPECT_EQ(chartPoints({0, 1}, 100, 40, 100), (std::vector<std::pair<double, double>>{{0, 40}, {100, 0}}));
  EXPECT_EQ(chartPoints({-1, 2}, 100, 40, 100), (std::vector<std::pair<double, double>>{{0, 40}, {100, 0}}));
  std::vector<double> h;
  // Appends 0 to 32, one more than is kept, so the 0 falls out.
  for (int i = 0; i < 33; ++i) appendCapped(h, i);
  ASSERT_EQ(h.size(), 32u);
  EXPECT_EQ(h.front(), 1) << "the oldest went";
}

TEST(SystemReadings, InterfaceCountersAndTheirRates) {
  // After the name, the first number is the bytes received and the ninth the bytes sent; the two
  // heading lines must yield no interface.
  const std::string dev =
      "Inter-|   Receive                       |  Transmit\n"
      " face |bytes    packets errs drop fifo frame compressed multicast|bytes\n"
      "    lo: 9999 1 0 0 0 0 0 0 9999\n"
      "  eth0: 1000 5 0 0 0 0 0 0 77\n"
      " wlan0: 24 1 0 0 0 0 0 0 1\n"
      " cut: 12 3\n"
      "garbage line\n";
  const auto before = interfaceCounters(dev);
  EXPECT_EQ(before, (Counters{{"eth0", {1000, 77}}, {"wlan0", {24, 1}}})) << "loopback and cut lines left out";
  // eth0 gains 4096 bytes in and 2048 out over 2 s, which is 2 and 1 KiB per second.
  Counters after{{"eth0", {1000 + 4096, 77 + 2048}}, {"wlan0", {3, 1}}, {"tun0", {1 << 20, 0}}};
  // wlan0 went back (a reset) and tun0 is new: neither adds.
  EXPECT_EQ(rates(before, after, 2), (std::pair<double, double>{2, 1}));
  // With no time between the readings there is no rate, rather than a division by zero.
  EXPECT_EQ(rates(before, after, 0), std::nullopt);
}

}  // namespace
}  // namespace halvo::controls::SystemReadings
