#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include <cairo.h>

#include "platform/Observation.hpp"
#include "ui/CanvasLayers.hpp"
#include "ui/Controls.hpp"
#include "ui/Harness.hpp"
#include "ui/Shape.hpp"
#include "ui/Views.hpp"

using namespace halvo::ui;
using namespace halvo::ui::test;

namespace {

void expectColor(Harness& h, double x, double y, Color want, double tol = 0.02) {
  Color c = h.pixel(x, y);
  EXPECT_NEAR(c.r, want.r, tol) << "at " << x << "," << y;
  EXPECT_NEAR(c.g, want.g, tol) << "at " << x << "," << y;
  EXPECT_NEAR(c.b, want.b, tol) << "at " << x << "," << y;
  EXPECT_NEAR(c.a, want.a, tol) << "at " << x << "," << y;
}

const Color red = Color::rgb255(255, 69, 58);
const Color green = Color::rgb255(48, 209, 88);

// A small sample screen with most of what the screens draw.
View gallery() {
  auto card = [](View content) {
    return content.padding(12).background(Shape::roundedRect(14).fill(Color::rgb255(28, 28, 30)));
  };
  return VStack(HAlign::leading, 12,
                {HStack(10, {Shape::roundedRect(8).fill(red).frame(60, 40).id("rounded"),
                             Shape::capsule().fill(green).frame(80, 30).id("capsule"),
                             Shape::circle().strokeBorder(Color::white(), 4).frame(40, 40).id("ring"),
                             Shape::rect()
                                 .fill(LinearGradient{Gradient::of({Color::black(), Color::white()}), UnitPoint::leading(), UnitPoint::trailing()})
                                 .frame(100, 20)
                                 .id("gradient"),
                             Shape::circle()
                                 .fill(AngularGradient{Gradient::of({red, green, red})})
                                 .frame(40, 40)
                                 .id("conic")}),
                 card(VStack(HAlign::leading, 4,
                             {Text("Codes").font(Font::system(14, Font::semibold)),
                              Text("On this Mac only").font(Font::system(12)).foregroundColor(Color::white(0.62))})),
                 HStack(10, {ZStack({View(Color::white()).frame(40, 40), View(Color::white()).frame(20, 20)}).opacity(0.5).id("perLeaf"),
                             ZStack({View(Color::white()).frame(40, 40), View(Color::white()).frame(20, 20)})
                                 .compositingGroup()
                                 .opacity(0.5)
                                 .id("group"),
                             ZStack({View(Color::rgb255(128, 0, 0)).frame(40, 40),
                                     View(Color::rgb255(0, 128, 0)).frame(40, 40).blendMode(BlendMode::plusLighter)})
                                 .id("add"),
                             View(Color::white()).frame(40, 40).clipShape(Shape::circle()).id("clip"),
                             View(Color::white())
                                 .frame(40, 40)
                                 .mask(Shape::rect().fill(LinearGradient{Gradient::of({Color::black(), Color::clear()})}))
                                 .id("mask"),
                             View(Color::white()).frame(20, 20).shadow(Color::black(), 4, 0, 6).padding(10).id("shadow"),
                             View(Color::white()).frame(20, 20).blur(4).padding(10).id("blur")})})
      .padding(16)
      .frame(FrameSpec().maxWidth(infinity).maxHeight(infinity).alignment(Alignment::topLeading()))
      .background(Color::black());
}

}  // namespace

TEST(Paint, GalleryRendersToPngWithColoursAtKnownPoints) {
  Harness h(gallery(), {520, 260});
  auto at = [&](const char* id) { return h.get(byId(id)).frame(); };

  Rect r = at("rounded");
  expectColor(h, r.midX(), r.midY(), red);
  expectColor(h, r.minX() + 0.5, r.minY() + 0.5, Color::black());  // the corner is cut
  Rect c = at("capsule");
  expectColor(h, c.minX() + 15, c.midY(), green);
  Rect ring = at("ring");
  expectColor(h, ring.minX() + 2, ring.midY(), Color::white());
  expectColor(h, ring.midX(), ring.midY(), Color::black());
  Rect g = at("gradient");
  EXPECT_NEAR(h.pixel(g.midX(), g.midY()).r, 0.5, 0.03);
  EXPECT_LT(h.pixel(g.minX() + 2, g.midY()).r, 0.05);
  Rect conic = at("conic");
  EXPECT_GT(h.pixel(conic.midX(), conic.maxY() - 3).g, 0.5);  // half way round: green
  EXPECT_GT(h.pixel(conic.maxX() - 3, conic.midY() - 1).r, 0.9);

  // Opacity applies per leaf unless the content is composited as a group.
  Rect pl = at("perLeaf"), gr = at("group");
  EXPECT_NEAR(h.pixel(pl.midX(), pl.midY()).r, 0.75, 0.02);
  EXPECT_NEAR(h.pixel(pl.minX() + 2, pl.minY() + 2).r, 0.5, 0.02);
  EXPECT_NEAR(h.pixel(gr.midX(), gr.midY()).r, 0.5, 0.02);
  Rect add = at("add");
  Color sum = h.pixel(add.midX(), add.midY());
  EXPECT_NEAR(sum.r, 128 / 255.0, 0.02);
  EXPECT_NEAR(sum.g, 128 / 255.0, 0.02);
  Rect clip = at("clip");
  expectColor(h, clip.minX() + 1, clip.minY() + 1, Color::black());
  expectColor(h, clip.midX(), clip.midY(), Color::white());
  Rect mask = at("mask");
  EXPECT_GT(h.pixel(mask.midX(), mask.minY() + 2).r, 0.9);
  EXPECT_LT(h.pixel(mask.midX(), mask.maxY() - 2).r, 0.1);
  Rect sh = at("shadow");
  EXPECT_LT(h.pixel(sh.midX(), sh.maxY() - 5).r, 0.3);     // below the box: shadow
  EXPECT_GT(h.pixel(sh.midX(), sh.maxY() - 5).a, 0.99);
  Rect bl = at("blur");
  double edge = h.pixel(bl.minX() + 10, bl.midY()).r;
  EXPECT_GT(edge, 0.2);  // the edge of the box is soft
  EXPECT_LT(edge, 0.8);

  const char* dir = std::getenv("HALVO_ARTIFACT_DIR");
  // Without a chosen folder, a name of this process's own, so runs side by side don't race.
  std::filesystem::path out = dir ? std::filesystem::path(dir) / "ui-gallery.png"
                                  : std::filesystem::path(::testing::TempDir()) /
                                        ("ui-gallery-" + std::to_string(::getpid()) + ".png");
  ASSERT_TRUE(h.writePNG(out.string()));
  std::printf("gallery written to %s\n", out.c_str());
  EXPECT_GT(std::filesystem::file_size(out), 1000u);
  auto back = ImageBitmap::loadPNG(out.string());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->width, 520);
}

