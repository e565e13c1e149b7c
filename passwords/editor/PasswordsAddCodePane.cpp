/*
 * Runs the codes' add flow inside the passwords page and ties a found code to the saved login it
 * matches. The outer pane draws the codes' own panes or, when the found entry matches a login, a
 * pane that asks where the code should go; its follow closure then acts on each route change. The
 * choice, the target login and the outcome sit in one shared join object, which the panes write
 * and read and the join task uses later. The target has to be set at the found step, because the
 * added step brings only the code's id. The view closures hold the models weakly and do nothing
 * once they are gone.
 */
#include "passwords/editor/PasswordsAddCodePane.hpp"

#include <typeinfo>

#include "codes/parts/CodesParts.hpp"
#include "codes/screen/CodesAddPanes.hpp"
#include "codes/screen/CodesScreen.hpp"
#include "kit/controls/HalvoButton.hpp"
#include "kit/style/Palette.hpp"
#include "kit/style/StyledText.hpp"
#include "passwords/editor/PasswordsEditorControls.hpp"
#include "passwords/models/PasswordsEditor.hpp"
#include "passwords/models/PasswordsEditorTexts.hpp"

namespace halvo {

using namespace ui;
using CodesRoute = CodesModel::Route;
using AddKind = CodesModel::AddStep::Kind;

namespace {

// Only the first entry of a preview is matched, by issuer and account. No entry or no match gives
// nullopt, which keeps the codes' own panes on screen.
std::optional<PasswordsRowItem> matchOf(const PasswordsModel& model, const CodesImportPreview& preview) {
  if (preview.entries.empty()) return std::nullopt;
  return model.loginMatching(preview.entries.front().issuer, preview.entries.front().account);
}

void log(const PasswordsModel& model, const std::string& line) {
  if (model.seams.log) model.seams.log(line);
}

}  // namespace

// The parameters are values because the coroutine can outlive the view that started it; a
// reference could dangle after the suspension.
platform::Task<void> passwordsJoinAddedCode(std::weak_ptr<PasswordsModel> weakModel, std::shared_ptr<PasswordsCodeJoin> join,
                                            std::string codeID, PasswordsEditor::Seams::AttachCode attach) {
  // The joined id is the last one tried, whatever came of it, so a failed join is not tried again
  // for the same code.
  if (!join->join.peek() || join->joined.peek() == codeID) co_return;
  // Copied before the wait, so a code found meanwhile cannot change which login this join attaches
  // to or names in the log.
  const auto target = join->target.peek();
  if (!target) co_return;
  // Set before the first suspension, so a second look at the same added step joins nothing.
  join->joined = codeID;
  // Starts out as a failure, so a missing attach takes the same path below as a write that was
  // refused.
  PasswordsWriteResult<> done = std::unexpected(PasswordsWriteError::storeFailed("joining a code to a login is not wired"));
  if (attach) done = co_await attach(codeID, target->id);
  // Locked only after the wait, so a slow attach doesn't keep the model alive. With the model gone
  // the outcome is neither logged nor shown.
  auto model = weakModel.lock();
  if (!model) co_return;
  if (done) {
    log(*model, "Halvo Passwords: added a code to its login (site " + target->siteHash + ")");
    co_await model->refresh();
    co_return;
  }
  // The add pane reads this flag to draw its warning line under the codes' panes.
  join->joinFailed = true;
  log(*model, "Halvo Passwords: code added on its own, joining its login failed (site " + target->siteHash + "; " +
                  done.error().logText() + ")");
}

// The replacing words go with detailWarns in the body, which tests the same codeID; change the two
// together, or the sentence and its orange ink drift apart.
std::string PasswordsCodeFoundPane::joinDetail(const PasswordsRowItem& login) {
  if (login.codeID) return "It has a code now: this one replaces it";
  return PasswordsEditorTexts::codeFillSentence(login.username);
}

// Code-only rows A, B and C give the sentence A and B; with no such row it gets an empty list.
std::string PasswordsCodeFoundPane::keepDetail(const std::vector<PasswordsRowItem>& rows) {
  std::vector<std::string> names;  // the sentence names two at most
  for (const auto& row : rows)
    if (row.kind == PasswordsRowItem::Kind::codeOnly && names.size() < 2) names.push_back(row.name);
  return PasswordsEditorTexts::codesElsewhereSentence(names);
}

// Picking a row here only records the choice. Add code hands the preview to the codes model, and
// the join itself runs later, when the outer pane's follow closure sees the added route.
View PasswordsCodeFoundPane::body(Ctx& ctx) const {
  auto& c = *codes;
  std::weak_ptr<CodesModel> weakCodes = codes;
  std::weak_ptr<PasswordsModel> weakModel = model;
  // An empty preview falls back to a blank entry, since front() on an empty vector is undefined.
  const CodesImportPreview::Entry entry = preview.entries.empty() ? CodesImportPreview::Entry{} : preview.entries.front();
  const CodesImportPreview shown = preview;
  auto add = [weakCodes, shown] {
    if (auto s = weakCodes.lock()) s->addFound(shown);
  };
  HalvoButton addButton;
  addButton.title = "Add code";
  addButton.kind = HalvoButton::Kind::primary();
  addButton.keyHint = "\u21a9";
  addButton.isBusy = c.busy.get();
  addButton.action = add;
  HalvoButton other;
  other.title = "Not this one";
  other.kind = HalvoButton::Kind::secondary();
  other.action = [weakCodes] {
    if (auto s = weakCodes.lock()) s->scanNext();
  };

  const std::string site = login.siteHash;
  auto choose = [weakModel, join = join, site](bool joins) {
    // A press on the row already chosen writes and logs nothing.
    if (join->join.peek() == joins) return;
    join->join = joins;
    if (auto m = weakModel.lock())
      log(*m, std::string("Halvo Passwords: the new code will ") + (joins ? "join its login" : "stay on its own") + " (site " +
                  site + ")");
  };
  const bool joins = join->join.get();
  PasswordsCodeChoiceRow joinRow;
  joinRow.label = "Add it to your " + login.name + " login";
  joinRow.detail = joinDetail(login);
  joinRow.detailWarns = login.codeID.has_value();
  joinRow.tint = codesMarkPair(login.name, login.mark).base;
  joinRow.picked = joins;
  joinRow.mark = [name = login.name, mark = login.mark] { return View(CodesMark{name, mark, 24}); };
  joinRow.action = [choose] { choose(true); };
  PasswordsCodeChoiceRow keepRow;
  keepRow.label = "Keep it as a code on its own";
  keepRow.detail = keepDetail(model->rows());
  keepRow.tint = Palette::teal;
  keepRow.picked = !joins;
  keepRow.mark = [] {
    return passwordsGlyph(Glyph::qrCode, 9.8, Font::medium, 14)
        .foregroundColor(Palette::ink)
        .frame(24, 24)
        .background(Shape::roundedRect(6.5).fill(Palette::teal.opacity(0.28)));
  };
  keepRow.action = [choose] { choose(false); };

  const bool marked = c.foundMark.kind != CodesScanMark::Kind::none;
  std::vector<View> left{View(CodesMark{entry.issuer, entry.mark ? entry.mark : login.mark, 20}),
                         styledText(entry.issuer, HalvoType::rowTitle).lineLimit(1).truncationMode(TruncationMode::tail)};
  std::vector<View> right{styledText(CodesFoundPane::where(c.foundIn.get(), preview.origin),
                                    HalvoType::detail)
                              .lineLimit(1)
                              .truncationMode(TruncationMode::tail)
                              .frame(FrameSpec{}.maxWidth(220).alignment(Alignment::trailing()))};
  std::vector<View> content{
      VStack(HAlign::leading, 3,
             {styledText("Add the " + entry.issuer + " code?", HalvoType::headline)
                  .foregroundColor(Palette::ink)
                  .lineLimit(2)
                  .fixedSize(false, true),
              styledText(CodesFoundPane::detail(entry), HalvoType::body)
                  .fixedSize(false, true)}),
      VStack(HAlign::leading, 4, {View(joinRow), View(keepRow)})
          .padding(EdgeInsets{0, -8, 0, -8})
          .accessibilityElement(AccessibilityChildren::contain)
          .accessibilityLabel("Where the code goes"),
      codesProblem(codes),
      codesPaneFoot(marked ? "Marked on your screen." : "Read from the window you picked.", {View(other), View(addButton)})};

  // Return adds the code, from the pane's focus or through the panel's keys.
  const auto focus = ctx.state<bool>("focus", true);
  const CodesKeyboard kb = ctx.env(codesKeyboard);
  const CodesPanelKeys keys = ctx.env(codesPanelKeys);
  // The release function sits behind a shared pointer in view state, so the one stored on
  // appearing is the one called on disappearing, even if the body is built again in between.
  const auto giveBack = ctx.state<std::shared_ptr<std::function<void()>>>("giveBack", std::make_shared<std::function<void()>>());
  const auto release = giveBack.get();
  return VStack(HAlign::leading, 0,
                {View(CodesPeekBand{std::move(left), std::move(right)}),
                 VStack(HAlign::leading, 12, std::move(content))
                     .padding(EdgeInsets{2, 18, 16, 18})
                     .frame(FrameSpec{}.maxWidth(INFINITY).alignment(Alignment::topLeading()))})
      .frame(FrameSpec{}.maxWidth(INFINITY).alignment(Alignment::topLeading()))
      .focused(focus.binding())
      .onAppear([kb, keys, add, release] {
        // The keyboard is taken only when hasIt is there and says no; without hasIt the pane can't
        // tell and leaves it alone.
        if (kb.hasIt && !kb.hasIt() && kb.take) kb.take();
        if (keys.own)
          *release = keys.own([add](const KeyRouter::Key& k) {
            // Only Return is claimed; false tells the caller that the key was not used here.
            if (!std::holds_alternative<KeyRouter::Return>(k)) return false;
            add();
            return true;
          });
      })
      .onDisappear([release] {
        // Empty when no key claim was made. It is cleared after the call so the same claim isn't
        // given back twice.
        if (*release) (*release)();
        *release = nullptr;
      })
      .onKeyPress([add](const KeyEvent& e) {
        if (e.key != Key::returnKey) return false;
        add();
        return true;
      });
}

View PasswordsAddCodePane::body(Ctx& ctx) const {
  const auto& sessions = panel.editors;
  auto codes = sessions && sessions->seams.codes ? sessions->seams.codes() : nullptr;
  // Missing sessions, a missing codes seam and a null codes model all end here, so the code below
  // can use sessions and codes unchecked.
  if (!codes) {
    CodesLockedBody b;
    b.glyph = Glyph::warning;
    b.glyphSize = 24;
    b.title = "Halvo couldn't open your codes just now.";
    return View(b);
  }
  auto join = ctx.object<PasswordsCodeJoin>("join", [] { return std::make_shared<PasswordsCodeJoin>(); });
  std::weak_ptr<PasswordsModel> weakModel = model;
  std::weak_ptr<CodesModel> weakCodes = codes;
  const CodesRoute& route = codes->route();

  View shown;
  std::optional<PasswordsRowItem> login;
  // This match only picks which view to draw. The join uses join->target, which the closures below
  // set.
  if (route.kind == CodesRoute::Kind::add && route.add.kind == AddKind::found) login = matchOf(*model, route.add.preview);
  if (login) {
    shown = View(PasswordsCodeFoundPane{model, codes, route.add.preview, *login, join});
  } else {
    std::vector<View> column{View(CodesAddPanes{codes})};
    if (join->joinFailed.get())
      column.push_back(View(PasswordsFieldLine{PasswordsFieldLine::Tone::warning, Glyph::warning,
                                               "The code was added, but Halvo couldn't join it to the login. It's in Codes.",
                                               std::nullopt, nullptr}));
    shown = VStack(HAlign::leading, 10, std::move(column));
  }

  CodesKeyboard keyboard;
  if (panel.hasKey) keyboard.hasIt = panel.hasKey;
  if (panel.requestKey) keyboard.take = panel.requestKey;
  // What a route change means here: a found code picks its login, an added one joins it,
  // and the flow ending takes the page back to its list.
  auto follow = [weakModel, weakCodes, join, attach = sessions->seams.attachCode](const CodesRoute& to) {
    auto m = weakModel.lock();
    if (!m) return;
    if (to.kind != CodesRoute::Kind::add) {
      m->setRoute(PasswordsModel::Route::list());
      return;
    }
    // A found code without a match writes nullopt, which clears a target left by an earlier found
    // code; otherwise the new code would join the wrong login.
    if (to.add.kind == AddKind::found) join->target = matchOf(*m, to.add.preview);
    else if (to.add.kind == AddKind::added) m->start(passwordsJoinAddedCode(weakModel, join, to.add.id, attach));
  };
  return shown.env(codesKeyboard, keyboard)
      .env(codesDropFiles, CodesDropFiles{panel.droppedFiles})
      .env(codesPanelKeys, CodesPanelKeys{panel.ownKeys})
      .onChange<CodesRoute>(route, [follow](const CodesRoute&, const CodesRoute& to) { follow(to); })
      .onAppear([weakModel, weakCodes, join] {
        auto c = weakCodes.lock();
        auto m = weakModel.lock();
        if (!c || !m) return;
        const CodesRoute now = c->route();
        // A flow already under way goes on where it stands; one standing at a found code
        // takes that code's login as its target, so adding it there joins it too.
        if (now.kind != CodesRoute::Kind::add) c->startAdding();
        else if (now.add.kind == AddKind::found) join->target = matchOf(*m, now.add.preview);
      });
}

}  // namespace halvo
