/*
 * Holds two editors, one that changes an existing space and one that makes a new one. The views
 * draw from a shared state object and pass typing and presses back to it; the state then writes
 * names, apps and deletions to the mode store and widgets to the spaces store. The space being
 * edited is a copy taken at construction, so the store is asked again by id where current values
 * matter. Stores and callbacks can end an editor's life, so its owner is told as the last step.
 */
#include "pager/SpaceEditors.hpp"

#include <algorithm>

#include "kit/controls/HalvoButton.hpp"
#include "kit/controls/PopUpButton.hpp"
#include "kit/controls/SettingsControls.hpp"
#include "kit/style/Palette.hpp"
#include "kit/style/StyledText.hpp"
#include "pager/ModeChips.hpp"
#include "pager/SpacesLayout.hpp"
#include "platform/Log.hpp"
#include "ui/Text.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;

namespace {

void spaceEditorsSay(const ModeLog& log, const std::string& line) {
  // Without a log function the line goes to the platform log, so failures are still recorded.
  if (log) log(line);
  else platform::Log::line(line);
}

View secondary(const std::string& text, double lineHeight = 1.3, double opacity = 0.64) {
  return textStyle(11.5, HalvoType::Weight::regular, lineHeight, 0, PaletteColor{Palette::windowInkSecondary.r, Palette::windowInkSecondary.g, Palette::windowInkSecondary.b, opacity})
      .apply(Text(text))
      .lineLimit(std::nullopt)
      .fixedSize(false, true);
}
}  // namespace

bool appIsOnThisMac(const std::string& bundle, bool running, const std::map<std::string, ModeApps::Entry>& known) {
  // A known app counts even when it is not running.
  return running || known.contains(bundle);
}

// ---- A space's editor

SpacePageEditorState::SpacePageEditorState(HalvoMode page, ModeStore& modes, SpacesStore& spaces,
                                           std::map<std::string, ModeApps::Entry> apps,
                                           std::function<std::vector<ModeApps::Entry>()> runningApps,
                                           std::function<void()> onGone, ModeLog log)
    : page_(std::move(page)),
      modes_(modes),
      spaces_(spaces),
      apps_(std::move(apps)),
      runningApps_(std::move(runningApps)),
      onGone_(std::move(onGone)),
      log_(std::move(log)) {}

std::vector<std::string> SpacePageEditorState::bundles() const {
  const auto m = modes_.mode(page_.id);
  // If the store no longer has the space, the copy's list is used, so the editor can still draw.
  return m ? m->autoBundleIDs : page_.autoBundleIDs;
}

std::vector<ModeCardModel::AppChip> SpacePageEditorState::chips() const {
  return ModeCardModel::chips(running.get(), bundles(), apps_.get());
}

void SpacePageEditorState::appeared() {
  // Read once straight away, because the watch below only reports later changes.
  readRunning();
  name.set(page_.title);
  // The check keeps a second appearance from adding a second watch. The callback holds a bare
  // this, so the watch must not outlive this state.
  if (!appsWatch_ && appsChanged) appsWatch_ = appsChanged([this] { readRunning(); });
}

// Clearing the handle also lets the next appeared subscribe again.
void SpacePageEditorState::disappeared() { appsWatch_.reset(); }

void SpacePageEditorState::readRunning() { running.set(runningApps_ ? runningApps_() : std::vector<ModeApps::Entry>{}); }

// Changes only the draft; the store learns of it in commitName.
void SpacePageEditorState::typeName(const std::string& typed) { name.set(typedName(typed)); }

void SpacePageEditorState::commitName() {
  const auto cleaned = cleanSpaceName(name.peek(), page_.title);
  // A name that cannot be used puts the stored title back in the field and leaves the store alone.
  if (!cleaned) {
    const auto m = modes_.mode(page_.id);
    name.set(m ? m->title : page_.title);
    return;
  }
  // The empty last argument means the app list is not part of this edit; toggleApp leaves out the
  // title in the same way.
  modes_.updateMode(page_.id, *cleaned, std::nullopt);
  name.set(*cleaned);
}

void SpacePageEditorState::toggleApp(const std::string& bundle) {
  // Starts from the store's current list, so quick presses on several chips build on each other.
  // An app added here goes to the end.
  auto list = bundles();
  if (const auto it = std::find(list.begin(), list.end(), bundle); it != list.end())
    list.erase(it);
  else
    list.push_back(bundle);
  modes_.updateMode(page_.id, std::nullopt, list);
}

