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
      {"title\n- [ ] a\n- [x] b\n", {{{6, 6}, {8, 3}, {12, 1}, false}, {{14, 6}, {16, 3}, {20, 1}, true}}},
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

  EXPECT_EQ(Checklist::toggle(milk).applied(text), "groceries\n- [x] milk\n- [x] eggs");
  EXPECT_EQ(Checklist::toggle(markers[1]).applied(text), "groceries\n- [ ] milk\n- [ ] eggs");
}

TEST(ChecklistRules, ReturnContinuesAListAndEndsItOnAnEmptyItem) {
  struct Case {
    const char* before;
    std::optional<std::string> after;
  };
  for (const auto& c : std::vector<Case>{{"- [ ] milk", "- [ ] milk\n- [ ] "},
                                         {"- [x] done", "- [x] done\n- [ ] "},
                                         {"  * bread", "  * bread\n  * "},
                                         {"9. nine", "9. nine\n10. "},
                                         {"- [ ] ", ""},
                                         {"plain", std::nullopt}}) {
    SCOPED_TRACE(c.before);
    const std::string text = c.before;
    const auto edit = Checklist::continueList(text, text.size());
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
    return TextEditor(b, noteEditorKeys()).focused(focus.binding()).frame(300, 120);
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

}  // namespace
}  // namespace halvo
