#include "kit/controls/InsetTextEditor.hpp"

#include <gtest/gtest.h>

#include "kit/style/Palette.hpp"
#include "kit/tests/KitArtifacts.hpp"
#include "platform/Observation.hpp"
#include "ui/Harness.hpp"

namespace halvo {
namespace {

using namespace ui;
using Smart = InsetTextEditor::SmartReturn;

using Text = platform::Published<std::string>;

Binding<std::string> bindTo(const std::shared_ptr<Text>& p) {
  return Binding<std::string>([p] { return p->get(); }, [p](std::string v) { p->set(std::move(v)); }, p.get());
}

// The quick jot's kind of list rule: "- " continues, an empty item ends the list.
std::optional<Smart> lists(const std::string& prefix) {
  if (prefix == "- ") return Smart::endList();
  if (prefix.rfind("- ", 0) == 0) return Smart::insert("\n- ");
  return std::nullopt;
}

struct Rig {
  std::shared_ptr<platform::Published<std::shared_ptr<Text>>> target;
  bool submitsOnReturn = false;
  bool smart = true;
  int* submits;
  bool withSubmit = true;
  bool focusOnAppear = true;
  View body(Ctx&) const {
    auto s = submits;
    InsetTextEditor e;
    e.text = bindTo(target->get());
    e.focusOnAppear = focusOnAppear;
    e.submitsOnReturn = submitsOnReturn;
    e.onCommandReturn = withSubmit ? std::function<void()>([s] { ++*s; }) : nullptr;
    if (smart) e.onSmartReturn = lists;
    return View(e).frame(240, 90).id(ViewId("well")).padding(10).background(View(Palette::surfaceRaised));
  }
};

struct Fixture {
  std::shared_ptr<Text> text;
  std::shared_ptr<platform::Published<std::shared_ptr<Text>>> target;
  int submits = 0;
  std::unique_ptr<test::Harness> h;
  Fixture(std::string initial, bool submitsOnReturn = false, bool smart = true, bool withSubmit = true)
      : text(std::make_shared<Text>(std::move(initial))),
        target(std::make_shared<platform::Published<std::shared_ptr<Text>>>(text)) {
    h = std::make_unique<test::Harness>(Rig{target, submitsOnReturn, smart, &submits, withSubmit}, Size{260, 110});
    h->settle();
  }
};

TEST(InsetTextEditor, ReturnKeys) {
  const struct {
    bool submitsOnReturn, smart;
    unsigned modifiers;
    int submits;
    const char* after;
  } cases[] = {
      {false, false, Modifier::super, 1, "ab"},                      // Command-Return: submit, no break
      {false, false, Modifier::super | Modifier::shift, 1, "ab"},    // Command-Shift-Return too
      {true, true, 0, 1, "ab"},                                      // plain Return submits; lists not asked
      {true, false, Modifier::shift, 0, "ab\n"},                     // Shift-Return breaks the line
      {false, false, 0, 0, "ab\n"},
      {false, true, 0, 0, "ab\n"},                                   // no list here: a line break
  };
  for (const auto& c : cases) {
    Fixture f("ab", c.submitsOnReturn, c.smart);
    f.h->key(Key::end);
    f.h->key(Key::returnKey, c.modifiers);
    f.h->settle();
    EXPECT_EQ(f.submits, c.submits) << c.modifiers;
    EXPECT_EQ(f.text->peek(), c.after) << c.modifiers;
  }
  // No submit action: Command-Return is still taken.
  Fixture f("ab", false, false, false);
  f.h->key(Key::end);
  f.h->key(Key::returnKey, Modifier::super);
  f.h->settle();
  EXPECT_EQ(f.text->peek(), "ab");
}

// The keypad's Enter gets the editor's standard handling: a line break, even where Return submits.
TEST(InsetTextEditor, TheKeypadsEnterBreaksTheLine) {
  for (const auto& [submitsOnReturn, smart] : {std::pair{true, false}, std::pair{false, true}, std::pair{true, true}}) {
    Fixture f("ab", submitsOnReturn, smart);
    f.h->key(Key::end);
    KeyEvent enter;
    enter.key = Key::returnKey;
    enter.keypad = true;
    f.h->key(enter);
    EXPECT_EQ(f.submits, 0) << submitsOnReturn << smart;
    EXPECT_EQ(f.text->peek(), "ab\n") << submitsOnReturn << smart;
  }
}

TEST(InsetTextEditor, SmartReturnContinuesAndEndsLists) {
  Fixture f("- milk");
  f.h->key(Key::end);
  f.h->key(Key::returnKey);
  f.h->settle();
  EXPECT_EQ(f.text->peek(), "- milk\n- ");
  f.h->writePNG(kittest::artifact("inset-editor-list.png", "faces"));
  f.h->key(Key::returnKey);  // an empty item ends the list: its marker goes, no break
  f.h->settle();
  EXPECT_EQ(f.text->peek(), "- milk\n");
  // Text after the caret on the line: a plain break.
  Fixture g("- \nx");
  g.h->key(Key::home);
  g.h->key(Key::right);
  g.h->key(Key::right);
  f.h->settle();
  g.h->type("y");
  g.h->key(Key::left);
  g.h->key(Key::returnKey);
  g.h->settle();
  EXPECT_EQ(g.text->peek(), "- \ny\nx");
  // Only white space after the caret, of any kind: the empty item still ends the list.
  for (const std::string blank : {" ", "\u00a0", "\u3000", "\t\u2003"}) {
    Fixture w("- " + blank);
    w.h->key(Key::home);
    w.h->key(Key::right);
    w.h->key(Key::right);
    w.h->key(Key::returnKey);
    w.h->settle();
    EXPECT_EQ(w.text->peek(), blank) << "after the caret: " << blank;
  }
  // A selection: a normal break without asking.
  Fixture s("- milk");
  s.h->key(Key::end);
  s.h->key(Key::left, Modifier::shift);
  s.h->key(Key::returnKey);
  s.h->settle();
  EXPECT_EQ(s.text->peek(), "- mil\n");
}

// A text taller than the well scrolls inside it: typing past the bottom keeps the caret in
// sight, the wheel brings the first lines back, and a long note set from outside can be
// scrolled down to its end.
TEST(InsetTextEditor, ALongTextScrollsInTheWellAndTheCaretStaysInSight) {
  Fixture f("");
  const Rect well = f.h->get(test::byId(ViewId("well"))).frame();
  auto inWell = [&](const Rect& r) { return r.minY() >= well.minY() - 0.5 && r.maxY() <= well.maxY() + 0.5; };
  // Drawn whole inside the well.
  auto shows = [&](test::Harness& on, const std::string& line) {
    const auto d = on.drawn(line);
    return d && !d->clipped && inWell(d->box);
  };
  for (int i = 1; i <= 12; ++i) {
    f.h->type("line " + std::to_string(i));
    if (i < 12) f.h->key(Key::returnKey);
    f.h->settle();
    ASSERT_TRUE(f.h->exists(test::byId(editorCaretId()))) << i;
    EXPECT_TRUE(inWell(f.h->get(test::byId(editorCaretId())).frame())) << "the caret went out of sight on line " << i;
  }
  EXPECT_TRUE(shows(*f.h, "line 12")) << "the typed line is hidden below the well";
  f.h->writePNG(kittest::artifact("inset-editor-scrolled.png", "faces"));
  // The wheel brings the top back; the first line then shows and the last no longer does.
  f.h->scroll(test::byId(ViewId("well")), 0, -1000);
  EXPECT_TRUE(shows(*f.h, "line 1"));
  EXPECT_FALSE(shows(*f.h, "line 12"));
  f.h->writePNG(kittest::artifact("inset-editor-top.png", "faces"));

  // Not focused, a long note from outside shows its start, and scrolls to its end.
  std::string note;
  for (int i = 1; i <= 15; ++i) note += "row " + std::to_string(i) + (i < 15 ? "\n" : "");
  auto text = std::make_shared<Text>(note);
  int submits = 0;
  test::Harness h(Rig{std::make_shared<platform::Published<std::shared_ptr<Text>>>(text), false, true, &submits, true, false},
                  Size{260, 110});
  h.settle();
  EXPECT_TRUE(shows(h, "row 1"));
  EXPECT_FALSE(shows(h, "row 15"));
  h.scroll(test::byId(ViewId("well")), 0, 1000);
  EXPECT_TRUE(shows(h, "row 15")) << "the end of the note cannot be reached";
  EXPECT_FALSE(shows(h, "row 1"));
}

// A short text still has the whole well: a click below its last line puts the caret at
// its end.
TEST(InsetTextEditor, AClickBelowAShortTextEditsAtItsEnd) {
  auto text = std::make_shared<Text>("ab");
  int submits = 0;
  test::Harness h(Rig{std::make_shared<platform::Published<std::shared_ptr<Text>>>(text), false, true, &submits, true, false},
                  Size{260, 110});
  h.settle();
  const Rect well = h.get(test::byId(ViewId("well"))).frame();
  h.tapAt({well.midX(), well.maxY() - 8});
  h.type("c");
  h.settle();
  EXPECT_EQ(text->peek(), "abc");
}

TEST(InsetTextEditor, OutsideChangesKeepTheSelectionAndEditsGoToTheLatestBinding) {
  Fixture f("abc");
  f.h->key(Key::home);
  f.h->key(Key::right);  // caret after 'a'
  f.text->set("abcdef");  // streamed in: appended
  f.h->settle();
  f.h->type("X");
  f.h->settle();
  EXPECT_EQ(f.text->peek(), "aXbcdef");
  // 'cde' selected, then the text replaced by "xy": an empty range at 2.
  f.text->set("abcdef");
  f.h->settle();
  f.h->key(Key::home);
  f.h->key(Key::right);
  f.h->key(Key::right);
  for (int i = 0; i < 3; ++i) f.h->key(Key::right, Modifier::shift);
  f.text->set("xy");
  f.h->settle();
  f.h->type("Z");
  f.h->settle();
  EXPECT_EQ(f.text->peek(), "xyZ");
  // Rebound to another string without a new identity: edits go to the new one.
  auto other = std::make_shared<Text>("new");
  f.target->set(other);
  f.h->settle();
  f.h->key(Key::end);
  f.h->type("!");
  f.h->settle();
  EXPECT_EQ(other->peek(), "new!");
  EXPECT_EQ(f.text->peek(), "xyZ");
}

}  // namespace
}  // namespace halvo
