// JSON text of outside text: never a throw, and in stored files the same bytes read back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/JsonText.hpp"
#include "platform/UnicodeText.hpp"

namespace halvo::platform {
namespace {

using namespace std::string_literals;

struct Hostile {
  const char* what;
  std::string text;
  bool utf8;
};

const std::vector<Hostile>& hostile() {
  static const std::vector<Hostile> cases = {
      {"a stray byte", "caf\xe9", false},
      {"a sequence cut short", "a\xc3", false},
      {"an overlong slash", "\xc0\xaf", false},
      {"a lone high surrogate", "\xed\xa0\x80", false},
      {"a lone low surrogate", "\xed\xbf\xbf", false},
      {"past U+10FFFF", "\xf4\x90\x80\x80", false},
      {"a four-byte sequence cut short", "\xf0\x9f\x98", false},
      {"a NUL inside", "a\0b"s, true},
      {"a NUL first", "\0b"s, true},
      {"a four-byte character", "\xf0\x9f\x98\x80", true},
      {"the last character", "\xf4\x8f\xbf\xbf", true},
      {"empty", "", true},
  };
  return cases;
}

TEST(JsonText, OutsideTextNeverThrowsAndStoredTextReadsBackTheSameBytes) {
  for (const auto& c : hostile()) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(isValidUTF8(c.text), c.utf8);
    const nlohmann::json value = {{"name", c.text}, {"list", {c.text}}, {c.text, 1}};
    std::string text;
    ASSERT_NO_THROW(text = jsonText(value));
    EXPECT_FALSE(nlohmann::json::parse(text, nullptr, false).is_discarded());
    if (c.utf8) {
      EXPECT_EQ(nlohmann::json::parse(text), value);
    }

    std::string stored;
    ASSERT_NO_THROW(stored = withBytesKept(value).dump());
    EXPECT_EQ(withBytesReadBack(nlohmann::json::parse(stored)), value);
    EXPECT_EQ(textReadBack(textKept(c.text)), c.text);
    // Text that JSON can carry and that does not start with a NUL is stored as it is.
    if (c.utf8 && (c.text.empty() || c.text.front() != '\0')) {
      EXPECT_EQ(textKept(c.text), c.text);
    }
  }
}

}  // namespace
}  // namespace halvo::platform
