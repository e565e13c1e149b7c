// The import router and its panes: where the passwords are, the export steps beside the
// file chooser, the run with its stages, Stop and the export file, and the pages after it.
#include "passwords/import/panes/PasswordsImportPane.hpp"

#include "codes/parts/CodesPaneKit.hpp"
#include "kit/FocusIn.hpp"
#include "kit/HoldsNotchOpen.hpp"
#include "kit/controls/HalvoButton.hpp"
#include "kit/layouts/ShelfLayouts.hpp"
#include "kit/style/StyledText.hpp"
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


// The gap is padding on the view itself, because the panes' columns are stacked with spacing 0. An
// element that is left out therefore takes its gap with it.
View above(double gap, View v) { return v.padding(EdgeInsets{gap, 0, 0, 0}); }



// Sets only the title, kind and action. Callers that need a small or busy button change those
// fields on the result before wrapping it in a View, since the fields are out of reach afterwards.
HalvoButton button(std::string text, HalvoButton::Kind kind, std::function<void()> action) {
  HalvoButton b;
  b.title = std::move(text);
  b.kind = kind;
  b.action = std::move(action);
  return b;
}

// An action on the model, doing nothing once the screen is gone.
std::function<void()> on(const std::shared_ptr<Model>& model, std::function<void(Model&)> act) {
  // The closure carries a weak pointer, so a button that outlives the screen doesn't keep the
  // model alive. lock() then holds the model for the length of the call, so act can close the
  // screen without losing the object it is working on.
  std::weak_ptr<Model> weak = model;
  return [weak, act = std::move(act)] {
    if (auto m = weak.lock()) act(*m);
  };
}

// Runs a model task on the main loop from the seams. A model set up without a main loop never has
// the task spawned, and the press does nothing more.
void start(Model& m, platform::Task<void> task) {
  if (m.seams().main) platform::spawn(*m.seams().main, std::move(task));
}

std::function<void()> choose(const std::shared_ptr<Model>& model, const PasswordsPanel&) {
  std::weak_ptr<Model> weak = model;
  return [weak] {
    if (auto m = weak.lock()) start(*m, m->chooseFile());
  };
}

// A pane that takes an export dropped on it: it glows while a file hovers, and the first
// dropped file goes to the model (a drop without one is refused by it).
View dropZone(const std::shared_ptr<Model>& model, const PasswordsPanel& panel, View content) {
  std::weak_ptr<Model> weak = model;
  // The hover state lives in the model rather than in the view, so the well inside the pane can
  // change its words while the drop area around it tracks the drag. Once the model is gone the
  // getter answers false and the setter does nothing.
  Binding<bool> hot(
      [weak] {
        auto m = weak.lock();
        return m && m->dropHot.peek();
      },
      [weak](bool on) {
        auto m = weak.lock();
        if (!m) return;
        m->dropHot = on;
        // The name goes when the hover ends, or the next drag would briefly show the last file's
        // name. Nothing is set on the way in: the name callback further down fills it once the
        // file list can be read.
        if (!on) m->dropName = std::nullopt;
      });
  // Copied so the callbacks hold their own function and no reference to the panel, which may be
  // gone by the time of a drop. When it is set it decides which paths a payload has; otherwise the
  // payload's own file URLs are used.
  auto files = panel.droppedFiles;
  return content.frame(FrameSpec{}.maxWidth(INFINITY).alignment(Alignment::topLeading()))
      .contentShape(Shape::rect())
      .onDrop(
          {DropType::fileURL}, hot,
          [weak, files](const DropPayload& payload, Point) {
            auto m = weak.lock();
            if (!m) return false;
            const auto paths = files ? files(payload) : payload.fileURLs;
            // Only the first path is used: a drop of three files imports paths[0] and ignores the
            // other two. The drop counts as taken even when it held no file, because the model
            // answers that case itself; false is left for a model that no longer exists.
            if (paths.empty()) m->receiveNoFile();
            else m->receiveFile(std::filesystem::path(paths.front()));
            return true;
          },
          // The hovering file's name, once the drag has shown its file list.
          [weak, files](const DropPayload& payload) {
            auto m = weak.lock();
            // A callback that arrives after the hover ended must not write a name, or it would
            // bring back the one the setter has just cleared.
            if (!m || !m->dropHot.peek()) return;
            const auto paths = files ? files(payload) : payload.fileURLs;
            // Built without an optional copy: g++ 12 at -O3 takes an empty one's payload as read.
            const std::string name = paths.empty() ? std::string() : std::filesystem::path(paths.front()).filename().string();
            // The model is written only when the name really changes, so repeated calls during one
            // hover cause no needless updates. A path ending in a slash has an empty filename and
            // counts as no name. An unset dropName compares unequal to any string, so the first
            // name gets through.
            if (name.empty()) {
              if (m->dropName.peek()) m->dropName = std::nullopt;
            } else if (m->dropName.peek() != name) {
              m->dropName = name;
            }
          });
}

// A pane's elements top to bottom, each entering a little after the one above it (the
// fifth and any after it together).
View staged(std::vector<View> column, FocusIn::Change change) {
  // The place in the entrance order is the index plus one, capped at 5: seven elements get 1, 2,
  // 3, 4, 5, 5, 5. Places follow the position in the vector, so this suits panes whose elements
  // are all present; placed() serves the others.
  for (std::size_t i = 0; i < column.size(); ++i)
    column[i] = focusIn(column[i], static_cast<int>(std::min<std::size_t>(i + 1, 5)), change);
  return VStack(HAlign::leading, 0, std::move(column));
}

