#include "settings/sections/SettingsPanelView.hpp"

#include <cmath>
#include <limits>

#include "account/TeamRules.hpp"
#include "desktop/ShortcutCenter.hpp"
#include "kit/style/Palette.hpp"
#include "kit/style/StyledText.hpp"
#include "settings/sections/NotchPermissionRows.hpp"
#include "settings/sections/NotchSettingsRows.hpp"
#include "settings/sections/SettingsPanelPanes.hpp"
#include "settings/sections/SoftwareUpdateCard.hpp"
#include "kit/KeyNames.hpp"
#include "kit/controls/KitHover.hpp"
#include "kit/controls/LineIcon.hpp"
#include "kit/controls/PressStyle.hpp"
#include "notch/NotchViewModel.hpp"
#include "platform/UserDefaults.hpp"
#include "quorvokit/QuorvoInstallID.hpp"
#include "settings/NotchSettingsLook.hpp"
#include "ui/Controls.hpp"
#include "ui/EdgeMove.hpp"

namespace halvo {

using namespace ui;

// ---- Categories

std::optional<SettingsCategory> SettingsPanelView::availableCategory(std::optional<SettingsCategory> category,
                                                                     bool onTeam) {
  if (category == SettingsCategory::team && !onTeam) return std::nullopt;
  return category;
}

std::vector<SettingsCategory> SettingsPanelView::categoryList(bool onTeam) {
  std::vector<SettingsCategory> out;
  for (auto c : allSettingsCategories())
    if (c != SettingsCategory::team || onTeam) out.push_back(c);
  return out;
}

std::optional<SettingsCategory> SettingsPanelView::currentCategory(const SettingsStore& store, bool onTeam) {
  auto v = store.defaults().object(kCategoryKey);
  if (!v) return std::nullopt;
  const auto* raw = v->asString();
  if (!raw) {
    store.reportBadValue(kCategoryKey, *v, "a settings category");
    return std::nullopt;
  }
  return availableCategory(settingsCategoryFromString(*raw), onTeam);
}

void SettingsPanelView::select(SettingsStore& store, SettingsCategory category) {
  store.set(kCategoryKey, platform::PlistValue(std::string(toString(category))));
}

void SettingsPanelView::back(SettingsStore& store) {
  store.set(kCategoryKey, platform::PlistValue(std::string()));
}

// ---- Footer texts

std::string SettingsPanelView::displayText(const ShortcutBinding& binding, const KeyNames& names) {
  return names.text(binding.combo());
}

std::string SettingsPanelView::footerLine(const std::string& version, const ShortcutBinding& toggle,
                                          const KeyNames& names) {
  std::string line = "Halvo ";
  line.append(version.empty() ? std::string("0") : version);
  if (toggle.enabled) {
    line.append(" \u00B7 ");
    line.append(displayText(toggle, names));
    line.append(" opens");
  }
  return line;
}

// ---- Converting bindings

double SettingsPanelView::hoverDelayPosition(double d) {
  constexpr auto s = Settings::openHoverDelay;
  if (!std::isfinite(d)) return (s.fallback - s.least) / (s.most - s.least);
  if (d < s.least) return 0;
  return (std::min(d, s.most) - s.least) / (s.most - s.least);
}

std::string SettingsPanelView::fullScreenGuardLabel(const std::string& stored) {
  if (stored == "normal") return "Normal";
  if (stored == "click") return "Click";
  return "Longer";
}

std::int64_t SettingsPanelView::clipboardLimitFrom(const std::string& t) {
  constexpr std::int64_t fallback = 50;
  if (t.empty()) return fallback;
  std::size_t i = 0;
  bool negative = false;
  if (t[0] == '+' || t[0] == '-') {
    negative = t[0] == '-';
    i = 1;
  }
  if (i == t.size()) return fallback;
  // Accumulated as a negative number, so the 64-bit minimum fits too.
  std::int64_t value = 0;
  constexpr auto lowest = std::numeric_limits<std::int64_t>::min();
  for (; i < t.size(); ++i) {
    if (t[i] < '0' || t[i] > '9') return fallback;
    const int digit = t[i] - '0';
    if (value < (lowest + digit) / 10) return fallback;
    value = value * 10 - digit;
  }
  if (!negative) {
    if (value == lowest) return fallback;
    return -value;
  }
  return value;
}

// ---- Music

MusicSidesPrefs SettingsPanelView::sidesFor(ClosedMusicStyle style) {
  using S = MusicSidesPrefs::Style;
  using L = MusicSidesPrefs::Left;
  using R = MusicSidesPrefs::Right;
  switch (style) {
    case ClosedMusicStyle::twinCircles: return {S::bubbles, L::art, R::equaliser};
    case ClosedMusicStyle::progressRing: return {S::bubbles, L::artAndRing, R::equaliser};
    case ClosedMusicStyle::bareEqualizer: return {S::minimal, L::artAndRing, R::equaliser};
    case ClosedMusicStyle::miniTransport: return {S::bubbles, L::art, R::playPause};
  }
  return {};
}

void SettingsPanelView::pickMusicStyle(SettingsStore& store, ClosedMusicStyle style) {
  // With the music off only the remembered look changes; turning it on brings that look back.
  if (!musicInNotch(store)) {
    // Announced, so every card shows the pick at once.
    store.setWrapped(Settings::closedMusicStyle, style);
    return;
  }
  const auto sides = sidesFor(style);
  store.updateMusicSettings([sides](MusicSettings& m) { m.sides = sides; });
}

void SettingsPanelView::setMusicInNotch(SettingsStore& store, bool on) {
  if (!on) {
    store.updateMusicSettings([](MusicSettings& m) { m.sides.style = MusicSidesPrefs::Style::hidden; });
    return;
  }
  const auto sides = sidesFor(shownMusicStyle(store));
  store.updateMusicSettings([sides](MusicSettings& m) { m.sides = sides; });
}

bool SettingsPanelView::musicInNotch(SettingsStore& store) {
  return SettingsStore::legacyMusicStyle(store.musicSettings().sides).show;
}

ClosedMusicStyle SettingsPanelView::shownMusicStyle(SettingsStore& store) {
  if (auto style = SettingsStore::legacyMusicStyle(store.musicSettings().sides).style) return *style;
  return store.wrapped(Settings::closedMusicStyle);
}

// ---- The token

Keychain::WriteResult SettingsPanelView::storeGitHubToken(IntegrationsStore& integrations, const Keychain& keychain,
                                                          const std::string& token) {
  // The token is used for the rest of the run even when the keychain refuses it (the
  // keychain logs that); only the next launch reads the old one back.
  integrations.cachedGitHubToken = token;
  const auto result = keychain.write(token, "githubToken");
  integrations.changed.emit();
  return result;
}

std::optional<std::string> SettingsPanelView::tokenProblem(const Keychain::WriteResult& result) {
  if (result.kind != Keychain::WriteResult::Kind::failed) return std::nullopt;
  return "The token couldn't be stored: " + Keychain::describe(result.status);
}

// ---- Views

namespace {

const std::vector<std::string> kBack = {"M15 18l-6-6 6-6"};
const std::vector<std::string> kChevron = {"M9 18l6-6-6-6"};

// Redraws the panel on every change notice of the stores it shows.
struct PanelWatch {
  platform::Subscription store, integrations;
};

struct CategoryRow {
  SettingsCategory category;
  std::function<void()> action;
  View body(Ctx& ctx) const {
    auto hovering = ctx.state("hovering", false);
    const bool reduce = ctx.env(env::reduceMotion);
    const bool h = hovering.get();
    const Shape ground = Shape::roundedRect(7);
    View label =
        HStack(VAlign::center, 10,
               {VStack(HAlign::leading, 2,
                       {plainText(std::string(title(category)), 11.5, Font::medium, panellook::primary).lineLimit(1),
                        plainText(std::string(subtitle(category)), 10.5, Font::regular, panellook::secondary)
                            .lineLimit(1)})
                    .layoutPriority(1),
                Spacer(6), View(LucideIcon{kChevron, 11, 2}).foregroundColor(h ? panellook::tertiary : panellook::secondary)})
            .padding(Edge::horizontal, 8)
            .frame(FrameSpec().maxWidth(infinity).minHeight(40).maxHeight(40))
            .background(View(ground.fill(h ? Palette::wash055 : Palette::clear)))
            .contentShape(ground)
            .animation(panellook::stateChange(reduce), h);
    View button = Button(label, action).buttonStyle(NoPressStyle{}).accessibilityLabel(std::string(title(category)));
    return kitHover(button, true, false, [hovering](bool in) { hovering.set(in); });
  }
};

View backButton(SettingsCategory category, std::function<void()> action) {
  View label =
      HStack(VAlign::center, 7,
             {View(LucideIcon{kBack, 12, 2.4})
                  .foregroundColor(panellook::tertiary)
                  .frame(28, 28)
                  .background(View(Shape::circle().fill(Palette::wash055))),
              plainText(std::string(title(category)), 12.5, Font::semibold, panellook::primary).lineLimit(1)})
          .padding(Edge::leading, 1)
          .contentShape(Shape::rect());
  return Button(label, std::move(action)).buttonStyle(NoPressStyle{}).help("Back to all settings").accessibilityLabel("Back to all settings");
}

}  // namespace

View SettingsPanelView::body(Ctx& ctx) const {
  if (!services || !services->store) return EmptyView();
  auto tick = ctx.state("storeTick", 0);
  auto store = services->store;
  auto* integrations = services->integrations;
  ctx.object<PanelWatch>("panelWatch", [&] {
    auto* w = new PanelWatch;
    w->store = store->objectWillChange().connect([tick] { tick.modify([](int& n) { ++n; }); });
    if (integrations) w->integrations = integrations->changed.connect([tick] { tick.modify([](int& n) { ++n; }); });
    return w;
  });
  (void)tick.get();
  auto launchAtLogin = ctx.state("launchAtLogin", false);
  auto shareInstallCount = ctx.state("shareInstallCount", store->value(Settings::quorvoShareInstallCount));
  const bool reduce = ctx.env(env::reduceMotion);
  const bool onTeam = services->team && services->team->config.get().has_value();
  const auto category = currentCategory(*store, onTeam);
  auto* st = store.get();

  View content;
  if (category) {
    PanelPanes panes{services, vm, launchAtLogin, shareInstallCount};
    content = VStack(HAlign::leading, 7,
                     {backButton(*category, [st] { back(*st); }),
                      VStack(HAlign::center, 6, {panes.pane(*category)})})
                  .id(std::string("page.").append(toString(*category)))
                  .transition(moveTransition(Edge::trailing).combined(Transition::opacity()));
  } else {
    std::vector<View> rows;
    for (auto c : categoryList(onTeam))
      rows.push_back(View(CategoryRow{c, [st, c] { select(*st, c); }}).id(std::string(toString(c))));
    content = VStack(HAlign::center, 6,
                     {View(SoftwareUpdateCard{services->updater, services->version}), VStack(HAlign::center, 6, std::move(rows))})
                  .id("home")
                  .transition(moveTransition(Edge::leading).combined(Transition::opacity()));
  }
  std::vector<View> stack{ScrollView(View(content).frame(FrameSpec().maxWidth(infinity).alignment(Alignment::topLeading())))};
  if (!category) {
    auto actions = services->actions;
    const KeyNames names = services->shortcutCenter ? services->shortcutCenter->names() : KeyNames::current();
    stack.push_back(HStack(VAlign::center, 8,
                           {Button(Text(footerLine(services->version, store->shortcutBinding(Hotkey::toggle), names))
                                       .font(Font::system(10.5).monospacedDigit())
                                       .foregroundColor(panellook::secondary)
                                       .frame(FrameSpec().minHeight(24).maxHeight(24).alignment(Alignment::leading()))
                                       .contentShape(Shape::rect()),
                                   [st] { select(*st, SettingsCategory::whatsNew); })
                                .buttonStyle(NoPressStyle{})
                                .help("What's new in this version"),
                            Spacer(),
                            Button(plainText("Quit Halvo", 10.5, Font::medium, panellook::danger),
                                   [actions] {
                                     if (actions.quit) actions.quit();
                                   })
                                .buttonStyle(NoPressStyle{})})
                        .padding(EdgeInsets{8, 2, 0, 2}));
  }
  auto services_ = services;
  // The switch animates when the stored choice changes, not the page shown: a team that
  // arrives while its page is stored shows the page at once.
  std::string raw;
  if (auto v = store->defaults().object(kCategoryKey))
    if (const auto* text = v->asString()) raw = *text;
  return VStack(HAlign::center, 0, std::move(stack))
      .animation(reduce ? Animation::linear(0.12) : Animation::curve(0.2, 0.9, 0.25, 1.0, 0.32), raw)
      .onAppear([services_, launchAtLogin] {
        if (services_->actions.launchAtLogin) launchAtLogin.set(services_->actions.launchAtLogin() == LaunchAtLogin::on);
      });
}

}  // namespace halvo
