/*
 * Draws the weather widget from the shared service's observable values. The body first looks for a
 * forecast: with one, it stacks the parts for its size over a sky layer; without one, it turns the
 * service's status and failure into a state card. Both branches end in the same clipped frame,
 * whose watch hooks start and stop the service's watching. Closures that outlive the body hold the
 * service and the view model weakly, so a tap after either is gone does not reach it.
 */
#include "widgets/weather/WeatherWidget.hpp"

#include "features/weather/WeatherService.hpp"
#include "features/weather/WeatherSky.hpp"
#include "kit/style/HalvoType.hpp"
#include "kit/style/LookStyle.hpp"
#include "kit/style/Palette.hpp"
#include "kit/views/WidgetCard.hpp"
#include "notch/NotchViewModel.hpp"
#include "ui/Shape.hpp"
#include "ui/Views.hpp"
#include "widgets/kit/WidgetFaces.hpp"
#include "widgets/kit/WidgetTick.hpp"
#include "widgets/weather/WeatherParts.hpp"
#include "widgets/weather/WeatherPlaceRequest.hpp"

namespace halvo {

using namespace ui;

SurfaceState WeatherWidget::noForecastState(const WeatherService& service, std::function<void()> retry,
                                            std::function<void()> askForPlace) {
  const auto failure = service.failure.get();
  // Both tests are needed: an unavailable status with no failure set still shows the waiting text,
  // and the returns below dereference the failure.
  if (service.status.get() != WeatherService::Status::unavailable || !failure)
    return {SurfaceState::Kind::empty, Glyph::cloudSun, "Reading the sky\u2026", std::nullopt};
  // The cause picks the remedy: a failed forecast can be asked for again, while any other cause
  // offers the place button. Only the chosen callback is moved into the state.
  if (service.failureCause.get() == WeatherService::FailureCause::forecast)
    return {SurfaceState::Kind::failed, Glyph::cloud, failure->sentence, SurfaceState::Action{"Try again", std::move(retry)}};
  return {SurfaceState::Kind::failed, Glyph::location, failure->sentence, SurfaceState::Action{"Set a place", std::move(askForPlace)}};
}

View WeatherWidget::body(Ctx& ctx) const {
  auto services = ctx.env(widgetenv::services);
  std::shared_ptr<WeatherService> service = services && services->feeds ? services->feeds->weather : nullptr;
  // Returning here also skips the watch hooks at the end, as there is no service to watch.
  if (!service) return leastWidgetFace(WidgetKind::weather, size);
  std::weak_ptr<NotchViewModel> weakVm = ctx.envObjectPtr<NotchViewModel>();
  std::weak_ptr<WeatherService> weak = service;
  const auto fill = [](Alignment a) { return FrameSpec().maxWidth(infinity).maxHeight(infinity).alignment(a); };

  View content;
  if (const auto w = service->weather.get()) {
    const View head = View(WeatherTop{service->placeName.get(), !service->isManualPlace.get(), w->temp, false});
    // A lambda, so the small size never builds the hours.
    auto hourArea = [&] {
      if (w->hourForecasts.empty())
        return halvoType(Text("No hourly forecast yet."), weatherNoteType()).opacity(0.8).frame(FrameSpec().maxWidth(infinity));
      return View(WeatherHourStrip{WeatherSky::hours(*w, 6, "", ""), size == WidgetSize::large ? 4.0 : 2.0});
    };
    const View condition =
        View(WeatherCondition{*w}).padding(Edge::trailing, 12).padding(Edge::top, 13).frame(FrameSpec().maxWidth(infinity).alignment(Alignment::topTrailing()));
    std::vector<View> parts;
    if (size == WidgetSize::small) {
      parts = {head.padding(12).frame(fill(Alignment::topLeading())),
               View(WeatherFootLine{*w}).padding(EdgeInsets{0, 12, 11, 10}).frame(fill(Alignment::bottomLeading()))};
    } else if (size == WidgetSize::large) {
      // The parts share one top-left origin, so top padding alone sets the rows: hours begin at 72
      // and the week at 136, leaving the hours 64 in height. Changing one means checking the
      // other.
      const double now = widgetNow(ctx);
      parts = {head.padding(Edge::leading, 12).padding(Edge::top, 11), condition,
               hourArea().padding(Edge::horizontal, 10).padding(Edge::top, 72),
               View(WeatherWeek{WeatherSky::days(*w, now, 5, "", "")}).padding(Edge::horizontal, 12).padding(Edge::top, 136)};
    } else {
      parts = {head.padding(Edge::leading, 12).padding(Edge::top, 11), condition,
               hourArea().padding(Edge::horizontal, 10).padding(Edge::bottom, 11).frame(fill(Alignment::bottom()))};
    }
    content = ZStack(Alignment::topLeading(), {View(WeatherSkyLayer{!w->isDay}), ZStack(Alignment::topLeading(), std::move(parts)).frame(fill(Alignment::topLeading()))});
  } else {
    auto retry = [weak] {
      if (auto s = weak.lock(); s && s->isLive()) s->refresh();
    };
    // The request is marked before the tab opens, so it is already pending when the weather screen
    // appears. It stays pending even if the view model is gone.
    auto askForPlace = [weakVm, request = services->weatherPlace] {
      if (request) request->pending = true;
      if (auto vm = weakVm.lock()) (void)vm->openTab(WidgetKind::weather);  // a closed panel changes nothing
    };
    // While the page is arranged the face holds back its own taps: a hold that starts the
    // arranging must not also ask for a place when it lets go.
    auto state = noForecastState(*service, retry, askForPlace);
    if (state.action) {
      // Copied out first, because the wrapper replaces the very slot it calls. The editing flag is
      // read as the body runs, not at the tap.
      auto perform = state.action->perform;
      state.action->perform = [perform, editing = ctx.env(kitenv::isEditingSpace)] {
        if (!editing) perform();
      };
    }
    View card = widgetStateCard(size, WidgetLabel{"Weather", Glyph::cloudSun}, std::move(state));
    if (size == WidgetSize::small) card = card.modifier(WidgetHoldEdits{});
    // No sky without a forecast: the state card lies on the plain card ground.
    content = ZStack({View(Color(lookColor(ctx, Palette::cardGround))), card});
  }
  // The hooks sit outside the branch, so watching also runs while no forecast has arrived.
  return ZStack(Alignment::topLeading(), {content})
      .foregroundColor(Palette::weatherWhite)
      .frame(fill(Alignment::topLeading()))
      .clipped()
      .modifier(GlanceWatch{[weak] {
                              if (auto s = weak.lock()) s->startWatching();
                            },
                            [weak] {
                              if (auto s = weak.lock()) s->stopWatching();
                            }});
}

}  // namespace halvo