// The pointers refer to string literals, which live as long as the program, so the struct can be
// copied and returned freely.
struct HowWords {
  const char* name;
  const char* lead;
  const char* across;
};

// The wording for one source's export page. The switch has no default, so the compiler can warn
// when a source is added without words.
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
  // Reached only with a value outside the enum. The strings are empty and not null because howPane
  // appends the name to a std::string, which must not be given a null pointer.
  return {"", "", ""};
}

// Fixed vertically but not horizontally: the text wraps to the width it is offered and keeps its
// full height, so it isn't cut off when the column is tight.
View lead(const std::string& text) {
  return styledText(text, HalvoType::body).fixedSize(false, true);
}

// The drop well bound to the model: its words follow a hovering file, and it chooses a
// file of the model's own source.
View modelWell(const std::shared_ptr<Model>& model, const PasswordsPanel& panel, Source source) {
  // While a file hovers, the hint is built from dropName, which can still be unset in the first
  // moments of a drag. Without a hover, the hint is the usual one for the source passed in.
  const bool hot = model->dropHot();
  return View(PasswordsImportWell{hot ? PasswordsImportWords::letGoHint(model->dropName()) : PasswordsImportWords::dropHint(source),
                                  hot, choose(model, panel)});
}

View pickPane(const std::shared_ptr<Model>& model, FocusIn::Change change) {
  std::vector<View> rows;
  // The tiles' layout, one inner array for each row: Apple Passwords and 1Password on top,
  // Bitwarden and the other apps below.
  const Source order[2][2] = {{Source::applePasswords, Source::onePassword}, {Source::bitwarden, Source::other}};
  for (const auto& pair : order) {
    std::vector<View> row;
    for (auto source : pair)
      row.push_back(View(PasswordsImportTile{source, on(model, [source](Model& m) {
                                               // The source is stored in the model as well as in
                                               // the route. The route's copy serves the export
                                               // page, while the refusal and done pages fall back
                                               // on the model's once the route has moved on.
                                               m.source = source;
                                               m.route = Route::how(source);
                                             })}));
    rows.push_back(HStack(VAlign::center, 8, std::move(row)));
  }
  return staged({styledText("Where are your passwords now?", HalvoType::cardTitle),
                 above(4, lead("Halvo shows the steps to export them, then reads the file on this Mac.")),
                 above(16, VStack(HAlign::center, 8, std::move(rows)).fixedSize(false, true)),
                 above(12, View(PasswordsImportTruth{"Every login is encrypted on this Mac before it syncs. The file itself "
                                                     "never leaves it."}))},
                change);
}

View howPane(const std::shared_ptr<Model>& model, const PasswordsPanel& panel, Source source, FocusIn::Change change) {
  const auto words = howWords(source);
  View header = HStack(VAlign::center, 12,
                       {View(PasswordsImportAppMark{source}),
                        VStack(HAlign::leading, 3,
                               {styledText(std::string("Export from ") + words.name,
                                          HalvoType::headline),
                                lead(words.lead)})
                            .frame(FrameSpec{}.maxWidth(INFINITY).alignment(Alignment::leading()))});
  // The whole page takes the drop, not just the well at its foot, so a file let go over the steps
  // is received too. The well only shows the hover.
  return dropZone(model, panel,
                  staged({header, above(16, View(PasswordsImportSteps{passwordsImportSteps(source)})),
                          above(12, View(PasswordsImportTruth{words.across})), above(16, modelWell(model, panel, source))},
                         change));
}

// The stopped run's line: what came in, why it stopped, what was left out, and the way
// to the rest.
View stoppedLine(const std::shared_ptr<Model>& model, const PasswordsImportScreenRun& r) {
  // Needs r.stopped to be set, since the reason is read below without a check. Both callers test
  // it first. The saved count comes from the IDs written so far, and the total is every row the
  // run meant to write.
  const auto saved = static_cast<std::int64_t>(r.savedIDs.size());
  const auto total = r.rowsToWrite();
  PasswordsImportFailLine line;
  line.sentence = PasswordsImportWords::stoppedHeadline(saved, total);
  // Stopped while reading: nothing was planned, so nothing was left out either.
  line.detail = r.preview ? PasswordsImportWords::stoppedDetail(*r.stopped, saved, total)
                          : PasswordsImportWords::stopSentence(*r.stopped) + " Nothing was imported.";
  line.action = PasswordsImportFailLine::Action{"Import the rest", true, on(model, [](Model& m) { m.tryAgain(); })};
  return View(std::move(line));
}

