/*
 * Checks the CSV import from raw text to the choice of columns. A table of inputs pins how the
 * parser splits cells, quotes and line ends, and further tests cover its errors and the entry
 * point that takes bytes. Header cells are then normalised, and the mapping built from them is
 * compared as zero-based positions, with no value for a column that no header names.
 */
#include <gtest/gtest.h>

#include "passwords/import/PasswordsCSV.hpp"
#include "platform/UnicodeText.hpp"

using namespace halvo;
using Rows = PasswordsCSVRows;

TEST(PasswordsCSV, RowsAndCells) {
  struct Row {
    std::string text;
    Rows want;
  };
  // Blank lines give no row, yet a quoted empty cell does. A quote opens quoting only at the start
  // of a cell, so ab"c keeps its quote, while text after a closing quote is joined on: "ab"cd
  // becomes abcd.
  const std::vector<Row> rows = {
      {"a,b\n1,2", {{"a", "b"}, {"1", "2"}}},
      {"a,b\r\n1,2\r\n", {{"a", "b"}, {"1", "2"}}},
      {"a,b\r1,2", {{"a", "b"}, {"1", "2"}}},
      {"\n\na,b\n\n", {{"a", "b"}}},
      {"\"\"", {{""}}},
      {",", {{"", ""}}},
      {"a,b,", {{"a", "b", ""}}},
      {"\"x\"\"y\",z", {{"x\"y", "z"}}},
      {"ab\"c", {{"ab\"c"}}},
      {"\"ab\"cd", {{"abcd"}}},
      {"\"\"\"\",a", {{"\"", "a"}}},
      {"\"a\nb\",c\r\nd", {{"a\nb", "c"}, {"d"}}},
      {"a;b\tc", {{"a;b\tc"}}},
      {"", {}},
      {"\n\r\n\r", {}},
      {"abc,defg\nh\nij,k,lmn,o", {{"abc", "defg"}, {"h"}, {"ij", "k", "lmn", "o"}}},
      {"\"one two\rthree\",four five\"six", {{"one two\rthree", "four five\"six"}}},
      {"caf\u00e9,\"na\u00efve\"", {{"caf\u00e9", "na\u00efve"}}},
  };
  for (const auto& r : rows) {
    auto got = PasswordsCSV::parse(r.text);
    ASSERT_TRUE(got) << r.text;
    EXPECT_EQ(*got, r.want) << r.text;
  }
}

TEST(PasswordsCSV, HeaderCellsNormaliseInEveryScript) {
  // Stops below 0x80 because a single byte from there up is not valid UTF-8. Tab on both sides of
  // x leaves x; A on both sides gives axa.
  for (int c = 1; c < 0x80; ++c) {
    const std::string edge(1, static_cast<char>(c));
    std::string text = edge;
    text += 'x';
    text += edge;
    EXPECT_EQ(PasswordsCSV::normalised(text), (c == ' ' || (c >= '\t' && c <= '\r')) ? "x" : platform::lowercased(text)) << c;
  }
  EXPECT_EQ(PasswordsCSV::normalised("\u00a0\u2028 X \u3000"), "x");
  EXPECT_EQ(PasswordsCSV::normalised("\u00a0Passw\u00D6rter\u0085"), "passw\u00F6rter");
  EXPECT_EQ(PasswordsColumnMapping::fromHeader({"\u00a0Title\u00a0", "URL\u2028", "\u3000Username", "PASSWORD"}),
            (PasswordsColumnMapping{0, 1, 2, 3, std::nullopt, std::nullopt}));
}

TEST(PasswordsCSV, AnOpenQuoteNamesTheLineItsRecordBegan) {
  EXPECT_EQ(PasswordsCSV::parse("h\n\"a\nb\",c\n\"x").error(),
            (PasswordsCSV::Failure{PasswordsCSV::Failure::Case::unclosedQuote, 4}));
  // The second and third quotes form one escaped quote, which leaves the first unclosed.
  EXPECT_EQ(PasswordsCSV::parse("\"\"\"").error().kind, PasswordsCSV::Failure::Case::unclosedQuote);
}

TEST(PasswordsCSV, BytesDropTheirMarkAndMustBeText) {
  platform::Bytes marked = {0xEF, 0xBB, 0xBF, 't', 'i', 't', 'l', 'e'};
  EXPECT_EQ(*PasswordsCSV::parseData(marked), (Rows{{"title"}}));
  platform::Bytes notText = {0xFF, 0xFE};
  EXPECT_EQ(PasswordsCSV::parseData(notText).error().kind, PasswordsCSV::Failure::Case::notText);
}

TEST(PasswordsCSV, HeaderMappings) {
  auto m = PasswordsColumnMapping::fromHeader({"Name", " URL ", "Login", "Password"});
  EXPECT_EQ(m, (PasswordsColumnMapping{0, 1, 2, 3, std::nullopt, std::nullopt}));
  // The preferred name wins over the earlier column; with equal names, as in the url pair below,
  // the first column wins.
  EXPECT_EQ(PasswordsColumnMapping::fromHeader({"login_uri", "url"}).website, 1);
  EXPECT_EQ(PasswordsColumnMapping::fromHeader({"name", "title"}).title, 1);
  EXPECT_EQ(PasswordsColumnMapping::fromHeader({"email", "username"}).username, 1);
  EXPECT_EQ(PasswordsColumnMapping::fromHeader({"user", "login"}).username, 0);
  EXPECT_EQ(PasswordsColumnMapping::fromHeader({"url", "url"}).website, 0);
  std::vector<std::string> header = PasswordsCSV::normalisedHeader({"A", "B", "C"});
  // A row shorter than its header reads as empty text in the columns it lacks.
  EXPECT_EQ(PasswordsCSV::cell("c", {"1"}, header), "");
  EXPECT_EQ(PasswordsCSV::cell("a", {"1"}, header), "1");
  // Past its byte limit a header cell names nothing; blanks around a name do not count.
  const std::string pad(passwordsCSVHeaderCellBytesMost, ' ');
  // "password" has 8 letters, so adding the limit less 7 makes one byte too many, and less 8 lands
  // exactly on it.
  const std::string overLimit = "password" + std::string(passwordsCSVHeaderCellBytesMost - 7, 's');
  const std::string atLimit = "password" + std::string(passwordsCSVHeaderCellBytesMost - 8, 's');
  EXPECT_EQ(PasswordsColumnMapping::fromHeader({pad + "Password" + pad}).password, 0);
  EXPECT_EQ(PasswordsCSV::normalisedHeader({overLimit, atLimit}), (std::vector<std::string>{"", atLimit}));
}
