// List lines in note text: which lines are items and how appended lines continue them.
#include "features/notes/ListContinuation.hpp"

#include <gtest/gtest.h>

namespace halvo {
namespace {

TEST(ListContinuation, Markers) {
  struct Case {
    const char* line;
    std::optional<ListContinuation::Marker> marker;
  };
  const Case cases[] = {
      {"-", ListContinuation::Marker{"", "- ", ""}},
      {"- ", ListContinuation::Marker{"", "- ", ""}},
      {"  * [x]  word  ", ListContinuation::Marker{"  ", "* [ ] ", "word"}},
      {"\t12) text", ListContinuation::Marker{"\t", "13) ", "text"}},
      {"7.", ListContinuation::Marker{"", "8. ", ""}},
      {"1- word", ListContinuation::Marker{"", "2- ", "word"}},
      {"999999. x", ListContinuation::Marker{"", "1000000. ", "x"}},
      {"1234567. x", std::nullopt},
      {"3.14", std::nullopt},
      {"-word", std::nullopt},
      {"-- x", std::nullopt},
      {"+ x", std::nullopt},
      {"   ", std::nullopt},
      {"", std::nullopt},
      // Unicode blanks, indents and numerals.
      {"\u00A0\u2003- milk\u3000", ListContinuation::Marker{"\u00A0\u2003", "- ", "milk"}},
      {"- \u00A0", ListContinuation::Marker{"", "- ", ""}},
      {"\u2028", std::nullopt},
      {"\u0663. x", std::nullopt},           // Arabic-Indic digit: numeric, but not read as a number
      {"\u00BD. x", std::nullopt},           // a fraction
      {"12\u00BD. x", std::nullopt},
      {"123456\u0663. x", std::nullopt},     // seven numeric characters
      {"- caf\u00E9 ", ListContinuation::Marker{"", "- ", "caf\u00E9"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ListContinuation::marker(c.line), c.marker) << c.line;
  }
}

TEST(ListContinuation, Appending) {
  struct Case {
    const char* text;
    const char* lines;
    const char* result;
    std::pair<int, int> range;
  };
  const Case cases[] = {
      {"- milk\n", "eggs\n  bread ", "- milk\n- eggs\n- bread", {2, 3}},
      {"Plan\n1. wake", "eat\nsleep", "Plan\n1. wake\n2. eat\n3. sleep", {3, 4}},
      {"- [x] done", "next", "- [x] done\n- [ ] next", {2, 2}},
      {"plain", "- own bullet\nmore", "plain\n- own bullet\n- more", {2, 3}},
      {"", "first", "first", {1, 1}},
      {"text  \n\n", " \n\t", "text  \n\n", {3, 3}},
      {"-\n", "item", "-\nitem", {2, 2}},  // an empty item is not continued
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ListContinuation::append(c.lines, c.text), c.result);
    EXPECT_EQ(ListContinuation::appendedLineRange(c.lines, c.text), c.range);
  }
  // Trailing no-break spaces and line separators go before the list is continued.
  EXPECT_EQ(ListContinuation::append("eggs", "- milk\u00A0\u2029\n\u0085"), "- milk\n- eggs");
  EXPECT_EQ(ListContinuation::append("\u00A0\u3000", "- milk"), "- milk") << "a blank addition adds nothing";
  EXPECT_EQ(lineRangeLabel(3, 3), "line 3");
  EXPECT_EQ(lineRangeLabel(3, 5), "lines 3-5");
}

TEST(ListContinuation, ChecklistItemsAndTheirTicks) {
  struct Case {
    const char* line;
    std::optional<ListContinuation::ChecklistItem> item;
  };
  const Case cases[] = {
      {"- [ ]", ListContinuation::ChecklistItem{"", false}},
      {"* [X] word", ListContinuation::ChecklistItem{"word", true}},
      {"\t- [x]  two words\u00A0", ListContinuation::ChecklistItem{"two words", true}},
      {"- [x]word", std::nullopt},
      {"-[ ] x", std::nullopt},
      {"1. [ ] x", std::nullopt},
      {"- plain", std::nullopt},
      {"[ ] x", std::nullopt},
      {"  ", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ListContinuation::checklistItem(c.line), c.item) << c.line;

  const std::string note = "Plan\n- [ ] milk [x]\n* [X] eggs\n- [x] [X] both";
  EXPECT_EQ(ListContinuation::toggleChecklistItem(note, 1), "Plan\n- [x] milk [x]\n* [X] eggs\n- [x] [X] both");
  EXPECT_EQ(ListContinuation::toggleChecklistItem(note, 2), "Plan\n- [ ] milk [x]\n* [ ] eggs\n- [x] [X] both");
  EXPECT_EQ(ListContinuation::toggleChecklistItem(note, 3), "Plan\n- [ ] milk [x]\n* [X] eggs\n- [ ] [X] both")
      << "the box after the bullet is the one unticked; an upper-case one among the words stays";
  for (int line : {0, -1, 4}) EXPECT_EQ(ListContinuation::toggleChecklistItem(note, line), note) << line;
}

}  // namespace
}  // namespace halvo
