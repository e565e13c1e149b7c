// Binary property lists as a download bundle's Info.plist comes: every kind of value read,
// and the broken or hostile files (offsets outside, a container holding itself) refused.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>

#include "features/downloads/BinaryPlist.hpp"
#include "features/tests/BinaryPlistWriter.hpp"

namespace halvo::downloads {
namespace {

using platform::PlistValue;

// Objects are numbered in the order they are added, and those numbers are the references the
// containers use, so each value must be added before the container that names it. The top
// dictionary comes last here, and its number is handed to bytes() as the root.
TEST(BinaryPlist, ReadsEveryKindOfValue) {
  BinaryList b;
  const int kSo = b.ascii("DownloadEntryProgressBytesSoFar"), so = b.integer(70000, 2);
  const int kTotal = b.ascii("DownloadEntryProgressTotalToLoad"), total = b.integer(5'000'000'000, 3);
  // The pair 0xD83D 0xDE00 is one character, U+1F600, while the final 0xD800 has no second half
  // and must come out as U+FFFD.
  const int kName = b.ascii("name"), name = b.utf16({'C', 'a', 'f', 0xE9, ' ', 0xD83D, 0xDE00, 0xD800});
  const int kList = b.ascii("list");
  // The one-byte 200 is stored as 0xC8 and must read as 200, not -56, while the eight-byte -2 must
  // keep its sign.
  const int t = b.add("\x09"), f = b.add("\x08"), r = b.real(1.5), neg = b.integer(-2, 3), small = b.integer(200, 0);
  // A date is a big-endian double of seconds since 1 January 2001 UTC. 86400.0 is one day later,
  // so the expected time adds 978,307,200, the Unix time of that start.
  const int date = b.add("\x33" + BinaryList::big(std::bit_cast<std::uint64_t>(86400.0), 8));
  // The length 3 is passed because the data begins with a zero byte, which would otherwise end the
  // literal at once.
  const int data = b.add(BinaryList::marker(0x4, 3) + std::string("\x00\x01\xFF", 3));
  const int list = b.container(0xA, {t, f, r, neg, small, date, data, b.dict({})});
  const int top = b.dict({{kSo, so}, {kTotal, total}, {kName, name}, {kList, list}});

  const auto value = binaryPlistValue(b.bytes(top));
  ASSERT_TRUE(value && value->asDictionary());
  const auto& d = *value->asDictionary();
  EXPECT_EQ(d.at("DownloadEntryProgressBytesSoFar"), PlistValue(70000));
  EXPECT_EQ(d.at("DownloadEntryProgressTotalToLoad"), PlistValue(std::int64_t{5'000'000'000}));
  EXPECT_EQ(d.at("name"), PlistValue("Caf\u00e9 \U0001F600\uFFFD")) << "a pair joined, a lone half replaced";
  const PlistValue expected(platform::PlistArray{
      true, false, 1.5, -2, 200,
      platform::Clock::WallTime(std::chrono::seconds(978'307'200 + 86'400)),
      platform::Bytes{0x00, 0x01, 0xFF}, platform::PlistDict{}});
  EXPECT_EQ(d.at("list"), expected);

  BinaryList longText;
  const std::string words(40, 'w');
  // Forty characters do not fit the marker's low four bits, so the text is written as 5F 11 00 28
  // and then the letters.
  EXPECT_EQ(binaryPlistValue(longText.bytes(longText.ascii(words))), PlistValue(words)) << "a length past 14 follows its marker";
}

TEST(BinaryPlist, BrokenOrHostileFilesAreNoValue) {
  BinaryList ok;
  const int key = ok.ascii("k"), value = ok.integer(1, 0);
  const std::string good = ok.bytes(ok.dict({{key, value}}));
  // The unchanged file must read first; otherwise the damaged copies below could be refused for
  // some other reason.
  ASSERT_TRUE(binaryPlistValue(good));

  std::string offsetOutside = good;
  // The trailer is 32 bytes and the table before it holds three one-byte offsets, so this is the
  // first of them. 0xF0 is 240, far beyond the 50 bytes of the file.
  offsetOutside[offsetOutside.size() - 32 - 3] = static_cast<char>(0xF0);  // the first object's offset
  std::string truncated = good.substr(0, good.size() - 1);
  std::string wrongMagic = good;
  wrongMagic[7] = '1';

  BinaryList self;  // an array that holds itself
  // Object 0 refers to object 1 and object 1 back to object 0, so a reader that only checks for an
  // array naming itself directly would still go round forever.
  self.container(0xA, {1});
  self.container(0xA, {0});
  BinaryList refOutside;
  const int only = refOutside.container(0xA, {9});
  BinaryList numberKey;
  const int one = numberKey.integer(1, 0);
  const int numberKeyTop = numberKey.dict({{one, one}});
  BinaryList longerThanFile;
  // The marker promises 200 characters and five follow.
  const int cut = longerThanFile.add(BinaryList::marker(0x5, 200) + "short");
  BinaryList nullValue;
  const int nothing = nullValue.add(std::string(1, '\0'));
  // Each array holds the next twice: 2^40 values from a few dozen bytes.
  BinaryList doubling;
  for (int i = 0; i < 40; ++i) doubling.container(0xA, {i + 1, i + 1});
  // Object 40 is the plain true at the end of the chain. Every reference is in range and nothing
  // loops, so only a bound on the total work can refuse this file.
  doubling.add("\x09");

  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"wrong magic", wrongMagic},
      {"truncated trailer", truncated},
      {"object offset past the table", offsetOutside},
      {"a container holding itself", self.bytes(0)},
      {"a reference past the object count", refOutside.bytes(only)},
      {"top past the object count", ok.bytes(7)},
      {"more objects than the table holds", ok.bytes(0, 1000)},
      {"a number as a key", numberKey.bytes(numberKeyTop)},
      {"a text longer than the file", longerThanFile.bytes(cut)},
      {"a null", nullValue.bytes(nothing)},
      {"shared references read past the file's size", doubling.bytes(0)},
  };
  for (const auto& c : cases) EXPECT_EQ(binaryPlistValue(c.bytes), std::nullopt) << c.what;
}

}  // namespace
}  // namespace halvo::downloads