void SpacePageEditorState::resetWidgets() {
  // Any result other than these two is reported as a failure, including ones added later.
  switch (spaces_.resetWidgets(page_)) {
    case SpacesEditResult::unchanged: resetNote.set(page_.title + " already has the widgets Halvo starts with"); break;
    case SpacesEditResult::done: resetNote.set(page_.title + "'s widgets are back to how Halvo starts"); break;
    default: resetNote.set("Halvo couldn't reset " + page_.title + "'s widgets"); break;
  }
}

void SpacePageEditorState::deletePage() {
  modes_.deleteMode(page_.id);
  // The store may keep the space, so success is judged by looking it up again.
  if (!modes_.mode(page_.id)) {
    // The callback is copied first because it may destroy this state, and with it the member being
    // called. Nothing here is used afterwards.
    if (auto told = onGone_) told();
    return;
  }
  spaceEditorsSay(log_, "Halvo settings: deleting the space " + quotedTitle(page_.title) + " failed (the store kept it)");
  // Shares the note of the reset row, so the message appears in that row.
  resetNote.set("Halvo couldn't delete " + page_.title);
}

View SpacePageEditor::body(Ctx&) const {
  auto s = state;
  const auto& page = s->page();
  (void)s->modes().modes.get();
  std::vector<View> items;
  // Built-in spaces get neither a name field nor, further down, a delete button.
  if (!page.isBuiltin) {
    Binding<std::string> text([s] { return s->name.peek(); }, [s](std::string t) { s->typeName(t); });
    (void)s->name.get();
    // Typing goes through the binding to the draft; the callback in the last slot is what commits
    // it.
    items.push_back(HStack(VAlign::center, 10,
                           {secondary("Name"), View(SettingsField{"Name", text, false, 160, nullptr, [s] { s->commitName(); }})}));
  }
  items.push_back(secondary("Apps that bring " + page.title + " forward while Auto is on"));
  const auto chips = s->chips();
  if (chips.empty()) {
    items.push_back(secondary("No apps are open right now. Open one and its chip appears here.", 1.4, 0.38));
  } else {
    // Read once, so all chips are compared with the same list.
    const auto chosen = s->bundles();
    std::vector<View> views;
    for (const auto& c : chips) {
      // Copied for the press handler, which is used after this local list is gone.
      const auto bundle = c.bundle;
      const bool on = std::find(chosen.begin(), chosen.end(), c.bundle) != chosen.end();
      // The id comes from the bundle, not the position, so a chip remains the same one when apps
      // open or quit around it.
      views.push_back(View(AppChipToggle{c, on, appIsOnThisMac(c.bundle, c.running, s->apps()),
                                         [s, bundle] { s->toggleApp(bundle); },
                                         c.icon && s->appIcon ? s->appIcon(*c.icon) : nullptr})
                          .id(ViewId("chip-" + bundle)));
    }
    items.push_back(Layout(SettingsChipFlowLayout{6}, std::move(views)));
  }
  // The latest result replaces the hint for the reset button.
  const auto note = s->resetNote.get();
  items.push_back(HStack(VAlign::center, 10,
                         {secondary(note.value_or("Put " + page.title + "'s widgets back to how Halvo starts")),
                          View(TwoStepButton{"Reset widgets", "Reset, really?", [s] { s->resetWidgets(); }})}));
  if (!page.isBuiltin)
    items.push_back(HStack(VAlign::center, 10,
                           {secondary("Delete " + page.title + " and its widgets. Home stays."),
                            View(TwoStepButton{"Delete space", "Delete " + page.title + "?", [s] { s->deletePage(); }})}));
  return VStack(HAlign::leading, 8, std::move(items))
      .padding(EdgeInsets{0, 14, 12, 14})
      .frame(FrameSpec().maxWidth(INFINITY).alignment(Alignment::leading()))
      .onAppear([s] { s->appeared(); })
      .onDisappear([s] { s->disappeared(); });
}

// ---- The new-space editor

std::vector<NewSpaceEditorState::Option> NewSpaceEditorState::sourceOptions(const std::vector<HalvoMode>& modes) {
  // The entry without a value comes first and stands for starting empty.
  std::vector<Option> out{{std::nullopt, "An empty space"}};
  for (const auto& m : modes) out.push_back({m.id, "A copy of " + m.title});
  return out;
}

std::vector<std::string> NewSpaceEditorState::titles() const {
  std::vector<std::string> out;
  for (const auto& m : modes_.modes.get()) out.push_back(m.title);
  return out;
}

