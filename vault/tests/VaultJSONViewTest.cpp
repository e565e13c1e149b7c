#include "vault/VaultJSONView.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>

using namespace halvo;

namespace {

// Random texts near the plain part the view reads: integers of every length, strings
// with every kind of byte, names that repeat, nesting past the depth limit, and
// whitespace between any two tokens.
class TextMaker {
 public:
  explicit TextMaker(std::uint32_t seed) : random_(seed) {}

  // One byte taken out, put in or changed at a random place.
  void damage(std::string& text) {
    if (text.empty()) return;
    std::size_t at = pick(static_cast<std::uint32_t>(text.size()));
    switch (pick(3)) {
      case 0: text.erase(at, 1); break;
      case 1: text.insert(at, 1, static_cast<char>(pick(256))); break;
      default: text[at] = static_cast<char>(pick(256)); break;
    }
  }

  std::string value(int depth) {
    std::string out = space();
    switch (pick(depth > 5 ? 5 : 9)) {
      case 0: out += integer(); break;
      case 1: case 2: out += string(); break;
      case 3: out += pick(2) ? "true" : "false"; break;
      case 4: out += "null"; break;
      case 5: case 6: {
        out += "[";
        int n = static_cast<int>(pick(5));
        for (int i = 0; i < n; ++i) out += (i ? "," : "") + value(depth + 1);
        out += space() + "]";
        break;
      }
      default: {
        out += "{";
        int n = static_cast<int>(pick(7));
        for (int i = 0; i < n; ++i) out += (i ? "," : "") + space() + name() + space() + ":" + value(depth + 1);
        out += space() + "}";
        break;
      }
    }
    return out + space();
  }

  // Arrays nested around a value to about the depth limit.
  std::string deep() {
    int levels = 29 + static_cast<int>(pick(6));
    return std::string(static_cast<std::size_t>(levels), '[') + "1" + std::string(static_cast<std::size_t>(levels), ']');
  }

  std::uint32_t pick(std::uint32_t n) { return random_() % n; }

  // An array shaped like a clock stamp, mostly written compactly, sometimes not quite one.
  std::string stamp() {
    std::string parts[] = {integer(), integer(), string()};
    if (pick(8) == 0) parts[pick(3)] = value(3);
    std::string out = "[";
    for (int i = 0; i < 3; ++i) {
      if (i) out += ",";
      if (pick(10) == 0) out += space();
      out += parts[i];
    }
    if (pick(10) == 0) {
      out += ",";
      out += integer();
    }
    return out + (pick(10) == 0 ? space() : "") + "]";
  }

 private:
  std::string space() {
    static const char* spaces[] = {" ", "\t", "\n", "\r", "  \n "};
    return pick(6) == 0 ? spaces[pick(5)] : "";
  }

  std::string integer() {
    std::string out = pick(4) == 0 ? "-" : "";
    std::size_t digits = pick(5) == 0 ? pick(20) : 1 + pick(16);
    for (std::size_t i = 0; i < digits; ++i) out += static_cast<char>('0' + (i == 0 && pick(8) ? 1 + pick(9) : pick(10)));
    if (pick(12) == 0) out += pick(2) ? ".5" : "e3";
    if (pick(20) == 0) out = pick(2) ? "9007199254740991" : "9007199254740992";
    return out;
  }

  std::string string() {
    static const char* pieces[] = {"a", "Z", "7", " ", "~", "\x7F", "\\", "\\n", "\x01", "\x1F", "\xC3\xA9", "\xE2\x82\xAC",
                                   "\xF0\x9F\x98\x80", "\xC3", "\x80", "\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80",
                                   "\xF4\x90\x80\x80", "\xF5\x80\x80\x80", "\xEF\xBF\xBF", "\xF4\x8F\xBF\xBF"};
    std::string out = "\"";
    std::size_t n = pick(3) == 0 ? pick(40) : pick(10);
    for (std::size_t i = 0; i < n; ++i) {
      // Mostly plain text, so that many strings read.
      out += pick(4) ? std::string(1, static_cast<char>('a' + pick(26))) : pieces[pick(std::size(pieces))];
    }
    return out + "\"";
  }

  std::string name() {
    static const char* names[] = {"\"a\"", "\"b\"", "\"schema\"", "\"secret\"", "\"sortKey\"", "\"\"",
                                  "\"n\xC3\xA9\"", "\"a\\u0062\"", "\"clock\"", "\"trashedAt\""};
    return names[pick(std::size(names))];
  }

  std::mt19937 random_;
};

platform::ByteView jsonViewBytesOf(const std::string& text) {
  return platform::ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

}  // namespace

// Whatever the view reads, the strict reader reads to the same value, byte for byte; and
// the view still reads most plain texts rather than leaving them all to the strict one.
TEST(VaultJSONView, ReadsOnlyWhatTheStrictReaderReadsAndTheSame) {
  TextMaker make(99);
  int read = 0, strict = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string text = round % 50 == 0 ? make.deep() : make.value(0);
    if (round % 3 == 0) make.damage(text);
    auto view = VaultJSONView::parse(jsonViewBytesOf(text));
    auto full = VaultJSON::parse(jsonViewBytesOf(text));
    if (full) ++strict;
    if (!view) continue;
    ++read;
    ASSERT_TRUE(full) << text;
    ASSERT_EQ(view->root().toVaultJSON().encoded(), full->encoded()) << text;
  }
  EXPECT_GT(read, strict / 3);
  EXPECT_GT(read, 2000);
}

