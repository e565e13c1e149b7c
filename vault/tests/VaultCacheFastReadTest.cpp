// The reader's fast path over bodies as this program writes them, against the general
// reader: the same contents or the same reason, for written bodies and damaged ones.
#include <gtest/gtest.h>

#include <random>

#include "platform/crypto/Hash.hpp"
#include "vault/tests/DamagedText.hpp"
#include "vault/VaultCacheFile.hpp"

namespace halvo {
namespace {

using platform::Bytes;

Bytes fileWithBody(const std::string& body) { return cacheFileWithBody(body); }

// Reads with the fast path switched off, then switches it on again. The setting outlives the call,
// so without the second switch the next parse would also take the general path and the comparison
// would test nothing.
VaultCacheRead general(const Bytes& file) {
  detail::setCacheFastPath(false);
  auto read = VaultCacheFile::parse(file);
  detail::setCacheFastPath(true);
  return read;
}

// Both readers on one body; false when they differ.
::testing::AssertionResult sameRead(const std::string& body) {
  const Bytes file = fileWithBody(body);
  // Relies on the fast path being on, as general leaves it.
  auto fast = VaultCacheFile::parse(file);
  auto slow = general(file);
  // Compares the whole result, so two refusals with different reasons count as a difference.
  if (fast == slow) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "fast: " << static_cast<int>(fast.kind) << " " << fast.reason
                                       << ", general: " << static_cast<int>(slow.kind) << " " << slow.reason
                                       << ", body: " << body;
}

// Changes the first match and no later one. A missing pattern fails the test, because the
// unaltered text would otherwise go on and pass without trying the change.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
  auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Makes cache contents that mix ordinary and extreme values. The generator starts from a fixed
// seed and gtest builds a new fixture for each test, so a failing body comes back the same on the
// next run.
class VaultCacheFastRead : public ::testing::Test {
 protected:
  // Runs after a failed assertion too, so a test that ends early cannot leave the fast path off
  // for the next one.
  void TearDown() override { detail::setCacheFastPath(true); }

  std::mt19937 random{7};
  Bytes randomBytes(std::size_t n) {
    Bytes b(n);
    for (auto& x : b) x = static_cast<std::uint8_t>(random());
    return b;
  }