TEST(Paint, BrightnessLiftsEachColourAndKeepsItsAlpha) {
  struct Case {
    Color fill;
    double lift;
    Color over;  // what the lifted fill shows over the black ground
  } cases[] = {
      {Color::black(), 0.08, {0.08, 0.08, 0.08, 1}},
      {{0.5, 0.2, 0.0, 1}, 0.25, {0.75, 0.45, 0.25, 1}},
      {{1, 1, 1, 0.92}, 0.08, {0.92, 0.92, 0.92, 1}},  // white stays white, still 92 %
      {{0.2, 0.2, 0.2, 0.5}, 0.5, {0.35, 0.35, 0.35, 1}},
      {{0.9, 0.3, 0.3, 1}, 0.3, {1, 0.6, 0.6, 1}},  // capped at full
  };
  for (const auto& c : cases) {
    Harness h(ZStack({View(Color::black()), View(c.fill).brightness(c.lift).frame(20, 20)}), {40, 40});
    h.settle();
    expectColor(h, 20, 20, c.over);
    expectColor(h, 4, 4, Color::black());  // nothing lifted beside it
  }
}

TEST(Paint, PathsFromSvgDataAndTrim) {
  Path p = Path::parseSvg("M10 10 H 50 V 50 h -40 z");
  EXPECT_EQ(p.bounds(), Rect(10, 10, 40, 40));
  EXPECT_TRUE(p.contains({30, 30}));
  EXPECT_FALSE(p.contains({5, 30}));
  Path arc = Path::parseSvg("M0 0 A 10 10 0 0 1 20 0");
  EXPECT_NEAR(arc.bounds().height(), 10, 0.2);
  // Half of a square's outline ends at the opposite corner.
  Path half = p.trimmed(0, 0.5);
  EXPECT_EQ(half.bounds(), Rect(10, 10, 40, 40));
  Path quarter = p.trimmed(0, 0.25);
  EXPECT_NEAR(quarter.bounds().height(), 0, 1e-9);
  EXPECT_NEAR(quarter.bounds().width(), 40, 1e-9);
  // A trimmed stroke draws only its part.
  Harness h(Shape::circle().trim(0, 0.5).stroke(Color::white(), 4).frame(40, 40), {40, 40});
  EXPECT_GT(h.pixel(20, 38).a, 0.9);  // lower half (angles grow clockwise from 3 o'clock)
  EXPECT_LT(h.pixel(20, 2).a, 0.1);
}

// A cut circle is drawn as an arc; it must cover what cutting its flattened outline covers:
// the same start at three o'clock, the same turn, the same round ends, any run of it. Cairo
// flattens the arc more coarsely than the outline's 64 lines, so edges may differ by a hair.
// The runs of a row inside a path agree with contains: two shapes side by side give two
// runs, a rounded corner narrows its row, a row outside gives none.
TEST(Paint, ARowOfAPathIsTheRunsInsideIt) {
  Path p;
  p.addRect({0, 0, 40, 20});
  p.addRoundedRect({60, 0, 40, 20}, 8, false);
  const auto middle = p.spans(10);
  ASSERT_EQ(middle.size(), 2u);
  EXPECT_NEAR(middle[0].first, 0, 1e-9);
  EXPECT_NEAR(middle[0].second, 40, 1e-9);
  EXPECT_NEAR(middle[1].first, 60, 1e-9);
  EXPECT_NEAR(middle[1].second, 100, 1e-9);
  const auto corner = p.spans(1);
  ASSERT_EQ(corner.size(), 2u);
  EXPECT_GT(corner[1].first, 62) << "the rounded corner does not narrow its row";
  for (double x = 55; x < 105; x += 0.5) {
    const bool inRun = x >= corner[1].first && x < corner[1].second;
    if (std::abs(x - corner[1].first) > 0.01 && std::abs(x - corner[1].second) > 0.01) {
      EXPECT_EQ(inRun, p.contains({x, 1})) << x;
    }
  }
  EXPECT_TRUE(p.spans(25).empty());
}

TEST(Paint, ACutCircleStrokesLikeItsCutOutline) {
  struct Case {
    double from, to;
  } cases[] = {{0, 0.3}, {0.25, 0.9}, {0.6, 1}, {0, 0.999}, {0.1, 0.1001}, {0.4, 0.4}};
  const auto outline = Shape::custom([](Rect r) {
    Path p;
    p.addEllipse(r);
    return p;
  });
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " to " << c.to);
    const StrokeStyle round{3, LineCap::round, LineJoin::miter, 10, {}, 0};
    Harness arc(Shape::circle().inset(3).trim(c.from, c.to).stroke(Color::white(), round).frame(30, 30), {30, 30});
    Harness cut(outline.inset(3).trim(c.from, c.to).stroke(Color::white(), round).frame(30, 30), {30, 30});
    int differing = 0;
    double covered = 0;
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 30; ++x) {
        differing += std::abs(arc.pixel(x, y).a - cut.pixel(x, y).a) > 24.0 / 255 ? 1 : 0;
        covered += arc.pixel(x, y).a;
      }
    EXPECT_EQ(differing, 0);
    if (c.to > c.from + 0.01) {
      EXPECT_GT(covered, 10);
    }
    if (c.to <= c.from) {
      EXPECT_EQ(covered, 0);
    }
  }
}

