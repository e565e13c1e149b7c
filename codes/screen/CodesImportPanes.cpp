// Importing codes: the router over the model's import steps, where the codes are now, a
// backup's password, the review of a file's codes, the stages while they are added and
// the summary with the reminder to delete the file.
#include "codes/screen/CodesImportPanes.hpp"

#include <cmath>

#include "codes/CodesMath.hpp"
#include "codes/parts/CodesParts.hpp"
#include "codes/screen/CodesAddKit.hpp"
#include "codes/screen/CodesScreen.hpp"
#include "kit/controls/HalvoButton.hpp"
#include "kit/controls/Chips.hpp"
#include "kit/controls/PressStyle.hpp"
#include "kit/layouts/ShelfLayouts.hpp"
#include "kit/style/Palette.hpp"
#include "kit/style/StyledText.hpp"
#include "platform/HotKeys.hpp"
#include "platform/UnicodeText.hpp"
#include "ui/Controls.hpp"
#include "ui/LazyStack.hpp"

namespace halvo {

using namespace ui;
using Route = CodesModel::Route;
using Step = CodesModel::ImportStep;
using Status = CodesImportPreview::Entry::Status;
using Stage = CodesStage::Status;

namespace {

// The columns in these panes are built with zero spacing, so each item brings its own gap as top
// padding. An optional item such as the problem line then takes its gap with it when it is left
// out, and nothing else has to move.
View above(double gap, View v) { return v.padding(EdgeInsets{gap, 0, 0, 0}); }

// Callers that show a busy state set isBusy on the returned button before wrapping it in a View.
HalvoButton codesImportPanesButton(std::string title, HalvoButton::Kind kind, std::function<void()> action) {
  HalvoButton b;
  b.title = std::move(title);
  b.kind = kind;
  b.action = std::move(action);
  return b;
}

// Built on the first call and shared afterwards, so it doesn't depend on the order in which
// constants in other source files are initialised.
const HalvoType& bodyType() {
  static const HalvoType t = textStyle(12.5, HalvoType::Weight::regular, 1.4, 0, Palette::inkSecondary);
  return t;
}

// The action holds the model weakly, so a button left in a view can't keep the model alive; once
// the model is gone a press does nothing. The target route is copied when the button is built,
// while the change itself happens on the press.
std::function<void()> toRoute(const std::weak_ptr<CodesModel>& weak, Route route) {
  return [weak, route] {
    if (auto m = weak.lock()) m->setRoute(route);
  };
}

// Only exactly one is singular, so zero reads "0 codes".
std::string codeCount(std::size_t n) { return n == 1 ? std::string("1 code") : std::to_string(n) + " codes"; }

}  // namespace

// ---- router

View CodesImportPanes::body(Ctx&) const {
  if (!model) return View();
  const Route& route = model->route();
  if (route.kind != Route::Kind::importing) return View();
  // A reference into the route. Each pane below copies what it needs from it into its own fields,
  // so a pane already built doesn't change when the model moves on to another step.
  const Step& step = route.importing;
  switch (step.kind) {
    case Step::Kind::choose: return View(CodesImportChoose{model});
    case Step::Kind::password: return View(CodesImportPassword{model, step.file, step.backup, step.wrong});
    case Step::Kind::review: return View(CodesImportReview{model, step.preview});
    case Step::Kind::progress: return View(CodesImportProgressPane{step.progress});
    case Step::Kind::done:
      // An empty doneFile leaves out both the reminder to delete the file and the Finder button.
      return View(CodesImportDone{model, step.outcome, step.doneFile(), step.origin, step.differentKey});
  }
  // The switch has no default, so a compiler that checks enum switches can point out a newly added
  // step; a kind outside the cases shows nothing.
  return View();
}

// ---- where the codes are now

const std::vector<CodesImportChoose::Tile>& CodesImportChoose::tiles() {
  // The order matters beyond looks: body pairs each tile with the action at the same index, so a
  // tile added or moved here needs the same change in the actions there.
  static const std::vector<Tile> all{{"Google Authenticator", "Show its export QR codes on screen"},
                                     {"2FAS", "A .2fas backup file"},
                                     {"Aegis", "An unencrypted .json backup"},
                                     {"A file of setup links", "One otpauth:// link per line"}};
  return all;
}

View CodesImportChoose::body(Ctx&) const {
  std::weak_ptr<CodesModel> weak = model;
  // In the order of tiles(). The first source shows its codes on screen, so it goes to picking a
  // window; the other three ask for a file and pass on the backup kind to expect, with nullopt for
  // a plain file of links.
  const std::vector<std::function<void()>> actions{
      [weak] {
        if (auto m = weak.lock()) m->pickWindow();
      },
      [weak] {
        if (auto m = weak.lock()) m->chooseImportFile(CodesFailure::Backup::twoFAS);
      },
      [weak] {
        if (auto m = weak.lock()) m->chooseImportFile(CodesFailure::Backup::aegis);
      },
      [weak] {
        if (auto m = weak.lock()) m->chooseImportFile(std::nullopt);
      }};
  std::vector<View> rows;
  for (std::size_t r = 0; r < 2; ++r) {
    std::vector<View> row;
    for (std::size_t c = 0; c < 2; ++c) {
      // Turns row and column into the flat index: row 1, column 0 gives 2, the Aegis tile, and the
      // same index picks its action below. Both loops stop at two, so exactly four tiles are laid
      // out.
      const Tile& t = tiles()[2 * r + c];
      row.push_back(View(CodesTile{t.title, t.detail, std::nullopt, false, actions[2 * r + c]}));
    }
    rows.push_back(HStack(VAlign::center, 8, std::move(row)).fixedSize(false, true));
  }
  std::vector<View> column{codesPaneHeader("Where are your codes now?"), above(14, VStack(HAlign::center, 8, std::move(rows)))};
  if (model->problem.get()) column.push_back(above(12, codesProblem(model)));
  column.push_back(above(14, styledText("Authy and Microsoft Authenticator don't export codes. Add those one at a time "
                                       "from each site's security page.",
                                       textStyle(11.5, HalvoType::Weight::regular, 1.4, 0, Palette::inkTertiary))
                                 .fixedSize(false, true)));
  return VStack(HAlign::leading, 0, std::move(column));
}

// ---- a backup's password

std::string CodesImportPassword::fileName(const std::filesystem::path& file) {
  std::string out;
  // For display only. Opening or revealing a file uses the untouched path, because a name with
  // replaced characters might no longer match the one on disk.
  for (char32_t c : platform::decodeUtf8(file.filename().native())) out += platform::encodeUtf8(c);
  return out;
}

View CodesImportPassword::body(Ctx& ctx) const {
  // What is typed stays in the pane's state and reaches the model only when Open backup is
  // pressed.
  const auto password = ctx.state<std::string>("password", "");
  std::weak_ptr<CodesModel> weak = model;
  // The same line first asks for the password and, after a failed try, says it was wrong; the same
  // flag also marks the input as bad.
  const CodesFailure said = wrong ? CodesFailure::wrongPassword(backup) : CodesFailure::needsPassword(backup);
  CodesInput input;
  input.placeholder = "Password";
  input.text = password.binding();
  input.secure = true;
  input.focusFirst = true;
  input.bad = wrong;
  // The button's action captures this copy and not the pane itself, so it doesn't rely on the pane
  // value still existing at the time of the press. The password is the opposite case: its state
  // handle is captured and read on the press, so the latest text is used.
  const std::filesystem::path file = url;
  HalvoButton open = codesImportPanesButton("Open backup", HalvoButton::Kind::primary(), [weak, file, password] {
    // As typed: a password of blanks is a password.
    if (auto m = weak.lock()) m->readImportFile(file, password.get());
  });
  open.isBusy = model->busy.get();
  HalvoButton cancel = codesImportPanesButton("Cancel", HalvoButton::Kind::secondary(), toRoute(weak, Route::importingStep(Step::choose())));
  std::vector<View> column{codesPaneHeader("Enter the backup's password").padding(EdgeInsets{0, 0, 4, 0}),
                           styledText(said.message(), bodyType()).fixedSize(false, true).padding(EdgeInsets{0, 0, 12, 0}),
                           View(CodesField{"Password", View(input)})};
  if (model->problem.get()) column.push_back(above(10, codesProblem(model)));
  // Only a truly empty password holds the button back; a single space enables it, in line with
  // passing the text on exactly as typed.
  column.push_back(above(14, codesPaneFoot(fileName(url), {View(cancel), View(open).disabled(password.get().empty())})));
  return VStack(HAlign::leading, 0, std::move(column));
}

// ---- review

bool CodesImportReview::choosable(const Entry& entry) {
  // The one rule for what may be added. It decides the first ticks, the marks in the strip and
  // whether a row reacts to a press, so the id of a duplicate or unsupported entry isn't ticked by
  // either route. A different key counts as choosable and therefore starts out ticked, with an
  // orange note as its warning.
  return entry.status.kind == Status::Kind::newCode || entry.status.kind == Status::Kind::differentKey;
}

std::set<std::string> CodesImportReview::initiallyChosen(const CodesImportPreview& preview) {
  std::set<std::string> ids;
  for (const auto& e : preview.entries)
    if (choosable(e)) ids.insert(e.id);
  return ids;
}

// Keeps the order previewNotes gives and only adds a glyph and colour to each text. New codes get
// no line, so a preview of nothing but new codes returns an empty list and body drops the block
// together with its gap.
std::vector<CodesSumLines::Line> CodesImportReview::noteLines(const std::vector<Entry>& entries) {
  std::vector<CodesSumLines::Line> lines;
  for (auto& [status, text] : CodesMath::previewNotes(entries)) {
    switch (status.kind) {
      case Status::Kind::duplicate: lines.push_back({Glyph::minus, 2.4, Palette::inkSecondary, std::move(text)}); break;
      case Status::Kind::differentKey: lines.push_back({Glyph::warning, 2.0, Palette::orange, std::move(text)}); break;
      case Status::Kind::unsupported: lines.push_back({Glyph::xmark, 2.4, Palette::codesSalmon, std::move(text)}); break;
      case Status::Kind::newCode: break;
    }
  }
  return lines;
}

CodesImportReview::Tag CodesImportReview::tag(const Entry::Status& status) {
  switch (status.kind) {
    case Status::Kind::newCode: return {"New", Palette::codesGreenPair[0], Palette::codesGreenPair[1]};
    case Status::Kind::duplicate: return {"Already here", Palette::inkSecondary, {1, 1, 1, 0.11}};
    case Status::Kind::differentKey: return {"Different key", Palette::codesOrangePair[0], Palette::codesOrangePair[1]};
    case Status::Kind::unsupported: return {"Can't add", Palette::codesRedPair[0], Palette::codesRedPair[1]};
  }
  return {"", Palette::inkSecondary, {1, 1, 1, 0.11}};
}

namespace {

// The ticks of one preview; another preview starts from its own choosable entries.
struct Ticks {
  // The whole preview the ticks were made for, kept so that body can compare it with the one on
  // show and tell whether the ticks still apply.
  CodesImportPreview of;
  // Ids of the ticked entries. An empty set means everything was unticked by hand, which differs
  // from having no Ticks at all, where the defaults apply.
  std::set<std::string> chosen;
};

View stripMark(const CodesImportPreview::Entry& e) {
  const CodesMarkPair& pair = codesMarkPair(e.issuer, e.mark);
  const Shape square = Shape::roundedRect(7.02);
  return Text(CodesMath::initial(e.issuer))
      .font(Font::system(13, 650))
      .foregroundColor(pair.ink)
      .lineLimit(1)
      .frame(26, 26)
      .background(square.fill(pair.base.opacity(0.24)))
      .overlay(square.strokeBorder(Palette::codesWhite12, 1))
      .accessibilityHidden();
}

// A row as a view of its own, so a long list builds only the rows it shows.
struct ReviewRow {
  CodesImportPreview::Entry entry;
  bool on = false;
  std::function<void()> toggle;
  View body(Ctx&) const;
};

View ReviewRow::body(Ctx&) const {
  const CodesImportPreview::Entry& e = entry;
  const bool can = CodesImportReview::choosable(e);
  const auto t = CodesImportReview::tag(e.status);
  // Names come from other apps' files: one line each, cut at the end.
  View names = VStack(HAlign::leading, 2,
                      {styledText(e.issuer, textStyle(13, HalvoType::Weight::regular)).lineLimit(1).truncationMode(TruncationMode::tail),
                       styledText(e.account, textStyle(11.5, HalvoType::Weight::regular, 1.0, 0, Palette::inkSecondary))
                           .lineLimit(1)
                           .truncationMode(TruncationMode::tail)})
                   .frame(FrameSpec{}.maxWidth(INFINITY).alignment(Alignment::leading()));
  // The tag keeps its full width, while the names beside it take whatever is left and are cut
  // there, so a long issuer can't squeeze the status out of the row.
  View tagView = kitChip(styledText(t.label, textStyle(11, HalvoType::Weight::regular, 1.0, 0, t.ink)).lineLimit(1).fixedSize(),
                         ChipStyle{std::nullopt, 7, 7, std::nullopt, 0, 4}, t.fill);
  View label = HStack(VAlign::center, 11,
                      {View(CodesBox{on}).frame(20, std::nullopt, Alignment::leading()), View(CodesMark{e.issuer, e.mark, 26}),
                       std::move(names), std::move(tagView)})
                   .foregroundColor(Palette::ink)
                   .padding(EdgeInsets{7, 8, 7, 8})
                   .opacity(can ? 1 : 0.5)
                   .contentShape(Shape::rect());
  // A row that can't be chosen stays a button with an action that does nothing; its half opacity
  // is set on the label above.
  std::function<void()> act = can ? toggle : std::function<void()>([] {});
  View row = Button(std::move(label), std::move(act)).buttonStyle(NoPressStyle{}).accessibilityLabel(e.issuer);
  // The accessibility label holds just the issuer, so the tick is announced through the selected
  // trait.
  return on ? row.accessibilityAddTraits(AccessibilityTrait::selected) : row;
}

}  // namespace

View CodesImportReview::body(Ctx& ctx) const {
  // Null until the first row is toggled. Until then the ticks are worked out afresh on each build
  // and nothing is stored.
  const auto ticks = ctx.state<std::shared_ptr<const Ticks>>("ticks", nullptr);
  const auto showsAll = ctx.state<bool>("showsAll", false);
  std::weak_ptr<CodesModel> weak = model;
  // A new preview (another part read) replaces the ticks with its own choosable entries.
  const std::shared_ptr<const Ticks> held = ticks.get();
  // Stored ticks count only while their preview equals the current one. If an entry is unticked
  // after part 1 of an export and part 2 is then read, the preview differs and that entry comes
  // back ticked. The old state isn't cleared here; the next toggle overwrites it.
  const std::set<std::string> chosen = held && held->of == preview ? held->chosen : initiallyChosen(preview);
  std::size_t picked = 0;
  for (const auto& e : preview.entries)
    if (chosen.contains(e.id)) ++picked;
  // True only for a multi-part export with parts still unread. With parts 1 and 2 of 3 read, part
  // 3 is missing, so the pane offers Scan next in place of Add. A preview without a batch, such as
  // a backup file, counts as complete.
  const bool incomplete = preview.batch && !preview.batch->missing().empty();

  std::vector<View> column;
  if (incomplete) {
    column.push_back(codesPaneHeader(CodesMath::partRead(*preview.batch)));
    column.push_back(above(4, styledText(CodesFailure::batchIncomplete(preview.batch->total, preview.batch->missing(), "ui").message(),
                                        bodyType())
                                  .fixedSize(false, true)));
  } else {
    column.push_back(codesPaneHeader(CodesMath::addQuestion(static_cast<std::int64_t>(picked), preview.origin)));
    // Counts every entry, while the question above counts the ticked ones. For 12 entries of which
    // 2 are duplicates, the question starts at 10 and this sentence says 12.
    column.push_back(above(4, styledText("The backup has " + codeCount(preview.entries.size()) + ". Nothing is added until you say so.",
                                        bodyType())
                                  .fixedSize(false, true)));
  }
  std::vector<View> marks;
  for (const auto& e : preview.entries) {
    // Checked before adding, so the strip stops at exactly 18 marks: with 20 choosable entries the
    // last two are left out. A full strip is 18 marks of 26 points and 17 gaps of 5, which makes
    // 553 points.
    if (marks.size() == markLimit) break;
    if (choosable(e)) marks.push_back(stripMark(e));
  }
  // A narrow pane cuts the strip at its edge rather than widening the pane. With nothing to
  // choose the strip stands empty, keeping its place above the notes.
  column.push_back(above(14, HStack(VAlign::center, markSpacing, std::move(marks))
                                 .fixedSize()
                                 .padding(EdgeInsets{0, 4, 0, 0})
                                 .frame(FrameSpec{}.minWidth(0).maxWidth(INFINITY).alignment(Alignment::leading()))
                                 .clipped()));
  if (auto lines = noteLines(preview.entries); !lines.empty()) column.push_back(above(14, View(CodesSumLines{std::move(lines)})));

  if (showsAll.get()) {
    // Shared by every row's toggle: a copy each would cost a thousand rows a million entries.
    const auto shown = std::make_shared<const CodesImportPreview>(preview);
    // A snapshot of the ticks as drawn, shared read-only by the rows. It must not be changed in
    // place, so a toggle copies it, edits the copy and stores that as new state.
    const auto ticked = std::make_shared<const std::set<std::string>>(chosen);
    std::vector<View> rows;
    rows.reserve(preview.entries.size());
    for (const auto& e : preview.entries) {
      const std::string id = e.id;
      rows.push_back(View(ReviewRow{e, chosen.contains(id), [ticks, shown, ticked, id] {
        std::set<std::string> next = *ticked;
        // erase returns how many ids it removed, so this flips the tick: from {a, b}, toggling b
        // removes it and skips the insert; toggling b again removes nothing and inserts it.
        if (!next.erase(id)) next.insert(id);
        // Stored along with its preview, since the check at the top of body would otherwise have
        // no way to accept these ticks on the next build.
        ticks.set(std::make_shared<const Ticks>(Ticks{*shown, std::move(next)}));
      }}));
    }
    // Long lists build only the rows in view and stand exactly at the cap.
    const bool lazy = rows.size() >= lazyListThreshold;
    View scroller = ScrollView(ListRows(HAlign::leading, 0, std::move(rows)));
    View list = lazy ? scroller.frame(FrameSpec{}.minHeight(listCap).maxHeight(listCap)) : Layout(ClipboardListCap{listCap}, {scroller});
    // The negative side padding cancels the 8 points each row has inside, so the tick boxes line
    // up with the text of the pane while the area that takes presses reaches 8 points further out
    // on both sides.
    column.push_back(above(12, list.padding(EdgeInsets{0, -8, 0, -8})));
  }
  if (model->problem.get()) column.push_back(above(12, codesProblem(model)));

  CodesLink more;
  more.title = showsAll.get() ? "Hide the list" : "See all " + std::to_string(preview.entries.size());
  more.action = [showsAll] { showsAll.set(!showsAll.get()); };
  HalvoButton cancel = codesImportPanesButton("Cancel", HalvoButton::Kind::secondary(), toRoute(weak, Route::list()));
  View go;
  if (incomplete) {
    // The batch is read without a check because this branch runs only when incomplete is true,
    // which requires a batch. The action keeps its own copy.
    HalvoButton scan = codesImportPanesButton("Scan next", HalvoButton::Kind::primary(), [weak, batch = *preview.batch] {
      if (auto m = weak.lock()) m->scanNextPart(batch);
    });
    scan.isBusy = model->busy.get();
    go = View(scan);
  } else {
    // The action takes copies of the preview and the ticks that the button's number was counted
    // from, so what goes to the model is what the title announced.
    const CodesImportPreview shown = preview;
    HalvoButton add = codesImportPanesButton(picked == 1 ? std::string("Add 1 code") : "Add " + std::to_string(picked) + " codes",
                             HalvoButton::Kind::primary(), [weak, shown, chosen] {
                               if (auto m = weak.lock()) m->importChosen(shown, chosen);
                             });
    add.isBusy = model->busy.get();
    // With nothing ticked the button reads "Add 0 codes" and can't be pressed; that also covers a
    // preview with no entries or only duplicates.
    go = View(add).disabled(picked == 0);
  }
  column.push_back(above(14, HStack(VAlign::center, 10,
                                    {View(more), Spacer(), HStack(VAlign::center, 8, {View(cancel), std::move(go)}).fixedSize()})));
  return VStack(HAlign::leading, 0, std::move(column));
}

// ---- progress

std::vector<CodesStage> CodesImportProgressPane::rows(const CodesImportProgress& stage) {
  using K = CodesImportProgress::Kind;
  // Every stage below returns the same four rows in the same order, changing just their status and
  // some wording. body relies on that order to place the bar.
  const std::string checking = "Checking against your codes";
  switch (stage.kind) {
    case K::reading:
      return {{"Reading the backup", Stage::now, {}}, {checking, Stage::next, {}}, {"Adding codes", Stage::next, {}}, {"Ready", Stage::next, {}}};
    case K::checking:
      return {{"Reading the backup", Stage::done, {}},
              {"Checking " + codeCount(static_cast<std::size_t>(std::max<std::int64_t>(stage.found, 0))) + " against yours", Stage::now, {}},
              {"Adding codes", Stage::next, {}},
              {"Ready", Stage::next, {}}};
    case K::adding:
      return {{"Reading the backup", Stage::done, {}},
              {checking, Stage::done, {}},
              {"Adding codes", Stage::now, std::to_string(stage.done) + " of " + std::to_string(stage.of)},
              {"Ready", Stage::next, {}}};
    case K::finished:
      return {{"Reading the backup", Stage::done, {}}, {checking, Stage::done, {}}, {"Adding codes", Stage::done, {}}, {"Ready", Stage::done, {}}};
  }
  return {};
}

std::optional<double> CodesImportProgressPane::bar(const CodesImportProgress& stage) {
  // Requiring a total of at least 1 rules out a division by zero. With 3 of 12 done the result is
  // 0.25; with 0 of 12 it is 0.0, which is still a value, so the bar appears empty at the start
  // instead of being absent.
  if (stage.kind != CodesImportProgress::Kind::adding || stage.of < 1) return std::nullopt;
  return static_cast<double>(stage.done) / static_cast<double>(stage.of);
}

View CodesImportProgressPane::body(Ctx&) const {
  std::vector<View> stages;
  const auto all = rows(stage);
  for (std::size_t i = 0; i < all.size(); ++i) {
    // Index 3 is the Ready row, so the bar sits between Adding codes and Ready. The inner test
    // asks whether there is a fraction, not whether it is above zero.
    if (i == 3)
      if (auto f = bar(stage)) stages.push_back(View(CodesBar{*f}));
    stages.push_back(View(all[i]));
  }
  return VStack(HAlign::leading, 0,
                {styledText("Importing", HalvoType::headline).padding(EdgeInsets{0, 0, 10, 0}),
                 VStack(HAlign::leading, 2, std::move(stages)),
                 above(14, codesPaneFoot("You can close the notch, it keeps going.", {}))});
}

// ---- done

std::string CodesImportDone::title(std::int64_t added) {
  return added == 1 ? std::string("1 code added") : std::to_string(added) + " codes added";
}

View CodesImportDone::body(Ctx&) const {
  std::weak_ptr<CodesModel> weak = model;
  std::vector<View> column{View(CodesHeroLeft{Glyph::check, CodesHeroLeft::Mark::ok, title(outcome.added),
                                              CodesMath::outcomeDetail(outcome, differentKey)})};
  std::vector<View> acts;
  if (file) {
    column.push_back(above(16, View(CodesTruth{CodesMath::cleanupAdvice(origin), "Anyone who has it can make your codes."})));
    const std::filesystem::path shown = *file;
    acts.push_back(View(codesImportPanesButton("Show in Finder", HalvoButton::Kind::secondary(), [weak, shown] {
      // The model is locked first, then the reveal function is tested before it is called, so a
      // press does nothing if either is missing.
      if (auto m = weak.lock(); m && m->seams.system.reveal) m->seams.system.reveal(shown);
    })));
  }
  // Done only goes back to the list. Nothing in this pane deletes the file; that stays with the
  // person reading the reminder.
  acts.push_back(View(codesImportPanesButton("Done", HalvoButton::Kind::primary(), toRoute(weak, Route::list()))));
  column.push_back(above(16, codesPaneFoot(std::nullopt, std::move(acts))));
  return VStack(HAlign::leading, 0, std::move(column));
}

// ---- export

std::optional<std::string> CodesExportPanes::passwordMessage(const std::string& password, const std::string& again) {
  // Characters as the person counts them: "é" typed as e and an accent, or a toned emoji, is one.
  if (platform::characterCount(password) < CodesMath::minimumPasswordLength) return CodesMath::passwordHint();
  // Reached only once the first password is long enough, so a short password that also differs
  // from the second shows the length hint first.
  if (password != again) return std::string("The two passwords are different.");
  return std::nullopt;
}

std::string CodesExportPanes::doneTitle(std::int64_t count) {
  std::string t = "Exported ";
  t += count == 1 ? std::string("1 code") : std::to_string(count) + " codes";
  t += ".";
  return t;
}

namespace {

View exportChoose(const std::shared_ptr<CodesModel>& model, Ctx& ctx) {
  // The chosen format and both passwords are separate pieces of state, so switching to plain links
  // and back doesn't clear what was typed.
  const auto plain = ctx.state<bool>("plain", false);
  const auto password = ctx.state<std::string>("password", "");
  const auto again = ctx.state<std::string>("again", "");
  std::weak_ptr<CodesModel> weak = model;
  const bool isPlain = plain.get();
  // Worked out for either format but used only for a locked backup: it supplies the warning under
  // the fields and holds the Export button.
  const auto message = CodesExportPanes::passwordMessage(password.get(), again.get());
  View tiles = HStack(VAlign::center, 8,
                      {View(CodesTile{"A Halvo backup", "Locked with a password you choose", std::nullopt, !isPlain,
                                      [plain] { plain.set(false); }}),
                       View(CodesTile{"Plain setup links", "One otpauth:// link per code, as text", std::nullopt, isPlain,
                                      [plain] { plain.set(true); }})})
                   .fixedSize(false, true);
  const HalvoType warnType = textStyle(12, HalvoType::Weight::medium, 1.35, 0, Palette::codesSalmon);
  View detail;
  if (!isPlain) {
    CodesInput first;
    first.placeholder = "Backup password";
    first.text = password.binding();
    first.secure = true;
    first.focusFirst = true;
    CodesInput second;
    second.placeholder = "Again";
    second.text = again.binding();
    second.secure = true;
    std::vector<View> block{HStack(VAlign::center, 10,
                                   {View(CodesField{"Backup password", View(first)}), View(CodesField{"Again", View(second)})})};
    // While the first field is empty the message is withheld, so a fresh pane doesn't open with a
    // warning; the button is held back all the same.
    if (!password.get().empty() && message) block.push_back(styledText(*message, warnType).fixedSize(false, true));
    detail = VStack(HAlign::leading, 7, std::move(block));
  } else {
    detail = HStack(VAlign::top, 7,
                    {glyphs::view(Glyph::warning, 0.7 * 14 * glyphs::sizeFactor(Glyph::warning), Font::medium, 14)
                         .frame(14, 14)
                         .foregroundColor(Palette::codesSalmon)
                         .padding(EdgeInsets{1, 0, 0, 0})
                         .accessibilityHidden(),
                     styledText("Anyone who opens this file can make every one of your codes. Keep it somewhere safe and "
                               "delete it when you're done.",
                               warnType)
                         .fixedSize(false, true)
                         .frame(FrameSpec{}.maxWidth(INFINITY).alignment(Alignment::leading()))});
  }
  HalvoButton cancel = codesImportPanesButton("Cancel", HalvoButton::Kind::secondary(), toRoute(weak, Route::list()));
  // Format and password are read on the press. The repeated password isn't passed, since the
  // button is enabled for a backup only when the two match.
  HalvoButton go = codesImportPanesButton("Export\u2026", HalvoButton::Kind::primary(), [weak, plain, password] {
    auto m = weak.lock();
    if (!m) return;
    // The password as typed; plain links carry none.
    m->exportCodes(plain.get() ? std::nullopt : std::optional<std::string>(password.get()));
  });
  go.isBusy = model->busy.get();
  std::vector<View> column{codesPaneHeader("Export your codes").padding(EdgeInsets{0, 0, 14, 0}), std::move(tiles),
                           above(12, std::move(detail))};
  if (model->problem.get()) column.push_back(above(10, codesProblem(model)));
  // Plain links are never held back here; a backup waits until passwordMessage has nothing to say.
  column.push_back(above(14, codesPaneFoot(std::nullopt, {View(cancel), View(go).disabled(!isPlain && message.has_value())})));
  return VStack(HAlign::leading, 0, std::move(column));
}

View exportDone(const std::shared_ptr<CodesModel>& model, std::int64_t count, const std::filesystem::path& file) {
  std::weak_ptr<CodesModel> weak = model;
  std::vector<View> column{View(CodesHeroLeft{Glyph::check, CodesHeroLeft::Mark::ok, CodesExportPanes::doneTitle(count),
                                              CodesImportPassword::fileName(file)})};
  // This pane receives only the count and the path, so the extension decides: a .txt file gets the
  // reminder to delete it, any other name goes without.
  if (file.extension() == ".txt")
    column.push_back(above(16, View(CodesTruth{"Delete this file when you're done.",
                                               "Anyone who opens it can make every one of your codes."})));
  HalvoButton show = codesImportPanesButton("Show in Finder", HalvoButton::Kind::secondary(), [weak, file] {
    if (auto m = weak.lock(); m && m->seams.system.reveal) m->seams.system.reveal(file);
  });
  column.push_back(above(16, codesPaneFoot(std::nullopt, {View(show), View(codesImportPanesButton("Done", HalvoButton::Kind::primary(), toRoute(weak, Route::list())))})));
  return VStack(HAlign::leading, 0, std::move(column));
}

}  // namespace

View CodesExportPanes::body(Ctx& ctx) const {
  if (!model) return View();
  const Route& route = model->route();
  if (route.kind != Route::Kind::exporting) return View();
  // Any export step other than done shows the choosing pane.
  if (route.exporting.kind == CodesModel::ExportStep::Kind::done)
    return exportDone(model, route.exporting.count, route.exporting.file);
  // A plain function and not a view of its own, so the typed passwords and the chosen format live
  // in the state of this pane's ctx.
  return exportChoose(model, ctx);
}

}  // namespace halvo
