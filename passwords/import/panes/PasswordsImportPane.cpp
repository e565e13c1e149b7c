// The import router and its panes: where the passwords are, the export steps beside the
// file chooser, the run with its stages, Stop and the export file, and the pages after it.
#include "passwords/import/panes/PasswordsImportPane.hpp"

#include "codes/parts/CodesPaneKit.hpp"
#include "codes/parts/CodesParts.hpp"
#include "kit/FocusIn.hpp"
#include "kit/controls/HalvoButton.hpp"
#include "kit/layouts/ShelfLayouts.hpp"
#include "passwords/import/panes/PasswordsImportParts.hpp"
#include "passwords/import/panes/PasswordsImportStages.hpp"
#include "passwords/models/PasswordsImportScreenModel.hpp"
#include "passwords/widget/PasswordsWidgetTexts.hpp"
#include "platform/RunLoop.hpp"
#include "ui/Controls.hpp"

namespace halvo {

using namespace ui;
using Model = PasswordsImportScreenModel;
using Route = Model::Route;
using Source = PasswordsImportScreenSource;

namespace {

std::string count(std::int64_t n) { return PasswordsWidgetTexts::groupedCount(n); }

View above(double gap, View v) { return v.padding(EdgeInsets{gap, 0, 0, 0}); }

View title(const std::string& text) {
  return codesText(text, codesType(15, HalvoType::Weight::semibold, 1.25, -0.005)).padding(EdgeInsets{0, 0, 10, 0});
}

View sentence(const std::string& text) {
  return codesText(text, codesType(12.5, HalvoType::Weight::regular, 1.4, 0, Palette::inkSecondary));
}

HalvoButton button(std::string text, HalvoButton::Kind kind, std::function<void()> action) {
  HalvoButton b;
  b.title = std::move(text);
  b.kind = kind;
  b.action = std::move(action);
  return b;
}

View foot(std::vector<View> acts) {
  std::vector<View> row{Spacer()};
  row.push_back(HStack(VAlign::center, 8, std::move(acts)).fixedSize());
  return above(16, HStack(VAlign::center, 10, std::move(row)));
}

// An action on the model, doing nothing once the screen is gone.
std::function<void()> on(const std::shared_ptr<Model>& model, std::function<void(Model&)> act) {
  std::weak_ptr<Model> weak = model;
  return [weak, act = std::move(act)] {
    if (auto m = weak.lock()) act(*m);
  };
}

void start(Model& m, platform::Task<void> task) {
  if (m.seams().main) platform::spawn(*m.seams().main, std::move(task));
}

// The open panel holds the notch open while it is up.
platform::Task<void> chooseHoldingOpen(std::shared_ptr<Model> model, std::function<void(bool)> pin) {
  if (pin) pin(true);
  auto choosing = model->chooseFile();
  co_await std::move(choosing);
  if (pin) pin(false);
}

std::function<void()> choose(const std::shared_ptr<Model>& model, const PasswordsPanel& panel) {
  std::weak_ptr<Model> weak = model;
  auto pin = panel.pinOpen;
  return [weak, pin] {
    if (auto m = weak.lock()) start(*m, chooseHoldingOpen(m, pin));
  };
}

// A pane that takes an export dropped on it: it glows while a file hovers, and the first
// dropped file goes to the model (a drop without one is refused by it).
View dropZone(const std::shared_ptr<Model>& model, const PasswordsPanel& panel, View content) {
  std::weak_ptr<Model> weak = model;
  Binding<bool> hot(
      [weak] {
        auto m = weak.lock();
        return m && m->dropHot.peek();
      },
      [weak](bool on) {
        auto m = weak.lock();
        if (!m) return;
        m->dropHot = on;
        if (!on) m->dropName = std::nullopt;
      });
  auto files = panel.droppedFiles;
  return content.frame(FrameSpec{}.maxWidth(INFINITY).alignment(Alignment::topLeading()))
      .contentShape(Shape::rect())
      .onDrop({DropType::fileURL}, hot, [weak, files](const DropPayload& payload, Point) {
        auto m = weak.lock();
        if (!m) return false;
        const auto paths = files ? files(payload) : payload.fileURLs;
        if (paths.empty()) m->receiveNoFile();
        else m->receiveFile(std::filesystem::path(paths.front()));
        return true;
      });
}

// A pane's elements top to bottom, each entering a little after the one above it (the
// fifth and any after it together).
View staged(std::vector<View> column, FocusIn::Change change) {
  for (std::size_t i = 0; i < column.size(); ++i)
    column[i] = focusIn(column[i], static_cast<int>(std::min<std::size_t>(i + 1, 5)), change);
  return VStack(HAlign::leading, 0, std::move(column));
}

struct HowWords {
  const char* name;
  const char* lead;
  const char* across;
};

HowWords howWords(Source source) {
  switch (source) {
    case Source::applePasswords:
      return {"Apple Passwords", "Three steps in the Passwords app, then drop the file here.",
              "Comes across: logins with their codes and notes. Passkeys, Wi-Fi passwords and Sign in with Apple stay in "
              "Apple Passwords."};
    case Source::onePassword:
      return {"1Password", "Three steps in 1Password, then drop the file here.",
              "Comes across: logins and passwords, with their codes and notes. Passkeys, documents and other kinds of "
              "items stay in 1Password."};
    case Source::bitwarden:
      return {"Bitwarden", "Three steps in Bitwarden, then drop the file here.",
              "Comes across: logins with their codes and notes. Passkeys, cards and attachments stay in Bitwarden."};
    case Source::other:
      return {"Another app", "Any password app that exports a CSV works.",
              "Comes across: every row with a website and a password. Halvo names any row it sets aside, and why."};
  }
  return {"", "", ""};
}

View lead(const std::string& text) {
  return codesText(text, codesType(12.5, HalvoType::Weight::regular, 1.35, 0, Palette::inkSecondary)).fixedSize(false, true);
}

// The drop well: what to drop, that it is read here, and the open panel; lit while a
// file hovers over the pane.
View well(const std::string& title, bool hot, std::function<void()> chooseFile) {
  const PaletteColor white{1, 1, 1, 1};
  auto doc = View(PasswordsImportDocIcon{36, 45})
                 .scaleEffect(hot ? 1.12 : 1.0)
                 .rotationEffect(Angle::degrees(hot ? -4.0 : 0.0))
                 .animation(Animation::spring(0.46, 0.56), hot);
  std::vector<View> words{codesText(title, codesType(13.5, HalvoType::Weight::semibold, 1.25, 0, Palette::ink)),
                          codesText("Halvo reads it on this Mac. Nothing leaves until it's encrypted.",
                                    codesType(11.5, HalvoType::Weight::regular, 1.35, 0, Palette::inkSecondary))
                              .fixedSize(false, true)};
  auto b = button("Choose file…", HalvoButton::Kind::secondary(), std::move(chooseFile));
  b.size = HalvoButton::Size::small;
  StrokeStyle edge;
  edge.lineWidth = 1.5;
  if (!hot) edge.dash = {5, 4};
  auto row = HStack(VAlign::center, 14,
                    {doc, VStack(HAlign::leading, 3, std::move(words)).frame(FrameSpec{}.maxWidth(INFINITY).alignment(Alignment::leading())),
                     View(std::move(b)).fixedSize()})
                 .padding(EdgeInsets{13, 16, 13, 14})
                 .background(Shape::roundedRect(18).fill(white.opacity(hot ? 0.08 : 0.025)))
                 .overlay(Shape::roundedRect(18).strokeBorder(hot ? white.opacity(0.88) : PaletteColor{235 / 255.0, 235 / 255.0, 245 / 255.0, 0.26}, edge))
                 .animation(Animation::spring(0.3, 0.84), hot);
  if (!hot) return row;
  return row.background(Shape::roundedRect(22).fill(white.opacity(0.07)).padding(-4).shadow(white.opacity(0.07), 15));
}

View pickPane(const std::shared_ptr<Model>& model, FocusIn::Change change) {
  std::vector<View> rows;
  const Source order[2][2] = {{Source::applePasswords, Source::onePassword}, {Source::bitwarden, Source::other}};
  for (const auto& pair : order) {
    std::vector<View> row;
    for (auto source : pair)
      row.push_back(View(PasswordsImportTile{source, on(model, [source](Model& m) {
                                               m.source = source;
                                               m.route = Route::how(source);
                                             })}));
    rows.push_back(HStack(VAlign::center, 8, std::move(row)));
  }
  return staged({codesText("Where are your passwords now?", codesType(18, HalvoType::Weight::semibold, 1.28, -0.012)),
                 above(4, lead("Halvo shows the steps to export them, then reads the file on this Mac.")),
                 above(16, VStack(HAlign::center, 8, std::move(rows)).fixedSize(false, true)),
                 above(12, View(PasswordsImportTruth{"Every login is encrypted on this Mac before it syncs. The file itself "
                                                     "never leaves it."}))},
                change);
}

View howPane(const std::shared_ptr<Model>& model, const PasswordsPanel& panel, Source source, FocusIn::Change change) {
  const auto words = howWords(source);
  const bool hot = model->dropHot();
  const auto hint = hot ? PasswordsImportWords::letGoHint(model->dropName()) : PasswordsImportWords::dropHint(source);
  View header = HStack(VAlign::center, 12,
                       {View(PasswordsImportAppMark{source}),
                        VStack(HAlign::leading, 3,
                               {codesText(std::string("Export from ") + words.name,
                                          codesType(15, HalvoType::Weight::semibold, 1.25, -0.005)),
                                lead(words.lead)})
                            .frame(FrameSpec{}.maxWidth(INFINITY).alignment(Alignment::leading()))});
  return dropZone(model, panel,
                  staged({header, above(16, View(PasswordsImportSteps{passwordsImportSteps(source)})),
                          above(12, View(PasswordsImportTruth{words.across})), above(16, well(hint, hot, choose(model, panel)))},
                         change));
}

CodesStage::Status shown(PasswordsImportScreenStage::Status status) {
  using S = PasswordsImportScreenStage::Status;
  switch (status) {
    case S::done: return CodesStage::Status::done;
    case S::now: return CodesStage::Status::now;
    case S::wait: return CodesStage::Status::wait;
    case S::fail: return CodesStage::Status::fail;
    case S::todo: return CodesStage::Status::next;
    case S::skipped: return CodesStage::Status::skipped;
  }
  return CodesStage::Status::next;
}

View stageRows(const std::vector<PasswordsImportScreenStage>& rows) {
  std::vector<View> stages;
  for (const auto& stage : rows) {
    std::optional<std::string> detail;
    if (!stage.detail.empty()) detail = stage.detail;
    stages.push_back(View(CodesStage{stage.title, shown(stage.status), detail}));
  }
  return VStack(HAlign::leading, 2, std::move(stages));
}

// The stopped run's line: what came in, why it stopped, what was left out, and the way
// to the rest.
View stoppedLine(const std::shared_ptr<Model>& model, const PasswordsImportScreenRun& r, std::vector<View>& acts) {
  const auto saved = static_cast<std::int64_t>(r.savedIDs.size());
  const auto total = r.rowsToWrite();
  // Stopped while reading: nothing was planned, so nothing was left out either.
  std::string detail = r.preview ? PasswordsImportWords::stoppedDetail(*r.stopped, saved, total)
                                 : PasswordsImportWords::stopSentence(*r.stopped) + " Nothing was imported.";
  acts.push_back(View(button("Import the rest", HalvoButton::Kind::primary(), on(model, [](Model& m) { m.tryAgain(); }))));
  return above(14, VStack(HAlign::leading, 3,
                          {codesText(PasswordsImportWords::stoppedHeadline(saved, total),
                                     codesType(13, HalvoType::Weight::semibold, 1.3, 0, Palette::ink)),
                           sentence(detail).fixedSize(false, true)}));
}

// The block about the plain-text export, as its state asks: what to do with it, or
// where it now is.
View fileLineView(const std::shared_ptr<Model>& model) {
  const auto& current = model->run();
  const std::string name = current ? PasswordsImportWords::shownName(current->file.url) : std::string("the file");
  struct Act {
    std::string title;
    bool primary = false;
    std::function<void()> run;
  };
  auto trash = on(model, [](Model& m) { start(m, m.moveFileToTrash()); });
  bool warn = false;
  std::string head, line;
  std::vector<Act> acts;
  switch (model->fileLine()) {
    case Model::FileLine::ask:
      warn = true;
      head = "Now delete " + name + ": it holds every password in plain text.";
      line = "Every login in it is in Halvo now, encrypted. Nothing needs the file.";
      acts = {{"Keep it", false, on(model, [](Model& m) { m.keepFile(); })}, {"Move to Trash", true, trash}};
      break;
    case Model::FileLine::kept:
      head = name + " stays " + (current ? PasswordsImportWords::whereFileIs(current->file.url) : std::string("in its folder"));
      line = "Anyone who opens it can read every password. Move it to the Trash once you're done with it.";
      acts = {{"Move to Trash", false, trash}};
      break;
    case Model::FileLine::moved:
      head = name + " is in the Trash";
      line = "Empty the Trash and it's gone for good.";
      break;
    case Model::FileLine::gone:
      head = name + " isn't there anymore";
      line = "It was moved or deleted, so there is nothing to move to the Trash.";
      break;
    case Model::FileLine::failed:
      warn = true;
      head = "Halvo couldn't move " + name + " to the Trash.";
      line = "Drag it to the Trash yourself: it still holds every password in plain text.";
      acts = {{"Show in Finder", false, on(model, [](Model& m) { m.revealFile(); })}};
      break;
  }
  const auto tint = warn ? Palette::orange : Palette::green;
  std::vector<View> words{codesText(head, codesType(13, HalvoType::Weight::semibold, 1.3, 0, Palette::ink)).fixedSize(false, true),
                          codesText(line, codesType(12, HalvoType::Weight::regular, 1.3, 0, Palette::inkSecondary)).fixedSize(false, true)};
  std::vector<View> row{passwordsGlyph(warn ? Glyph::warning : Glyph::check, 13, Font::semibold, 18)
                            .foregroundColor(tint),
                        VStack(HAlign::leading, 2, std::move(words)).frame(FrameSpec{}.maxWidth(INFINITY).alignment(Alignment::leading()))};
  if (!acts.empty()) {
    std::vector<View> buttons;
    for (auto& a : acts) {
      auto b = button(a.title, a.primary ? HalvoButton::Kind::primary() : HalvoButton::Kind::secondary(), std::move(a.run));
      b.size = HalvoButton::Size::small;
      buttons.push_back(View(std::move(b)));
    }
    row.push_back(HStack(VAlign::center, 8, std::move(buttons)).fixedSize());
  }
  return HStack(VAlign::center, 10, std::move(row))
      .padding(EdgeInsets{10, 12, 10, 12})
      .background(Shape::roundedRect(12).fill(tint.opacity(0.10)));
}

// What the run brought: the logins in and a line on the repeats, or that nothing was new;
// with near repeats, the way to them.
View answer(const std::shared_ptr<Model>& model, const PasswordsImportScreenRun& r) {
  const auto added = r.rowsToWrite();
  const auto exact = r.preview ? static_cast<std::int64_t>(r.preview->exact.size()) : 0;
  const auto near = r.preview ? static_cast<std::int64_t>(r.preview->near.size()) : 0;
  PasswordsImportAnswer out;
  out.title = added == 0 ? std::string("Nothing new to import") : PasswordsImportWords::loginsIn(added);
  out.line = added == 0 ? PasswordsImportWords::nothingNewLine(exact) : PasswordsImportWords::repeatsSummary(exact, near);
  if (added > 0 && near >= 1) {
    auto look = button("Look at the " + count(near), HalvoButton::Kind::secondary(),
                       on(model, [](Model& m) { m.route = Route::of(Route::Case::repeats); }));
    look.size = HalvoButton::Size::small;
    out.trailing = View(std::move(look)).fixedSize();
  }
  return View(std::move(out));
}

// The run's one state line: while it runs, once it stopped, once it finished. Each fades
// in and out as it replaces the one before it.
View runStateLine(const std::shared_ptr<Model>& model, const PasswordsImportScreenRun& r, bool reduce, PaletteColor hairline) {
  const Animation leave = reduce ? Animation::spring(0.16, 1.0) : Animation::spring(0.18, 1.0).delayed(0.05);
  const auto fade = Transition::modifier(FocusOutEffect{true, reduce}, FocusOutEffect{false, reduce}).animation(leave);
  if (r.stopped) {
    const auto saved = static_cast<std::int64_t>(r.savedIDs.size());
    const auto total = r.rowsToWrite();
    PasswordsImportFailLine line;
    line.sentence = PasswordsImportWords::stoppedHeadline(saved, total);
    // Stopped while reading: nothing was planned, so nothing was left out either.
    line.detail = r.preview ? PasswordsImportWords::stoppedDetail(*r.stopped, saved, total)
                            : PasswordsImportWords::stopSentence(*r.stopped) + " Nothing was imported.";
    line.action = PasswordsImportFailLine::Action{"Import the rest", true, on(model, [](Model& m) { m.tryAgain(); })};
    return above(14, View(std::move(line))).transition(fade).id("stopped");
  }
  if (r.finished) {
    // The file's own question is the one light button until it is answered.
    const auto kind = model->fileLine() == Model::FileLine::ask ? HalvoButton::Kind::secondary() : HalvoButton::Kind::primary();
    View summary = VStack(HAlign::leading, 12, {answer(model, r), fileLineView(model)})
                       .padding(EdgeInsets{14, 0, 0, 0})
                       .overlay(Shape::rect().fill(hairline).frame(FrameSpec{}.maxWidth(INFINITY).minHeight(0.5).maxHeight(0.5)),
                                Alignment::top());
    return above(10, VStack(HAlign::leading, 0,
                            {summary, foot({View(button("Done", kind, on(model, [](Model& m) { m.settleFinishedRun(); })))})}))
        .transition(fade)
        .id("summary");
  }
  using Step = PasswordsImportScreenRun::Step;
  std::vector<View> row{codesText("You can close the notch: the import carries on, and the notch says when it's done.",
                                  codesType(11.5, HalvoType::Weight::regular, 1.3, 0, Palette::inkTertiary))
                            .fixedSize(false, true)
                            .frame(FrameSpec{}.maxWidth(INFINITY).alignment(Alignment::leading()))};
  // Once the logins are written the push and the check run to their end.
  if (r.step == Step::read || r.step == Step::repeats || r.step == Step::encrypt) {
    auto stop = button("Stop", HalvoButton::Kind::secondary(), on(model, [](Model& m) { m.stopImport(); }));
    stop.size = HalvoButton::Size::small;
    row.push_back(View(std::move(stop)).fixedSize());
  }
  return HStack(VAlign::center, 10, std::move(row)).padding(EdgeInsets{6, 34, 0, 0}).transition(fade).id("running");
}

View runPane(const std::shared_ptr<Model>& model, FocusIn::Change change, bool reduce, const LookStyle& look) {
  const auto hairline = look.resolve(ImportLook::hairline);
  const auto& current = model->run();
  if (!current) return View();
  const auto& r = *current;
  const auto from = r.preview ? r.preview->source : r.source;
  PasswordsImportFileHead head{PasswordsImportWords::shownName(r.file.url),
                               PasswordsImportWords::size(r.file.bytes) + " \u00b7 from " + PasswordsImportWords::sourceTitle(from),
                               View(PasswordsImportFileChip{Glyph::lock, 2.2, "Read on this Mac"})};
  View block = stageRows(passwordsImportStages(r))
                   .padding(EdgeInsets{8, 0, 0, 0})
                   .overlay(Shape::rect().fill(hairline).frame(FrameSpec{}.maxWidth(INFINITY).minHeight(0.5).maxHeight(0.5)),
                            Alignment::top())
                   .padding(EdgeInsets{12, 0, 0, 0});
  const auto spring = reduce ? Animation::spring(0.16, 1.0) : Animation::spring(0.46, 0.84);
  return VStack(HAlign::leading, 0,
                {focusIn(View(std::move(head)), 1, change), focusIn(block, 2, change), runStateLine(model, r, reduce, hairline)})
      .animation(spring, r.finished)
      .animation(spring, r.stopped.has_value());
}

// The problem line of a failed choice or add-anyway, with its retry.
std::optional<View> problemLine(const std::shared_ptr<Model>& model) {
  const auto& problem = model->problem();
  if (!problem) return std::nullopt;
  return above(10, HStack(VAlign::center, 10,
                          {codesText(problem->sentence, codesType(12.5, HalvoType::Weight::medium, 1.3, 0, Palette::ink))
                               .frame(FrameSpec{}.maxWidth(INFINITY).alignment(Alignment::leading())),
                           View(button("Try again", HalvoButton::Kind::secondary(),
                                       on(model, [](Model& m) { m.retryProblem(); })))}));
}

// A pane's elements in their fixed places: each keeps its entrance delay even when one
// above it is absent.
View placed(std::vector<std::pair<int, View>> column, FocusIn::Change change) {
  std::vector<View> shown;
  for (auto& [k, v] : column) shown.push_back(k > 0 ? focusIn(v, std::min(k, 5), change) : v);
  return VStack(HAlign::leading, 0, std::move(shown));
}

std::string exactWords(std::int64_t exact) { return exact == 1 ? std::string("1 exact repeat") : count(exact) + " exact repeats"; }

View donePane(const std::shared_ptr<Model>& model, FocusIn::Change change) {
  const auto& current = model->run();
  const auto* preview = current && current->preview ? &*current->preview : nullptr;
  const auto exact = preview ? static_cast<std::int64_t>(preview->exact.size()) : 0;
  const auto near = preview ? static_cast<std::int64_t>(preview->near.size()) : 0;
  const auto added = current && preview ? current->rowsToWrite() : 0;
  std::vector<std::pair<int, View>> column;
  PasswordsImportAnswer outcome;
  outcome.hero = true;
  outcome.title = added == 0 ? std::string("Nothing new to import") : PasswordsImportWords::loginsIn(added);
  outcome.line = added == 0 ? PasswordsImportWords::nothingNewLine(exact) : PasswordsImportWords::repeatsSummary(exact, near);
  column.emplace_back(1, View(std::move(outcome)));
  auto toRepeats = on(model, [](Model& m) { m.route = Route::of(Route::Case::repeats); });
  PasswordsImportGroup group;
  if (near >= 1)
    group.rows.push_back({"near", count(near) + " to look at",
                          "Same site and username as one you have, but another password. Both are kept, side by side.",
                          "Look at them", toRepeats});
  if (exact >= 1)
    group.rows.push_back({"exact", exactWords(exact), "Already in Halvo, character for character, so they stayed out.",
                          "See them", toRepeats});
  if (current && current->watch && current->watch->reused + current->watch->weak >= 1) {
    const auto& w = *current->watch;
    group.rows.push_back({"watch", count(w.reused + w.weak) + " more for Watch",
                          PasswordsImportWords::watchFound(w.reused, w.weak, w.watchTotal), "Open Watch",
                          on(model, [](Model& m) {
                            if (m.seams().openWatch) m.seams().openWatch();
                          })});
  }
  if (!group.rows.empty()) column.emplace_back(2, above(14, View(std::move(group))));
  column.emplace_back(3, above(14, fileLineView(model)));
  const auto from = preview ? preview->source : model->source();
  column.emplace_back(4, above(14, passwordsImportFoot(PasswordsImportWords::markSentence(from, model->importedDay()),
                                                       {View(button("Done", HalvoButton::Kind::primary(), on(model, [](Model& m) {
                                                                      if (m.seams().close) m.seams().close();
                                                                    })))})));
  return placed(std::move(column), change);
}

std::string refusalSentence(const PasswordsImportScreenRefusal& refusal) {
  using C = PasswordsImportScreenRefusal::Case;
  switch (refusal.kind) {
    case C::notAnExport:
      if (refusal.source == Source::other)
        return "This file has no " + refusal.text + " column, so Halvo can't tell which column holds what.";
      return "This file isn't " +
             std::string(refusal.source == Source::applePasswords ? "an Apple Passwords"
                         : refusal.source == Source::onePassword  ? "a 1Password"
                                                                  : "a Bitwarden") +
             " export: it has no " + refusal.text + " column.";
    case C::empty: return "This export has no logins in it.";
    case C::unreadable: return "Halvo can't read this file. Export from Apple Passwords, 1Password or Bitwarden, then import that file.";
    case C::damaged: return "This file is damaged, so Halvo can't read it. Export it again, then import the new file.";
    case C::encrypted:
      return "This " + (refusal.source == Source::other ? std::string("Another app") : PasswordsImportWords::sourceTitle(refusal.source)) +
             " export is encrypted, so Halvo can't read it. Export again without a password, then import that file.";
    case C::tooLarge: return "This file is too big to be a passwords export.";
    case C::wrongKind: return "This isn't a passwords export. Halvo imports a .csv, .json or .1pux file.";
    case C::vanished: return "The file went away while Halvo was reading it.";
  }
  return {};
}

View badFilePane(const std::shared_ptr<Model>& model, const PasswordsPanel& panel, FocusIn::Change change) {
  const auto& refused = model->refused();
  std::vector<View> column{title("Nothing was imported")};
  if (refused) column.push_back(sentence(refusalSentence(refused->refusal)));
  column.push_back(foot({View(button("Choose another file…", HalvoButton::Kind::primary(), choose(model, panel)))}));
  return dropZone(model, panel, staged(std::move(column), change));
}

View rowsPane(const std::shared_ptr<Model>& model, FocusIn::Change change) {
  const auto& current = model->run();
  if (!current || !current->preview) return View();
  const auto& r = *current;
  const auto& preview = *r.preview;
  using Reason = PasswordsImportScreenAside::Reason;
  const auto noWebsite = passwordsImportAsideCount(preview, Reason::noWebsite);
  const auto noPassword = passwordsImportAsideCount(preview, Reason::noPassword);
  const auto aside = static_cast<std::int64_t>(preview.setAside.size());
  const auto near = static_cast<std::int64_t>(preview.near.size());
  const auto from = r.preview ? r.preview->source : r.source;
  std::vector<View> column{title(PasswordsImportWords::shownName(r.file.url)),
                           sentence(PasswordsImportWords::size(r.file.bytes) + " · from " +
                                    PasswordsImportWords::sourceTitle(from) + " · Done")};
  std::vector<View> answerRow{
      VStack(HAlign::leading, 2,
             {codesText(PasswordsImportWords::loginsIn(r.rowsToWrite()), codesType(15, HalvoType::Weight::semibold, 1.25, -0.005)),
              sentence(PasswordsImportWords::repeatsAndAside(static_cast<std::int64_t>(preview.exact.size()), near, aside))})
          .frame(FrameSpec{}.maxWidth(INFINITY).alignment(Alignment::leading()))};
  if (near >= 1) {
    auto look = button("Look at the " + count(near), HalvoButton::Kind::secondary(),
                       on(model, [](Model& m) { m.route = Route::of(Route::Case::repeats); }));
    look.size = HalvoButton::Size::small;
    answerRow.push_back(View(std::move(look)).fixedSize());
  }
  column.push_back(above(14, HStack(VAlign::center, 10, std::move(answerRow))));
  // Why the rows stayed out, with a way to see them.
  const bool shown = model->asideShown();
  auto toggle = button((shown ? "Hide the " : "Show the ") + count(aside),
                       shown ? HalvoButton::Kind::secondary() : HalvoButton::Kind::primary(),
                       on(model, [](Model& m) { m.asideShown = !m.asideShown.peek(); }));
  toggle.size = HalvoButton::Size::small;
  column.push_back(above(14, HStack(VAlign::center, 10,
                                    {VStack(HAlign::leading, 2,
                                            {codesText(PasswordsImportWords::asideReason(noWebsite, noPassword,
                                                                                        aside - noWebsite - noPassword),
                                                       codesType(13, HalvoType::Weight::semibold, 1.3, 0, Palette::ink)),
                                             sentence("They are still in the file, untouched.")})
                                         .frame(FrameSpec{}.maxWidth(INFINITY).alignment(Alignment::leading())),
                                     View(std::move(toggle)).fixedSize()})));
  if (shown) {
    std::vector<View> groups;
    const std::pair<Reason, const char*> reasons[] = {{Reason::noWebsite, "No website"},
                                                      {Reason::noPassword, "No password"},
                                                      {Reason::notALogin, "Not a login"},
                                                      {Reason::tooLarge, "Too long for one item"}};
    for (const auto& [reason, words] : reasons) {
      std::vector<View> chips;
      for (const auto& a : preview.setAside)
        if (a.reason == reason)
          chips.push_back(codesText(a.label.empty() ? std::string("Untitled") : a.label,
                                    codesType(12, HalvoType::Weight::medium, 1.0, 0, Palette::ink))
                              .lineLimit(1)
                              .padding(EdgeInsets{5, 9, 5, 9})
                              .background(Shape::capsule().fill(PaletteColor{1, 1, 1, 0.08})));
      if (chips.empty()) continue;
      const auto n = static_cast<std::int64_t>(chips.size());
      groups.push_back(VStack(HAlign::leading, 7,
                              {HStack(VAlign::center, 6,
                                      {codesText(words, codesType(12, HalvoType::Weight::semibold, 1.0, 0, Palette::inkSecondary)),
                                       codesText(count(n), codesType(10.5, HalvoType::Weight::semibold, 1.0, 0, Palette::ink))
                                           .padding(EdgeInsets{0, 5, 0, 5})
                                           .frame(FrameSpec{}.minWidth(18).minHeight(18))
                                           .background(Shape::capsule().fill(PaletteColor{1, 1, 1, 0.11}))}),
                               flowRows(6, std::move(chips))}));
    }
    column.push_back(above(12, VStack(HAlign::leading, 12, std::move(groups)).padding(EdgeInsets{0, 48, 0, 0})));
  }
  if (auto line = problemLine(model)) column.push_back(std::move(*line));
  std::vector<View> acts;
  if (noWebsite > 0) {
    if (const auto added = model->addedAnyway()) {
      acts.push_back(View(button(count(*added) + " added", HalvoButton::Kind::secondary(), nullptr)));
    } else {
      auto anyway = button("Add the " + count(noWebsite) + " anyway", HalvoButton::Kind::secondary(),
                           on(model, [](Model& m) { start(m, m.addAnyway()); }));
      anyway.isBusy = model->busy();
      acts.push_back(View(std::move(anyway)));
    }
  }
  acts.push_back(View(button("Done", HalvoButton::Kind::primary(), on(model, [](Model& m) {
                       if (m.seams().close) m.seams().close();
                     }))));
  std::vector<View> footRow;
  if (noWebsite > 0)
    footRow.push_back(codesText("Without a website, a login shows up in search but is never offered on a page.",
                                codesType(11.5, HalvoType::Weight::regular, 1.3, 0, Palette::inkTertiary))
                          .fixedSize(false, true)
                          .frame(FrameSpec{}.maxWidth(INFINITY).alignment(Alignment::leading())));
  else
    footRow.push_back(Spacer());
  footRow.push_back(HStack(VAlign::center, 8, std::move(acts)).fixedSize());
  column.push_back(above(14, HStack(VAlign::center, 10, std::move(footRow))));
  return staged(std::move(column), change);
}

View limitPane(const std::shared_ptr<Model>& model, FocusIn::Change change) {
  const auto room = model->room();
  const auto& current = model->run();
  if (!room || !current) return View();
  const auto& r = *current;
  std::int64_t need = room->accountRows + room->codeOnly;
  for (auto c : room->costs) need += c;
  const auto fits = Model::fitCount(room->limit, room->accountRows, room->costs, room->codeOnly);
  const auto total = static_cast<std::int64_t>(room->costs.size()) + room->codeOnly;
  const std::string noun = room->codeOnly > 0 ? "items" : "logins";
  const auto left = std::max<std::int64_t>(total - fits, 0);
  const auto from = r.preview ? r.preview->source : r.source;
  std::vector<View> column{title(PasswordsImportWords::shownName(r.file.url)),
                           sentence(PasswordsImportWords::size(r.file.bytes) + " · from " +
                                    PasswordsImportWords::sourceTitle(from) + " · Read on this Mac")
                               .padding(EdgeInsets{0, 0, 10, 0}),
                           stageRows(passwordsImportLimitStages(r, *room))};
  std::vector<View> acts;
  auto startOver = on(model, [](Model& m) { m.startOver(); });
  if (r.finished) {
    const auto logins = static_cast<std::int64_t>(room->costs.size());
    const auto codes = fits < logins ? 0 : fits - logins;
    std::string full = count(fits) + " " +
                       (codes < 1 ? (fits == 1 ? "login" : "logins") : (fits == 1 ? "item" : "items")) +
                       " in. Your account is full.";
    column.push_back(above(14, VStack(HAlign::leading, 3,
                                      {codesText(full, codesType(13, HalvoType::Weight::semibold, 1.3, 0, Palette::ink)),
                                       sentence("Keep " + PasswordsImportWords::shownName(r.file.url) + ": the other " + count(left) +
                                                " are in it, for when there's room.")
                                           .fixedSize(false, true)})));
    acts.push_back(View(button("Done", HalvoButton::Kind::primary(), on(model, [](Model& m) {
                         if (m.seams().close) m.seams().close();
                       }))));
  } else if (r.stopped) {
    column.push_back(stoppedLine(model, r, acts));
  } else {
    const std::string detail =
        fits > 0 ? count(fits) + " of the file's " + count(total) + " " + noun + " fit. The other " + count(left) +
                       " stay in the file. Nothing is imported until you choose."
                 : "None of the file's " + count(total) + " " + noun + " fit. Nothing was imported.";
    column.push_back(above(14, VStack(HAlign::leading, 3,
                                      {codesText("Your account can hold " + count(room->limit) +
                                                     " items and this file would make " + count(need) + ".",
                                                 codesType(13, HalvoType::Weight::semibold, 1.3, 0, Palette::ink)),
                                       sentence(detail).fixedSize(false, true)})));
    if (fits > 0) {
      acts.push_back(View(button("Choose another file", HalvoButton::Kind::secondary(), startOver)));
      auto first = button("Import the first " + count(fits), HalvoButton::Kind::primary(),
                          on(model, [](Model& m) { m.importFirst(); }));
      first.isBusy = r.limitedTo.has_value();
      acts.push_back(View(std::move(first)));
    } else {
      acts.push_back(View(button("Choose another file", HalvoButton::Kind::primary(), startOver)));
    }
  }
  column.push_back(foot(std::move(acts)));
  return staged(std::move(column), change);
}

View repeatsPane(const std::shared_ptr<Model>& model, FocusIn::Change change) {
  const auto& current = model->run();
  std::vector<std::pair<int, View>> column;
  const auto* preview = current && current->preview ? &*current->preview : nullptr;
  const auto near = preview ? static_cast<std::int64_t>(preview->near.size()) : 0;
  const auto exact = preview ? static_cast<std::int64_t>(preview->exact.size()) : 0;
  const auto heading = codesType(15, HalvoType::Weight::semibold, 1.25, -0.005);
  if (near >= 1) {
    column.emplace_back(1, codesText(near == 1 ? std::string("1 close one to look at") : count(near) + " close ones to look at", heading));
    column.emplace_back(2, above(4, codesText("Same site and username as a login in Halvo, but another password. Pick one; the "
                                              "other goes into History, so nothing is lost.",
                                              codesType(12.5, HalvoType::Weight::regular, 1.35, 0, Palette::inkSecondary))
                                        .fixedSize(false, true)));
    std::vector<View> cards;
    for (const auto& n : preview->near) cards.push_back(View(PasswordsImportNearCard{model, n}).id(ViewId(n.id)));
    column.emplace_back(3, above(14, VStack(HAlign::center, 8, std::move(cards))));
    if (const auto& problem = model->problem()) {
      PasswordsImportFailLine fail;
      fail.sentence = problem->sentence;
      fail.action = PasswordsImportFailLine::Action{"Try again", true, on(model, [](Model& m) { m.retryProblem(); })};
      fail.busy = model->busy();
      column.emplace_back(0, above(12, View(std::move(fail))));
    }
  }
  if (exact >= 1) {
    const auto countType = near >= 1 ? codesType(13, HalvoType::Weight::semibold, 1.2) : heading;
    column.emplace_back(
        4, above(near >= 1 ? 16 : 0,
                 HStack(VAlign::firstTextBaseline, 8,
                        {codesText(exactWords(exact), countType).fixedSize(),
                         codesText("Left out: Halvo already had them, character for character.",
                                   codesType(12, HalvoType::Weight::regular, 1.3, 0, Palette::inkSecondary))
                             .fixedSize(false, true)})));
    std::vector<std::string> titles;
    for (const auto& e : preview->exact) titles.push_back(e.title);
    std::vector<std::string> firstSix(titles.begin(), titles.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(titles.size(), 6)));
    column.emplace_back(
        5, above(10, HStack(VAlign::center, 12,
                            {View(PasswordsImportMarkPile{std::move(firstSix)}).fixedSize(),
                             codesText(PasswordsImportWords::titleList(titles, exact),
                                       codesType(12, HalvoType::Weight::regular, 1.3, 0, Palette::inkSecondary))
                                 .lineLimit(2)})));
  }
  return placed(std::move(column), change);
}

}  // namespace

