#include "vault/VaultCacheJSON.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace halvo {
namespace {

using cachejson::Value;

TEST(VaultCacheJSON, AcceptsWhatStandardJSONAccepts) {
  // Each text is checked against a general JSON library: the same verdict.
  const std::string texts[] = {
      "{}", "[]", " {\"a\" : [1, -2, 3.5, 1e3, true, false, null, \"x\"]} ", "\"\\u00e9\\ud83d\\ude00\\n\\/\"",
      "{\"a\":1,\"a\":2}", "18446744073709551615", "18446744073709551616", "-9223372036854775808", "0",
      // refused:
      "", "{", "[1,]", "{\"a\":1,}", "01", "-", "1.", ".5", "1e", "tru", "nul", "\"\\x\"", "\"\\ud83d\"",
      "\"\\ude00\"", "\"a\tb\"", "\"\xff\"", "\"\xc3\"", "\"\xed\xa0\x80\"", "{} {}", "[1 2]", "{\"a\" 1}",
      "{1:2}", "\"unterminated",
  };
  for (const auto& text : texts) {
    bool general = !nlohmann::json::parse(text, nullptr, false).is_discarded();
    EXPECT_EQ(cachejson::parse(text).has_value(), general) << text;
  }
}

TEST(VaultCacheJSON, ValuesAndViews) {
  auto doc = cachejson::parse("{\"n\":-5,\"u\":18446744073709551615,\"f\":2.0,\"s\":\"plain\",\"e\":\"a\\\"b\","
                              "\"k\":1,\"k\":2,\"l\":[{},[]]}");
  ASSERT_TRUE(doc);
  const Value& root = doc->root;
  EXPECT_EQ(root.find("n")->type, Value::Type::integer);
  EXPECT_EQ(root.find("n")->integer, -5);
  EXPECT_EQ(root.find("u")->unsignedInteger, 18446744073709551615ULL);
  EXPECT_EQ(root.find("f")->type, Value::Type::floating);
  EXPECT_EQ(root.find("s")->text, "plain");
  EXPECT_EQ(root.find("e")->text, "a\"b");
  EXPECT_EQ(root.find("k")->unsignedInteger, 2u);  // the last of a repeated key
  EXPECT_EQ(root.find("l")->items.size(), 2u);
  EXPECT_EQ(root.find("missing"), nullptr);
  // Moving the document keeps unescaped strings valid.
  auto moved = std::move(*doc);
  EXPECT_EQ(moved.root.find("e")->text, "a\"b");

  std::string deep(600, '[');
  deep += std::string(600, ']');
  EXPECT_FALSE(cachejson::parse(deep));  // bounded depth, no stack exhaustion
}

}  // namespace
}  // namespace halvo
