/*
 * Checks how typed text becomes a date, how a date becomes short text, and how both meet in the
 * live control. The parse tests give a base date and a calendar along with the text: the day comes
 * from the base, the clock time from the text. The view test works on one published date that is
 * changed by the step buttons, by typing and from outside, and compares it with the text in the
 * field. Fixed calendars and locales keep the results independent of the machine's own settings.
 */
#include "kit/controls/TimeField.hpp"

#include <gtest/gtest.h>

#include "kit/style/Palette.hpp"
#include "kit/tests/KitArtifacts.hpp"
#include "ui/Controls.hpp"
#include "ui/Harness.hpp"

namespace halvo {
namespace {

using namespace ui;
using platform::Published;

// With UTC as the zone, the hour typed in a test is the same hour that at() builds.
const GridCalendar utc{"en_US", "UTC"};

// 2026-03-03 in UTC at h:m.
Date at(int day, int h, int m, int s = 0) {
  using namespace std::chrono;
  // The first argument picks the day of March, so at(8, 7, 0) is 8 March, 07:00 UTC.
  return sys_days{year{2026} / March / day} + hours{h} + minutes{m} + seconds{s};
}

// Minutes may be left out but otherwise need two digits, after a colon, a dot or an h; "930" has
// no separator and fails. Without a mark the hour must be below 24. With one it runs from 1 to 12,
// where "12 a" is 0:00 and "12p" is 12:00, so "0am" and "13pm" fail.
TEST(TimeFieldParse, TypedForms) {
  struct Case {
    const char* typed;
    std::optional<std::pair<int, int>> time;
  } cases[] = {
      {"9", {{9, 0}}},         {"09.05", {{9, 5}}},     {"9h30", {{9, 30}}},     {"  7:45 PM  ", {{19, 45}}},
      {"7 p.m.", {{19, 0}}},   {"12 a", {{0, 0}}},      {"12p", {{12, 0}}},      {"21:30", {{21, 30}}},
      {"9:30pm", {{21, 30}}},  {"24", std::nullopt},    {"13pm", std::nullopt},  {"0am", std::nullopt},
      {"9:60", std::nullopt},  {"9:5", std::nullopt},   {"930", std::nullopt},   {"9:30:00", std::nullopt},
      {"", std::nullopt},      {"nine", std::nullopt},
  };
  for (const auto& c : cases) {
    // The base carries 17 seconds, while the expected dates have none: "9" must give 9:00:00, not
    // 9:00:17.
    const auto got = TimeField::parse(c.typed, at(3, 9, 30, 17), utc);
    if (!c.time) {
      EXPECT_FALSE(got) << c.typed;
      continue;
    }
    // ASSERT ends the test here when nothing was parsed, because the next line dereferences the
    // result.
    ASSERT_TRUE(got) << c.typed;
    EXPECT_EQ(*got, at(3, c.time->first, c.time->second)) << c.typed;
  }
}

// Apart from tab and line feed, these spaces take two or three bytes in UTF-8, so trimming has to
// go by whole characters, not bytes. Text made of white space alone counts as empty and gives no
// time.
TEST(TimeFieldParse, TrimsWhiteSpaceAndLineBreaksOfAnyScript) {
  struct Case {
    const char* name;
    std::string typed;
    std::optional<std::pair<int, int>> time;
  } cases[] = {
      {"tab and line feed", "\t9:15\n", {{9, 15}}},
      {"no-break space", "\u00A09:15 pm\u00A0", {{21, 15}}},
      {"narrow no-break space", "9:15\u202F", {{9, 15}}},
      {"ideographic space", "\u30009:15\u3000", {{9, 15}}},
      {"next line", "9:15\u0085", {{9, 15}}},
      {"line and paragraph separators", "\u20289:15\u2029", {{9, 15}}},
      {"only white space", "\u00A0\u2028", std::nullopt},
      {"a letter is not trimmed", "x9:15", std::nullopt},
  };
  // Failures print the row's name, since the typed text differs mainly in characters that cannot
  // be seen.
  for (const auto& c : cases) {
    const auto got = TimeField::parse(c.typed, at(3, 9, 30, 17), utc);
    if (!c.time) {
      EXPECT_FALSE(got) << c.name;
      continue;
    }
    ASSERT_TRUE(got) << c.name;
    EXPECT_EQ(*got, at(3, c.time->first, c.time->second)) << c.name;
  }
}

// Between the time and its mark any Unicode space may stand, as ICU writes short times
// ("7:45\u202FPM" in en_US); a character that only looks empty is no space.
TEST(TimeFieldParse, TheMarkMayFollowAnyUnicodeSpace) {
  // Several spaces in a row are accepted before the mark, as in the third row, but a space between
  // the colon and the minutes makes the text unreadable.
  struct Case {
    const char* name;
    std::string typed;
    std::optional<std::pair<int, int>> time;
  } cases[] = {
      {"narrow no-break space", "7:45\u202FPM", {{19, 45}}},
      {"no-break space", "7:45\u00A0pm", {{19, 45}}},
      {"two of them", "9\u00A0\u202Fa.m.", {{9, 0}}},
      {"em space", "11.05\u2003p", {{23, 5}}},
      {"zero-width space", "7:45\u200Bpm", std::nullopt},
      {"a space inside the time", "7:\u202F45", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = TimeField::parse(c.typed, at(3, 9, 30, 17), utc);
    if (!c.time) {
      EXPECT_FALSE(got) << c.name;
      continue;
    }
    ASSERT_TRUE(got) << c.name;
    EXPECT_EQ(*got, at(3, c.time->first, c.time->second)) << c.name;
  }
}

TEST(TimeFieldParse, DaylightSavingGapMovesToTheNextExistingTime) {
  const GridCalendar ny{"en_US", "America/New_York"};
  // 2026-03-08: clocks jump from 2:00 to 3:00 in New York (07:00 UTC).
  const Date base = at(8, 15, 0);
  // The base is 11:00 EDT on the day of the change, when 2:30 does not exist. The result is the
  // first moment after the gap, 3:00, and not 3:30: the typed minutes are not carried over.
  const auto got = TimeField::parse("2:30", base, ny);
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, at(8, 7, 0));  // 3:00 EDT
}

TEST(FormatShortTime, LocaleFormsWithPlainSpaces) {
  EXPECT_EQ(formatShortTime(at(3, 19, 5), utc, "en_US"), "7:05 PM");  // ICU puts U+202F there
  // The calendar still says en_US here, so it is the last argument that decides the form of the
  // text.
  EXPECT_EQ(formatShortTime(at(3, 19, 5), utc, "de_DE"), "19:05");
  // The zone comes from the calendar: 19:05 UTC plus 9 hours is 4:05 on the next day in Tokyo.
  EXPECT_EQ(formatShortTime(at(3, 19, 5), GridCalendar{"en_US", "Asia/Tokyo"}, "en_US"), "4:05 AM");
}

// Holds the time field together with a plain text field that gives the focus somewhere else to go.
// Both models are shared pointers copied into the binding closures, so the test keeps its own
// handle on the date and can change it from outside.
struct Form {
  std::shared_ptr<Published<Date>> date;
  std::shared_ptr<Published<std::string>> other = std::make_shared<Published<std::string>>("");
  View body(Ctx&) const {
    auto o = other;
    Binding<std::string> ob([o] { return o->get(); }, [o](std::string v) { o->set(v); }, o.get());
    auto d = date;
    Binding<Date> b([d] { return d->get(); }, [d](Date v) { d->set(v); }, d.get());
    return VStack(HAlign::leading, 0, {View(TimeField{b, 15, utc, "en_US"}).padding(20),
                                       TextField(ob, "").frame(100, 20).accessibilityLabel("Other"), Spacer()})
        .frame(FrameSpec{}.maxWidth(1e9).maxHeight(1e9).alignment(Alignment::topLeading()))
        .background(View(Palette::black));
  }
};

TEST(TimeFieldView, ButtonsTypingAndOutsideChanges) {
  auto date = std::make_shared<Published<Date>>(at(3, 0, 10));
  test::Harness h(View(Form{date}), {200, 110});
  h.settle();
  EXPECT_EQ(h.get(test::byLabel("Time")).text(), "12:10 AM");
  h.writePNG(kittest::artifact("time-field.png"));
  const Rect capsule = h.get(test::byLabel("15 minutes earlier")).frame();
  EXPECT_NEAR(capsule.height(), 30, 1e-6);
  // 3 pt inside the left edge at mid-height. Over the black background the red channel should be
  // near 18 of 255.
  EXPECT_NEAR(h.pixel(capsule.minX() + 3, capsule.midY()).r * 255, 255 * 0.07, 2);  // the hairline capsule
  h.tap(test::byLabel("15 minutes earlier"));
  h.settle();
  // 0:10 less 15 minutes is 23:55 on the day before.
  EXPECT_EQ(date->get(), at(2, 23, 55));  // across midnight, not rounded
  EXPECT_EQ(h.get(test::byLabel("Time")).text(), "11:55 PM");
  // No settle between the two taps: the second must start from the date the first one wrote. 23:55
  // plus 30 minutes is 0:25 on 3 March; a stale start would give 0:10.
  h.tap(test::byLabel("15 minutes later"));
  h.tap(test::byLabel("15 minutes later"));
  h.settle();
  EXPECT_EQ(date->get(), at(3, 0, 25));

  // Typing, then Return.
  date->set(at(3, 9, 30, 42));
  h.settle();
  h.tap(test::byLabel("Time"));
  h.key(Key::end);
  // "9:30 AM" has seven characters; the spare backspaces meet an empty field and must do no harm.
  for (int i = 0; i < 12; ++i) h.key(Key::backspace);
  h.type("18:00");
  h.key(Key::returnKey);
  h.settle();
  // The date held 42 seconds before; the committed time starts at the full minute.
  EXPECT_EQ(date->get(), at(3, 18, 0));
  EXPECT_EQ(h.get(test::byLabel("Time")).text(), "6:00 PM");

  // While typing, an outside change leaves the typed text; unreadable text then gives way.
  h.tap(test::byLabel("Time"));
  for (int i = 0; i < 12; ++i) h.key(Key::backspace);
  h.type("9:5");
  date->set(at(4, 7, 0));
  h.settle();
  EXPECT_EQ(h.get(test::byLabel("Time")).text(), "9:5");
  h.tap(test::byLabel("Other"));  // focus moves to another field
  h.settle();
  // "9:5" does not parse, so losing the focus writes nothing: the date set from outside stays, and
  // the field goes back to showing it.
  EXPECT_EQ(date->get(), at(4, 7, 0));
  EXPECT_EQ(h.get(test::byLabel("Time")).text(), "7:00 AM");
}

}  // namespace
}  // namespace halvo