// The block about the plain-text export, as its state asks: what to do with it, or
// where it now is.
View fileLineView(const std::shared_ptr<Model>& model) {
  // The run can be absent here, so the file's name and folder have general words to fall back on.
  // Each later use of current->file needs the same check.
  const auto& current = model->run();
  const std::string name = current ? PasswordsImportWords::shownName(current->file.url) : std::string("the file");
  struct Act {
    std::string title;
    bool primary = false;
    std::function<void()> run;
  };
  // Shared by two states: the main button while the question is open, and a plain one after the
  // user chose to keep the file.
  auto trash = on(model, [](Model& m) { start(m, m.moveFileToTrash()); });
  // Only the open question and the failed move are drawn as warnings. A file the user decided to
  // keep gets the calm tone, though its line still says what the file gives away.
  bool warn = false;
  std::string head, line;
  // Stays empty for a file that was moved or has gone, so the block is shown without buttons in
  // those two states.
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
  PasswordsImportConfirm block;
  block.tone = warn ? PasswordsImportConfirm::Tone::warn : PasswordsImportConfirm::Tone::ok;
  block.title = std::move(head);
  // The tick belongs to the moved state alone. Kept and gone share its calm tone, but Halvo did
  // nothing to the file there that could be ticked off.
  block.checked = model->fileLine() == Model::FileLine::moved;
  block.line = std::move(line);
  // Taken by reference so that each action can be moved into its button. The list is spent after
  // this loop and must not be read again.
  for (auto& a : acts) {
    auto b = button(a.title, a.primary ? HalvoButton::Kind::primary() : HalvoButton::Kind::secondary(), std::move(a.run));
    b.size = HalvoButton::Size::small;
    block.actions.push_back(View(std::move(b)));
  }
  return View(std::move(block));
}

// What the run brought: the logins in and a line on the repeats, or that nothing was new;
// with near repeats, the way to them.
View answer(const std::shared_ptr<Model>& model, const PasswordsImportScreenRun& r) {
  // Decides between the two outcomes. With 0 rows to write and 12 exact repeats, the title says
  // nothing was new and the line is built from the 12; with 40 to write, the title counts the 40
  // and the line covers exact and near repeats together.
  const auto added = r.rowsToWrite();
  const auto exact = r.preview ? static_cast<std::int64_t>(r.preview->exact.size()) : 0;
  const auto near = r.preview ? static_cast<std::int64_t>(r.preview->near.size()) : 0;
  PasswordsImportAnswer out;
  out.title = added == 0 ? std::string("Nothing new to import") : PasswordsImportWords::loginsIn(added);
  out.line = added == 0 ? PasswordsImportWords::nothingNewLine(exact) : PasswordsImportWords::repeatsSummary(exact, near);
  // The way to the repeats is offered only beside a positive result with at least one near repeat.
  // Exact repeats alone get the line of text and no button here.
  if (added > 0 && near >= 1) {
    auto look = button("Look at the " + PasswordsWidgetTexts::groupedCount(near), HalvoButton::Kind::secondary(),
                       on(model, [](Model& m) { m.route = Route::of(Route::Case::repeats); }));
    look.size = HalvoButton::Size::small;
    out.trailing = View(std::move(look)).fixedSize();
  }
  return View(std::move(out));
}

// The run's one state line: while it runs, once it stopped, once it finished. Each fades
// in and out as it replaces the one before it.
View runStateLine(const std::shared_ptr<Model>& model, const PasswordsImportScreenRun& r, bool reduce, PaletteColor hairline) {
  // The leaving line fades on its own short spring, after a 0.05 delay in the usual case. With
  // reduced motion the delay is dropped and the spring is a little shorter.
  const Animation leave = reduce ? Animation::spring(0.16, 1.0) : Animation::spring(0.18, 1.0).delayed(0.05);
  const auto fade = Transition::modifier(FocusOutEffect{true, reduce}, FocusOutEffect{false, reduce}).animation(leave);
  // Stopped is tested before finished, so it wins if both are set. The three results carry
  // different ids, which makes them separate views to the layout; with one shared id the content
  // would change in place and the fade would not run.
  if (r.stopped) return above(14, stoppedLine(model, r)).transition(fade).id("stopped");
  if (r.finished) {
    // The run page keeps this until the password pages move the run on to its done page.
    View summary = VStack(HAlign::leading, 12, {answer(model, r), fileLineView(model)})
                       .padding(EdgeInsets{14, 0, 0, 0})
                       .overlay(Shape::rect().fill(hairline).frame(FrameSpec{}.maxWidth(INFINITY).minHeight(0.5).maxHeight(0.5)),
                                Alignment::top());
    return above(10, std::move(summary)).transition(fade).id("summary");
  }
  using Step = PasswordsImportScreenRun::Step;
  // This line is always in the row; the Stop button joins it only in the steps that can still be
  // stopped.
  std::vector<View> row{styledText("You can close the notch: the import carries on, and the notch says when it's done.",
                                  HalvoType::captionFaint)
                            .fixedSize(false, true)
                            .frame(FrameSpec{}.maxWidth(INFINITY).alignment(Alignment::leading()))};
  // Once the logins are written the push and the check run to their end.
  if (r.step == Step::read || r.step == Step::repeats || r.step == Step::encrypt) {
    // A press that lands as the line fades out finds the run moved on, and does nothing.
    auto stop = button("Stop", HalvoButton::Kind::secondary(), on(model, [](Model& m) {
                         // Asks the model for its run again at the time of the press, because the
                         // run this line was drawn from may have moved on or been replaced. The
                         // three steps repeat the test around the button, so a change to one
                         // belongs in both.
                         const auto& now = m.run();
                         if (now && !now->finished && !now->stopped &&
                             (now->step == Step::read || now->step == Step::repeats || now->step == Step::encrypt))
                           m.stopImport();
                       }));
    stop.size = HalvoButton::Size::small;
    row.push_back(View(std::move(stop)).fixedSize());
  }
  return HStack(VAlign::center, 10, std::move(row)).padding(EdgeInsets{6, 34, 0, 0}).transition(fade).id("running");
}

