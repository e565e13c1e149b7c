/*
 * Turns a settings category into the view shown for it in the settings panel. Control enters at
 * pane(), which picks a builder; a builder reads current values from the shared services, wraps
 * them in bindings and stacks the rows. Reads happen through the binding getters or while the pane
 * is being built, and writes go back to the settings store, its defaults or an optional action.
 * Optional actions are tested before they are called, so a service that was not supplied makes a
 * control do less instead of failing. The builders need no order among themselves: what they share
 * is the store, the two mirrored switches and a weak link to the notch's view model.
 */
#include "settings/sections/SettingsPanelPanes.hpp"

#include <string>
#include <vector>

#include "account/TeamRules.hpp"
#include "account/TeamSettingsView.hpp"
#include "kit/style/Palette.hpp"
#include "kit/style/StyledText.hpp"
#include "settingkeys/SettingKeys.hpp"
#include "settings/sections/DisplayChoiceRows.hpp"
#include "settings/sections/ExternalDisplayPicker.hpp"
#include "settings/sections/NotchPermissionRows.hpp"
#include "settings/sections/NotchSettingsRows.hpp"
#include "settings/sections/NotesFolderRow.hpp"
#include "settings/sections/NotesMirrorStatus.hpp"
#include "settings/sections/ScreensRow.hpp"
#include "settings/sections/SettingsPanelView.hpp"
#include "kit/controls/Chips.hpp"
#include "kit/controls/Pills.hpp"
#include "kit/controls/ValueControls.hpp"
#include "notch/NotchViewModel.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/Uuid.hpp"
#include "quorvokit/QuorvoInstallID.hpp"
#include "settings/CredentialField.hpp"
#include "settings/MusicStylePicker.hpp"
#include "settings/NotchSettingsLook.hpp"
#include "platform/UnicodeText.hpp"

