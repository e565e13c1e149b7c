/*
 * Builds the settings list of spaces: a row for each mode, the editor under the row that is open,
 * and a last row for making a new one. The editing value decides what is open; clicks change it,
 * and body derives the rows and editors from it. Editor states are held by SpacesPagesBlockState
 * and reused while their editor stays open, and body releases the closed ones before it asks for
 * any. Services are optional in part, so the block checks which are present and shows less when
 * some are missing.
 */
#include "pager/SpacesPagesBlock.hpp"

#include "kit/controls/PressStyle.hpp"
#include "kit/controls/Settings.hpp"
#include "kit/controls/SettingsControls.hpp"
#include "kit/controls/SettingsLayout.hpp"
#include "kit/style/HalvoType.hpp"
#include "kit/views/WrappingText.hpp"
#include "ui/Text.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;

// Apps whose name is not known are skipped and not counted. With four known names the text reads
// "When A, B or 2 more are in front"; with none, home is described as always there.
std::string spaceSummary(const std::string& id, const std::vector<std::string>& bundleIDs,
                         const std::map<std::string, std::string>& names) {
  std::vector<std::string> named;
  for (const auto& b : bundleIDs)
    if (auto it = names.find(b); it != names.end()) named.push_back(it->second);
  switch (named.size()) {
    case 0: return id == "home" ? "Always there" : "No app switches to it yet";
    case 1: return "When " + named[0] + " is in front";
    case 2: return "When " + named[0] + " or " + named[1] + " is in front";
    case 3: return "When " + named[0] + ", " + named[1] + " or " + named[2] + " is in front";
    default:
      return "When " + named[0] + ", " + named[1] + " or " + std::to_string(named.size() - 2) + " more are in front";
  }
}

SpacesPagesBlockState::SpacesPagesBlockState(SpacesPagesServices services, std::optional<SpacesEditing> opened)
    : editing(std::move(opened)), services_(std::move(services)) {
  // Reads services_ and not the parameter, which has already been moved from. Without both
  // services ruleApps_ stays null, and names and knownApps fall back to appNames.
  if (services_.modes && services_.installedApp) ruleApps_ = std::make_unique<RuleApps>(*services_.modes, services_.installedApp);
}

std::map<std::string, std::string> SpacesPagesBlockState::names() const {
  std::map<std::string, std::string> out;
  if (ruleApps_) {
    for (const auto& [bundle, entry] : ruleApps_->byBundle.get()) out[bundle] = entry.name;
    return out;
  }
  return services_.appNames ? services_.appNames() : out;
}

// A click on the open row closes it. As editing holds a single value, opening a row also closes
// any other editor, including the one for a new space.
void SpacesPagesBlockState::rowClicked(const std::string& id) {
  const auto& e = editing.peek();
  if (e && *e == SpacesEditing::page(id))
    editing.set(std::nullopt);
  else
    editing.set(SpacesEditing::page(id));
}

void SpacesPagesBlockState::newSpaceClicked() {
  const auto& e = editing.peek();
  editing.set(e && *e == SpacesEditing::newPage() ? std::nullopt : std::optional(SpacesEditing::newPage()));
}

void SpacesPagesBlockState::gone() { editing.set(std::nullopt); }

// Keeps an editor state only while editing still points at it. Opening the same page again after
// this has run starts from a new state, without leftovers from the last time.
void SpacesPagesBlockState::dropClosedEditors() {
  const auto& e = editing.peek();
  if (!e || !(*e == SpacesEditing::newPage())) newSpaceEditor_.reset();
  if (pageEditor_ && !(e && *e == SpacesEditing::page(pageEditor_->page().id))) pageEditor_.reset();
}

// Tries to open the new space for editing first and remembers its id if that did not work; a
// missing editPage counts as a failure. Moving editing to the new page then closes the new-space
// editor and opens the row that can show the notice.
void SpacesPagesBlockState::created(const HalvoMode& mode) {
  const bool opened = services_.editPage && services_.editPage(mode.id);
  notchMissed.set(opened ? std::nullopt : std::optional(mode.id));
  editing.set(SpacesEditing::page(mode.id));
}