// Stamp-shaped arrays, read on their own short path, agree with the strict reader too,
// inside records, at the depth limit and damaged.
TEST(VaultJSONView, ReadsStampShapedArraysAsTheStrictReaderDoes) {
  TextMaker make(7);
  int read = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    switch (round % 4) {
      case 0: text = make.stamp(); break;
      case 1: text = "{\"clock\":{\"a\":" + make.stamp() + ",\"b\":" + make.stamp() + "},\"c\":" + make.stamp() + "}"; break;
      case 2: text = "[" + make.stamp() + "," + make.stamp() + "]"; break;
      default: {
        std::size_t levels = 29 + make.pick(4);
        text = std::string(levels, '[') + make.stamp() + std::string(levels, ']');
      }
    }
    if (round % 3 == 0) make.damage(text);
    auto view = VaultJSONView::parse(jsonViewBytesOf(text));
    auto full = VaultJSON::parse(jsonViewBytesOf(text));
    if (!view) continue;
    ++read;
    ASSERT_TRUE(full) << text;
    ASSERT_EQ(view->root().toVaultJSON().encoded(), full->encoded()) << text;
    const auto* root = view->root().asArray();
    if (root != nullptr && root->size() == 3 && (*root)[2].asString() != nullptr) {
      EXPECT_EQ(*(*root)[2].asString(), *full->asArray()->at(2).asString()) << text;
    }
  }
  EXPECT_GT(read, 2000);
}

// A member is found by its exact name, in objects small and large, and a repeated name
// anywhere in an object leaves the text to the strict reader.
TEST(VaultJSONView, FindsMembersAndRefusesRepeatedNames) {
  std::string object = "{";
  for (int i = 0; i < 300; ++i) object += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
  const std::string text = object + "}";  // the view points into it
  auto view = VaultJSONView::parse(jsonViewBytesOf(text));
  ASSERT_TRUE(view);
  for (int i = 0; i < 300; ++i) {
    const auto* member = view->root().member("k" + std::to_string(i));
    ASSERT_NE(member, nullptr) << i;
    EXPECT_EQ(member->asInt(), i);
  }
  EXPECT_EQ(view->root().member("k300"), nullptr);
  EXPECT_EQ(view->root().member("k"), nullptr);
  for (int i = 0; i < 300; i += 7)
    EXPECT_FALSE(VaultJSONView::parse(jsonViewBytesOf(object + ",\"k" + std::to_string(i) + "\":0}"))) << i;
}

// Names of every length up to past 16 bytes are found only by their exact bytes: a name
// that differs in any one byte, or is one longer or shorter, is not the member.
TEST(VaultJSONView, FindsMembersOfEveryLengthByEveryByte) {
  for (std::size_t n = 0; n <= 20; ++n) {
    std::string name;
    for (std::size_t i = 0; i < n; ++i) name += static_cast<char>('a' + i);
    const std::string text = "{\"" + name + "\":1,\"" + name + "_\":2}";
    auto view = VaultJSONView::parse(jsonViewBytesOf(text));
    ASSERT_TRUE(view) << text;
    ASSERT_NE(view->root().member(name), nullptr) << n;
    EXPECT_EQ(view->root().member(name)->asInt(), 1) << n;
    EXPECT_EQ(view->root().member(name + "_")->asInt(), 2) << n;
    EXPECT_EQ(view->root().member(name + "x"), nullptr) << n;
    for (std::size_t i = 0; i < n; ++i) {
      std::string other = name;
      other[i] = 'Z';
      EXPECT_EQ(view->root().member(other), nullptr) << n << " " << i;
    }
    if (n > 0) {
      EXPECT_EQ(view->root().member(name.substr(0, n - 1)), nullptr) << n;
    }
  }
}

// Long texts get a node list sized by their separators rather than by their length: texts
// packed with values to the limit of that count, and long strings full of separators,
// read whole and as the strict reader reads them.
TEST(VaultJSONView, LongTextsPackedWithValuesReadWhole) {
  std::string zeros = "[0";
  for (int i = 1; i < 40000; ++i) zeros += ",0";
  zeros += "]";
  std::string pairs = "{";
  for (int i = 0; i < 20000; ++i) pairs += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":[[],{}]";
  pairs += "}";
  std::string noisy = "[\"" + std::string(60000, ',') + "\",\"" + std::string(30000, ':') + "[\",{\"a\":[1,[2,[3]]]}]";
  for (const auto* text : {&zeros, &pairs, &noisy}) {
    auto view = VaultJSONView::parse(jsonViewBytesOf(*text));
    auto full = VaultJSON::parse(jsonViewBytesOf(*text));
    ASSERT_TRUE(view) << text->substr(0, 40);
    ASSERT_TRUE(full);
    EXPECT_EQ(view->root().toVaultJSON().encoded(), full->encoded()) << text->substr(0, 40);
  }
}