// Draws the file head, the stages and the state line for the current run, and nothing without a
// run. The run is held by reference, so what is built here reads it directly and must not keep
// that reference beyond this call.
View runPane(const std::shared_ptr<Model>& model, FocusIn::Change change, bool reduce, const LookStyle& look) {
  const auto hairline = look.resolve(ImportLook::hairline);
  const auto& current = model->run();
  if (!current) return View();
  const auto& r = *current;
  // Before the file has been read there is only the source the run was started with. Once there is
  // a preview, its source is used, so the head names the app the preview says the file came from.
  const auto from = r.preview ? r.preview->source : r.source;
  PasswordsImportFileHead head{PasswordsImportWords::shownName(r.file.url),
                               PasswordsImportWords::size(r.file.bytes) + " \u00b7 from " + PasswordsImportWords::sourceTitle(from),
                               View(PasswordsImportFileChip{Glyph::lock, 2.2, "Read on this Mac"})};
  View block = View(PasswordsImportRunBlock{passwordsImportStages(r)});
  const auto spring = reduce ? Animation::spring(0.16, 1.0) : Animation::spring(0.46, 0.84);
  // The head and the stages enter at places 1 and 2, while the state line gets no entrance because
  // it brings its own transition. The spring is tied to two values, finished and stopped, so the
  // layout moves with it when the run ends either way and not on each step of progress.
  return VStack(HAlign::leading, 0,
                {focusIn(View(std::move(head)), 1, change), focusIn(block, 2, change), runStateLine(model, r, reduce, hairline)})
      .animation(spring, r.finished)
      .animation(spring, r.stopped.has_value());
}


// A pane's elements in their fixed places: each keeps its entrance delay even when one
// above it is absent.
View placed(std::vector<std::pair<int, View>> column, FocusIn::Change change) {
  // The number is the entrance place and the vector's order is the place on screen. Where donePane
  // has no group, its elements keep 1, 3 and 4, when staged() would have made them 1, 2 and 3.
  // Place 0 means no entrance at all and is used for problem lines, which turn up after the pane
  // is already showing.
  std::vector<View> shown;
  for (auto& [k, v] : column) shown.push_back(k > 0 ? focusIn(v, std::min(k, 5), change) : v);
  return VStack(HAlign::leading, 0, std::move(shown));
}

// One is the only count written in the singular; 0 would read as "0 exact repeats", but callers
// use this only from 1 up.
std::string exactWords(std::int64_t exact) { return exact == 1 ? std::string("1 exact repeat") : PasswordsWidgetTexts::groupedCount(exact) + " exact repeats"; }

View donePane(const std::shared_ptr<Model>& model, FocusIn::Change change) {
  const auto& current = model->run();
  // A pointer into the run's preview, null when there is no run or no preview. It avoids copying
  // lists that can be very long, and is good only while this pane is being built.
  const auto* preview = current && current->preview ? &*current->preview : nullptr;
  const auto exact = preview ? static_cast<std::int64_t>(preview->exact.size()) : 0;
  const auto near = preview ? static_cast<std::int64_t>(preview->near.size()) : 0;
  // Without a preview every count here is 0, so the page falls to "Nothing new to import" instead
  // of reading a run that was never planned.
  const auto added = current && preview ? current->rowsToWrite() : 0;
  std::vector<std::pair<int, View>> column;
  PasswordsImportAnswer outcome;
  outcome.hero = true;
  outcome.title = added == 0 ? std::string("Nothing new to import") : PasswordsImportWords::loginsIn(added);
  outcome.line = added == 0 ? PasswordsImportWords::nothingNewLine(exact) : PasswordsImportWords::repeatsSummary(exact, near);
  column.emplace_back(1, View(std::move(outcome)));
  auto toRepeats = on(model, [](Model& m) { m.route = Route::of(Route::Case::repeats); });
  // Up to three rows, each added only when it has something to report. The short string at the
  // start of each is its key within the group and has to stay distinct.
  PasswordsImportGroup group;
  if (near >= 1)
    group.rows.push_back({"near", PasswordsWidgetTexts::groupedCount(near) + " to look at",
                          "Same site and username as one you have, but another password. Both are kept, side by side.",
                          "Look at them", toRepeats});
  if (exact >= 1)
    group.rows.push_back({"exact", exactWords(exact), "Already in Halvo, character for character, so they stayed out.",
                          "See them", toRepeats});
  // Shown when the reused and weak counts add up to at least one: 2 reused and 1 weak give "3 more
  // for Watch". A run with no watch result simply has no such row.
  if (current && current->watch && current->watch->reused + current->watch->weak >= 1) {
    const auto& w = *current->watch;
    group.rows.push_back({"watch", PasswordsWidgetTexts::groupedCount(w.reused + w.weak) + " more for Watch",
                          PasswordsImportWords::watchFound(w.reused, w.weak, w.watchTotal), "Open Watch",
                          on(model, [](Model& m) {
                            if (m.seams().openWatch) m.seams().openWatch();
                          })});
  }
  // An empty group would leave its 14 points of gap and a bare block, so it is left out
  // altogether. The file block and the foot keep places 3 and 4 either way.
  if (!group.rows.empty()) column.emplace_back(2, above(14, View(std::move(group))));
  column.emplace_back(3, above(14, fileLineView(model)));
  // The preview's source is preferred; the model's is the one the user picked and stands in when
  // the run has no preview.
  const auto from = preview ? preview->source : model->source();
  column.emplace_back(4, above(14, passwordsImportFoot(PasswordsImportWords::markSentence(from, model->importedDay()),
                                                       {View(button("Done", HalvoButton::Kind::primary(), on(model, [](Model& m) {
                                                                      if (m.seams().close) m.seams().close();
                                                                    })))})));
  return placed(std::move(column), change);
}

