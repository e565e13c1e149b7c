// The audio card over a store with a scripted sound server: the defaults marked per
// column, a click switching, "No devices", and watching only while shown.
#include <gtest/gtest.h>

#include "features/system/devices/AudioDevicesCard.hpp"
#include "kit/tests/KitArtifacts.hpp"
#include "ui/Harness.hpp"

namespace halvo {
namespace {

using namespace ui;
using Device = AudioSwitcherStore::AudioDevice;

struct WhileShown {
  const platform::Published<bool>* shown;
  View card;
  View body(Ctx&) const { return shown->get() ? card : EmptyView(); }
};

// Two outputs, the speakers the default, and no inputs.
AudioSwitcherStore::Backend twoOutputs() {
  AudioSwitcherStore::Backend b;
  b.outputs = [] { return std::vector<Device>{{1, "MacBook Speakers"}, {7, "USB Headset"}}; };
  b.inputs = [] { return std::vector<Device>{}; };
  b.defaultOutput = [] { return std::uint32_t(1); };
  b.defaultInput = [] { return std::uint32_t(0); };
  return b;
}

TEST(AudioDevicesCard, MarksEachColumnsDefaultAndAClickSwitchesIt) {
  std::vector<Device> outs{{1, "MacBook Speakers"}, {7, "USB Headset"}}, ins{{7, "USB Headset"}, {3, "MacBook Mic"}};
  std::uint32_t out = 1, in = 3;
  std::vector<std::uint32_t> asked;
  AudioSwitcherStore::Backend b;
  b.outputs = [&] { return outs; };
  b.inputs = [&] { return ins; };
  b.defaultOutput = [&] { return out; };
  b.defaultInput = [&] { return in; };
  b.setOutput = [&](std::uint32_t id) {
    asked.push_back(id);
    out = id;
    return 0;
  };
  b.setInput = [&](std::uint32_t id) {
    asked.push_back(100 + id);
    in = id;
    return 0;
  };
  auto store = std::make_shared<AudioSwitcherStore>(b);
  platform::Published<bool> shown{true};
  test::Harness h(ZStack(Alignment::topLeading(),
                         {View(Color{0, 0, 0, 1}), View(WhileShown{&shown, View(AudioDevicesCard{store})}).padding(16)}),
                  {560, 160});
  h.settle();
  EXPECT_EQ(store->watchers(), 1);
  EXPECT_EQ(h.findAll(test::byLabel("USB Headset")).size(), 2u) << "a device with both streams is in both columns";
  EXPECT_TRUE(h.writePNG(kittest::artifact("audio-card.png", "system")));

  h.tap(test::byLabel("MacBook Speakers"));  // already the default: asked again
  h.settle();
  h.tap(test::byLabel("USB Headset"));  // the Output column comes first
  h.settle();
  EXPECT_EQ(asked, (std::vector<std::uint32_t>{1, 7}));
  EXPECT_EQ(store->defaultOutput.get(), 7u);
  EXPECT_EQ(store->defaultInput.get(), 3u) << "the input column kept its default";

  shown.set(false);
  h.settle();
  EXPECT_EQ(store->watchers(), 0);
}

// The hover fill eases in over 0.14 s on the (0, 0)-(0.58, 1) curve, or linearly over
// 0.12 s with reduced motion: part way at the middle, whole at the end, never a spring's
// overshoot or tail.
TEST(AudioDevicesCard, TheRowsHoverFillEasesInItsOwnTime) {
  AudioSwitcherStore::Backend b = twoOutputs();
  struct Case {
    bool reduce;
    double middle, end;  // seconds
    double middleShare;  // of the fill's change reached at the middle
  };
  // The curve's share at half time: x(t) = 0.5 for its control points gives y near 0.68.
  for (const auto& c : {Case{false, 0.07, 0.14, 0.68}, Case{true, 0.06, 0.12, 0.5}}) {
    SCOPED_TRACE(c.reduce ? "reduced motion" : "eased");
    auto store = std::make_shared<AudioSwitcherStore>(b);
    test::Harness h(ZStack(Alignment::topLeading(), {View(Color{0, 0, 0, 1}), View(AudioDevicesCard{store}).padding(16)})
                        .env(env::reduceMotion, c.reduce),
                    {560, 160});
    h.settle();
    const auto f = h.get(test::byLabel("USB Headset")).frame();
    auto fill = [&] { return h.pixel(f.maxX() - 12, f.midY()).r * 255; };
    const double rest = fill();
    h.hover(test::byLabel("USB Headset"));
    const double full = 255 * 0.055;
    h.advance(c.middle);
    EXPECT_NEAR(fill() - rest, full * c.middleShare, 2.0);
    h.advance(c.end - c.middle + 0.001);
    EXPECT_NEAR(fill() - rest, full, 1.0);
  }
}

// The brightest ink over a device's name: a held press must not dim it.
TEST(AudioDevicesCard, APressedRowKeepsItsInk) {
  AudioSwitcherStore::Backend b = twoOutputs();
  b.setOutput = [](std::uint32_t) { return 0; };
  auto store = std::make_shared<AudioSwitcherStore>(b);
  test::Harness h(ZStack(Alignment::topLeading(), {View(Color{0, 0, 0, 1}), View(AudioDevicesCard{store}).padding(16)}),
                  {560, 160});
  h.settle();
  for (const char* name : {"MacBook Speakers", "USB Headset"}) {
    SCOPED_TRACE(name);
    const auto text = h.drawn(name);
    ASSERT_TRUE(text);
    const Rect ink = text->ink();
    auto brightest = [&] {
      double most = 0;
      for (double y = ink.minY() + 0.5; y < ink.maxY(); y += 1)
        for (double x = ink.minX() + 0.5; x < ink.maxX(); x += 1) most = std::max(most, h.pixel(x, y).r);
      return most;
    };
    const double rest = brightest();
    EXPECT_GT(rest, 0.5);
    h.press(test::byLabel(name));
    h.settle();
    EXPECT_NEAR(brightest(), rest, 0.01);
    if (std::string(name) == "USB Headset") {
      EXPECT_TRUE(h.writePNG(kittest::artifact("audio-card-pressed.png", "system")));
    }
    h.release();
    h.settle();
  }
}

TEST(AudioDevicesCard, EmptyListsSayNoDevices) {
  auto store = std::make_shared<AudioSwitcherStore>();
  test::Harness h(ZStack(Alignment::topLeading(), {View(Color{0, 0, 0, 1}), View(AudioDevicesCard{store}).padding(16)}),
                  {560, 120});
  h.settle();
  EXPECT_EQ(h.findAll(test::byText("No devices")).size(), 2u);
  EXPECT_TRUE(h.exists(test::byText("Tap to switch instantly, no System Settings trip.")));
  EXPECT_TRUE(h.writePNG(kittest::artifact("audio-card-empty.png", "system")));
}

}  // namespace
}  // namespace halvo
