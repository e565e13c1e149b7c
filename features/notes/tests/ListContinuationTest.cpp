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
  EXPECT_EQ(lineRangeLabel(3, 3), "line 3");
  EXPECT_EQ(lineRangeLabel(3, 5), "lines 3-5");
}

}  // namespace
}  // namespace halvo
