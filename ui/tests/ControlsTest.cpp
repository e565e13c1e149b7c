#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>

#include "platform/tests/ArtifactFolder.hpp"
#include "ui/Controls.hpp"
#include "ui/FieldPlaceholder.hpp"
#include "ui/Harness.hpp"
#include "ui/Text.hpp"
#include "platform/Observation.hpp"
#include "platform/Pasteboard.hpp"

using namespace halvo::ui;
using namespace halvo::ui::test;

namespace {

struct Search {
  std::vector<std::string>* submitted;
  std::vector<std::string>* escapes;
  View body(Ctx& ctx) const {
    auto query = ctx.state("query", std::string());
    auto searching = ctx.state("searching", false);
    auto sub = submitted;
    auto esc = escapes;
    return VStack(HAlign::leading, 10,
                  {TextField(query.binding(), "Search")
                       .focused(searching.binding())
                       .onSubmit([sub, query] { sub->push_back(query.get()); })
                       .onKeyPress([esc, query](const KeyEvent& e) {
                         if (e.key != Key::escape) return false;
                         esc->push_back(query.get());
                         query.set("");
                         return true;
                       })
                       .frame(200, 20)
                       .id("field"),
                   Text("query: " + query.get()), Text(searching.get() ? "focused" : "idle")})
        .task([searching](TaskScope& s) { s.after(0.04, [searching] { searching.set(true); }); });
  }
};

}  // namespace

TEST(TextField, TakesTypedTextAndSubmitsOnReturn) {
  std::vector<std::string> submitted, escapes;
  Harness h(Search{&submitted, &escapes}, {300, 120});
  EXPECT_TRUE(h.exists(byText("idle")));
  h.type("hub");  // not focused yet: nothing goes in
  EXPECT_TRUE(h.exists(byText("query: ")));
  h.advance(0.05);  // the pane asks for focus 0.04 s after it shows
  EXPECT_TRUE(h.exists(byText("focused")));
  h.type("git hub");
  EXPECT_TRUE(h.exists(byText("query: git hub")));
  h.key(Key::returnKey);
  EXPECT_EQ(submitted, (std::vector<std::string>{"git hub"}));
  h.key(Key::escape);
  EXPECT_EQ(escapes, (std::vector<std::string>{"git hub"}));
  EXPECT_TRUE(h.exists(byText("query: ")));
  EXPECT_TRUE(h.exists(byText("focused")));  // focus stays
}

// The placeholder is set in its own font where one is given (the same size, a lighter
// weight), the typed text in the field's; without one both are the field's.
TEST(TextField, APlaceholderTakesItsOwnFont) {
  const Font field = Font::system(17, Font::semibold), prompt = Font::system(17, Font::medium);
  ASSERT_NE(TextMeasure::runWidth("name#1234", field), TextMeasure::runWidth("name#1234", prompt));
  struct Case {
    std::optional<Font> promptFont;
    std::string typed;
    std::string shown;
    Font drawnIn;
  };
  const Case cases[] = {{prompt, "", "name#1234", prompt}, {std::nullopt, "", "name#1234", field}, {prompt, "ann#42", "ann#42", field}};
  for (const auto& c : cases) {
    auto text = std::make_shared<std::string>(c.typed);
    Binding<std::string> b([text] { return *text; }, [text](std::string v) { *text = std::move(v); });
    View f = TextField(b, "name#1234").font(field).frame(300, 30, Alignment::leading());
    if (c.promptFont) f = f.env(env::placeholderFont, c.promptFont);
    Harness h(f, {300, 30});
    const auto drawn = h.drawn(c.shown);
    ASSERT_TRUE(drawn) << c.shown;
    EXPECT_NEAR(drawn->box.width(), TextMeasure::runWidth(c.shown, c.drawnIn), 0.5) << c.shown;
  }
}

