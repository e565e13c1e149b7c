/*
 * Pins down the strict JSON reader and the single written form that vault records rest on. Inputs
 * go through VaultJSON::parse and are then either checked for the exact error or written again
 * with encodedString(). Values are integers up to 2^53 - 1, names and texts compare by canonical
 * equivalence, and member order counts. Values built in code skip the parser's checks, which is
 * why writing and reading back are tested apart.
 */
#include <gtest/gtest.h>

#include "vault/VaultJSON.hpp"

using namespace halvo;
using K = VaultJSONError::Kind;

namespace {

// A refused input is recorded as a failure and gives an empty text, so the caller's comparison can
// still run.
std::string roundTrip(std::string_view input) {
  auto value = VaultJSON::parse(input);
  EXPECT_TRUE(value) << input;
  return value ? value->encodedString() : std::string();
}

// The offset counts bytes from the start of the input. Unexpected ends, duplicate keys and bad
// UTF-8 are reported for the input as a whole, with offset 0.
struct Refusal {
  std::string input;
  K kind;
  std::int64_t offset;
};

}  // namespace

TEST(VaultJSON, RefusesWithTheCaseAndByteOfTheFirstProblem) {
  const std::vector<Refusal> cases = {
      {"", K::unexpectedEnd, 0},
      {"  \n\t", K::unexpectedEnd, 0},
      {"\xEF\xBB\xBF{}", K::unexpectedCharacter, 0},  // byte-order mark
      {"true1", K::trailingBytes, 4},
      {"tru", K::unexpectedEnd, 0},
      {"trUe", K::unexpectedCharacter, 2},
      {"9007199254740992", K::integerOutOfRange, 0},
      {"[1,-9007199254740992]", K::integerOutOfRange, 3},
      {"12345678901234567", K::integerOutOfRange, 0},
      {"00", K::unexpectedCharacter, 0},
      {"01", K::unexpectedCharacter, 0},
      {"-01", K::unexpectedCharacter, 1},
      {"01.5", K::unexpectedCharacter, 0},
      {"-", K::unexpectedCharacter, 1},
      {"- 1", K::unexpectedCharacter, 1},
      {"+1", K::unexpectedCharacter, 0},
      {"1.0", K::notAnInteger, 0},
      {"1e5", K::notAnInteger, 0},
      {"1E5", K::notAnInteger, 0},
      {" -0.5", K::notAnInteger, 1},
      {"12x", K::trailingBytes, 2},
      {"[1,]", K::unexpectedCharacter, 3},
      {"{\"a\":1,}", K::unexpectedCharacter, 7},
      {"[1 2]", K::unexpectedCharacter, 3},
      {"{\"a\" 1}", K::unexpectedCharacter, 5},
      {"{a:1}", K::unexpectedCharacter, 1},
      {"\"a\tb\"", K::controlCharacterInString, 2},
      {"\"\\x\"", K::badEscape, 1},
      {"\"\\ud800\"", K::badEscape, 1},
      {"\"\\ud800\\n\"", K::badEscape, 1},
      {"\"\\ud800", K::badEscape, 1},
      {"\"\\ud800\\u0041\"", K::badEscape, 1},
      {"\"\\udc00\"", K::badEscape, 1},
      {"\"\\u12", K::unexpectedEnd, 0},
      {"\"\\u12g4\"", K::badEscape, 1},
      {"\"ab\\", K::unexpectedEnd, 0},
      {"\"abc", K::unexpectedEnd, 0},
      {"[", K::unexpectedEnd, 0},
      {"{\"a\"", K::unexpectedEnd, 0},
      {"{\"a\":1,\"\\u0061\"", K::duplicateKey, 0},
      {"{\"\xC3\xA9\":1,\"e\xCC\x81\":2}", K::duplicateKey, 0},
      {"\"\xC3\x28\"", K::notUTF8, 0},
      {"[1,] \xED\xA0\x80", K::notUTF8, 0},  // encoded surrogate wins over the earlier fault
      {"\"\xC0\xAF\"", K::notUTF8, 0},       // overlong
      {"\"\xF4\x90\x80\x80\"", K::notUTF8, 0},
  };
  for (const auto& c : cases) {
    auto result = VaultJSON::parse(c.input);
    // Stops the test on a success, because there would be no error to compare below.
    ASSERT_FALSE(result) << c.input;
    EXPECT_EQ(result.error(), (VaultJSONError{c.kind, c.offset})) << c.input << ": " << result.error().description();
  }
}

