/*
 * Stacks the screen in layers: sky and forecast when the service holds a reading, otherwise a
 * state card, and over either one a dimmed backdrop with the place card. The service's values
 * choose the lower layers, while two flags and a search object in view state run the card. Opening
 * makes the search, raises the card and pins the panel open; closing lowers both flags again. The
 * service's watch is started and stopped along with the screen.
 */
#include "widgets/weather/WeatherScreen.hpp"

#include "features/weather/WeatherPlaceSearch.hpp"
#include "features/weather/WeatherSky.hpp"
#include "kit/FocusIn.hpp"
#include "kit/Glyph.hpp"
#include "kit/controls/KitHover.hpp"
#include "kit/controls/PressStyle.hpp"
#include "kit/style/HalvoType.hpp"
#include "kit/style/LookStyle.hpp"
#include "kit/style/Palette.hpp"
#include "notch/NotchViewModel.hpp"
#include "ui/Animation.hpp"
#include "ui/Environment.hpp"
#include "ui/Shape.hpp"
#include "ui/Views.hpp"
#include "widgets/kit/WidgetTick.hpp"
#include "widgets/weather/WeatherParts.hpp"
#include "widgets/weather/WeatherPlaceCard.hpp"
#include "widgets/weather/WeatherPlaceRequest.hpp"