namespace {
const LayoutValueKey<double> shareKey{"share", 1};
// Splits the width between its subviews by their share.
struct ShareRow {
  Size sizeThatFits(ProposedSize p, const LayoutSubviews& s) const {
    double h = 0;
    for (auto& v : s) h = std::max(h, v.sizeThatFits({0.0, p.height}).height);
    return {p.width.value_or(100), h};
  }
  void placeSubviews(Rect b, ProposedSize, const LayoutSubviews& s) const {
    double total = 0;
    for (auto& v : s) total += v[shareKey];
    double x = b.minX();
    for (auto& v : s) {
      double w = b.width() * v[shareKey] / total;
      v.place({x, b.minY()}, UnitPoint::topLeading(), {w, b.height()});
      x += w;
    }
  }
};
}  // namespace

TEST(Paint, ImagesCanvasesAndLayoutValues) {
  auto bitmap = std::make_shared<ImageBitmap>();
  bitmap->width = bitmap->height = 2;
  bitmap->pixels.assign(4, 0xffff0000u);  // opaque red, premultiplied ARGB
  Harness h(VStack(0, {Image(bitmap, true, ContentMode::fit).frame(20, 20).id("img"),
                       Canvas([](GraphicsContext& g, Size s) {
                         Path p;
                         p.addRect({0, 0, s.width / 2, s.height});
                         g.fill(p, Color::rgb255(0, 0, 255));
                       }).frame(40, 10).id("canvas"),
                       Layout(ShareRow{}, {View(Color::white()).frame(FrameSpec().maxWidth(infinity)).frame(std::nullopt, 10).id("one"),
                                           View(Color::white()).frame(FrameSpec().maxWidth(infinity)).frame(std::nullopt, 10).layoutValue(shareKey, 3.0).id("three")})
                           .frame(100, 10)}),
            {100, 40});
  Rect img = h.get(byId("img")).frame();
  EXPECT_NEAR(h.pixel(img.midX(), img.midY()).r, 1, 0.01);
  Rect cv = h.get(byId("canvas")).frame();
  EXPECT_NEAR(h.pixel(cv.minX() + 5, cv.midY()).b, 1, 0.01);
  EXPECT_EQ(h.pixel(cv.maxX() - 5, cv.midY()).a, 0);
  EXPECT_NEAR(h.get(byId("one")).frame().width(), 25, 1e-9);
  EXPECT_NEAR(h.get(byId("three")).frame().width(), 75, 1e-9);
}

namespace {

Gradient edgeFade() { return Gradient{{{Color::clear(), 0}, {Color::black(), 0.1}, {Color::black(), 0.85}, {Color::clear(), 1}}}; }

// A scrolled list of coloured rows with labels, faded at its ends; `plainMask` wraps the
// fade so it is masked through two scratch groups, the long way.
View fadedList(bool plainMask, bool blendInside, double nudge) {
  std::vector<View> rows;
  for (int i = 0; i < 12; ++i) {
    View row = ZStack(Alignment::leading(), {View(i % 2 ? Color::rgb255(200, 40, 40) : Color::rgb255(40, 90, 220)).frame(120, 18),
                                             Text("row " + std::to_string(i)).font(Font::system(11)).foregroundColor(Color::white())});
    // Added to the clear pixels of the list, not to what lies under it.
    if (blendInside && i == 3)
      row = ZStack(Alignment::leading(), {View(Color::clear()).frame(120, 18),
                                          View(Color::rgb255(0, 160, 0)).frame(60, 18).blendMode(BlendMode::plusLighter)});
    rows.push_back(row.id(i));
  }
  View fade = Shape::rect().fill(LinearGradient{edgeFade(), UnitPoint::top(), UnitPoint::bottom()});
  if (plainMask) fade = ZStack({fade});
  return ZStack(Alignment::topLeading(),
                {View(Color::rgb255(90, 90, 20)),
                 ScrollView(VStack(HAlign::leading, 2, std::move(rows)), Axis::vertical)
                     .frame(120, 100)
                     .mask(fade)
                     .padding(EdgeInsets{10 + nudge, 10 + nudge, 0, 0})
                     .id("list")});
}

}  // namespace