TEST(VaultJSON, DescriptionsNameTheByte) {
  EXPECT_EQ((VaultJSONError{K::unexpectedCharacter, 12}).description(), "unexpected character at byte 12");
  EXPECT_EQ((VaultJSONError{K::integerOutOfRange, 0}).description(), "an integer beyond 2^53 - 1 at byte 0");
  // These two descriptions leave the position out.
  EXPECT_EQ((VaultJSONError{K::notUTF8, 0}).description(), "not UTF-8");
  EXPECT_EQ((VaultJSONError{K::tooDeep, 0}).description(), "nested too deep");
}

TEST(VaultJSON, ReadsScalarsAndIntegerBounds) {
  EXPECT_EQ(VaultJSON::parse(" 5 ")->asInt(), 5);
  EXPECT_TRUE(VaultJSON::parse("null")->isNull());
  EXPECT_EQ(VaultJSON::parse("9007199254740991")->asInt(), VaultJSON::maxInteger);
  EXPECT_EQ(VaultJSON::parse("-9007199254740991")->asInt(), -VaultJSON::maxInteger);
  // Minus zero is accepted but has no written form of its own, so it becomes plain 0.
  EXPECT_EQ(roundTrip("-0"), "0");
  EXPECT_EQ(roundTrip("0"), "0");
}

// Each open array or object is a level, and a value inside is one level deeper. 32 brackets with
// nothing in them are read, but a 1 in the innermost would stand on level 33.
TEST(VaultJSON, DepthLimitIsThirtyTwoLevels) {
  auto nested = [](int levels, std::string_view inner) {
    return std::string(levels, '[') + std::string(inner) + std::string(levels, ']');
  };
  EXPECT_TRUE(VaultJSON::parse(nested(32, "")));
  EXPECT_EQ(VaultJSON::parse(nested(32, "1")).error().kind, K::tooDeep);
  EXPECT_EQ(VaultJSON::parse(nested(33, "")).error().kind, K::tooDeep);
  std::string objects;
  // Objects and arrays share one count: 31 objects and an empty array make 32 levels.
  for (int i = 0; i < 31; ++i) objects += "{\"a\":";
  EXPECT_TRUE(VaultJSON::parse(objects + "[]" + std::string(31, '}')));
  EXPECT_EQ(VaultJSON::parse(objects + "[1]" + std::string(31, '}')).error().kind, K::tooDeep);
}

TEST(VaultJSON, StringEscapesReadAndWriteInTheOneForm) {
  // A surrogate pair is joined into one character and stored as its four UTF-8 bytes.
  auto v = VaultJSON::parse("\"\\ud83d\\ude00\"");
  ASSERT_TRUE(v);
  EXPECT_EQ(*v->asString(), "\xF0\x9F\x98\x80");
  // Escapes that were not needed disappear: the slash and the A are written plainly, and so is
  // 0x7F, which is not among the escaped control characters.
  EXPECT_EQ(roundTrip("\"\\/\\u0041\x7F\""), "\"/A\x7F\"");
  EXPECT_EQ(roundTrip("\"\\u001F\""), "\"\\u001f\"");
  EXPECT_EQ(*VaultJSON::parse("\"\\u0000\"")->asString(), std::string(1, '\0'));

  // The zero byte is built by count, because a string made from a plain literal would end at it.
  std::string text = std::string(1, '\0') + "\x1F\"\\\xC3\xA9";
  EXPECT_EQ(VaultJSON::text(text).encodedString(), "\"\\u0000\\u001f\\\"\\\\\xC3\xA9\"");
  EXPECT_EQ(VaultJSON::text("\b\t\n\f\r").encodedString(), "\"\\b\\t\\n\\f\\r\"");
}

