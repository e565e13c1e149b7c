// The drawn-text record: a text drawn whole, one ended with an ellipsis, one with lines
// past its limit and one reaching out of a clip are each told apart, where they land.
#include <gtest/gtest.h>

#include <string>

#include "ui/DrawnText.hpp"
#include "ui/Harness.hpp"
#include "ui/Views.hpp"

using namespace halvo::ui;
using namespace halvo::ui::test;

namespace {

const std::string kLong = "Moving from another computer takes a while";

TEST(DrawnText, TellsAWholeTextFromOneCutEachWay) {
  struct Case {
    const char* what;
    View view;
    bool whole;
  };
  Case cases[] = {
      {"room enough", Text(kLong).font(Font::system(13)).lineLimit(1).frame(400, 20), true},
      {"one line, too narrow", Text(kLong).font(Font::system(13)).lineLimit(1).frame(90, 20), false},
      {"two lines of three", Text(kLong).font(Font::system(13)).lineLimit(2).frame(90, 60), false},
      {"wrapped, room enough", Text(kLong).font(Font::system(13)).frame(150, 80, Alignment::topLeading()), true},
      {"clipped by its frame", Text(kLong).font(Font::system(13)).fixedSize().frame(90, 20).clipped(), false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    Harness h(VStack(HAlign::leading, 0, {View(Color::clear()).frame(10, 30), c.view}).frame(420, 200, Alignment::topLeading()),
              {420, 200});
    h.settle();
    const auto t = h.drawn(kLong);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->whole(), c.whole);
    ASSERT_FALSE(t->lines.empty());
    // Where it landed: under the 30-point spacer, inside its frame.
    EXPECT_GE(t->ink().minY(), 30 - 0.5);
    EXPECT_LE(t->ink().maxX(), t->box.maxX() + 0.5);
  }
}

}  // namespace
