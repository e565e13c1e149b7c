/*
 * Runs PasswordsZip's lookup, listing and raw inflation against archives that zipArchive builds in
 * memory. Most damaged cases start from a good archive in which zipPatched overwrites one header
 * field, at a record found by zipRecordAt; others use the flags and declared size of a ZipEntry.
 * Errors are mostly compared as a whole Failure, so its kind, its text and its number are all
 * pinned here.
 */
#include <gtest/gtest.h>

#include "passwords/import/PasswordsZip.hpp"
#include "passwords/tests/ZipWriter.hpp"

namespace halvo::testing {
namespace {

using Case = PasswordsZip::Failure::Case;

std::string text(const platform::Bytes& b) { return std::string(b.begin(), b.end()); }

TEST(PasswordsZip, ReadsStoredAndDeflatedEntriesByExactName) {
  // The entry in a folder stands first, so a reader matching only the last part of a path would
  // return its text. Of the two equal names the first must win, and its 5003 bytes go through
  // DEFLATE.
  auto zip = zipArchive({{"folder/export.data", "in a folder", 0},
                         {"export.data", std::string(5000, 'x') + "end", 8},
                         {"export.data", "second of the name", 0},
                         {"Export.data", "other case", 0}});
  auto got = PasswordsZip::readEntry("export.data", zip, 1 << 20);
  ASSERT_TRUE(got);
  EXPECT_EQ(text(*got), std::string(5000, 'x') + "end");
  EXPECT_EQ(text(*PasswordsZip::readEntry("folder/export.data", zip, 100)), "in a folder");
  EXPECT_EQ(PasswordsZip::readEntry("EXPORT.DATA", zip, 100).error().kind, Case::missing);
  // A name that is only the tail of others is missing, and the failure carries the name asked for.
  EXPECT_EQ(PasswordsZip::readEntry("data", zip, 100).error(), (PasswordsZip::Failure{Case::missing, "data", 0}));
}

TEST(PasswordsZip, ChecksTheDeclaredSizeBeforeReading) {
  auto zip = zipArchive({{"export.data", std::string(100, 'a'), 8}});
  EXPECT_TRUE(PasswordsZip::readEntry("export.data", zip, 100));
  // The limit is inclusive: 100 bytes pass a limit of 100 and fail one of 99. The failure's number
  // is the declared size, not the limit.
  EXPECT_EQ(PasswordsZip::readEntry("export.data", zip, 99).error(), (PasswordsZip::Failure{Case::tooLarge, "", 100}));
  // An empty entry under method 8 still has a few bytes of DEFLATE stream; reading it must succeed
  // with no bytes rather than fail.
  auto empty = zipArchive({{"export.data", "", 8}});
  auto got = PasswordsZip::readEntry("export.data", empty, 10);
  ASSERT_TRUE(got);
  EXPECT_TRUE(got->empty());
}

// Where a record starts: the last end record, or the first central header.
std::size_t zipRecordAt(const platform::Bytes& zip, std::uint8_t kind, std::uint8_t next, bool last) {
  // 'P', 'K' and two bytes that tell the record: 1, 2 for a central header and 5, 6 for the end
  // record. Without a match both searches give end(), so the result is zip.size(); zipPatched
  // needs an archive that holds the record.
  const std::uint8_t sig[] = {0x50, 0x4B, kind, next};
  auto at = last ? std::find_end(zip.begin(), zip.end(), std::begin(sig), std::end(sig))
                 : std::search(zip.begin(), zip.end(), std::begin(sig), std::end(sig));
  return static_cast<std::size_t>(at - zip.begin());
}
// Works on its own copy, so one good archive can feed many rows. The field is a byte offset inside
// the record, and the value goes in low byte first: 8 with width 2 writes 08 00.
platform::Bytes zipPatched(platform::Bytes zip, std::uint8_t kind, std::uint8_t next, std::size_t field, std::uint32_t value,
                           int width) {
  const std::size_t at = zipRecordAt(zip, kind, next, kind == 0x05) + field;
  for (int i = 0; i < width; ++i) zip[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
  return zip;
}

TEST(PasswordsZip, RefusesWhatItDoesNotReadAndNamesWhatIsDamaged) {
  struct Row {
    platform::Bytes zip;
    PasswordsZip::Failure want;
  };
  auto good = zipArchive({{"export.data", "hello", 0}});
  auto cut = good;
  // Without a comment the end record is 22 bytes long, so a cut of 10 leaves its signature in
  // place but not the whole record.
  cut.resize(cut.size() - 10);
  platform::Bytes selfExtracting = good;
  // Four bytes in front are enough to move the first local header away from offset 0.
  selfExtracting.insert(selfExtracting.begin(), {'M', 'Z', 0, 0});
  const auto d = [](std::string text) { return PasswordsZip::Failure{Case::damaged, std::move(text), 0}; };
  const std::size_t centralAt = zipRecordAt(good, 0x01, 0x02, false);
  platform::Bytes garbled = zipArchive({{"export.data", "hello", 0}});
  // The index is the 30 fixed bytes of a local header plus the 11 of the name, so this is the
  // first data byte. In 0xFF the block type bits are both set, a type DEFLATE reserves.
  garbled[30 + 11] = 0xFF;  // the stored bytes, now not a DEFLATE stream once called deflated
  // Offset 10 of a central header is the method. The local header still says stored, so the
  // expected error needs the central value to decide.
  garbled = zipPatched(garbled, 0x01, 0x02, 10, 8, 2);
  // In the end record, offsets 10, 12 and 16 hold the entry count, directory size and directory
  // offset; all ones there stand for zip64. In a central header, 20, 28 and 42 hold the compressed
  // size, name length and local header offset. Moving the directory by one byte with its size
  // unchanged makes it run one byte into the end record. The encrypted row with method 12 pins
  // that encryption is reported before the method.
  std::vector<Row> rows = {
      {platform::Bytes(10, 0x50), {Case::notAZip, "", 0}},
      {selfExtracting, {Case::notAZip, "", 0}},
      {cut, d("no end of central directory")},
      {zipPatched(good, 0x05, 0x06, 10, 0xFFFF, 2), {Case::unsupported, "zip64", 0}},
      {zipPatched(good, 0x05, 0x06, 12, 0xFFFFFFFF, 4), {Case::unsupported, "zip64", 0}},
      {zipPatched(good, 0x05, 0x06, 16, 0xFFFFFFFF, 4), {Case::unsupported, "zip64", 0}},
      {zipPatched(good, 0x05, 0x06, 16, static_cast<std::uint32_t>(centralAt + 1), 4), d("central directory out of range")},
      {zipPatched(good, 0x05, 0x06, 10, 2, 2), d("bad central header")},
      {zipPatched(good, 0x01, 0x02, 28, 0xFFFF, 2), d("name out of range")},
      {zipPatched(good, 0x01, 0x02, 42, 1, 4), d("bad local header")},
      {zipPatched(good, 0x01, 0x02, 20, 0xFFFFFF, 4), d("entry out of range")},
      {garbled, d("deflate stream")},
      {zipArchive({{"export.data", "short", 8, 0, 9}}), d("inflated size mismatch")},
      {zipArchive({{"export.data", "short", 0, 0, 9}}), d("stored size mismatch")},
      {zipArchive({{"export.data", "secret", 0, 1}}), {Case::unsupported, "encrypted entry", 0}},
      {zipArchive({{"export.data", "secret", 12, 1}}), {Case::unsupported, "encrypted entry", 0}},
      {zipArchive({{"export.data", "x", 12}}), {Case::unsupported, "method 12", 0}},
  };
  for (const auto& r : rows) {
    auto got = PasswordsZip::readEntry("export.data", r.zip, 1 << 20);
    // A row that is read without error must stop here, since error() may only be asked of a failed
    // result.
    ASSERT_FALSE(got) << r.want.text;
    EXPECT_EQ(got.error(), r.want) << r.want.text;
  }
}

TEST(PasswordsZip, ListsTheCentralDirectoryAndDecodesNamesAsUTF8) {
  // The lone 0xFF is not UTF-8 and comes back as U+FFFD, the bytes EF BF BD, while the valid é
  // before it stays. The lookup further down uses that decoded name, not the raw bytes.
  auto zip = zipArchive({{"a.txt", "one", 0}, {std::string("caf\xC3\xA9 \xFF.txt"), "two", 8}});
  auto listed = PasswordsZip::entries(zip);
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 2u);
  EXPECT_EQ((*listed)[0].name, "a.txt");
  EXPECT_EQ((*listed)[0].method, 0);
  EXPECT_EQ((*listed)[0].compressedSize, 3);
  EXPECT_EQ((*listed)[0].localHeaderOffset, 0);
  EXPECT_EQ((*listed)[1].name, "caf\xC3\xA9 \xEF\xBF\xBD.txt");
  EXPECT_EQ((*listed)[1].method, 8);
  EXPECT_EQ((*listed)[1].uncompressedSize, 3);
  EXPECT_EQ(text(*PasswordsZip::readEntry("caf\xC3\xA9 \xEF\xBF\xBD.txt", zip, 10)), "two");
  // An archive of no files begins with no local header: it is no archive to this reader.
  EXPECT_EQ(PasswordsZip::entries(zipArchive({})).error().kind, Case::notAZip);
}

TEST(PasswordsZip, InflatesToAtMostTheExpectedSize) {
  const auto raw = rawDeflate(std::string(1000, 'z'));
  EXPECT_TRUE(PasswordsZip::inflate(raw, 0)->empty());
  // The size is a cap, not a demand: 1000 bytes inflated with 10 give the first 10, and with 2000
  // give 1000, both without an error. Noticing a mismatch is left to the caller.
  EXPECT_EQ(text(*PasswordsZip::inflate(raw, 10)), std::string(10, 'z'));
  EXPECT_EQ(text(*PasswordsZip::inflate(raw, 2000)), std::string(1000, 'z'));
  EXPECT_EQ(PasswordsZip::inflate(platform::Bytes(8, 0xFF), 10).error(), (PasswordsZip::Failure{Case::damaged, "deflate stream", 0}));
}

// The archive's CRC-32 of each entry is checked: a changed byte is never imported.
TEST(PasswordsZip, AWrongChecksumIsDamaged) {
  auto zip = zipArchive({{"export.data", "hello", 0}});
  // Flip one byte of the stored data: the sizes still agree, the CRC-32 does not.
  auto at = std::search(zip.begin(), zip.end(), std::begin("hello"), std::end("hello") - 1);
  ASSERT_NE(at, zip.end());
  *at = 'j';
  auto got = PasswordsZip::readEntry("export.data", zip, 100);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), (PasswordsZip::Failure{Case::damaged, "checksum mismatch", 0}));
}

TEST(PasswordsZip, ALongCommentIsRead) {
  // 65535 is the most a 16-bit comment length can hold, which puts the end record as far from the
  // end as it can be: 22 + 65535 = 65557 bytes.
  auto zip = zipArchive({{"export.data", "hello", 8}}, std::string(65535, 'c'));
  EXPECT_TRUE(PasswordsZip::readEntry("export.data", zip, 100));
}

}  // namespace
}  // namespace halvo::testing