TEST(VaultJSON, CanonicalInputSurvivesByteForByte) {
  for (std::string_view input :
       {"{\"b\":1,\"a\":[true,false,null,-5,\"x\"]}", "[]", "{}", "\"\\u0000\\n\xC3\xA9\"", "[[],{}]"})
    EXPECT_EQ(roundTrip(input), input);
  EXPECT_EQ(roundTrip(" { \"a\" : 1 } "), "{\"a\":1}");
}

TEST(VaultJSON, MemberOrderAndCanonicalEquivalence) {
  auto ba = *VaultJSON::parse("{\"b\":1,\"a\":2}");
  auto ab = *VaultJSON::parse("{\"a\":2,\"b\":1}");
  // Equality looks at the order of members, while member() finds them by name wherever they stand.
  EXPECT_FALSE(ba == ab);
  EXPECT_EQ(ba.encodedString(), "{\"b\":1,\"a\":2}");
  EXPECT_EQ(ba.member("a")->asInt(), 2);
  EXPECT_EQ(ba.member("c"), nullptr);
  // Asking a value that is not an object for a member gives nullptr, the same answer as for an
  // absent name.
  EXPECT_EQ(VaultJSON::integer(3).member("a"), nullptr);

  auto composed = *VaultJSON::parse("{\"\xC3\xA9\":\"\xC3\xA9\"}");
  auto decomposed = *VaultJSON::parse("{\"e\xCC\x81\":\"e\xCC\x81\"}");
  EXPECT_TRUE(composed == decomposed);
  // The decomposed name finds the composed member, and the value keeps its two original bytes;
  // normalising it to the decomposed form would give three.
  EXPECT_EQ(composed.member("e\xCC\x81")->asString()->size(), 2u);  // keeps its own bytes
  EXPECT_FALSE(VaultJSON::integer(1) == VaultJSON::boolean(true));
  EXPECT_FALSE(*VaultJSON::parse("[1,2]") == *VaultJSON::parse("[1]"));
}

// Building an object does not look for repeated keys, so whoever adds members must keep them
// distinct. Otherwise the result is written without complaint but can no longer be read.
TEST(VaultJSON, CodeBuiltRepeatedKeyIsWrittenButNotReadBack) {
  VaultJSON::Object members;
  addMember(members, "a", VaultJSON::integer(1));
  addMember(members, "a", VaultJSON::integer(2));
  auto bytes = VaultJSON::object(members).encodedString();
  EXPECT_EQ(bytes, "{\"a\":1,\"a\":2}");
  EXPECT_EQ(VaultJSON::parse(bytes).error().kind, K::duplicateKey);
}

TEST(VaultJSON, LargeObjectsStillRefuseRepeatedKeys) {
  std::string input = "{";
  for (int i = 0; i < 40; ++i) input += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  EXPECT_TRUE(VaultJSON::parse(input + "\"z\":0}"));
  // The repeat has to be found 37 members back, not just among its neighbours.
  EXPECT_EQ(VaultJSON::parse(input + "\"k3\":0}").error().kind, K::duplicateKey);
}

// The length of a text's written form is counted without writing it: every byte that needs
// an escape, at every place in a text long enough to be counted a word at a time.
TEST(VaultJSON, EncodedTextSizeCountsEveryEscapeWherever) {
  for (std::string special : {std::string(1, '\0'), std::string("\b"), std::string("\x1F"), std::string("\""),
                              std::string("\\"), std::string("\x7F"), std::string("\xC3\xA9"), std::string(" ")}) {
    // Moves the special character through all 20 places, so it falls at each position within a
    // word and in the leftover bytes at the end.
    for (std::size_t at = 0; at < 20; ++at) {
      std::string text(20, 'a');
      text.replace(at, 1, special);
      // The real encoder gives the expected size. For a zero byte that is 19 plain characters, 6
      // for the escape and 2 quotes, 27 in all.
      EXPECT_EQ(VaultJSON::encodedTextSize(text), VaultJSON::text(text).encoded().size()) << at;
    }
  }
}
