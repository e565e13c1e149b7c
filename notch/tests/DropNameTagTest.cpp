// A Drop handle as name and faint tag, and the send row's band that names the face under
// the drag with it (a friend) or says what a link does. Drawn into drop-faces/.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "drop/service/FakeDropService.hpp"
#include "drop/store/DropStore.hpp"
#include "notch/DropWatch.hpp"
#include "notch/faces/drop/DropBayFaces.hpp"
#include "notch/faces/drop/DropNameTag.hpp"
#include "notch/tests/FaceArtifacts.hpp"
#include "ui/Harness.hpp"

namespace halvo {
namespace {

using namespace ui;

std::string artifact(const std::string& name) { return dropFaceArtifact(name); }

// Checks the text value alone, with nothing drawn: the joined string first, then the two spans
// whose styling sets the tag apart from the name.
TEST(DropNameTag, TheNameStaysAsGivenAndTheTagIsFaintInTheCallersWeight) {
  struct Case {
    std::string name;
    std::int64_t tag;
    std::string text;
  };
  // The edges of a handle: a tag of 0 is still written as #0, 1000 gets no thousands separator,
  // and names with spaces or letters outside ASCII come through unchanged.
  const Case cases[] = {
      {"ana", 204, "ana#204"},
      {"ana", 0, "ana#0"},
      {"Zoë Ødegård", 1000, "Zoë Ødegård#1000"},
      {"名前 two", 9999, "名前 two#9999"},
  };
  for (const auto& c : cases) {
    const Text t = dropNameTagText(c.name, c.tag, Font::medium);
    EXPECT_EQ(t.string(), c.text);
    // Has to stop the test on a wrong count, because the lines below index both spans.
    ASSERT_EQ(t.spans().size(), 2u);
    EXPECT_EQ(t.spans()[0].color, std::nullopt) << "the name keeps the caller's ink";
    EXPECT_EQ(t.spans()[1].color, kDropTagGrey);
    EXPECT_EQ(t.spans()[1].weight, Font::medium);
  }
}

// The demo store's send row with the drag over a friend, then over the link face.
TEST(SendRowBand, AFriendIsNamedWithTheirTagAndTheLinkSaysHowLongItLasts) {
  platform::ManualClock clock{DropDate{} + std::chrono::seconds(1'798'365'600)};
  platform::RunLoop loop{clock};
  DropStoreChoice choice;
  // Answers for the demo variable only, so the machine's own environment has no say in which
  // service the store picks.
  choice.environment = [](std::string_view key) -> std::optional<std::string> {
    if (key == kDropFakeVariable) return "1";
    return std::nullopt;
  };
  // The service works on this loop and clock by reference. Both are declared before the store, so
  // they are destroyed after it.
  choice.makeInMemory = [&](FakeDropService::Start start) -> std::unique_ptr<DropService> {
    return std::make_unique<FakeDropService>(loop, start, clock.wallNow(), "UTC", "/tmp/halvo-none/Downloads");
  };
  DropStore store(std::move(choice), [](const std::string&) {});
  store.refresh();
  loop.runUntilIdle();
  const auto faces = store.bayTargets();
  std::optional<DropFaceTarget> friendFace, linkFace;
  // Keeps the first friend face in the row, and the link face wherever it stands.
  for (const auto& f : faces) {
    if (f.kind == DropFaceTarget::Case::copyLink) linkFace = f;
    else if (!friendFace && f.recipient && f.recipient->kind == DropRecipient::Case::friend_) friendFace = f;
  }
  ASSERT_TRUE(friendFace && linkFace);
  // The expected name and tag come from the store's own band, so the test does not depend on who
  // the demo's friends are.
  const auto handle = store.band(friendFace).handle;
  ASSERT_TRUE(handle);
  auto watch = std::make_shared<DropWatch>(nullptr);
  ui::test::Harness h(ZStack(Alignment::top(), {View(Color::black()),
                                            View(SendFacesRow{IslandHousing{200, 32, 10}, 560, FocusIn::Change::first,
                                                              watch, &store, nullptr})})
                      .frame(560, 160),
                  {560, 160});
  h.advance(1);
  watch->setFaceHot(*friendFace, true);
  h.advance(0.5);
  h.writePNG(artifact("send-row-band-friend.png"));
  std::string tag = "#";
  tag += std::to_string(handle->tag);
  const auto text = h.get(ui::test::byText(handle->name + tag)).frame();
  // The housing is 32 points high, so the text's bottom edge may pass it by no more than half a
  // point.
  EXPECT_LT(text.maxY(), 32.5) << "in the band beside the notch";
  // The tag's ink is fainter than the name's: the brightest pixel of its last quarter is dimmer.
  auto brightest = [&](double from, double to) {
    // Reads the red channel only, at half-point steps.
    double most = 0;
    for (double x = from; x < to; x += 0.5)
      for (double y = text.minY(); y < text.maxY(); y += 0.5) most = std::max(most, h.pixel(x, y).r);
    return most;
  };
  EXPECT_LT(brightest(text.maxX() - text.width() / 5, text.maxX()), brightest(text.minX(), text.minX() + text.width() / 5) - 0.1);

  // While two faces are hot, the one earlier in the row leads, so the friend is let go before the
  // link is made hot.
  watch->setFaceHot(*friendFace, false);
  watch->setFaceHot(*linkFace, true);
  h.advance(0.5);
  h.writePNG(artifact("send-row-band-link.png"));
  EXPECT_TRUE(h.exists(ui::test::byTextContaining("anyone can open it for")));
  EXPECT_FALSE(h.exists(ui::test::byTextContaining(tag)));
}

}  // namespace
}  // namespace halvo