// A one-line field sets a text that fits, and its placeholder, at the alignment it is
// given, leaving the caret its room at the trailing edge.
TEST(TextField, SetsAFittingTextAtItsAlignment) {
  const Font font = Font::system(12);
  const double width = 200;
  struct Case {
    TextAlignment along;
    std::string typed;
    std::string shown;
    double left;  // where the drawn words start, from the field's leading edge
  };
  const double home = TextMeasure::runWidth("home", font), work = TextMeasure::runWidth("Work", font);
  const Case cases[] = {{TextAlignment::leading, "home", "home", 0},
                        {TextAlignment::trailing, "home", "home", width - 1.5 - home},
                        {TextAlignment::trailing, "", "Work", width - 1.5 - work},
                        {TextAlignment::center, "home", "home", (width - home) / 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown + " " + std::to_string(static_cast<int>(c.along)));
    auto text = std::make_shared<std::string>(c.typed);
    Binding<std::string> b([text] { return *text; }, [text](std::string v) { *text = std::move(v); });
    Harness h(TextField(b, "Work").font(font).multilineTextAlignment(c.along).frame(width, 20).padding(Edge::leading, 10),
              {width + 10, 20});
    h.settle();
    const auto drawn = h.drawn(c.shown);
    ASSERT_TRUE(drawn);
    EXPECT_NEAR(drawn->box.minX() - 10, c.left, 0.5);
  }
}

TEST(TextField, FocusStateMovesFocusWithoutAnyBodyReadingIt) {
  struct Pane {
    View body(Ctx& ctx) const {
      auto query = ctx.state("query", std::string());
      auto searching = ctx.state("searching", false);
      return VStack({TextField(query.binding(), "Search").focused(searching.binding()).frame(200, 20)})
          .onAppear([searching] { searching.set(true); });
    }
  };
  Harness h(Pane{}, {300, 60});
  h.type("abc");
  EXPECT_TRUE(h.exists(byText("abc")));
}

// A click focuses an enabled field; a disabled one takes neither the click nor the keys.
TEST(TextField, AClickFocusesOnlyAnEnabledField) {
  for (const bool disabled : {false, true}) {
    SCOPED_TRACE(disabled ? "disabled" : "enabled");
    auto text = std::make_shared<std::string>();
    auto focused = std::make_shared<bool>(false);
    Binding<std::string> b([text] { return *text; }, [text](std::string v) { *text = std::move(v); });
    Binding<bool> f([focused] { return *focused; }, [focused](bool v) { *focused = v; });
    Harness h(TextField(b, "Search").focused(f).frame(200, 20).disabled(disabled).id("field"), {300, 40});
    h.tap(byId("field"));
    h.type("abc");
    EXPECT_EQ(*focused, !disabled);
    EXPECT_EQ(*text, disabled ? "" : "abc");
  }
}

TEST(TextField, EditsWithSelectionClipboardAndUndo) {
  std::vector<std::string> s, e;
  Harness h(Search{&s, &e}, {300, 120});
  h.tap(byId("field"));  // a click focuses the field
  EXPECT_TRUE(h.exists(byText("focused")));
  auto ctrl = [&](const char* c) {
    KeyEvent k;
    k.key = Key::character;
    k.text = c;
    k.modifiers = Modifier::control | (std::isupper(static_cast<unsigned char>(c[0])) ? Modifier::shift : 0u);
    h.host().key(k);
    h.settle();
  };
  struct Step {
    const char* what;
    std::function<void()> act;
    const char* expected;
  };
  std::vector<Step> steps = {
      {"type", [&] { h.type("héllo world"); }, "héllo world"},
      {"backspace removes one character", [&] { h.key(Key::backspace); }, "héllo worl"},
      {"left then type inserts at the caret", [&] { h.key(Key::left); h.type("X"); }, "héllo worXl"},
      {"shift-home selects to the start, typing replaces it", [&] { h.key(Key::home, Modifier::shift); h.type("Y"); }, "Yl"},
      {"left over the two-byte é", [&] { ctrl("z"); h.key(Key::home); h.key(Key::right); h.key(Key::right); h.key(Key::deleteForward); }, "hélo worXl"},
  };
  for (auto& st : steps) {
    st.act();
    EXPECT_TRUE(h.exists(byText(std::string("query: ") + st.expected))) << st.what << "\n" << h.tree();
  }
  ctrl("z");
  EXPECT_TRUE(h.exists(byText("query: héllo worXl")));
  ctrl("a");
  ctrl("c");
  EXPECT_EQ(h.pasteboard().string(), "héllo worXl");
  h.key(Key::right);  // collapses the selection at its end
  ctrl("v");
  EXPECT_TRUE(h.exists(byText("query: héllo worXlhéllo worXl")));
  ctrl("z");
  EXPECT_TRUE(h.exists(byText("query: héllo worXl")));
  ctrl("Z");  // with shift: redo
  EXPECT_TRUE(h.exists(byText("query: héllo worXlhéllo worXl")));
}

