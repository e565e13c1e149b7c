/*
 * Draws the music page as a stack of wash and content, and decides once how the album art arrives.
 * The first draw tells the content that the flight is still being judged; onAppear then measures
 * the island, stores the verdict in view state, and the redraw passes it on. The page reaches the
 * music feature only through optional callbacks, so with none set it shows the plain wash with
 * nothing on it.
 */
#include "notch/NowPage.hpp"

#include <algorithm>
#include <cmath>

#include "kit/IslandModel.hpp"
#include "kit/LoopTimeline.hpp"
#include "kit/style/WashScale.hpp"
#include "notch/ClosedFaceMemory.hpp"

namespace halvo {

using namespace ui;

namespace {
Color colorOf(const PaletteColor& c) { return Color{c.r, c.g, c.b, c.a}; }
}  // namespace

PaletteColor NowWash::colour(const std::optional<NowWashPicture>& wash, double ground) {
  if (!wash || !wash->deep) return Palette::surface;
  return AlbumWash::scaled(*wash->deep, ground);
}

View NowWash::body(Ctx&) const {
  const auto picture = wash;
  const double g = ground;
  return GeometryReader([picture, g](const GeometryProxy& proxy) {
           const Size size = proxy.size;
           // The colour layer fills the card by itself, so a track without a picture still gets a
           // ground.
           std::vector<View> layers{View(Color(colorOf(colour(picture, g)))).frame(FrameSpec{}.maxWidth(INFINITY).maxHeight(INFINITY))};
           if (picture && picture->image) {
             // A 400 by 200 card gives a side of 680, which is why the stack is framed to the
             // card's size and clipped below.
             const double side = pictureSide(size);
             layers.push_back(Image(picture->image, true, ContentMode::stretch).frame(side, side).opacity(0.5));
           }
           return ZStack(std::move(layers)).frame(size.width, size.height).clipped();
         })
      .allowsHitTesting(false)
      .accessibilityHidden();
}

std::optional<SharedFlight::Context> NowPage::artFlight(std::optional<double> bodyHeight,
                                                       const std::optional<std::string>& shownKey) {
  // Strictly below the limit: 169 flies, 170 does not. Written as a negated less-than, it also
  // turns a NaN height into no flight.
  if (!bodyHeight || !(*bodyHeight < kGrownHeight)) return std::nullopt;
  SharedFlight::Context c{"now", {SharedFlight::Origin::circle(IslandSide::left), SharedFlight::Origin::circle(IslandSide::right)},
                          {0.5, 0.72}};
  // The last shown pane is added after the two side circles, and only when the closed notch
  // remembered one.
  if (shownKey) c.from.push_back(SharedFlight::Origin::pane(*shownKey));
  return c;
}

View NowPage::body(Ctx& ctx) const {
  auto music = ctx.envObjectPtr<NowMusic>();
  auto island = ctx.env(shellenv::islandModel);
  const bool visible = ctx.env(kitenv::loopsVisible);
  auto judged = ctx.state<bool>("judged", false);
  auto flight = ctx.state<std::optional<SharedFlight::Context>>("artFlight", std::nullopt);
  const NowArtFlight art = judged.get() ? NowArtFlight{false, flight.get()} : NowArtFlight{};
  const auto wash = music && music->albumWash ? music->albumWash() : std::nullopt;
  const bool active = music && music->hasActiveSession && music->hasActiveSession();
  View content = music && music->body ? music->body(art) : View(EmptyView());
  // The handlers below outlive this call, so they hold weak pointers and do nothing once the music
  // object is gone.
  std::weak_ptr<NowMusic> weakMusic = music;
  std::weak_ptr<IslandModel> weakIsland = island;
  const bool hasIsland = island != nullptr;
  auto showPlayer = [weakMusic] {
    if (auto m = weakMusic.lock(); m && m->showPlayer) m->showPlayer();
  };
  const auto card = Shape::roundedRect(kCornerRadius);
  return ZStack({View(NowWash{wash, NowWash::kGround}), content})
      .frame(FrameSpec{}.maxWidth(INFINITY).maxHeight(INFINITY))
      .clipShape(card)
      .contentShape(card)
      .onAppear([judged, flight, weakIsland, hasIsland] {
        // Appearing again keeps the first verdict, so the art is not sent flying a second time.
        if (judged.get()) return;
        judged.set(true);
        auto i = weakIsland.lock();
        std::optional<double> body;
        // Without an island the height stays empty, and artFlight then answers no flight.
        if (hasIsland && i) body = i->frame.peek().bodyHeight;
        const auto memory = ClosedFaceMemory::memory(i);
        const auto shown = memory->shown ? std::optional<std::string>(memory->shown->key) : std::nullopt;
        flight.set(artFlight(body, shown));
      })
      .onChange<bool>(visible, [showPlayer](const bool&, const bool& now) {
        if (!now) showPlayer();
      })
      .onChange<bool>(active, [showPlayer](const bool&, const bool& now) {
        if (!now) showPlayer();
      })
      .onDisappear(showPlayer)
      .accessibilityElement(AccessibilityChildren::contain)
      .accessibilityLabel("Now playing");
}

}  // namespace halvo
