/*
 * Checks the built-in release list as data, and the deletion of the tour's sample file against a
 * real temporary folder. The list is held to a strict newest-first order by comparing versions as
 * numbers, along with its exact length and end entries, so a new release means updating those
 * figures. The deletion test listens through a log sink, since a failure shows itself only as a
 * logged line.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "app/ChangelogEntry.hpp"
#include "app/TourSampleFile.hpp"
#include "platform/Log.hpp"

using namespace halvo;

namespace {
// Splits a version at its dots into numbers, so that 3.5.10 becomes {3, 5, 10} and sorts after {3,
// 5, 9}; as text it would sort before. A part that does not start with a number makes stoi throw,
// which fails the test.
std::vector<int> parts(const std::string& v) {
  std::vector<int> out;
  std::size_t start = 0;
  for (;;) {
    auto dot = v.find('.', start);
    out.push_back(std::stoi(v.substr(start, dot - start)));
    if (dot == std::string::npos) return out;
    start = dot + 1;
  }
}
}  // namespace

TEST(Changelog, NewestFirstAndWellFormed) {
  const auto& all = ChangelogEntry::all();
  ASSERT_EQ(all.size(), 78u);
  EXPECT_EQ(all.front().version, "6.6.0");
  EXPECT_EQ(all.front().date, "Oct 22, 2026");
  EXPECT_EQ(all.back().version, "3.3.0");
  std::size_t longest = 0;
  for (std::size_t i = 0; i < all.size(); ++i) {
    const auto& e = all[i];
    EXPECT_EQ(parts(e.version).size(), 3u) << e.version;
    if (i > 0) {
      // Strictly less, so a version listed twice fails as well as one out of order.
      EXPECT_LT(parts(e.version), parts(all[i - 1].version)) << e.version;
    }
    EXPECT_GE(e.points.size(), 1u) << e.version;
    EXPECT_LE(e.points.size(), 10u) << e.version;
    for (const auto& p : e.points) EXPECT_TRUE(p.ends_with(".")) << e.version << ": " << p;
    longest = std::max(longest, e.points.size());
  }
  EXPECT_EQ(longest, 10u);
  auto find = [&](const std::string& v) { return *std::find_if(all.begin(), all.end(), [&](auto& e) { return e.version == v; }); };
  EXPECT_EQ(find("3.5.10").headline, find("3.5.9").headline);
  EXPECT_EQ(find("3.5.10").points.size(), 1u);
}

TEST(TourSampleFile, DeletesOnceAndLogsAFailure) {
  platform::Log::setStderr(false);
  std::vector<std::string> lines;
  auto sink = platform::Log::addSink([&](platform::LogLevel, std::string_view l) { lines.emplace_back(l); });
  const auto folder = std::filesystem::temp_directory_path() / ("halvo-tour-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const auto sample = folder / "Halvo sample.txt";
  std::ofstream(sample) << "drop me";
  deleteTourSampleFile(sample);
  EXPECT_FALSE(std::filesystem::exists(sample));
  deleteTourSampleFile(sample);  // already gone: nothing
  EXPECT_TRUE(lines.empty());

  if (::geteuid() != 0) {  // root ignores folder permissions
    std::ofstream(sample) << "drop me";
    ::chmod(folder.c_str(), 0555);
    // Removing a file needs write permission on its folder, not on the file, so the 0555 folder
    // makes the deletion fail. The mode is put back straight after, or the cleanup at the end
    // would fail too.
    deleteTourSampleFile(sample);
    ::chmod(folder.c_str(), 0755);
    EXPECT_TRUE(std::filesystem::exists(sample));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("Halvo tour: the sample file at " + sample.string() + " could not be deleted ("));
  }
  std::filesystem::remove_all(folder);
  platform::Log::setStderr(true);
}