namespace halvo {

using namespace ui;
using namespace notchrows;

namespace {

// Both fields take part in the comparison, so a card that stops being the newest differs from its
// former self even when its entry is unchanged.
struct ChangelogCard {
  ChangelogEntry entry;
  // whatsNew() sets this for the first entry in the list; the card does not compare versions or
  // dates itself.
  bool isLatest = false;
  bool operator==(const ChangelogCard&) const = default;
  View body(Ctx&) const {
    std::vector<View> header{Text(entry.version)
                                 .font(Font::system(15, Font::light).monospacedDigit())
                                 .foregroundColor(panellook::primary)};
    if (isLatest)
      header.push_back(kitChip(plainText("Latest", 10, Font::semibold, panellook::amber), ChipStyle{16, 5, 5, 6, 1},
                               std::nullopt, panellook::amber.opacity(0.4)));
    // The spacer takes up the free width, which pushes the date to the far end of the header with
    // a gap of at least 6.
    header.push_back(Spacer(6));
    header.push_back(
        Text(entry.date).font(Font::system(10.5).monospacedDigit()).foregroundColor(panellook::secondary));
    std::vector<View> points;
    // A point's id is its own text, so identity follows the wording and not the position in the
    // list.
    for (const auto& p : entry.points)
      points.push_back(HStack(VAlign::firstTextBaseline, 7,
                              {plainText("\u2022", 10.5, Font::semibold, panellook::secondary),
                               plainText(p, 10.5, Font::regular, panellook::tertiary).fixedSize(false, true)})
                           .id(p));
    std::vector<View> column{HStack(VAlign::firstTextBaseline, 7, std::move(header)),
                             plainText(entry.headline, 11.5, Font::semibold, panellook::primary).fixedSize(false, true)};
    // An entry without points adds no empty stack, which would otherwise cost one more gap of 6
    // under the headline.
    if (!points.empty()) column.push_back(VStack(HAlign::leading, 4, std::move(points)));
    // The hairline is an overlay, so it adds nothing to the card's height. whatsNew() stacks the
    // cards with no spacing, so the distance between two cards comes from this padding: 10 below
    // one and 10 above the next make 20.
    return VStack(HAlign::leading, 6, std::move(column))
        .padding(EdgeInsets{10, 2, 10, 2})
        .frame(FrameSpec().maxWidth(infinity).alignment(Alignment::leading()))
        .overlay(View(Palette::wash05).frame(FrameSpec().maxWidth(infinity).minHeight(1).maxHeight(1)),
                 Alignment::bottom());
  }
};

// The frame takes the full width so that the text stays at the leading edge even in a centred
// column, such as the one tools() returns.
View heading(const std::string& text) {
  return plainText(text, 10, Font::medium, panellook::secondary)
      .padding(Edge::leading, 2)
      .frame(FrameSpec().maxWidth(infinity).alignment(Alignment::leading()));
}

}  // namespace

// There is no default label, so a compiler with switch warnings turned on can point out a category
// that was added without a pane.
View PanelPanes::pane(SettingsCategory category) const {
  switch (category) {
    case SettingsCategory::team: return team();
    case SettingsCategory::general: return general();
    case SettingsCategory::openingFeel: return openingFeel();
    case SettingsCategory::nowPlaying: return nowPlaying();
    case SettingsCategory::display: return display();
    case SettingsCategory::permissions: return View(NotchPermissionRows{services});
    case SettingsCategory::integrations: return integrations();
    case SettingsCategory::tools: return tools();
    case SettingsCategory::whatsNew: return whatsNew();
  }
  // Reached when the value matches none of the cases above, for example an integer cast to the
  // enum; the panel then shows an empty pane.
  return EmptyView();
}

View PanelPanes::general() const {
  auto& store = *services->store;
  // The closures below keep this plain pointer, which does not extend the store's life. The store
  // has to outlive every view that still holds one of these bindings.
  auto* st = &store;
  // Copied by value, so the closures carry their own set of actions and do not refer back to this
  // pane object.
  auto actions = services->actions;
  auto login = launchAtLogin;
  // The switch ends each change on the system's answer, not on the wish.
  Binding<bool> loginBinding([login] { return login.get(); },
                             [login, actions](bool on) {
                               // The request has to come before the read below, or the switch
                               // would show the state from before the change.
                               if (actions.setLaunchAtLogin) actions.setLaunchAtLogin(on);
                               // Every answer other than on counts as off, and so does a missing
                               // reader. If the user asks for on and the system reports anything
                               // else, the switch drops back to off.
                               login.set(actions.launchAtLogin && actions.launchAtLogin() == LaunchAtLogin::on);
                             });
  // This is checked once, while the pane is built, and only decides whether the button is enabled.
  // The view model can still go away before the click, so the button's action locks the weak
  // pointer again.
  const bool hasNotch = !vm.expired();
  auto weakVm = vm;
  View setup = framedRow(
      {VStack(HAlign::leading, 1, {rowLabel("Setup", "How Halvo opens, music, your mode, snapping and agents")})
           .layoutPriority(1),
       Spacer(4),
       View(QuietPill{"Run setup again", std::string("The four setup steps a new Mac starts with; each pick applies at once"),
                      false,
                      [actions, weakVm] {
                        // The setup action runs first and the welcome card opens after it. The
                        // card is skipped when the view model is gone, but the action has run by
                        // then.
                        if (actions.runSetupAgain) actions.runSetupAgain();
                        if (auto v = weakVm.lock()) v->openWelcomeCard();
                      }})
           .fixedSize()
           .disabled(!hasNotch)});
  std::vector<View> rows{
      toggleRow("Launch at login", "Start Halvo when you log in", loginBinding).id("launchAtLogin"),
      setup.id("setup"),
      toggleRow("Menu bar icon", "Settings and Quit also live here in the panel",
                keyBinding(store, [](const SettingsStore& s) { return s.showMenuBarIcon(); }, Settings::showMenuBarIcon.key))
          .id("menuBar"),
      toggleRow("Keep Mac awake", "Prevent the display from sleeping", direct(store, Settings::keepAwake)).id(Settings::keepAwake.key),
      toggleRow("Approval chime", "A quiet chime when a coding agent asks for permission",
                direct(store, Settings::approvalChime))
          .id(Settings::approvalChime.key),
      toggleRow("Approval notification", "A macOS notification when an agent asks, on every screen",
                direct(store, Settings::approvalNotification))
          .id(Settings::approvalNotification.key),
      toggleRow("Meeting join chime", "A chime the moment a meeting turns joinable", direct(store, Settings::meetingChime))
          .id(Settings::meetingChime.key)};
  // The row is left out when the check is missing or says no. Hiding it does not change the stored
  // setting, which is still there when the row returns.
  if (services->parloInstalled && services->parloInstalled())
    rows.push_back(toggleRow("Automatically record my meetings",
                             "When a meeting opens, the notch shows a countdown you can cancel, then records it in Parlo",
                             direct(store, Settings::autoRecordMeetings))
                       .id("autoRecord"));
  // The key is the family module's, which the store does not announce: the panel's mirror
  // redraws the switch.
  auto mirror = shareInstallCount;
  // The getter looks at the mirror alone and nothing here fills it from the defaults, so the
  // mirror must already hold the stored choice when this pane is built.
  Binding<bool> sharing([mirror] { return mirror.get(); },
                        [st, mirror](bool on) {
                          // Both writes are needed: the mirror moves the switch, while the helper
                          // below works on the store's defaults. With just one of them, the switch
                          // and the stored choice would part ways.
                          mirror.set(on);
                          QuorvoInstallID(st->defaults(), [] { return platform::Uuid::random(); }).setSharing(on);
                        });
  rows.push_back(toggleRow(std::string(QuorvoInstallID::settingTitle),
                           "An update check sends a random install ID, whether agent hooks are installed, what became of "
                           "the Authenticator card and whether Homebrew installed Halvo, so Macs are counted, never people",
                           sharing)
                     .id("shareInstallCount"));
  return VStack(HAlign::center, 6, std::move(rows));
}

// Both controls leave reading and writing to SettingsPanelView, so the rules that tie the switch
// to the style live there. The style picker is listed whether the switch is on or off.
View PanelPanes::nowPlaying() const {
  auto* st = services->store.get();
  Binding<bool> show([st] { return SettingsPanelView::musicInNotch(*st); },
                     [st](bool on) { SettingsPanelView::setMusicInNotch(*st, on); });
  Binding<ClosedMusicStyle> style([st] { return SettingsPanelView::shownMusicStyle(*st); },
                                  [st](ClosedMusicStyle s) { SettingsPanelView::pickMusicStyle(*st, s); });
  return VStack(HAlign::center, 6,
                {toggleRow("Music in the notch", "Show what's playing on the closed notch", show),
                 View(ClosedMusicStylePicker{style, 2})});
}

View PanelPanes::openingFeel() const {
  auto& store = *services->store;
  auto* st = &store;
  std::vector<View> rows{
      toggleRow("Open on hover", "Hover shows a peek. Also open the panel after a delay",
                keyBinding(store, [](const SettingsStore& s) { return s.opensOnHover(); }, Settings::openOnHoverKey))
          .id("openOnHover")};
  // The delay and the full screen guard belong to opening on hover, so their rows exist only while
  // it is on. The test runs while the pane is built, so the rows come and go with a rebuild; the
  // stored values are not touched.
  if (store.opensOnHover()) {
    char delay[64];
    // The fixed part of this text takes 34 characters, so a delay of 0.35 gives 38 plus the
    // terminator, well inside 64. A longer number would be cut off by snprintf, not written past
    // the end.
    std::snprintf(delay, sizeof delay, "%.2f s of hover before the panel opens", store.openHoverDelaySeconds());
    // The scrubber works in positions and the store in delays. The two conversions have to undo
    // each other, or the handle would come to rest somewhere other than where it was dropped.
    Binding<double> position([st] { return SettingsPanelView::hoverDelayPosition(st->openHoverDelaySeconds()); },
                             [st](double p) { st->setOpenHoverDelay(SettingsStore::openHoverDelay(p)); });
    rows.push_back(framedRow({rowLabel("Hover delay", delay), Spacer(4),
                              View(HalvoScrubber{position, panellook::amber, false, nullptr})
                                  .frame(140, HalvoScrubber::height)
                                  .accessibilityLabel("Hover delay")},
                             10)
                       .id("hoverDelay"));
    auto label = storedProperty<std::string>(
        store, [st] { return SettingsPanelView::fullScreenGuardLabel(st->wrapped(Settings::fullscreenGuard)); },
        [st](std::string shown) {
          // The lowered segment title is the stored value: picking "Longer" writes "longer", and
          // the getter turns the stored value back into a title. Renaming a segment below
          // therefore changes what is saved, and fullScreenGuardLabel has to follow.
          shown = platform::asciiLowered(shown);
          st->defaults().set(Settings::fullscreenGuard.key, platform::PlistValue(shown));
        });
    rows.push_back(framedRow({rowLabel("In full screen", "Avoid accidental opens near the top edge"), Spacer(4),
                              View(HalvoSeg{{"Normal", "Longer", "Click"}, label, 11})})
                       .id("fullScreen"));
  }
  rows.push_back(toggleRow("Haptic feedback", "A light trackpad tick over the panel's controls",
                           direct(store, Settings::hoverHaptics))
                     .id("haptics"));
  rows.push_back(toggleRow("Work with keyboard tools",
                           "Homerow, Shortcat and VoiceOver only see the app in front. On, opening Halvo with a click or a "
                           "shortcut brings it to the front, and closing it hands you back to your app",
                           direct(store, Settings::frontForKeyboardTools))
                     .id("keyboardTools"));
  return VStack(HAlign::center, 6, std::move(rows));
}

View PanelPanes::display() const {
  auto& store = *services->store;
  auto* st = &store;
  // The choice is read from the defaults on each call and saved as text, so whatever storedText()
  // produces must be a form that DisplayChoice::read understands.
  Binding<DisplayChoice> choice([st] { return DisplayChoice::read(st->defaults()); },
                                [st](DisplayChoice picked) {
                                  // Announced first, then stored past the store's own watcher.
                                  st->set(Settings::displayChoiceKey, platform::PlistValue(picked.storedText()));
                                });
  // The stored setting, Hint while none is: the style a screen draws meanwhile picks no card.
  Binding<ExternalNotchStyle> style([st] { return st->externalNotchStyle().value_or(ExternalNotchStyle::pill); },
                                    [st](ExternalNotchStyle s) { st->setExternalNotchStyle(s); });
  return VStack(HAlign::center, 6,
                {View(DisplayChoiceRows{choice, services->displays, services->watchDisplays}),
                 toggleRow("Auto-hide paused media", "Clear Now Playing after a track sits paused a few minutes",
                           direct(store, Settings::autoHidePausedMedia)),
                 View(ExternalDisplayPicker{style})});
}

View PanelPanes::integrations() const {
  std::vector<View> rows{heading("Code hosting \u00B7 used by Code Hosting")};
  auto* integrations = services->integrations;
  const auto* keychain = services->keychain;
  // The token field needs both the integrations and the keychain; without either one the pane
  // shows its heading alone. The save closure keeps both as plain pointers, so they must outlive
  // the field.
  if (integrations && keychain)
    rows.push_back(View(CredentialField{"GitHub token", "github_pat_\u2026 \u00B7 needs Pull requests: read", true,
                                        integrations->cachedGitHubToken,
                                        [integrations, keychain](const std::string& token) {
                                          // The outcome of storing the token is turned into the
                                          // message the field gets back, so a failed save can be
                                          // reported where the token was typed.
                                          return SettingsPanelView::tokenProblem(
                                              SettingsPanelView::storeGitHubToken(*integrations, *keychain, token));
                                        }}));
  return VStack(HAlign::leading, 6, std::move(rows));
}

namespace {
// Under the folder while the copy is on: the mirror's last failure, else how much it saved
// and when, read again every 30 seconds.
struct PanelMirrorStatus {
  // May be null; the status then counts as nothing saved, with no time and no error.
  std::shared_ptr<NotesMirrorState> mirror;
  bool folderChosen = false;
  // The mirror is compared by address, not by content. A new count or error inside the same mirror
  // leaves two of these values equal, so a redraw for it has to come from the values read in
  // body().
  bool operator==(const PanelMirrorStatus&) const = default;
  View body(Ctx& ctx) const {
    // An error wins over everything else: it replaces the count and also the request to choose a
    // folder.
    if (mirror)
      if (const auto& error = mirror->lastError.get())
        return plainText(*error, 10.5, Font::regular, panellook::danger).padding(Edge::horizontal, 2);
    // Count and time are read out here and copied into the timeline's closure. A tick thus only
    // reads the clock again, which lets the line age; a new count needs body() to run again.
    const int count = mirror ? mirror->savedCount.get() : 0;
    const auto last = mirror ? mirror->lastWrite.get() : std::nullopt;
    // The closure outlives this call and holds a plain pointer, so the clock behind the context
    // must last as long as the timeline.
    platform::Clock* clock = &ctx.clock();
    const bool chosen = folderChosen;
    return TimelineView(TimelineSchedule::periodic(NotesMirrorStatus::refresh), [count, last, clock, chosen](double) {
      // Without a folder the line asks for one, even if the count is above zero. With a folder it
      // is the status text, or the fixed "nothing yet" text when statusLine has none to give.
      const std::string line =
          !chosen ? std::string("Choose a folder to start saving.")
                  : NotesMirrorState::statusLine(count, last, clock->wallNow()).value_or(std::string(NotesMirrorStatus::nothingYet));
      return Text(line)
          .font(Font::system(10.5).monospacedDigit())
          .foregroundColor(panellook::secondary)
          .padding(Edge::horizontal, 2);
    });
  }
};
}  // namespace

// Works in three steps: find out which access is missing, make the bindings and the line under
// each title, then list the rows. The trust answers and the folder are read once per build, so
// those lines change when the pane is built again.
View PanelPanes::tools() const {
  auto& store = *services->store;
  auto* st = &store;
  auto actions = services->actions;
  // The snapper's own trust once it runs; before, what the permission reader says.
  const auto snapperTrust = services->snappingTrusted ? services->snappingTrusted() : std::nullopt;
  // The snapper's answer is final when it has one: if it says false while the permission reader
  // says granted, the result is false. With neither source available, access counts as missing.
  const bool trusted = snapperTrust ? *snapperTrust
                                    : services->permission && services->permission(PermissionKind::accessibility).status.kind ==
                                                                  PermissionState::Status::Kind::granted;
  auto secondLine = [](const std::string& text) {
    return plainText(text, 10, Font::medium, panellook::secondary).lineLimit(1);
  };
  // The snapper's trust is refreshed before the pane opens, and each step is skipped on its own if
  // its action is absent.
  auto grantAccess = [actions] {
    if (actions.refreshSnappingTrust) actions.refreshSnappingTrust();
    if (actions.openPrivacyPane) actions.openPrivacyPane("Privacy_Accessibility");
  };
  const bool snapping = store.wrapped(Settings::windowSnapping);
  // The media keys' interceptor could not take the keys: its pane is Accessibility's.
  const bool hudNeedsAccess = store.wrapped(Settings::replaceSystemHUD) && services->mediaKeysNeedAccessibility &&
                              services->mediaKeysNeedAccessibility();
  // The media key check is asked only while the HUD replacement is on, so a switched-off feature
  // never asks for access. Unlike grantAccess, this button opens the pane without refreshing the
  // snapper's trust.
  View hudLine = hudNeedsAccess ? Button(accentActionLabel("Grant Accessibility access"),
                                         [actions] {
                                           if (actions.openPrivacyPane) actions.openPrivacyPane("Privacy_Accessibility");
                                         })
                                      .help("Opens System Settings at the right pane")
                                : secondLine("Volume and brightness show on the notch, not the macOS bubble");
  // The access button appears only when snapping is on and not trusted. With snapping off, the
  // plain description stays even if access is missing.
  View snappingLine = snapping && !trusted
                          ? Button(accentActionLabel("Grant Accessibility access"), grantAccess)
                                .help("Opens System Settings at the right pane")
                          : secondLine("Drag a window to the notch to tile it");
  auto snapStored = storedProperty<bool>(
      store, [st] { return st->wrapped(Settings::windowSnapping); },
      [st](bool on) { st->defaults().set(Settings::windowSnapping.key, platform::PlistValue(on)); });
  // Turned on, snapping looks at its trust again (and prompts) without opening the pane.
  Binding<bool> snapBinding([snapStored] { return snapStored.get(); },
                            [snapStored, actions](bool on) {
                              // Stored before the refresh, so that code run by the refresh already
                              // finds snapping on. Switching it off only stores the value.
                              snapStored.set(on);
                              if (on && actions.refreshSnappingTrust) actions.refreshSnappingTrust();
                            });
  auto hudBinding = storedProperty<bool>(
      store, [st] { return st->wrapped(Settings::replaceSystemHUD); },
      [st](bool on) { st->defaults().set(Settings::replaceSystemHUD.key, platform::PlistValue(on)); });
  Binding<bool> hud([hudBinding] { return hudBinding.get(); },
                    [hudBinding, actions](bool on) {
                      // The setting is saved first and the action then told, for on and off alike,
                      // whereas snapping calls its action only when turned on.
                      hudBinding.set(on);
                      if (actions.setReplaceSystemHUD) actions.setReplaceSystemHUD(on);
                    });
  // The segments work with text and the setting with a number, so the value is converted both
  // ways: 50 reads as "50", and picking "100" goes through clipboardLimitFrom before it is saved.
  // A stored 75 would read as "75", which is none of the three titles.
  auto limit = storedProperty<std::string>(
      store, [st] { return std::to_string(st->wrapped(Settings::clipboardLimit)); },
      [st](const std::string& t) {
        st->defaults().set(Settings::clipboardLimit.key, platform::PlistValue(SettingsPanelView::clipboardLimitFrom(t)));
      });
  auto mirrorOn = storedProperty<bool>(
      store, [st] { return st->wrapped(Settings::notesMirrorEnabled); },
      [st](bool on) { st->defaults().set(Settings::notesMirrorEnabled.key, platform::PlistValue(on)); });
  Binding<bool> mirror([mirrorOn] { return mirrorOn.get(); },
                       [mirrorOn, actions](bool on) {
                         // The switch is saved before the copy is requested, so the action finds
                         // the mirror on. Turning it on thus asks for a copy at once instead of
                         // waiting for the next edit.
                         mirrorOn.set(on);
                         if (on && actions.mirrorNotesNow) actions.mirrorNotesNow();
                       });
  const std::string folder = store.wrapped(Settings::notesMirrorFolder);
  // A shared copy instead of the plain pointer used above: it keeps the store alive for as long as
  // the button's closure exists.
  auto storePtr = services->store;
  // The notch stays open while the folder chooser is up, then goes back to as it was.
  SettingsActions pinning = services->actions;
  // The original chooser is copied into the wrapper before the member is overwritten, so the
  // wrapper calls the original and not itself. If there was no chooser, the member stays empty and
  // nothing is pinned.
  if (auto choose = pinning.chooseFolder)
    pinning.chooseFolder = [choose, weakVm = vm](const std::string& start,
                                                 std::function<void(std::optional<std::string>)> chosen) {
      auto v = weakVm.lock();
      // The old value is noted before the pin is set. A notch that was not pinned goes false,
      // true, false; one that was already pinned stays true throughout.
      const bool pinned = v && v->pinnedOpen.peek();
      if (v) v->pinnedOpen.set(true);
      // The pin is restored in the callback because the chooser may return before the user has
      // decided. It must therefore call back on cancel too, with no path, or the notch would stay
      // pinned. The view model is locked again since it may have gone in the meantime.
      choose(start, [weakVm, pinned, chosen](std::optional<std::string> picked) {
        if (auto back = weakVm.lock()) back->pinnedOpen.set(pinned);
        if (chosen) chosen(std::move(picked));
      });
    };
  // A long path is shortened in the middle, which keeps both its start and its last folder
  // readable; the help text carries the full stored path.
  View folderLine = folder.empty()
                        ? plainText("Not chosen", 10.5, Font::regular, panellook::secondary)
                        : plainText(NotesFolderRow::displayPath(folder, services->homeFolder), 10, Font::medium,
                                          panellook::secondary)
                              .lineLimit(1)
                              .truncationMode(TruncationMode::middle)
                              .help(folder);
  // The line under the screenshot hotkey names the shortcut bound at the time of this build, so it
  // changes with the binding only when the pane is built again.
  std::vector<View> rows{
      framedRow({VStack(HAlign::leading, 1, {plainText("Window snapping", 11, Font::medium, panellook::primary), snappingLine})
                     .layoutPriority(1),
                 Spacer(4), View(HalvoToggle{snapBinding}).accessibilityLabel("Window snapping")})
          .id("snapping"),
      framedRow({VStack(HAlign::leading, 1,
                        {plainText("Replace system HUD", 11, Font::medium, panellook::primary), hudLine})
                     .layoutPriority(1),
                 Spacer(4), View(HalvoToggle{hud}).accessibilityLabel("Replace system HUD")})
          .id("hud"),
      toggleRow("Auto-shelf screenshots", "New screenshots land on your shelf", direct(store, Settings::autoShelfScreenshots))
          .id("autoShelf"),
      toggleRow("Screenshot hotkey",
                "Capture a selection straight to the shelf with " +
                    SettingsPanelView::displayText(store.shortcutBinding(Hotkey::screenshot)),
                direct(store, Settings::screenshotHotkey))
          .id(Settings::screenshotHotkey.key),
      toggleRow("Flash on screenshot", "Show the notch confirmation when one is shelved", direct(store, Settings::screenshotFlash))
          .id("flash"),
      framedRow({rowLabel("Clipboard history", "Items to keep"), Spacer(4), View(HalvoSeg{{"25", "50", "100"}, limit, 11})})
          .id("clipboard"),
      heading("Notes").padding(Edge::top, 4).id("notesHeading"),
      toggleRow("Also save notes as Markdown files", "One file per note, for Obsidian or any notes app", mirror).id("mirror"),
      framedRow({VStack(HAlign::leading, 1, {plainText("Folder", 11, Font::medium, panellook::primary), folderLine})
                     .layoutPriority(1),
                 Spacer(4),
                 View(QuietPill{"Choose\u2026", std::string("Pick the folder your notes are saved to"), false,
                                [storePtr, pinning]() mutable { NotesFolderRow::chooseFolder(storePtr, pinning); }})
                     .fixedSize()})
          .id("folder")};
  // Added only while the copy is on. On with no folder is a valid state: the flag is then false
  // and the status line asks for a folder.
  if (store.wrapped(Settings::notesMirrorEnabled))
    rows.push_back(View(PanelMirrorStatus{services->notesMirror, !folder.empty()}).id("mirrorStatus"));
  return VStack(HAlign::center, 6, std::move(rows));
}

View PanelPanes::whatsNew() const {
  std::vector<View> cards;
  // The services' list, when present, replaces the built-in one. The reference is good in both
  // cases, because a temporary bound to a const reference lives as long as the reference does.
  const auto& entries = services->changelog ? *services->changelog : ChangelogEntry::all();
  // Index 0 gets the "Latest" chip, so the list must come newest first. The version is the card's
  // id, so two entries should not share one. An empty list gives an empty column.
  for (std::size_t i = 0; i < entries.size(); ++i)
    cards.push_back(View(ChangelogCard{entries[i], i == 0}).id(entries[i].version));
  return VStack(HAlign::leading, 0, std::move(cards));
}

View PanelPanes::team() const {
  // Without a team store there is nothing to show or edit, so the pane is empty.
  if (!services->team) return EmptyView();
  // The team store lives with the delegate for the whole run; the page only borrows it.
  std::shared_ptr<TeamConfigStore> borrowed(std::shared_ptr<void>(), services->team);
  // The pointer handed over was made from an empty owner, so it has a use count of 0. Copies of it
  // neither keep the team store alive nor delete it when the last one goes.
  return View(TeamSettingsView{borrowed});
}

}  // namespace halvo
