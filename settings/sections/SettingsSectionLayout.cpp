/*
 * Turns a settings section and the pane's context into the ordered list of cards and lone blocks
 * the page draws. items() switches on the section: simple pages are built in place, while longer
 * or changing ones go to a helper that puts rows together with Block, untitled and titled. Nothing
 * is kept between calls, so a changed choice shows up as rows added, removed or dimmed in the next
 * list. identity() gives each item a string for telling it apart from its neighbours across those
 * rebuilt lists.
 */
#include "settings/sections/SettingsSectionLayout.hpp"

namespace halvo {

namespace {

using E = SettingsEntryID;
using Item = SettingsLayout::Item;
using K = Item::Kind;

// A block must carry exactly one row: entry() and identity() both read rows.front(), which is
// undefined on an empty vector.
Item Block(E entry) { return Item{K::block, {entry}, std::nullopt, std::nullopt, false}; }
// With no title, the card is identified by its first row. A row that comes and goes should
// therefore not be put first, or the whole card changes identity with it.
Item untitled(std::vector<E> rows) { return Item{K::group, std::move(rows), std::nullopt, std::nullopt, false}; }
// The title is also the card's identity, so two cards of one section need different titles. Since
// `dimmed` comes after the footer, a dimmed card without a footer has to pass std::nullopt in
// between.
Item titled(std::string title, std::vector<E> rows, std::optional<std::string> footer = std::nullopt,
            bool dimmed = false) {
  return Item{K::group, std::move(rows), std::move(title), std::move(footer), dimmed};
}

// Takes no context because none of these rows depends on another choice. The two untitled cards
// are told apart by their first rows, generalLogin and generalTour.
std::vector<Item> general() {
  return {untitled({E::generalLogin, E::generalMenuBar, E::generalKeepAwake, E::generalAutoUpdate}),
          titled("Software update", {E::generalUpdates}),
          titled("Privacy", {E::generalInstallCount}),
          titled("Permissions", {E::generalPermissions},
                 "A permission you turned down can only be turned back on in System Settings. Each button opens the "
                 "right place, or says on its row that this computer has none."),
          titled("Help", {E::generalDiagnostics}),
          untitled({E::generalTour, E::generalSetupAgain, E::generalQuit})};
}

std::vector<Item> notch(const SettingsPaneContext& c) {
  // The order of insertion is the order on the page. With hover opening the card reads OpenWith,
  // OpenAfter, FullScreen, PeekOnHover, PeekDelay; without it, OpenWith, PeekOnHover, PeekDelay.
  // The title stays "Opening" either way, so the card keeps its identity while its rows change.
  std::vector<E> opening{E::notchOpenWith};
  if (c.opensOnHover) opening.insert(opening.end(), {E::notchOpenAfter, E::notchFullScreen});
  opening.insert(opening.end(), {E::notchPeekOnHover, E::notchPeekDelay});
  return {titled("Look", {E::notchLook}),
          titled("Opening", std::move(opening)),
          titled("Feel", {E::notchHaptics, E::notchGlow, E::notchMotion, E::notchSwipeDirection}),
          titled("Screens", {E::notchScreens, E::notchOtherScreens},
                 "A monitor, an iMac or an older MacBook, or a MacBook set to a resolution that hides its notch (that "
                 "one still opens like a notch)."),
          titled("Shape on each screen", {E::notchScreenShapes},
                 "Each screen keeps its own shape. A screen Halvo hasn't seen before starts as Notch.")};
}

std::vector<Item> music(const SettingsPaneContext& c) {
  using MusicStyle = MusicSidesPrefs::Style;
  std::vector<E> count{E::musicSources};
  // The list of apps has a meaning only when the user picks them one by one; under any other
  // filter the card holds just the source choice.
  if (c.musicSources == MusicSourceFilter::chosen) count.push_back(E::musicSourceApps);
  // Dimming leaves the rows in place, so the page keeps its height when the style changes. The two
  // conditions differ: style bubbles dims neither card, hidden dims both, and any other style
  // would dim Bubbles but leave Equaliser bright.
  return {Block(E::musicStyle),
          titled("Bubbles", {E::musicLeft, E::musicRight, E::musicArtShape}, std::nullopt, c.musicStyle != MusicStyle::bubbles),
          titled("Equaliser", {E::musicEqualiser, E::musicEqualiserColour}, std::nullopt, c.musicStyle == MusicStyle::hidden),
          titled("While music plays", {E::musicSongPeek, E::musicKeepPaused, E::musicScrollVolume}),
          titled("Which apps count", std::move(count))};
}

std::vector<Item> agents(const SettingsPaneContext& c) {
  // Built step by step, since here a whole card is optional and not just a row inside one.
  std::vector<Item> items{
      titled("Watch these", {E::agentsZeruzi, E::agentsCodex, E::agentsCopilot}),
      titled("In the notch", {E::agentsQuestions, E::agentsOpenQuestions, E::agentsCommands, E::agentsWaitGlow},
             "Turning either on adds Halvo's hooks for each agent here, backups kept. Codex asks you to trust its hook "
             "once at its next start, and Copilot CLI picks it up at its next start. Whenever Halvo is closed, the "
             "terminal asks as usual.")};
  // This card lands between "In the notch" and "When an agent asks". The cards after it move down
  // one place but are identified by title, so joining or leaving a team does not change who they
  // are.
  if (c.onTeam) items.push_back(untitled({E::agentsTeamRules}));
  items.push_back(titled("When an agent asks", {E::agentsChime, E::agentsNotify}));
  items.push_back(titled("Asking Zeruzi", {E::agentsZeruziCodeModel}));
  items.push_back(titled("GitHub", {E::agentsGitHub}));
  items.push_back(titled("Usage limits", {E::agentsQuotaWarnings}));
  return items;
}

std::vector<Item> activities(const SettingsPaneContext& c) {
  // The chime row is there in every case, so the Meetings card is never empty; the recording row
  // joins it only when the context says parloInstalled.
  std::vector<E> meetings{E::activitiesMeetingChime};
  if (c.parloInstalled) meetings.push_back(E::activitiesAutoRecord);
  return {titled("Show these on the notch",
                 {E::activitiesCharging, E::activitiesVolume, E::activitiesDownloads, E::activitiesDevices,
                  E::activitiesMeetings, E::activitiesTimers, E::activitiesReminders, E::activitiesScreenshots,
                  E::activitiesNotifications}),
          titled("Volume and brightness", {E::activitiesReplaceHUD}),
          titled("Meetings", std::move(meetings))};
}

// The order of the tests matters: a needed sign-in wins even when feedbackResult is set, and a
// result replaces the form's kind, screenshot and diagnostics blocks. The header comes first in
// all three lists, and the reports are left out only at the sign-in door.
std::vector<Item> feedback(const SettingsPaneContext& c) {
  if (c.feedback.kind == FeedbackGate::Kind::signIn) return {Block(E::feedbackHeader), Block(E::feedbackDoor)};
  if (c.feedbackResult) return {Block(E::feedbackHeader), Block(E::feedbackResult), Block(E::feedbackReports)};
  return {Block(E::feedbackHeader), Block(E::feedbackKind), Block(E::feedbackScreenshot), Block(E::feedbackDiagnostics),
          Block(E::feedbackReports)};
}

}  // namespace

// The kind is tested first, so a block goes by its entry's name whatever its title holds. For
// example, "Switching" in spaces is known by that title, while the untitled keyboard cards go by
// the names of keyboardShortcuts and keyboardTools.
std::string SettingsLayout::identity(const Item& item) {
  if (item.kind == K::block) return std::string(toString(item.entry()));
  if (item.title) return *item.title;
  // front() may not be called on an empty vector, so a card with neither title nor rows ends at
  // the fixed name "group".
  if (!item.rows.empty()) return std::string(toString(item.rows.front()));
  return "group";
}

std::vector<SettingsLayout::Item> SettingsLayout::items(SettingsSection section, const SettingsPaneContext& c) {
  using Section = SettingsSection;
  // There is no default label, which lets a compiler's switch warning point at a section added
  // without a case here.
  switch (section) {
    case Section::team: return {Block(E::teamRules)};
    case Section::general: return general();
    case Section::notch: return notch(c);
    case Section::music: return music(c);
    case Section::spaces:
      return {titled("Your spaces", {E::spacesPages}, "Hold any widget in the notch to resize, move or remove it."),
              titled("Switching", {E::spacesAuto})};
    case Section::agents: return agents(c);
    case Section::activities: return activities(c);
    case Section::windows: return {untitled({E::windowsSnapping, E::windowsHold}), Block(E::windowsLayouts)};
    case Section::notes:
      return {titled("To-dos", {E::notesTodoList, E::notesShowCompleted, E::notesQuickTodo}),
              titled("Notes", {E::notesMirror, E::notesFolder, E::notesQuickNote})};
    case Section::shelf:
      return {untitled({E::shelfWidgets}), titled("Shelf", {E::shelfOnDrop, E::shelfKeep}),
              titled("Clipboard", {E::clipHistory, E::clipLimit, E::clipNeverKept}),
              titled("Screenshots", {E::shelfScreenshots, E::shelfScreenshotKey})};
    case Section::drop:
      return {Block(E::dropHeader),
              titled("Receiving", {E::dropOpenOnArrival, E::dropAlwaysSave, E::dropSaveTo, E::dropReceivingMac,
                                   E::dropAppsAsk, E::dropLowData}),
              titled("Sending", {E::dropLinkLife, E::dropTellSaved}),
              titled("Friends", {E::dropFriends, E::dropBlocked},
                     "Files are encrypted on your Mac and open only on your friends' Macs. Halvo's server sees sizes and "
                     "times, not what the files are, and deletes each one once it's saved, or after 7 days."),
              titled("Your name", {E::dropName})};
    case Section::codes:
      return {Block(E::codesHeader), titled("When a site asks", {E::codesOffer, E::codesFill}), Block(E::codesSync),
              titled("Privacy", {E::codesTouchID, E::codesClear},
                     "Copied codes are marked private, so clipboard history (Halvo's included) and most other clipboard "
                     "managers skip them, and they don't travel to your other devices through Universal Clipboard."),
              titled("Your codes", {E::codesOpenKeys, E::codesExport, E::codesTrash, E::codesRemove})};
    case Section::account: return {Block(E::accountHeader)};
    case Section::cloud: return {Block(E::cloudHeader)};
    case Section::keyboard: return {untitled({E::keyboardShortcuts}), untitled({E::keyboardTools})};
    case Section::about: return {Block(E::aboutVersion), Block(E::aboutChangelog)};
    case Section::feedback: return feedback(c);
  }
  // Reached only by a value that matches no case; the page is then empty.
  return {};
}

}  // namespace halvo