// The refusal's detail, its closing "Nothing was imported." set apart.
PasswordsImportFailLine::Detail refusalDetail(const Model::Refused& refused) {
  const auto words = PasswordsImportWords::refusalDetail(refused.refusal, PasswordsImportWords::shownName(refused.file.url),
                                                         refused.file.bytes);
  const std::string_view closing = PasswordsImportWords::nothingImported;
  // The length is compared first because the sizes are unsigned: with a text shorter than the
  // closing, the subtraction would wrap to a huge position. A text that doesn't end in the closing
  // sentence is returned whole, in one plain run.
  if (words.size() < closing.size() || words.compare(words.size() - closing.size(), closing.size(), closing) != 0)
    return PasswordsImportFailLine::Detail(words);
  // Everything before the closing sentence, including the space in front of it, so the two runs
  // join with no spacing added. A detail that is nothing but the closing leaves this empty, and
  // then only the strong run is used.
  TextSpan rest(words.substr(0, words.size() - closing.size()));
  TextSpan strong{std::string(closing)};
  strong.weight = Font::semibold;
  strong.color = Palette::ink;
  std::vector<TextSpan> runs;
  if (!rest.text.empty()) runs.push_back(std::move(rest));
  runs.push_back(std::move(strong));
  return PasswordsImportFailLine::Detail(std::move(runs));
}

// Where the source app keeps its export, for a refused file.
std::optional<std::pair<const char*, const char*>> exportMenu(Source source) {
  // Gives the app's label and its menu path as two literals. For another app there is no known
  // menu, so the answer is empty and the refusal page leaves the row out.
  switch (source) {
    case Source::applePasswords: return std::pair{"In the Passwords app:", "File \u203a Export All Passwords to File\u2026"};
    case Source::onePassword: return std::pair{"In 1Password:", "File \u203a Export"};
    case Source::bitwarden: return std::pair{"In Bitwarden:", "File \u203a Export vault"};
    case Source::other: return std::nullopt;
  }
  return std::nullopt;
}

View badFilePane(const std::shared_ptr<Model>& model, const PasswordsPanel& panel, FocusIn::Change change) {
  const auto& refused = model->refused();
  // The refused file's own source decides the menu and the hint. If there is no refusal to show,
  // the model's source takes over and the page is reduced to the menu row and the well.
  const auto source = refused ? refused->source : model->source();
  std::vector<std::pair<int, View>> column;
  if (refused) {
    PasswordsImportFailLine line;
    line.sentence = PasswordsImportWords::refusalSentence(refused->refusal);
    line.detail = refusalDetail(*refused);
    line.glyph = Glyph::doc;
    line.action = PasswordsImportFailLine::Action{"Choose another file", true, choose(model, panel)};
    column.emplace_back(1, View(std::move(line)));
  }
  if (const auto menu = exportMenu(source)) {
    View row = HStack(VAlign::center, 8,
                      {passwordsGlyph(Glyph::key, 9.1, Font::medium, 13)  // drawn mirrored already
                           .foregroundColor(Palette::inkTertiary)
                           .accessibilityHidden(),
                       styledText(menu->first, HalvoType::questionBody),
                       View(PasswordsImportMenuChip{menu->second})});
    column.emplace_back(2, above(14, std::move(row)));
  }
  column.emplace_back(3, above(16, modelWell(model, panel, source)));
  // As on the export page, the drop is taken anywhere on the page, so a better file can be tried
  // without going back.
  return dropZone(model, panel, placed(std::move(column), change));
}

