#include "tiles/NotificationsScreen.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>

#include "kit/FocusIn.hpp"
#include "kit/Glyph.hpp"
#include "kit/controls/Buttons.hpp"
#include "kit/controls/KitHover.hpp"
#include "kit/layouts/ShelfLayouts.hpp"
#include "kit/style/HalvoType.hpp"
#include "kit/style/Palette.hpp"
#include "kit/style/StyledText.hpp"
#include "tiles/NotificationsView.hpp"
#include "ui/Controls.hpp"
#include "ui/Text.hpp"
#include "ui/Views.hpp"
#include "platform/LocaleFormat.hpp"
#include "platform/UnicodeText.hpp"

namespace halvo {

using namespace ui;

namespace {

std::tm localDay(double seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm out{};
  localtime_r(&t, &out);
  return out;
}

View icon(const std::shared_ptr<const ImageBitmap>& image, double side) {
  if (image) return View(Image(image, true)).frame(side, side).accessibilityHidden(true);
  return ZStack(Alignment::center(),
                {View(Shape::roundedRect(side * 0.27).fill(Palette::fill)),
                 glyphs::view(Glyph::bell, side * 0.5 * 0.7 * 0.94, 500, side / 2)
                     .frame(side / 2, side / 2)
                     .foregroundColor(Palette::inkSecondary)})
      .frame(side, side)
      .accessibilityHidden(true);
}

// A notification that arrives settles from a blur at the top of the list (0: just in, 1: settled).
struct NotificationArrival {
  double progress = 1;
  View body(Ctx&, View content) const {
    return content.opacity(progress)
        .blur((1 - progress) * 9)
        .scaleEffect(0.965 + 0.035 * progress, UnitPoint::top());
  }
  bool operator==(const NotificationArrival&) const = default;
};

// Lines a body takes in the row's width, one or two.
int bodyLines(const std::string& body, const HalvoType& type) {
  constexpr double kBodyWidth = 422;  // points, the row's text column
  const double line = TextMeasure::lineHeight(type.nsFont());
  if (!(line > 0)) return 1;
  const double tall = TextMeasure::size(body, type.nsFont(), kBodyWidth).height;
  return std::clamp(static_cast<int>(std::lround(tall / line)), 1, 2);
}

View entering(const View& v, double delay) {
  return focusIn(v.compositingGroup(), delay, -3, 0.965, SpringConfig{0.46, 0.84});
}

}  // namespace

NotificationsPhase notificationsPhase(const NotificationMirror::State& state, std::size_t items) {
  using Kind = NotificationMirror::State::Kind;
  switch (state.kind) {
    case Kind::off: return NotificationsPhase::off;
    case Kind::failed: return NotificationsPhase::failed;
    case Kind::unavailable: return state.reason.empty() ? NotificationsPhase::off : NotificationsPhase::failed;
    case Kind::loaded: break;
  }
  return items == 0 ? NotificationsPhase::quiet : NotificationsPhase::list;
}

std::optional<SurfaceState> notificationsSurfaceState(NotificationsPhase phase, const std::string& reason, bool compact,
                                                      const NotificationsActions& actions) {
  SurfaceState s;
  switch (phase) {
    case NotificationsPhase::off:
      s.kind = SurfaceState::Kind::empty;
      s.glyph = Glyph::bell;
      s.sentence = compact ? "Mirroring is off."
                           : "See your Messages, Mail and app notifications here. Halvo follows the ones that "
                             "arrive while mirroring is on.";
      s.action = SurfaceState::Action{"Turn on", actions.turnOn};
      return s;
    case NotificationsPhase::quiet:
      s.kind = SurfaceState::Kind::empty;
      s.glyph = Glyph::bellBadge;
      s.sentence = compact ? "Quiet, nothing new." : "Quiet. New notifications appear here as they arrive.";
      return s;
    case NotificationsPhase::failed:
      s.kind = SurfaceState::Kind::failed;
      s.glyph = Glyph::failed;
      s.sentence = reason;
      s.action = SurfaceState::Action{"Turn off", actions.turnOff};
      return s;
    case NotificationsPhase::list: return std::nullopt;
  }
  return std::nullopt;
}

std::string notificationAge(double date, double now, std::string_view locale) {
  const double elapsed = now - date;
  if (elapsed < 60) return "Just now";
  if (elapsed < 3600) return std::to_string(static_cast<long>(elapsed / 60)) + " min ago";
  if (elapsed < 10800) {
    const long h = static_cast<long>(elapsed / 3600);
    return h == 1 ? std::string("1 hour ago") : std::to_string(h) + " hours ago";
  }
  const auto then = localDay(date), today = localDay(now);
  // The calendar day before today, not 24 hours back: a day around a clock change is 23 or 25 hours.
  std::tm dayBefore = today;
  dayBefore.tm_mday -= 1;
  dayBefore.tm_hour = 12;
  dayBefore.tm_min = dayBefore.tm_sec = 0;
  dayBefore.tm_isdst = -1;
  const std::time_t noonBefore = std::mktime(&dayBefore);
  const auto yesterday = localDay(static_cast<double>(noonBefore));
  auto sameDay = [](const std::tm& a, const std::tm& b) { return a.tm_year == b.tm_year && a.tm_yday == b.tm_yday; };
  char out[32];
  if (sameDay(then, today)) return notificationTimeOfDay(date);
  if (sameDay(then, yesterday)) return "Yesterday";
  if (auto day = platform::formatDateSkeleton(date * 1000, "MMMd", locale)) return *day;
  std::strftime(out, sizeof out, "%b %e", &then);
  std::string text = out;
  if (const auto two = text.find("  "); two != std::string::npos) text.erase(two, 1);
  return text;
}

View NotificationsScreen::body(Ctx& ctx) const {
  if (!mirror) return EmptyView();
  const bool reduce = ctx.env(env::reduceMotion);
  const double base = FocusIn::baseDelay(ctx.env(kitenv::surfaceChange));
  const auto& state = mirror->state.get();
  const auto& items = mirror->items.get();
  const auto phase = notificationsPhase(state, items.size());
  auto shown = appeared;
  auto marked = [this](const View& content, const std::string& name) { return hitTarget ? hitTarget(content, name) : content; };
  if (const auto block = notificationsSurfaceState(phase, state.reason, false, actions))
    return entering(marked(View(SurfaceStateView{*block, SurfaceStateView::Layout::regular, std::nullopt}), "state")
                        .frame(FrameSpec{}.maxWidth(infinity).minHeight(246)),
                    base + 0.026)
        .onAppear([shown] {
          if (shown) shown();
        });

  const double at = now ? now() : std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  const auto headline = HalvoType::label;
  const auto subtitleType = textStyle(12, HalvoType::Weight::medium, 1.25);
  const auto bodyType = textStyle(12, HalvoType::Weight::regular, 1.3);
  const auto timeType = textStyle(11, HalvoType::Weight::regular, 1.2);
  std::vector<View> rows;
  double estimate = 0;
  const auto arrive = reduce ? Animation::spring(0.16, 1) : Animation::spring(0.46, 0.84);
  const auto leave = reduce ? Animation::spring(0.16, 1) : Animation::spring(0.3, 0.84);
  for (std::size_t index = 0; index < items.size(); ++index) {
    const auto& item = items[index];
    auto hovering = ctx.state("hover." + item.id, false);
    auto title = std::string(platform::trimmed(item.title));
    if (title.empty()) title = mirror->appName(item.app);
    std::vector<View> lines;
    lines.reserve(2);
    lines.push_back(HStack(VAlign::firstTextBaseline, 8,
                           {halvoType(Text(title).lineLimit(1), headline).foregroundColor(Palette::ink), Spacer(4),
                            halvoType(Text(notificationAge(item.date, at)).lineLimit(1), timeType)
                                .foregroundColor(Palette::inkTertiary)
                                .fixedSize()}));
    double h = 13 * 1.3 + 16;
    if (!platform::isBlank(item.subtitle)) {
      lines.push_back(halvoType(Text(item.subtitle).lineLimit(1), subtitleType).foregroundColor(Palette::inkSecondary));
      h += 12 * 1.25 + 2;
    }
    if (!platform::isBlank(item.body)) {
      std::string body = item.body;
      std::replace(body.begin(), body.end(), '\n', ' ');
      h += 12 * 1.3 * bodyLines(body, bodyType) + 2;
      lines.push_back(halvoType(Text(std::move(body)).lineLimit(2), bodyType).foregroundColor(Palette::inkSecondary));
    }
    estimate += std::max(h, 42.0);
    // The stagger stops growing after the sixth row.
    const double delay = base + static_cast<double>(std::min<std::size_t>(index, 5) + 1) * 0.026;
    View card = HStack(VAlign::top, 12,
                       {icon(mirror->icon(item.app), 26),
                        VStack(HAlign::leading, 2, std::move(lines)).frame(FrameSpec{}.maxWidth(infinity).alignment(Alignment::leading()))})
                    .padding(8)
                    .background(Shape::roundedRect(12).fill(hovering.get() ? Palette::hairline : Palette::whiteClear));
    rows.push_back(entering(marked(kitHover(card, true, false, [hovering](bool in) { hovering.set(in); })
                                       .animation(reduce ? Animation::spring(0.16, 1) : Animation::spring(0.3, 0.84), hovering.get())
                                       .accessibilityElement(AccessibilityChildren::combine),
                                   "notification-" + std::to_string(index)),
                            delay)
                       .transition(Transition::asymmetric(
                           Transition::modifier(NotificationArrival{0}, NotificationArrival{1}).animation(arrive),
                           Transition::opacity().animation(leave)))
                       .id(ViewId("notification." + item.id)));
  }
  std::string order;
  for (const auto& item : items) order += item.id + ",";
  View list = VStack(HAlign::center, 0, std::move(rows))
                  .animation(reduce ? Animation::spring(0.16, 1) : Animation::spring(0.46, 0.84), order);
  if (estimate > kListCap) list = ScrollView(list, Axis::vertical).frame(FrameSpec{}.minHeight(kListCap).maxHeight(kListCap));
  View footer = entering(HStack(VAlign::center, 6,
                       {glyphs::view(Glyph::lock, 9.492, 500, 12).frame(12, 12).accessibilityHidden(true),
                        halvoType(Text("Followed on this computer since Halvo started").lineLimit(1),
                                  textStyle(11.5, HalvoType::Weight::medium))
                            .fixedSize(),
                        Spacer(8), marked(View(LinkButton{"Turn off", std::nullopt, actions.turnOff}).fixedSize().help("Stop mirroring notifications"), "turn-off")})
                    .foregroundColor(Palette::inkTertiary),
                         base + 0.156);
  return VStack(HAlign::leading, 10, {list, footer})
      .frame(FrameSpec{}.maxWidth(infinity).alignment(Alignment::topLeading()))
      .onAppear([shown] {
        if (shown) shown();
      });
}

View NotificationsWidget::body(Ctx&) const {
  if (!mirror) return EmptyView();
  const auto& state = mirror->state.get();
  const auto& items = mirror->items.get();
  const auto phase = notificationsPhase(state, items.size());
  std::vector<View> parts;
  parts.push_back(View(WidgetLabel{"Notifications", Glyph::bell}));
  const double at = now ? now() : std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  const auto headline = HalvoType::rowTitle;
  const auto detail = textStyle(11.5, HalvoType::Weight::regular, 1.3);
  const auto timeType = textStyle(11, HalvoType::Weight::regular, 1.2);
  auto titleOf = [this](const NotificationMirror::Item& item) {
    auto t = std::string(platform::trimmed(item.title));
    return t.empty() ? mirror->appName(item.app) : t;
  };
  auto row = [&](const NotificationMirror::Item& item, const HalvoType& detailType) {
    std::vector<View> texts;
    texts.reserve(2);
    texts.push_back(HStack(VAlign::firstTextBaseline, 6,
                           {halvoType(Text(titleOf(item)).lineLimit(1), headline).foregroundColor(Palette::ink),
                            Spacer(4),
                            halvoType(Text(notificationAge(item.date, at)).lineLimit(1), timeType)
                                .foregroundColor(Palette::inkTertiary)
                                .fixedSize()}));
    std::string line(platform::trimmed(item.body));
    if (line.empty()) line = std::string(platform::trimmed(item.subtitle));
    std::replace(line.begin(), line.end(), '\n', ' ');
    if (!line.empty())
      texts.push_back(halvoType(Text(line).lineLimit(1), detailType)
                          .foregroundColor(&detailType == &timeType ? Palette::inkTertiary : Palette::inkSecondary));
    return HStack(VAlign::top, 9, {icon(mirror->icon(item.app), 22), VStack(HAlign::leading, 1, std::move(texts))});
  };
  if (const auto block = notificationsSurfaceState(phase, state.reason, true, actions)) {
    View stateBlock = View(SurfaceStateView{*block, SurfaceStateView::Layout::compact, std::nullopt});
    if (hitTarget) stateBlock = hitTarget(stateBlock, "widget-state");
    parts.push_back(stateBlock.frame(FrameSpec{}.maxWidth(infinity).maxHeight(infinity)));
  } else if (size == WidgetSize::large) {
    std::vector<View> rows;
    for (std::size_t i = 0; i < items.size() && i < 4; ++i) rows.push_back(row(items[i], timeType));
    parts.push_back(VStack(HAlign::leading, 9, std::move(rows)).padding(Edge::top, 10));
  } else {
    std::vector<View> rows;
    rows.reserve(2);
    rows.push_back(row(items.front(), detail));
    if (items.size() >= 2) {
      const auto& second = items[1];
      rows.push_back(HStack(VAlign::center, 6,
                            {icon(mirror->icon(second.app), 14),
                             halvoType(Text(mirror->appName(second.app) + " \u00b7 " + titleOf(second)).lineLimit(1), timeType)
                                 .foregroundColor(Palette::inkTertiary),
                             Spacer(4),
                             halvoType(Text(notificationAge(second.date, at)).lineLimit(1), timeType)
                                 .foregroundColor(Palette::inkTertiary)
                                 .fixedSize()})
                         .padding(Edge::leading, 11));
    }
    parts.push_back(VStack(HAlign::leading, 7, std::move(rows)).padding(Edge::top, 9));
  }
  auto shown = appeared;
  return VStack(HAlign::leading, 0, std::move(parts))
      .padding(12)
      .frame(FrameSpec{}.maxWidth(infinity).maxHeight(infinity).alignment(Alignment::topLeading()))
      .onAppear([shown] {
        if (shown) shown();
      });
}

}  // namespace halvo
