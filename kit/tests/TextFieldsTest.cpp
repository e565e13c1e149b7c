/*
 * Drives the name and search fields through a UI harness: taps, typed text and keys go in, and
 * bound strings, view frames and pixels are read back. The strings live in shared published
 * objects outside the view, so a test can look at them after typing and can build several
 * harnesses over the same ones. Input is followed by settle() before its effect is checked. The
 * PNG files written on the way are artifacts for the eye; no expectation here compares them.
 */
#include "kit/controls/TextFields.hpp"

#include <gtest/gtest.h>

#include "kit/tests/KitArtifacts.hpp"
#include "platform/Observation.hpp"
#include "ui/Harness.hpp"
#include "ui/Views.hpp"

namespace halvo {
namespace {

using namespace ui;

// Both closures hold the shared pointer by value, so the published string lives at least as long
// as they do, and the raw pointer given as third argument stays valid with them.
Binding<std::string> bind(const std::shared_ptr<platform::Published<std::string>>& p) {
  return Binding<std::string>([p] { return p->get(); }, [p](std::string v) { p->set(std::move(v)); }, p.get());
}

// The plate under both fields has a known flat colour, which gives the pixel checks something to
// compare with. Its size equals the harness size the tests pass, 300 by 130, so view and window
// coordinates agree.
struct Fields {
  std::shared_ptr<platform::Published<std::string>> name, query;
  std::optional<PaletteColor> ring;
  std::vector<std::string> keys;
  std::function<void()> submit;
  View body(Ctx&) const {
    return VStack(HAlign::leading, 12,
                  {View(HalvoTextField{"Name", bind(name), ring, submit}),
                   View(HalvoSearchField{"Search", bind(query), keys})})
        .padding(14)
        .frame(300, 130, Alignment::topLeading())
        .background(View(Palette::surfaceRaised));
  }
};

// Compares red, green and blue but not alpha. The default tolerance of 0.03 is between 7 and 8
// steps of 255.
bool textFieldsNear(Color a, Color b, double tol = 0.03) {
  return std::abs(a.r - b.r) < tol && std::abs(a.g - b.g) < tol && std::abs(a.b - b.b) < tol;
}

TEST(HalvoTextField, PlaceholderShowsWhileEmptyAndReturnSubmitsOnce) {
  auto name = std::make_shared<platform::Published<std::string>>("");
  auto query = std::make_shared<platform::Published<std::string>>("");
  int submits = 0;
  ui::test::Harness h(Fields{name, query, std::nullopt, {}, [&] { ++submits; }}, {300, 130});
  h.settle();
  h.writePNG(kittest::artifact("textfield-empty.png"));
  ASSERT_TRUE(h.exists(ui::test::byText("Name")));
  const auto field = h.get(ui::test::byLabel("Name"));
  EXPECT_NEAR(field.frame().height(), HalvoTextField::height, 0.01);
  // 300 wide less 14 of padding on both sides leaves 272.
  EXPECT_NEAR(field.frame().width(), 272, 0.01);  // what the parent gives
  EXPECT_NEAR(h.get(ui::test::byLabel("Search")).frame().height(), HalvoSearchField::height, 0.01);
  // The placeholder takes no clicks: a click on it focuses the field beneath.
  h.tap(ui::test::byText("Name"));
  h.type("A");
  h.settle();
  EXPECT_EQ(name->peek(), "A");
  EXPECT_FALSE(h.exists(ui::test::byText("Name")));
  h.type("da");
  h.key(Key::returnKey);
  h.settle();
  EXPECT_EQ(submits, 1);
  h.writePNG(kittest::artifact("textfield-typed.png"));
  // "A" and "da" made three characters, so three backspaces empty the string and must bring the
  // placeholder back.
  for (int i = 0; i < 3; ++i) h.key(Key::backspace);
  h.settle();
  EXPECT_EQ(name->peek(), "");
  EXPECT_TRUE(h.exists(ui::test::byText("Name")));
  // The search field has no submit of its own.
  h.tap(ui::test::byText("Search"));
  h.type("q");
  h.key(Key::returnKey);
  h.settle();
  EXPECT_EQ(query->peek(), "q");
  // Still 1 from the name field: `Fields` hands its submit closure to that field alone, so Return
  // in the search field must not reach it.
  EXPECT_EQ(submits, 1);
}

TEST(HalvoTextField, TheRingLiesInsideThePlateAndOnlyWhenAsked) {
  auto name = std::make_shared<platform::Published<std::string>>("Ada");
  auto query = std::make_shared<platform::Published<std::string>>("");
  const PaletteColor red{1, 0.27, 0.23, 1};
  struct Case {
    std::optional<PaletteColor> ring;
    const char* file;
  } cases[] = {{std::nullopt, "textfield-plain.png"}, {red, "textfield-ring.png"}};
  // The ring is a plain value in the view, so both cases build a harness of their own. The name is
  // "Ada" here, yet the field is still found by its label "Name", which does not depend on the
  // placeholder being shown.
  for (const auto& c : cases) {
    ui::test::Harness h(Fields{name, query, c.ring, {"⌘", "F"}, nullptr}, {300, 130});
    h.settle();
    h.writePNG(kittest::artifact(c.file));
    const Rect f = h.get(ui::test::byLabel("Name")).frame();
    // Left edge, half way down: inside the plate by 0.75 pt is the ring's middle.
    const Color edge = h.pixel(f.minX() + 0.75, f.midY());
    // 1.5 pt left of the field lies in the 14 pt padding and must keep the plate's colour in both
    // cases; a ring drawn around the field instead of within it would tint this pixel.
    const Color outside = h.pixel(f.minX() - 1.5, f.midY());
    EXPECT_TRUE(textFieldsNear(outside, Palette::surfaceRaised)) << c.file;
    // The ring's red channel is 1 and the field without it is dark, so the bounds 0.7 and 0.3
    // leave room for blending at the edge.
    if (c.ring)
      EXPECT_GT(edge.r, 0.7) << c.file;
    else
      EXPECT_LT(edge.r, 0.3) << c.file;
    // The key caps follow the search text.
    EXPECT_TRUE(h.exists(ui::test::byText("F")));
  }
}

TEST(HalvoSearchField, WithoutKeysOnlyTheGlyphAndTheText) {
  auto name = std::make_shared<platform::Published<std::string>>("");
  auto query = std::make_shared<platform::Published<std::string>>("");
  ui::test::Harness h(Fields{name, query, std::nullopt, {}, nullptr}, {300, 130});
  h.settle();
  // An empty key list must leave the key cap view out altogether, not merely draw it with nothing
  // in it.
  EXPECT_FALSE(h.exists(ui::test::byTypeName("KeyCaps")));
  ui::test::Harness k(Fields{name, query, std::nullopt, {"⌘", "K"}, nullptr}, {300, 130});
  k.settle();
  k.writePNG(kittest::artifact("searchfield-keys.png"));
  EXPECT_TRUE(k.exists(ui::test::byTypeName("KeyCaps")));
}

}  // namespace
}  // namespace halvo