View rowsPane(const std::shared_ptr<Model>& model, FocusIn::Change change) {
  const auto& current = model->run();
  // Everything on this page is counted from the preview, so there is nothing to draw until one
  // exists.
  if (!current || !current->preview) return View();
  const auto& r = *current;
  const auto& preview = *r.preview;
  using Reason = PasswordsImportScreenAside::Reason;
  // Two reasons are counted by name because the page words them separately, and the rows without a
  // website can still be added. The rest is found by subtraction further down: 10 set aside with 6
  // lacking a website and 3 a password leaves 1 for the other reasons.
  const auto noWebsite = passwordsImportAsideCount(preview, Reason::noWebsite);
  const auto noPassword = passwordsImportAsideCount(preview, Reason::noPassword);
  const auto aside = static_cast<std::int64_t>(preview.setAside.size());
  const auto near = static_cast<std::int64_t>(preview.near.size());
  const auto from = r.preview ? r.preview->source : r.source;
  std::vector<std::pair<int, View>> column;
  column.emplace_back(1, View(PasswordsImportFileHead{PasswordsImportWords::shownName(r.file.url),
                                                      PasswordsImportWords::size(r.file.bytes) + " \u00b7 from " +
                                                          PasswordsImportWords::sourceTitle(from),
                                                      View(PasswordsImportFileChip{Glyph::check, 2.6, "Done"})}));
  PasswordsImportAnswer answer;
  answer.title = PasswordsImportWords::loginsIn(r.rowsToWrite());
  answer.line = PasswordsImportWords::repeatsAndAside(static_cast<std::int64_t>(preview.exact.size()), near, aside);
  if (near >= 1) {
    auto look = button("Look at the " + PasswordsWidgetTexts::groupedCount(near), HalvoButton::Kind::secondary(),
                       on(model, [](Model& m) { m.route = Route::of(Route::Case::repeats); }));
    look.size = HalvoButton::Size::small;
    answer.trailing = View(std::move(look)).fixedSize();
  }
  column.emplace_back(2, above(14, View(std::move(answer))));
  // Why the rows stayed out, with a way to see them.
  const bool shown = model->asideShown();
  PasswordsImportFailLine why;
  why.sentence = PasswordsImportWords::asideReason(noWebsite, noPassword, aside - noWebsite - noPassword);
  why.detail = "They are still in the file, untouched.";
  why.action = PasswordsImportFailLine::Action{(shown ? "Hide the " : "Show the ") + PasswordsWidgetTexts::groupedCount(aside), !shown,
                                               on(model, [](Model& m) { m.asideShown = !m.asideShown.peek(); })};
  column.emplace_back(3, above(14, View(std::move(why))));
  if (shown) {
    std::vector<View> groups;
    // The order of this table is the order of the groups on screen. A reason missing from it would
    // have its rows counted in the total but shown nowhere.
    const std::pair<Reason, const char*> reasons[] = {{Reason::noWebsite, "No website"},
                                                      {Reason::noPassword, "No password"},
                                                      {Reason::notALogin, "Not a login"},
                                                      {Reason::tooLarge, "Too long for one item"}};
    // The set-aside rows are gone through once for each reason, which keeps the file's order
    // within a group. A reason with no rows is skipped, so no heading stands over an empty list.
    for (const auto& [reason, words] : reasons) {
      std::vector<View> chips;
      for (const auto& a : preview.setAside)
        if (a.reason == reason)
          chips.push_back(View(PasswordsImportChip{a.label}).id(ViewId(a.id)));
      if (chips.empty()) continue;
      // Counted before the chips are moved into the flow below; afterwards the vector can no
      // longer be relied on for its size.
      const auto n = static_cast<std::int64_t>(chips.size());
      groups.push_back(VStack(HAlign::leading, 7,
                              {HStack(VAlign::center, 6,
                                      {styledText(words, textStyle(12, HalvoType::Weight::semibold, 1.0, 0, Palette::inkSecondary)),
                                       kitChip(styledText(PasswordsWidgetTexts::groupedCount(n), textStyle(10.5, HalvoType::Weight::semibold, 1.0, 0, Palette::ink, true)),
                                               ChipStyle{18, 5, 5, std::nullopt, 0, 0, 18}, Palette::fill)}),
                               flowRows(6, std::move(chips))}));
    }
    column.emplace_back(4, above(12, VStack(HAlign::leading, 12, std::move(groups)).padding(EdgeInsets{0, 48, 0, 0})));
  }
  // A failed attempt is shown between the rows and the foot, at place 0 so that it appears without
  // the staggered entrance. The button repeats whatever failed through the model, and the line
  // shows as busy meanwhile.
  if (const auto& problem = model->problem()) {
    PasswordsImportFailLine line;
    line.sentence = problem->sentence;
    line.action = PasswordsImportFailLine::Action{"Try again", true, on(model, [](Model& m) { m.retryProblem(); })};
    line.busy = model->busy();
    column.emplace_back(0, above(12, View(std::move(line))));
  }
  std::vector<View> acts;
  // The offer exists only for rows lacking just a website. It has two states: "Add the 6 anyway"
  // until the model reports a result, then a disabled "6 added" with no action, so the same rows
  // can't be added twice from here.
  if (noWebsite > 0) {
    if (const auto added = model->addedAnyway()) {
      acts.push_back(View(button(PasswordsWidgetTexts::groupedCount(*added) + " added", HalvoButton::Kind::secondary(), nullptr)).disabled(true));
    } else {
      auto anyway = button("Add the " + PasswordsWidgetTexts::groupedCount(noWebsite) + " anyway", HalvoButton::Kind::secondary(),
                           on(model, [](Model& m) { start(m, m.addAnyway()); }));
      // The button shows the model's busy state while the addition runs, the same flag the problem
      // line uses.
      anyway.isBusy = model->busy();
      acts.push_back(View(std::move(anyway)));
    }
  }
  acts.push_back(View(button("Done", HalvoButton::Kind::primary(), on(model, [](Model& m) {
                       if (m.seams().close) m.seams().close();
                     }))));
  const std::string hint = noWebsite > 0 ? "Without a website, a login shows up in search but is never offered on a page." : "";
  column.emplace_back(5, above(14, passwordsImportFoot(hint, std::move(acts))));
  return placed(std::move(column), change);
}