// Another program's copy still coming when Ctrl+V is pressed: the field waits for it, and
// pastes it when it has come; a field gone meanwhile is left alone.
TEST(TextField, APasteWaitsForACopyStillComing) {
  std::vector<std::string> s, e;
  Harness h(Search{&s, &e}, {300, 120});
  h.tap(byId("field"));
  h.type("ab");
  auto ctrlV = [&] {
    h.host().key(KeyEvent{Key::character, "v", Modifier::control});
    h.settle();
  };
  h.pasteboard().simulateOtherProgramWrite({halvo::platform::PasteboardItem::text("late")});
  h.pasteboard().setStillReading(true);
  ctrlV();
  EXPECT_TRUE(h.exists(byText("query: ab"))) << "pasted before the copy came";
  h.pasteboard().setStillReading(false);
  h.settle();
  EXPECT_TRUE(h.exists(byText("query: ablate"))) << h.tree();
}

TEST(TextField, APasteStillWaitingOutlivesItsField) {
  struct Pane {
    View body(Ctx& ctx) const {
      auto text = ctx.state("text", std::string());
      auto shown = ctx.state("shown", true);
      auto focus = ctx.state("focus", true);
      View field = shown.get() ? TextField(text.binding(), "Type").focused(focus.binding()).frame(100, 20) : Text("gone");
      return VStack({field, Button(Text("hide"), [shown] { shown.set(false); }).id("hide")});
    }
  };
  Harness h(Pane{}, {200, 80});
  h.pasteboard().setStillReading(true);
  h.host().key(KeyEvent{Key::character, "v", Modifier::control});
  h.settle();
  h.tap(byId("hide"));
  ASSERT_TRUE(h.exists(byText("gone")));
  h.pasteboard().setStillReading(false);  // nothing is left to paste into
  h.settle();
  EXPECT_TRUE(h.exists(byText("gone")));
}

TEST(TextField, SecureEntryShowsBulletsAndRefusesCopy) {
  struct Login {
    View body(Ctx& ctx) const {
      auto pw = ctx.state("pw", std::string("ab"));
      auto focus = ctx.state("focus", true);
      return VStack({SecureField(pw.binding()).focused(focus.binding()).frame(100, 20), Text("len " + std::to_string(pw.get().size()))});
    }
  };
  Harness h(Login{}, {200, 60});
  h.type("c");
  EXPECT_TRUE(h.exists(byText("len 3")));
  EXPECT_TRUE(h.exists(byText("\u2022\u2022\u2022")));
  h.pasteboard().setString("before");
  KeyEvent k;
  k.key = Key::character;
  k.modifiers = Modifier::control;
  for (const char* c : {"a", "c"}) {
    k.text = c;
    h.host().key(k);
  }
  EXPECT_EQ(h.pasteboard().string(), "before");
}