std::map<std::string, ModeApps::Entry> SpacesPagesBlockState::knownApps() const {
  std::map<std::string, ModeApps::Entry> known;
  if (ruleApps_) {
    known = ruleApps_->byBundle.get();
  } else if (services_.appNames) {
    for (const auto& [bundle, name] : services_.appNames()) known[bundle] = {name, bundle};
  }
  return known;
}

// Needs both modes and spaces, which are dereferenced when a new state is made. body meets this by
// checking spaces and by calling only for rows, which exist only when modes is set.
std::shared_ptr<SpacePageEditorState> SpacesPagesBlockState::pageEditor(const HalvoMode& page) {
  auto known = knownApps();
  // An open editor gets the apps as they are now, not as they were when it opened.
  if (pageEditor_ && pageEditor_->page().id == page.id) {
    // The page is passed on as well, so a change to the mode, such as a new title, reaches the
    // editor without replacing its state.
    pageEditor_->setPage(page);
    pageEditor_->setApps(std::move(known));
    return pageEditor_;
  }
  // Reached for the first page and whenever a different one is opened; the assignment lets go of
  // the previous state. The callback closes the editor through gone.
  pageEditor_ = std::make_shared<SpacePageEditorState>(page, *services_.modes, *services_.spaces, std::move(known),
                                                       services_.runningApps, [this] { gone(); });
  pageEditor_->appIcon = services_.appIcon;
  pageEditor_->appsChanged = services_.appsChanged;
  return pageEditor_;
}

std::shared_ptr<NewSpaceEditorState> SpacesPagesBlockState::newSpaceEditor() {
  // Made on first use and then returned again on later builds, until dropClosedEditors releases
  // it.
  if (!newSpaceEditor_)
    newSpaceEditor_ = std::make_shared<NewSpaceEditorState>(*services_.modes, *services_.spaces,
                                                            [this](const HalvoMode& m) { created(m); });
  return newSpaceEditor_;
}

bool SpacesPagesBlockState::newSpaceOpen() const { return editing.get() == SpacesEditing::newPage(); }

std::vector<SpacesPagesBlockState::Row> SpacesPagesBlockState::rows() const {
  std::vector<Row> out;
  if (!services_.modes) return out;
  const auto names = this->names();
  const auto& open = editing.get();
  const auto& missed = notchMissed.get();
  for (const auto& m : services_.modes->modes.get()) {
    Row r;
    r.id = m.id;
    r.title = m.title;
    r.summary = spaceSummary(m.id, m.autoBundleIDs, names);
    r.glyph = Glyph::grid;
    r.tint = Palette::gray;
    // The gray grid set above is the look of a space without one of its own; home changes just the
    // tint.
    if (m.id == "home") r.tint = Palette::indigo;
    // The comma joins both assignments into one statement, so the condition covers the tint as
    // well.
    if (m.id == "work") r.glyph = Glyph::calendar, r.tint = Palette::orange;
    if (m.id == "code") r.glyph = Glyph::terminal, r.tint = PaletteColor::hex(0xE07A55);
    r.open = open && *open == SpacesEditing::page(m.id);
    if (r.open)
      r.hint = "Closes the editor";
    else if (m.isBuiltin)
      r.hint = "Edits the apps that switch to " + m.title;
    else
      r.hint = "Renames " + m.title + ", edits the apps that switch to it, or deletes it";
    // The notice needs the row to be open, so it disappears when the editor is closed and does not
    // show on other spaces.
    if (r.open && missed == m.id)
      r.notice = m.title + " is ready, but the notch could not open on it. Open the notch to add its widgets.";
    out.push_back(std::move(r));
  }
  return out;
}

