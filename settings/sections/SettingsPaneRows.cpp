/*
 * Turns a settings entry into the row that is drawn for it. The pane looks up the entry's section
 * and hands over to that section's function, which picks a control and ties it to the store, the
 * modes store or one of the window's services. Services are optional nearly throughout: where one
 * is absent, the row mostly falls back to its title and detail alone. Controls are tied through
 * closures that run long after the row is built, so these hold copies or pointers to lasting
 * objects, not references to locals.
 */
#include <cmath>
#include <cstdlib>

#include "account/AccountSettingsSection.hpp"
#include "account/AccountSignIn.hpp"
#include "account/TeamRules.hpp"
#include "settingkeys/SettingKeys.hpp"
#include "settings/sections/AboutBlocks.hpp"
#include "settings/sections/AgentSettingsRows.hpp"
#include "settings/sections/CodesSettingsRows.hpp"
#include "settings/sections/CloudSettingsSection.hpp"
#include "settings/sections/CodesSyncSettingsRows.hpp"
#include "settings/sections/DropSettingsRows.hpp"
#include "settings/sections/GeneralRows.hpp"
#include "settings/sections/MusicStyleBlock.hpp"
#include "settings/sections/NotesFolderRow.hpp"
#include "settings/sections/PermissionRows.hpp"
#include "settings/sections/ScreenShapesRow.hpp"
#include "settings/sections/ScreensRow.hpp"
#include "settings/sections/ShortcutRows.hpp"
#include "kit/KeyNames.hpp"
#include "settings/sections/SnapLayoutsBlock.hpp"
#include "settings/sections/TodoListRow.hpp"
#include "features/agents/AgentPaths.hpp"
#include "features/notes/NotesMirror.hpp"
#include "features/assistant/CopilotStore.hpp"
#include "feedback/FeedbackBlocks.hpp"
#include "feedback/FeedbackNotchCapture.hpp"
#include "quorvokit/QuorvoSignInFlow.hpp"
#include "settings/sections/SettingsPane.hpp"
#include "kit/ProgressRing.hpp"
#include "kit/ShortcutBook.hpp"
#include "kit/controls/Choices.hpp"
#include "kit/controls/PopUpButton.hpp"
#include "kit/controls/Settings.hpp"
#include "kit/controls/SettingsControls.hpp"
#include "kit/controls/Slider.hpp"
#include "kit/style/LookStyle.hpp"
#include "kit/style/Palette.hpp"
#include "pager/SpacesPagesBlock.hpp"
#include "platform/Log.hpp"

