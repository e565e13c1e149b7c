#include "ui/PanelHost.hpp"

#include <gtest/gtest.h>

#include "platform/Pasteboard.hpp"
#include "ui/WindowSight.hpp"
#include "ui/tests/TestIsland.hpp"

using namespace halvo;
using namespace halvo::ui;
using namespace std::chrono_literals;

namespace {

struct Fixture {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  platform::MemoryWindowSystem windows;
  PanelHost host{windows, {Rect{0, 0, 200, 100}, "test"}, test::TapIsland{}, loop};
  platform::MemoryPanel& panel = *windows.panels().at(0);

  std::uint32_t pixel(int x, int y) {
    return panel.lastFrame().at(std::size_t(y) * std::size_t(panel.lastFrameSize().width) + std::size_t(x));
  }
};

}  // namespace

TEST(PanelHost, DrawsTheTreeAndTakesClicksOnlyOnItsShape) {
  Fixture f;
  f.panel.orderFront();
  f.loop.runUntilIdle();
  ASSERT_GE(f.panel.presentCount(), 1);
  EXPECT_EQ(f.pixel(100, 15), 0xFF0000FFu);  // blue island
  EXPECT_EQ(f.pixel(10, 80) >> 24, 0u);      // clear beside it
  EXPECT_FALSE(f.panel.takesClick({10, 80}));
  EXPECT_FALSE(f.panel.takesClick({170, 15}));  // beside the closed island
  ASSERT_TRUE(f.panel.takesClick({100, 15}));

  int presents = f.panel.presentCount();
  f.clock.advance(1s);
  EXPECT_EQ(f.panel.presentCount(), presents);  // nothing changes, nothing is drawn
  EXPECT_TRUE(f.host.displayLink().isPaused());

  f.panel.click({100, 15});
  f.loop.runUntilIdle();
  EXPECT_FALSE(f.host.displayLink().isPaused());  // the widening animates on frames
  f.clock.advance(2s);
  EXPECT_EQ(f.pixel(100, 15), 0xFFFF0000u);
  EXPECT_TRUE(f.panel.takesClick({170, 15}));  // the input region followed the shape
  EXPECT_TRUE(f.host.displayLink().isPaused());  // at rest again
}

// Blue while its window can be seen, red while it cannot.
struct SightPatch {
  View body(Ctx& ctx) const {
    auto sight = ctx.envObjectPtr<WindowSight>();
    const bool seen = sight && sight->canBeSeen.get();
    return Shape::rect().fill(seen ? Color{0, 0, 1, 1} : Color{1, 0, 0, 1}).frame(200.0, 100.0);
  }
};

TEST(PanelHost, TheTreeHearsWhetherThePanelCanBeSeen) {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  platform::MemoryWindowSystem windows;
  PanelHost host{windows, {Rect{0, 0, 200, 100}, "test"}, SightPatch{}, loop};
  auto& panel = *windows.panels().at(0);
  auto centre = [&] { return panel.lastFrame().at(50 * 200 + 100); };
  loop.runUntilIdle();
  EXPECT_FALSE(host.host().windowSeen());  // made hidden
  EXPECT_EQ(centre(), 0xFFFF0000u);
  panel.orderFront();
  loop.runUntilIdle();
  EXPECT_EQ(centre(), 0xFF0000FFu);
  panel.setCovered(true);
  loop.runUntilIdle();
  EXPECT_EQ(centre(), 0xFFFF0000u);

  // A new environment (as the toast window sets) keeps the sight: the tree still follows.
  host.host().setEnvironment({});
  loop.runUntilIdle();
  EXPECT_EQ(centre(), 0xFFFF0000u);
  panel.setCovered(false);
  loop.runUntilIdle();
  EXPECT_EQ(centre(), 0xFF0000FFu);
}