View limitPane(const std::shared_ptr<Model>& model, FocusIn::Change change) {
  const auto room = model->room();
  const auto& current = model->run();
  // All three are needed: the room for the account's figures, and the run with its preview for the
  // file's. The page stays blank if one is absent.
  if (!room || !current || !current->preview) return View();
  const auto& r = *current;
  // Rows the account would hold after a full import. A login can cost several rows and a code-only
  // item costs one: 90 rows in use, costs of 1, 2 and 1, and 2 code-only items make 90 + 4 + 2 =
  // 96.
  std::int64_t need = room->accountRows + room->codeOnly;
  for (auto c : room->costs) need += c;
  // Counts items, whereas need and the limit count rows, so the two must not be compared. The same
  // goes for total: three logins and two code-only items are 5 items whatever they cost.
  const auto fits = Model::fitCount(room->limit, room->accountRows, room->costs, room->codeOnly);
  const auto logins = static_cast<std::int64_t>(room->costs.size());
  const auto total = logins + room->codeOnly;
  const std::string noun = room->codeOnly > 0 ? "items" : "logins";
  // Held at 0 or above, so the text can never speak of a negative number of items left in the
  // file.
  const auto left = std::max<std::int64_t>(total - fits, 0);
  const auto from = r.preview->source;
  std::vector<std::pair<int, View>> column;
  column.emplace_back(1, View(PasswordsImportFileHead{PasswordsImportWords::shownName(r.file.url),
                                                      PasswordsImportWords::size(r.file.bytes) + " \u00b7 from " +
                                                          PasswordsImportWords::sourceTitle(from),
                                                      View(PasswordsImportFileChip{Glyph::lock, 2.2, "Read on this Mac"})}));
  column.emplace_back(2, View(PasswordsImportRunBlock{passwordsImportLimitStages(r, *room)}));
  if (r.finished) {
    // Code-only items come in only once every login did.
    const auto codes = fits < logins ? 0 : fits - logins;
    PasswordsImportConfirm done;
    done.title = PasswordsImportWords::accountFull(fits, codes);
    done.line = "Keep " + PasswordsImportWords::shownName(r.file.url) + ": the other " + PasswordsWidgetTexts::groupedCount(left) + " are in it, for when there's room.";
    column.emplace_back(3, above(14, View(std::move(done))));
  } else if (r.stopped) {
    column.emplace_back(3, above(14, stoppedLine(model, r)));
  } else {
    PasswordsImportFailLine choice;
    choice.sentence = PasswordsImportWords::accountRoom(room->limit, need);
    // Made once for both branches: it is the second choice when some items fit and the only one
    // when none do.
    auto startOver = on(model, [](Model& m) { m.startOver(); });
    // A partial import is offered only when at least one item fits. With none, the sole way on is
    // another file, and the line can already say that nothing was imported.
    if (fits > 0) {
      choice.detail = PasswordsWidgetTexts::groupedCount(fits) + " of the file's " + PasswordsWidgetTexts::groupedCount(total) + " " + noun + " fit. The other " + PasswordsWidgetTexts::groupedCount(left) +
                      " stay in the file. Nothing is imported until you choose.";
      choice.action = PasswordsImportFailLine::Action{"Import the first " + PasswordsWidgetTexts::groupedCount(fits), true,
                                                      on(model, [](Model& m) { m.importFirst(); })};
      choice.also = PasswordsImportFailLine::Action{"Choose another file", false, startOver};
      // limitedTo is set once a number to import has been chosen. Until the run then finishes or
      // stops, this same line stays up and shows as busy.
      choice.busy = r.limitedTo.has_value();
    } else {
      choice.detail = "None of the file's " + PasswordsWidgetTexts::groupedCount(total) + " " + noun + " fit. Nothing was imported.";
      choice.action = PasswordsImportFailLine::Action{"Choose another file", true, startOver};
    }
    column.emplace_back(3, above(14, View(std::move(choice))));
  }
  return placed(std::move(column), change);
}

