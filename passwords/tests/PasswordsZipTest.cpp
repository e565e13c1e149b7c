#include <gtest/gtest.h>

#include "passwords/import/PasswordsZip.hpp"
#include "passwords/tests/ZipWriter.hpp"

namespace halvo::testing {
namespace {

using Case = PasswordsZip::Failure::Case;

std::string text(const platform::Bytes& b) { return std::string(b.begin(), b.end()); }

TEST(PasswordsZip, ReadsStoredAndDeflatedEntriesByExactName) {
  auto zip = zipArchive({{"folder/export.data", "in a folder", 0},
                         {"export.data", std::string(5000, 'x') + "end", 8},
                         {"export.data", "second of the name", 0},
                         {"Export.data", "other case", 0}});
  auto got = PasswordsZip::readEntry("export.data", zip, 1 << 20);
  ASSERT_TRUE(got);
  EXPECT_EQ(text(*got), std::string(5000, 'x') + "end");
  EXPECT_EQ(text(*PasswordsZip::readEntry("folder/export.data", zip, 100)), "in a folder");
  EXPECT_EQ(PasswordsZip::readEntry("EXPORT.DATA", zip, 100).error().kind, Case::missing);
  EXPECT_EQ(PasswordsZip::readEntry("data", zip, 100).error(), (PasswordsZip::Failure{Case::missing, "data", 0}));
}

TEST(PasswordsZip, ChecksTheDeclaredSizeBeforeReading) {
  auto zip = zipArchive({{"export.data", std::string(100, 'a'), 8}});
  EXPECT_TRUE(PasswordsZip::readEntry("export.data", zip, 100));
  EXPECT_EQ(PasswordsZip::readEntry("export.data", zip, 99).error(), (PasswordsZip::Failure{Case::tooLarge, "", 100}));
  auto empty = zipArchive({{"export.data", "", 8}});
  auto got = PasswordsZip::readEntry("export.data", empty, 10);
  ASSERT_TRUE(got);
  EXPECT_TRUE(got->empty());
}

TEST(PasswordsZip, RefusesWhatItDoesNotRead) {
  struct Row {
    platform::Bytes zip;
    PasswordsZip::Failure want;
  };
  auto good = zipArchive({{"export.data", "hello", 0}});
  auto cut = good;
  cut.resize(cut.size() - 10);
  platform::Bytes selfExtracting = good;
  selfExtracting.insert(selfExtracting.begin(), {'M', 'Z', 0, 0});
  std::vector<Row> rows = {
      {platform::Bytes(10, 0x50), {Case::notAZip, "", 0}},
      {selfExtracting, {Case::notAZip, "", 0}},
      {zipArchive({{"export.data", "secret", 0, 1}}), {Case::unsupported, "encrypted entry", 0}},
      {zipArchive({{"export.data", "x", 12}}), {Case::unsupported, "method 12", 0}},
      {zipArchive({{"export.data", "short", 0, 0, 9}}), {Case::damaged, "zip does not open", 0}},
      {cut, {Case::damaged, "zip does not open", 0}},
  };
  for (const auto& r : rows) {
    auto got = PasswordsZip::readEntry("export.data", r.zip, 1 << 20);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), r.want) << r.want.text;
  }
}

TEST(PasswordsZip, AWrongChecksumIsDamaged) {
  auto zip = zipArchive({{"export.data", "hello", 0}});
  // Flip one byte of the stored data: the sizes still agree, the CRC-32 does not.
  auto at = std::search(zip.begin(), zip.end(), std::begin("hello"), std::end("hello") - 1);
  ASSERT_NE(at, zip.end());
  *at = 'j';
  auto got = PasswordsZip::readEntry("export.data", zip, 100);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind, Case::damaged);
}

TEST(PasswordsZip, ALongCommentIsRead) {
  auto zip = zipArchive({{"export.data", "hello", 8}}, std::string(65535, 'c'));
  EXPECT_TRUE(PasswordsZip::readEntry("export.data", zip, 100));
}

}  // namespace
}  // namespace halvo::testing