TEST(PanelHost, ConvertsPlatformEventsToTheViewLayersForm) {
  platform::ScrollEvent wheelUp;
  wheelUp.dy = 16;
  EXPECT_EQ(toViewEvent(wheelUp).dy, -16);

  platform::KeyEvent k;
  k.keyCode = 36;
  EXPECT_EQ(toViewEvent(k)->key, Key::returnKey);
  EXPECT_FALSE(toViewEvent(k)->isRepeat);
  k.isRepeat = true;  // a held key's repeat says so to the views
  EXPECT_TRUE(toViewEvent(k)->isRepeat);
  k.isRepeat = false;
  k.keyCode = 0;
  // g++ 12 at -O3 takes a short string's replace for overlapping copies (a false -Wrestrict).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
  k.characters = "A";
#pragma GCC diagnostic pop
  k.modifiers = platform::ModifierFlag::shift;
  auto a = toViewEvent(k);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->key, Key::character);
  EXPECT_EQ(a->text, "A");
  EXPECT_EQ(a->modifiers, Modifier::shift);
  // g++ 12 at -O3 takes a short string's replace for overlapping copies (a false -Wrestrict).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
  k.characters = "\x1b";
#pragma GCC diagnostic pop
  k.keyCode = 0xFFFF;
  EXPECT_FALSE(toViewEvent(k));  // a control character that is no known key
  // Ctrl+V: the server's characters are the control code, the fields read the letter.
  k.characters.assign(1, '\x16');
  k.charactersIgnoringModifiers.assign(1, 'v');
  k.modifiers = platform::ModifierFlag::control;
  auto paste = toViewEvent(k);
  ASSERT_TRUE(paste);
  EXPECT_EQ(paste->text, "v");
  EXPECT_EQ(paste->modifiers, Modifier::control);
  k.modifiers = 0;
  k.down = false;
  k.keyCode = 36;
  EXPECT_FALSE(toViewEvent(k));  // releases are not keys

  // A drop keeps every type the drag offered, whatever of it loaded.
  platform::DragEvent drag;
  drag.kind = platform::DragEvent::Kind::dropped;
  drag.types = {std::string(platform::PasteboardType::png), std::string(platform::PasteboardType::string)};
  drag.payload.text = "x";
  const auto dropped = toViewEvent(drag);
  EXPECT_EQ(dropped.kind, DragEvent::Kind::drop);
  EXPECT_EQ(dropped.payload.offeredTypes, drag.types);
  EXPECT_EQ(dropped.offered, (std::vector<DropType>{DropType::image, DropType::plainText}));
  // A picture in another format is a picture too, and its bytes come along.
  for (const auto type : {platform::PasteboardType::gif, platform::PasteboardType::bmp, platform::PasteboardType::webp}) {
    SCOPED_TRACE(type);
    platform::DragEvent other;
    other.kind = platform::DragEvent::Kind::dropped;
    other.types = {std::string(type)};
    other.payload.picture = {'G', 'I', 'F'};
    const auto view = toViewEvent(other);
    EXPECT_EQ(view.offered, std::vector<DropType>{DropType::image});
    EXPECT_TRUE(view.payload.has(DropType::image));
  }

  platform::PointerEvent p;
  p.phase = platform::PointerPhase::exited;
  EXPECT_EQ(toViewEvent(p).kind, PointerEvent::Kind::leave);
  p.phase = platform::PointerPhase::down;
  p.button = platform::MouseButton::right;
  p.clickCount = 2;
  auto down = toViewEvent(p);
  EXPECT_EQ(down.kind, PointerEvent::Kind::down);
  EXPECT_EQ(down.button, 3);
  EXPECT_EQ(down.clickCount, 2);
}

