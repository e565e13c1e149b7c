#include "settings/SettingsWindowView.hpp"

#include <limits>

#include "kit/FocusIn.hpp"
#include "kit/Glyph.hpp"
#include "kit/controls/Chips.hpp"
#include "kit/controls/KeyFocus.hpp"
#include "kit/LoopTimeline.hpp"
#include "kit/style/HalvoType.hpp"
#include "kit/style/Palette.hpp"
#include "settings/SettingsSidebar.hpp"
#include "ui/Controls.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;

namespace {
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr PaletteColor windowGround = settingsInk::ground;
constexpr PaletteColor primaryText = settingsInk::primary;
constexpr PaletteColor quietInk = settingsInk::quiet;
constexpr PaletteColor hoverFill = Palette::hairline;

struct SettingsWatch {
  platform::Subscription subscription;
};
}  // namespace

View leastSettingsPane(SettingsSection section) {
  return HalvoType{.size = 13, .weight = HalvoType::Weight::regular, .ink = quietInk}
      .apply(Text(std::string(title(section))))
      .padding(Edge::top, 8)
      .frame(FrameSpec().maxWidth(inf).alignment(Alignment::leading()));
}

View NavButton::body(Ctx& ctx) const {
  auto hovering = ctx.state("hovering", false);
  const bool lit = enabled && hovering.get();
  View face = kitChip(glyphs::view(glyph, 9.1 * glyphs::sizeFactor(glyph), Font::semibold, 13)
                          .frame(13, 13)
                          .foregroundColor(lit ? primaryText : quietInk)
                          .accessibilityHidden(true),
                      ChipStyle{26, 6.5, 6.5, 7}, lit ? hoverFill : Palette::whiteClear)
                  .contentShape(Shape::roundedRect(7));
  View button = Button(face, action).buttonStyle(QuietButtonStyle{});
  if (enabled)
    button = keyFocusable(ctx, button, Shape::roundedRect(7), [run = action](const KeyEvent& e) {
      if (e.key != Key::space || !run) return false;
      run();
      return true;
    });
  return button.disabled(!enabled)
      .onHover([hovering](bool h) { hovering.set(h); })
      .help(label)
      .accessibilityLabel(label);
}

View SettingsTopBar::body(Ctx&) const {
  auto* nav = navigation;
  const bool canBack = nav && !nav->back.get().empty();
  const bool canForward = nav && !nav->forward.get().empty();
  const SettingsSection open = nav ? nav->section.get() : SettingsSection::music;
  View bar = HStack(VAlign::center, 6,
                    {View(NavButton{Glyph::chevronLeft, "Back", canBack,
                                    [nav] {
                                      if (nav) nav->goBack();
                                    }}),
                     View(NavButton{Glyph::chevronRight, "Forward", canForward,
                                    [nav] {
                                      if (nav) nav->goForward();
                                    }}),
                     HalvoType{.size = 15, .weight = HalvoType::Weight::bold, .ink = primaryText}
                         .apply(Text(std::string(title(open))))
                         .lineLimit(1)
                         .padding(Edge::leading, 6),
                     Spacer()})
                 .padding(Edge::horizontal, 18)
                 .frame(FrameSpec().maxWidth(inf).minHeight(SettingsWindowView::topBarHeight).maxHeight(
                     SettingsWindowView::topBarHeight));
  return bar.background(ZStack({View(Shape::rect().fill(windowGround)), View(WindowDragArea{})}));
}

View SettingsWindowView::body(Ctx& ctx) const {
  if (settingsChanged) {
    auto tick = ctx.state("settingsTick", 0);
    ctx.object<SettingsWatch>("settingsWatch", [&] {
      auto* w = new SettingsWatch;
      w->subscription = settingsChanged->connect([tick] { tick.modify([](int& n) { ++n; }); });
      return w;
    });
    (void)tick.get();
  }
  const bool team = onTeam && onTeam();
  const bool reduce = (reducedMotion && reducedMotion()) || ctx.env(env::reduceMotion);
  const bool seen = sight ? sight->canBeSeen.get() : true;
  const SettingsSection section = navigation ? navigation->section.get() : SettingsSection::music;
  const SettingsNavigation::Visit visit = navigation ? navigation->visit.get() : SettingsNavigation::Visit{};

  View page = pane && navigation ? pane(section, *navigation) : leastSettingsPane(section);
  page = page.padding(EdgeInsets{0, 22, 26, 22}).frame(FrameSpec().maxWidth(inf).alignment(Alignment::topLeading()));
  // A move inside the open window shows the page with the entrance; an opening at once.
  if (visit.arrival == SettingsNavigation::Arrival::changed)
    page = page.modifier(FocusInEffect{0, 0, 0.99, SpringConfig{0.46, 0.84}});
  // Every visit is a fresh scroll view: from the top, with fresh state, or at the row a
  // link landed it on (a button that names a switch shows that switch, not the page's top).
  // A page longer than the window wears its knob at the trailing edge, where it stands.
  auto pageScroll = ctx.object<ScrollProxy>("pageScroll", [] { return std::make_shared<ScrollProxy>(); });
  const std::string landing = navigation ? navigation->landing.get() : std::string();
  View scroll = ScrollView(page, Axis::vertical, pageScroll, ScrollIndicator{}).id(ViewId(visit.number)).frame(FrameSpec().maxWidth(inf).maxHeight(inf));
  if (!landing.empty())
    scroll = scroll.onChange(visit.number, true, std::function<void(const std::int64_t&, const std::int64_t&)>(
                                                     [pageScroll, landing](const std::int64_t&, const std::int64_t&) {
                                                       pageScroll->scrollTo(ViewId(landing));
                                                     }));
  std::vector<View> column{View(Shape::rect().fill(Palette::clear)).frame(std::nullopt, topBarHeight), scroll};
  if (pinned && navigation) column.push_back(pinned(section, *navigation));
  View content = VStack(HAlign::center, 0, std::move(column))
                     .frame(FrameSpec().maxWidth(inf).maxHeight(inf))
                     .background(Shape::rect().fill(windowGround))
                     .overlay(View(SettingsTopBar{navigation}), Alignment::top());
  return HStack(VAlign::center, 0,
                {View(SettingsSidebar{navigation, team, codesSyncAvailable}), content})
      .frame(FrameSpec().minWidth(minimumWidth).maxWidth(inf).minHeight(minimumHeight).maxHeight(inf))
      .background(Shape::rect().fill(windowGround))
      .foregroundColor(primaryText)
      .env(env::reduceMotion, reduce)
      .env(kitenv::loopsVisible, seen);
}

}  // namespace halvo