namespace halvo {

using namespace ui;
using E = SettingsEntryID;

namespace {

// The title always comes from the catalogue. A detail passed in replaces the catalogue's own,
// which is how rows whose words depend on a setting get them; passing none keeps the catalogue's.
View settingsRow(E id, View trailing, std::optional<RowIconSpec> icon = std::nullopt,
                 std::optional<std::string> detail = std::nullopt) {
  const auto& e = SettingsEntry::entry(id);
  return View(SettingsRow{e.title, detail ? detail : e.detail, icon, std::move(trailing)});
}

// A row of a feature this build has not got: its title and detail.
View leastRow(E id) { return settingsRow(id, EmptyView()); }

// A global shortcut's keys, read-only, outside the keyboard section: "Off" while it is off.
View shortcutKeysRow(E id, const SettingsServices& services, Hotkey hotkey) {
  // Without the shortcut center the keys can't be looked up, so the row shows its title and detail
  // alone.
  if (!services.shortcutCenter) return leastRow(id);
  return View(ShortcutKeysRow{SettingsEntry::entry(id).title, hotkey, services.shortcutCenter});
}

// Builds a catalogue row around a segmented control. Both functions move into the binding and are
// called after this returns, so a caller must capture by value. The entry's title is also given to
// the control itself. V can't be deduced from the lambdas, so callers name it.
template <class V>
View segmented(E id, std::vector<typename HalvoSegmented<V>::Segment> segments, std::function<V()> get,
               std::function<void(V)> set, std::optional<std::string> detail = std::nullopt) {
  const auto& e = SettingsEntry::entry(id);
  return settingsRow(id, View(HalvoSegmented<V>{std::move(segments), Binding<V>(std::move(get), std::move(set)), e.title}),
                     std::nullopt, std::move(detail));
}

// The counterpart of segmented() for longer lists or longer titles, with the same rules for the
// two functions.
template <class V>
View popUp(E id, std::vector<typename PopUpButton<V>::Option> options, std::function<V()> get, std::function<void(V)> set,
           std::optional<std::string> detail = std::nullopt) {
  const auto& e = SettingsEntry::entry(id);
  return settingsRow(id, View(PopUpButton<V>{std::move(options), Binding<V>(std::move(get), std::move(set)), e.title}),
                     std::nullopt, std::move(detail));
}

// The unit is fixed to seconds, so this suits the delay and hold rows that use it; a slider for
// another quantity would need its unit passed in. The slider gets its limits from the caller, and
// the setter passed in decides what is stored.
View slider(E id, std::function<double()> get, std::function<void(double)> set, double lower, double upper, double step) {
  HalvoSlider s;
  s.value = Binding<double>(std::move(get), std::move(set));
  s.lower = lower;
  s.upper = upper;
  s.step = step;
  s.label = SettingsEntry::entry(id).title;
  s.unit = " s";
  s.width = 150;
  s.track = HalvoSlider::Track::well;
  return settingsRow(id, View(std::move(s)));
}

}  // namespace

// Puts the text together from up to three parts: what the style does, a note for a notch drawn
// otherwise than the row shows, and a note for islands.
std::string SettingsPane::otherScreensDetail(SettingsStore& store) {
  // The words follow the setting as the row shows it (Hint while none is stored); the MacBook
  // sentence tells where the notch draws otherwise meanwhile.
  const auto stored = store.externalNotchStyle();
  // Two readings are needed: the first is what the user picked, if anything, and this one is the
  // style in force. They can differ only in the text below while nothing is stored.
  const auto effective = store.externalNotchStyle(true);
  std::string text = stored.value_or(ExternalNotchStyle::pill) == ExternalNotchStyle::full
                         ? "Always in view, so a click on it opens Halvo, and a hover peeks after a short pause."
                         : "While Halvo is idle, a click on its spot reaches the app's menus under it, and a hover peeks "
                           "after a short pause.";
  // Example: nothing stored and a style in force of full gives the Hint sentence and then this
  // one. Once the user has picked Full, the first sentence already says it and this one is left
  // out.
  if (effective == ExternalNotchStyle::full && !stored)
    text += " A MacBook set to hide its notch shows the notch's own shape until you pick a style.";
  if (store.anyScreenIsIsland()) text += " With Island, a click just above it reaches the menu bar.";
  return text;
}

std::string SettingsPane::musicSourcesDetail(MusicSourceFilter filter) {
  switch (filter) {
    case MusicSourceFilter::all: return "Anything playing shows on the notch, web browsers included.";
    case MusicSourceFilter::musicAppsOnly: return "Web browsers are ignored: one playing shows no music.";
    case MusicSourceFilter::chosen: return "When an app you switched off plays, the notch shows no music.";
  }
  // Reached just by a value outside the enum, since each case above returns.
  return "";
}

// Follows services->store without a check; body() has already turned away a pane without services
// or a store. A missing binding is logged on each call, and callers then show a switch that stays
// off.
std::optional<BoolBinding> SettingsPane::switchBinding(E id) const {
  auto b = SettingsBindings::switchBinding(*services->store, services->modes, id);
  if (!b) platform::Log::line("Halvo settings: the row " + std::string(toString(id)) + " has no switch binding");
  return b;
}

// Adapts the window's services to those the spaces block expects. The functions are copied into
// the result, so it doesn't depend on `services` staying alive; the modes pointer is plain and
// must outlast the block.
SpacesPagesServices SettingsPane::spacesPagesServices(const SettingsServices& services) {
  auto* modes = services.modes;
  auto installed = services.installedApp;
  // Maps the bundle ids named by the modes to app names. An id without an installed app gets no
  // entry, and an id used by several modes simply gets the same name again.
  auto appNames = [modes, installed] {
    std::map<std::string, std::string> names;
    if (!installed || !modes) return names;
    for (const auto& m : modes->modes.peek())
      for (const auto& b : m.autoBundleIDs)
        if (auto app = installed(b)) names[b] = app->name;
    return names;
  };
  // Filled by position, so the order has to match the fields of SpacesPagesServices. The empty
  // places are left for the lines below, which set some of them by name when the window has the
  // service.
  SpacesPagesServices pages{modes, services.spaces, services.actions.editPage, appNames, {}, services.appIcon, {}, {}, {}, {}};
  // Set only when there is a lookup to wrap. Otherwise the field stays an empty function, which
  // can be tested for, instead of one that would throw when called.
  if (installed)
    pages.installedApp = [installed](const std::string& bundle) -> std::optional<ModeApps::Entry> {
      const auto app = installed(bundle);
      if (!app) return std::nullopt;
      return ModeApps::Entry{app->name, app->bundleID, app->icon};
    };
  // Wrapped the same way: the list of running apps is asked for at each call, and each one is
  // turned into the block's own entry type.
  if (auto running = services.runningApps)
    pages.runningApps = [running] {
      std::vector<ModeApps::Entry> out;
      for (const auto& app : running()) out.push_back({app.name, app.bundleID, app.icon});
      return out;
    };
  pages.appsChanged = services.appsChanged;
  return pages;
}

// What is open in the block lives with the block: it starts with nothing open each time
// the section shows it.
View SettingsSpacesPages::body(Ctx& ctx) const {
  // The state is held by the drawing context under this name, so it carries over from one drawing
  // to the next while the block is shown.
  auto state = ctx.object<SpacesPagesBlockState>(
      "spacesPages", [&] { return new SpacesPagesBlockState(SettingsPane::spacesPagesServices(*services)); });
  return spacesPagesBlock(state);
}

namespace {

// The rows of the window's sections, one function per section, over the pane's services.
struct SectionRows {
  // The references make this a short-lived helper: it is built inside SettingsPane::row() and gone
  // when that returns. A closure that goes into a view must therefore not capture `this`,
  // `actions` or `hooks`; the functions below copy what they need first.
  const SettingsPane& pane;
  SettingsServices* services;
  std::shared_ptr<SettingsStore> store;
  const SettingsActions& actions;
  // The pane's own hooks model, for the agent rows.
  const std::shared_ptr<AgentHooksModel>& hooks;

  // Goes through the pane rather than straight to SettingsBindings, so a missing binding is
  // logged.
  std::optional<BoolBinding> switchBinding(E entry) const { return pane.switchBinding(entry); }
  View switchRow(E entry, std::optional<RowIconSpec> icon = std::nullopt, std::function<void(bool)> after = nullptr) const;

