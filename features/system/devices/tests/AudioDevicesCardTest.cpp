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