TEST(SelectableText, SelectsAndCopiesButNeverChanges) {
  std::vector<std::string> passedOn;
  Harness h(VStack({SelectableText("7VN4 PJ3R").frame(120, 20).id("key")})
                .onKeyPress([&passedOn](const KeyEvent& e) {
                  passedOn.push_back(e.text);
                  return true;
                }),
            {200, 60});
  h.tap(byId("key"));
  h.pasteboard().setString("before");
  auto ctrl = [&](const char* c) {
    h.host().key(KeyEvent{Key::character, c, Modifier::control});
    h.settle();
  };
  ctrl("a");
  ctrl("x");  // nothing to cut from: it goes on
  ctrl("v");
  h.type("q");
  h.key(Key::backspace);
  EXPECT_TRUE(h.exists(byText("7VN4 PJ3R"))) << h.tree();
  ctrl("c");
  EXPECT_EQ(h.pasteboard().string(), "7VN4 PJ3R");
  h.key(Key::left);  // the selection collapses; Shift with an arrow selects one character
  h.key(Key::right, Modifier::shift);
  ctrl("c");
  EXPECT_EQ(h.pasteboard().string(), "7");
  EXPECT_EQ(passedOn, (std::vector<std::string>{"x", "v", "q", ""})) << "the keys that would edit go on";
}

// Read-only editors: lines wrap, a drag selects across them, Ctrl-A and Ctrl-C work, and
// the selection is drawn on every row it covers.
struct SelectableLinesFixture {
  static constexpr const char* kText = "alpha beta gamma delta epsilon\nsecond line\nthird";
  std::vector<std::string> passedOn;
  Harness h;
  SelectableLinesFixture()
      : h(VStack(HAlign::leading, 0,
                 {TextEditor(Binding<std::string>::constant(kText), nullptr, readOnly()).frame(90, 120).id("well"),
                  Spacer()})
              .onKeyPress([this](const KeyEvent& e) {
                passedOn.push_back(e.text);
                return true;
              }),
          {200, 160}) {}
  static TextFieldOptions readOnly() {
    TextFieldOptions o;
    o.readOnly = true;
    return o;
  }
  void ctrl(const char* c) {
    h.host().key(KeyEvent{Key::character, c, Modifier::control});
    h.settle();
  }
  Rect rowsOf(const std::string& text) { return h.drawn(text).value_or(DrawnText{}).ink(); }
};