View PasswordsImportPane::body(Ctx& ctx) const {
  if (!model) return View();
  const auto route = model->route();
  const auto change = ctx.env(kitenv::surfaceChange);
  switch (route.kind) {
    case Route::Case::pick: return pickPane(model, change);
    case Route::Case::how: return howPane(model, panel, route.source, change);
    case Route::Case::run: return runPane(model, change, ctx.env(env::reduceMotion), ctx.env(kitenv::lookStyle));
    case Route::Case::done: return donePane(model, change);
    case Route::Case::repeats: return repeatsPane(model, change);
    case Route::Case::badFile: return badFilePane(model, panel, change);
    case Route::Case::rows: return rowsPane(model, change);
    case Route::Case::limit: return limitPane(model, change);
  }
  return View();
}

}  // namespace halvo

namespace halvo {

namespace {

std::string bandSourceName(PasswordsImportScreenSource source) {
  static constexpr const char* names[] = {"Apple Passwords", "1Password", "Bitwarden", "Another app"};
  return names[static_cast<int>(source)];
}

std::string limitStepLabel(const std::optional<PasswordsImportScreenRun>& run) {
  if (!run || !run->limitedTo || run->stopped) return "Stopped";
  if (run->finished) return "Done";
  return run->step >= PasswordsImportScreenRun::Step::sync ? "Step 4 of 4" : "Step 3 of 4";
}

}  // namespace

CodesPageBand passwordsImportScreenBand(const std::shared_ptr<PasswordsImportScreenModel>& model) {
  CodesPageBand band;
  if (!model) return band;
  std::weak_ptr<PasswordsImportScreenModel> weak = model;
  band.goBack = [weak] {
    if (auto m = weak.lock()) m->goBack();
  };
  auto set = [&band](std::string back, std::string title) {
    band.back = std::move(back);
    band.title = std::move(title);
  };
  const auto& route = model->route();
  const auto& run = model->run();
  using C = Route::Case;
  switch (route.kind) {
    case C::how: set("Import", bandSourceName(route.source)); break;
    case C::pick: set("Passwords", "Import"); break;
    case C::run: set("Passwords", run ? passwordsImportStepLabel(*run) : std::string("Import")); break;
    case C::done: set("Passwords", "Imported"); break;
    case C::repeats: set("Imported", "Repeats"); break;
    case C::badFile:
      set("Import", bandSourceName(model->refused() ? model->refused()->source : model->source()));
      break;
    case C::rows:
      set("Passwords", bandSourceName(run && run->preview ? run->preview->source : model->source()));
      break;
    case C::limit: set("Import", limitStepLabel(run)); break;
  }
  return band;
}

}  // namespace halvo