HalvoMode NewSpaceEditorState::makeSpace(const std::string& name, const std::optional<std::string>& source, ModeStore& modes,
                                         SpacesStore& spaces, const ModeLog& log) {
  // The Auto setting and the picked space are noted before the new space is created, because
  // creating it may change both.
  const bool wasAuto = modes.autoOn.peek();
  // If the picked id names no space, Home is the one to go back to.
  const auto picked = modes.mode(modes.manualID.peek()).value_or(HalvoMode::home());
  std::vector<std::string> titles;
  for (const auto& m : modes.modes.peek()) titles.push_back(m.title);
  std::string title = committedName(name);
  // A name with nothing left after cleaning gets the next free one, worked out from the titles
  // before creation.
  if (title.empty()) title = nextSpaceName(titles);
  const HalvoMode made = modes.createMode(title, {});
  // Making a space never changes which one is active.
  if (modes.manualID.peek() != picked.id) {
    // Auto goes off before the old space is picked again, and is restored below. With Auto on and
    // Home picked, the steps are: create, Auto off, pick Home, Auto on.
    modes.setAuto(false);
    modes.setManual(picked.id);
  }
  // Stands outside the block above, so Auto is also put back when only that setting changed.
  if (modes.autoOn.peek() != wasAuto) modes.setAuto(wasAuto);
  if (source) {
    // The source is looked up by id at this point because it may have been deleted while the
    // editor was open. The new space is kept either way, just empty.
    const auto from = modes.mode(*source);
    if (!from) {
      spaceEditorsSay(log, "Halvo settings: " + quotedTitle(made.title) + " starts empty: the space it was copying (" + *source +
                   ") is gone");
    } else {
      const auto r = spaces.copyWidgets(*from, made);
      // An unchanged result is accepted too; anything else is logged, and the space is still
      // returned.
      if (r != SpacesEditResult::done && r != SpacesEditResult::unchanged)
        spaceEditorsSay(log, "Halvo settings: " + quotedTitle(made.title) + " starts empty: copying " + quotedTitle(from->title) +
                     "'s widgets was refused");
    }
  }
  return made;
}

void NewSpaceEditorState::create() {
  const auto made = makeSpace(name.peek(), source.peek(), modes_, spaces_, log_);
  // The fields are cleared before the owner is told, so an editor that stays open is ready for the
  // next space.
  name.set("");
  source.set(std::nullopt);
  // The list may close this editor while it is told.
  if (auto told = onCreated_) told(made);
}

View NewSpaceEditor::body(Ctx&) const {
  auto s = state;
  const auto titles = s->titles();
  const auto typed = s->name.get();
  // Chips compare against the cleaned name, so typing an idea by hand lights its chip just as
  // pressing it does.
  const auto cleaned = committedName(typed);
  Binding<std::string> text([s] { return s->name.peek(); }, [s](std::string t) { s->typeName(t); });
  // The hint in the empty field comes from nextSpaceName, the same function makeSpace uses for a
  // blank name, so it shows the name Create would give.
  std::vector<View> items{HStack(VAlign::center, 10,
                                 {secondary("Name"),
                                  View(SettingsField{nextSpaceName(titles), text, false, 160, [s] { s->create(); }, nullptr}),
                                  Spacer(0)})};
  const auto ideas = unusedSpaceIdeas(titles);
  // The row is left out once every idea is taken.
  if (!ideas.empty()) {
    std::vector<View> chips;
    for (const auto& idea : ideas)
      chips.push_back(View(IdeaChip{idea, cleaned == idea, [s, idea] { s->name.set(idea); }}).id(ViewId("idea-" + idea)));
    items.push_back(Layout(SettingsChipFlowLayout{6}, std::move(chips)));
  }
  std::vector<PopUpButton<std::optional<std::string>>::Option> options;
  // Built from the store's current spaces on each draw, so a new or deleted space changes the
  // menu.
  for (const auto& o : NewSpaceEditorState::sourceOptions(s->modes().modes.get())) options.push_back({o.value, o.title});
  (void)s->source.get();
  Binding<std::optional<std::string>> source([s] { return s->source.peek(); },
                                             [s](std::optional<std::string> v) { s->source.set(std::move(v)); });
  HalvoButton create;
  create.title = "Create";
  create.kind = HalvoButton::Kind::primary();
  create.size = HalvoButton::Size::small;
  create.glyphWeight = Font::medium;
  // The name field's callback runs the same create, so both ways give the same result.
  create.action = [s] { s->create(); };
  items.push_back(HStack(VAlign::center, 10,
                         {secondary("Start with"), View(PopUpButton<std::optional<std::string>>{options, source, "Start with"}),
                          Spacer(0), View(create)}));
  return VStack(HAlign::leading, 8, std::move(items))
      .padding(EdgeInsets{0, 14, 12, 14})
      .frame(FrameSpec().maxWidth(INFINITY).alignment(Alignment::leading()));
}

}  // namespace halvo