// A strip's Close button ends the panel it sits in, from inside the click: the rest of the
// click must not reach the host that went with it.
TEST(PanelHost, AClickWhoseActionClosesThePanelTouchesNothingOfItAfterwards) {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  platform::MemoryWindowSystem windows;
  std::unique_ptr<PanelHost> strip;
  int closed = 0;
  const auto close = [&] {
    ++closed;
    strip.reset();
  };
  strip = std::make_unique<PanelHost>(windows, platform::PanelOptions{Rect{0, 0, 200, 100}, "strip"},
                                      Shape::rect().fill(Color{0, 0, 1, 1}).frame(200.0, 100.0).onTapGesture(close), loop);
  platform::MemoryPanel& panel = *windows.panels().at(0);
  panel.orderFront();
  loop.runUntilIdle();
  ASSERT_TRUE(panel.takesClick({100, 50}));
  panel.click({100, 50});
  EXPECT_EQ(closed, 1);
  EXPECT_EQ(strip, nullptr);
  loop.runUntilIdle();
  clock.advance(1s);
  loop.runUntilIdle();
}

TEST(PanelHost, TheNextFrameIsCapturedEvenWhenNothingChanged) {
  Fixture f;
  f.panel.orderFront();
  f.loop.runUntilIdle();
  const int presents = f.panel.presentCount();
  std::optional<platform::Bytes> png;
  int answers = 0;
  f.host.captureNextFrame(Rect{80, 5, 40, 20}, [&](std::optional<platform::Bytes> p) {
    png = std::move(p);
    ++answers;
  });
  f.loop.runUntilIdle();
  EXPECT_EQ(f.panel.presentCount(), presents + 1) << "an idle panel draws once more for the capture";
  ASSERT_EQ(answers, 1);
  ASSERT_TRUE(png);
  auto image = ImageBitmap::fromPNGBytes(*png);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 40);
  EXPECT_EQ(image->height, 20);
  EXPECT_EQ(image->pixels.at(10 * 40 + 20), 0xFF0000FFu) << "the island's blue, from the panel's own frame";

  // A crop beside the panel holds nothing; an ask replaced before its frame gets none.
  std::vector<bool> got;
  f.host.captureNextFrame(Rect{500, 500, 10, 10}, [&](std::optional<platform::Bytes> p) { got.push_back(bool(p)); });
  f.host.captureNextFrame(Rect{0, 0, 300, 300}, [&](std::optional<platform::Bytes> p) { got.push_back(bool(p)); });
  f.loop.runUntilIdle();
  EXPECT_EQ(got, (std::vector<bool>{false, true})) << "the second ask is cut to the panel";
}

namespace {

// A window that notes each change of its size and each picture's size, in order.
class SizeNotingPanel : public platform::MemoryPanel {
 public:
  SizeNotingPanel(const platform::PanelOptions& o, std::vector<std::string>& notes) : MemoryPanel(o), notes_(notes) {}
  void setFrame(const Rect& f) override {
    if (f.size != frame().size) notes_.push_back("window " + sizeText(f.size));
    MemoryPanel::setFrame(f);
  }
  void present(const platform::PixelImage& image, std::span<const Rect> damage) override {
    notes_.push_back("picture " + std::to_string(image.width) + "x" + std::to_string(image.height));
    MemoryPanel::present(image, damage);
  }

 private:
  static std::string sizeText(Size s) { return std::to_string(int(s.width)) + "x" + std::to_string(int(s.height)); }
  std::vector<std::string>& notes_;
};

struct SizeNotingWindows final : platform::WindowSystem {
  std::vector<std::string> notes;
  std::unique_ptr<platform::Panel> makePanel(const platform::PanelOptions& o) override {
    return std::make_unique<SizeNotingPanel>(o, notes);
  }
};

}  // namespace

