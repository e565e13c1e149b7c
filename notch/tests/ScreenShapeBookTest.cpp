/*
 * Checks the book that remembers for each screen whether it uses the notch or the island shape.
 * Entries are kept under a screen key and changed through set; encoded and decode turn them into
 * JSON text and back. A lookup goes by key first and then by name, and also reports how the match
 * came about, while reconcile moves an entry to a screen's new key when the name settles it.
 * Messages come back as text or go to a sink, so the tests compare their wording directly.
 */
#include "notch/ScreenShapeBook.hpp"

#include <gtest/gtest.h>

namespace halvo {
namespace {

using Kind = ScreenShapeBook::Match::Kind;

// The identifier may be empty, in which case the key is built from the name and origin instead, so
// x matters for such screens.
DisplayInfo screen(std::string uuid, std::string name, double x = 1512, bool builtIn = false) {
  return DisplayInfo{std::move(uuid), std::move(name), {x, 0, 1920, 1080}, builtIn};
}

TEST(ScreenShapeBookTest, DecodeAndEncode) {
  std::vector<std::string> lines;
  auto sink = [&](const std::string& l) { lines.push_back(l); };
  // No text, empty text and an empty object all mean that nothing was saved, which gives an empty
  // book without a message.
  for (auto text : {std::optional<std::string_view>{}, std::optional<std::string_view>{""},
                    std::optional<std::string_view>{"{}"}})
    EXPECT_TRUE(ScreenShapeBook::decode(text, sink).entries.empty());
  EXPECT_TRUE(lines.empty());
  // An entry without a shape, an unknown shape and text that is not JSON each empty the whole book
  // and report one line, hence three lines in total.
  for (auto bad : {R"({"a":{"name":"X"}})", R"({"a":{"name":"X","shape":"blob"}})", "not json"}) {
    EXPECT_TRUE(ScreenShapeBook::decode(bad, sink).entries.empty()) << bad;
  }
  ASSERT_EQ(lines.size(), 3u);
  // Only the start of the line is compared, because the detail after the bracket depends on what
  // went wrong.
  EXPECT_EQ(lines[0].rfind("Halvo Island: the saved screen shapes could not be read, so every screen uses Notch (", 0),
            0u);

  ScreenShapeBook book;
  EXPECT_EQ(book.encoded(), "{}");
  // Added in reverse order on purpose: the encoded text sorts by key, so the same book gives the
  // same text however it was filled.
  book.entries["zz"] = {"Z", ScreenShape::island};
  book.entries["builtIn"] = {"Built-in", ScreenShape::notch};
  const auto text = book.encoded();
  EXPECT_EQ(text, R"({"builtIn":{"name":"Built-in","shape":"notch"},"zz":{"name":"Z","shape":"island"}})");
  EXPECT_EQ(ScreenShapeBook::decode(text, sink), book);
}

TEST(ScreenShapeBookTest, SetReportsOnlyChanges) {
  ScreenShapeBook book;
  // The built-in screen is stored under the fixed key "builtIn" and not under its UUID, as the
  // message's ID shows.
  const auto builtIn = screen("uuid-b", "Built-in Retina Display", 0, true);
  EXPECT_EQ(book.set(ScreenShape::island, builtIn),
            "Halvo Island: ‹Built-in Retina Display› (ID builtIn) now uses Island.");
  EXPECT_EQ(book.set(ScreenShape::island, builtIn), std::nullopt);
  auto renamed = builtIn;
  renamed.name = "Color LCD";
  // The shape is the same but the name differs, and that counts as a change because the name is
  // stored too.
  EXPECT_TRUE(book.set(ScreenShape::island, renamed).has_value());
  EXPECT_EQ(book.shape(renamed, {renamed}).second.kind, Kind::saved);
}

TEST(ScreenShapeBookTest, ScreenBackUnderANewIdentifierIsMatchedByNameOnlyWhenUnambiguous) {
  ScreenShapeBook book;
  book.set(ScreenShape::island, screen("old-uuid", "DELL U2720Q"));
  const auto back = screen("new-uuid", "DELL U2720Q");
  // The saved screen is away and a single connected one bears its name, so the entry moves to the
  // new key and the old key goes.
  auto lines = book.reconcile({back});
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0],
            "Halvo Island: ‹DELL U2720Q› came back with a new ID (new-uuid). Matched it by its name, the only one "
            "connected, so it keeps Island.");
  EXPECT_EQ(book.entries.count("old-uuid"), 0u);
  EXPECT_EQ(book.shape(back, {back}).first, ScreenShape::island);