  // Picks values by index, so the extremes turn up at known places: row 3 has revision UINT64_MAX
  // and row 4 epoch UINT32_MAX. The cycles have different lengths, so the values meet in changing
  // combinations. With everyPart false, the held changes, dismissed duplicates and resync state
  // stay as fresh made them.
  VaultCacheContents contents(int rows, bool everyPart = true) {
    auto c = VaultCacheContents::fresh(randomBytes(16), 4, randomBytes(32));
    c.cursor = 99;
    c.hlc = {1767225600000, 3};
    const VaultRowState states[] = {VaultRowState::live, VaultRowState::trashed, VaultRowState::tombstone};
    // An ordinary time, a missing one, zero, a negative one and both limits of the type; it takes
    // six rows to use the whole list.
    const std::optional<std::int64_t> stamps[] = {1767225600000, std::nullopt, 0, -1, INT64_MAX, INT64_MIN};
    for (int i = 0; i < rows; ++i) {
      Bytes id = randomBytes(16);
      // Items in braces are evaluated left to right, so the random draws come in a fixed order.
      c.rows.push_back({id, i % 4 == 3 ? UINT64_MAX : static_cast<std::uint64_t>(i + 1),
                        i % 5 == 4 ? UINT32_MAX : static_cast<std::uint32_t>(i % 3),
                        randomBytes(static_cast<std::size_t>(random() % 80)), states[i % 3], stamps[i % 6]});
      // The key is the item id as 32 hex digits. The value is one below the row's revision, or
      // equal to it when both are UINT64_MAX.
      c.highestSeen[platform::toHex(id)] = i % 4 == 3 ? UINT64_MAX : static_cast<std::uint64_t>(i);
    }
    // The + 1 gives one write even when there are no rows; three rows give 3 / 2 + 1 = 2.
    for (int i = 0; i < rows / 2 + 1; ++i) {
      // The next-to-last field gets a plain integer, so a missing time becomes -7: at i = 4, (4 +
      // 3) % 6 is 1, the empty entry. The last field may stay empty.
      c.outbox.push_back({randomBytes(16), randomBytes(16), i % 3 == 2 ? UINT64_MAX : static_cast<std::uint64_t>(i),
                          i % 4 == 3 ? UINT32_MAX : 4, randomBytes(static_cast<std::size_t>(random() % 60)),
                          states[i % 3], i % 2 == 0, i % 3 == 0, stamps[(i + 3) % 6].value_or(-7), stamps[i % 6]});
    }
    if (!everyPart) return c;
    // With no rows there is nothing to copy, so an empty id and a default row are used.
    c.heldChanges.push_back({c.rows.empty() ? Bytes{} : c.rows[0].itemId, "issuer",
                             c.rows.empty() ? VaultRow{} : c.rows[0], 17});
    c.dismissedDuplicates = {"a", "b"};
    c.resync = VaultResyncState{5, {"x"}, 7, 8};
    return c;
  }
};

TEST_F(VaultCacheFastRead, WrittenBodiesReadTheSame) {
  for (int rows : {0, 1, 2, 63, 64, 65, 300}) {
    auto c = contents(rows);
    auto file = *VaultCacheFile::encode(c);
    auto read = VaultCacheFile::parse(file);
    // Stops on a refusal and shows its reason before the contents are compared. Agreement between
    // the readers would not by itself prove that a written file can be read.
    ASSERT_EQ(read.kind, VaultCacheRead::Kind::contents) << read.reason;
    EXPECT_EQ(read.contents, c) << rows;
    EXPECT_EQ(read, general(file)) << rows;
  }
}

// Texts the writer never makes, but which are JSON the general reader takes or refuses
// for its own reasons.
TEST_F(VaultCacheFastRead, UnusualBodiesReadTheSame) {
  auto file = *VaultCacheFile::encode(contents(3));
  // The body starts 50 bytes into the file; sameRead later puts each altered text into a file of
  // its own.
  const std::string body(file.begin() + 50, file.end());
  // The searched text is 16 characters long, so adding 15 lands on the quote that opens the first
  // key; 34 characters from there take in the 32 digits and both quotes.
  const auto seenAt = body.find("\"highestSeen\":{\"") + 15;
  const std::string seenKey = body.substr(seenAt, 34);  // "<32 hex digits>"
  std::vector<std::string> bodies = {
      " \n" + body + "\t\r\n",
      replaced(body, ",\"rows\":[", " , \"rows\" : [ "),
      replaced(body, "\"epoch\":", "\"epoch\" :\n"),
      replaced(body, "\"rows\":[", "\"rows\":[],\"rows\":["),
      replaced(body, "\"rows\":[", "\"\\u0072ows\":[],\"rows\":["),
      replaced(body, "\"rows\":[", "\"rows\":[{}],\"rows\":["),
      replaced(body, "\"highestSeen\":{", "\"highestSeen\":{},\"highestSeen\":{"),
      replaced(body, "\"cursor\":99", "\"cursor\":99,\"cursor\":98"),
      replaced(body, "\"cursor\":99", "\"cursor\":99,\"futureKey\":{\"rows\":[1]}"),
      replaced(body, "{\"cursor\"", "{\"\\u0063ursor\":1,\"cursor\""),
      replaced(body, "\"format\":2", "\"format\":3"),
      replaced(body, "\"format\":2", "\"format\":\"2\""),
      replaced(body, "\"format\":2", "\"format\":2.0"),
      replaced(body, "\"format\":2", "\"format\":1"),
      replaced(body, "\"format\":2", "\"format\":2,\"format\":2"),
      replaced(body, "\"hlc\":{\"logical\":3,\"wall\":1767225600000}", "\"hlc\":{\"logical\":3,\"wall\":9007199254740992}"),
      replaced(body, "\"rows\":[", "\"rows\":[{\"blob\":\"\",\"epoch\":1,\"itemId\":\"\",\"revision\":1,\"state\":\"live\","
                                   "\"extra\":[1,{\"a\":null}]},"),
      replaced(body, "\"rows\":[", "\"rows\":[{\"blob\":\"\",\"blob\":\"AA==\",\"epoch\":1,\"itemId\":\"\",\"revision\":1,"
                                   "\"state\":\"live\"},"),
      replaced(body, "\"rows\":[", "\"rows\":[{\"blob\":\"\",\"epoch\":1,\"itemId\":\"\",\"revision\":1},"),
      replaced(body, "\"rows\":[", "\"rows\":[{\"blob\":\"\",\"epoch\":1,\"itemId\":\"\",\"revision\":1,"
                                   "\"state\":\"live\",\"writtenAt\":null},"),
      replaced(body, "\"rows\":[", "\"rows\":[{\"blob\":\"\",\"epoch\":1,\"itemId\":\"\",\"revision\":1,"
                                   "\"state\":\"l\\u0069ve\"},"),
      replaced(body, "\"rows\":[", "\"rows\":[{\"blob\":\"\\u0041A==\",\"epoch\":1,\"itemId\":\"\",\"revision\":1,"
                                   "\"state\":\"live\"},"),
      replaced(body, "\"rows\":[", "\"rows\":[{\"blob\":\"AA=\\\"\",\"epoch\":1,\"itemId\":\"\",\"revision\":1,"
                                   "\"state\":\"live\"},"),
      replaced(body, "\"rows\":[", "\"rows\":[{\"blob\":\"\",\"epoch\":1,\"itemId\":\"\",\"revision\":1,"
                                   "\"state\":\"live\"},],\"x\":["),
      replaced(body, "\"rows\":[", "\"rows\":[{\"blob\":\"\",\"epoch\":1,\"itemId\":\"\",\"revision\":1,"
                                   "\"state\":\"live\"}"),
      replaced(body, seenKey + ":", seenKey + ":0," + seenKey + ":"),
      replaced(body, "\"highestSeen\":{", "\"highestSeen\":{\"zzz\":1,"),
      replaced(body, "\"highestSeen\":{", "\"highestSeen\":{\"\":1,"),
      replaced(body, "\"highestSeen\":{", "\"highestSeen\":{\"\\u0030\":1,"),
      replaced(body, "\"highestSeen\":{", "\"highestSeen\":{\"\xC3\xA9\":1,"),
      replaced(body, "\"highestSeen\":{", "\"highestSeen\":{\"0\":-1,"),
      replaced(body, "\"highestSeen\":{", "\"highestSeen\":{\"0\":1.5,"),
      replaced(body, "\"highestSeen\":{", "\"highestSeen\":{\"0\":18446744073709551616,"),
      replaced(body, "\"highestSeen\":{", "\"highestSeen\":{\"0\":18446744073709551615,"),
      replaced(body, "\"highestSeen\":{", "\"highestSeen\":{\"0}\":1,\"00\":2,"),
  };
  // States near the written names.
  for (const char* state : {"\"t\"", "\"trash\"", "\"trashedx\"", "\"tombstones\"", "\"Live\"", "\"liv\"", "\"\"", "\"tombston\""}) {
    // Beginnings of a name, names with a letter too many, another case and an empty text: a match
    // on the first letter, on the length or on a prefix alone would take some of them. The comma
    // keeps the array valid, since the three written rows follow.
    bodies.push_back(replaced(body, "\"rows\":[", "\"rows\":[{\"blob\":\"\",\"epoch\":1,\"itemId\":\"\",\"revision\":1,"
                                                "\"state\":" + std::string(state) + "},"));
  }
  // The outbox's writes.
  const std::string write =
      "{\"baseRevision\":0,\"blob\":\"\",\"bulkConfirmed\":false,\"epoch\":1,\"itemId\":\"\",\"madeAt\":5,"
      "\"opId\":\"AA==\",\"personConfirmed\":true,\"state\":\"live\"}";
  // The first is a complete write and the others change one thing in it. Among them are the lowest
  // signed 64-bit time, an epoch of 2^32, which is one more than 32 bits hold, and flags given as
  // a number, as null or with a letter too many.
  const std::string writes[] = {
      write,
      replaced(write, "\"madeAt\":5", "\"madeAt\":5,\"sentAt\":null"),
      replaced(write, "\"madeAt\":5", "\"madeAt\":5,\"sentAt\":-3"),
      replaced(write, "\"madeAt\":5", "\"madeAt\":5,\"sentAt\":1.5"),
      replaced(write, "\"madeAt\":5", "\"madeAt\":-9223372036854775808"),
      replaced(write, "\"madeAt\":5", "\"madeAt\":null"),
      replaced(write, "\"madeAt\":5,", ""),
      replaced(write, "\"bulkConfirmed\":false", "\"bulkConfirmed\":0"),
      replaced(write, "\"bulkConfirmed\":false", "\"bulkConfirmed\":null"),
      replaced(write, "\"personConfirmed\":true", "\"personConfirmed\":truex"),
      replaced(write, "\"epoch\":1", "\"epoch\":4294967296"),
      replaced(write, "\"baseRevision\":0", "\"baseRevision\":-1"),
      replaced(write, "\"opId\":\"AA==\"", "\"opId\":\"AA=\""),
      replaced(write, "\"opId\":\"AA==\"", "\"opId\":\"AA==\",\"opId\":\"AQ==\""),
      replaced(write, "\"state\":\"live\"", "\"state\":\"gone\""),
      replaced(write, "\"state\":\"live\"", "\"state\":\"live\",\"later\":1"),
      replaced(write, "{\"baseRevision\"", "{ \"baseRevision\" "),
  };
  // Three rows come with two writes in the outbox, so an element follows the added comma.
  for (const auto& w : writes) bodies.push_back(replaced(body, "\"outbox\":[", "\"outbox\":[" + w + ","));
  bodies.push_back(replaced(body, "\"outbox\":[", "\"outbox\":[],\"outbox\":["));
  // Members the fast path leaves to the general reader are nested as deep as in the body.
  for (std::size_t depth : {511u, 512u, 513u}) {
    // The body's own brace is one level more, so 511, 512 and 513 arrays reach depths of 512, 513
    // and 514. A reader that began counting afresh at this member would be one level off at the
    // limit.
    bodies.push_back(replaced(body, "\"cursor\":99",
                              "\"cursor\":99,\"deep\":" + std::string(depth, '[') + std::string(depth, ']')));
  }
  // Beside the integer limits and texts that are not JSON numbers, such as 00 and "- 1", there are
  // runs of 8 and 16 digits with a point or an exponent after them. A reader that took digits
  // eight at a time and did not look at what follows would differ there.
  for (const char* number : {"0", "-0", "00", "01", "-", "- 1", "1.0", "1e3", "1E3", "-1", "4294967295", "4294967296",
                             "9223372036854775807", "9223372036854775808", "-9223372036854775808",
                             "-9223372036854775809", "18446744073709551615", "18446744073709551616", "123456789012345678901", "100000000",
                             "12345678", "1234567.8", "12345678.5", "12345678e1", "1234567812345678E1",
                             "1767225600000", "99999999999999999999", "null", "nul",
                             "true", "\"1\"", "[]"}) {
    // The three members have different ranges, so one number can be good in one place and bad in
    // another: 4294967296 fits a revision but not an epoch, and -1 fits writtenAt but neither of
    // the others.
    for (const char* key : {"epoch", "revision", "writtenAt"}) {
      // The replacement looks for the old value along with the name: writtenAt, the one name
      // beginning with w, holds 5 here and the other two hold 1.
      std::string row = "{\"blob\":\"\",\"epoch\":1,\"itemId\":\"\",\"revision\":1,\"state\":\"live\",\"writtenAt\":5}";
      // g++ 12 at -O3 takes "text" + a fresh string for overlapping copies (a false -Wrestrict).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
      row = replaced(row, "\"" + std::string(key) + "\":" + (key[0] == 'w' ? "5" : "1"),
                     "\"" + std::string(key) + "\":" + number);
#pragma GCC diagnostic pop
      bodies.push_back(replaced(body, "\"rows\":[", "\"rows\":[" + row + ","));
    }
  }
  // EXPECT goes on after a difference, so one run reports each body that the readers disagree on.
  for (const auto& text : bodies) EXPECT_TRUE(sameRead(text));
}

// A few byte values put in, written over and taken out at every place of a small body.
TEST_F(VaultCacheFastRead, DamagedBodiesReadTheSame) {
  // One row, one write and none of the optional parts. Size matters here: a byte of the body costs
  // about 31 comparisons, one for its removal and up to 15 each for insertion and overwriting.
  auto file = *VaultCacheFile::encode(contents(1, false));
  const std::string body(file.begin() + 50, file.end());
  // The length of 14 is given explicitly, and the zero byte is added separately as the fifteenth
  // value. \x80 is a UTF-8 continuation byte, which is malformed where no lead byte comes before
  // it.
  const std::string values = std::string("\"\\,:{}]09-. =\x80", 14) + std::string(1, '\0');
  // Runs one place past the last byte so that insertion at the very end is tried too; removing and
  // overwriting need a byte to be there.
  for (std::size_t at = 0; at <= body.size(); ++at) {
    if (at < body.size()) {
      std::string removed = body;
      removed.erase(at, 1);
      ASSERT_TRUE(sameRead(removed)) << at;
    }
    for (char value : values) {
      std::string inserted = body;
      inserted.insert(at, 1, value);
      // ASSERT ends the test at the first difference, since one fault could show up at a great
      // many places.
      ASSERT_TRUE(sameRead(inserted)) << at;
      // Writing a byte over itself would just read the undamaged body again.
      if (at < body.size() && body[at] != value) {
        std::string changed = body;
        changed[at] = value;
        ASSERT_TRUE(sameRead(changed)) << at;
      }
    }
  }
}

}  // namespace
}  // namespace halvo
