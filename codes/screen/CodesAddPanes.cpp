/*
 * Draws the add flow of the codes screen: the router reads the model's route and builds the one
 * pane that matches its step, from looking for a QR code to confirming the find, dropping an image
 * or pasting a link. The panes keep only small view state of their own, such as the typed link or
 * a hovering drop. What the user decides goes to `CodesModel`, and the panes show its route,
 * `problem` and `busy` when they are built. Actions hold the model weakly, so a press that
 * outlives it does not reach it. The router's null check matters, because the panes dereference
 * `model` without one of their own.
 */
#include "codes/screen/CodesAddPanes.hpp"

#include "codes/CodesMath.hpp"
#include "codes/parts/CodesParts.hpp"
#include "codes/screen/CodesScreen.hpp"
#include "kit/KeyNames.hpp"
#include "kit/controls/HalvoButton.hpp"
#include "kit/style/Palette.hpp"
#include "kit/style/StyledText.hpp"
#include "onboarding/PermissionGuide.hpp"
#include "platform/UnicodeText.hpp"

namespace halvo {

using namespace ui;
using Route = CodesModel::Route;
using AddKind = CodesModel::AddStep::Kind;

namespace {

// Built on the first call instead of at load time, so it doesn't depend on `HalvoType::headline`,
// defined elsewhere, being initialised first. The reference stays good for the rest of the run.
const HalvoType& paneTitle() {
  static const HalvoType t = HalvoType::headline;
  return t;
}
const HalvoType& sentence() {
  static const HalvoType t = HalvoType::body;
  return t;
}

// Sets only the title, kind and action; callers adjust `glyph`, `keyHint` or `isBusy` on the
// result before they wrap it in a `View`.
HalvoButton button(std::string title, HalvoButton::Kind kind, std::function<void()> action) {
  HalvoButton b;
  b.title = std::move(title);
  b.kind = kind;
  b.action = std::move(action);
  return b;
}

// Leaves the whole add flow for the list, unlike the paste pane's Cancel, which goes back to where
// scanning starts. The weak capture keeps a stored action from extending the model's life.
View cancelLink(const std::weak_ptr<CodesModel>& weak) {
  CodesLink cancel;
  cancel.title = "Cancel";
  cancel.action = [weak] {
    if (auto m = weak.lock()) m->setRoute(Route::list());
  };
  return View(cancel);
}

// The band above the content, then the content column.
View addFrame(std::vector<View> bandLeft, std::vector<View> bandRight, std::vector<View> content, double spacing,
              EdgeInsets insets) {
  // The outer stack has no spacing, so the gap between band and content comes from `insets` alone;
  // `spacing` applies only between the rows of the content.
  return VStack(HAlign::leading, 0,
                {View(CodesPeekBand{std::move(bandLeft), std::move(bandRight)}),
                 VStack(HAlign::leading, spacing, std::move(content))
                     .padding(insets)
                     .frame(FrameSpec{}.maxWidth(INFINITY).alignment(Alignment::topLeading()))})
      .frame(FrameSpec{}.maxWidth(INFINITY).alignment(Alignment::topLeading()));
}

// Fixed in height but not in width: the sentence wraps to the pane's width and takes the lines it
// needs instead of being cut off.
View sentenceText(const std::string& text) {
  return styledText(text, sentence()).fixedSize(false, true).frame(FrameSpec{}.maxWidth(INFINITY).alignment(Alignment::leading()));
}

}  // namespace

// ---- router

View CodesAddPanes::body(Ctx& ctx) const {
  // The paste and type-a-key panes copy `codesSeed` from the environment when built.
  if (!model) return View();
  const Route& route = model->route();
  // Outside the add route `route.add` has no step to show, so the kind is tested before the switch
  // reads it.
  if (route.kind != Route::Kind::add) return View();
  switch (route.add.kind) {
    case AddKind::found: return View(CodesFoundPane{model, route.add.preview});
    case AddKind::added: return View(CodesAddedPane{model, route.add.id});
    // One pane type serves three steps, so the id carries the step's key to tell them apart.
    // Without it, view state such as `opened` could carry over from one step to another.
    case AddKind::scan:
    case AddKind::allow:
    case AddKind::denied: return View(CodesScanPane{model, route.add.kind}).id(ViewId("scan." + codesAddStepKey(route.add.kind)));
    // `pick` and `reading` are the same pane; the flag changes the title and keeps the button busy
    // while the picked window is read.
    case AddKind::pick: return View(CodesPickPane{model, false});
    case AddKind::reading: return View(CodesPickPane{model, true});
    case AddKind::image: return View(CodesImagePane{model, ctx.env(codesDropFiles)});
    case AddKind::paste: return View(CodesPastePane{model});
    case AddKind::typeKey: return View(CodesTypeKeyPane{model});
  }
  return View();
}

// ---- scan, allow, denied

CodesScanPane::Words CodesScanPane::words(AddKind step, const std::optional<CodesImportPreview::Batch>& batch,
                                          const std::optional<std::string>& advice) {
  // `batch` counts only in the default case and `advice` only for `denied`, so callers may pass
  // both at any step. The third value asks for the green check, which shows only while a batch of
  // codes is part-way through.
  switch (step) {
    case AddKind::allow:
      return {"Let Halvo look for the QR code",
              "macOS asks before any app can see the screen. Halvo only looks while this is open, and keeps nothing it "
              "sees.",
              false};
    case AddKind::denied:
      return {"Halvo can't see your screen",
              advice ? *advice : "Screen Recording is off for Halvo, so it can't look for the QR code.", false};
    default:
      if (batch) return {CodesMath::batchProgress(*batch), CodesMath::batchNextStep(*batch), true};
      return {"Looking for a QR code on your screen",
              "Put the site's QR code on screen. Halvo checks every window and keeps nothing it sees.", false};
  }
}

View CodesScanPane::body(Ctx& ctx) const {
  // Remembers that System Settings was opened from here; its only effect is the title of the
  // unguided button.
  const auto opened = ctx.state<bool>("opened", false);
  auto& m = *model;
  std::weak_ptr<CodesModel> weak = model;
  // The guided form of denied: the guide's advice and its fix for the phase.
  std::optional<std::string> advice;
  std::optional<PermissionFix> fix;
  if (step == AddKind::denied) {
    // Without a `screenGuide` the phase counts as `fresh`, which, like `granted`, leaves `advice`
    // and `fix` empty and so selects the plain form of the pane.
    const PermissionPhase phase = m.seams.scanner.screenGuide ? m.seams.scanner.screenGuide() : PermissionPhase::fresh;
    if (phase != PermissionPhase::fresh && phase != PermissionPhase::granted) {
      advice = PermissionGuide::guidance(PermissionKind::screenRecording, phase);
      fix = PermissionFix::buttonTitle(phase);
    }
    // Sentence and button must come from the same form. If a phase has guidance but no button
    // title, the guidance is dropped too, and the pane falls back to the "Screen Recording is off"
    // sentence with the button that opens System Settings.
    if (!advice || !fix) {
      advice.reset();
      fix.reset();
    }
  }
  // Has to follow the reset above, since it takes its sentence from whatever `advice` is left.
  const Words w = words(step, m.scanBatch.get(), advice);
  std::vector<View> title;
  if (w.check)
    title.push_back(glyphs::view(Glyph::check, 8.372, Font::semibold, 13).frame(13, 13).foregroundColor(Palette::green).accessibilityHidden());
  title.push_back(styledText(w.title, paneTitle()).fixedSize(false, true));
  std::vector<View> content{HStack(VAlign::center, 8, std::move(title)).padding(EdgeInsets{2, 0, 0, 0}),
                            sentenceText(w.sentence), View(CodesOtherWays{model, step == AddKind::denied}),
                            codesProblem(model)};
  if (step == AddKind::allow) {
    content.push_back(codesPaneFoot("Privacy & Security, Screen Recording",
                                    {View(button("Continue", HalvoButton::Kind::primary(), [weak] {
                                      if (auto s = weak.lock()) s->allowScreenRecording();
                                    }))}));
  } else if (step == AddKind::denied) {
    HalvoButton act;
    if (fix) {
      // The fix is copied into the action because the local `fix` is gone by the time the button
      // is pressed.
      act = button(fix->title, HalvoButton::Kind::primary(), [weak, f = *fix] {
        if (auto s = weak.lock()) s->screenFixPressed(f);
      });
      act.isBusy = fix->busy;
    } else {
      act = button(opened.get() ? "Opened System Settings" : "Open System Settings", HalvoButton::Kind::primary(),
                   [weak, opened] {
                     opened.set(true);
                     auto s = weak.lock();
                     if (!s) return;
                     // The opener may be unset, and calling an empty `std::function` throws, so it
                     // is tested first.
                     if (s->seams.system.open) s->seams.system.open(settingsURL);
                     s->seams.log("Halvo Codes: opened Privacy & Security > Screen Recording for Halvo");
                   });
    }
    content.push_back(codesPaneFoot("Privacy & Security, Screen Recording", {View(act)}));
  }
  return addFrame(codesAddBandLeft(), {cancelLink(weak)}, std::move(content), 10, EdgeInsets{0, 18, 16, 18});
}

// ---- pick, reading

View CodesPickPane::body(Ctx&) const {
  auto& m = *model;
  std::weak_ptr<CodesModel> weak = model;
  HalvoButton pick = button("Pick a window", HalvoButton::Kind::primary(), [weak] {
    if (auto s = weak.lock()) s->pickWindow();
  });
  pick.glyph = Glyph::qrScan;
  // Busy either because the model is working or because the route already says `reading`; either
  // one is enough.
  pick.isBusy = m.busy.get() || reading;
  std::vector<View> content{
      styledText(reading ? "Reading the QR code" : "Pick the window with the QR code", paneTitle())
          .fixedSize(false, true)
          .padding(EdgeInsets{2, 0, 0, 0}),
      sentenceText("Put the site's QR code on screen, then pick its window. Halvo reads the code and keeps nothing it sees."),
      View(CodesOtherWays{model, false}), codesProblem(model),
      codesPaneFoot("No permission needed: you pick the window.", {View(pick)})};
  return addFrame(codesAddBandLeft(), {cancelLink(weak)}, std::move(content), 10, EdgeInsets{0, 18, 16, 18});
}

// ---- found

std::string CodesFoundPane::where(const std::optional<std::string>& foundIn, CodesImportPreview::Origin origin) {
  // A known place wins over the origin's general phrase: with `foundIn` "Login page" the band
  // reads "found in Login page", whatever the origin is.
  if (foundIn) return "found in " + *foundIn;
  return CodesMath::foundPhrase(origin);
}

// With account "ana", 6 digits and a period of 30 this gives "ana · 6 digits, a new one every 30
// seconds". With no account the separator is left out too, and the line starts at "6 digits".
std::string CodesFoundPane::detail(const CodesImportPreview::Entry& entry) {
  std::string line = entry.account;
  if (!line.empty()) line += " \u00b7 ";
  // The code's own figures: a fixed "6 digits" would be wrong for an 8-digit code.
  line += std::to_string(entry.digits) + " digits, a new one every " + std::to_string(entry.period) + " seconds";
  return line;
}

View CodesFoundPane::body(Ctx& ctx) const {
  auto& m = *model;
  std::weak_ptr<CodesModel> weak = model;
  // `front()` on an empty vector is undefined, so a preview without entries shows a default entry
  // instead. The pane names only the first entry, while `addFound` receives the whole preview.
  const CodesImportPreview::Entry entry = preview.entries.empty() ? CodesImportPreview::Entry{} : preview.entries.front();
  const CodesImportPreview shown = preview;
  // One action for both the button and the Return key, so the two can't drift apart. It owns its
  // copy of the preview and doesn't depend on this pane value staying alive.
  auto add = [weak, shown] {
    if (auto s = weak.lock()) s->addFound(shown);
  };
  HalvoButton addButton = button("Add code", HalvoButton::Kind::primary(), add);
  addButton.keyHint = "\u21a9";
  addButton.isBusy = m.busy.get();
  HalvoButton other = button("Not this one", HalvoButton::Kind::secondary(), [weak] {
    if (auto s = weak.lock()) s->scanNext();
  });
  // A mark on the screen means the code came from looking at the screen; without one the foot says
  // it was read from a picked window.
  const bool marked = m.foundMark.kind != CodesScanMark::Kind::none;
  // Program names come from other clients: one line, cut at the end.
  std::vector<View> left{View(CodesMark{entry.issuer, entry.mark, 20}),
                         styledText(entry.issuer, HalvoType::rowTitle).lineLimit(1).truncationMode(TruncationMode::tail)};
  std::vector<View> right{styledText(where(m.foundIn.get(), preview.origin),
                                    HalvoType::detail)
                              .lineLimit(1)
                              .truncationMode(TruncationMode::tail)
                              .frame(FrameSpec{}.maxWidth(220).alignment(Alignment::trailing()))};
  std::vector<View> content{
      VStack(HAlign::leading, 3,
             {styledText("Add the " + entry.issuer + " code?", paneTitle()).lineLimit(2).fixedSize(false, true),
              sentenceText(detail(entry))}),
      codesProblem(model),
      codesPaneFoot(marked ? "Marked on your screen." : "Read from the window you picked.", {View(other), View(addButton)})};
  // Return reaches "Add code".
  return codesReturnPresses(addFrame(std::move(left), std::move(right), std::move(content), 12, EdgeInsets{2, 18, 16, 18}),
                            ctx, add);
}

// Makes Return run `action` on a pane without a text field, by two routes: the panel's key router
// when the environment offers one, and the pane's own key handler, which needs the pane to have
// focus. The focus state therefore starts as true.
View codesReturnPresses(View pane, Ctx& ctx, std::function<void()> action) {
  const auto focus = ctx.state<bool>("focus", true);
  const CodesKeyboard kb = ctx.env(codesKeyboard);
  const CodesPanelKeys keys = ctx.env(codesPanelKeys);
  // The give-back function sits behind a shared pointer kept in view state, so that the
  // `onDisappear` handler finds what `onAppear` stored even if the body has run again in between.
  const auto giveBack = ctx.state<std::shared_ptr<std::function<void()>>>("giveBack", std::make_shared<std::function<void()>>());
  const auto release = giveBack.get();
  return std::move(pane)
      .focused(focus.binding())
      .onAppear([kb, keys, action, release] {
        // Claims the keyboard only when the panel lacks it; with the default environment value
        // `hasIt` answers true and nothing is claimed.
        if (kb.hasIt && !kb.hasIt() && kb.take) kb.take();
        if (keys.own)
          *release = keys.own([action](const KeyRouter::Key& k) {
            // Answering false lets other keys travel on to their usual handlers; only Return is
            // consumed.
            if (!std::holds_alternative<KeyRouter::Return>(k)) return false;
            action();
            return true;
          });
      })
      .onDisappear([release] {
        // Gives back the ownership this pane took, if it took one, and then clears the slot so
        // that a second disappearance can't give it back again.
        if (*release) (*release)();
        *release = nullptr;
      })
      .onKeyPress([action](const KeyEvent& e) {
        if (e.key != Key::returnKey) return false;
        action();
        return true;
      });
}

// ---- image

View CodesImagePane::body(Ctx& ctx) const {
  // Bound to the drop target below; while it is true the zone changes its wording, fill and
  // border.
  const auto hot = ctx.state<bool>("hot", false);
  std::weak_ptr<CodesModel> weak = model;
  const bool on = hot.get();
  const Shape zone = Shape::roundedRect(16);
  auto filesOf = files.read;
  View drop =
      VStack(HAlign::center, 0,
             {glyphs::view(Glyph::image, 18.2, Font::regular, 26).frame(26, 26).foregroundColor(Palette::inkTertiary).accessibilityHidden()
                  .padding(EdgeInsets{0, 0, 8, 0}),
              styledText(on ? "Drop to read the QR code" : "Drop a picture of the QR code",
                        textStyle(12.5, HalvoType::Weight::bold, 1.3, 0, Palette::ink)),
              styledText("Halvo reads the code and forgets the image.", textStyle(12.5, HalvoType::Weight::regular, 1.3, 0, Palette::inkSecondary))})
          .frame(FrameSpec{}.maxWidth(INFINITY).minHeight(120).maxHeight(120))
          .background(zone.fill(on ? Palette::fill : Palette::codesWhite02))
          .overlay(zone.strokeBorder(on ? Palette::codesWhite35 : Palette::codesInk16, 1.5))
          .contentShape(zone)
          .onDrop({DropType::fileURL, DropType::image}, hot.binding(), [weak, filesOf](const DropPayload& p, Point) {
            const bool pictured = !p.imagePNG.empty() || !p.imageJPEG.empty();
            // Answering false refuses the drop. That happens only when it carries neither a file
            // URL nor PNG or JPEG data.
            if (p.fileURLs.empty() && !pictured) return false;
            // Only the first item is read; a picture's data alone names no file and reads nothing.
            if (p.fileURLs.empty()) return true;
            // The payload is cut to its first URL before `filesOf` sees it, so with three files
            // dropped the other two are never resolved. If that first one gives no local file, the
            // next is not tried instead.
            DropPayload first;
            first.fileURLs = {p.fileURLs.front()};
            // Without a reader from the environment the URL goes on as given.
            const auto local = filesOf ? filesOf(first) : first.fileURLs;
            // A URL that names no file of this host is no image this host reads: the model says so.
            if (auto s = weak.lock())
              s->readImageFile(local.empty() ? std::nullopt : std::optional<CodesModel::Path>(local.front()));
            return true;
          });
  HalvoButton choose = button("Choose an image\u2026", HalvoButton::Kind::secondary(), [weak] {
    if (auto s = weak.lock()) s->chooseImage();
  });
  std::vector<View> column{codesPaneHeader("Use an image").padding(EdgeInsets{0, 0, 12, 0}), drop};
  // The row is added only when there is a problem, because its 10 points of padding would
  // otherwise leave a gap above the foot.
  if (model->problem.get()) column.push_back(codesProblem(model).padding(EdgeInsets{10, 0, 0, 0}));
  column.push_back(codesPaneFoot("A screenshot or a photo of a screen.", {View(choose)}).padding(EdgeInsets{14, 0, 0, 0}));
  return VStack(HAlign::leading, 0, std::move(column));
}

// ---- paste

std::optional<CodesFailure> CodesPastePane::pasteProblem(const std::optional<CodesFailure>& problem,
                                                         const std::string& link) {
  // The order matters. A stored `notACode` failure comes first, whatever the field holds; then a
  // blank field counts as no problem, so a pane just opened shows no red ring; only then is the
  // trimmed link itself checked. Stored problems of other kinds don't mark the field.
  if (problem && problem->kind == CodesFailure::Kind::notACode) return problem;
  const std::string trimmed(platform::trimmed(link));
  if (trimmed.empty()) return std::nullopt;
  return CodesModel::linkFailure(trimmed);
}

View CodesPastePane::body(Ctx& ctx) const {
  // The seed only provides the starting text; edits live in this state and don't flow back to
  // `codesSeed`.
  const auto link = ctx.state<std::string>("link", ctx.env(codesSeed).link);
  auto& m = *model;
  std::weak_ptr<CodesModel> weak = model;
  const auto problem = m.problem.get();
  const auto bad = pasteProblem(problem, link.get());
  const std::string trimmed(platform::trimmed(link.get()));
  // A link with a failure gets no preview, so the warning row and the preview card never show
  // together.
  const auto preview = bad ? std::nullopt : CodesMath::linkPreview(trimmed);
  // Every edit clears the model's problem.
  Binding<std::string> text([link] { return link.get(); },
                            [link, weak](std::string v) {
                              // Writing the same text again is not an edit and must not wipe the
                              // problem on show. The comparison comes before the move, which
                              // leaves `v` without a dependable value. A real edit has to clear
                              // the problem, since a stored `notACode` would otherwise keep
                              // marking the new text as bad.
                              if (v == link.get()) return;
                              link.set(std::move(v));
                              if (auto s = weak.lock()) s->problem = std::nullopt;
                            });
  CodesInput input;
  input.placeholder = "otpauth://totp/\u2026";
  input.text = text;
  input.mono = true;
  input.bad = bad.has_value();
  input.focusFirst = true;
  std::vector<View> rows{View(CodesField{"Setup link", View(input)})};
  // `bad` may be the model's problem itself or a fault found in the typed link. In the first case
  // the two compare equal further down, and the problem isn't shown twice.
  if (bad) {
    rows.push_back(HStack(VAlign::top, 7,
                          {glyphs::view(Glyph::warning, 9.8, Font::medium, 14).frame(14, 14).padding(EdgeInsets{1, 0, 0, 0}).accessibilityHidden(),
                           styledText(bad->message(), textStyle(12, HalvoType::Weight::regular, 1.35)).fixedSize(false, true)})
                       .foregroundColor(Palette::codesSalmon));
  } else if (preview) {
    const auto [digits, every] = CodesMath::detailParts(preview->digits, preview->period);
    std::vector<View> names{styledText(preview->issuer, textStyle(13, HalvoType::Weight::semibold, 1.2)).lineLimit(1)};
    // An empty account adds no row, so the issuer stands alone, centred against the mark.
    if (!preview->account.empty())
      names.push_back(styledText(preview->account, textStyle(12, HalvoType::Weight::regular, 1.2, 0, Palette::inkSecondary)).lineLimit(1));
    rows.push_back(HStack(VAlign::center, 12,
                          {View(CodesMark{preview->issuer, std::nullopt, 30}),
                           VStack(HAlign::leading, 2, std::move(names)).frame(FrameSpec{}.maxWidth(INFINITY).alignment(Alignment::leading())),
                           styledText(digits + "\n" + every, textStyle(11, HalvoType::Weight::regular, 1.3, 0, Palette::inkTertiary))
                               .multilineTextAlignment(TextAlignment::trailing)
                               .fixedSize()})
                       .padding(12)
                       .background(Shape::roundedRect(14).fill(Palette::hairline)));
  }
  // A problem the warning row does not already say sits in the rows, 12 points under them.
  if (problem && problem != bad) rows.push_back(codesProblem(model));
  std::vector<View> column{codesPaneHeader("Paste a setup link").padding(EdgeInsets{0, 0, 12, 0}),
                           VStack(HAlign::leading, 12, std::move(rows))};
  // Captures the state and not its text, so the link is read at the moment of the press.
  HalvoButton add = button("Add code", HalvoButton::Kind::primary(), [weak, link] {
    if (auto s = weak.lock()) s->addLink(link.get());
  });
  add.isBusy = m.busy.get();
  HalvoButton cancel = button("Cancel", HalvoButton::Kind::secondary(), [weak] {
    // Steps back to the model's starting point for scanning instead of closing the add flow.
    if (auto s = weak.lock()) s->setRoute(s->scanStart());
  });
  const std::string foot = bad ? "Press " + KeyNames::textNamed("V", shortcut_masks::command) + " to paste another."
                               : std::string("Halvo checked the link. Nothing is added until you say so.");
  // "Add code" needs a link that is neither blank nor faulty. Both tests are needed: a field of
  // spaces has no failure of its own, yet trims to nothing.
  column.push_back(codesPaneFoot(foot,
                                 {View(cancel), View(add).disabled(trimmed.empty() || bad.has_value())})
                       .padding(EdgeInsets{14, 0, 0, 0}));
  return VStack(HAlign::leading, 0, std::move(column));
}

}  // namespace halvo
