// Checklist markers in note text and the editing rules around them, as pure rules and as
// keys in the editor.
#include "features/notes/screens/Checklist.hpp"

#include <gtest/gtest.h>

#include "features/notes/screens/NoteEditorKeys.hpp"
#include "ui/Harness.hpp"
#include "ui/Text.hpp"
#include "ui/Views.hpp"

namespace halvo {
namespace {

using namespace ui;

TEST(ChecklistScan, FindsEachItemsMarkerBoxAndLabel) {
  struct Case {
    const char* text;
    std::vector<ChecklistMarker> markers;
  };
  const std::vector<Case> cases{
      {"- [ ] milk", {{{0, 6}, {2, 3}, {6, 4}, false}}},
      {"- [ ]", {{{0, 5}, {2, 3}, {5, 0}, false}}},
      {"  * [X] done", {{{2, 6}, {4, 3}, {8, 4}, true}}},
      {"\t- [x] tab", {{{1, 6}, {3, 3}, {7, 3}, true}}},
      // Any Unicode white space indents, as in the notes model: U+00A0 and U+3000 here.
      {"\u00a0- [ ] nbsp", {{{2, 6}, {4, 3}, {8, 4}, false}}},
      {"\u3000 * [x] wide", {{{4, 6}, {6, 3}, {10, 4}, true}}},
      {"title\n- [ ] a\n- [x] b\n", {{{6, 6}, {8, 3}, {12, 1}, false}, {{14, 6}, {16, 3}, {20, 1}, true}}},
      // Every paragraph break ends a line: a lone CR, CR LF and U+2029 as well as LF.
      {"a\r- [ ] b", {{{2, 6}, {4, 3}, {8, 1}, false}}},
      {"- [ ] a\r\n- [x] b", {{{0, 6}, {2, 3}, {6, 1}, false}, {{9, 6}, {11, 3}, {15, 1}, true}}},
      {"a\u2029- [ ] b", {{{4, 6}, {6, 3}, {10, 1}, false}}},
      {"- [ ]x", {}},
      {"-[ ] no space", {}},
      {"-  [ ] two", {}},
      {"+ [ ] plus", {}},
      {"- [y] other", {}},
      {"1. [ ] numbered", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Checklist::scan(c.text), c.markers);
  }
}

TEST(ChecklistRules, TheCaretStaysOutOfMarkersAndDeletesTakeThemWhole) {
  const std::string text = "groceries\n- [ ] milk\n- [x] eggs";
  const auto markers = Checklist::scan(text);
  ASSERT_EQ(markers.size(), 2u);
  const auto& milk = markers[0];
  // Placed anywhere in the marker, the caret goes to the label's start.
  for (std::size_t at = milk.marker.location; at < milk.marker.end(); ++at)
    EXPECT_EQ(Checklist::placeCaret(text, markers, at), milk.label.location) << at;
  // Left from the label's start it goes over the marker to the line above.
  EXPECT_EQ(Checklist::placeCaret(text, markers, milk.marker.end() - 1, milk.label.location), 9u);
  EXPECT_EQ(Checklist::placeCaret(text, markers, 3), 3u);

  const auto back = Checklist::backspace(markers, milk.label.location);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->applied(text), "groceries\nmilk\n- [x] eggs");
  EXPECT_FALSE(Checklist::backspace(markers, milk.label.location + 1)) << "inside the label: an ordinary backspace";

  const auto join = Checklist::deleteForward(text, markers, 9);
  ASSERT_TRUE(join);
  EXPECT_EQ(join->applied(text), "groceriesmilk\n- [x] eggs");
  EXPECT_EQ(join->caret, 9u);
  // A CR or CR LF ends the line above just as LF does.
  for (const std::string other : {"groceries\r- [ ] milk", "groceries\r\n- [ ] milk"}) {
    const auto joined = Checklist::deleteForward(other, Checklist::scan(other), 9);
    ASSERT_TRUE(joined) << other;
    EXPECT_EQ(joined->applied(other), "groceriesmilk");
  }
  EXPECT_FALSE(Checklist::deleteForward(text, markers, 8)) << "not at the line's end";