TEST(SelectableLines, DragSelectsAcrossWrappedLinesAndCopies) {
  SelectableLinesFixture f;
  auto first = f.h.drawn("alpha beta gamma delta epsilon");
  ASSERT_TRUE(first) << f.h.tree();
  EXPECT_GT(first->lines.size(), 1u) << "a long line wraps at the editor's width";
  const Rect second = f.rowsOf("second line");
  const Rect third = f.rowsOf("third");
  EXPECT_GT(second.minY(), first->ink().maxY() - 0.5) << "the next line starts under the wrapped rows";

  struct Case {
    const char* name;
    Point from, to;
    const char* copied;
  };
  const Case cases[] = {
      {"from the first character into the next line", {first->box.minX() + 0.5, first->lines.front().midY()},
       {second.minX() + 0.5, second.midY()}, "alpha beta gamma delta epsilon\n"},
      {"backwards from the last line to the second's start", {third.maxX() + 20, third.midY()},
       {second.minX() + 0.5, second.midY()}, "second line\nthird"},
      {"within one wrapped row", {first->box.minX() + 0.5, first->lines.front().midY()},
       {first->lines.front().midX(), first->lines.front().midY()},
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    f.h.pasteboard().setString("before");
    f.h.pressAt(c.from);
    f.h.moveTo(Point{(c.from.x + c.to.x) / 2, (c.from.y + c.to.y) / 2});
    f.h.moveTo(c.to);
    f.h.release();
    f.ctrl("c");
    const std::string copied = f.h.pasteboard().string().value_or("");
    if (c.copied) {
      EXPECT_EQ(copied, c.copied);
    } else {
      EXPECT_FALSE(copied.empty());
      EXPECT_EQ(std::string(SelectableLinesFixture::kText).rfind(copied, 0), 0u) << copied;
      EXPECT_EQ(copied.find('\n'), std::string::npos) << copied;
    }
  }
}

TEST(SelectableLines, SelectAllCopiesEverythingAndNothingEdits) {
  SelectableLinesFixture f;
  f.h.tap(byId("well"));
  const Rect second = f.rowsOf("second line");
  const Point rowStart{second.minX() + 1, second.midY()};
  const Color before = f.h.pixel(rowStart.x, rowStart.y - second.height() / 2 + 1);
  f.ctrl("a");
  const Color selected = f.h.pixel(rowStart.x, rowStart.y - second.height() / 2 + 1);
  EXPECT_GT(selected.b - selected.r, before.b - before.r + 0.1) << "the selection shows on a later line too";
  f.h.pasteboard().setString("before");
  f.ctrl("x");
  f.ctrl("v");
  f.h.type("q");
  f.h.key(Key::backspace);
  f.h.key(Key::returnKey);
  f.ctrl("a");
  f.ctrl("c");
  EXPECT_EQ(f.h.pasteboard().string(), SelectableLinesFixture::kText);
  EXPECT_TRUE(f.h.exists(byText("third"))) << f.h.tree();
  EXPECT_EQ(f.passedOn, (std::vector<std::string>{"x", "v", "q", "", ""})) << "the keys that would edit go on";
}

TEST(ScrollView, WheelScrollsClampedAndScrollToBringsARowIntoView) {
  auto proxy = std::make_shared<ScrollProxy>();
  std::vector<View> rows;
  for (int i = 0; i < 20; ++i) rows.push_back(Text("row " + std::to_string(i)).frame(100, 20).id(i));
  Harness h(ScrollView(VStack(0, rows), Axis::vertical, proxy).frame(100, 100).id("scroll"), {100, 100});
  EXPECT_EQ(h.get(byId(3)).frame().minY(), 60);
  h.scroll(byId("scroll"), 0, 30);
  EXPECT_EQ(h.get(byId(3)).frame().minY(), 30);
  h.scroll(byId("scroll"), 0, 10000);
  EXPECT_EQ(proxy->offset(), 300);  // 400 of content in a 100-point view
  proxy->scrollTo(ViewId(10), UnitPoint::top());
  h.settle();
  EXPECT_EQ(h.get(byId(10)).frame().minY(), 0);
  proxy->scrollTo(ViewId(10), UnitPoint::bottom());
  h.settle();
  EXPECT_EQ(h.get(byId(10)).frame().maxY(), 100);
}

// The wheel over a strip scrolls it wherever the pointer rests inside it, in the gap
// between two items too, under a clear layer over the window (as the island's bubbles
// are) and over a ground that takes clicks; a click in that gap still reaches the ground.
TEST(ScrollView, WheelBetweenItemsScrollsTheStripUnderAClearLayer) {
  auto proxy = std::make_shared<ScrollProxy>();
  std::vector<int> tapped;
  std::vector<View> tiles;
  for (int i = 0; i < 10; ++i)
    tiles.push_back(View(Color::white()).frame(40, 40).onTapGesture([&tapped, i] { tapped.push_back(i); }).id(i));
  Harness h(ZStack({View(Color::black()).onTapGesture([&tapped] { tapped.push_back(-1); }),
                    ScrollView(HStack(10, tiles), Axis::horizontal, proxy).frame(200, 40),
                    View(Color::clear())}),
            {200, 40});
  struct Case {
    double x, dx;
    double offset;  // after the wheel
  };
  for (const Case c : {Case{20, 30, 30}, Case{65, 16, 46}, Case{50, -16, 30}, Case{199, 10000, 290}}) {
    SCOPED_TRACE(c.x);
    h.host().scroll({Point{c.x, 20}, c.dx, 0, 0});
    h.settle();
    EXPECT_EQ(proxy->offset(), c.offset);
  }
  // At 290, tile 6 spans 10…50 and tile 7 60…100: 55 is the gap between them.
  h.tapAt({55, 20});
  h.tapAt({70, 20});
  EXPECT_EQ(tapped, (std::vector<int>{-1, 7}));
}

// Under a clear layer a list scrolls before the wheel handler that layer shares with it
// further up (the notch's root turns the volume with it); beside the list, and once the
// list is at its end, the handler has the wheel, told whether a list that holds more than
// it shows lies under the pointer (so the volume leaves a list at its end alone).
TEST(ScrollView, AListUnderAClearLayerScrollsBeforeAWheelHandlerAboveBoth) {
  auto proxy = std::make_shared<ScrollProxy>();
  std::vector<View> rows;
  for (int i = 0; i < 10; ++i) rows.push_back(View(Color::white()).frame(100, 20).id(i));
  std::vector<View> few{View(Color::white()).frame(40, 20)};
  std::vector<ScrollEvent> handled;
  Harness h(ZStack(Alignment::topLeading(),
                   {View(Color::black()), ScrollView(VStack(0, rows), Axis::vertical, proxy).frame(100, 40),
                    ScrollView(VStack(0, few)).frame(40, 40).offset(150, 50), View(Color::clear())})
                .frame(200, 100, Alignment::topLeading())
                .onScrollWheel([&handled](const ScrollEvent& e) {
                  handled.push_back(e);
                  return true;
                }),
            {200, 100});
  struct Case {
    double x, y, dy;
    double offset;   // of the list after the wheel
    bool toHandler;  // the wheel handler had it
    bool overList;   // ... with a list that can scroll under the pointer
  };
  for (const Case c : {Case{50, 20, 30, 30, false, false}, Case{150, 20, 30, 30, true, false}, Case{50, 20, 1000, 160, false, false},
                       Case{50, 20, 10, 160, true, true}, Case{160, 60, 10, 160, true, false}}) {
    SCOPED_TRACE(testing::Message() << c.x << " " << c.dy);
    handled.clear();
    h.host().scroll({Point{c.x, c.y}, 0, c.dy, 0});
    h.settle();
    EXPECT_EQ(proxy->offset(), c.offset);
    ASSERT_EQ(!handled.empty(), c.toHandler);
    if (c.toHandler) {
      EXPECT_EQ(handled[0].overScrollableList, c.overList);
    }
  }
}

TEST(ScrollView, RowsScrolledOutOfViewTakeNoClicks) {
  std::vector<int> tapped;
  std::vector<View> rows;
  for (int i = 0; i < 10; ++i)
    rows.push_back(View(Color::white()).frame(100, 20).onTapGesture([&tapped, i] { tapped.push_back(i); }).id(i));
  Harness h(VStack(0, {ScrollView(VStack(0, rows)).frame(100, 40).id("scroll"),
                       View(Color::black()).frame(100, 40).onTapGesture([&tapped] { tapped.push_back(-1); })}),
            {100, 80});
  // Row 2 lies under the view below the scroll view: the click goes there.
  EXPECT_EQ(h.get(byId(2)).frame().minY(), 40);
  h.tapAt({50, 45});
  h.tapAt({50, 25});
  EXPECT_EQ(tapped, (std::vector<int>{-1, 1}));
}

// The owner replacing the whole text (a note chosen, a file reloaded) starts a fresh
// history: an undo must not put the text of before the change back.
// A fading ink blends its run from the text's colour toward its own as its phase moves:
// at 0 the text keeps its colour, midway through the ink's animation it is between the
// two, at 1 it is the ink's; without an animation a new phase shows at once.
TEST(TextEditor, AFadingInkMovesWithItsPhase) {
  struct Case {
    const char* what;
    std::optional<Animation> animation;
    double midwayLeast, midwayMost;  // green of the run half a second into the change
  };
  const Case cases[] = {
      {"animated", Animation::linear(1), 0.35, 0.65},
      {"at once", std::nullopt, 0, 0.1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto text = std::make_shared<halvo::platform::Published<std::string>>(std::string("o WWWW"));
    struct Owned {
      std::shared_ptr<halvo::platform::Published<std::string>> text;
      std::optional<Animation> animation;
      View body(Ctx&) const {
        auto t = text;
        Binding<std::string> b([t] { return t->get(); }, [t](std::string v) { t->set(std::move(v)); });
        TextFieldOptions options;
        // The first letter stands for the phase: "o" none of the ink, "x" all of it.
        options.decor = [animation = animation](const std::string& v) {
          EditorDecor d;
          d.pieces.push_back({0, 2, 20, [] { return View(EmptyView()); }, "mark"});
          d.inks.push_back({2, v.size(), Color::white(), Color{1, 0, 0, 1}, v[0] == 'x' ? 1.0 : 0.0, animation});
          return d;
        };
        return TextEditor(b, nullptr, options).font(Font::system(28, Font::bold)).foregroundColor(Color::white()).frame(260, 60);
      }
    };
    Harness h(View(Owned{text, c.animation}).background(Shape::rect().fill(Color::black())), {280, 80});
    const Rect run = h.get(byTextContaining("WWWW")).frame();
    // The greenest point of the run: white text shows full green, red none.
    auto green = [&] {
      double most = 0;
      for (double x = run.minX(); x < run.maxX(); x += 0.5)
        for (double y = run.minY(); y < run.maxY(); y += 0.5) most = std::max(most, h.pixel(x, y).g);
      return most;
    };
    EXPECT_GT(green(), 0.9) << "at phase 0 the run keeps the text's white";
    text->set("x WWWW");
    h.settle();
    h.advance(0.5);
    const double midway = green();
    EXPECT_GE(midway, c.midwayLeast);
    EXPECT_LE(midway, c.midwayMost);
    h.advance(1);
    EXPECT_LT(green(), 0.1) << "at phase 1 the run is the ink's red";
  }
}

TEST(TextEditor, AnOwnersReplaceClearsTheUndoSteps) {
  auto text = std::make_shared<halvo::platform::Published<std::string>>(std::string());
  struct Owned {
    std::shared_ptr<halvo::platform::Published<std::string>> text;
    View body(Ctx& ctx) const {
      auto focus = ctx.state("focus", true);
      auto t = text;
      Binding<std::string> b([t] { return t->get(); }, [t](std::string v) { t->set(std::move(v)); });
      return VStack({TextEditor(b).focused(focus.binding()).frame(200, 80), Text("text: " + t->get())});
    }
  };
  Harness h(Owned{text}, {300, 150});
  auto undo = [&] {
    h.host().key(KeyEvent{Key::character, "z", Modifier::control});
    h.settle();
  };
  h.type("first");
  text->set("second, from the owner");
  h.settle();
  undo();
  EXPECT_EQ(text->peek(), "second, from the owner") << "nothing of before the replace comes back";
  // Edits after the replace undo as before (the caret kept its place, cut to the new text).
  h.type("!");
  EXPECT_EQ(text->peek(), "secon!d, from the owner");
  undo();
  EXPECT_EQ(text->peek(), "second, from the owner");
}

TEST(TextEditor, KeyHookRunsFirstAndReturnBreaksLines) {
  std::vector<std::string> sent;
  struct Composer {
    std::vector<std::string>* sent;
    std::shared_ptr<halvo::platform::Published<std::string>> external;
    View body(Ctx& ctx) const {
      auto draft = ctx.state("draft", std::string());
      auto focus = ctx.state("focus", true);
      auto s = sent;
      auto hook = [s, draft](const KeyEvent& e, EditorAccess& ed) {
        if (e.key != Key::returnKey) return false;
        if (e.has(Modifier::control)) {  // send
          s->push_back(ed.text());
          draft.set("");
          return true;
        }
        // Continue a list item with its prefix.
        if (ed.currentLine().rfind("- ", 0) == 0) {
          ed.insert("\n- ");
          return true;
        }
        return false;
      };
      return VStack({TextEditor(draft.binding(), hook).focused(focus.binding()).frame(200, 80),
                     Text("draft: " + draft.get())});
    }
  };
  Harness h(Composer{&sent, nullptr}, {300, 150});
  h.type("- milk");
  h.key(Key::returnKey);
  h.type("eggs");
  EXPECT_TRUE(h.exists(byText("draft: - milk\n- eggs")));
  h.key(Key::left);
  h.key(Key::left);
  h.key(Key::returnKey);  // not in a list line's prefix position, but the line starts with "- "
  EXPECT_TRUE(h.exists(byText("draft: - milk\n- eg\n- gs")));
  h.key(Key::returnKey, Modifier::control);
  EXPECT_EQ(sent, (std::vector<std::string>{"- milk\n- eg\n- gs"}));
  EXPECT_TRUE(h.exists(byText("draft: ")));
  h.type("a");
  h.key(Key::returnKey);  // a plain line: the default inserts a line break
  h.type("b");
  EXPECT_TRUE(h.exists(byText("draft: a\nb")));
}

// An editor narrower than its lines: the caret stands where the wrapped layout puts the
// next character, on the wrapped line that holds it, not at the logical line's unwrapped
// width off to the right.
// Text from other systems ends its lines with CR, CR LF or U+2029: each starts a drawn line
// (CR LF one, not two), and a drag along that line selects it.
TEST(SelectableLines, EveryKindOfLineBreakStartsALineADragFinds) {
  const double lineH = TextMeasure::lineHeight(Font{});
  for (const std::string brk : {"\n", "\r", "\r\n", "\u2029"}) {
    SCOPED_TRACE(::testing::PrintToString(brk));
    Harness h(VStack(HAlign::leading, 0,
                     {TextEditor(Binding<std::string>::constant("one" + brk + "two" + brk + "three"), nullptr,
                                 SelectableLinesFixture::readOnly())
                          .frame(160, 120),
                      Spacer()}),
              {200, 160});
    h.settle();
    const auto one = h.drawn("one"), two = h.drawn("two");
    ASSERT_TRUE(one && two) << "the break did not start a line\n" << h.tree();
    EXPECT_NEAR(two->ink().minX(), one->ink().minX(), 0.5);
    EXPECT_GT(two->box.minY(), one->box.minY() + lineH / 2);
    EXPECT_LT(two->box.minY(), one->box.minY() + 1.5 * lineH) << "an empty line stands between them";
    const Point from{two->box.minX() + 0.5, two->box.midY()}, to{two->box.maxX() + 20, two->box.midY()};
    h.pressAt(from);
    h.moveTo(Point{(from.x + to.x) / 2, from.y});
    h.moveTo(to);
    h.release();
    h.host().key(KeyEvent{Key::character, "c", Modifier::control});
    h.settle();
    EXPECT_EQ(h.pasteboard().string().value_or(""), "two");
  }
}

TEST(TextEditor, TheCaretFollowsTheWrappedLines) {
  struct Editor {
    std::string text;
    View body(Ctx& ctx) const {
      auto value = ctx.state("value", text);
      auto focus = ctx.state("focus", true);
      return VStack(HAlign::leading, 0,
                    {TextEditor(value.binding()).focused(focus.binding()).frame(120, 120).id("editor"), Spacer()})
          .foregroundColor(Color::white())
          .padding(EdgeInsets{10, 10, 10, 10})
          .background(Color::black());
    }
  };
  const double lineH = TextMeasure::lineHeight(Font{});
  struct Case {
    const char* what;
    std::string text;
    int wrappedLinesAbove;  // at the least
  };
  const Case cases[] = {
      {"one line that wraps", "one two three four five six seven eight nine ten", 2},
      {"a short line below a wrapped one", "one two three four five six seven eight\nend", 2},
      {"a short line", "short", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Harness h(View(Editor{c.text}), {200, 160});
    h.settle();
    h.key(Key::end, Modifier::control);
    h.type("X");
    const Rect editor = h.get(byId("editor")).frame();
    const Rect caret = h.get(byId(editorCaretId())).frame();
    EXPECT_LE(caret.maxX(), editor.maxX() + 0.5) << "the caret went past the editor's right edge";
    EXPECT_GE(caret.minY(), editor.minY() + c.wrappedLinesAbove * lineH - 0.5);
    EXPECT_LT(caret.minY(), editor.maxY());
    // Typing lands just left of the caret: the glyph's ink is there.
    bool inked = false;
    for (double x = caret.minX() - 8; x < caret.minX() - 1; x += 1)
      inked = inked || h.pixel(x, caret.midY()).r > 0.4;
    EXPECT_TRUE(inked) << "no typed glyph just before the caret";
    if (c.wrappedLinesAbove == 2) {
      const auto folder = halvo::platform::testing::artifactFolder("ui");
      std::string name = "editor-caret-wrapped-";
      name += std::to_string(&c - cases);
      name += ".png";
      EXPECT_TRUE(h.writePNG((folder / name).string()));
    }
  }
}
