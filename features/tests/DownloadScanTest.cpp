// One read of the Downloads folder: which entries count as downloads in progress, how
// they are named and measured, a Safari bundle's progress, and the finished file a
// followed partial leaves behind.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>

#include "features/downloads/DownloadScan.hpp"
#include "features/tests/BinaryPlistWriter.hpp"
#include "platform/tests/TempDir.hpp"

namespace halvo::downloads {
namespace {

namespace fs = std::filesystem;

// Opening without append mode empties an existing file first, so the file ends up exactly n bytes
// long.
void writeBytes(const fs::path& p, std::size_t n) {
  std::ofstream out(p, std::ios::binary);
  out << std::string(n, 'x');
}

// Safari's binary form of the same progress entry.
std::string binaryProgress(std::int64_t bytes, std::int64_t total) {
  BinaryList b;
  // Each call adds an object and returns its number. The dictionary is then built from pairs of
  // those numbers, key first.
  const int so = b.ascii("DownloadEntryProgressBytesSoFar"), soValue = b.integer(bytes, 3);
  const int whole = b.ascii("DownloadEntryProgressTotalToLoad"), wholeValue = b.integer(total, 3);
  return b.bytes(b.dict({{so, soValue}, {whole, wholeValue}}));
}

// Wraps the given keys and values as the root dictionary of an XML property list, so a body holds
// the entries alone.
std::string plist(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
         "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\">\n<dict>\n" +
         body + "\n</dict>\n</plist>\n";
}

// The common name needs a known word in its exact case, a space, nothing but digits and the
// .crdownload extension. \"12a\" or no digits at all falls back to the name without its extension.
// The extension itself matches in either case, as movie.PART shows.
TEST(DownloadNames, ChromesUnconfirmedFilesAreNamedAsOne) {
  const struct {
    const char* file;
    const char* name;
  } cases[] = {
      {"report.pdf.crdownload", "report.pdf"},
      {"Unconfirmed 123456.crdownload", "Chrome download"},
      {"Sin confirmar 42.crdownload", "Chrome download"},
      {"未确认 7.crdownload", "Chrome download"},
      {"Unconfirmed 12a.crdownload", "Unconfirmed 12a"},
      {"Unconfirmed .crdownload", "Unconfirmed "},
      {"Unconfirmed 12345.part", "Unconfirmed 12345"},      // only Chrome's files
      {"unconfirmed 12345.crdownload", "unconfirmed 12345"},  // the words' own case
      {"movie.PART", "movie"},
  };
  for (const auto& c : cases) EXPECT_EQ(displayName(fs::path("/d") / c.file), c.name) << c.file;
}

// 120 s turns into \"2 min\" while 90 s stays in seconds, and a fraction is kept only where there
// is one: 2.5 but not 2.0.
TEST(DownloadWords, DurationsReadAsTheLogLinesSayThem) {
  EXPECT_EQ(durationWords(2), "2 s");
  EXPECT_EQ(durationWords(20), "20 s");
  EXPECT_EQ(durationWords(2.5), "2.5 s");
  EXPECT_EQ(durationWords(90), "90 s");
  EXPECT_EQ(durationWords(120), "2 min");
}

struct ScanFolder : ::testing::Test {
  platform::testing::TempDir dir;
  fs::path at(const std::string& name) const { return dir.path() / name; }
};

TEST_F(ScanFolder, KeepsOnlyVisiblePartialFilesWithTheirSizes) {
  writeBytes(at("report.pdf.crdownload"), 1000);
  writeBytes(at("movie.PART"), 10);
  writeBytes(at(".movie.part"), 10);
  writeBytes(at("notes.txt"), 10);
  // A partial inside an ordinary subfolder must not count: the scan looks at the folder's own
  // entries.
  fs::create_directories(at("folder") / "inner.crdownload");
  // These bytes are not valid UTF-8. The name must pass through unchanged, so code that converts
  // or checks the text would lose the download.
  const std::string odd = "\xff\xfe name.crdownload";  // any bytes are a name
  writeBytes(at(odd), 3);

  auto result = scan(dir.path(), {});
  ASSERT_TRUE(result);
  // Gathered by file name because a folder listing has no fixed order.
  std::map<std::string, Partial> byName;
  for (const auto& p : result->partials) byName[p.url.filename().string()] = p;
  // Of the six entries three remain: the hidden file, the text file and the plain folder drop out.
  ASSERT_EQ(byName.size(), 3u);
  const auto& report = byName.at("report.pdf.crdownload");
  EXPECT_EQ(report.download.name, "report.pdf");
  EXPECT_EQ(report.download.bytesSoFar, 1000);
  EXPECT_EQ(report.download.totalBytes, std::nullopt);
  EXPECT_EQ(report.download.file, report.url);
  EXPECT_EQ(report.mark.bytes, 1000);
  EXPECT_TRUE(report.mark.modified);
  EXPECT_TRUE(byName.contains("movie.PART"));
  EXPECT_EQ(byName.at(odd).download.name, "\xff\xfe name");
}

TEST_F(ScanFolder, ASafariBundleGivesItsPropertyListsProgressElseItsSummedSize) {
  // The bytes field counts only in rows with a total. In the others the expected size is the
  // bundle's sum, and their 0 is not looked at.
  const struct {
    const char* bundle;
    std::string info;
    std::int64_t bytes;
    std::optional<std::int64_t> total;
  } cases[] = {
      {"a.zip.download",
       plist("<key>DownloadEntryProgressBytesSoFar</key><integer>512</integer>"
             "<key>DownloadEntryProgressTotalToLoad</key><integer>2048</integer>"
             "<key>DownloadEntryURL</key><string>https://x/?a=1&amp;b=2</string><key>Nested</key><dict><key>k</key><dict/></dict>"),
       512, 2048},
      {"b.zip.download",
       plist("<key>DownloadEntryProgressBytesSoFar</key><integer>512</integer>"
             "<key>DownloadEntryProgressTotalToLoad</key><integer>0</integer>"),
       0, std::nullopt},
      {"c.zip.download", plist("<key>Other</key><true/>"), 0, std::nullopt},
      {"d.zip.download", "not a property list", 0, std::nullopt},
      {"e.zip.download", binaryProgress(700, 4096), 700, 4096},
      {"f.zip.download", binaryProgress(700, 0), 0, std::nullopt},
  };
  for (const auto& c : cases) {
    fs::create_directories(at(c.bundle) / "data");
    // The temporary stream closes at the end of this statement, so the whole text is in the file
    // before the scan.
    std::ofstream(at(c.bundle) / "Info.plist") << c.info;
    writeBytes(at(c.bundle) / "data" / "a.zip", 300);
  }
  auto result = scan(dir.path(), {});
  ASSERT_TRUE(result);
  ASSERT_EQ(result->partials.size(), std::size(cases));
  for (const auto& c : cases) {
    const auto it = std::find_if(result->partials.begin(), result->partials.end(),
                                 [&](const Partial& p) { return p.url.filename() == c.bundle; });
    ASSERT_NE(it, result->partials.end()) << c.bundle;
    // The sum takes in the property list itself as well as the data. For \"not a property list\",
    // 19 characters long, that is 300 + 19 = 319.
    const std::int64_t summed = 300 + static_cast<std::int64_t>(c.info.size());
    EXPECT_EQ(it->mark.bytes, summed) << c.bundle << ": the bundle's files are summed";
    // Progress from the list is used as a pair or not at all. In b.zip.download the list says 512
    // bytes but has a total of 0, so the 512 is ignored too and the summed size shows.
    EXPECT_EQ(it->download.bytesSoFar, c.total ? c.bytes : summed) << c.bundle;
    EXPECT_EQ(it->download.totalBytes, c.total) << c.bundle;
  }
}

// A bundle is summed at every depth, and a folder of it that vanishes between its parent's
// listing and its own is passed over: the folders after it still count.
TEST_F(ScanFolder, ABundlesWalkGoesOnPastAFolderThatVanished) {
  const fs::path bundle = at("big.iso.download");
  for (const char* folder : {"a", "b", "c/deep", "d"}) fs::create_directories(bundle / folder);
  writeBytes(bundle / "z.bin", 10);
  writeBytes(bundle / "a" / "1", 100);
  writeBytes(bundle / "b" / "2", 100);
  writeBytes(bundle / "c" / "3", 100);
  writeBytes(bundle / "c" / "deep" / "4", 50);
  writeBytes(bundle / "d" / "5", 100);
  // Put an hour ahead so that the newest file is certain to lie in the last folder walked. A walk
  // that stopped at the vanished folder would then give the wrong date as well as the wrong size.
  const auto newest = fs::last_write_time(bundle / "d" / "5") + std::chrono::hours(1);
  fs::last_write_time(bundle / "d" / "5", newest);

  const auto whole = measure(bundle);
  ASSERT_TRUE(whole);
  // 10 + 4 × 100 + 50 = 460, with the file two levels down included.
  EXPECT_EQ(whole->bytes, 460);

  // In name order, with b gone by the time the walk reaches it.
  std::vector<fs::path> listed;
  const FolderListing vanishing = [&](const fs::path& folder) -> std::optional<std::vector<fs::path>> {
    listed.push_back(folder);
    // By now the bundle's own listing has already named b, so the walk asks for a folder that has
    // just gone. The real listing below then runs on the missing path.
    if (folder == bundle / "b") fs::remove_all(folder);
    auto entries = listFolder(folder);
    // Sorting fixes the order of the walk and puts b before c and d, so there are folders left to
    // visit after the failure.
    if (entries) std::sort(entries->begin(), entries->end());
    return entries;
  };
  const auto mark = measure(bundle, vanishing);
  ASSERT_TRUE(mark);
  EXPECT_EQ(listed, (std::vector<fs::path>{bundle, bundle / "a", bundle / "b", bundle / "c", bundle / "c" / "deep",
                                           bundle / "d"}));
  EXPECT_EQ(mark->bytes, 360) << "all but the vanished folder's 100 bytes";
  ASSERT_TRUE(mark->modified);
  using std::chrono::floor, std::chrono::seconds;
  // Compared in whole seconds, so a finer difference between the two clocks' time stamps does not
  // matter.
  EXPECT_EQ(floor<seconds>(*mark->modified), floor<seconds>(std::chrono::file_clock::to_sys(newest)))
      << "the last folder's newest file dates the bundle";
}

TEST_F(ScanFolder, AFollowedPartialThatLeftHasItsFinishedFileWhenOneIsThere) {
  writeBytes(at("a.zip"), 4096);
  const fs::path finished = at("a.zip.crdownload"), cancelled = at("b.zip.crdownload"), still = at("c.iso.part");
  writeBytes(still, 5);
  // Three partials are followed: one gone with its final file present, one gone with nothing left,
  // and one still there. Just the first counts as finished.
  auto result = scan(dir.path(), {finished, cancelled, still});
  ASSERT_TRUE(result);
  ASSERT_EQ(result->finished.size(), 1u);
  // The key is the path of the partial that was followed, not that of the finished file, so the
  // result can be matched to its download.
  const auto& f = result->finished.at(finished.string());
  EXPECT_EQ(f.file, at("a.zip"));
  EXPECT_EQ(f.bytes, 4096);
  EXPECT_TRUE(f.modified);
}

TEST_F(ScanFolder, AFolderThatCannotBeListedFailsWithTheListingsError) {
  auto result = scan(at("missing"), {});
  ASSERT_FALSE(result);
  // The code is the errno of the failed listing, and the words are the system's text for it.
  EXPECT_EQ(result.error().code, ENOENT);
  EXPECT_EQ(result.error().words(), "No such file or directory");
}

TEST(SafariProgress, NeedsTwoNumbersAndATotalAboveZero) {
  using platform::PlistDict;
  using P = std::optional<std::pair<std::int64_t, std::int64_t>>;
  // Fractions are cut off, so 5.9 reads as 5. A number stored as text is refused, and so is 1e300,
  // which does not fit in 64 bits and must be caught before it is converted.
  const struct {
    PlistDict plist;
    P progress;
  } cases[] = {
      {{{"DownloadEntryProgressBytesSoFar", 5}, {"DownloadEntryProgressTotalToLoad", 9}}, P({5, 9})},
      {{{"DownloadEntryProgressBytesSoFar", 5.9}, {"DownloadEntryProgressTotalToLoad", 9.0}}, P({5, 9})},
      {{{"DownloadEntryProgressBytesSoFar", "5"}, {"DownloadEntryProgressTotalToLoad", 9}}, std::nullopt},
      {{{"DownloadEntryProgressBytesSoFar", 5}, {"DownloadEntryProgressTotalToLoad", -1}}, std::nullopt},
      {{{"DownloadEntryProgressBytesSoFar", 5}, {"DownloadEntryProgressTotalToLoad", 1e300}}, std::nullopt},
      {{{"DownloadEntryProgressBytesSoFar", 5}}, std::nullopt},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(safariProgress(cases[i].plist), cases[i].progress) << i;
}

TEST(XmlPlist, BrokenTextsAreNoDictionary) {
  // Covers an empty text, elements left open, an integer with a stray letter and a root that is
  // not a dictionary. One bad value refuses the whole text, so no partly read dictionary comes
  // back.
  for (const char* text : {"", "<plist>", "<plist><dict><key>a</key>", "<plist><dict><key>a</key><integer>1x</integer></dict>",
                           "<plist><dict><key>a</key><dict><dict></dict>", "<plist><array/></plist>"})
    EXPECT_EQ(xmlPlistDictionary(text), std::nullopt) << text;
  // A comment before the dictionary is skipped, and the entity in the key is decoded, so the
  // lookup below uses a plain ampersand.
  auto dict = xmlPlistDictionary("<plist version=\"1.0\"><!-- c --><dict><key>a &amp; b</key><real>1.5</real></dict></plist>");
  ASSERT_TRUE(dict);
  EXPECT_EQ(dict->at("a & b"), platform::PlistValue(1.5));
}

}  // namespace
}  // namespace halvo::downloads