  EXPECT_EQ(Checklist::toggle(text, milk).applied(text), "groceries\n- [x] milk\n- [x] eggs");
  EXPECT_EQ(Checklist::toggle(text, markers[1]).applied(text), "groceries\n- [ ] milk\n- [ ] eggs");
  // The edit is the box alone, on a line after a CR LF too, and a done box whose words
  // hold an upper-case one is the box unticked.
  const std::string crlf = "plan\r\n  * [x] ship [X] it";
  const auto box = Checklist::scan(crlf).at(0);
  const auto edit = Checklist::toggle(crlf, box);
  EXPECT_EQ(edit.applied(crlf), "plan\r\n  * [ ] ship [X] it");
  EXPECT_EQ(std::pair(edit.from, edit.to), std::pair(box.box.location, box.box.end()));
}

// A selection the keys moved: a caret inside a marker goes to its label (or, coming left
// from that label, to the line above); a range takes in the whole of a marker it cuts.
TEST(ChecklistRules, ASelectionKeepsWholeMarkers) {
  const std::string text = "groceries\n- [ ] milk\n- [x] eggs";  // markers at 10..16 and 21..27
  struct Case {
    const char* name;
    std::size_t anchor, caret;
    std::optional<std::size_t> before;
    std::pair<std::size_t, std::size_t> kept;
  };
  for (const auto& c : {Case{"caret at a marker's start (Down)", 10, 10, 5, {16, 16}},
                        Case{"caret inside a marker", 13, 13, std::nullopt, {16, 16}},
                        Case{"left from the label", 15, 15, 16, {9, 9}},
                        Case{"left from the first line's label", 5, 5, 6, {6, 6}},
                        Case{"caret in a label", 18, 18, 17, {18, 18}},
                        Case{"range ending inside a marker", 3, 23, std::nullopt, {3, 27}},
                        Case{"range starting inside a marker", 12, 19, std::nullopt, {10, 19}},
                        Case{"backwards range, both ends inside", 24, 12, std::nullopt, {27, 10}},
                        Case{"range ending at a marker's start", 3, 21, std::nullopt, {3, 21}}}) {
    SCOPED_TRACE(c.name);
    const std::string on = std::string_view(c.name) == "left from the first line's label" ? std::string("- [ ] a\nb") : text;
    EXPECT_EQ(Checklist::keepSelection(on, Checklist::scan(on), c.anchor, c.caret, c.before), c.kept);
  }
  // A lone CR ends the line above, so Left from the label stops at its end.
  const std::string cr = "ab\r- [ ] c";
  EXPECT_EQ(Checklist::keepSelection(cr, Checklist::scan(cr), 8, 8, 9), (std::pair<std::size_t, std::size_t>{2, 2}));
}

TEST(ChecklistRules, ReturnContinuesAListAndEndsItOnAnEmptyItem) {
  struct Case {
    const char* before;
    std::optional<std::string> after;
    std::optional<std::size_t> caret = std::nullopt;  // the text's end when absent
  };
  for (const auto& c : std::vector<Case>{{"- [ ] milk", "- [ ] milk\n- [ ] "},
                                         {"- [x] done", "- [x] done\n- [ ] "},
                                         {"  * bread", "  * bread\n  * "},
                                         {"9. nine", "9. nine\n10. "},
                                         {"- [ ] ", ""},
                                         {"plain", std::nullopt},
                                         // The caret's line ends at every break scan() ends lines at.
                                         {"title\r- [ ] milk", "title\r- [ ] milk\n- [ ] "},
                                         {"title\r\n  * bread", "title\r\n  * bread\n  * "},
                                         {"title\u2029" "1. one", "title\u2029" "1. one\n2. "},
                                         {"- [ ] a\r- [ ] ", "- [ ] a\r"},
                                         {"plain\r", std::nullopt},
                                         // An empty item before a CR line ends the list; the next line stays.
                                         {"- [ ] \rmore", "\rmore", 6},
                                         {"- [ ] milk\r- [x] eggs", "- [ ] milk\n- [ ] \r- [x] eggs", 10},
                                         // After an empty item's caret, spaces of any width still end the list.
                                         {"- [ ] \t \u00a0\u3000", "\t \u00a0\u3000", 6},
                                         {"- [ ] \u2003\nmore", "\u2003\nmore", 6},
                                         {"- [ ] \u00a0milk", std::nullopt, 6}}) {
    SCOPED_TRACE(c.before);
    const std::string text = c.before;
    const auto edit = Checklist::continueList(text, c.caret.value_or(text.size()));
    if (!c.after) {
      EXPECT_FALSE(edit);
      continue;
    }
    ASSERT_TRUE(edit);
    EXPECT_EQ(edit->applied(text), *c.after);
  }
}

struct NoteBody {
  std::shared_ptr<platform::Published<std::string>> text;
  View body(Ctx& ctx) const {
    auto focus = ctx.state("focus", true);
    auto t = text;
    Binding<std::string> b([t] { return t->get(); }, [t](std::string v) { t->set(std::move(v)); });
    TextFieldOptions options;
    options.keepSelection = noteEditorSelection();
    return TextEditor(b, noteEditorKeys(), options).focused(focus.binding()).frame(300, 120);
  }
};

TEST(NoteEditorKeys, ReturnContinuesTheChecklistAndBackspaceTakesTheMarker) {
  auto text = std::make_shared<platform::Published<std::string>>(std::string());
  test::Harness h(View(NoteBody{text}), {320, 140});
  h.type("- [ ] milk");
  h.key(Key::returnKey);
  EXPECT_EQ(text->peek(), "- [ ] milk\n- [ ] ");
  h.key(Key::backspace);
  EXPECT_EQ(text->peek(), "- [ ] milk\n") << "Backspace at the label's start removes the marker";
  h.type("eggs");
  h.key(Key::returnKey);
  EXPECT_EQ(text->peek(), "- [ ] milk\neggs\n");
}

// Tab types a tab into the body, over a selection too, and the keyboard stays in the editor.
TEST(NoteEditorKeys, TabTypesATab) {
  auto text = std::make_shared<platform::Published<std::string>>(std::string());
  test::Harness h(View(NoteBody{text}), {320, 140});
  h.type("milk");
  h.key(Key::home);
  h.key(Key::tab);
  h.type("- ");
  EXPECT_EQ(text->peek(), "\t- milk");
  h.key(Key::end);
  h.key(Key::left, Modifier::shift);
  h.key(Key::tab);
  EXPECT_EQ(text->peek(), "\t- mil\t") << "the selection becomes the tab";
}

// Down lands at a line's start; the caret still never stands in a marker, and a selection
// that would end inside one takes the marker whole.
TEST(NoteEditorKeys, DownAndShiftedArrowsStayOutOfMarkers) {
  auto text = std::make_shared<platform::Published<std::string>>(std::string());
  test::Harness h(View(NoteBody{text}), {320, 140});
  h.type("list");
  h.key(Key::returnKey);
  h.type("- [ ] milk");
  h.key(Key::home);
  h.key(Key::down);  // from the first line's start onto the item
  h.type("!");
  EXPECT_EQ(text->peek(), "list\n- [ ] !milk") << "Down left the caret in the marker";
  h.key(Key::left);  // the label's start
  h.key(Key::left, Modifier::shift);
  h.type("x");
  EXPECT_EQ(text->peek(), "list\nx!milk") << "the selection into the marker took all of it";
}

}  // namespace
}  // namespace halvo