namespace {
HalvoType valueStyle() {
  HalvoType t;
  t.size = 12.5;
  t.weight = HalvoType::Weight::regular;
  t.lineHeight = 1.3;
  t.ink = Palette::windowInkSecondary;
  return t;
}

// Hidden from accessibility because it only repeats the open state, which the hint on the row
// already puts into words.
View chevron(bool open) {
  const Glyph g = open ? Glyph::chevronUp : Glyph::chevronDown;
  return glyphs::view(g, 7.7 * glyphs::sizeFactor(g), Font::semibold, 11)
      .foregroundColor(Palette::windowInkTertiary)
      .frame(11, 11)
      .accessibilityHidden();
}

View rowButton(SettingsRow row, std::string hint, std::function<void()> action) {
  return Button(View(std::move(row)).contentShape(Shape::rect()), std::move(action))
      .buttonStyle(NoPressStyle{})
      .accessibilityHint(std::move(hint));
}
}  // namespace

// Adds the gap of 8 and the chevron's 11 to the text, so a widest line of 100 gives 119. Both
// numbers repeat values used in the stack in body and in chevron, and must change along with them.
double SpacesPagesBlock::accessoryWidth(const std::string& summary) {
  return WrappingText::widestLineWidth(summary, valueStyle()) + 8 + 11;
}

View SpacesPagesBlock::body(Ctx&) const {
  auto s = state;
  // Must come before the editors are requested below, so that closed ones are released and only a
  // state that is still open gets reused.
  s->dropClosedEditors();
  std::vector<View> views;
  const auto rows = s->rows();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto& r = rows[i];
    // The ids are built from the page id and not from the position, so a view keeps its id when
    // spaces are added or removed above it.
    if (i > 0) views.push_back(View(SettingsRule{}).id(ViewId("rule-" + r.id)));
    View accessory = HStack(VAlign::center, 8, {View(SettingsValue{r.summary}), chevron(r.open)})
                         .layoutValue(FlexShrink, std::optional<double>(accessoryWidth(r.summary)));
    SettingsRow row{r.title, std::nullopt, RowIconSpec{r.glyph, r.tint}, accessory};
    // The id is copied into the handler because r belongs to a local list that is gone when a
    // click arrives. Capturing s as a shared pointer keeps the state alive as long as the handler.
    views.push_back(rowButton(std::move(row), r.hint, [s, id = r.id] { s->rowClicked(id); }).id(ViewId("row-" + r.id)));
    if (!r.open) continue;
    if (auto mode = s->services().modes->mode(r.id)) {
      // An editor supplied by the services takes precedence over the built-in one. With neither
      // that nor spaces, the row opens without an editor.
      if (s->services().pageEditor)
        views.push_back(s->services().pageEditor(*mode, [s] { s->gone(); }).id(ViewId("editor-" + r.id)));
      else if (s->services().spaces)
        views.push_back(View(SpacePageEditor{s->pageEditor(*mode)}).id(ViewId("editor-" + r.id)));
    }
    if (r.notice) views.push_back(View(SettingsProblemLine{*r.notice, std::nullopt}).id(ViewId("notice-" + r.id)));
  }
  const bool open = s->newSpaceOpen();
  SettingsRow newRow{"New space", std::nullopt, RowIconSpec{Glyph::plus, Palette::gray}, chevron(open)};
  views.push_back(rowButton(std::move(newRow), open ? "Closes the new space" : "Makes a new space of your own",
                            [s] { s->newSpaceClicked(); })
                      .id(ViewId("row-new")));
  // Follows the same precedence as the page editors; either way a finished space goes through
  // created.
  if (open && s->services().newSpaceEditor)
    views.push_back(s->services().newSpaceEditor([s](const HalvoMode& m) { s->created(m); }).id(ViewId("editor-new")));
  else if (open && s->services().spaces)
    views.push_back(View(NewSpaceEditor{s->newSpaceEditor()}).id(ViewId("editor-new")));
  return VStack(HAlign::leading, 0, std::move(views));
}

ui::View spacesPagesBlock(const std::shared_ptr<SpacesPagesBlockState>& state) { return View(SpacesPagesBlock{state}); }

}  // namespace halvo