// A fade painted straight where it is opaque, and through the mask only in its bands, looks
// as the whole list masked at once: with a blend inside, and off whole pixels too.
TEST(Paint, AFadedListLooksTheSameWhereverItIsMaskedFrom) {
  struct Case {
    const char* name;
    bool blendInside;
    double nudge;
  } cases[] = {{"rows and labels", false, 0}, {"a row that blends", true, 0}, {"off whole pixels", false, 0.4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness banded(fadedList(false, c.blendInside, c.nudge), {140, 120});
    Harness whole(fadedList(true, c.blendInside, c.nudge), {140, 120});
    banded.scroll(byId("list"), 0, 7);
    whole.scroll(byId("list"), 0, 7);
    int differing = 0, faded = 0;
    for (int y = 0; y < 120; ++y)
      for (int x = 0; x < 140; ++x) {
        const Color a = banded.pixel(x, y), b = whole.pixel(x, y);
        const double d = std::max({std::abs(a.r * a.a - b.r * b.a), std::abs(a.g * a.a - b.g * b.a), std::abs(a.b * a.a - b.b * b.a),
                                   std::abs(a.a - b.a)});
        differing += d > 2.5 / 255 ? 1 : 0;
        faded += (y >= 10 && y < 20) && a.a > 0 ? 1 : 0;
      }
    EXPECT_EQ(differing, 0);
    EXPECT_GT(faded, 0) << "the top band shows, faded";
  }
}

// A group at full opacity paints straight, unless something in it blends with what is
// beneath: added to clear pixels in its group, green stays green over red.
TEST(Paint, AnOpaqueGroupKeepsItsBlendsToItself) {
  Harness h(ZStack({View(Color::rgb255(255, 0, 0)).frame(40, 40),
                    ZStack({View(Color::rgb255(0, 255, 0)).frame(20, 20).blendMode(BlendMode::plusLighter)}).compositingGroup()}),
            {40, 40});
  expectColor(h, 20, 20, Color::rgb255(0, 255, 0));
  expectColor(h, 5, 5, Color::rgb255(255, 0, 0));
}

namespace {

// What changes on the screen below, one value at a time.
struct Changing : halvo::platform::Observable {
  halvo::platform::Published<double> sweep{0.2};
  halvo::platform::Published<int> tone{0};
  halvo::platform::Published<std::string> label{"12"};
  halvo::platform::Published<bool> menu{false};
  halvo::platform::Published<bool> raised{false};
  halvo::platform::Published<double> width{40};
  halvo::platform::Published<int> rows{8};
  std::shared_ptr<ScrollProxy> scroll = std::make_shared<ScrollProxy>();
};

const Color tones[] = {Color::rgb255(255, 69, 58), Color::rgb255(48, 209, 88), Color::rgb255(10, 132, 255)};

// Each changing view reads only its own value, as the screens' rows do.
struct SweepingRing {
  std::shared_ptr<Changing> model;
  View body(Ctx&) const {
    const double f = model->sweep.get();
    return ZStack({Shape::circle().inset(1).stroke(Color{1, 1, 1, 0.2}, 2),
                   Shape::circle()
                       .inset(1)
                       .trim(0, f)
                       .stroke(Color::white(), StrokeStyle{2, LineCap::round, LineJoin::miter, 10, {}, 0})
                       .rotationEffect(Angle::degrees(-90))
                       .animation(Animation::linear(0.25), f)})
        .frame(16, 16);
  }
};
struct Toned {
  std::shared_ptr<Changing> model;
  bool eases = false;
  View body(Ctx&) const {
    View v = Shape::roundedRect(8).fill(tones[model->tone.get() % 3]);
    return eases ? v.animation(Animation::linear(0.2), model->tone.get()) : v;
  }
};
struct ChangingLabel {
  std::shared_ptr<Changing> model;
  View body(Ctx&) const { return Text(model->label.get()).frame(60, 16, Alignment::leading()); }
};
// A row with a menu hanging over the rows below it, drawn above them.
struct MenuRow {
  std::shared_ptr<Changing> model;
  View row;
  View body(Ctx&) const {
    if (!model->menu.get()) return row;
    return row.overlay(View(Color::rgb255(60, 60, 64)).frame(70, 50).offset(-6, 30), Alignment::topTrailing());
  }
};
struct Overlapping {
  std::shared_ptr<Changing> model;
  View body(Ctx&) const {
    return ZStack(Alignment::topLeading(), {View(Color::rgb255(200, 200, 0)).frame(24, 24).zIndex(model->raised.get() ? 1 : 0),
                                            View(Color::rgb255(0, 200, 200)).frame(24, 24).offset(8, 8)});
  }
};
struct GrowingBar {
  std::shared_ptr<Changing> model;
  View body(Ctx&) const { return View(Color::white()).frame(model->width.get(), 10); }
};

// Rows with a turned, sweeping ring, a label in a fixed frame, a background that eases to its
// colour; as many as the model says, so rows come and go and the ones below move.
struct ChangingRows {
  std::shared_ptr<Changing> model;
  View body(Ctx&) const {
    const std::shared_ptr<Changing>& m = model;
    std::vector<View> rows;
    for (int i = 0; i < m->rows.get(); ++i) {
      View text = i == 2 ? View(ChangingLabel{m}) : Text("row " + std::to_string(i)).frame(60, 16, Alignment::leading());
      View back = i == 3 ? View(Toned{m, true}) : Shape::roundedRect(8).fill(Color{1, 1, 1, 0.08});
      View row = HStack(VAlign::center, 8, {text, Spacer(), View(SweepingRing{m})}).padding(EdgeInsets{6.3, 8, 6.3, 8}).background(back);
      if (i == 1) row = View(MenuRow{m, row});
      rows.push_back(row.id(ViewId("row " + std::to_string(i))).zIndex(i == 1 ? 1 : 0));
    }
    return VStack(HAlign::center, 4, std::move(rows));
  }
};

// A faded list of rows like the codes list, and around it a scaled, a blurred and a shadowed
// box whose insides change, and boxes that overlap in a changing order.
View changingScreen(const std::shared_ptr<Changing>& m) {
  View list = ScrollView(View(ChangingRows{m}), Axis::vertical, m->scroll)
                  .frame(180, 150)
                  .mask(Shape::rect().fill(LinearGradient{Gradient{{{Color::clear(), 0}, {Color::black(), 0.1}, {Color::black(), 0.9}, {Color::clear(), 1}}},
                                                          UnitPoint::top(), UnitPoint::bottom()}));
  View boxes = HStack(VAlign::top, 12,
                      {View(Toned{m}).frame(20, 20).padding(4).background(Color{1, 1, 1, 0.3}).scaleEffect(0.7),
                       View(Toned{m}).frame(20, 20).blur(3), View(Toned{m}).frame(20, 20).shadow(Color{0, 0, 0, 0.8}, 4, 3, 5),
                       View(Overlapping{m}), View(GrowingBar{m})});
  return VStack(HAlign::leading, 10, {list, boxes}).padding(9.5).background(Color::rgb255(20, 20, 22)).compositingGroup();
}

// A card whose corner badge comes and goes, over a clip that reaches 10 points past its
// frame so the badge shows whole.
struct BadgedCard {
  std::shared_ptr<Changing> model;
  View body(Ctx&) const {
    std::vector<View> layers{View(Color::rgb255(40, 40, 44)).frame(60, 40)};
    if (model->menu.get()) layers.push_back(Shape::circle().fill(Color::rgb255(200, 200, 200)).frame(14, 14).offset(-7, -7));
    return ZStack(Alignment::topLeading(), std::move(layers))
        .frame(60, 40, Alignment::topLeading())
        .clipShape(Shape::custom([](Rect r) {
          Path p;
          p.addRect({r.minX() - 10, r.minY() - 10, r.width() + 20, r.height() + 20});
          return p;
        }))
        .padding(20)
        .background(Color::rgb255(20, 20, 22));
  }
};

struct Picture {
  cairo_surface_t* surface;
  explicit Picture(Size s)
      : surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(s.width), static_cast<int>(s.height))) {}
  ~Picture() { cairo_surface_destroy(surface); }
  void draw(Host& host, bool changedOnly) {
    cairo_t* cr = cairo_create(surface);
    if (changedOnly)
      host.renderChanged(cr);
    else
      host.render(cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
  }
  std::uint32_t& at(int x, int y) {
    return reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface))[x];
  }
};