// Grown before its picture, a window shows its bare ground until a slow first layout has
// run: the new size reaches the window together with the first picture drawn for it.
TEST(PanelHost, ANewSizeReachesTheWindowWithItsFirstPicture) {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  SizeNotingWindows windows;
  PanelHost host{windows, {Rect{0, 0, 200, 100}, "test"}, test::TapIsland{}, loop};
  host.panel().orderFront();
  loop.runUntilIdle();
  windows.notes.clear();

  host.setFrameDrawnFirst(Rect{-50, -50, 300, 150});
  EXPECT_EQ(host.frame(), (Rect{-50, -50, 300, 150})) << "the frame asked for";
  EXPECT_EQ(host.panel().frame().size, (Size{200, 100})) << "the window waits for its picture";
  EXPECT_EQ(host.host().size(), (Size{300, 150})) << "the tree is laid out for the new size";
  loop.runUntilIdle();
  EXPECT_EQ(windows.notes, (std::vector<std::string>{"window 300x150", "picture 300x150"}));
  EXPECT_EQ(host.panel().frame(), (Rect{-50, -50, 300, 150}));

  // A move alone is at once; two sizes asked before a picture end on the last.
  windows.notes.clear();
  host.setFrameDrawnFirst(Rect{0, -50, 300, 150});
  EXPECT_EQ(host.panel().frame(), (Rect{0, -50, 300, 150}));
  host.setFrameDrawnFirst(Rect{0, 0, 400, 150});
  host.setFrameDrawnFirst(Rect{0, 0, 120, 60});
  loop.runUntilIdle();
  EXPECT_EQ(windows.notes, (std::vector<std::string>{"window 120x60", "picture 120x60"}));
}

namespace {
// A plain strip beside a grab handle that asks for the open hand; a small badge inside the
// handle asks for the arrow again.
struct CursorStrip {
  View body(Ctx&) const {
    return HStack(VAlign::center, 0,
                  {View(Color::white()).frame(100, 40).onTapGesture([] {}),
                   View(Color::black())
                       .frame(100, 40)
                       .overlay(View(Color::white()).frame(10, 10).pointerCursor(PointerCursor::arrow))
                       .onTapGesture([] {})
                       .pointerCursor(PointerCursor::openHand)})
        .frame(FrameSpec{}.minWidth(200).maxWidth(200).minHeight(100).maxHeight(100).alignment(Alignment::topLeading()));
  }
};
}  // namespace

TEST(PanelHost, ThePointersShapeFollowsTheViewUnderTheRestingPointer) {
  platform::ManualClock clock;
  platform::RunLoop loop{clock};
  platform::MemoryWindowSystem windows;
  PanelHost host{windows, {Rect{0, 0, 200, 100}, "test"}, CursorStrip{}, loop};
  auto& panel = *windows.panels().at(0);
  panel.orderFront();
  loop.runUntilIdle();
  auto at = [&](platform::PointerPhase phase, Point p) {
    platform::PointerEvent e;
    e.phase = phase;
    e.location = p;
    panel.onPointer(e);
    return panel.cursor();
  };
  using platform::PointerCursor;
  using P = platform::PointerPhase;
  struct Case {
    P phase;
    Point where;
    PointerCursor shown;
  };
  const Case cases[] = {
      {P::entered, {20, 20}, PointerCursor::arrow},      // the plain strip
      {P::moved, {150, 30}, PointerCursor::openHand},    // over the handle
      {P::down, {150, 30}, PointerCursor::openHand},
      {P::dragged, {40, 30}, PointerCursor::openHand},   // a press keeps its shape
      {P::up, {40, 30}, PointerCursor::openHand},
      {P::moved, {40, 30}, PointerCursor::arrow},        // resting again, off the handle
      {P::moved, {150, 20}, PointerCursor::arrow},       // the badge inside asks for the arrow
      {P::moved, {150, 5}, PointerCursor::openHand},
      {P::moved, {150, 90}, PointerCursor::arrow},       // below the handle: nothing there
      {P::moved, {110, 10}, PointerCursor::openHand},
      {P::exited, {110, -4}, PointerCursor::arrow},
  };
  for (const auto& c : cases)
    EXPECT_EQ(at(c.phase, c.where), c.shown) << "at " << c.where.x << "," << c.where.y;
}
