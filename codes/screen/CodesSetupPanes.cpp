// The first set-up of codes on this machine: the introduction, the stage list while the
// keys are made and while the recovery key is confirmed, the recovery key itself and the
// closing pane. Every step comes from the model's route; every button is one model call.
#include "codes/parts/CodesPaneKit.hpp"
#include "codes/parts/CodesParts.hpp"
#include "codes/screen/CodesScreen.hpp"
#include "kit/controls/HalvoButton.hpp"
#include "kit/style/StyledText.hpp"

namespace halvo {

using namespace ui;
using Route = CodesModel::Route;
using Step = CodesModel::SetupStep;
using Stage = CodesStage::Status;

namespace {

// The stacks in this file are built with zero spacing, so each row brings its own gap as top
// padding. A row that is left out then leaves no empty space behind.
View above(double gap, View v) { return v.padding(EdgeInsets{gap, 0, 0, 0}); }

HalvoButton button(std::string title, HalvoButton::Kind kind, std::function<void()> action) {
  HalvoButton b;
  b.title = std::move(title);
  b.kind = kind;
  b.action = std::move(action);
  return b;
}

// Also the fallback pane of CodesSetupPanes::body, so it has to read well without any setup step
// in the route. The caller has checked that the model is not null.
View introPane(const std::shared_ptr<CodesModel>& model) {
  // Button actions hold the model weakly: a view that is still on screen doesn't keep a closed
  // model alive, and a click after the model is gone does nothing.
  std::weak_ptr<CodesModel> weak = model;
  CodesSumLines lines;
  lines.lines = {{Glyph::lock, 2, Palette::inkSecondary, "Codes stay on this Mac. Nothing is uploaded."},
                 {Glyph::key, 2, Palette::inkSecondary,
                  "Next you'll save a recovery key. Keep it somewhere safe, away from this Mac."}};
  HalvoButton start = button("Set up Authenticator", HalvoButton::Kind::primary(), [weak] {
    if (auto m = weak.lock()) m->startSetup();
  });
  start.isBusy = model->busy.get();
  std::vector<View> column{
      View(CodesHeroLeft{Glyph::key, CodesHeroLeft::Mark::key, "Keep your 2FA codes in the notch",
                         "Your codes are encrypted on this Mac, behind Touch ID. Click one to copy it, and it clears "
                         "from the clipboard after a minute."}),
      above(14, View(lines))};
  // The problem row joins the column only while the model has one, between the lines and the foot.
  // codesProblem is therefore not called without a problem.
  if (model->problem.get()) column.push_back(above(12, codesProblem(model)));
  column.push_back(above(16, codesPaneFoot(std::nullopt, {View(start)})));
  return VStack(HAlign::leading, 0, std::move(column));
}

// One flag moves the list one stage on. With false, the keys are "now" and the recovery key is
// "next"; with true, the keys are done with the note "on this Mac" and the recovery key is "now".
// "Ready" stays "next" in both cases, because the closing pane takes the place of this list.
View stagePane(bool saving) {
  CodesStage keys{"Creating your keys", saving ? Stage::done : Stage::now,
                  saving ? std::optional<std::string>("on this Mac") : std::nullopt};
  CodesStage key{"Saving your recovery key", saving ? Stage::now : Stage::next, std::nullopt};
  CodesStage ready{"Ready", Stage::next, std::nullopt};
  return VStack(HAlign::leading, 0,
                {styledText("Setting up Authenticator", HalvoType::headline)
                     .padding(EdgeInsets{0, 0, 10, 0}),
                 VStack(HAlign::leading, 2, {View(keys), View(key), View(ready)}),
                 above(14, codesPaneFoot("Your codes and keys stay on this Mac.", {}))});
}

View donePane(const std::shared_ptr<CodesModel>& model) {
  std::weak_ptr<CodesModel> weak = model;
  HalvoButton import = button("Import from another app", HalvoButton::Kind::secondary(), [weak] {
    if (auto m = weak.lock()) m->startImport();
  });
  HalvoButton add = button("Add a code", HalvoButton::Kind::primary(), [weak] {
    if (auto m = weak.lock()) m->startAdding();
  });
  add.glyph = Glyph::plus;
  add.glyphWeight = Font::semibold;
  std::vector<View> column{View(CodesHeroLeft{Glyph::check, CodesHeroLeft::Mark::ok, "Authenticator is set up",
                                               "Add the QR code a site shows when you turn on two-factor, or import "
                                               "the codes you already have."})};
  column.push_back(above(16, codesPaneFoot(std::nullopt, {View(import), View(add)})));
  return VStack(HAlign::leading, 0, std::move(column));
}

}  // namespace

// Picks the pane from the route alone and keeps no state of its own. A missing model gives an
// empty view, and a route of another kind than setup gives the introduction, so route.setup is
// read only when the kind says it applies.
View CodesSetupPanes::body(Ctx&) const {
  if (!model) return View();
  const Route& route = model->route();
  if (route.kind != Route::Kind::setup) return introPane(model);
  switch (route.setup.kind) {
    case Step::Kind::intro: return introPane(model);
    case Step::Kind::working: return stagePane(false);
    case Step::Kind::saving: return stagePane(true);
    case Step::Kind::key: return View(CodesRecoveryKeyPane{model, route.setup.key});
    case Step::Kind::done: return donePane(model);
  }
  // Reached only if the step holds a value outside the cases above; the introduction is a pane
  // that needs nothing from the step.
  return introPane(model);
}

// One of the key's ways to be kept: its title, glyph and weight follow its mark.
static View keyLink(bool on, const std::string& off, const std::string& onTitle, Glyph glyph,
                    std::function<void()> action) {
  CodesLink link;
  link.title = on ? onTitle : off;
  link.glyph = on ? Glyph::check : glyph;
  link.glyphWeight = on ? 2.4 : 1.8;
  link.padding = EdgeInsets{4, 0, 4, 0};
  link.action = std::move(action);
  return View(link);
}

// The three marks are bindings owned by the pane that shows this row, here CodesRecoveryKeyPane or
// the sync key pane, so they live as long as that pane's state. With a null model the weak pointer
// is empty and the links do nothing.
View CodesKeyActs::body(Ctx&) const {
  std::weak_ptr<CodesModel> weak = model;
  // The groups and the marks are copied into locals because the actions run after this body has
  // returned; capturing the members would tie the closures to a view value that may be gone by
  // then.
  const auto groups = key.groups;
  const auto copiedMark = copied;
  const auto fileMark = wroteFile;
  const auto printMark = printed;
  std::vector<View> links{
      keyLink(copied.get(), "Copy", "Copied", Glyph::copy,
              [weak, groups, copiedMark] {
                // Copying answers at once, so the mark takes the result either way: a later copy
                // that fails turns "Copied" back into "Copy". The file and print marks below are
                // set from a callback and go only from off to on.
                if (auto m = weak.lock()) copiedMark.set(m->copyRecoveryKey(groups));
              }),
      keyLink(wroteFile.get(), "Save as file", "Saved", Glyph::save,
              [weak, groups, fileMark] {
                if (auto m = weak.lock())
                  m->saveRecoveryKeyFile(groups, [fileMark](bool written) {
                    // A false result, such as a file that was not written, leaves the mark as it
                    // was. The title stays "Save as file" on a first try and "Saved" if an earlier
                    // one worked.
                    if (written) fileMark.set(true);
                  });
              }),
      keyLink(printed.get(), "Print", "Sent to print", Glyph::printer, [weak, groups, printMark] {
        // "Sent to print" only once the printing system took the page; a refusal keeps "Print".
        if (auto m = weak.lock())
          m->printRecoveryKey(groups, [printMark](bool taken) {
            if (taken) printMark.set(true);
          });
      })};
  return HStack(VAlign::center, 16, std::move(links));
}

// Needs a non-null model, since busy is read without a check; CodesSetupPanes::body returns before
// this pane is made when there is none. The four flags belong to the pane: saved gates the Done
// button, the other three go to CodesKeyActs as bindings.
View CodesRecoveryKeyPane::body(Ctx& ctx) const {
  const auto saved = ctx.state("saved", false);
  const auto copied = ctx.state("copied", false);
  const auto wroteFile = ctx.state("wroteFile", false);
  const auto printed = ctx.state("printed", false);
  std::weak_ptr<CodesModel> weak = model;
  const auto groups = key.groups;
  // The whole key travels with the action as a copy, so the model confirms exactly the key this
  // pane showed, even if the route has changed since.
  HalvoButton done = button("Done", HalvoButton::Kind::primary(), [weak, k = key] {
    if (auto m = weak.lock()) m->confirmRecoveryKey(k);
  });
  done.isBusy = model->busy.get();
  std::vector<View> column{View(CodesHeroLeft{Glyph::key, CodesHeroLeft::Mark::key, "Save your recovery key", std::nullopt}),
                           above(12, View(CodesKeyGroups{key, false})),
                           above(8, View(CodesKeyActs{model, key, copied.binding(), wroteFile.binding(), printed.binding()})),
                           above(12, View(CodesTruth{"We can't see your codes.",
                                                     "If you lose this key and this Mac, nobody can get them back. Not "
                                                     "even us."}))};
  if (model->problem.get()) column.push_back(above(12, codesProblem(model)));
  // Done stays disabled until the box is ticked. The tick is the person's word alone: copying,
  // saving or printing the key doesn't set it.
  column.push_back(above(14, HStack(VAlign::center, 10,
                                    {View(CodesCheck{"I saved my recovery key", saved.binding()}), Spacer(),
                                     View(done).disabled(!saved.get())})));
  return VStack(HAlign::leading, 0, std::move(column));
}

}  // namespace halvo