// How many pixels differ, naming the first.
int differing(Picture& a, Picture& b, Size s, std::string& first) {
  int count = 0;
  for (int y = 0; y < static_cast<int>(s.height); ++y)
    for (int x = 0; x < static_cast<int>(s.width); ++x)
      if (a.at(x, y) != b.at(x, y) && count++ == 0) first = std::to_string(x) + "," + std::to_string(y);
  return count;
}

}  // namespace

// Painting only what changed over the last picture gives every pixel a whole repaint gives,
// frame after frame: while rings sweep, a label and colours change, a menu opens over the
// rows below and closes, boxes swap their order and a box grows.
TEST(Paint, ARepaintOfWhatChangedLooksLikeAWholeRepaint) {
  auto model = std::make_shared<Changing>();
  const Size size{220, 240};
  Harness h(changingScreen(model), size);
  Picture kept(size), whole(size);
  kept.draw(h.host(), false);
  const struct {
    const char* name;
    std::function<void(Changing&)> change;
  } steps[] = {
      {"the rings sweep", [](Changing& m) { m.sweep.set(0.45); }},
      {"and on", [](Changing& m) { m.sweep.set(0.7); }},
      {"a label", [](Changing& m) { m.label.set("7"); }},
      {"a colour eases in", [](Changing& m) { m.tone.set(1); }},
      {"a menu opens", [](Changing& m) { m.menu.set(true); }},
      {"the rings sweep under it", [](Changing& m) { m.sweep.set(0.95); }},
      {"the menu closes", [](Changing& m) { m.menu.set(false); }},
      {"boxes swap their order", [](Changing& m) { m.raised.set(true); }},
      {"a new period", [](Changing& m) { m.sweep.set(0.05); m.tone.set(2); }},
      {"a box grows", [](Changing& m) { m.width.set(55); }},
      {"a row leaves the list", [](Changing& m) { m.rows.set(6); }},
      {"rows come into it", [](Changing& m) { m.rows.set(9); }},
      {"the list scrolls", [](Changing& m) { m.scroll->scrollTo(ViewId("row 5")); }},
      {"a row leaves the scrolled list", [](Changing& m) { m.rows.set(8); }},
  };
  for (const auto& step : steps) {
    step.change(*model);
    for (int frame = 0; frame < 4; ++frame) {
      SCOPED_TRACE(std::string(step.name) + ", frame " + std::to_string(frame));
      h.advance(0.07);
      kept.draw(h.host(), true);
      whole.draw(h.host(), false);
      std::string first;
      EXPECT_EQ(differing(kept, whole, size, first), 0) << "first at " << first;
    }
  }
}

// A badge drawn past its clip's frame, where the clip's own path lets it, is painted there
// when it comes and taken away when it goes.
TEST(Paint, ARepaintCoversWhatAWideClipLetsPastItsFrame) {
  auto model = std::make_shared<Changing>();
  const Size size{100, 80};
  Harness h(View(BadgedCard{model}), size);
  Picture kept(size), whole(size);
  kept.draw(h.host(), false);
  for (bool badge : {true, false}) {
    model->menu.set(badge);
    h.advance(0.07);
    kept.draw(h.host(), true);
    whole.draw(h.host(), false);
    std::string first;
    EXPECT_EQ(differing(kept, whole, size, first), 0) << (badge ? "the badge came" : "the badge went") << ", first at " << first;
  }
}

// What changed in place repaints only there; what moves repaints all inside the list that
// cuts it, and everything when nothing cuts it.
TEST(Paint, ARepaintOfWhatChangedLeavesTheRestAlone) {
  auto model = std::make_shared<Changing>();
  // Room around the screen, so the list is less than half of the picture (more is painted whole).
  const Size size{260, 320};
  Harness h(changingScreen(model), size);
  Picture kept(size);
  kept.draw(h.host(), false);
  const std::uint32_t mark = 0xff123456;
  const struct {
    const char* name;
    std::function<void(Changing&)> change;
    bool repaintsAll;
  } cases[] = {
      {"a sweep", [](Changing& m) { m.sweep.set(m.sweep.peek() + 0.1); }, false},
      {"a colour", [](Changing& m) { m.tone.set(m.tone.peek() + 1); }, false},
      {"a growing box", [](Changing& m) { m.width.set(m.width.peek() + 5); }, true},
      {"rows of the list come and go", [](Changing& m) { m.rows.set(m.rows.peek() == 8 ? 5 : 8); }, false},
      {"the list scrolls", [](Changing& m) { m.scroll->scrollTo(ViewId("row 4")); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    kept.at(1, 1) = mark;
    cairo_surface_mark_dirty(kept.surface);
    c.change(*model);
    h.advance(0.5);
    kept.draw(h.host(), true);
    EXPECT_EQ(kept.at(1, 1) != mark, c.repaintsAll);
  }
}

namespace {

// Rows in a scroll view, one of them shrinking while it is pressed, as a button's press does.
struct PressedRows {
  std::shared_ptr<halvo::platform::Published<bool>> pressed;
  View body(Ctx&) const {
    std::vector<View> rows;
    for (int i = 0; i < 6; ++i) {
      View row = Shape::roundedRect(6).fill(tones[i % 3]).frame(120, 24);
      if (i == 3) row = row.scaleEffect(pressed->get() ? 0.94 : 1).animation(Animation::linear(0.1), pressed->get());
      rows.push_back(row);
    }
    return ScrollView(VStack(HAlign::center, 4, std::move(rows))).frame(140, 120).padding(10).background(Color::rgb255(20, 20, 22));
  }
};

}  // namespace

// A row that shrinks and grows back under a press repaints where it was and is, not its
// whole list, and looks as a whole repaint does at every frame.
TEST(Paint, APressedRowRepaintsItselfAndNotItsList) {
  auto pressed = std::make_shared<halvo::platform::Published<bool>>(false);
  const Size size{160, 140};
  Harness h(View(PressedRows{pressed}), size);
  Picture kept(size), whole(size);
  kept.draw(h.host(), false);
  const std::uint32_t mark = 0xff123456;
  for (bool down : {true, false}) {
    kept.at(30, 20) = mark;  // on the first row, well away from the pressed one
    cairo_surface_mark_dirty(kept.surface);
    pressed->set(down);
    for (int frame = 0; frame < 4; ++frame) {
      SCOPED_TRACE(std::string(down ? "pressed" : "let go") + ", frame " + std::to_string(frame));
      h.advance(0.04);
      kept.draw(h.host(), true);
      whole.draw(h.host(), false);
      EXPECT_EQ(kept.at(30, 20), mark) << "the press repainted the whole list";
      kept.at(30, 20) = whole.at(30, 20);
      std::string first;
      EXPECT_EQ(differing(kept, whole, size, first), 0) << "first at " << first;
      kept.at(30, 20) = mark;
    }
  }
}

namespace {

struct Stroked {
  Shape outline;
  double width, side, shift, scale;
  Color ink;
};

// Every pixel of a stroked outline painted whole at its scale.
std::vector<std::uint32_t> strokedPixels(const Stroked& r) {
  Harness h(View(r.outline.stroke(r.ink, r.width).frame(r.side, r.side).offset(r.shift, r.shift)).frame(60, 60, Alignment::topLeading()),
            {60, 60});
  const int side = static_cast<int>(60 * r.scale);
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, side, side);
  cairo_t* cr = cairo_create(s);
  h.host().render(cr, r.scale);
  cairo_destroy(cr);
  cairo_surface_flush(s);
  std::vector<std::uint32_t> out;
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x)
      out.push_back(reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s))[x]);
  cairo_surface_destroy(s);
  return out;
}

}  // namespace