  // Two of the same model connected, one saved away: neither is guessed.
  ScreenShapeBook two;
  two.set(ScreenShape::island, screen("old", "LG HDR"));
  // Placed side by side: 1512 + 1920 = 3432.
  const auto a = screen("a", "LG HDR"), b = screen("b", "LG HDR", 3432);
  lines = two.reconcile({a, b});
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0],
            "Halvo Island: a new screen \"‹LG HDR›\" (ID a) matches no saved screen by ID or name, so it uses Notch "
            "(a saved screen is away, or two screens share the name).");
  // The entry is kept although nothing matched, so the choice is not lost while the screen is
  // away.
  EXPECT_EQ(two.entries.count("old"), 1u);
  EXPECT_EQ(two.shape(a, {a, b}), (std::pair{ScreenShape::notch, ScreenShapeBook::Match{Kind::unrecognised, {}}}));
}

TEST(ScreenShapeBookTest, NewScreensWhileOthersAreAway) {
  ScreenShapeBook book;
  // An absent screen saved as Notch does not make a newcomer doubtful; an absent Island, added
  // further down, does, even with an empty name.
  book.set(ScreenShape::notch, screen("away", "Studio Display"));
  const auto fresh = screen("new", "Other");
  EXPECT_EQ(book.shape(fresh, {fresh}).second.kind, Kind::fresh);
  EXPECT_TRUE(book.reconcile({fresh}).empty());
  book.set(ScreenShape::island, screen("away2", ""));
  EXPECT_EQ(book.shape(fresh, {fresh}).second.kind, Kind::unrecognised);
  // An entry without a name is never matched by name.
  const auto nameless = screen("n", "");
  EXPECT_NE(book.shape(nameless, {nameless}).second.kind, Kind::byName);
  // A screen without a UUID moved in the arrangement gets a new key.
  EXPECT_EQ(ScreenShapeBook::screenKey(screen("", "LG HDR", 100)), "LG HDR@100,0");
}

TEST(ScreenShapeBookTest, RememberedIslandsAreTheAwayOnesSortedByName) {
  ScreenShapeBook book;
  book.set(ScreenShape::island, screen("z", "B screen"));
  book.set(ScreenShape::island, screen("y", "A screen"));
  book.set(ScreenShape::island, screen("u", "Built-in", 0, true));
  book.set(ScreenShape::notch, screen("x", "C screen"));
  // "z" is connected and "x" is saved as Notch, so two remain. Sorting by key would put "builtIn"
  // before "y"; sorting by name puts "A screen" before "Built-in".
  const auto away = book.rememberedIslands({screen("z", "B screen")});
  ASSERT_EQ(away.size(), 2u);
  EXPECT_EQ(away[0].first, "y");
  EXPECT_EQ(away[1].first, "builtIn");
}

TEST(ScreenShapeBookTest, Captions) {
  const ScreenShapeBook::Match saved{Kind::saved, {}};
  // The unrecognised match decides the caption even though Island is passed as the shape. For a
  // saved match the shape and the kind of display choose the words.
  EXPECT_EQ(ScreenShapeBook::caption(ScreenShape::island, {Kind::unrecognised, {}}, DisplayKind::external),
            "Halvo didn't recognise this screen when it came back, so it's on Notch again.");
  EXPECT_EQ(ScreenShapeBook::caption(ScreenShape::notch, saved, DisplayKind::external),
            "Hangs from the top edge, like a notch.");
  EXPECT_EQ(ScreenShapeBook::caption(ScreenShape::island, saved, DisplayKind::builtInNotchHidden),
            "Floats just below the top edge, under the black band.");
}

}  // namespace
}  // namespace halvo