namespace halvo {
namespace {

// The field gets 150 pt, far less than the text needs, and stands beside another view that must
// not be pushed or covered.
TEST(HalvoTextField, ALongTextStaysInsideItsWidth) {
  auto text = std::make_shared<platform::Published<std::string>>("halvo://auth?code=aVeryLongPastedCode_1234567890");
  struct Row {
    std::shared_ptr<platform::Published<std::string>> text;
    ui::View body(ui::Ctx&) const {
      return ui::VStack(ui::HAlign::leading, 6,
                        {ui::HStack(ui::VAlign::center, 6,
                                    {ui::View(HalvoTextField{"Code", bind(text), std::nullopt, nullptr}).frame(150, std::nullopt),
                                     ui::Text("Sign in")})})
          .padding(20)
          .frame(300, 90, ui::Alignment::topLeading())
          .background(ui::View(Palette::surfaceRaised));
    }
  };
  ui::test::Harness h(Row{text}, {300, 90});
  h.settle();
  h.tap(ui::test::byLabel("Code"));
  // End moves the caret past the part that fits, the state in which text could spill out on the
  // left.
  h.key(ui::Key::end);
  h.settle();
  h.writePNG(kittest::artifact("textfield-long.png"));
  const ui::Rect f = h.get(ui::test::byLabel("Code")).frame();
  EXPECT_NEAR(f.minX(), 20, 0.01);
  EXPECT_NEAR(f.width(), 150, 0.01);
  // x = 18 is 2 pt left of the field, which starts at the padding of 20. Text drawn outside the
  // field would change this pixel from the plate's colour.
  EXPECT_TRUE(textFieldsNear(h.pixel(18, f.midY()), Palette::surfaceRaised));
}

}  // namespace
}  // namespace halvo