// A stroke kept from an earlier paint comes back only where it is drawn the same way: after
// a ring is painted, a ring of another colour, width, size, outline, scale or pixel offset
// shows exactly what a thread that never kept a stroke paints.
TEST(Paint, AKeptStrokeComesBackOnlyWhereItIsDrawnTheSameWay) {
  const Stroked first{Shape::circle(), 2, 20, 0, 1, Color::white()};
  const struct {
    const char* change;
    Stroked then;
  } cases[] = {
      {"the same ring", first},
      {"colour", {Shape::circle(), 2, 20, 0, 1, red}},
      {"width", {Shape::circle(), 6, 20, 0, 1, Color::white()}},
      {"size", {Shape::circle(), 2, 28, 0, 1, Color::white()}},
      {"outline", {Shape::roundedRect(6), 2, 20, 0, 1, Color::white()}},
      {"scale", {Shape::circle(), 2, 20, 0, 2, Color::white()}},
      {"pixel offset", {Shape::circle(), 2, 20, 0.5, 1, Color::white()}},
  };
  for (const auto& c : cases) {
    std::vector<std::uint32_t> fresh;
    std::thread([&] { fresh = strokedPixels(c.then); }).join();
    (void)strokedPixels(first);
    const auto again = strokedPixels(c.then);
    ASSERT_EQ(again.size(), fresh.size()) << c.change;
    EXPECT_TRUE(again == fresh) << c.change;
  }
}

namespace {

struct Shadowed {
  Shape outline;
  double coverage, radius;
  Color ink;
};

// Every pixel of a shape casting a shadow, painted whole.
std::vector<std::uint32_t> shadowedPixels(const Shadowed& r) {
  Harness h(View(r.outline.fill(Color{1, 1, 1, r.coverage})).frame(30, 30).shadow(r.ink, r.radius, 0, 6).frame(80, 80),
            {80, 80});
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 80, 80);
  cairo_t* cr = cairo_create(s);
  h.host().render(cr);
  cairo_destroy(cr);
  cairo_surface_flush(s);
  std::vector<std::uint32_t> out;
  for (int y = 0; y < 80; ++y)
    for (int x = 0; x < 80; ++x)
      out.push_back(reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s))[x]);
  cairo_surface_destroy(s);
  return out;
}

}  // namespace

// A shadow's blur kept from an earlier paint comes back only for the same silhouette and
// radius: after one shadow is cast, a shadow of another outline, coverage, radius or colour
// shows exactly what a thread that never kept one paints.
TEST(Paint, AKeptShadowComesBackOnlyForTheSameSilhouette) {
  const Shadowed first{Shape::roundedRect(8), 1, 12, Color::black(0.6)};
  const struct {
    const char* change;
    Shadowed then;
  } cases[] = {
      {"the same shadow", first},
      {"outline", {Shape::circle(), 1, 12, Color::black(0.6)}},
      {"coverage", {Shape::roundedRect(8), 0.5, 12, Color::black(0.6)}},
      {"radius", {Shape::roundedRect(8), 1, 16, Color::black(0.6)}},
      {"colour", {Shape::roundedRect(8), 1, 12, Color{0, 0, 1, 0.6}}},
  };
  for (const auto& c : cases) {
    std::vector<std::uint32_t> fresh;
    std::thread([&] { fresh = shadowedPixels(c.then); }).join();
    (void)shadowedPixels(first);
    const auto again = shadowedPixels(c.then);
    ASSERT_EQ(again.size(), fresh.size()) << c.change;
    EXPECT_TRUE(again == fresh) << c.change;
  }
}

namespace {

// The row of `frame` with the most pixels tinted red over the white ground (a thin line
// may fall across two rows, each blended with the white), or -1 when none has any.
int reddestRow(Harness& h, Rect frame) {
  int best = -1, most = 0;
  for (int y = int(frame.minY()); y < int(frame.maxY()); ++y) {
    int n = 0;
    for (int x = int(frame.minX()); x < int(frame.maxX()); ++x) {
      const Color c = h.pixel(x + 0.5, y + 0.5);
      n += c.r > 0.8 && c.r - c.g > 0.25 && c.r - c.b > 0.25;
    }
    if (n > most) most = n, best = y;
  }
  return best;
}

}  // namespace

