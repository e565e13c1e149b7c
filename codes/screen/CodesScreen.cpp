#include "codes/screen/CodesScreen.hpp"

#include "kit/style/StyledText.hpp"
#include "kit/views/CodesPaneMotion.hpp"

#include <cmath>

#include "codes/parts/CodesPaneKit.hpp"
#include "codes/parts/CodesParts.hpp"
#include "codes/screen/CodesAddPanes.hpp"
#include "codes/screen/CodesImportPanes.hpp"
#include "codes/screen/CodesSyncScreens.hpp"
#include "kit/controls/HalvoButton.hpp"
#include "platform/Task.hpp"

namespace halvo {

using namespace ui;
using Route = CodesModel::Route;
using Phase = CodesModel::Phase;
using AddKind = CodesModel::AddStep::Kind;

namespace {

std::string importStepKey(CodesModel::ImportStep::Kind k) {
  using K = CodesModel::ImportStep::Kind;
  switch (k) {
    case K::password: return "password";
    case K::review: return "review";
    case K::progress: return "progress";
    case K::done: return "done";
    case K::choose: return "choose";
  }
  return "choose";
}

std::string setupStepKey(CodesModel::SetupStep::Kind k) {
  using K = CodesModel::SetupStep::Kind;
  switch (k) {
    case K::key: return "key";
    case K::saving:
    case K::working: return "stages";
    case K::intro: return "intro";
    case K::done: return "done";
  }
  return "intro";
}

std::vector<CodesItem> liveItems(const CodesModel& m) {
  auto items = m.vault ? m.vault->items() : std::vector<CodesItem>{};
  sortCodesForDisplay(items);
  return items;
}

std::function<void()> backOf(const std::shared_ptr<CodesModel>& model) {
  std::weak_ptr<CodesModel> weak = model;
  return [weak] {
    if (auto m = weak.lock()) m->goBack();
  };
}

CodesPageBand band(std::optional<std::string> back, std::optional<std::string> title, bool beat,
                std::function<void()> goBack, bool bare = false, std::optional<CodesPageBand::Shape> shape = std::nullopt) {
  return {std::move(back), std::move(title), beat, std::move(goBack), bare, shape};
}

}  // namespace

View codesPeriodRing(const std::shared_ptr<CodesModel>& model) {
  CodesBeat beat;
  std::weak_ptr<CodesModel> weak = model;
  beat.now = [weak] {
    auto m = weak.lock();
    return m && m->seams.now ? m->seams.now() : std::chrono::system_clock::now();
  };
  beat.size = 16;
  beat.showsSeconds = false;
  return View(beat);
}

View codesBandView(const CodesPageBand& b, const std::shared_ptr<CodesModel>& model) {
  std::vector<View> row;
  if (b.back) {
    auto go = b.goBack;
    CodesLink link;
    link.title = *b.back;
    link.glyph = Glyph::chevronLeft;
    link.glyphWeight = 2.2;
    link.action = [go] {
      if (go) go();
    };
    row.push_back(View(link));
  }
  if (b.title) row.push_back(styledText(*b.title, HalvoType::rowTitle).foregroundColor(Palette::ink));
  row.push_back(Spacer());
  if (b.beat) row.push_back(codesPeriodRing(model));
  return HStack(VAlign::center, 8, std::move(row)).frame(FrameSpec{}.maxWidth(INFINITY).minHeight(22));
}

namespace {

// The sync section shows over every pane but a flow the person types into: swapping one
// out would drop what was typed (a name, a pasted key, a passphrase).
bool codesRouteHoldsTyping(Route::Kind kind) {
  switch (kind) {
    case Route::Kind::edit:
    case Route::Kind::add:
    case Route::Kind::importing:
    case Route::Kind::exporting:
    case Route::Kind::setup: return true;
    case Route::Kind::list:
    case Route::Kind::trash:
    case Route::Kind::duplicates:
    case Route::Kind::confirmDelete:
    case Route::Kind::confirmDeleteAll: return false;
  }
  return false;
}

std::optional<CodesSyncPane> shownSyncPane(const CodesModel& m, const std::shared_ptr<CodesSyncModel>& sync) {
  if (!sync) return std::nullopt;
  if (m.phase().kind == Phase::Kind::codes && codesRouteHoldsTyping(m.route().kind)) return std::nullopt;
  return sync->pane();
}

std::shared_ptr<CodesSyncModel> syncOf(const CodesPanel& panel) { return panel.sync ? panel.sync() : nullptr; }

// The notch's width when the panel cannot say.
constexpr double kDefaultNotchWidth = 196;

}  // namespace

std::string codesAddStepKey(AddKind step) {
  switch (step) {
    case AddKind::found: return "found";
    case AddKind::added: return "added";
    case AddKind::scan: return "scan";
    case AddKind::allow: return "allow";
    case AddKind::denied: return "denied";
    case AddKind::pick: return "pick";
    case AddKind::reading: return "reading";
    case AddKind::image: return "image";
    case AddKind::paste: return "paste";
    case AddKind::typeKey: return "typeKey";
  }
  return "typeKey";
}

std::string codesPaneKey(const Phase& phase, const Route& route, bool listEmpty, int listTurn) {
  switch (phase.kind) {
    case Phase::Kind::unavailable: return "unavailable";
    case Phase::Kind::noVault: return "noVault";
    case Phase::Kind::opening: return "opening";
    case Phase::Kind::hidden: return "hidden";
    case Phase::Kind::notSetUp:
      return route.kind == Route::Kind::setup ? "setup." + setupStepKey(route.setup.kind) : "setup.intro";
    case Phase::Kind::codes: break;
  }
  switch (route.kind) {
    case Route::Kind::confirmDelete: return "confirmDelete." + route.id;
    case Route::Kind::edit: return "edit." + route.id;
    case Route::Kind::add: return "add." + codesAddStepKey(route.add.kind);
    case Route::Kind::importing: return "import." + importStepKey(route.importing.kind);
    case Route::Kind::setup: return "setup." + setupStepKey(route.setup.kind);
    case Route::Kind::exporting:
      return route.exporting.kind == CodesModel::ExportStep::Kind::done ? "export.done" : "export.choose";
    case Route::Kind::duplicates: return "duplicates." + route.group.id;
    case Route::Kind::list:
      if (listEmpty) return "empty";
      return listTurn == 0 ? "list" : "list." + std::to_string(listTurn);
    case Route::Kind::trash: return "trash";
    case Route::Kind::confirmDeleteAll: return "confirmDeleteAll";
  }
  return "list";
}

std::optional<CodesPageBand> codesScreenBand(const std::shared_ptr<CodesModel>& model) {
  if (!model) return std::nullopt;
  const Phase phase = model->phase();
  const Route& route = model->route();
  switch (phase.kind) {
    case Phase::Kind::unavailable:
    case Phase::Kind::noVault:
    case Phase::Kind::opening:
    case Phase::Kind::hidden: return std::nullopt;
    case Phase::Kind::notSetUp: return band(std::nullopt, "Set up", false, nullptr);
    case Phase::Kind::codes: break;
  }
  const auto back = backOf(model);
  switch (route.kind) {
    case Route::Kind::list:
      if (liveItems(*model).empty()) return std::nullopt;
      return band(std::nullopt, std::nullopt, true, nullptr);
    case Route::Kind::confirmDelete: return std::nullopt;
    case Route::Kind::edit: return band("Codes", "Edit", false, back);
    case Route::Kind::trash:
    case Route::Kind::confirmDeleteAll: return band("Codes", "Recently deleted", false, back);
    case Route::Kind::duplicates: return band("Codes", "Likely duplicates", false, back);
    case Route::Kind::exporting: return band("Codes", "Export", false, back);
    case Route::Kind::setup: return band(std::nullopt, "Set up", false, nullptr);
    case Route::Kind::add:
      switch (route.add.kind) {
        case AddKind::found:
        case AddKind::added: return band(std::nullopt, std::nullopt, false, nullptr, true, CodesPageBand::Shape{480, 28});
        case AddKind::scan:
        case AddKind::allow:
        case AddKind::denied:
        case AddKind::pick:
        case AddKind::reading: return band(std::nullopt, std::nullopt, false, nullptr, true, CodesPageBand::Shape{452, 28});
        case AddKind::image:
        case AddKind::paste:
        case AddKind::typeKey: return band("Back", "Add a code", false, back);
      }
      return std::nullopt;
    case Route::Kind::importing:
      switch (route.importing.kind) {
        case CodesModel::ImportStep::Kind::progress: return band(std::nullopt, "Import", false, nullptr);
        case CodesModel::ImportStep::Kind::done: return band("Codes", "Import", false, back);
        default: return band("Back", "Import", false, back);
      }
  }
  return std::nullopt;
}

CodesFailureText codesFailureText(std::string_view message) {
  const auto at = message.find(". ");
  if (at == std::string_view::npos) {
    std::string whole(message);
    if (!whole.empty() && whole.back() == '.') whole.pop_back();
    return {whole, std::nullopt};
  }
  std::string_view rest = message.substr(at + 2);
  while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
  while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t')) rest.remove_suffix(1);
  return {std::string(message.substr(0, at)), rest.empty() ? std::nullopt : std::optional<std::string>(rest)};
}

// ---- state panes

View CodesLockedBody::body(Ctx&) const {
  std::vector<View> column;
  column.push_back(glyphs::view(glyph, glyphSize * 0.7 * glyphs::sizeFactor(glyph), codesGlyphWeight(glyphWeight), glyphSize)
                       .frame(glyphSize, glyphSize)
                       .accessibilityHidden()
                       .foregroundColor(Palette::ink)
                       .frame(54, 54)
                       .background(Shape::circle().fill(Palette::hairline)));
  // A title may carry another Mac's name, which is any text: it wraps, whole, never cut.
  column.push_back(styledText(title, HalvoType::headline)
                       .multilineTextAlignment(TextAlignment::center)
                       .fixedSize(false, true));
  if (sentence)
    column.push_back(styledText(*sentence, textStyle(12.5, HalvoType::Weight::regular, 1.4, 0, Palette::inkSecondary))
                         .multilineTextAlignment(TextAlignment::center)
                         .fixedSize(false, true)
                         .frame(FrameSpec{}.maxWidth(340)));
  column.push_back(HStack(VAlign::center, 8, acts));
  return VStack(HAlign::center, 10, std::move(column))
      .padding(EdgeInsets{26, 10, 18, 10})
      .frame(FrameSpec{}.maxWidth(INFINITY));
}

View CodesStateView::body(Ctx&) const {
  const bool locked = failure.kind == CodesFailure::Kind::keychainLocked;
  const auto text = codesFailureText(failure.message());
  CodesLockedBody b;
  b.glyph = locked ? Glyph::lock : Glyph::warning;
  b.glyphSize = 26;
  b.glyphWeight = locked ? 1.8 : 1.9;
  b.title = text.title;
  b.sentence = text.sentence;
  if (const auto fix = failure.action()) {
    HalvoButton button;
    button.title = std::string(title(*fix));
    button.kind = HalvoButton::Kind::primary();
    auto m = model;
    const CodesFailure f = failure;
    const auto action = *fix;
    button.action = [m, action, f] {
      if (m) m->perform(action, f);
    };
    b.acts.push_back(View(button));
  }
  return View(b);
}

View CodesHiddenPane::body(Ctx&) const {
  CodesLockedBody b;
  b.glyph = Glyph::touchID;
  b.glyphSize = 30;
  b.glyphWeight = 1.6;
  b.title = "Codes are hidden";
  b.sentence = "Touch ID shows them until your Mac locks or sleeps. On a Mac without Touch ID, your password does.";
  HalvoButton show;
  show.title = "Show with Touch ID";
  show.kind = HalvoButton::Kind::primary();
  show.glyph = Glyph::touchID;
  show.glyphSize = 15;
  show.isBusy = model && model->lock && model->lock->isAsking();
  auto m = model;
  show.action = [m] {
    if (m && m->seams.start) m->startStep(m->unlock(), CodesModel::StepHolds::nothing);
  };
  b.acts.push_back(View(show));
  CodesFoot foot;
  foot.glyph = Glyph::lock;
  foot.text = "Codes hidden on this Mac";
  // The problem line only while there is one: an empty slot would still take the spacing.
  std::vector<View> column{View(b)};
  if (model && model->problem.get()) column.push_back(codesProblem(model));
  column.push_back(View(foot));
  return VStack(HAlign::leading, 10, std::move(column));
}

View CodesEmptyPane::body(Ctx&) const {
  auto m = model;
  CodesHeroLeft hero;
  hero.glyph = Glyph::key;
  hero.mark = CodesHeroLeft::Mark::key;
  hero.title = "No codes yet";
  hero.sentence =
      "When a site turns on two-factor sign-in, it shows a QR code. Add it here and Halvo makes the codes, and fills "
      "them in when the site asks.";
  CodesLink import;
  import.title = "Moving from another app? Import";
  import.glyph = Glyph::importFile;
  import.glyphWeight = 2.0;
  import.action = [m] {
    if (m) m->startImport();
  };
  HalvoButton scan;
  scan.title = "Scan a QR code";
  scan.kind = HalvoButton::Kind::primary();
  scan.glyph = Glyph::qrScan;
  scan.action = [m] {
    if (m) m->startScan();
  };
  std::vector<View> column{View(hero)};
  if (model && model->problem.get()) column.push_back(codesProblem(model));
  // The link and the button are measured before the spacer, which would otherwise take a
  // share of the row and cut the link beside free room.
  column.push_back(HStack(VAlign::center, 10, {View(import).layoutPriority(1), Spacer(0), View(scan).layoutPriority(1)}));
  return VStack(HAlign::leading, 16, std::move(column));
}

View codesPaneFoot(std::optional<std::string> hint, std::vector<View> actions) {
  std::vector<View> row;
  // A long hint wraps and keeps the buttons centred against it; it is measured before the
  // spacer, which would otherwise take a share of the row and wrap the hint beside free room.
  if (hint)
    row.push_back(styledText(*hint, HalvoType::captionFaint)
                      .fixedSize(false, true)
                      .layoutPriority(1));
  row.push_back(Spacer(0));
  for (auto& a : actions) a = a.fixedSize();
  row.push_back(HStack(VAlign::center, 8, std::move(actions)));
  return HStack(VAlign::center, 10, std::move(row));
}

View codesPaneHeader(const std::string& title) {
  return styledText(title, HalvoType::cardTitle)
      .fixedSize(false, true)
      .frame(FrameSpec{}.maxWidth(INFINITY).alignment(Alignment::leading()));
}

View codesProblem(const std::shared_ptr<CodesModel>& model) {
  if (!model) return View();
  const auto& problem = model->problem.get();
  if (!problem) return View();
  CodesProblemLine line;
  line.message = problem->message();
  // Only while the model still holds the code it refused; the press reads it again.
  if (problem->kind == CodesFailure::Kind::alreadyAdded && model->refusedDuplicate.get()) {
    std::weak_ptr<CodesModel> held = model;
    line.addAnyway = [held] {
      if (auto m = held.lock()) m->addAnyway();
    };
  }
  if (const auto fix = problem->action()) {
    line.fixTitle = std::string(title(*fix));
    const auto action = *fix;
    const CodesFailure f = *problem;
    std::weak_ptr<CodesModel> weak = model;
    line.fix = [weak, action, f] {
      if (auto m = weak.lock()) m->perform(action, f);
    };
  }
  return View(line);
}

// ---- the page

View CodesScreen::body(Ctx& ctx) const {
  if (!model) return View();
  auto& m = *model;
  const bool reduce = ctx.env(env::reduceMotion);
  const Phase phase = m.phase();
  const Route route = m.route();
  const auto items = liveItems(m);
  const auto sync = syncOf(panel);
  const auto syncPane = shownSyncPane(m, sync);
  std::string key = codesPaneKey(phase, route, items.empty(), m.listTurn.get());
  View pane;
  if (syncPane) {
    key = codesSyncSwapKey(*syncPane, sync->problem.get());
    pane = View(CodesSyncPaneView{*syncPane, sync});
  } else {
    switch (phase.kind) {
      case Phase::Kind::unavailable:
        pane = View(CodesStateView{phase.failure.value_or(CodesFailure::of(CodesFailure::Kind::noVault)), model});
        break;
      case Phase::Kind::noVault: pane = View(CodesStateView{CodesFailure::of(CodesFailure::Kind::noVault), model}); break;
      case Phase::Kind::opening: {
        CodesLockedBody b;
        b.title = "Reading your codes from the keychain";
        pane = View(b);
        break;
      }
      case Phase::Kind::notSetUp: pane = View(CodesSetupPanes{model, true}); break;
      case Phase::Kind::hidden: pane = View(CodesHiddenPane{model}); break;
      case Phase::Kind::codes:
        switch (route.kind) {
          case Route::Kind::list:
            if (items.empty()) {
              pane = View(CodesEmptyPane{model});
            } else {
              // Only the first list after an unlock lets its rows rise in one by one.
              const bool cascades = m.lock && m.lock->justUnlocked;
              if (m.lock) m.lock->justUnlocked = false;
              pane = View(CodesListPane{model, cascades, panel.book});
            }
            break;
          case Route::Kind::trash: pane = View(CodesTrashPane{model}); break;
          case Route::Kind::confirmDelete: pane = View(CodesDeletePane{model, route.id}); break;
          case Route::Kind::confirmDeleteAll: pane = View(CodesDeleteAllPane{model}); break;
          case Route::Kind::edit: pane = View(CodesEditPane{model, route.id}); break;
          case Route::Kind::duplicates: pane = View(CodesDuplicatesPane{model, route.group}); break;
          case Route::Kind::add: pane = View(CodesAddPanes{model}); break;
          case Route::Kind::importing: pane = View(CodesImportPanes{model}); break;
          case Route::Kind::setup: pane = View(CodesSetupPanes{model, true}); break;
          case Route::Kind::exporting: pane = View(CodesExportPanes{model}); break;
        }
        break;
    }
  }
  const bool holds = m.holdsNotchOpen();
  auto pin = panel.pinOpen;
  CodesKeyboard keyboard;
  if (panel.hasKey) keyboard.hasIt = panel.hasKey;
  if (panel.requestKey) keyboard.take = panel.requestKey;
  std::weak_ptr<CodesModel> weak = model;
  return VStack(HAlign::leading, 0, {View(CodesPaneSwap{key, pane})})
      .env(codesKeyboard, keyboard)
      .env(codesDropFiles, CodesDropFiles{panel.droppedFiles})
      .env(codesPanelKeys, CodesPanelKeys{panel.ownKeys})
      .env(codesSync, sync)
      .frame(FrameSpec{}.maxWidth(INFINITY).alignment(Alignment::topLeading()))
      .animation(reduce ? Animation::spring(0.16, 1.0) : Animation::spring(0.3, 0.84), m.problem.get())
      .onAppear([weak, pin] {
        auto mm = weak.lock();
        if (!mm) return;
        if (mm->lock) mm->lock->noteSeen();
        if (mm->holdsNotchOpen() && pin) pin(true);
      })
      .onChange<bool>(holds, [pin](const bool&, const bool& now) {
        if (pin) pin(now);
      })
      .onDisappear([weak, pin] {
        auto mm = weak.lock();
        if (mm && mm->holdsNotchOpen() && pin) pin(false);
      });
}

View CodesScreenPage::body(Ctx&) const {
  std::optional<CodesPageBand> b;
  const auto sync = syncOf(panel);
  if (const auto syncPane = model ? shownSyncPane(*model, sync) : std::nullopt) {
    std::weak_ptr<CodesSyncModel> weak = sync;
    b = codesSyncScreenBand(bandOf(*syncPane), panel.notchWidth ? panel.notchWidth() : kDefaultNotchWidth, [weak] {
      if (auto m = weak.lock()) m->close();
    });
  } else {
    b = codesScreenBand(model);
  }
  // The page keeps its id whoever draws the band, so a pane swap into a peek still plays.
  View screen = View(CodesScreen{model, panel}).id(ViewId("codes.page"));
  if (panel.shellBand) {
    // The shell draws the band above its plate, or sizes the island by a bare one; the page
    // fills the plate and adds no margins of its own.
    View page = screen.frame(FrameSpec{}.maxWidth(INFINITY).alignment(Alignment::topLeading()));
    return panel.shellBand(std::move(page), b);
  }
  std::vector<View> column;
  if (b) column.push_back(codesBandView(*b, model));
  column.push_back(screen);
  return VStack(HAlign::leading, 10, std::move(column))
      .padding(EdgeInsets{40, 22, 16, 22})
      .frame(FrameSpec{}.maxWidth(INFINITY).minHeight(200).alignment(Alignment::topLeading()));
}

}  // namespace halvo