View repeatsPane(const std::shared_ptr<Model>& model, FocusIn::Change change) {
  const auto& current = model->run();
  std::vector<std::pair<int, View>> column;
  // Null without a run or a preview, which leaves both counts at 0 and the page as an empty
  // column.
  const auto* preview = current && current->preview ? &*current->preview : nullptr;
  const auto near = preview ? static_cast<std::int64_t>(preview->near.size()) : 0;
  const auto exact = preview ? static_cast<std::int64_t>(preview->exact.size()) : 0;
  const auto heading = HalvoType::headline;
  if (near >= 1) {
    column.emplace_back(1, styledText(near == 1 ? std::string("1 close one to look at") : PasswordsWidgetTexts::groupedCount(near) + " close ones to look at", heading));
    column.emplace_back(2, above(4, styledText("Same site and username as a login in Halvo, but another password. Pick one; the "
                                              "other goes into History, so nothing is lost.",
                                              HalvoType::body)
                                        .fixedSize(false, true)));
    std::vector<View> cards;
    // Each card is identified by its repeat's id and not by its position, so when one is settled
    // and leaves the list, the others keep their own state and don't take over their neighbour's.
    for (const auto& n : preview->near) cards.push_back(View(PasswordsImportNearCard{model, n}).id(ViewId(n.id)));
    column.emplace_back(3, above(14, VStack(HAlign::center, 8, std::move(cards))));
    // Kept within the near block because only the cards above it start something on this page that
    // can fail. Place 0 lets it appear without an entrance.
    if (const auto& problem = model->problem()) {
      PasswordsImportFailLine fail;
      fail.sentence = problem->sentence;
      fail.action = PasswordsImportFailLine::Action{"Try again", true, on(model, [](Model& m) { m.retryProblem(); })};
      fail.busy = model->busy();
      column.emplace_back(0, above(12, View(std::move(fail))));
    }
  }
  if (exact >= 1) {
    // The exact repeats take the page's main heading when they are alone. Under the near ones they
    // become a smaller second heading, with a gap of 16 above it where the first element has none.
    const auto countType = near >= 1 ? textStyle(13, HalvoType::Weight::semibold, 1.2) : heading;
    column.emplace_back(
        4, above(near >= 1 ? 16 : 0,
                 HStack(VAlign::firstTextBaseline, 8,
                        {styledText(exactWords(exact), countType).fixedSize(),
                         styledText("Left out: Halvo already had them, character for character.",
                                   HalvoType::questionBody)
                             .fixedSize(false, true)})));
    // Only the titles shown: a file of one row over and over has millions of repeats.
    std::vector<std::string> titles;
    // Copies at most six titles: 3 repeats give 3, two million give 6. The full count goes to
    // titleList separately, so the text isn't limited to what was copied.
    for (std::size_t i = 0; i < std::min<std::size_t>(preview->exact.size(), 6); ++i) titles.push_back(preview->exact[i].title);
    // A copy of its own, because the mark pile takes the vector by move and titles is still read
    // later in the same list of views.
    std::vector<std::string> firstSix = titles;
    column.emplace_back(
        5, above(10, HStack(VAlign::center, 12,
                            {View(PasswordsImportMarkPile{std::move(firstSix)}).fixedSize(),
                             styledText(PasswordsImportWords::titleList(titles, exact),
                                       HalvoType::questionBody)
                                 .lineLimit(2)})));
  }
  return placed(std::move(column), change);
}

}  // namespace

// Picks one pane by the model's route and wraps it in the frame they share. Only the run page is
// given the motion and look settings, and only the export and refusal pages get the panel, as they
// are the ones that take dropped files.
View PasswordsImportPane::body(Ctx& ctx) const {
  if (!model) return View();
  const auto route = model->route();
  const auto change = ctx.env(kitenv::surfaceChange);
  // Called on the spot, so that each case can simply return its pane and the shared frame and
  // modifier are applied once below.
  View routed = [&]() -> View {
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
    // Reached only with a route kind outside the enum; the frame below then holds an empty view.
    return View();
  }();
  // The open panel holds the notch open while it is up; the hold gives back the pin it
  // found, also when the pane goes first.
  return routed.frame(FrameSpec{}.maxWidth(INFINITY).alignment(Alignment::topLeading()))
      .modifier(HoldsNotchOpen{model->choosing()});
}

}  // namespace halvo

namespace halvo {

namespace {

// The source's number is the index into the names, so they must stand in the same order as the
// enum's values. A source added to the enum needs its name added here too, or the lookup would run
// past the end.
std::string bandSourceName(PasswordsImportScreenSource source) {
  static constexpr const char* names[] = {"Apple Passwords", "1Password", "Bitwarden", "Another app"};
  return names[static_cast<int>(source)];
}

// The run is not moving while the user has yet to choose how many to import, so a missing
// limitedTo reads as "Stopped", just like a run that did stop. After the choice it is step 3 until
// the run reaches sync, then step 4, and "Done" at the end.
std::string limitStepLabel(const std::optional<PasswordsImportScreenRun>& run) {
  if (!run || !run->limitedTo || run->stopped) return "Stopped";
  if (run->finished) return "Done";
  // Compares the steps by their order in the enum, so every step from sync onwards counts as the
  // fourth. Reordering the enum would change this label.
  return run->step >= PasswordsImportScreenRun::Step::sync ? "Step 4 of 4" : "Step 3 of 4";
}

}  // namespace

// Builds the title band for the current route: the back label, the title and what going back does.
// Without a model the band comes back empty, with no goBack set, so a caller must be ready for
// that.
CodesPageBand passwordsImportScreenBand(const std::shared_ptr<PasswordsImportScreenModel>& model) {
  CodesPageBand band;
  if (!model) return band;
  std::weak_ptr<PasswordsImportScreenModel> weak = model;
  band.goBack = [weak] {
    if (auto m = weak.lock()) m->goBack();
  };
  // Captures the local band by reference, which is fine only because it is called within this
  // function and never stored. goBack outlives the call and therefore holds a weak pointer
  // instead.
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
    // The run can still be absent on this route; the plain title stands in until there is a step
    // to name.
    case C::run: set("Passwords", run ? passwordsImportStepLabel(*run) : std::string("Import")); break;
    case C::done: set("Passwords", "Imported"); break;
    case C::repeats: set("Imported", "Repeats"); break;
    // Titled after the refused file's source, with the model's as the fallback, which is the same
    // rule the page itself follows, so the title and the menu row name the same app.
    case C::badFile:
      set("Import", bandSourceName(model->refused() ? model->refused()->source : model->source()));
      break;
    case C::rows:
      set("Passwords", bandSourceName(run && run->preview ? run->preview->source : model->source()));
      break;
    // This page has its own labels because its run can wait for a choice part of the way through,
    // which the run page's step label isn't used for here.
    case C::limit: set("Import", limitStepLabel(run)); break;
  }
  return band;
}

}  // namespace halvo