TEST(Paint, AStruckOrUnderlinedRunCarriesItsLineInItsColour) {
  // White words on white: every red pixel is the line's.
  struct Case {
    const char* name;
    bool strike, underline;
  } cases[] = {{"plain", false, false}, {"struck", true, false}, {"underlined", false, true}};
  int struckRow = -1, underRow = -1;
  for (const auto& c : cases) {
    TextSpan span("struck words here");
    if (c.strike) span.strikethrough = red;
    if (c.underline) span.underline = red;
    Harness h(Text({span}).font(Font::system(20)).foregroundColor(Color::white()).id(ViewId("run")).padding(10)
                  .background(Shape::rect().fill(Color::white())),
              Size{300, 60});
    h.settle();
    const Rect frame = h.get(byId(ViewId("run"))).frame();
    const int row = reddestRow(h, frame);
    if (!c.strike && !c.underline) {
      EXPECT_EQ(row, -1) << c.name;
    }
    if (c.strike) struckRow = row;
    if (c.underline) underRow = row;
  }
  ASSERT_GE(struckRow, 0) << "no line through the run";
  ASSERT_GE(underRow, 0) << "no line under the run";
  EXPECT_LT(struckRow, underRow) << "the line through sits above the one under";
}

// A run given an italic font leans beside an upright one: its strokes sit further right at
// the top than at the bottom, where an upright run's stand straight.
TEST(Paint, ARunGivenAnItalicFontLeans) {
  auto lean = [](bool italic) {
    TextSpan upright("llll");
    Font f = Font::system(40);
    f.italic = italic;
    f.weight = Font::bold;  // a font of its own, not the text's
    TextSpan second("llll");
    second.font = f;
    Harness h(Text({upright, second}).font(Font::system(40)).foregroundColor(Color::black()).id(ViewId("run")).padding(10)
                  .background(Shape::rect().fill(Color::white())),
              Size{300, 80});
    h.settle();
    const Rect frame = h.get(byId(ViewId("run"))).frame();
    // The second run starts after the first run's fourth stroke, found on the middle row.
    const double middle = frame.minY() + frame.height() * 0.5;
    double from = frame.minX();
    bool inStroke = false;
    for (int strokes = 0; from < frame.maxX() && strokes < 4; from += 1) {
      const bool dark = h.pixel(from, middle).r < 0.5;
      if (inStroke && !dark) ++strokes;
      inStroke = dark;
    }
    auto meanX = [&](double y0, double y1) {
      double sum = 0, n = 0;
      for (double y = y0; y < y1; y += 1)
        for (double x = from; x < frame.maxX(); x += 1)
          if (h.pixel(x, y).r < 0.5) sum += x, ++n;
      return n ? sum / n : 0.0;
    };
    return meanX(frame.minY(), middle) - meanX(middle, frame.maxY());
  };
  EXPECT_LT(std::abs(lean(false)), 0.6) << "an upright run leans";
  EXPECT_GT(lean(true), 1.5) << "an italic run stands upright";
}

// A continuous corner keeps the radius it is given at every size: its middle lies on the
// quarter circle of that radius, so a small box with a small radius is a square with softened
// corners, not a circle. Only a radius of half the shorter side makes it round.
TEST(Paint, ContinuousCornersFollowTheirRadiusAtSmallSizes) {
  struct Case {
    double w, h, radius;
  };
  const Case cases[] = {{13, 13, 3}, {13, 13, 4}, {16, 16, 4}, {16, 16, 5}, {20, 12, 4}, {24, 24, 12}, {40, 20, 10}, {60, 40, 8}};
  for (Case c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " r " << c.radius);
    const Rect r{0, 0, c.w, c.h};
    const Path p = Shape::roundedRect(c.radius).path(r);
    // Where the outline crosses each corner's diagonal: a circle of `radius` about its centre.
    const double depth = c.radius * (1 - std::sqrt(0.5));
    struct Corner {
      Point at, inward;
    };
    const Corner corners[] = {{{0, 0}, {1, 1}}, {{c.w, 0}, {-1, 1}}, {{c.w, c.h}, {-1, -1}}, {{0, c.h}, {1, -1}}};
    Harness shot(ZStack(Alignment::topLeading(), {View(Color::black()), Shape::roundedRect(c.radius).fill(Color::white()).frame(c.w, c.h)}),
                 {c.w, c.h});
    for (const Corner& k : corners) {
      auto along = [&](double d) { return Point{k.at.x + k.inward.x * d, k.at.y + k.inward.y * d}; };
      EXPECT_TRUE(p.contains(along(depth + 0.05)));
      EXPECT_FALSE(p.contains(along(depth - 0.05)));
      // On screen: the pixel past the outline is lit, the one before it dark.
      const Point in = along(depth + 0.9), out = along(std::max(0.2, depth - 0.9));
      EXPECT_GT(shot.pixel(in.x, in.y).r, 0.7) << in.x << "," << in.y;
      if (depth > 1.1) {
        EXPECT_LT(shot.pixel(out.x, out.y).r, 0.3) << out.x << "," << out.y;
      }
      // Each edge runs straight up to where the corner begins: at most 1.6 radii from it,
      // never past the middle of the side.
      const double reach = std::min({1.6 * c.radius, c.w / 2, c.h / 2});
      const Point edge{k.at.x + k.inward.x * (reach + 0.01), k.at.y + k.inward.y * 0.02};
      EXPECT_TRUE(p.contains(edge) || reach >= c.w / 2 - 0.02) << edge.x << "," << edge.y;
    }
  }
}