  View generalRows(E id) const;
  View notchRows(E id) const;
  View musicRows(E id) const;
  View spacesRows(E id) const;
  View agentsRows(E id) const;
  View activitiesRows(E id) const;
  View windowsRows(E id) const;
  View notesRows(E id) const;
  View shelfRows(E id) const;
  View dropRows(E id) const;
  View codesRows(E id) const;
  View accountRows(E id) const;
  View cloudRows(E id) const;
  View keyboardRows(E id) const;
  View feedbackRows(E id) const;
  View teamRows(E id) const;
};

// Draws a plain switch row. `after` runs once the new value has been written, so it can already
// read it from the store; the notes mirror uses this to start at once. An entry without a binding
// gets a switch that shows off and ignores presses.
View SectionRows::switchRow(E entry, std::optional<RowIconSpec> icon, std::function<void(bool)> after) const {
  auto b = switchBinding(entry);
  Binding<bool> binding = b ? Binding<bool>(b->read, [write = b->write, after](bool on) {
                                write(on);
                                if (after) after(on);
                              })
                            : Binding<bool>::constant(false);
  return settingsRow(entry, View(HalvoSwitch{binding, SettingsEntry::entry(entry).title, HalvoSwitch::Look::settings}), icon);
}

// General and About: the app's own switches, updates, permissions, setup and the version.
View SectionRows::generalRows(E id) const {
  switch (id) {
    case E::generalMenuBar:
    case E::generalKeepAwake: return switchRow(id);
    case E::generalLogin: return View(LaunchAtLoginRow{&services->actions});
    case E::generalAutoUpdate: return View(AutoUpdateRow{&services->autoUpdates});
    case E::generalUpdates: return View(UpdateStatusRow{services->updater, services->version, &services->actions});
    case E::generalInstallCount:
      if (!services->updater) return leastRow(id);
      return View(InstallCountRow{services->updater});
    case E::generalPermissions: return View(SettingsPermissionRows{services});
    case E::generalDiagnostics: return View(DiagnosticsRow{&services->actions});
    case E::generalSetupAgain:
    case E::generalTour: {
      // Both run on a notch: with none on a screen the row says so and its button rests.
      const bool notch = !services->notchOnScreen || services->notchOnScreen();
      // The button is live only when a notch is on a screen and the action was supplied; an empty
      // function leaves it resting rather than being called.
      if (id == E::generalSetupAgain)
        return View(NotchActionRow{id, "Run setup", notch && static_cast<bool>(actions.runSetupAgain), actions.runSetupAgain});
      return View(NotchActionRow{id, SettingsEntry::entry(id).title, notch && static_cast<bool>(actions.takeTour), actions.takeTour});
    }
    case E::generalQuit: return View(QuitRow{actions.quit});
    case E::aboutVersion: {
      // Both a missing changelog and an empty one give no entry; front() on an empty list would be
      // undefined. The block gets the first entry alone, while the changelog row below gets the
      // whole list.
      const auto* log = services->changelog;
      return View(AboutBlock{services->version, log && !log->empty() ? std::optional(log->front()) : std::nullopt});
    }
    case E::aboutChangelog: return View(ChangelogBlock{services->changelog ? *services->changelog : std::vector<ChangelogEntry>{}});
    default: return leastRow(id);
  }
}

View SectionRows::notchRows(E id) const {
  // The closures below hold this plain pointer and don't keep the store alive. The shared pointer
  // in the services does that, so the store must outlast the drawn rows.
  auto* const st = store.get();
  switch (id) {
    case E::notchOpenWith:
      return segmented<OpenWith>(id, {{OpenWith::click, "A click"}, {OpenWith::hover, "Hovering"}},
                                 [st] { return st->openWith(); }, [st](OpenWith w) { st->setOpenWith(w); });
    case E::notchOpenAfter:
      // The range of 0.09 to 1.5 seconds in steps of 0.01 is written here, while the peek delay
      // below takes its limits from SettingsBindings.
      return slider(id, [st] { return st->openHoverDelaySeconds(); }, [st](double v) { st->setOpenHoverDelay(v); }, 0.09,
                    1.5, 0.01);
    case E::notchFullScreen:
      // The values are the stored words themselves, not an enum. Changing "longer" here would
      // write a word that the reader of this setting also has to know.
      return segmented<std::string>(
          id, {{"normal", "Normal"}, {"longer", "Longer"}, {"click", "Click"}}, [st] { return st->fullscreenGuardText(); },
          [st](std::string v) { st->setWrapped(Settings::fullscreenGuard, v); });
    case E::notchPeekDelay:
      return slider(id, [st] { return st->peekDelaySeconds(); }, [st](double v) { SettingsBindings::setPeekDelay(*st, v); },
                    SettingsBindings::peekDelayMin, SettingsBindings::peekDelayMax, SettingsBindings::peekDelayStep);
    case E::notchPeekOnHover:
    case E::notchHaptics:
    case E::notchGlow: return switchRow(id);
    case E::notchMotion:
      return segmented<MotionPreference>(id, {{MotionPreference::full, "Full"}, {MotionPreference::reduced, "Reduced"}},
                                         [st] { return st->motionPreference(); }, [st](MotionPreference m) {
                                           // Stored under a plain key as the enum's raw text, so
                                           // the reader behind motionPreference() has to
                                           // understand the same words.
                                           st->set(Settings::motionKey, platform::PlistValue(std::string(rawValue(m))));
                                         });
    case E::notchSwipeDirection:
      return segmented<PageSwipeDirection>(
          id, {{PageSwipeDirection::natural, "Natural"}, {PageSwipeDirection::inverted, "Inverted"}},
          [st] { return st->swipeDirection(); }, [st](PageSwipeDirection d) {
            // Stored as raw text in the same way as the motion setting.
            st->set(Settings::swipeDirectionKey, platform::PlistValue(std::string(rawValue(d))));
          });
    case E::notchLook: {
      // This desktop never draws live glass in the notch: Classic shows, whatever is stored,
      // and a stored "glass" is kept for a desktop that can.
      auto control = View(HalvoSegmented<NotchLook>{{{NotchLook::classic, "Classic"}, {NotchLook::glass, "Liquid Glass"}},
                                                    Binding<NotchLook>::constant(NotchLook::classic), SettingsEntry::entry(id).title})
                         .disabled(true);
      return settingsRow(id, std::move(control), std::nullopt, std::string(SettingsPane::noLiveGlass));
    }
    case E::notchScreens:
      // The stored choice is read here and passed in as a value. ScreensRow compares it with the
      // one it had, so a new choice makes the row differ and draw again. Without a displays
      // service the list is empty.
      return View(ScreensRow{store, services->displays ? services->displays() : std::vector<DisplayInfo>{},
                             services->isLaptop, DisplayChoice::read(st->defaults())});
    case E::notchScreenShapes:
      // The stored text goes along for the row's comparison. The shape book itself is read inside
      // the row, so without this text a changed book would look like no change.
      return View(ScreenShapesRow{store, services->displays ? services->displays() : std::vector<DisplayInfo>{},
                                  services->isLaptop, services->displayKind, st->defaults().stringForKey(Settings::screenShapesKey)});
    case E::notchOtherScreens:
      // The stored setting, Hint while none is; nothing is stored until the user picks one.
      return segmented<ExternalNotchStyle>(
          id, {{ExternalNotchStyle::hidden, "Hidden"}, {ExternalNotchStyle::pill, "Hint"}, {ExternalNotchStyle::full, "Full"}},
          [st] { return st->externalNotchStyle().value_or(ExternalNotchStyle::pill); },
          [st](ExternalNotchStyle s) { st->setExternalNotchStyle(s); },
          SettingsPane::otherScreensDetail(*st));
    default: return leastRow(id);
  }
}

View SectionRows::musicRows(E id) const {
  auto* const st = store.get();
  // Reads the settings afresh at each call and picks one field from them. The lambda holds the
  // store pointer by value, so copies of it can go into the bindings below.
  auto music = [st](auto pick) { return pick(st->musicSettings()); };
  // Hands the store a function that changes a single field. The other music settings keep their
  // values, since no full copy from an earlier drawing is written back.
  auto setMusic = [st](auto apply) { st->updateMusicSettings(apply); };
  using Side = MusicSidesPrefs;

  switch (id) {
    case E::musicLeft:
      return segmented<Side::Left>(id, {{Side::Left::art, "Album art"}, {Side::Left::artAndRing, "Art and progress"}},
                                   [music] { return music([](const MusicSettings& m) { return m.sides.left; }); },
                                   [setMusic](Side::Left v) { setMusic([v](MusicSettings& m) { m.sides.left = v; }); });
    case E::musicRight:
      return segmented<Side::Right>(
          id, {{Side::Right::equaliser, "Equaliser"}, {Side::Right::playPause, "Play and pause"}, {Side::Right::none, "Nothing"}},
          [music] { return music([](const MusicSettings& m) { return m.sides.right; }); },
          [setMusic](Side::Right v) { setMusic([v](MusicSettings& m) { m.sides.right = v; }); });
    case E::musicArtShape:
      return segmented<ArtShape>(id, {{ArtShape::circle, "Circle"}, {ArtShape::rounded, "Rounded"}},
                                 [music] { return music([](const MusicSettings& m) { return m.artShape; }); },
                                 [setMusic](ArtShape v) { setMusic([v](MusicSettings& m) { m.artShape = v; }); });
    case E::musicEqualiser:
      return segmented<EqualiserStyle>(
          id, {{EqualiserStyle::bars, "Bars"}, {EqualiserStyle::wave, "Wave"}, {EqualiserStyle::dots, "Dots"}},
          [music] { return music([](const MusicSettings& m) { return m.equaliser; }); },
          [setMusic](EqualiserStyle v) { setMusic([v](MusicSettings& m) { m.equaliser = v; }); });
    case E::musicEqualiserColour:
      return segmented<EqualiserColour>(
          id, {{EqualiserColour::album, "From the album"}, {EqualiserColour::white, "White"}},
          [music] { return music([](const MusicSettings& m) { return m.equaliserColour; }); },
          [setMusic](EqualiserColour v) { setMusic([v](MusicSettings& m) { m.equaliserColour = v; }); });
    case E::musicStyle: return View(MusicStyleBlock{store});
    case E::musicSourceApps: return View(MusicSourceAppRows{SettingsEntry::entry(id).title, store, services->musicSourceName});
    case E::musicSongPeek:
    case E::musicScrollVolume: return switchRow(id);
    case E::musicKeepPaused:
      return popUp<KeepPaused>(id,
                               {{KeepPaused::tenSeconds, "10 seconds"},
                                {KeepPaused::thirtySeconds, "30 seconds"},
                                {KeepPaused::oneMinute, "1 minute"},
                                {KeepPaused::untilItPlays, "Until it plays again"}},
                               [st] { return st->musicKeepPaused(); }, [st](KeepPaused k) { st->setMusicKeepPaused(k); });
    case E::musicSources:
      // Choosing apps here pairs with the list under musicSourceApps. The words under the title
      // are those of the filter in force now.
      return popUp<MusicSourceFilter>(
          id,
          {{MusicSourceFilter::all, "All apps"},
           {MusicSourceFilter::musicAppsOnly, "Music apps only"},
           {MusicSourceFilter::chosen, "Choose apps"}},
          [st] { return st->musicSources(); }, [st](MusicSourceFilter f) { st->setMusicSources(f); },
          SettingsPane::musicSourcesDetail(st->musicSources()));
    default: return leastRow(id);
  }
}

View SectionRows::spacesRows(E id) const {
  switch (id) {
    case E::spacesAuto: return switchRow(id);
    case E::spacesPages: {
      // The block works on the modes, so without that store there is only the title and detail.
      if (!services->modes) return leastRow(id);
      return View(SettingsSpacesPages{services});
    }
    default: return leastRow(id);
  }
}

View SectionRows::agentsRows(E id) const {
  auto* const st = store.get();
  switch (id) {
    // Both rows go through the same setAgentPrompts action; the switch each one stands for is told
    // apart by W.
    case E::agentsQuestions:
    case E::agentsCommands: {
      using W = SettingsStore::AgentSwitch;
      // Copied out of the actions, since the closure outlives this helper. It reports success for
      // each outcome but failed, and a missing action counts as not done.
      auto turn = actions.setAgentPrompts;
      AgentPromptsRow row{SettingsEntry::entry(id).title, SettingsEntry::entry(id).detail, id == E::agentsQuestions ? W::questions : W::commands, st,
                          [turn](bool wanted) { return turn && turn(wanted) != AgentPromptSwitch::Outcome::failed; },
                          hooks, {}};
      return View(row);
    }
    case E::agentsZeruzi:
    case E::agentsCodex:
    case E::agentsCopilot: {
      // The three rows differ in their agent and share the rest. The binding may be missing, and
      // the switch then shows off.
      const AgentKind agent = id == E::agentsZeruzi ? AgentKind::zeruziCode : id == E::agentsCodex ? AgentKind::codex
                                                                                                    : AgentKind::copilot;
      auto b = switchBinding(id);
      // getenv gives null when the variable is unset, and building a string from null is
      // undefined, so that case is passed on as no value. A variable that is set but empty is
      // passed on as an empty string.
      const char* copilotHome = std::getenv("COPILOT_HOME");
      const auto copilotFile =
          AgentPaths::copilotHomeFrom(services->homeFolder, copilotHome ? std::optional<std::string>(copilotHome) : std::nullopt) /
          "hooks" / "halvo.json";
      // The path is shortened against the home folder for display; each of the three rows gets it,
      // whichever agent it is for.
      return View(AgentWatchRow{agent, SettingsEntry::entry(id).title, b ? Binding<bool>(b->read, b->write) : Binding<bool>::constant(false),
                                hooks, abbreviateHomePath(copilotFile, services->homeFolder)});
    }
    case E::agentsZeruziCodeModel: {
      auto* copilot = services->copilot;
      if (!copilot) return leastRow(id);
      (void)copilot->model.get();  // read here, so the pane draws the row again when the model changes
      return segmented<ZeruziModel>(id,
                                    {{ZeruziModel::automatic, "Default"},
                                     {ZeruziModel::haiku, "Haiku"},
                                     {ZeruziModel::sonnet, "Sonnet"},
                                     {ZeruziModel::opus, "Opus"}},
                                    [copilot] { return copilot->model.get(); }, [copilot](ZeruziModel m) { copilot->setModel(m); });
    }
    case E::agentsGitHub:
      // Needs both the integrations and the keychain; with either one absent there is no token
      // field.
      if (!services->integrations || !services->keychain) return leastRow(id);
      return View(GitHubTokenRow{SettingsEntry::entry(id).title, SettingsEntry::entry(id).detail.value_or(""), services->integrations, services->keychain});
    case E::agentsOpenQuestions:
    case E::agentsWaitGlow:
    case E::agentsChime:
    case E::agentsNotify:
    case E::agentsQuotaWarnings: return switchRow(id);
    case E::agentsTeamRules: {
      if (!services->team) return leastRow(id);
      const auto& e = SettingsEntry::entry(id);
      // The shared pointer is made from an empty owner and a plain pointer, so it points at the
      // store without counting or deleting it. The store must outlive the row.
      return View(TeamRulesSummaryRow{e.title, e.detail, std::shared_ptr<TeamConfigStore>(std::shared_ptr<void>(), services->team)});
    }
    default: return leastRow(id);
  }
}

// The plain switches here differ in their icon and colour. The two that need a permission are
// built apart, with a control that knows about it.
View SectionRows::activitiesRows(E id) const {
  switch (id) {
    case E::activitiesMeetingChime:
    case E::activitiesAutoRecord: return switchRow(id);
    case E::activitiesCharging: return switchRow(id, RowIconSpec{Glyph::bolt, Palette::green});
    case E::activitiesVolume: return switchRow(id, RowIconSpec{Glyph::sun, Palette::orange});
    case E::activitiesDownloads: return switchRow(id, RowIconSpec{Glyph::down, Palette::blue});
    case E::activitiesDevices: return switchRow(id, RowIconSpec{Glyph::headphones, Palette::gray});
    case E::activitiesMeetings: return switchRow(id, RowIconSpec{Glyph::calendar, Palette::red});
    case E::activitiesTimers: return switchRow(id, RowIconSpec{Glyph::timer, Palette::orange});
    case E::activitiesReminders: return switchRow(id, RowIconSpec{Glyph::list, Palette::blue});
    case E::activitiesScreenshots: return switchRow(id, RowIconSpec{Glyph::screenshot, Palette::teal});
    // What each permission means on this desktop is the permission reader's: X11 asks no
    // trust of a program that grabs keys, and nothing gates the files the mirror reads, so
    // both read as given there; the rows still say so should a reader ever answer otherwise.
    case E::activitiesReplaceHUD: {
      auto b = switchBinding(id);
      // Made once and used twice: for the switch itself and for the line below it, so both go by
      // the same value.
      const Binding<bool> binding = b ? Binding<bool>(b->read, b->write) : Binding<bool>::constant(false);
      // True only when the service exists and reports a fallback; without the service the line is
      // told that there was none.
      const bool fellBack = services->mediaKeysFellBack && services->mediaKeysFellBack();
      return VStack(HAlign::leading, 4,
                    {View(NeedsPermissionToggle{SettingsEntry::entry(id).title, SettingsEntry::entry(id).detail, std::nullopt, binding,
                                                PermissionKind::accessibility, services, actions.setReplaceSystemHUD}),
                     View(ReplaceHUDFallbackLine{binding.get(), fellBack})});
    }
    case E::activitiesNotifications: {
      auto b = switchBinding(id);
      // The same control as for the system display, here with an icon, the full disk permission
      // and its own action.
      return View(NeedsPermissionToggle{SettingsEntry::entry(id).title, SettingsEntry::entry(id).detail, RowIconSpec{Glyph::bellBadge, Palette::red},
                                        b ? Binding<bool>(b->read, b->write) : Binding<bool>::constant(false),
                                        PermissionKind::fullDisk, services, actions.setMirrorNotifications});
    }
    default: return leastRow(id);
  }
}

View SectionRows::windowsRows(E id) const {
  auto* const st = store.get();
  switch (id) {
    case E::windowsSnapping: {
      // Snapping moves other programs' windows: that takes the Accessibility of this desktop.
      auto b = switchBinding(id);
      // An entry without a binding takes the plain switch row, which shows off and can't be turned
      // on.
      if (!b) return switchRow(id);
      // The last argument is empty here: unlike the two permission rows among the activities, this
      // one brings no action of its own.
      return View(NeedsPermissionToggle{SettingsEntry::entry(id).title, SettingsEntry::entry(id).detail, std::nullopt, Binding<bool>(b->read, b->write),
                                        PermissionKind::accessibility, services, nullptr});
    }
    case E::windowsLayouts: return View(SnapLayoutsBlock{});
    // The limits come from SettingsBindings, so the slider and setSnappingHold() keep to the same
    // range and step.
    case E::windowsHold:
      return slider(id, [st] { return st->snappingHold(); }, [st](double v) { SettingsBindings::setSnappingHold(*st, v); },
                    SettingsBindings::snappingHoldMin, SettingsBindings::snappingHoldMax, SettingsBindings::snappingHoldStep);
    default: return leastRow(id);
  }
}

View SectionRows::notesRows(E id) const {
  auto* const st = store.get();
  switch (id) {
    case E::notesShowCompleted: return switchRow(id);
    case E::notesMirror: {
      auto mirror = actions.mirrorNotesNow;
      // The mirror runs when the switch is turned on, after that has been stored. Turning it off
      // starts nothing.
      return switchRow(id, std::nullopt, [mirror](bool on) {
        if (on && mirror) mirror();
      });
    }
    // The id of the chosen list is passed as a value read at this drawing.
    case E::notesTodoList: return View(TodoListRow{services, st->todoListID()});
    case E::notesQuickNote: return shortcutKeysRow(id, *services, Hotkey::jot);
    case E::notesQuickTodo: return shortcutKeysRow(id, *services, Hotkey::todoJot);
    case E::notesFolder:
      // The switch and the folder are read now and passed along as values, so the row shows them
      // as they stood at this drawing; the store goes with them.
      return View(NotesFolderRow{store, &services->actions, services->homeFolder, st->wrapped(Settings::notesMirrorEnabled),
                                 st->wrapped(Settings::notesMirrorFolder), services->notesMirror});
    default: return leastRow(id);
  }
}

// The shelf and the clipboard.
View SectionRows::shelfRows(E id) const {
  auto* const st = store.get();
  switch (id) {
    case E::shelfOnDrop:
    case E::shelfScreenshots:
    case E::clipHistory: return switchRow(id);
    case E::shelfScreenshotKey: {
      // The center's key names are preferred, so that the caps match the other shortcut rows;
      // without a center the current names are read directly.
      const KeyNames names = services->shortcutCenter ? services->shortcutCenter->names() : KeyNames::current();
      // The keys are shown from the stored shortcut whether the switch beside them is on or off.
      auto keys = names.parts(st->shortcutBinding(Hotkey::screenshot).combo());
      auto b = switchBinding(id);
      Binding<bool> binding = b ? Binding<bool>(b->read, b->write) : Binding<bool>::constant(false);
      return settingsRow(id, HStack(VAlign::center, 12,
                                    {View(KeyCaps{std::move(keys)}),
                                     View(HalvoSwitch{binding, SettingsEntry::entry(id).title, HalvoSwitch::Look::settings})}));
    }
    case E::shelfKeep:
      return popUp<ShelfKeep>(id,
                              {{ShelfKeep::forever, "Until I clear them"}, {ShelfKeep::day, "For a day"}, {ShelfKeep::week, "For a week"}},
                              [st] { return st->shelfKeep(); }, [st](ShelfKeep k) { st->setShelfKeep(k); });
    case E::clipLimit: {
      // The limit is stored as a 64-bit number and the control works with int, hence the casts
      // here and in both functions below. The current value is given to clipboardLimitChoices(),
      // which makes the list from it.
      const int current = static_cast<int>(st->wrapped(Settings::clipboardLimit));
      std::vector<PopUpButton<int>::Option> options;
      for (int n : SettingsStore::clipboardLimitChoices(current)) options.push_back({n, std::to_string(n) + " items"});
      return popUp<int>(id, std::move(options), [st] { return static_cast<int>(st->wrapped(Settings::clipboardLimit)); },
                        [st](int n) { st->setWrapped(Settings::clipboardLimit, static_cast<std::int64_t>(n)); });
    }
    case E::clipNeverKept: {
      // The history's own key sits with the history's options.
      View keys = services->shortcutCenter
                      ? View(ShortcutKeysRow{"Open clipboard history", Hotkey::clipboard, services->shortcutCenter})
                      : View(SettingsRow{"Open clipboard history", std::nullopt, std::nullopt, EmptyView()});
      return VStack(HAlign::leading, 0,
                    {settingsRow(id, View(SettingsValue{"Passwords, 1Password, Keychain Access"})), View(SettingsRule{}),
                     std::move(keys)});
    }
    case E::shelfWidgets: return settingsRow(id, View(SettingsValue{"Add or remove them like any other"}));
    default: return leastRow(id);
  }
}

View SectionRows::dropRows(E id) const {
  switch (id) {
    case E::dropOpenOnArrival:
    case E::dropLowData: return switchRow(id);
    case E::dropHeader:
    case E::dropAlwaysSave:
    case E::dropSaveTo:
    case E::dropReceivingMac:
    case E::dropAppsAsk:
    case E::dropLinkLife:
    case E::dropTellSaved:
    case E::dropFriends:
    case E::dropBlocked:
    case E::dropName: {
      // One context serves the header and the nine rows below it. It is filled afresh for each row
      // and moved into the view.
      DropSettingsContext c;
      c.store = services->drop ? services->drop() : nullptr;
      // Checked before the rest is filled in: the drop store may not exist yet or at all, and
      // without it the rows have nothing to work on.
      if (!c.store) return leastRow(id);
      c.loop = services->loop;
      if (auto* signIn = services->account.signIn) {
        c.email = [signIn] { return signIn->accountEmail(); };
        // A plain pointer to a value inside the sign-in object, and the function above holds that
        // object by plain pointer too; it has to outlive the drop rows. Without sign-in both stay
        // unset.
        c.emails = &signIn->accountEmailValues();
      }
      c.downloads = services->downloadsFolder;
      c.open = actions.open;
      c.nav = services->dropNav;
      // Moving the context is fine here, as this return and the next can't both run.
      if (id == E::dropHeader) return View(DropSettingsHeader{std::move(c)});
      return View(DropSettingsRow{id, std::move(c)});
    }
    default: return leastRow(id);
  }
}

View SectionRows::codesRows(E id) const {
  auto* const st = store.get();
  switch (id) {
    case E::codesOffer:
    case E::codesFill:
    case E::codesTouchID: return switchRow(id);
    case E::codesOpenKeys: return shortcutKeysRow(id, *services, Hotkey::codes);
    case E::codesClear:
      // The choices are enum values and the store converts them; the titles are the only place
      // here that spells out the times.
      return segmented<ClearAfter>(
          id, {{ClearAfter::never, "Never"}, {ClearAfter::thirty, "30 s"}, {ClearAfter::minute, "1 min"}, {ClearAfter::twoMinutes, "2 min"}},
          [st] { return st->clipboardClearAfter(); }, [st](ClearAfter a) { st->setClipboardClearAfter(a); });
    case E::codesHeader:
    case E::codesExport:
    case E::codesTrash:
    case E::codesRemove: {
      // The store is fetched through a function at each drawing, so one that turns up later is
      // found then. An empty function and an empty answer both lead to the plain row.
      auto codes = services->codes ? services->codes() : nullptr;
      if (!codes) return leastRow(id);
      if (id == E::codesHeader) return View(CodesSettingsHeaderBody{codes});
      if (id == E::codesExport) return View(CodesSettingsExportRow{codes});
      if (id == E::codesTrash) return View(CodesSettingsTrashBody{codes});
      return View(CodesSettingsRemoveBody{codes});
    }
    case E::codesSync: {
      auto sync = services->codesSync ? services->codesSync() : nullptr;
      // Draws nothing at all, unlike the rows above, which keep their title when their service is
      // absent.
      if (!sync) return EmptyView();
      return View(CodesSyncSettingsGroup{sync});
    }
    default: return leastRow(id);
  }
}

View SectionRows::accountRows(E id) const {
  switch (id) {
    case E::accountHeader: {
      const auto& account = services->account;
      // The whole account section is drawn by one view that needs the security service; the other
      // parts are handed over as they are.
      if (!account.security) return leastRow(id);
      return View(AccountSettingsSection{account.security, account.origins, account.loop, actions.open, "", account.signIn});
    }
    default: return leastRow(id);
  }
}

View SectionRows::cloudRows(E id) const {
  auto* const st = store.get();
  switch (id) {
    case E::cloudHeader: {
      CloudSettingsSection cloud;
      cloud.store = services->cloud ? services->cloud() : nullptr;
      // Checked first, since the cloud store is the one part this section can't do without. The
      // exports and the sync below may be null.
      if (!cloud.store) return leastRow(id);
      cloud.exports = services->cloudExports ? services->cloudExports() : nullptr;
      cloud.defaults = &st->defaults();
      cloud.loop = services->loop;
      // Milliseconds since the epoch by the system clock, so the value moves when the user sets
      // the clock. It is not meant for measuring short spans.
      cloud.nowMs = [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
      };
      cloud.sync = services->codesSync ? services->codesSync() : nullptr;
      std::string host = services->cloudOrigin ? services->cloudOrigin() : std::string();
      if (const auto at = host.find("://"); at != std::string::npos) host = host.substr(at + 3);
      cloud.host = host;
      cloud.openSettings = actions.openSection;
      cloud.writeToUs = actions.cloudWriteToUs;
      // Set only when there is an open action to use. Its result is dropped on purpose, as
      // showFolder returns nothing.
      if (auto open = actions.open) cloud.showFolder = [open](const std::filesystem::path& p) { (void)open(p.string()); };
      return View(std::move(cloud));
    }
    default: return leastRow(id);
  }
}

View SectionRows::keyboardRows(E id) const {
  switch (id) {
    case E::keyboardShortcuts:
      // Without the center there are no shortcuts to list or change, so the entry shows as a plain
      // row.
      if (!services->shortcutCenter) return leastRow(id);
      return View(ShortcutRows{services->shortcutCenter});
    case E::keyboardTools: return switchRow(id);
    default: return leastRow(id);
  }
}

View SectionRows::feedbackRows(E id) const {
  auto* const st = store.get();
  switch (id) {
    case E::feedbackHeader:
    case E::feedbackKind:
    case E::feedbackScreenshot:
    case E::feedbackDiagnostics:
    case E::feedbackReports:
    case E::feedbackResult:
    case E::feedbackDoor: {
      // A copy of the shared pointer, so the blocks and the capture closure below keep the model
      // alive for as long as they need it.
      auto model = services->feedback;
      if (!model) return leastRow(id);
      FeedbackActions acts;
      // The window's action returns nothing while the feedback blocks expect an answer, so the
      // wrapper says true once it has been called. Without the action the field stays empty.
      if (auto open = actions.openSection)
        acts.openSection = [open](const std::string& name) {
          open(name);
          return true;
        };
      // Locked here just to see whether a capture can be offered. The closure keeps the weak
      // pointer and locks it again when pressed, so it neither holds the capture alive nor calls
      // one that has gone.
      if (auto capture = services->feedbackNotchCapture.lock())
        acts.captureNotch = [weak = services->feedbackNotchCapture, model] {
          if (auto c = weak.lock()) c->start(model);
        };
      // The blocks draw their surfaces in the notch's chosen look, as far as this desktop can.
      const LookRoot look{st->notchLook(), liveGlassAvailable()};
      // Picks the block for the entry, so that the look is applied to the result in one place
      // below. The references it captures are fine because it runs before this function returns.
      auto block = [&] {
        if (id == E::feedbackHeader) return View(FeedbackHeaderBlock{model});
        if (id == E::feedbackKind) return View(FeedbackKindTiles{model});
        if (id == E::feedbackScreenshot) return View(FeedbackComposeBlock{model, acts});
        if (id == E::feedbackDiagnostics) return View(FeedbackDiagnosticsBlock{model});
        if (id == E::feedbackResult) return View(FeedbackResultCard{model, acts});
        if (id == E::feedbackReports) {
          auto* account = services->account.signIn;
          // The address is worked out from the gate's state and the signed-in account, if there is
          // one; both are read at this drawing.
          return View(FeedbackReportsBlock{
              model, acts,
              FeedbackReportsBlock::emailFor(model->gate.get(), account ? account->accountEmail() : std::nullopt)});
        }
        auto* signIn = services->account.signIn;
        // What remains is feedbackDoor, the one entry of this group not tested above. Sign-in may
        // be absent, and the flow is then null.
        return View(FeedbackDoorBlock{model, signIn ? signIn->signInFlow() : nullptr, acts,
                                      services->account.origins.siteDomain(),
                                      [](const std::string& line) { platform::Log::line(line); }, services->account.loop});
      };
      return block().modifier(look);
    }
    default: return leastRow(id);
  }
}

View SectionRows::teamRows(E id) const {
  switch (id) {
    case E::teamRules: {
      if (!services->team) return leastRow(id);
      // The team store lives with the delegate for the whole run; the view only borrows it.
      return View(TeamRulesBlock{std::shared_ptr<TeamConfigStore>(std::shared_ptr<void>(), services->team)});
    }
    default: return leastRow(id);
  }
}

}  // namespace

// Builds one entry's row. The helper refers to the caller's `hooks`, which may be the empty
// default argument; that lasts until the call is over, and so does the helper.
View SettingsPane::row(E id, const std::shared_ptr<AgentHooksModel>& hooks) const {
  const SectionRows rows{*this, services, services->store, services->actions, hooks};
  // Goes by the entry's section in the catalogue, not by the section the pane shows, so an entry
  // moved to another section there needs its case moved to that section's function too; left
  // behind, it would come out as a plain row.
  switch (SettingsEntry::entry(id).section) {
    case SettingsSection::team: return rows.teamRows(id);
    case SettingsSection::general:
    case SettingsSection::about: return rows.generalRows(id);
    case SettingsSection::notch: return rows.notchRows(id);
    case SettingsSection::music: return rows.musicRows(id);
    case SettingsSection::spaces: return rows.spacesRows(id);
    case SettingsSection::agents: return rows.agentsRows(id);
    case SettingsSection::activities: return rows.activitiesRows(id);
    case SettingsSection::windows: return rows.windowsRows(id);
    case SettingsSection::notes: return rows.notesRows(id);
    case SettingsSection::shelf: return rows.shelfRows(id);
    case SettingsSection::drop: return rows.dropRows(id);
    case SettingsSection::codes: return rows.codesRows(id);
    case SettingsSection::account: return rows.accountRows(id);
    case SettingsSection::cloud: return rows.cloudRows(id);
    case SettingsSection::keyboard: return rows.keyboardRows(id);
    case SettingsSection::feedback: return rows.feedbackRows(id);
  }
  // A section without a case above ends here with its title and detail.
  return leastRow(id);
}

}  // namespace halvo