namespace halvo {

using namespace ui;

namespace {

const HalvoType& linkType() {
  static const HalvoType t = [] {
    HalvoType s;
    s.size = 12;
    s.weight = HalvoType::Weight::medium;
    return s;
  }();
  return t;
}

Animation stateSpring(bool reduce) { return reduce ? Animation::spring(0.16, 1.0) : Animation::spring(0.3, 0.84); }

struct WeatherLink {
  std::string title;
  Glyph glyph = Glyph::location;
  std::function<void()> action;
  bool operator==(const WeatherLink& o) const { return title == o.title && glyph == o.glyph; }
  View body(Ctx& ctx) const {
    auto hovering = ctx.state("hovering", false);
    const bool reduce = ctx.env(env::reduceMotion);
    const bool on = hovering.get();
    View label = HStack(VAlign::center, 5,
                        {glyphs::view(glyph, 7.7 * glyphs::sizeFactor(glyph), Font::medium, 11).frame(11, 11).accessibilityHidden(),
                         halvoType(Text(title).lineLimit(1), linkType())})
                     .opacity(on ? 1 : 0.8)
                     .padding(EdgeInsets{6, 4, 6, 4})
                     .contentShape(Shape::rect())
                     .animation(stateSpring(reduce), on);
    label = kitHover(label, true, false, [hovering](bool inside) { hovering.set(inside); });
    return Button(std::move(label), action).buttonStyle(PressStyle{0.94}).accessibilityLabel(title);
  }
};

}  // namespace

// Sorts the cases without a forecast by what the user can do about them. A failure card needs both
// the unavailable status and a stored failure: the forecast cause offers a retry, another cause
// offers the picker. Unavailable with no stored failure falls through to the waiting card, so an
// empty failure is not dereferenced.
SurfaceState WeatherScreen::surfaceState(const WeatherService& service, std::function<void()> retry,
                                         std::function<void()> openPicker) {
  const auto failure = service.failure.get();
  if (service.status.get() == WeatherService::Status::unavailable && failure) {
    if (service.failureCause.get() == WeatherService::FailureCause::forecast)
      return {SurfaceState::Kind::failed, Glyph::cloud, failure->sentence, SurfaceState::Action{"Try again", std::move(retry)}};
    return {SurfaceState::Kind::failed, Glyph::location, failure->sentence, SurfaceState::Action{"Set a place", std::move(openPicker)}};
  }
  return {SurfaceState::Kind::empty, Glyph::cloudSun, "Reading the sky\u2026", SurfaceState::Action{"Pin a place", std::move(openPicker)}};
}

View WeatherScreen::body(Ctx& ctx) const {
  if (!service) return EmptyView();
  auto svc = service;
  platform::RunLoop* searchLoop = loop;
  auto picking = ctx.state("picking", false);
  auto holding = ctx.state("holding", false);
  auto search = ctx.state<std::shared_ptr<WeatherPlaceSearch>>("search", nullptr);
  const bool reduce = ctx.env(env::reduceMotion);
  // Held weakly so that the closures kept by the views do not keep the panel's model alive; once
  // it is gone, the pin is just not written.
  std::weak_ptr<NotchViewModel> weakVm = ctx.envObjectPtr<NotchViewModel>();

  // What this screen last wrote to the panel's pin; the panel's own value is not read first.
  auto hold = [holding, weakVm](bool v) {
    // A repeat of the value last written returns here, so hold(false) with no hold taken leaves
    // the panel's pin untouched.
    if (holding.get() == v) return;
    holding.set(v);
    if (auto vm = weakVm.lock()) vm->pinnedOpen.set(v);
  };
  // Without a loop it returns before it changes anything. The search is set before picking,
  // because the card shows when both are there, and a new object at each opening leaves the last
  // one's query and matches behind.
  auto openPicker = [picking, search, svc, searchLoop, hold, weakVm] {
    if (!searchLoop) return;
    search.set(std::make_shared<WeatherPlaceSearch>(*svc, *searchLoop));
    picking.set(true);
    hold(true);
    if (auto vm = weakVm.lock(); vm && vm->requestKey) vm->requestKey();
  };
  // The search object stays in state after closing; the lowered flag alone hides the card, and the
  // next opening replaces the object.
  auto closePicker = [picking, hold] {
    picking.set(false);
    hold(false);
  };
  auto retry = [svc] {
    if (svc->isLive()) svc->refresh();
  };

  const auto w = svc->weather.get();
  const auto place = svc->placeName.get();
  const bool manual = svc->isManualPlace.get();
  std::vector<View> layers;
  if (w) {
    const double now = std::chrono::duration<double>(ctx.clock().wallNow().time_since_epoch()).count();
    View hours = w->hourForecasts.empty()
                     ? halvoType(Text("No hourly forecast yet."), weatherNoteType()).opacity(0.8).frame(FrameSpec().maxWidth(infinity))
                     : View(WeatherHourStrip{WeatherSky::hours(*w, 6, locale, zone), 4}).padding(Edge::horizontal, 10);
    View footer = HStack(VAlign::center, 8,
                         {halvoType(Text("Forecast by Open-Meteo").lineLimit(1), weatherNoteType()).opacity(0.8), Spacer(0),
                          View(WeatherLink{manual ? "Change place" : "Pin a place", Glyph::location, openPicker})});
    const auto fill = [](Alignment a) { return FrameSpec().maxWidth(infinity).maxHeight(infinity).alignment(a); };
    layers.push_back(View(WeatherSkyLayer{!w->isDay}));
    // The blocks share one top-left corner and are placed by top padding: hours from 104, the week
    // from 170, which leaves 290 - 170 = 120 points for five days and the foot line. A block that
    // grows taller overlaps the next instead of pushing it down, so these offsets have to change
    // with the blocks.
    layers.push_back(ZStack(Alignment::topLeading(),
                            {View(WeatherTop{place, !manual, w->temp, true}),
                             View(WeatherCondition{*w}).padding(Edge::top, 2).frame(FrameSpec().maxWidth(infinity).alignment(Alignment::topTrailing())),
                             hours.padding(Edge::top, 104),
                             View(WeatherWeek{WeatherSky::days(*w, now, 5, locale, zone)}).padding(Edge::horizontal, 12).padding(Edge::top, 170),
                             footer.padding(Edge::horizontal, 12).frame(fill(Alignment::bottom()))})
                         .frame(fill(Alignment::topLeading())));
  } else {
    const PaletteColor ground = lookColor(ctx, Palette::cardGround);
    // Negative padding lets the ground reach kBleed past the layer on each side, so 290 points of
    // height become 326, while the state text keeps to the screen's own bounds.
    layers.push_back(ZStack({View(Shape::roundedRect(22).fill(ground)).padding(-kBleed),
                             View(SurfaceStateView{surfaceState(*svc, retry, openPicker), SurfaceStateView::Layout::regular, std::nullopt})})
                         .frame(FrameSpec().maxWidth(infinity).maxHeight(infinity)));
  }
  const bool showing = picking.get() && search.get();
  if (showing) {
    // Goes in before the card so that the card lies on top of it; a click on the backdrop closes
    // the card.
    layers.push_back(View(Palette::toastBlack40)
                         .padding(-kBleed)
                         .contentShape(Shape::rect())
                         .onTapGesture(closePicker)
                         .accessibilityLabel("Close")
                         .accessibilityAddTraits(AccessibilityTrait::button)
                         .transition(Transition::opacity()));
    const auto enter = reduce ? Animation::spring(0.16, 1.0) : Animation::spring(0.18, 1.0, 0.05);
    layers.push_back(View(WeatherPlaceCard{svc, search.get(), closePicker})
                         .frame(FrameSpec().maxWidth(infinity).maxHeight(infinity))
                         .transition(Transition::modifier(FocusOutEffect{true, reduce}, FocusOutEffect{false, reduce}).animation(enter)));
  }
  std::weak_ptr<WeatherService> weak = svc;
  return ZStack(Alignment::topLeading(), std::move(layers))
      .frame(FrameSpec().maxWidth(infinity).minHeight(kHeight).maxHeight(kHeight).alignment(Alignment::topLeading()))
      .foregroundColor(Palette::weatherWhite)
      .animation(stateSpring(reduce), showing)
      .modifier(GlanceWatch{[weak] {
                              if (auto s = weak.lock()) s->startWatching();
                            },
                            [weak] {
                              if (auto s = weak.lock()) s->stopWatching();
                            }})
      .onAppear([openPicker, request = placeRequest] {
        // take() clears the ask, so one request opens the card once and a later appearance starts
        // without it.
        if (request && request->take()) openPicker();
      })
      .onDisappear([holding, weakVm] {
        // Covers a screen that goes away with the card still up: without this the panel would stay
        // pinned open. With no hold taken, the pin is left alone.
        if (!holding.get()) return;
        holding.set(false);
        if (auto vm = weakVm.lock()) vm->pinnedOpen.set(false);
      });
}

}  // namespace halvo