// A scroll view with an indicator draws its knob along the trailing edge while the content
// is longer than the view: as long as the shown share and where that share stands; a
// content that fits draws none.
TEST(Paint, AScrollIndicatorShowsTheShownShareWhereItStands) {
  // 100 points shown of `content`: the track runs 2 to 98 along x 113 to 118.
  auto scroller = [](double content) {
    return ScrollView(View(Color::rgb255(0, 0, 0)).frame(120, content), Axis::vertical, nullptr, ScrollIndicator{})
        .frame(120, 100)
        .id("list")
        .background(Color::rgb255(0, 0, 0));
  };
  auto knobAt = [](Harness& h, double y) { return h.pixel(115.5, y).r > 0.2; };
  Harness h(scroller(400), {120, 100});
  // A quarter shows: a 24-point knob at the top of the 96-point track.
  EXPECT_TRUE(knobAt(h, 3));
  EXPECT_TRUE(knobAt(h, 25));
  EXPECT_FALSE(knobAt(h, 28));
  EXPECT_FALSE(h.pixel(110.5, 10).r > 0.2) << "the knob is wider than its 5 points";
  // Scrolled to the middle of its 300 points of room, the knob stands halfway down.
  h.scroll(byId("list"), 0, 150);
  EXPECT_FALSE(knobAt(h, 10));
  EXPECT_TRUE(knobAt(h, 50));
  h.scroll(byId("list"), 0, 1000);
  EXPECT_TRUE(knobAt(h, 96)) << "at the end the knob reaches the track's end";
  EXPECT_FALSE(knobAt(h, 70));
  // Ten times longer than shown: the knob keeps its shortest length.
  Harness tall(scroller(1000), {120, 100});
  EXPECT_TRUE(knobAt(tall, 24));
  EXPECT_FALSE(knobAt(tall, 28));
  Harness fits(scroller(100), {120, 100});
  for (double y : {3.0, 50.0, 96.0}) EXPECT_FALSE(knobAt(fits, y)) << "a knob over a content that fits, at " << y;
}

// A decoded picture's straight RGBA becomes the bitmap's ARGB words, row by row; a picture
// with no pixels gives none, and a picture short of data leaves its missing pixels clear.
TEST(ImageBitmapFromPicture, StraightRGBABecomesARGBWords) {
  const halvo::platform::RgbaPicture picture{2, 1, {255, 0, 0, 255, 10, 20, 30, 128}};
  const auto bitmap = ImageBitmap::fromPicture(picture);
  ASSERT_TRUE(bitmap);
  EXPECT_EQ(bitmap->width, 2);
  EXPECT_EQ(bitmap->height, 1);
  EXPECT_EQ(bitmap->pixels, (std::vector<std::uint32_t>{0xFFFF0000u, 0x800A141Eu}));
  EXPECT_FALSE(ImageBitmap::fromPicture(halvo::platform::RgbaPicture{0, 4, {}}));
  const auto shortOfData = ImageBitmap::fromPicture(halvo::platform::RgbaPicture{2, 1, {1, 2, 3, 4}});
  ASSERT_TRUE(shortOfData);
  EXPECT_EQ(shortOfData->pixels, (std::vector<std::uint32_t>{0x04010203u, 0u}));
}

namespace {

// A 40 × 30 white block at (30, 25) of a 100 × 80 surface: drawn by a canvas through a
// filtered layer, or as a view with the effect.
View blockOnCanvas(std::function<void(GraphicsContext&, const Path&)> draw) {
  return Canvas([draw](GraphicsContext& g, Size) {
    Path block;
    block.addRect({30, 25, 40, 30});
    draw(g, block);
  });
}
View blockAsView(std::function<View(View)> effect) {
  return effect(View(Color::white()).frame(40, 30)).padding(EdgeInsets{25, 30, 25, 30}).frame(100, 80, Alignment::topLeading());
}

}  // namespace

TEST(Paint, ACanvasLayerBlursAndCastsShadowsAsTheViewEffectsDo) {
  struct Case {
    const char* name;
    std::function<void(GraphicsContext&, const Path&)> canvas;
    std::function<View(View)> view;
  };
  const Rect reach{30, 25, 40, 30};
  const Case cases[] = {
      {"blur 6",
       [reach](GraphicsContext& g, const Path& p) {
         drawBlurred(g, 6, reach, [&p](GraphicsContext& layer) { layer.fill(p, Color::white()); });
       },
       [](View v) { return v.blur(6); }},
      {"blur 15 at half opacity",
       [reach](GraphicsContext& g, const Path& p) {
         g.setOpacity(0.5);
         drawBlurred(g, 15, reach, [&p](GraphicsContext& layer) { layer.fill(p, Color::white()); });
       },
       [](View v) { return v.blur(15).opacity(0.5); }},
      {"shadow 13 dropped 12",
       [reach](GraphicsContext& g, const Path& p) {
         castShadow(g, Color::black(0.5), 13, 0, 12, reach, [&p](GraphicsContext& layer) { layer.fill(p, Color::white()); });
         g.fill(p, Color::white());
       },
       [](View v) { return v.shadow(Color::black(0.5), 13, 0, 12); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness drawn(blockOnCanvas(c.canvas), {100, 80});
    Harness viewed(blockAsView(c.view), {100, 80});
    for (double y = 2.5; y < 80; y += 7)
      for (double x = 2.5; x < 100; x += 7) {
        const Color a = drawn.pixel(x, y), b = viewed.pixel(x, y);
        EXPECT_NEAR(a.a, b.a, 0.03) << x << "," << y;
        if (b.a > 0.05) {  // straight colour, where there is some
          EXPECT_NEAR(a.r, b.r, 0.03) << x << "," << y;
        }
      }
  }
}

TEST(Paint, ACastShadowLeavesOutTheHoleItsCallerCovers) {
  const Rect reach{30, 25, 40, 30};
  const std::optional<Rect> hole = Rect{30.4, 25.4, 40, 30};  // not on whole pixels
  Harness h(blockOnCanvas([&](GraphicsContext& g, const Path& p) {
              castShadow(g, Color::black(1), 13, 0, 12, reach, [&p](GraphicsContext& layer) { layer.fill(p, Color::white()); },
                         hole);
            }),
            {100, 80});
  EXPECT_LT(h.pixel(50.5, 45.5).a, 0.01);  // inside the hole: nothing
  EXPECT_LT(h.pixel(31.5, 26.5).a, 0.01);  // the hole's first whole pixel
  EXPECT_GT(h.pixel(50.5, 60.5).a, 0.2);   // below it, the shadow
  EXPECT_GT(h.pixel(28.5, 45.5).a, 0.05);  // beside it
}
